// Triangulating a face: the ring between two convex loops, the fan about an apex, and the
// tessellation of anything else. The triangles replace the face in its component.

#include "ComponentBase.h"
#include "Edge.h"
#include "EdgeUse.h"
#include "Face.h"
#include "FaceTesselator.h"
#include "Octree.h"
#include "PolygonMesh.h"
#include "Relationship.h"
#include "Tolerance.h"
#include "Vertex.h"

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

using kestor::geometry::CPlane3d;
using kestor::geometry::CPoint3d;
using kestor::geometry::CPolygonMesh;
using kestor::geometry::CVector3d;

namespace {
using kestor::geometry::LengthTolerance;
constexpr int32_t kOutsideFace = 16;

// What one triangulation made, kept apart from the caller's lists: the finishing step and the
// notification concern this face's triangles only.
struct Triangles {
  std::vector<CFace*> faces;
  std::vector<CEdge*> edges;
};

// The tessellator's triangles as a polygon mesh of positions.
class CPositionMesher final : public CFaceTesselator {
 public:
  CPositionMesher(const CFace* face, CPolygonMesh& mesh) : CFaceTesselator(face), m_mesh(mesh) {}

  void Begin(unsigned int) override { m_count = 0; }
  void Vertex(const double point[3]) override {
    m_points[m_count++] = CPoint3d(point[0], point[1], point[2]);
    if (m_count < 3) return;
    m_mesh.AddPolygonPoints(3, m_points);
    m_count = 0;
  }

