/*
 * Turns points, angles and polygon meshes into vertices, edges, curves and faces of a component,
 * reusing what lies there already. FindOrCreateVertex is the base: point input passes through it,
 * so neighbouring pieces end up sharing vertices and, through them, edges. Arcs, circles and
 * polylines become a point list for AddCurveFromPoints, which hands edges out to curves and then
 * runs the face finder once, while single edges run it straight away. Meshes skip the finder and
 * build each face from its own polygon. Input is tested before the component is touched, so a
 * refused call for non-finite points leaves it as it was.
 */
#include "GeometryBuilding.h"

#include "ArcCurve.h"
#include "Component.h"
#include "Curve.h"
#include "Edge.h"
#include "Face.h"
#include "FaceFinder.h"
#include "FaceTextureCoords.h"
#include "GeometryFinder.h"
#include "Material.h"
#include "PlandrixModel.h"
#include "Plane3d.h"
#include "Point2d.h"
#include "PolygonMesh.h"
#include "Tolerance.h"
#include "UnitVector3d.h"
#include "Vertex.h"

#include <cmath>
#include <numbers>

using kestor::geometry::CBoundingBox3d;
using kestor::geometry::CPlane3d;
using kestor::geometry::CPoint2d;
using kestor::geometry::CPoint3d;
using kestor::geometry::CPolygonMesh;
using kestor::geometry::CUnitVector3d;
using kestor::geometry::CVector3d;
using kestor::geometry::LengthTolerance;

namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;

bool IsFinitePoint(const CPoint3d& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }
bool IsFiniteVector(const CVector3d& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// The faces the edge closes, added to the component.
void AddFacesClosedBy(CComponent* component, CEdge* edge) {
  CFaceFinder finder(component);
  if (finder.FindFaces(edge, false)) finder.AddFoundFacesTo(component);
}

// Seeks no faces itself: callers run the face finder afterwards, per edge or per chain, or build
// the faces directly as the mesh code does.
CEdge* NewEdgeIn(CComponent* component, CVertex* a, CVertex* b) {
  auto* edge = new CEdge(a, b, false);
  component->AddEntity(edge);
  return edge;
}

// Two edges from the vertex to the same other vertex become one, the second dropping out.
void MergeParallelEdgesAt(CVertex* vertex, CComponent* component) {
  // A copy of the vertex's edges is walked, so merging cannot shift the list under the loops.
  // Merged entries are set to null and skipped from then on.
  std::vector<CEdge*> edges;
  for (uint32_t i = 0; i < vertex->GetNumEdges(); ++i) edges.push_back(vertex->GetEdge(i));
  for (std::size_t i = 0; i < edges.size(); ++i) {
    if (edges[i] == nullptr) continue;
    CVertex* far = edges[i]->GetOtherVertex(vertex);
    for (std::size_t j = i + 1; j < edges.size(); ++j) {
      if (edges[j] == nullptr || edges[j]->GetOtherVertex(vertex) != far) continue;
      // The survivor takes over the second edge first; only then are the faces of the second
      // merged and its entry dropped.
      edges[i]->MergeWith(edges[j], component);
      edges[j]->MergeFaces(component);
      edges[j] = nullptr;
    }
  }
}

CBoundingBox3d BoxOf(const std::vector<CPoint3d>& points) {
  CBoundingBox3d box;
  for (const CPoint3d& p : points) box.Add(p);
  return box;
}

// Past a few points an index of the component's edges beats a scan of it per point.
constexpr std::size_t kIndexedPointCount = 8;

void ApplyMarkedEdgeFlags(CEdge* edge, uint32_t flags) {
  // Smoothing only accompanies hiding or softening here: flag 8 alone leaves a marked edge
  // unchanged. With both 1 and 2 set, hiding wins and the edge is not softened.
  const bool smooth = (flags & kMeshSmoothTouchedEdges) != 0;
  if ((flags & kMeshHideMarkedEdges) != 0) {
    edge->SetHidden(true);
    if (smooth) edge->SetSmooth(true);
  } else if ((flags & kMeshSoftenMarkedEdges) != 0) {
    edge->SetSoft(true);
    if (smooth) edge->SetSmooth(true);
  }
}

CPoint2d TexturePointOf(const CPoint3d& stq) {
  // The third coordinate is a divisor: (2, 4, 2) gives (1, 2). Where it is almost zero or not
  // finite, the first two are taken undivided.
  if (std::fabs(stq.z) > 1e-12 && std::isfinite(stq.z)) return CPoint2d(stq.x / stq.z, stq.y / stq.z);
  return CPoint2d(stq.x, stq.y);
}

void SetMaterialPlainly(CFace* face, CMaterial* material, bool front) {
  if (front) {
    face->SetMaterial(material);
  } else {
    face->SetBackMaterial(material);
  }
}

}  // namespace

