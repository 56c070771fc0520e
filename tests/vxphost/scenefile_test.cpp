// Scene files: every element of the bundled sample, the generators, and the
// errors of bad files (file, place and problem named; nothing crashes).
#include <generators.h>
#include <scenefile.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

using standin::scenefile::SceneFileError;

namespace {

// Loads the sample once and shares it among the tests of the suite. They should only read from it,
// because a change made in one test would be visible in those that run later.
class SampleScene : public ::testing::Test {
protected:
  // release() hands ownership to the raw static pointer, so TearDownTestSuite has to delete it.
  static void SetUpTestSuite() { scene = standin::scenefile::load(VXP_SAMPLE_SCENE).release(); }
  static void TearDownTestSuite() {
    delete scene;
    scene = nullptr;
  }
  // If loading failed the pointer is still null. A fatal failure in SetUp keeps the test body from
  // running, so the bodies can use scene without checking it.
  void SetUp() override { ASSERT_NE(scene, nullptr); }
  // A missing node is reported with its name, but the search result is returned either way: the
  // assertions that stop a test work only in functions returning void.
  INode* node(const wchar_t* name) {
    INode* n = scene->findNode(name);
    EXPECT_NE(n, nullptr) << "no node " << MSTR(name).ToCStr().data();
    return n;
  }
  static standin::Scene* scene;
};
standin::Scene* SampleScene::scene = nullptr;

TEST_F(SampleScene, TimeUnitsFoldersAndLayers) {
  EXPECT_EQ(scene->ticksPerFrame(), 160);
  // At 160 ticks per frame this is frame 0 to frame 10.
  EXPECT_EQ(scene->animRange(), Interval(0, 1600));
  EXPECT_EQ(scene->unitType(), UNITS_CENTIMETERS);
  std::wstring folder = scene->projectFolder();
  // Only the end of the path is checked, since the rest depends on where the sources are located.
  EXPECT_TRUE(MSTR(folder).EndsWith(L"samples")) << MSTR(folder).ToCStr().data();
  ASSERT_EQ(scene->searchFolders(MaxSDK::AssetManagement::kPhotometricAsset).size(), 1u);
  // The folder is expected as a full path below the project folder, which shows that a relative
  // entry is resolved against it.
  EXPECT_EQ(scene->searchFolders(MaxSDK::AssetManagement::kPhotometricAsset)[0], folder + L"/ies");
  IFPLayerManager* lm = scene->layerManager();
  ASSERT_EQ(lm->getCount(), 4);
  EXPECT_STREQ(lm->getLayer(0)->getName(), L"0");
  EXPECT_STREQ(lm->getLayer(3)->getName(), L"Props");
  EXPECT_EQ(node(L"Wall")->GetLayer(), lm->getLayerByName(L"Walls"));
  // A node for which no other layer is expected sits on layer 0, the first in the list.
  EXPECT_EQ(node(L"Camera")->GetLayer(), lm->getLayer(0));
}

TEST_F(SampleScene, MeshWithNormalsUvsAndMaterialGroups) {
  INode* wall = node(L"Wall");
  auto* tri = dynamic_cast<TriObject*>(wall->GetObjectRef());
  ASSERT_NE(tri, nullptr);
  Mesh& m = tri->GetMesh();
  ASSERT_EQ(m.getNumVerts(), 4);
  ASSERT_EQ(m.getNumFaces(), 2);
  // Two triangles share the four corners of the wall, and the last corner of the second one is
  // vertex 3.
  EXPECT_EQ(m.getFace(1).getVert(2), 3u);
  // The faces carry different material ids, 0 and 1, which choose between the entries of the multi
  // material checked below.
  EXPECT_EQ(m.getFace(0).getMatID(), 0);
  EXPECT_EQ(m.getFace(1).getMatID(), 1);
  EXPECT_EQ(m.getFace(1).getSmGroup(), 1u);
  ASSERT_TRUE(m.mapSupport(1));
  EXPECT_EQ(m.getNumMapVerts(1), 4);
  EXPECT_FLOAT_EQ(m.mapVerts(1)[2].x, 1.0f);
  // Map faces have their own indices into the map vertices. Here they happen to match the
  // geometry, but the two lists are separate.
  EXPECT_EQ(m.mapFaces(1)[1].getTVert(2), 3u);
  MeshNormalSpec* spec = m.GetSpecifiedNormals();
  ASSERT_NE(spec, nullptr);
  EXPECT_EQ(spec->GetNumNormals(), 2);
  // The arguments are the face and the corner, so the last corner of the second triangle uses
  // normal 1.
  EXPECT_EQ(spec->GetNormalIndex(1, 2), 1);
  // The explicit mark belongs to a single normal: the sample sets it for normal 1 and leaves
  // normal 0 unmarked.
  EXPECT_FALSE(spec->GetNormalExplicit(0));
  EXPECT_TRUE(spec->GetNormalExplicit(1));
  EXPECT_FLOAT_EQ(wall->GetNodeTM(0).GetTrans().y, 50.0f);

  auto* multi = dynamic_cast<MultiMtl*>(wall->GetMtl());
  ASSERT_NE(multi, nullptr);
  ASSERT_EQ(multi->NumSubMtls(), 3);
  EXPECT_EQ(multi->GetSubMtl(0)->GetName(), L"Brick");
  // An empty entry still counts as a slot, so the material reports 3 slots while the last holds
  // null.
  EXPECT_EQ(multi->GetSubMtl(2), nullptr);
  // The floor must stay an editable poly and not be turned into a triangle mesh on loading.
  EXPECT_EQ(node(L"Floor")->GetObjectRef()->ClassID(), EPOLYOBJ_CLASS_ID);
}

TEST_F(SampleScene, MaterialsWithBitmapAndProceduralMaps) {
  auto* brick = dynamic_cast<StdMat*>(node(L"Ball")->GetMtl());
  ASSERT_NE(brick, nullptr);
  auto* bitmap = dynamic_cast<BitmapTex*>(brick->GetSubTexmap(ID_DI));
  ASSERT_NE(bitmap, nullptr);
  // The name comes back as written in the file, relative and not resolved to a full path.
  EXPECT_STREQ(bitmap->GetMapName(), L"maps/bricks.png");
  EXPECT_TRUE(brick->MapEnabled(ID_DI));
  ASSERT_NE(brick->GetSubTexmap(ID_BU), nullptr);
  // The bump slot holds a map that is not a bitmap, which covers the procedural kind.
  EXPECT_NE(brick->GetSubTexmap(ID_BU)->ClassID(), BMTEX_CLASS_ID);
  EXPECT_FLOAT_EQ(brick->GetShininess(0), 0.2f);
  auto* glass = dynamic_cast<StdMat*>(node(L"Flag")->GetMtl());
  ASSERT_NE(glass, nullptr);
  // Having a map and using it are two separate settings: the opacity slot is filled but switched
  // off, and the plain opacity value of 0.4 is kept as well.
  EXPECT_NE(glass->GetSubTexmap(ID_OP), nullptr);
  EXPECT_FALSE(glass->MapEnabled(ID_OP));
  EXPECT_FLOAT_EQ(glass->GetOpacity(0), 0.4f);

  Mtl* ceramic = node(L"Moon")->GetMtl();
  ASSERT_NE(ceramic, nullptr);
  EXPECT_EQ(ceramic->ClassID(), Class_ID(1030429932, 3735928833u));
  ASSERT_EQ(ceramic->NumSubTexmaps(), 2);
  // With false the name is the fixed one, independent of the host's language; a test further down
  // covers the translated name.
  EXPECT_EQ(ceramic->GetSubTexmapSlotName(0, false), L"base_color_map");
  EXPECT_FALSE(ceramic->SubTexmapOn(1));
  IParamBlock2* pb = ceramic->GetParamBlock(0);
  ASSERT_NE(pb, nullptr);
  // Values are read by parameter id. The map parameter and the first map slot must lead to the
  // same object, so a reader gets the same map by either route.
  EXPECT_FLOAT_EQ(pb->GetFloat(2), 0.35f);
  EXPECT_FLOAT_EQ(pb->GetColor(1).g, 0.9f);
  EXPECT_EQ(pb->GetTexmap(3), ceramic->GetSubTexmap(0));
}

TEST_F(SampleScene, AnimationHierarchyAndDeformation) {
  INode* ball = node(L"Ball");
  EXPECT_FLOAT_EQ(ball->GetNodeTM(0).GetTrans().x, -40.0f);
  // Tick 800 is halfway between the ends at -40 and 40, so the ball must be at 0 there.
  EXPECT_FLOAT_EQ(ball->GetNodeTM(800).GetTrans().x, 0.0f);
  EXPECT_FLOAT_EQ(ball->GetNodeTM(1600).GetTrans().x, 40.0f);
  INode* moon = node(L"Moon");
  EXPECT_EQ(moon->GetParentNode(), ball);
  // The result is a position in the world, not relative to the parent. The moon lies 25 above the
  // ball's x of -40, which gives -15.
  EXPECT_FLOAT_EQ(moon->GetNodeTM(0).GetTrans().x, -15.0f);

  Object* flag0 = node(L"Flag")->EvalWorldState(0).obj;
  ASSERT_NE(flag0, nullptr);
  EXPECT_TRUE(flag0->IsDeformable());
  // A validity of a single tick tells a reader that it must evaluate the object again for another
  // time.
  Interval v = flag0->ObjectValidity(0);
  EXPECT_EQ(v, Interval(0, 0));  // changes every tick

  Object* cloth = node(L"Cloth")->EvalWorldState(1600).obj;
  ASSERT_NE(cloth, nullptr);
  // The conversion asks for a triangle object by class id, which is what allows the static cast
  // once the result is known not to be null.
  auto* tri = static_cast<TriObject*>(cloth->ConvertToType(1600, TRIOBJ_CLASS_ID));
  ASSERT_NE(tri, nullptr);
  EXPECT_FLOAT_EQ(tri->GetMesh().getVert(1).z, 4.0f);
  // The conversion may return the object it was called on. Only a separate result belongs to the
  // caller, and deleting the other would destroy what the scene still uses.
  if (tri != cloth) tri->DeleteMe();
}

TEST_F(SampleScene, SplineHairLightsAndCamera) {
  auto* rail = dynamic_cast<ShapeObject*>(node(L"Rail")->GetObjectRef());
  ASSERT_NE(rail, nullptr);
  EXPECT_TRUE(rail->GetRenderable());
  // Starts as the widest interval, because the call may narrow it to the time for which the
  // thickness holds.
  Interval valid = FOREVER;
  EXPECT_FLOAT_EQ(rail->GetThickness(0, valid), 1.5f);
  ASSERT_EQ(rail->bezier().SplineCount(), 1);
  Spline3D* s = rail->bezier().GetSpline(0);
  EXPECT_EQ(s->KnotCount(), 3);
  EXPECT_FALSE(s->Closed());
  EXPECT_FLOAT_EQ(s->GetOutVec(0).z, 10.0f);
  EXPECT_EQ(s->GetKnotType(2), KTYPE_CORNER);
  // Red is in the lowest byte, then green, then blue: 20 + 200 * 256 + 40 * 65536 = 2672660.
  EXPECT_EQ(node(L"Rail")->GetWireColor(), 20u | (200u << 8) | (40u << 16));

  const standin::HairAndFur* hair = node(L"Rug")->hairAndFur();
  ASSERT_NE(hair, nullptr);
  ASSERT_EQ(hair->strands.size(), 3u);
  // Strands are lists of points, and their lengths are kept individually.
  EXPECT_EQ(hair->strands[1].size(), 3u);
  EXPECT_FLOAT_EQ(hair->rootThickness, 0.6f);

  auto* bulb = dynamic_cast<GenLight*>(node(L"Bulb")->GetObjectRef());
  ASSERT_NE(bulb, nullptr);
  EXPECT_EQ(bulb->ClassID(), OMNI_LIGHT_CLASS_ID);
  EXPECT_FLOAT_EQ(bulb->GetIntensity(0), 1.2f);
  auto* spot = dynamic_cast<LightscapeLight*>(node(L"Spot")->GetObjectRef());
  ASSERT_NE(spot, nullptr);
  EXPECT_EQ(spot->GetDistribution(), LightscapeLight::WEB_DIST);
  // The photometric file name stays as written, without a folder; the search folders checked
  // earlier are where such a file can be looked up.
  EXPECT_STREQ(spot->GetParamBlock(3)->GetStr(0), L"lamp.ies");
  EXPECT_FLOAT_EQ(spot->GetParamBlock(3)->GetFloat(3), 45.0f);
  auto* panel = dynamic_cast<LightscapeLight*>(node(L"Panel")->GetObjectRef());
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(panel->GetShape(nullptr, 0), 4);
  Object* sky = node(L"Sky")->GetObjectRef();
  EXPECT_EQ(sky->ClassID(), SKY_LIGHT_CLASS_ID);

  INode* cam = node(L"Camera");
  auto* camera = dynamic_cast<CameraObject*>(cam->GetObjectRef());
  ASSERT_NE(camera, nullptr);
  CameraState cs;
  cs.size = sizeof cs;
  camera->EvalCameraState(0, FOREVER, &cs);
  // Angles are in radians here: 0.785398 is 45 degrees.
  EXPECT_NEAR(cs.fov, 0.785398f, 1e-5f);
  EXPECT_TRUE(cs.manualClip);
  EXPECT_FLOAT_EQ(cs.yon, 2000.0f);
  camera->EvalCameraState(1600, FOREVER, &cs);
  // The field of view is animated. By the last frame it has gone from 45 to 35 degrees, about
  // 0.6109 radians.
  EXPECT_NEAR(cs.fov, 35.0f * 3.14159265f / 180.0f, 1e-5f);
  // The target is a node of its own, named after the camera with ".Target" added.
  EXPECT_NE(scene->findNode(L"Camera.Target"), nullptr);
}

// ---- errors -----------------------------------------------------------------------

struct BadCase {
  const char* text;
  // A syntax error is placed by line and column, any other by a path from the root. In a path,
  // array positions count from 0 and a slash inside a key is written ~1, so the key "a/b" ends as
  // a~1b.
  const char* place;
  // Just a part of the message, so the wording around it may change without breaking the case.
  const char* problem;
};

// The parameter is one faulty text with its expected error, so a new check needs a row in the list
// below and no new code.
class BadSceneFile : public ::testing::TestWithParam<BadCase> {};

TEST_P(BadSceneFile, NamesFilePlaceAndProblem) {
  const BadCase& c = GetParam();
  try {
    standin::scenefile::parse(c.text, "bad.json");
    // Reached when parse accepts the text, as a refusal jumps straight to the handler.
    FAIL() << "accepted: " << c.text;
  } catch (const SceneFileError& e) {
    EXPECT_EQ(e.file(), "bad.json");
    // The place must match completely, while the problem is searched for as a part of the message.
    EXPECT_EQ(e.place(), c.place) << e.what();
    EXPECT_NE(e.problem().find(c.problem), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("bad.json: "), std::string::npos);
  }
}

// The numbers sit at the edges. {"nodes": [ has 11 characters, so the missing rest is reported at
// column 12. 1e999 is too large for a double and is refused with a line and column, whereas 1e300
// fits a double but not a float and is refused later, with a path. Vertex index 1 is just past a
// list of one vertex, and 18446744073709551615 is the largest unsigned 64-bit value, which must
// not wrap into a valid index.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadSceneFile,
    ::testing::Values(
        BadCase{"{\"nodes\": [", "line 1 column 12", "not valid JSON"},
        BadCase{"{\n  \"nodes\": [}\n}", "line 2 column 13", "not valid JSON"},
        BadCase{"{\"nodes\": [{\"name\": \"A\",\n \"position\": [1e999, 0, 0]}]}", "line 2 column 15",
                "number out of range (1e999)"},
        BadCase{R"({"nodes": [], "nodes": []})", "/nodes", "a second key \"nodes\""},
        BadCase{R"({"nodes": [{"name": "A", "name": "B"}]})", "/nodes/0/name", "a second key \"name\""},
        BadCase{R"({"nodes": [{"name": "A"}, {"name": "B", "object": {"type": "mesh", "a/b": 1, "a/b": 2}}]})",
                "/nodes/1/object/a~1b", "a second key \"a/b\""},
        BadCase{"[]", "/", "expected an object"},
        BadCase{R"({"nodez": []})", "/nodez", "unknown key \"nodez\""},
        BadCase{R"({"version": 2})", "/version", "from 1 to 1"},
        BadCase{R"({"time": {"start": 10, "end": 5}})", "/time", "ends before it starts"},
        BadCase{R"({"time": {"ticksPerFrame": 0}})", "/time/ticksPerFrame", "from 1 to 4800"},
        BadCase{R"({"units": {"type": "furlongs"}})", "/units/type", "unknown unit"},
        BadCase{R"({"nodes": [{"name": "A", "position": [1, 2]}]})", "/nodes/0/position", "3 numbers"},
        BadCase{R"({"nodes": [{"name": "A", "position": [1, "x", 2]}]})", "/nodes/0/position/1", "expected a number"},
        BadCase{R"({"nodes": [{"position": [1, 2, 3]}]})", "/nodes/0", "missing \"name\""},
        BadCase{R"({"nodes": [{"name": "A", "rotation": [0, 0, 0, 0]}]})", "/nodes/0/rotation", "all zero"},
        BadCase{R"({"nodes": [{"name": "A", "object": {"type": "teapot"}}]})", "/nodes/0/object/type", "unknown object type"},
        BadCase{R"({"nodes": [{"name": "A", "object": {"type": "mesh", "vertices": [[0,0,0]], "faces": [[0,0,1]]}}]})",
                "/nodes/0/object/faces/0/2", "vertex index 1 out of range (1 vertex)"},
        BadCase{R"({"nodes": [{"name": "A", "object": {"type": "mesh", "vertices": [[0,0,0],[1,0,0],[0,1,0]], "faces": [[0,-1,0]]}}]})",
                "/nodes/0/object/faces/0/1", "whole number from 0"},
        BadCase{R"({"nodes": [{"name": "A", "object": {"type": "mesh", "vertices": [[0,0,0],[1,0,0],[0,1,0]], "faces": [[0,1,2]], "materialIds": [70000]}}]})",
                "/nodes/0/object/materialIds/0", "from 0 to 65535"},
        BadCase{R"({"nodes": [{"name": "A", "object": {"type": "mesh", "vertices": [[0,0,0],[1,0,0],[0,1,0]], "faces": [[0,1,2]], "smoothing": [1, 2]}}]})",
                "/nodes/0/object/smoothing", "one value per face (1), found 2"},
        BadCase{R"({"nodes": [{"name": "A", "object": {"type": "mesh", "vertices": [[0,0,0],[1,0,0],[0,1,0]], "faces": [[0,1,2]], "maps": [{"channel": 1, "vertices": [[0,0]], "faces": [[0,0,1]]}]}}]})",
                "/nodes/0/object/maps/0/faces/0/2", "map vertex index 1 out of range"},
        BadCase{R"({"nodes": [{"name": "A", "object": {"type": "mesh", "vertices": [[0,0,0],[1,0,0],[0,1,0]], "faces": [[0,1,2]], "maps": [{"channel": 100, "vertices": [], "faces": []}]}}]})",
                "/nodes/0/object/maps/0/channel", "from 0 to 99"},
        BadCase{R"({"nodes": [{"name": "A", "object": {"type": "mesh", "vertices": [[0,0,0],[1,0,0],[0,1,0]], "faces": [[0,1,2]], "normals": {"normals": [[0,0,1]], "faces": [[0,0,0]], "explicit": [3]}}}]})",
                "/nodes/0/object/normals/explicit/0", "normal index 3 out of range"},
        BadCase{R"({"nodes": [{"name": "A", "object": {"type": "mesh", "vertices": [[0,0,0],[1,0,0],[0,1,0]], "faces": [[0,1,2]], "deformation": {"keys": [{"frame": 0, "vertices": [[0,0,0]]}]}}}]})",
                "/nodes/0/object/deformation/keys/0/vertices", "one position per vertex"},
        BadCase{R"({"nodes": [{"name": "A", "object": {"type": "mesh", "generator": {"kind": "sphere", "radius": 1, "segments": 2}}}]})",
                "/nodes/0/object/generator/segments", "from 3 to 4096"},
        BadCase{R"({"nodes": [{"name": "A", "object": {"type": "mesh", "generator": {"kind": "box"}, "faces": []}}]})",
                "/nodes/0/object/generator", "no vertices or faces of its own"},
        BadCase{R"({"nodes": [{"name": "A", "material": "Nope"}]})", "/nodes/0/material", "no material named \"Nope\""},
        BadCase{R"({"nodes": [{"name": "A", "layer": "Nope"}]})", "/nodes/0/layer", "no layer named \"Nope\""},
        BadCase{R"({"maps": [{"name": "M", "type": "bitmap", "file": "a.png"}, {"name": "M", "type": "solid"}]})",
                "/maps/1/name", "a second map named \"M\""},
        BadCase{R"({"maps": [{"name": "M", "type": "noise"}]})", "/maps/0/type", "unknown map type"},
        BadCase{R"({"materials": [{"name": "A", "type": "standard", "maps": {"diffuse": "Missing"}}]})",
                "/materials/0/maps/diffuse", "no map named \"Missing\""},
        BadCase{R"({"materials": [{"name": "A", "type": "standard", "maps": {"diffuze": "M"}}]})",
                "/materials/0/maps/diffuze", "unknown map slot"},
        BadCase{R"({"materials": [{"name": "A", "type": "multi", "materials": ["B"]}]})", "/materials/0/materials/0",
                "no material named \"B\""},
        BadCase{R"({"materials": [{"name": "A", "type": "generic", "classId": [1, 2], "paramBlocks": [{"params": [{"id": 1, "name": "x", "type": "quaternion", "value": 1}]}]}]})",
                "/materials/0/paramBlocks/0/params/0/type", "unknown parameter type"},
        BadCase{R"({"nodes": [{"name": "A", "object": {"type": "light", "kind": "laser"}}]})", "/nodes/0/object/kind", "unknown light kind"},
        BadCase{R"({"nodes": [{"name": "A", "object": {"type": "camera", "fov": 190}}]})", "/nodes/0/object/fov", "between 0 and 180"},
        BadCase{R"({"nodes": [{"name": "A", "object": {"type": "spline", "splines": [{"knots": [{"point": [0,0,0]}]}]}}]})",
                "/nodes/0/object/splines/0/knots", "at least 2 knots"},
        BadCase{R"({"nodes": [{"name": "A", "keys": {"position": [{"frame": 5, "value": [0,0,0]}, {"frame": 5, "value": [1,0,0]}]}}]})",
                "/nodes/0/keys/position/1/frame", "rising time order"},
        BadCase{R"({"nodes": [{"name": "A", "hairAndFur": {"strands": [[[0,0,0]]]}}]})", "/nodes/0/hairAndFur/strands/0",
                "at least 2 points"},
        BadCase{R"({"nodes": [{"name": "A", "children": [{"name": "B", "wireColor": [0, 256, 0]}]}]})",
                "/nodes/0/children/0/wireColor/1", "from 0 to 255"},
        BadCase{R"({"nodes": [{"name": "A", "position": [1e300, 0, 0]}]})", "/nodes/0/position/0", "out of range"},
        BadCase{R"({"nodes": [{"name": "A", "object": {"type": "mesh", "vertices": [[0,0,0]], "faces": [[0,0,18446744073709551615]]}}]})",
                "/nodes/0/object/faces/0/2", "whole number from 0"}));

