#pragma once
// Point location: the vertices, edges, faces and placement paths at a point. Points are in the
// coordinates of the component searched; "at" means within the length tolerance.

#include "BoundingBox3d.h"
#include "EdgeOctree.h"
#include "Plane3d.h"
#include "Point3d.h"

#include <cstdint>
#include <vector>

class CComponent;
class CEdge;
class CEntity;
class CFace;
class CInstancePath;
class CVertex;
class IEntityIterator;

class CGeometryFinder {
 public:
  CGeometryFinder() = delete;
  virtual ~CGeometryFinder() = default;

  // Over the component's entities; each out list may be null when not wanted.
  static void FindAtPointInComponent(CComponent& component, const kestor::geometry::CPoint3d& point,
                                     std::vector<CVertex*>* vertices, std::vector<CEdge*>* edges,
                                     std::vector<CFace*>* faces);
  // Each vertex and edge once: a face's edges through the face that holds their first use, loose
  // edges by themselves.
  static void FindAtPoint(const kestor::geometry::CPoint3d& point, IEntityIterator& iterator,
                          std::vector<CVertex*>* vertices, std::vector<CEdge*>* edges, std::vector<CFace*>* faces);
  // An end vertex through its first edge; the edge when an end or its segment is at the point.
  static void AddEdgeAtPoint(const kestor::geometry::CPoint3d& point, CEdge& edge, std::vector<CVertex*>* vertices,
                             std::vector<CEdge*>* edges);
  // On the face's plane and inside, on an edge or on a vertex of the face.
  static bool IsPointInFace(const kestor::geometry::CPoint3d& point, const CFace& face);
  static bool IsPointOnEdge(const kestor::geometry::CPoint3d& point, const CEdge& edge);

  // Whether the point is on the entity, descending into placements; on success the path ends
  // with the placements entered and the hit edge or face as leaf, else it is as it was.
  static bool FindPathAt(const kestor::geometry::CPoint3d& point, CEntity* entity, CInstancePath& path);
  // A path for each entity of the iterator that FindPathAt finds.
  static void CollectPathsAt(const kestor::geometry::CPoint3d& point, IEntityIterator& iterator,
                             std::vector<CInstancePath>& paths);
  static void CollectPathsAtInComponent(CComponent& component, const kestor::geometry::CPoint3d& point,
                                        std::vector<CInstancePath>& paths);

  // Faces in the plane; edges with both ends on it and each end vertex on it once.
  static void FindOnPlane(CComponent& component, const kestor::geometry::CPlane3d& plane,
                          std::vector<CVertex*>* vertices, std::vector<CEdge*>* edges, std::vector<CFace*>* faces);
};

// The edges of one component filed by their boxes for the length of an operation that asks for
// geometry at many points (a mesh, a long polyline): while it lives the component's
// FindGeometryAt reads candidates from it instead of scanning every entity, with the same
// answers in the same order. Edges added to the component meanwhile join it; an edge that left
// the component is skipped by its membership, never read. Vertices come through their edges, as
// the scan finds them. 160 bytes per tree node and 56 per edge.
class CGeometryAtIndex {
 public:
  // `extent` should hold what the operation adds: edges outside it all land in the root node.
  CGeometryAtIndex(CComponent& component, const kestor::geometry::CBoundingBox3d& extent);
  ~CGeometryAtIndex();
  CGeometryAtIndex(const CGeometryAtIndex&) = delete;
  CGeometryAtIndex& operator=(const CGeometryAtIndex&) = delete;

  void Insert(CEdge* edge) { m_edges.Insert(edge); }
  void Find(const kestor::geometry::CPoint3d& point, std::vector<CVertex*>* vertices, std::vector<CEdge*>* edges);

 private:
  // Where the scan reaches an edge: the slot of the face that holds its first use (or its own
  // slot when loose) and its place among that face's edges.
  struct Visit {
    uint64_t slot;
    uint32_t place;
    CEdge* edge;
  };
  CComponent& m_component;
  CGeometryAtIndex* m_outer;
  CEdgeOctree m_edges;
  std::vector<CEdge*> m_candidates;
  std::vector<Visit> m_visits;
};
