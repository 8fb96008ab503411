#pragma once
// New geometry that joins what a component already holds: a vertex at a point reuses the vertex
// there or splits the edges through it, edges between vertices are reused, points become
// polylines and arcs sharing one curve, a polygon mesh becomes faces; after each new edge the face
// finder closes the faces it completes. Refusals are null results or false.

#include "Point3d.h"
#include "Vector3d.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace kestor::geometry {
class CPolygonMesh;
}
class CComponent;
class CCurve;
class CEdge;
class CFace;
class CMaterial;
class CPlandrixModel;
class CVertex;

// The component's first vertex at the point, or a new one splitting the edges through it; with
// `merge`, two edges from the new vertex to the same other vertex become one. Null for a point
// that is not finite.
CVertex* FindOrCreateVertex(const kestor::geometry::CPoint3d& point, CComponent* component, bool merge);
CVertex* FindOrCreateVertexInActiveComponent(const kestor::geometry::CPoint3d& point, CPlandrixModel* model);

// The existing edge from a to b unchanged, or a new one with the faces it closes; null for the
// same, a missing or a coincident vertex.
CEdge* AddEdge(CComponent* component, CVertex* a, CVertex* b);
// An edge from a to b (the existing one only when it belongs to this component) with the faces it
// closes.
CEdge* AddEdgeBetweenVertices(CComponent* component, CVertex* a, CVertex* b);
CEdge* AddEdgeBetweenPoints(CComponent* component, const kestor::geometry::CPoint3d& a, const kestor::geometry::CPoint3d& b);

// Edges through the points, in runs of curves: a run ends at an edge that already has a curve or
// runs backwards and at a vertex of more than two edges; the first run takes the template, later
// runs a new curve of its kind. Answers the last run's curve.
CCurve* AddCurveFromPoints(const std::vector<kestor::geometry::CPoint3d>& points, CComponent* component,
                           CCurve* curveTemplate, std::vector<CEdge*>& edges);
CCurve* AddPolylineCurve(const std::vector<kestor::geometry::CPoint3d>& points, CComponent* component,
                         std::vector<CEdge*>& edges);
// Angles in radians about the normal from the x axis; a sweep above one turn is cut to one turn.
// With `flag` the arc's byte flag is set. Null for fewer than one segment, no sweep, a zero axis,
// normal or radius, or values that are not finite.
CCurve* MakeArcCurve(const kestor::geometry::CPoint3d& centre, const kestor::geometry::CVector3d& xAxis,
                     const kestor::geometry::CVector3d& normal, double radius, double startAngle, double endAngle,
                     int32_t segments, CComponent* component, bool flag, std::vector<CEdge*>& edges);
CCurve* MakeCircle(const kestor::geometry::CPoint3d& centre, const kestor::geometry::CVector3d& normal, double radius,
                   int32_t segments, CComponent* component, bool flag, std::vector<CEdge*>& edges);

// Mesh flags: 1 hide the edges a negative corner index marks, 2 soften them instead, 4 soften
// every edge two faces share, 8 smooth whatever 1, 2 or 4 touch.
enum : uint32_t {
  kMeshHideMarkedEdges = 1,
  kMeshSoftenMarkedEdges = 2,
  kMeshSoftenSharedEdges = 4,
  kMeshSmoothTouchedEdges = 8,
};
int32_t AddPolygonMeshToComponent(const kestor::geometry::CPolygonMesh& mesh, CComponent* component, uint32_t flags,
                                  CMaterial* front, CMaterial* back);
// Placed by the mesh's texture positions as pins on a face of at most four corners, else plainly.
bool SetFaceMaterialFromMesh(CFace* face, const kestor::geometry::CPolygonMesh& mesh, int32_t polygon, int32_t corners,
                             CMaterial* material, bool front);

void MakePolygonMesh(std::unique_ptr<kestor::geometry::CPolygonMesh>& owner, int32_t pointCount);
void DeletePolygonMesh(std::unique_ptr<kestor::geometry::CPolygonMesh>& owner);
