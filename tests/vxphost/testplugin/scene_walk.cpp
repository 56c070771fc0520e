/*
 * Turns the scene into indented text, one line for each node reached. The nodes are counted before
 * the walk, so that a visit can report its progress as a share of the total, and the recursive
 * visits append to one shared string. A cancel noticed on entry to a node sets a flag that ends
 * the sibling loops all the way up. The text gathered until then is still returned, with a closing
 * line that gives the count.
 */
#include "scene_walk.h"

#include <inode.h>

#include <cstdio>

namespace testplugin {
namespace {

int countNodes(INode* node) {
  int n = 1;
  for (int i = 0; i < node->NumberOfChildren(); ++i) n += countNodes(node->GetChildNode(i));
  return n;
}

struct Walk {
  Interface* ip;
  int total;
  int done = 0;
  bool cancelled = false;
  std::string out;

  void visit(INode* node, int depth) {
    if (ip->GetCancel()) {
      cancelled = true;
      return;
    }
    ++done;
    // The node is counted before this step, so the last one reaches 100. With 16 nodes the first
    // gives 6.25, passed on as 6.
    ip->ProgressUpdate(static_cast<int>(static_cast<float>(done) / static_cast<float>(total) * 100.0f), FALSE,
                       node->GetName());
    char line[512];
    Point3 p = node->GetNodeTM(ip->GetTime()).GetTrans();
    Object* obj = node->EvalWorldState(ip->GetTime(), TRUE).obj;
    std::string kind = "no object";
    if (obj) {
      std::snprintf(line, sizeof line, "super 0x%lX class (0x%lX, 0x%lX)", static_cast<unsigned long>(obj->SuperClassID()),
                    static_cast<unsigned long>(obj->ClassID().PartA()), static_cast<unsigned long>(obj->ClassID().PartB()));
      kind = line;
      if (obj->SuperClassID() == GEOMOBJECT_CLASS_ID && obj->CanConvertToType(TRIOBJ_CLASS_ID)) {
        auto* tri = static_cast<TriObject*>(obj->ConvertToType(ip->GetTime(), TRIOBJ_CLASS_ID));
        if (tri) {
          kind += " mesh " + std::to_string(tri->GetMesh().getNumVerts()) + " vertices " +
                  std::to_string(tri->GetMesh().getNumFaces()) + " faces";
          // The conversion may hand back the object itself, which belongs to the scene; only a
          // separate result is ours to delete.
          if (tri != obj) tri->DeleteMe();
        }
      }
    }
    std::snprintf(line, sizeof line, "%*snode \"%s\" at (%g, %g, %g) %s\n", depth * 2, "", nodeName(node).c_str(),
                  static_cast<double>(p.x), static_cast<double>(p.y), static_cast<double>(p.z), kind.c_str());
    out += line;
    for (int i = 0; i < node->NumberOfChildren() && !cancelled; ++i) visit(node->GetChildNode(i), depth + 1);
  }
};

}  // namespace

std::string nodeName(INode* node) { return node ? MSTR(node->GetName()).ToCStr().data() : "(null)"; }

std::string walkScene(Interface* ip) {
  INode* root = ip->GetRootNode();
  if (!root) return "no scene\n";
  Walk w{ip, countNodes(root), 0, false, {}};
  w.visit(root, 0);
  if (w.cancelled) w.out += "walk cancelled after " + std::to_string(w.done) + " nodes\n";
  return w.out;
}

}  // namespace testplugin