// An existing vertex wins over splitting, and the first one found is taken. A new vertex is not
// added to the component here; it joins the model through the edges it splits or those the caller
// builds on it. With no edge at the point it comes back without edges, which is why
// AddCurveFromPoints erases a first vertex that stays unused.
CVertex* FindOrCreateVertex(const CPoint3d& point, CComponent* component, bool merge) {
  if (component == nullptr || !IsFinitePoint(point)) return nullptr;
  std::vector<CVertex*> vertices;
  std::vector<CEdge*> edges;
  component->FindGeometryAt(point, &vertices, &edges, nullptr);
  if (!vertices.empty()) return vertices.front();
  auto* vertex = new CVertex(point);
  for (CEdge* edge : edges) {
    CVertex* start = edge->GetStartVertex();
    CVertex* end = edge->GetEndVertex();
    // An edge that already ends at the point is left whole, since splitting it there would cut off
    // a piece of no length.
    if (start == nullptr || end == nullptr || start->GetPosition().IsEqual(point, LengthTolerance) ||
        end->GetPosition().IsEqual(point, LengthTolerance)) {
      continue;
    }
    CEdge* added = edge->SplitAtVertex(vertex);
    // The split may already have put the new piece into this component, so it is added only if its
    // parent is another or none.
    if (added != nullptr && added->GetParent() != component) component->AddEntity(added);
  }
  if (merge) MergeParallelEdgesAt(vertex, component);
  return vertex;
}

CVertex* FindOrCreateVertexInActiveComponent(const CPoint3d& point, CPlandrixModel* model) {
  if (model == nullptr) return nullptr;
  // A missing active component, or one that is not a CComponent, becomes null in the cast and is
  // refused by FindOrCreateVertex.
  return FindOrCreateVertex(point, dynamic_cast<CComponent*>(model->GetActiveComponent()), false);
}

CEdge* AddEdge(CComponent* component, CVertex* a, CVertex* b) {
  if (component == nullptr || a == nullptr || b == nullptr || a == b ||
      a->GetPosition().IsEqual(b->GetPosition(), LengthTolerance)) {
    return nullptr;
  }
  // A reused edge returns before the face search, so no face is added for it;
  // AddEdgeBetweenVertices does search again from a reused edge.
  if (CEdge* existing = a->FindEdgeTo(b)) return existing;
  CEdge* edge = NewEdgeIn(component, a, b);
  AddFacesClosedBy(component, edge);
  return edge;
}

CEdge* AddEdgeBetweenVertices(CComponent* component, CVertex* a, CVertex* b) {
  if (component == nullptr || a == nullptr || b == nullptr || a == b) return nullptr;
  CEdge* edge = a->FindEdgeTo(b);
  // An edge found between the vertices but held by another component does not count, and a second
  // one is made in this component.
  if (edge == nullptr || edge->GetParentComponent() != component) edge = NewEdgeIn(component, a, b);
  AddFacesClosedBy(component, edge);
  return edge;
}

CEdge* AddEdgeBetweenPoints(CComponent* component, const CPoint3d& a, const CPoint3d& b) {
  // Coincident points are refused before any vertex is made or edge split. Two distinct points
  // that still resolve to one vertex are refused by AddEdgeBetweenVertices.
  if (component == nullptr || !IsFinitePoint(a) || !IsFinitePoint(b) || a.IsEqual(b, LengthTolerance)) return nullptr;
  CVertex* start = FindOrCreateVertex(a, component, false);
  CVertex* end = FindOrCreateVertex(b, component, false);
  return AddEdgeBetweenVertices(component, start, end);
}

