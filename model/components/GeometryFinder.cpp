/*
 * Finds what lies at a point or on a plane by walking entities, with an edge treated as the
 * straight segment between its end vertices. No set of found items is kept: an edge is taken
 * through the face holding its first use and a vertex through its first edge, so shared ones do
 * not repeat. CGeometryAtIndex replaces the walk when many points are asked: it files the edges,
 * registers with the component and sorts its hits back into walk order before the same
 * AddEdgeAtPoint. Its destructor puts the previous index back, so nested indexes must end in
 * reverse order.
 */
#include "GeometryFinder.h"

#include "Component.h"
#include "ComponentInstance.h"
#include "Edge.h"
#include "EdgeUse.h"
#include "EntityInterfaces.h"
#include "Face.h"
#include "InstancePath.h"
#include "Tolerance.h"
#include "Vertex.h"

#include <algorithm>
#include <cmath>
#include <memory>

using kestor::geometry::CPoint3d;
using kestor::geometry::LengthTolerance;

namespace {

bool IsAt(const CPoint3d& a, const CPoint3d& b) { return a.IsEqual(b, LengthTolerance); }

// Within tolerance of the segment ab (a point segment is its end).
bool IsOnSegment(const CPoint3d& p, const CPoint3d& a, const CPoint3d& b) {
  const double dx = b.x - a.x;
  const double dy = b.y - a.y;
  const double dz = b.z - a.z;
  const double lengthSquared = dx * dx + dy * dy + dz * dz;
  double t = 0.0;
  // A zero-length segment would divide by zero; t then stays 0 and the point is compared with a.
  // For a = (0,0,0), b = (10,0,0) and p = (4,3,0), t is 40 / 100 = 0.4 and the nearest point is
  // (4,0,0), 3 away.
  if (lengthSquared > 0.0) t = ((p.x - a.x) * dx + (p.y - a.y) * dy + (p.z - a.z) * dz) / lengthSquared;
  // Past the ends the nearest point is the end itself: p = (12,0,0) on that segment gives 1.2, cut
  // to 1, and is compared with b.
  t = std::fmax(0.0, std::fmin(1.0, t));
  return IsAt(p, CPoint3d(a.x + t * dx, a.y + t * dy, a.z + t * dz));
}

// Whatever AddEdgeAtPoint would take.
bool IsEdgeAt(const CPoint3d& point, const CEdge& edge) {
  const CVertex* start = edge.GetStartVertex();
  const CVertex* end = edge.GetEndVertex();
  if (start == nullptr) return false;
  if (IsAt(start->GetPosition(), point)) return true;
  return end != nullptr && (IsAt(end->GetPosition(), point) || IsOnSegment(point, start->GetPosition(), end->GetPosition()));
}

// The other edges meeting at the vertex pass it over, so a vertex whose first edge is not visited
// is not reported.
void AddVertexOnce(CVertex* vertex, const CEdge& edge, std::vector<CVertex*>* vertices) {
  if (vertices != nullptr && vertex->IsFirstEdge(&edge)) vertices->push_back(vertex);
}

// The visitor cannot stop the walk: a return inside it only ends the work on that entity.
void ForEach(IEntityIterator& iterator, const auto& visit) {
  CEntity* entity = nullptr;
  while (iterator.Next(entity)) {
    if (entity != nullptr) visit(entity);
  }
}

}  // namespace

void CGeometryFinder::FindAtPointInComponent(CComponent& component, const CPoint3d& point,
                                             std::vector<CVertex*>* vertices, std::vector<CEdge*>* edges,
                                             std::vector<CFace*>* faces) {
  const std::unique_ptr<IEntityIterator> iterator(component.NewIterator());
  if (iterator != nullptr) FindAtPoint(point, *iterator, vertices, edges, faces);
}

// Hits are appended; the lists are not cleared first.
void CGeometryFinder::FindAtPoint(const CPoint3d& point, IEntityIterator& iterator, std::vector<CVertex*>* vertices,
                                  std::vector<CEdge*>* edges, std::vector<CFace*>* faces) {
  const bool wantsEnds = vertices != nullptr || edges != nullptr;
  ForEach(iterator, [&](CEntity* entity) {
    const int32_t id = entity->GetClassId();
    if (id == kClassFace) {
      auto* face = dynamic_cast<CFace*>(entity);
      // The box test drops the face together with its edges, before the costlier enumeration and
      // classification. CGeometryAtIndex::Find repeats it to give the same answers.
      if (face == nullptr || !face->GetBoundingBox().Contains(point)) return;
      if (wantsEnds) {
        const std::unique_ptr<CEnumEdge> faceEdges(face->NewEdgeEnumerator());
        CEdge* edge = nullptr;
        while (faceEdges->Next(edge)) {
          // An edge between faces A and B is enumerated by both. If its first use is in A, it is
          // added on A's turn and passed over on B's.
          if (edge != nullptr && edge->IsFirstUseInFace(face)) AddEdgeAtPoint(point, *edge, vertices, edges);
        }
      }
      if (faces != nullptr && IsPointInFace(point, *face)) faces->push_back(face);
    } else if (wantsEnds && id == kClassEdge) {
      auto* edge = dynamic_cast<CEdge*>(entity);
      // An edge with a use is reached through its face above; taking it here as well would list it
      // twice.
      if (edge != nullptr && edge->GetFirstEdgeUse() == nullptr) AddEdgeAtPoint(point, *edge, vertices, edges);
    }
  });
}

