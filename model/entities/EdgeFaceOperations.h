#pragma once
// What the edge editing operations need of the face operations across an edge: splitting a face
// where its loop passes the edge twice and merging two faces, or two loops of one face, across
// it: the face's own operations unless another set is installed. Without any, an edge erase that
// would split or merge faces leaves everything as it was and answers false, and an edge fold
// leaves the loops it touched to its caller.

class CEdge;
class CEdgeUse;
class CFace;
class CLoop;

class IEdgeFaceOperations {
 public:
  virtual ~IEdgeFaceOperations() = default;
  // CFace::SplitAtEdge: the new loop or null; a loop of a new face leaves adding that face to a
  // component to the caller.
  virtual CLoop* SplitAtEdge(CFace& face, CEdge& edge) = 0;
  // CFace::MergeFace: `face` absorbs `other` across the edge (the caller erases `other`).
  virtual void MergeFace(CFace& face, CFace& other, CEdge& edge) = 0;
  // CFace::MergeLoopsAtEdge: the surviving loop or null.
  virtual CLoop* MergeLoopsAtEdge(CFace& face, CEdgeUse& use, CEdgeUse& otherUse) = 0;
};

// The installed operations (not owned); the face's own ones at first, null when cleared.
IEdgeFaceOperations* GetEdgeFaceOperations() noexcept;
void SetEdgeFaceOperations(IEdgeFaceOperations* operations) noexcept;