 private:
  CPolygonMesh& m_mesh;
  CPoint3d m_points[3];
  int m_count = 0;
};

// The loop's convexity with straight corners allowed; the loop's stored flag is put back.
bool IsConvexAllowingStraight(CLoop& loop, const CVector3d& normal) {
  const bool stored = loop.IsConvex();
  const bool convex = loop.UpdateConvexity(normal, true);
  loop.RestoreConvex(stored);
  return convex;
}

// Each use's start vertex in ring order; false when a use has none.
bool StartVertices(const CLoop& loop, std::vector<CVertex*>& out) {
  bool complete = true;
  loop.ForEachEdgeUse([&](CEdgeUse* use) {
    CVertex* start = use->GetStartVertex();
    if (start == nullptr) complete = false;
    out.push_back(start);
    return complete;
  });
  return complete && !out.empty();
}

CCurveBase* CurveBetween(const CVertex* a, const CVertex* b) {
  const CEdge* edge = a != nullptr && b != nullptr ? a->FindEdgeTo(b) : nullptr;
  return edge != nullptr ? edge->GetCurve() : nullptr;
}

// A curve that stands for a smooth arc, not a polygon.
bool IsArcBetween(const CVertex* a, const CVertex* b) {
  const CCurveBase* curve = CurveBetween(a, b);
  return curve != nullptr && !curve->GetPolygonFlag();
}

std::size_t NearestTo(const std::vector<CVertex*>& vertices, const CPoint3d& point) {
  std::size_t nearest = 0;
  double best = 0.0;
  for (std::size_t i = 0; i < vertices.size(); ++i) {
    const double d = (vertices[i]->GetPosition() - point).LengthSquared();
    if (i == 0 || d < best) {
      best = d;
      nearest = i;
    }
  }
  return nearest;
}

// The strip between the outer loop and one hole of as many corners, both convex, when each outer
// corner's nearest hole corner follows on from the previous one's.
bool BuildBand(const CFace& face, bool soft, bool smooth, Triangles& out) {
  if (face.GetNumLoops() != 2) return false;
  CLoop* outer = face.GetLoop(0);
  CLoop* inner = face.GetLoop(1);
  if (outer == nullptr || inner == nullptr) return false;
  std::vector<CVertex*> a;
  std::vector<CVertex*> b;
  if (!StartVertices(*outer, a) || !StartVertices(*inner, b) || a.size() != b.size()) return false;
  const CVector3d normal = face.GetNormal();
  if (!IsConvexAllowingStraight(*outer, normal) || !IsConvexAllowingStraight(*inner, normal)) return false;
  // The hole runs the other way round; reversed, it runs with the outer loop.
  std::reverse(b.begin() + 1, b.end());
  const std::size_t n = a.size();
  const std::size_t k = NearestTo(b, a[0]->GetPosition());
  for (std::size_t i = 1; i < n; ++i) {
    if (NearestTo(b, a[i]->GetPosition()) != (k + i) % n) return false;
  }
  for (std::size_t i = 0; i < n; ++i) {
    CVertex* a0 = a[i];
    CVertex* a1 = a[(i + 1) % n];
    CVertex* b0 = b[(k + i) % n];
    CVertex* b1 = b[(k + i + 1) % n];
    const bool arcs = IsArcBetween(a0, a1) && IsArcBetween(b0, b1);
    const bool s = arcs || soft;
    const bool m = arcs || smooth;
    CFace::MakeTriangleFace(a0, a1, b0, s, m, &out.edges, out.faces, face.GetPlane());
    CFace::MakeTriangleFace(b1, b0, a1, s, m, &out.edges, out.faces, face.GetPlane());
  }
  return true;
}

// The fan from the apex when it is a corner of a convex face, or from the corner nearest it when
// it is not and the face is a convex quad.
bool BuildFan(const CFace& face, CVertex* apex, bool soft, bool smooth, Triangles& out) {
  if (apex == nullptr || face.GetNumLoops() != 1) return false;
  CLoop* loop = face.GetOuterLoop();
  std::vector<CVertex*> ring;
  if (loop == nullptr || !StartVertices(*loop, ring)) return false;
  if (!IsConvexAllowingStraight(*loop, face.GetNormal())) return false;
  std::size_t start = 0;
  if (apex->IsUsedByFace(&face)) {
    const auto found = std::find(ring.begin(), ring.end(), apex);
    if (found == ring.end()) return false;
    start = static_cast<std::size_t>(found - ring.begin());
  } else if (ring.size() == 4) {
    start = NearestTo(ring, apex->GetPosition());
  } else {
    return false;
  }
  std::rotate(ring.begin(), ring.begin() + static_cast<std::ptrdiff_t>(start), ring.end());
  for (std::size_t k = 1; k + 1 < ring.size(); ++k) {
    bool created = false;
    // A rim edge that has to be made takes the defaults; a curved one makes the fan's edges smooth.
    CEdge* rim = CFace::GetOrCreateEdgeBetween(ring[k], ring[k + 1], created, soft, smooth, &out.edges);
    const bool curved = rim != nullptr && !created && rim->GetCurve() != nullptr;
    CFace::MakeTriangleFace(ring[0], ring[k], ring[k + 1], curved || soft, curved || smooth, &out.edges, out.faces,
                            face.GetPlane());
  }
  return true;
}

void Append(std::vector<CFace*>* faces, std::vector<CEdge*>* edges, const Triangles& made) {
  if (faces != nullptr) faces->insert(faces->end(), made.faces.begin(), made.faces.end());
  if (edges != nullptr) edges->insert(edges->end(), made.edges.begin(), made.edges.end());
}

// Elements glued to the old face go to the triangle under their box centre; those no triangle
// takes lose their relationship.
void MoveAttachments(const CFace& old, CComponentBase& component, const std::vector<CFace*>& triangles) {
  std::vector<CRelationship*> relationships;
  if (old.GetDrivenEntities(relationships) == 0) return;
  CPlane3d plane = old.GetPlane();
  for (CRelationship* relationship : relationships) {
    auto* driven = dynamic_cast<CDrawingElement*>(relationship->GetDriven());
    if (driven == nullptr) continue;
    const CPoint3d centre = plane.Project(driven->GetBoundingBox().Center());
    const auto taker = std::find_if(triangles.begin(), triangles.end(), [&](const CFace* triangle) {
      return triangle->ClassifyPoint(centre, LengthTolerance, true) != kOutsideFace;
    });
    if (taker != triangles.end()) {
      relationship->SetDriving(*taker);
    } else if (CRelationshipMap* map = component.GetRelationshipMap()) {
      if (map->RemoveRelationship(relationship)) relationship->Erase();
    }
  }
}

// The triangles and new edges take the old face's drawing properties and join the component; the
// new edges stay hidden, without material, with their own soft and smooth flags. The old face
// goes last: referrers hear of the triangles while it is still there to be named.
void Finish(CFace& old, CComponentBase& component, Triangles& made, bool attach, bool notify,
            std::vector<CFace*>* newFaces, std::vector<CEdge*>* newEdges) {
  for (CFace* face : made.faces) {
    face->CopyDrawingPropertiesFrom(old);
    component.AddEntity(face);
  }
  for (CEdge* edge : made.edges) {
    const bool soft = edge->IsSoft();
    const bool smooth = edge->IsSmooth();
    edge->CopyDrawingPropertiesFrom(old);
    edge->SetSoftAndSmooth(soft, smooth);
    edge->SetHidden(true);
    edge->SetMaterial(nullptr);
    component.AddEntity(edge);
  }
  if (attach) MoveAttachments(old, component, made.faces);
  if (notify) NotifyBackReferences(&old, kBackRefFaceTriangulated, &made.faces);
  Append(newFaces, newEdges, made);
  component.RemoveAndEraseEntity(&old);
}
}  // namespace