// `current` is the curve of the open run, null when the next free edge must start one; `templ` is
// the latest curve used, from which the next is made. Example: of four edges, the third already
// has a curve. Edges one and two take the template, the third is listed but keeps its curve, and
// the fourth starts a new curve, which is returned. Had the third been last, the result would be
// null although edges were added.
CCurve* AddCurveFromPoints(const std::vector<CPoint3d>& points, CComponent* component, CCurve* curveTemplate,
                           std::vector<CEdge*>& edges) {
  if (points.size() < 2 || component == nullptr || curveTemplate == nullptr) return nullptr;
  for (const CPoint3d& p : points) {
    if (!IsFinitePoint(p)) return nullptr;
  }
  edges.reserve(edges.size() + points.size() - 1);
  // The caller's vector may already hold edges; this call's own start at this position.
  const std::size_t firstNew = edges.size();
  std::unique_ptr<CGeometryAtIndex> index;
  if (points.size() > kIndexedPointCount) index = std::make_unique<CGeometryAtIndex>(*component, BoxOf(points));

  CCurve* templ = curveTemplate;
  CCurve* current = nullptr;
  CVertex* first = FindOrCreateVertex(points.front(), component, false);
  CVertex* v = first;
  for (std::size_t i = 1; i < points.size(); ++i) {
    // A vertex without edges yet is not found at a point: a repeat of it is skipped here.
    if (v->GetPosition().IsEqual(points[i], LengthTolerance)) continue;
    CVertex* w = FindOrCreateVertex(points[i], component, false);
    // A point can differ from the last position and still resolve to the same vertex, which would
    // give an edge with no length.
    if (w == v) continue;
    CEdge* edge = v->FindEdgeTo(w);
    if (edge == nullptr) edge = NewEdgeIn(component, v, w);
    if (edge->GetCurve() != nullptr || edge->GetStartVertex() != v) {
      current = nullptr;
    } else {
      // The count includes this edge, so a plain chain has two at the vertex. A third means other
      // geometry branches off, and the curve must not run through it.
      if (v->GetNumEdges() > 2) current = nullptr;
      if (current == nullptr) {
        // A template without a start edge is still unused and serves as the first run. Otherwise
        // its run is over: it is fitted to the vertices it really covers before a similar curve is
        // made from it.
        if (templ->GetStartEdge() == nullptr) {
          current = templ;
        } else {
          if (templ->GetEdgeCount() > 0) templ->FitToVertices();
          current = templ->NewLike();
          templ = current;
        }
        current->SetStartEdge(edge);
        current->SetParent(edge->GetParent());
      }
      edge->SetCurve(current);
      current->SetEndEdge(edge);
    }
    edges.push_back(edge);
    v = w;
  }
  // The index only serves the point lookups above and is dropped before the erasing and face
  // finding below.
  index.reset();
  // Only a vertex made here can be without edges.
  if (!first->HasEdges()) first->Erase();
  // A template that is itself the last run is not fitted and keeps the definition it was given.
  if (current != nullptr && current != curveTemplate && current->GetEdgeCount() > 0) current->FitToVertices();
  if (edges.size() > firstNew) {
    // This `first` is an edge and hides the vertex of that name, which may just have been erased.
    // Faces are sought once the whole chain stands, from this edge only.
    CEdge* first = edges[firstNew];
    CFaceFinder finder(component);
    if (!points.front().IsEqual(points.back(), LengthTolerance)) {
      finder.FindFaces(first, false);
      finder.AddFoundFacesTo(component);
    } else if (finder.FindFaces(first, false)) {
      finder.AddFoundFacesTo(component);
    }
  }
  return current;
}

CCurve* AddPolylineCurve(const std::vector<CPoint3d>& points, CComponent* component, std::vector<CEdge*>& edges) {
  if (points.size() < 2 || component == nullptr) return nullptr;
  auto* templ = new CCurve();
  CCurve* result = AddCurveFromPoints(points, component, templ, edges);
  // No edge took the template, either because the points were refused or because each edge already
  // had a curve or ran backwards, so no edge refers to it and it is erased here.
  if (templ->GetStartEdge() == nullptr) {
    if (result == templ) result = nullptr;
    templ->Erase();
  }
  if (result != nullptr && result->GetEdgeCount() == 0) {
    result->Erase();
    result = nullptr;
  }
  return result;
}