void CGeometryFinder::AddEdgeAtPoint(const CPoint3d& point, CEdge& edge, std::vector<CVertex*>* vertices,
                                     std::vector<CEdge*>* edges) {
  CVertex* start = edge.GetStartVertex();
  if (start == nullptr) return;
  // On an edge so short that both ends are within tolerance of the point, this keeps the edge from
  // being listed twice.
  bool added = false;
  const bool atStart = IsAt(start->GetPosition(), point);
  if (atStart) {
    AddVertexOnce(start, edge, vertices);
    if (edges != nullptr) {
      edges->push_back(&edge);
      added = true;
    }
  }
  CVertex* end = edge.GetEndVertex();
  if (end == nullptr) return;
  const bool atEnd = IsAt(end->GetPosition(), point);
  if (atEnd) {
    AddVertexOnce(end, edge, vertices);
    if (edges != nullptr && !added) edges->push_back(&edge);
  }
  // Reached with neither end at the point, so the edge is not in the list yet and there is no
  // vertex to add.
  if (!atStart && !atEnd && edges != nullptr && IsOnSegment(point, start->GetPosition(), end->GetPosition())) {
    edges->push_back(&edge);
  }
}

bool CGeometryFinder::IsPointInFace(const CPoint3d& point, const CFace& face) {
  const int32_t code = face.ClassifyPoint(point, LengthTolerance, false);
  return code == 1 || code == 2 || code == 4;
}

// Both vertices are needed here, while AddEdgeAtPoint also takes an edge that has just a start
// vertex at the point.
bool CGeometryFinder::IsPointOnEdge(const CPoint3d& point, const CEdge& edge) {
  const CVertex* start = edge.GetStartVertex();
  const CVertex* end = edge.GetEndVertex();
  return start != nullptr && end != nullptr && IsOnSegment(point, start->GetPosition(), end->GetPosition());
}

// Recursive: a placement is pushed before its content is tried, so an edge inside two nested
// placements gives outer, inner, edge. Entities other than edges, faces and placements are misses.
bool CGeometryFinder::FindPathAt(const CPoint3d& point, CEntity* entity, CInstancePath& path) {
  if (entity == nullptr) return false;
  bool hit = false;
  if (const auto* edge = dynamic_cast<const CEdge*>(entity)) {
    hit = IsPointOnEdge(point, *edge);
  } else if (const auto* face = dynamic_cast<const CFace*>(entity)) {
    hit = IsPointInFace(point, *face);
  } else if (auto* placement = dynamic_cast<CComponentInstance*>(entity)) {
    CComponentDefinition* definition = placement->GetDefinition();
    if (definition == nullptr) return false;
    path.Push(placement);
    // The content is stored in the definition's coordinates: for a placement moved by (10,0,0),
    // the point (12,0,0) is tried as (2,0,0). The tolerance applies in there too, so at scale 2 it
    // reaches twice as far outside.
    const CPoint3d inner = placement->GetTransform().Inverse().TransformedPoint(point);
    const std::unique_ptr<IEntityIterator> content(definition->NewIterator());
    CEntity* candidate = nullptr;
    while (content != nullptr && content->Next(candidate)) {
      // The first hit in the definition's order ends the search, with this placement still on the
      // path and the leaf already appended by the inner call.
      if (FindPathAt(inner, candidate, path)) return true;
    }
    // The placement pushed above, not a leaf the caller's path had: a miss leaves the path as it was.
    path.PopInstance();
    return false;
  }
  if (hit) path.AppendPlacementOrLeaf(entity);
  return hit;
}

void CGeometryFinder::CollectPathsAt(const CPoint3d& point, IEntityIterator& iterator,
                                     std::vector<CInstancePath>& paths) {
  ForEach(iterator, [&](CEntity* entity) {
    // A fresh path for each entity; a placement with several hits inside still yields one path.
    CInstancePath path;
    if (FindPathAt(point, entity, path)) paths.push_back(path);
  });
}

void CGeometryFinder::CollectPathsAtInComponent(CComponent& component, const CPoint3d& point,
                                                std::vector<CInstancePath>& paths) {
  const std::unique_ptr<IEntityIterator> iterator(component.NewIterator());
  if (iterator != nullptr) CollectPathsAt(point, *iterator, paths);
}