TEST(SceneFile, MissingAndUnreadableFilesAreNamed) {
  // tryLoad reports through this string and a null result, where parse throws.
  std::string error;
  EXPECT_EQ(standin::scenefile::tryLoad("/nonexistent/scene.json", error), nullptr);
  EXPECT_EQ(error, "/nonexistent/scene.json: cannot open the file");
  // The root folder exists, so this needs a message different from the one for a missing file.
  EXPECT_EQ(standin::scenefile::tryLoad("/", error), nullptr);
  EXPECT_NE(error.find("is a folder"), std::string::npos);
}

TEST(SceneFile, DeepNestingIsRefusedWithoutCrashing) {
  std::string text;
  // 1001 nested nodes are one more than the limit of 1000. The second loop closes as many as the
  // first opened, so the text is valid JSON and depth is its sole fault.
  for (int i = 0; i < 1001; ++i) text += R"({"name": "n", "children": [)";
  for (int i = 0; i < 1001; ++i) text += "]}";
  try {
    standin::scenefile::parse(R"({"nodes": [)" + text + "]}", "deep.json");
    FAIL() << "accepted";
  } catch (const SceneFileError& e) {
    EXPECT_NE(e.problem().find("deeper than 1000 levels"), std::string::npos) << e.what();
  }
  // Nesting that is not even a scene is refused by the parser or the loader alike.
  std::string brackets = std::string(200000, '[') + std::string(200000, ']');
  // Deep enough to exhaust the stack of a reader that recurses without a limit. The error must be
  // of the same type as for other bad files, so callers need one handler.
  EXPECT_THROW(standin::scenefile::parse(brackets, "brackets.json"), SceneFileError);
}