CCurve* MakeArcCurve(const CPoint3d& centre, const CVector3d& xAxis, const CVector3d& normal, double radius,
                     double startAngle, double endAngle, int32_t segments, CComponent* component, bool flag,
                     std::vector<CEdge*>& edges) {
  if (segments < 1 || component == nullptr || !IsFinitePoint(centre) || !IsFiniteVector(xAxis) ||
      !IsFiniteVector(normal) || !std::isfinite(radius) || !(radius >= LengthTolerance) ||
      !std::isfinite(startAngle) || !std::isfinite(endAngle) || std::fabs(endAngle - startAngle) < 0.001) {
    return nullptr;
  }
  if (xAxis.Length() < 1e-12 || normal.Length() < 1e-12) return nullptr;
  // The cut keeps the direction of the sweep: from 0 to -3π becomes 0 to -2π.
  if (std::fabs(endAngle - startAngle) > kTwoPi) endAngle = endAngle > startAngle ? startAngle + kTwoPi : startAngle - kTwoPi;
  const CVector3d x = xAxis * (1.0 / xAxis.Length());
  // The second axis is square to both inputs; its length is near zero when the x axis runs along
  // the normal, and then no plane is defined.
  CVector3d y = normal.CrossProduct(x);
  if (y.Length() < 1e-12) return nullptr;
  y = y * (1.0 / y.Length());
  // Recomputed from the two axes, so it is square to the x axis even if the normal passed in was
  // tilted towards it.
  const CVector3d n = x.CrossProduct(y);

  std::vector<CPoint3d> points;
  points.reserve(static_cast<std::size_t>(segments) + 1);
  // Segments plus one points are made, both ends included: 0 to π/2 in two segments gives points
  // at 0, π/4 and π/2.
  const double step = (endAngle - startAngle) / segments;
  for (int32_t i = 0; i <= segments; ++i) {
    const double angle = startAngle + i * step;
    points.push_back(centre + x * (radius * std::cos(angle)) + y * (radius * std::sin(angle)));
  }
  // Only a turn from 0 to 2π counts as full; the curve then gets equal start and end angles.
  const bool fullTurn = std::fabs(startAngle) < 0.001 && std::fabs(endAngle - kTwoPi) < 0.001;
  auto* templ = new CArcCurve(centre, x * radius, n, startAngle, fullTurn ? startAngle : endAngle);
  if (flag) templ->SetFlag(true);
  CCurve* result = AddCurveFromPoints(points, component, templ, edges);
  if (templ->GetStartEdge() == nullptr) {
    if (result == templ) result = nullptr;
    templ->Erase();
  }
  if (result != nullptr && result->GetEdgeCount() == 0) {
    result->Erase();
    result = nullptr;
  }
  return result;
}

CCurve* MakeCircle(const CPoint3d& centre, const CVector3d& normal, double radius, int32_t segments,
                   CComponent* component, bool flag, std::vector<CEdge*>& edges) {
  // Two segments would run out and back along one line, so three is the least that encloses an
  // area.
  if (segments < 3 || !IsFiniteVector(normal) || normal.Length() < 1e-12) return nullptr;
  CUnitVector3d xAxis, yAxis;
  normal.GetArbitraryAxes(xAxis, yAxis);
  // The last point falls on the first within rounding and finds its vertex again, which closes the
  // ring.
  return MakeArcCurve(centre, CVector3d(xAxis), normal, radius, 0.0, kTwoPi, segments, component, flag, edges);
}