CEdge* CFace::GetOrCreateEdgeBetween(CVertex* p, CVertex* q, bool& created, bool soft, bool smooth,
                                     std::vector<CEdge*>* newEdges) {
  created = false;
  if (p == nullptr || q == nullptr || p == q) return nullptr;
  if (CEdge* edge = p->FindEdgeTo(q)) return edge;
  auto* edge = new CEdge(p, q, false);
  edge->SetSoftAndSmooth(soft, smooth);
  if (newEdges != nullptr) newEdges->push_back(edge);
  created = true;
  return edge;
}

bool CFace::MakeTriangleFace(CVertex* p, CVertex* q, CVertex* r, bool soft, bool smooth,
                             std::vector<CEdge*>* newEdges, std::vector<CFace*>& newFaces, const CPlane3d& plane) {
  if (p == q) return false;
  bool created = false;
  CEdge* edges[3] = {GetOrCreateEdgeBetween(p, q, created, soft, smooth, newEdges), nullptr, nullptr};
  if (edges[0] == nullptr) return false;
  edges[1] = GetOrCreateEdgeBetween(q, r, created, soft, smooth, newEdges);
  if (edges[1] == nullptr) return false;
  edges[2] = GetOrCreateEdgeBetween(r, p, created, soft, smooth, newEdges);
  if (edges[2] == nullptr) return false;
  newFaces.push_back(new CFace(3, edges, plane));
  return true;
}

bool CFace::Triangulate(CComponentBase* component, CVertex* apex, std::vector<CFace*>* newFaces,
                        std::vector<CEdge*>* newEdges, bool specialCases) {
  if (component == nullptr) return false;
  int64_t uses = 0;
  for (const CLoop* loop : m_loops) {
    if (loop != nullptr) uses += loop->GetNumEdgeUses();
  }
  if (uses < 4) return false;

  // The new edges are soft or smooth where the face already has such edges.
  bool soft = false;
  bool smooth = HasVertexNormalMark();
  CEnumEdgeFace edges(*this);
  for (CEdge* edge = nullptr; !(soft && smooth) && edges.Next(edge);) {
    if (edge == nullptr) continue;
    soft = soft || edge->IsSoft();
    smooth = smooth || edge->IsSmooth();
  }

  Triangles made;
  if (specialCases && (BuildBand(*this, soft, smooth, made) || BuildFan(*this, apex, soft, smooth, made))) {
    Finish(*this, *component, made, true, false, newFaces, newEdges);
    return true;
  }

  CPolygonMesh mesh;
  CPositionMesher mesher(this, mesh);
  // A tessellator error would leave part of the face uncovered: the face stays as it is.
  if (!mesher.Tesselate(nullptr, !specialCases, false)) return false;
  if (mesh.PolygonCount() == 1) return false;

  COctree octree;
  CEnumVertexFace vertices(*this);
  for (CVertex* vertex = nullptr; vertices.Next(vertex);) octree.FindOrAddVertex(vertex);
  std::vector<CVertex*> corners;
  std::vector<std::pair<bool, bool>> flags;
  std::vector<CEdge*> sides;
  for (int polygon = 1; polygon <= mesh.PolygonCount(); ++polygon) {
    const int count = mesh.PolygonPointCount(polygon);
    corners.clear();
    for (int j = 1; j <= count; ++j) corners.push_back(octree.FindOrAddVertex(mesh.PolygonPoint(polygon, j)));
    const auto n = corners.size();
    // Side i runs from corner i - 1 to corner i, the first from the last corner to the first.
    const auto from = [&](std::size_t i) { return corners[(i + n - 1) % n]; };
    flags.assign(n, {soft, smooth});
    if (n == 3) {
      for (std::size_t i = 0; i < n; ++i) {
        if (from(i) == corners[i] || CurveBetween(from(i), corners[i]) == nullptr) continue;
        for (std::size_t j = 0; j < n; ++j) {
          if (j != i) flags[j] = {true, true};
        }
        break;
      }
    }
    sides.clear();
    for (std::size_t i = 0; i < n; ++i) {
      bool created = false;
      if (CEdge* side = GetOrCreateEdgeBetween(from(i), corners[i], created, flags[i].first, flags[i].second,
                                               &made.edges)) {
        sides.push_back(side);
      }
    }
    if (sides.size() < 3) continue;
    auto* face = new CFace(static_cast<int32_t>(sides.size()), sides.data(), m_plane);
    face->RecomputePlane(nullptr, true);
    made.faces.push_back(face);
  }
  // The old face's vertices keep their edges; only points the tree made and no side used go.
  octree.Clear(false);
  Finish(*this, *component, made, specialCases, true, newFaces, newEdges);
  return true;
}