// Leaving out all sections is allowed. The root node still exists, without children, and the time
// base falls back to 160 ticks per frame.
TEST(SceneFile, AnEmptyDescriptionIsAnEmptyScene) {
  auto scene = standin::scenefile::parse("{}", "empty.json");
  ASSERT_NE(scene, nullptr);
  EXPECT_EQ(scene->root()->NumberOfChildren(), 0);
  EXPECT_EQ(scene->ticksPerFrame(), 160);
}

TEST(SceneFile, LocalizedNamesAndMapsThatFailToLoad) {
  auto scene = standin::scenefile::parse(
      R"({"localizedNames": {"base_color_map": "Grundfarbe"},
          "maps": [{"name": "Gone", "type": "bitmap", "file": "nowhere.png", "loadable": false}],
          "materials": [{"name": "M", "type": "generic", "classId": [1, 2], "slots": [{"name": "base_color_map", "map": "Gone"}]}],
          "nodes": [{"name": "A", "material": "M"}]})",
      "language.json");
  standin::CurrentScene use(*scene);  // the host's language is the current scene's
  Mtl* m = scene->findNode(L"A")->GetMtl();
  // The flag chooses between the translated name and the fixed one. Code that looks for a slot by
  // name should ask for the fixed name, since the other changes with the language.
  EXPECT_EQ(m->GetSubTexmapSlotName(0, true), L"Grundfarbe");
  EXPECT_EQ(m->GetSubTexmapSlotName(0, false), L"base_color_map");
  // The map itself exists and keeps its slot; it is its picture that is missing, so a reader has
  // to check the bitmap as well as the map.
  EXPECT_EQ(static_cast<BitmapTex*>(m->GetSubTexmap(0))->GetBitmap(0), nullptr);
  // A translation has to be text, so the number 3 is refused.
  EXPECT_THROW(standin::scenefile::parse(R"({"localizedNames": {"a": 3}})", "l.json"), SceneFileError);
}