void CGeometryFinder::FindOnPlane(CComponent& component, const kestor::geometry::CPlane3d& plane,
                                  std::vector<CVertex*>* vertices, std::vector<CEdge*>* edges,
                                  std::vector<CFace*>* faces) {
  const std::unique_ptr<IEntityIterator> iterator(component.NewIterator());
  if (iterator == nullptr) return;
  const auto onPlane = [&](const CVertex* vertex) {
    // The distance is compared without its sign, so a vertex counts from either side of the plane.
    return vertex != nullptr && std::fabs(plane.Distance(vertex->GetPosition())) < LengthTolerance;
  };
  ForEach(*iterator, [&](CEntity* entity) {
    if (auto* face = dynamic_cast<CFace*>(entity)) {
      if (faces != nullptr && face->GetPlane().IsEqual(plane, false, LengthTolerance)) faces->push_back(face);
      // A face's edges are not enumerated here; edges are handled when the iterator reaches them
      // as entities of their own.
      return;
    }
    auto* edge = dynamic_cast<CEdge*>(entity);
    if (edge == nullptr) return;
    const bool startOn = onPlane(edge->GetStartVertex());
    const bool endOn = onPlane(edge->GetEndVertex());
    if (startOn) AddVertexOnce(edge->GetStartVertex(), *edge, vertices);
    if (endOn) AddVertexOnce(edge->GetEndVertex(), *edge, vertices);
    // One end on the plane gives its vertex alone; a straight edge lies in the plane when both
    // ends do.
    if (startOn && endOn && edges != nullptr) edges->push_back(edge);
  });
}

CGeometryAtIndex::CGeometryAtIndex(CComponent& component, const kestor::geometry::CBoundingBox3d& extent)
    : m_component(component), m_outer(component.GetGeometryIndex()), m_edges(extent + component.GetBounds()) {
  const std::unique_ptr<IEntityIterator> iterator(component.NewIterator());
  if (iterator != nullptr) {
    ForEach(*iterator, [&](CEntity* entity) {
      if (entity->GetClassId() != kClassEdge) return;
      if (auto* edge = dynamic_cast<CEdge*>(entity)) m_edges.Insert(edge);
    });
  }
  // Registered after the fill, so that the component does not ask a half-filled index.
  component.SetGeometryIndex(this);
}

// The component is held by reference and must outlive the index.
CGeometryAtIndex::~CGeometryAtIndex() { m_component.SetGeometryIndex(m_outer); }

void CGeometryAtIndex::Find(const CPoint3d& point, std::vector<CVertex*>* vertices, std::vector<CEdge*>* edges) {
  m_candidates.clear();
  m_visits.clear();
  kestor::geometry::CBoundingBox3d box;
  box.Add(point);
  m_edges.FindInBox(box, m_candidates);
  // A pooled address may come back as a new edge, filed twice.
  std::sort(m_candidates.begin(), m_candidates.end());
  // Sorting by address serves only to bring duplicates together; the walk order is restored by the
  // second sort.
  m_candidates.erase(std::unique(m_candidates.begin(), m_candidates.end()), m_candidates.end());
  const OrderedSet<CDrawingElement*>& entities = m_component.GetEntities();
  for (CEdge* edge : m_candidates) {
    // Membership must be tested first: it needs just the pointer value, while IsEdgeAt reads the
    // edge, which may already be gone.
    if (!entities.Contains(edge) || !IsEdgeAt(point, *edge)) continue;
    CEdgeUseBase* use = edge->GetFirstEdgeUse();
    if (use == nullptr) {
      m_visits.push_back({entities.IndexOf(edge), 0, edge});
      continue;
    }
    auto* face = dynamic_cast<CFace*>(use->GetFace());
    // The walk would not reach the edge through such a face either, so the edge is left out here
    // too.
    if (face == nullptr || !entities.Contains(face) || !face->GetBoundingBox().Contains(point)) continue;
    const uint64_t slot = entities.IndexOf(face);
    CEnumEdgeFace faceEdges(*face);
    CEdge* next = nullptr;
    // Places count null entries as well, which does not disturb their order. The loop goes on
    // after a match because the walk would meet an edge listed twice by its face twice.
    for (uint32_t place = 0; faceEdges.Next(next); ++place) {
      if (next == edge) m_visits.push_back({slot, place, edge});
    }
  }
  // Visits (7,0), (3,2), (3,0) become (3,0), (3,2), (7,0): faces and loose edges by slot, then
  // edges by their place in the face.
  std::sort(m_visits.begin(), m_visits.end(), [](const Visit& a, const Visit& b) {
    return a.slot != b.slot ? a.slot < b.slot : a.place < b.place;
  });
  for (const Visit& visit : m_visits) CGeometryFinder::AddEdgeAtPoint(point, *visit.edge, vertices, edges);
}
