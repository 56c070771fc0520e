// Triangle meshes: geometry blocks, consistency findings, definitions.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "CapturedScene.h"
#include "LightGeometry.h"
#include "Material.h"
#include "PackedBlocks.h"

using testsupport::CapturedScene;
using testsupport::packed;

namespace {

// What a mesh writes when setMaterial was never called. Shader id 1 is fixed in the text, so it
// fits only while no other shader was written to the scene. Object ids do not matter: the
// definition test uses up object ids 1 and 2 and still expects shader 1.
const std::string kDefaultMaterial =
    "#define shader 1 orv_diffuse {\n\"diffuse\" 0.75 0.5 0.5,\n}\n"
    "material \"default\" {\nsurface 1\nflags 4096\n}\n";

// One triangle, three vertices.
void fillTriangle(orv::TriangleObject& mesh) {
    mesh.addVertex(0, 0, 0);
    mesh.addVertex(1, 0, 0);
    mesh.addVertex(0, 1, 0);
    // Indices count from zero. The mesh then holds 9 vertex floats and 3 indices, the numbers
    // behind the counts in the findings below.
    mesh.addTriangle(0, 1, 2);
}

TEST(TriangleObject, WritesObjectWithPackedListsAndDefaultMaterial) {
    CapturedScene scene;
    orv::TriangleObject mesh("tri");
    fillTriangle(mesh);
    mesh.write(scene.frontEnd);
    // The material block stands inside the object's braces, after the geometry. Points are packed
    // with kind 'c' and indices with kind 'i', so a wrong kind letter fails as surely as a wrong
    // value.
    EXPECT_EQ(scene.body(), "object \"tri\" {\nflags 0\ngeometry \"triangles\" {\n\"vertices\" " +
                                packed(std::vector<float>{0, 0, 0, 1, 0, 0, 0, 1, 0}) + ",\n\"triangles\" " +
                                packed(std::vector<uint32_t>{0, 1, 2}) + ",\n}\n" + kDefaultMaterial + "}\n");
    EXPECT_EQ(mesh.validationText(), "");
}

TEST(TriangleObject, CornerListsComeBeforeTheirValues) {
    CapturedScene scene;
    orv::TriangleObject mesh("tri");
    fillTriangle(mesh);
    mesh.addUV(0, 0);
    mesh.addUV(1, 1);
    // With an index list, the number of values need not match the vertices: two uvs serve three
    // corners here, and one normal serves all three below.
    mesh.uvIndices() = {1, 0, 1};
    mesh.addNormal(0, 0, 1);
    mesh.normalIndices() = {0, 0, 0};
    mesh.setMaterial(nullptr);
    mesh.write(scene.frontEnd);
    // Each corner index list precedes the values it points into, while the vertices precede their
    // triangles. The uv values are packed with kind 'f', unlike the vertices and normals.
    EXPECT_EQ(scene.body(), "object \"tri\" {\nflags 0\ngeometry \"triangles\" {\n\"vertices\" " +
                                packed(std::vector<float>{0, 0, 0, 1, 0, 0, 0, 1, 0}) + ",\n\"triangles\" " +
                                packed(std::vector<uint32_t>{0, 1, 2}) + ",\n\"triangles_uv\" " +
                                packed(std::vector<uint32_t>{1, 0, 1}) + ",\n\"uv_tex\" " +
                                packed(std::vector<float>{0, 0, 1, 1}, 'f') + ",\n\"triangles_norm\" " +
                                packed(std::vector<uint32_t>{0, 0, 0}) + ",\n\"normals\" " +
                                packed(std::vector<float>{0, 0, 1}) + ",\n}\n}\n");
}

// A mesh whose material was taken away is written without one instead of crashing.
TEST(TriangleObject, EmptyMaterialWritesNoMaterial) {
    CapturedScene scene;
    orv::TriangleObject mesh("bare");
    fillTriangle(mesh);
    mesh.setMaterial(nullptr);
    mesh.write(scene.frontEnd);
    EXPECT_EQ(scene.body(), "object \"bare\" {\nflags 0\ngeometry \"triangles\" {\n\"vertices\" " +
                                packed(std::vector<float>{0, 0, 0, 1, 0, 0, 0, 1, 0}) + ",\n\"triangles\" " +
                                packed(std::vector<uint32_t>{0, 1, 2}) + ",\n}\n}\n");
}

// findings and written are separate because a finding does not by itself hold the object back.
// Among these cases only the meshes without triangles are left out of the scene.
struct ValidationCase {
    const char* name;
    std::function<void(orv::TriangleObject&)> fill;
    std::string findings;
    // Expected both as the result of validate() and as whether write() puts out the object.
    bool written;
};

// Test names and failure messages show the case by its name.
void PrintTo(const ValidationCase& c, std::ostream* os) { *os << c.name; }

class TriangleValidation : public ::testing::TestWithParam<ValidationCase> {};

TEST_P(TriangleValidation, FindingsFollowTheObject) {
    CapturedScene scene;
    orv::TriangleObject mesh("m");
    GetParam().fill(mesh);
    // validate() runs before write(), and the error line must still contain the findings only
    // once, so a repeated check may not add to the earlier text.
    EXPECT_EQ(mesh.validate(), GetParam().written);
    EXPECT_EQ(mesh.validationText(), GetParam().findings);
    mesh.write(scene.frontEnd);
    const std::string body = scene.body();
    // rfind with position 0 can match only at the very start, which makes this a test for the
    // prefix.
    EXPECT_EQ(body.rfind("object \"m\" {\n", 0) == 0, GetParam().written) << body;
    // Stays empty without findings, so the checks below also cover the consistent meshes.
    const std::string error = GetParam().findings.empty() ? "" : "#error \"" + GetParam().findings + "\"\n";
    // For a written object the body must end with the closing brace followed directly by the error
    // line, if there is one. Otherwise the error line is all that may appear.
    if (GetParam().written)
        EXPECT_EQ(body.substr(body.size() - error.size() - 2), "}\n" + error);
    else
        EXPECT_EQ(body, error);
}

INSTANTIATE_TEST_SUITE_P(
    Meshes, TriangleValidation,
    ::testing::Values(
        ValidationCase{"Consistent", fillTriangle, "", true},
        ValidationCase{"NoTriangles", [](orv::TriangleObject& m) { m.addVertex(0, 0, 0); }, "No triangles defined",
                       false},
        ValidationCase{"Empty", [](orv::TriangleObject&) {}, "No triangles defined", false},
        ValidationCase{"UvCountDiffersFromVertexCount",
                       [](orv::TriangleObject& m) {
                           fillTriangle(m);
                           // The fourth vertex creates the mismatch. The message counts floats,
                           // not points: 3 uvs of 2 give 6, and 4 vertices of 3 give 12.
                           m.addVertex(1, 1, 0);
                           for (int i = 0; i < 3; ++i) m.addUV(0, 0);
                       },
                       "Number of uvs(6)  does not match vertex count(12)", true},
        ValidationCase{"NormalIndexCountDiffers",
                       [](orv::TriangleObject& m) {
                           fillTriangle(m);
                           m.addNormal(0, 0, 1);
                           // One triangle has 3 corners, so 3 indices are wanted. The 3 in the
                           // message is this number of corners, although the text speaks of
                           // triangles.
                           m.normalIndices() = {0, 0, 0, 0, 0, 0};
                       },
                       "Normals count does not match number of triangles 6 vs 3", true},
        ValidationCase{"NormalIndexListTooShort",
                       [](orv::TriangleObject& m) {
                           fillTriangle(m);
                           m.addNormal(0, 0, 1);
                           m.normalIndices() = {0, 0};
                       },
                       "Normals count does not match number of triangles 2 vs 3", true},
        ValidationCase{"PerVertexNormalCountDiffers",
                       [](orv::TriangleObject& m) {
                           fillTriangle(m);
                           // Without an index list normals are matched to vertices one to one, and
                           // here 1 stands against 3.
                           m.addNormal(0, 0, 1);
                       },
                       "Number of normals does not equal number of vertices", true},
        ValidationCase{"PerVertexNormalsMatch",
                       [](orv::TriangleObject& m) {
                           fillTriangle(m);
                           for (int i = 0; i < 3; ++i) m.addNormal(0, 0, 1);
                       },
                       "", true},
        ValidationCase{"UvIndexCountDiffers",
                       [](orv::TriangleObject& m) {
                           fillTriangle(m);
                           m.addUV(0, 0);
                           // Only the index count is reported, 1 against 3 corners. The single uv
                           // is not also compared with the vertex count, since an index list is
                           // present.
                           m.uvIndices() = {0};
                       },
                       "UV index count does not match triangle count", true},
        ValidationCase{"IndicesWithoutValues",
                       [](orv::TriangleObject& m) {
                           fillTriangle(m);
                           // Both index lists have the right length, so only the lack of values is
                           // found. The normal finding comes first, and the two are joined without
                           // a separator.
                           m.normalIndices() = {0, 0, 0};
                           m.uvIndices() = {0, 0, 0};
                       },
                       "No normals defined for indexNo uvs defined for index", true},
        ValidationCase{"FindingsRunTogetherBeforeNoTriangles",
                       [](orv::TriangleObject& m) {
                           m.addVertex(0, 0, 0);
                           // Two normals on one vertex give a finding of their own, which must
                           // come before the one about triangles.
                           m.addNormal(0, 0, 1);
                           m.addNormal(0, 0, 1);
                       },
                       "Number of normals does not equal number of verticesNo triangles defined", false}),
    [](const ::testing::TestParamInfo<ValidationCase>& info) { return std::string(info.param.name); });

TEST(TriangleObject, EveryWriteChecksAndReportsAgain) {
    CapturedScene scene;
    orv::TriangleObject mesh("m");
    mesh.write(scene.frontEnd);
    mesh.write(scene.frontEnd);
    // Each write reports its finding once. Text kept from the first check would double the message
    // in the second line.
    EXPECT_EQ(scene.body(), "#error \"No triangles defined\"\n#error \"No triangles defined\"\n");
}

// Indices are written as given; nothing looks them up in the lists (the sanitizer run
// shows that nothing reads beyond them).
TEST(TriangleObject, IndicesBeyondTheListsAreWrittenUnchanged) {
    CapturedScene scene;
    orv::TriangleObject mesh("m");
    mesh.vertices() = {0, 0, 0, 1};  // not a whole number of points: the last float is left out
    // The mesh has only one whole point, so all three indices lie beyond it. The last is above
    // 2147483647 and fits only an unsigned 32-bit value.
    mesh.addTriangle(7, 8, 4000000000u);
    mesh.setMaterial(nullptr);
    mesh.write(scene.frontEnd);
    // packed() also writes the count, so this requires a list of 3 floats and not 4.
    EXPECT_NE(scene.body().find("\"vertices\" " + packed(std::vector<float>{0, 0, 0})), std::string::npos);
    EXPECT_NE(scene.body().find(packed(std::vector<uint32_t>{7, 8, 4000000000u})), std::string::npos);
}

TEST(TriangleObject, DefineThenWriteRefersToDefinitionId) {
    CapturedScene scene;
    orv::TriangleObject mesh("tri");
    fillTriangle(mesh);
    for (int i = 0; i < 3; ++i) mesh.addNormal(0, 0, 1);
    // 9 vertex floats, 9 normal floats and 3 indices make 21 values of 4 bytes, which is 84.
    EXPECT_EQ(mesh.byteSize(), 84u);
    scene.frontEnd.newObjectId();  // the definition takes the next id, not always 1
    mesh.define(scene.frontEnd);
    EXPECT_TRUE(mesh.isDefined());
    EXPECT_EQ(mesh.definitionId(), 2u);
    // Once defined, the mesh reports no bytes of its own, and later writes refer to the
    // definition.
    EXPECT_EQ(mesh.byteSize(), 0u);
    // Marks where the definition ends, so the two comparisons below can check the definition and
    // the later write separately.
    const size_t defined = scene.body().size();
    mesh.write(scene.frontEnd);
    // The leading "id 1" comes from the newObjectId() call above. The definition carries geometry
    // but no material.
    EXPECT_EQ(scene.body().substr(0, defined),
              "id 1\n#define object \"tri\" {\nid 2\nflags 0\ngeometry \"triangles\" {\n\"vertices\" " +
                  packed(std::vector<float>{0, 0, 0, 1, 0, 0, 0, 1, 0}) + ",\n\"triangles\" " +
                  packed(std::vector<uint32_t>{0, 1, 2}) + ",\n\"normals\" " +
                  packed(std::vector<float>{0, 0, 1, 0, 0, 1, 0, 0, 1}) + ",\n}\n}\n");
    // The geometry shrinks to a reference to id 2, and the material is written here, with the
    // instance.
    EXPECT_EQ(scene.body().substr(defined),
              "object \"tri\" {\nflags 0\ngeometry \"instance\" {\n\"id\" 2,\n}\n" + kDefaultMaterial + "}\n");
}

}  // namespace