int32_t AddPolygonMeshToComponent(const CPolygonMesh& mesh, CComponent* component, uint32_t flags, CMaterial* front,
                                  CMaterial* back) {
  if (component == nullptr || mesh.PolygonCount() == 0) return 0;
  for (const CPoint3d& p : mesh.Points()) {
    if (!IsFinitePoint(p)) return 0;
  }
  // Kept to the end of the function, so it spans all the vertex lookups of the mesh.
  const CGeometryAtIndex index(*component, BoxOf(mesh.Points()));
  // The vertex of each point number, made on first use.
  std::vector<CVertex*> vertexOf(static_cast<std::size_t>(mesh.PointCount()) + 1, nullptr);
  std::vector<CEdge*> remembered;
  std::vector<CPoint3d> corners;
  std::vector<CVertex*> cornerVertices;
  std::vector<CEdge*> faceEdges;
  // Polygons, corners and points are all numbered from 1, and the sign of a corner's index is only
  // a mark on the edge leaving it.
  for (int32_t polygon = 1; polygon <= mesh.PolygonCount(); ++polygon) {
    const int32_t count = mesh.PolygonPointCount(polygon);
    corners.clear();
    cornerVertices.clear();
    for (int32_t j = 1; j <= count; ++j) {
      const int32_t signedIndex = mesh.PolygonPointIndex(polygon, j);
      // Widened before the sign is turned, because the lowest 32-bit value has no positive
      // counterpart.
      const auto k = static_cast<std::size_t>(signedIndex < 0 ? -static_cast<int64_t>(signedIndex) : signedIndex);
      if (k == 0 || k >= vertexOf.size()) continue;
      if (vertexOf[k] == nullptr) vertexOf[k] = FindOrCreateVertex(mesh.Point(static_cast<int>(k)), component, false);
      corners.push_back(mesh.Point(static_cast<int>(k)));
      cornerVertices.push_back(vertexOf[k]);
    }
    // A corner with an invalid number was left out above, so the count falls short and the whole
    // polygon is skipped.
    if (cornerVertices.size() != static_cast<std::size_t>(count)) continue;
    faceEdges.clear();
    for (int32_t j = 0; j < count; ++j) {
      CVertex* a = cornerVertices[static_cast<std::size_t>(j)];
      CVertex* b = cornerVertices[static_cast<std::size_t>((j + 1) % count)];
      // Neighbouring corners on one vertex add no edge, so a quad with one such pair becomes a
      // triangle.
      if (a == b) continue;
      CEdge* edge = a->FindEdgeTo(b);
      if (edge == nullptr) edge = NewEdgeIn(component, a, b);
      // With corners 1, -2, 3 the edge from point 2 to point 3 is the marked one.
      if (mesh.PolygonPointIndex(polygon, j + 1) < 0) ApplyMarkedEdgeFlags(edge, flags);
      if ((flags & kMeshSoftenSharedEdges) != 0) remembered.push_back(edge);
      faceEdges.push_back(edge);
    }
    CPlane3d plane;
    // The edges made so far stay in the component even when no face can be built on them.
    if (faceEdges.size() < 3 || !plane.FitToPoints(corners)) continue;
    auto* face = new CFace(static_cast<int32_t>(faceEdges.size()), faceEdges.data(), plane);
    if (front != nullptr) SetFaceMaterialFromMesh(face, mesh, polygon, count, front, true);
    if (back != nullptr) SetFaceMaterialFromMesh(face, mesh, polygon, count, back, false);
    component->AddEntity(face);
  }
  // Left until all polygons are in, since an edge may gain its second face from a later one. Faces
  // that stood there before the mesh count too.
  for (CEdge* edge : remembered) {
    if (edge->GetNumFaces() > 1) {
      edge->SetSoft(true);
      if ((flags & kMeshSmoothTouchedEdges) != 0) edge->SetSmooth(true);
    }
  }
  return 0;
}

bool SetFaceMaterialFromMesh(CFace* face, const CPolygonMesh& mesh, int32_t polygon, int32_t corners,
                             CMaterial* material, bool front) {
  if (face == nullptr || material == nullptr) return false;
  const std::vector<CPoint3d>& positions = front ? mesh.FrontSTQs() : mesh.BackSTQs();
  // Texture positions are looked up by point number, so they are used only when there is one for
  // each mesh point.
  const bool hasPositions =
      (mesh.Flags() & (front ? CPolygonMesh::kFrontTextureCoords : CPolygonMesh::kBackTextureCoords)) != 0 &&
      positions.size() == mesh.Points().size();
  if (material->HasTexture() && corners >= 1 && corners <= 4 && hasPositions) {
    CPoint3d points[4];
    CPoint2d pins[4];
    for (int32_t j = 0; j < corners; ++j) {
      const int32_t signedIndex = mesh.PolygonPointIndex(polygon, j + 1);
      const int64_t k = signedIndex < 0 ? -static_cast<int64_t>(signedIndex) : signedIndex;
      if (k < 1 || k > static_cast<int64_t>(mesh.Points().size()) || k > static_cast<int64_t>(positions.size())) {
        return false;
      }
      points[j] = mesh.Points()[static_cast<std::size_t>(k - 1)];
      pins[j] = TexturePointOf(positions[static_cast<std::size_t>(k - 1)]);
    }
    // If the pins cannot be placed, the material is still set, without positioning.
    if (!PositionMaterialOnFace(face, material, front, corners, points, pins)) SetMaterialPlainly(face, material, front);
    return true;
  }
  SetMaterialPlainly(face, material, front);
  return true;
}

void MakePolygonMesh(std::unique_ptr<CPolygonMesh>& owner, int32_t pointCount) {
  // Replaces and frees any mesh the owner held. A count of zero or less leaves the new mesh
  // without allocated points.
  owner = std::make_unique<CPolygonMesh>();
  if (pointCount > 0) owner->Allocate(pointCount, 0);
}

void DeletePolygonMesh(std::unique_ptr<CPolygonMesh>& owner) { owner.reset(); }