TEST(SceneFile, MaterialsMayReferToLaterMaterials) {
  // M names a material that comes after it in the list, so references can be resolved only once
  // all the materials are known. A name that is still missing then is an error, as one of the
  // cases above shows.
  auto scene = standin::scenefile::parse(
      R"({"materials": [{"name": "M", "type": "multi", "materials": ["Later"]}, {"name": "Later", "type": "standard"}],
          "nodes": [{"name": "A", "material": "M"}]})",
      "forward.json");
  auto* multi = dynamic_cast<MultiMtl*>(scene->findNode(L"A")->GetMtl());
  ASSERT_NE(multi, nullptr);
  EXPECT_EQ(multi->GetSubMtl(0)->GetName(), L"Later");
}

// Checks the counts first, because the loops below rely on them to visit the whole mesh.
TEST(Generators, SphereHasTheCountsItPromisesAndValidIndices) {
  // The smallest sphere, 3 segments and 2 rings, has one circle of 3 vertices and two poles: 3 * 1
  // + 2 = 5 vertices and 2 * 3 * 1 = 6 faces. The largest gives 2050 vertices and 4096 faces.
  for (auto [segments, rings] : {std::pair{3, 2}, std::pair{16, 8}, std::pair{64, 33}}) {
    Mesh m = standin::makeSphere(2.0f, segments, rings);
    ASSERT_EQ(m.getNumVerts(), segments * (rings - 1) + 2);
    ASSERT_EQ(m.getNumFaces(), 2 * segments * (rings - 1));
    for (int f = 0; f < m.getNumFaces(); ++f)
      for (int k = 0; k < 3; ++k) {
        // Indices are unsigned, so the counts are cast to match. A negative index would appear as
        // a huge number and fail the same check.
        ASSERT_LT(m.getFace(f).getVert(k), static_cast<DWORD>(m.getNumVerts()));
        // Map vertices are checked against their own count, which need not equal the number of
        // mesh vertices.
        ASSERT_LT(m.mapFaces(1)[f].getTVert(k), static_cast<DWORD>(m.getNumMapVerts(1)));
      }
    // Every vertex, the poles included, must lie at the radius of 2 from the origin, within
    // rounding.
    for (int v = 0; v < m.getNumVerts(); ++v) EXPECT_NEAR(m.getVert(v).Length(), 2.0f, 1e-4f);
  }
}

}  // namespace
