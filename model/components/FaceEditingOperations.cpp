// The face and edge editing operations that a component's whole-content passes (merging coplanar
// faces, splitting non-planar ones, comparing texture placements) reach through IFaceEditing,
// installed wherever this layer is linked.
#include "Edge.h"
#include "Face.h"
#include "FaceEditing.h"

namespace {

class CFaceEditingOperations final : public IFaceEditing {
 public:
  bool FindCoplanarFacePair(CEdge& edge, CFace*& kept, CFace*& absorbed, bool respectOrientation) override {
    return edge.FindCoplanarFacePair(kept, absorbed, respectOrientation);
  }
  bool EraseMergingFaces(CEdge& edge, CComponentBase* component, bool respectOrientation, bool healVertices) override {
    return edge.EraseMergingFaces(component, respectOrientation, healVertices);
  }
  bool Triangulate(CFace& face, CComponentBase* component, CVertex* apex, std::vector<CFace*>& newFaces,
                   std::vector<CEdge*>& newEdges, bool specialCases) override {
    return face.Triangulate(component, apex, &newFaces, &newEdges, specialCases);
  }
  void GetTextureMapping(const CFace& face, bool front, FaceTextureMapping& mapping) override {
    face.GetTextureMapping(front, mapping);
  }
};

CFaceEditingOperations g_operations;
[[maybe_unused]] const bool g_installed = (SetFaceEditing(&g_operations), true);

}  // namespace
