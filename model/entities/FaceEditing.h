#pragma once
// What the whole-content passes of a component need of the editing operations on faces and edges
// (finding and merging coplanar pairs, triangulating) and of a face's texture mapping. The
// component layer installs the operations of the edges and faces themselves; tests may install
// their own, and with none installed the passes that need it do nothing and say so.

#include "Matrix3x3.h"
#include "Point3d.h"

#include <vector>

class CComponentBase;
class CEdge;
class CFace;
class CVertex;

// One side's texture mapping of a face: model point to (u, v, w).
struct FaceTextureMapping {
  // The side's texture-coordinates data are used.
  bool hasTextureCoords = false;
  // The side's matrix is not affine.
  bool projective = false;
  // Plane coordinates to texture space; only with texture coordinates.
  kestor::geometry::CMatrix3x3 matrix;
  // Axis (x, y, z) and offset of u and of v.
  double uRow[4] = {1.0, 0.0, 0.0, 0.0};
  double vRow[4] = {0.0, 1.0, 0.0, 0.0};
};

// (u, v, w) of a model point: the rows, then with texture coordinates the matrix.
kestor::geometry::CPoint3d ApplyTextureMapping(const kestor::geometry::CPoint3d& point, const FaceTextureMapping& mapping);

class IFaceEditing {
 public:
  virtual ~IFaceEditing() = default;
  // CEdge::FindCoplanarFacePair: the two faces across the edge that can become one.
  virtual bool FindCoplanarFacePair(CEdge& edge, CFace*& kept, CFace*& absorbed, bool respectOrientation) = 0;
  // CEdge::EraseMergingFaces: the edge goes from the component with the faces it bounds, merging a
  // coplanar pair across it instead.
  virtual bool EraseMergingFaces(CEdge& edge, CComponentBase* component, bool respectOrientation, bool healVertices) = 0;
  // CFace::Triangulate: replaces the face by triangles in the component.
  virtual bool Triangulate(CFace& face, CComponentBase* component, CVertex* apex, std::vector<CFace*>& newFaces,
                           std::vector<CEdge*>& newEdges, bool specialCases) = 0;
  // CFace::GetTextureMapping of one side.
  virtual void GetTextureMapping(const CFace& face, bool front, FaceTextureMapping& mapping) = 0;
};

// The installed operations (not owned); null while none is installed.
IFaceEditing* GetFaceEditing() noexcept;
void SetFaceEditing(IFaceEditing* editing) noexcept;
