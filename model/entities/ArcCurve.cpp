/*
 * Keeps an exact arc, m_arc, in step with the chain of straight edges inherited from CCurve.
 * UpdateGeometry derives the arc from the chain's end vertices, while RefitThrough,
 * PlaceAroundCircle and MoveVertex set vertices from the arc. ProjectToEdges leads back from an
 * arc point to the straight segments; the midpoint, the quarter points, the fitting loops and the
 * validity check rest on it. Between its vertices a chain lies inside the arc, so the fitting
 * loops correct the arc until the chain itself meets the wanted point. Angles count from the arc's
 * x axis, so axis, radius and angles have to change together.
 */
#include "ArcCurve.h"

#include "Archive.h"
#include "ComponentBase.h"
#include "Edge.h"
#include "FeatureSwitches.h"
#include "OctreeBase.h"
#include "Tolerance.h"
#include "UndoRecording.h"
#include "Validity.h"
#include "Vertex.h"
#include "VersionMap.h"

#include <cmath>
#include <numbers>
#include <vector>

using kestor::geometry::CPoint3d;
using kestor::geometry::CTransformation3d;
using kestor::geometry::CUnitVector3d;
using kestor::geometry::CVector3d;
using kestor::mfc::CArchive;

PD_IMPLEMENT_PERSISTENT_CLASS(CArcCurve, CCurve, kestor::mfc::VersionableSchema(3))
PD_IMPLEMENT_POOLED_ALLOCATION(CArcCurve)

namespace {
using kestor::geometry::LengthTolerance;
// Used for angles, but also as the slack of the segment parameter in ProjectToEdges and as the
// limit below which two axes count as parallel in UpdateGeometry.
constexpr double kAngleTolerance = 1e-6;
constexpr double kTwoPi = 2.0 * std::numbers::pi;
// The reshaping iterations stop after this many rounds or once the correction stops shrinking.
constexpr int kMaxIterations = 64;

// The stored frame is right-handed: x x y points along the normal.
void MakeRightHanded(kestor::geometry::CArc3d& arc) {
  // Turns the plane and leaves the axes alone, so angles measured from them keep their meaning.
  // With x = (1, 0, 0), y = (0, -1, 0) and normal (0, 0, 1) the product is -1, and the normal
  // becomes (0, 0, -1).
  if (arc.xaxis.CrossProduct(arc.yaxis).Dot(arc.Normal()) < 0.0) arc.plane.Reverse();
}
}  // namespace

CArcCurve::CArcCurve(const CPoint3d& center, const CVector3d& xAxis, const CVector3d& normal, double startAngle,
                     double endAngle)
    : m_arc(center, xAxis, normal, startAngle, endAngle) {}

CEntity* CArcCurve::Clone() const { return new CArcCurve(*this); }
int32_t CArcCurve::GetClassId() const { return kClassArcCurve; }
bool CArcCurve::IsArcCurve() const { return true; }
bool CArcCurve::IsClosed(bool loose) const { return m_arc.IsClosed(loose); }
kestor::geometry::CPlane3d CArcCurve::GetPlane() const { return m_arc.plane; }
CVector3d CArcCurve::GetNormal() const { return m_arc.Normal(); }

void CArcCurve::CopyFrom(CEntity& other) {
  CCurve::CopyFrom(other);
  // Swaps instead of copying: the other curve is left with this one's former arc, which is why it
  // is not const. For an entity of another class only the base part is taken over.
  if (auto* arc = kestor::mfc::DynamicDowncast<CArcCurve>(&other)) std::swap(m_arc, arc->m_arc);
}

// Transforms the arc alone. The vertices of the chain are not touched here and have to be moved by
// the same transformation for the two to stay together.
void CArcCurve::Transform(const CTransformation3d& transformation) {
  SetChanged();
  m_arc.Transform(transformation);
}

void CArcCurve::Serialize(CArchive& archive) {
  CCurve::Serialize(archive);
  // Files with class version 0 hold no y axis, so none may be read from them. Storing includes it.
  const bool withYAxis = archive.IsStoring() || kestor::mfc::GetFileClassVersion(&s_runtimeClass) >= 1;
  archive.SerializeArc3d(m_arc, withYAxis);
  MakeRightHanded(m_arc);
}

CCurve* CArcCurve::NewEmptyOfSameKind() const {
  auto* curve = new CArcCurve;
  kestor::geometry::CArc3d& arc = curve->m_arc;
  // Centre, axes and plane are taken over, but not the start and end angles or any edges. The new
  // curve fits no chain until edges are set and its arc is updated.
  arc.center = m_arc.center;
  arc.xaxis = m_arc.xaxis;
  arc.yaxis = m_arc.yaxis;
  arc.plane = m_arc.plane;
  arc.Update(false);
  curve->SetPolygonFlag(GetPolygonFlag());
  return curve;
}

// Gives 1 for an edge that runs with growing angle, 2 for one that runs against it, and 0 when the
// edge or one of its vertices is missing.
uint32_t CArcCurve::GetDirectionOfEdge(const CEdge* edge) const {
  if (edge == nullptr || edge->GetStartVertex() == nullptr || edge->GetEndVertex() == nullptr) return 0;
  const double a = m_arc.AngleOf(edge->GetStartVertex()->GetPosition());
  const double b = m_arc.AngleOf(edge->GetEndVertex()->GetPosition());
  // A difference above half a turn is taken as a jump over angle 0, which reverses the comparison.
  // An edge from 6.1 to 0.2 differs by 5.9, more than pi, and so counts as running forward.
  if (std::fabs(a - b) <= std::numbers::pi) return a < b ? 1 : 2;
  // The edge crosses angle 0.
  return a > b ? 1 : 2;
}

double CArcCurve::GetLength() const {
  if (GetPolygonFlag() || !m_arc.IsCircular()) return CCurve::GetLength();
  // A full circle takes 2 pi outright instead of relying on its stored angles. A quarter arc of
  // radius 2 gives 2 * pi / 2, about 3.14, which is longer than the sum of its chords.
  const double sweep = m_arc.IsClosed(false) ? kTwoPi : m_arc.end - m_arc.start;
  return m_arc.radius * sweep;
}

bool CArcCurve::GetMidpoint(CPoint3d& point) const {
  if (!m_arc.IsCircular() || m_arc.IsClosed(true)) return false;
  // Takes the arc point at the middle angle and brings it onto the chain. For a unit quarter arc
  // made of one edge, (0.707, 0.707) becomes the chord's midpoint (0.5, 0.5).
  return ProjectToEdges(m_arc.PointAt(0.5 * (m_arc.start + m_arc.end)), point);
}

// Measures against the arc and not the chain. On a unit quarter arc made of one edge the chord's
// midpoint (0.5, 0.5) is 0.707 from the centre and so is not on the curve.
bool CArcCurve::IsPointOnCurve(const CPoint3d& point) const {
  if (m_arc.plane.Distance(point) > LengthTolerance) return false;
  if (std::fabs(point.Distance(m_arc.center) - m_arc.radius) > LengthTolerance) return false;
  const double angle = m_arc.AngleOf(point);
  return angle >= m_arc.start - kAngleTolerance && angle <= m_arc.end + kAngleTolerance;
}

bool CArcCurve::ProjectToEdges(const CPoint3d& point, CPoint3d& out) const {
  const CPoint3d projected = m_arc.plane.Project(point);
  // At the centre there is no direction for a ray, and the unit vector below would have nothing to
  // normalise.
  if (projected.IsEqual(m_arc.center, LengthTolerance)) return false;
  const CUnitVector3d ray(projected - m_arc.center);
  // Across the ray within the plane: a segment crosses where its ends lie on either side.
  const CVector3d across = m_arc.Normal().CrossProduct(ray);
  std::vector<CVertex*> vertices;
  GetVertices(vertices);
  for (size_t i = 1; i < vertices.size(); ++i) {
    if (vertices[i - 1] == nullptr || vertices[i] == nullptr) continue;
    const CPoint3d& p = vertices[i - 1]->GetPosition();
    const CPoint3d& q = vertices[i]->GetPosition();
    const double dp = (p - m_arc.center).Dot(across);
    const double dq = (q - m_arc.center).Dot(across);
    // Both ends are equally far from the ray's line, so the segment runs parallel to it and the
    // division below would be by zero.
    if (dp == dq) continue;
    // The signed distances give the crossing's share of the segment: dp = 1 and dq = -3 give s =
    // 0.25.
    const double s = dp / (dp - dq);
    // The slack at both ends keeps a ray that passes exactly through a vertex from slipping
    // between two segments by rounding.
    if (s < -kAngleTolerance || s > 1.0 + kAngleTolerance) continue;
    const CPoint3d crossing = p.Offset(s, q - p);
    // The test so far concerns the whole line through the centre. On a circle that line also
    // crosses the far side, and this keeps the crossing in the direction of the point.
    if ((crossing - m_arc.center).Dot(ray) <= 0.0) continue;
    // The first crossing in chain order wins, and out is written on success only.
    out = crossing;
    return true;
  }
  return false;
}

// The first point is a real vertex and the other three follow at quarter turns. With 24 edges they
// fall on vertices, 6 edges apart; with 10 edges the step is 2.5, so some fall inside a segment
// and need the projection.
bool CArcCurve::GetQuarterPoints(CPoint3d (&points)[4]) const {
  if (!m_arc.IsCircular() || !m_arc.IsClosed(true)) return false;
  std::vector<CVertex*> vertices;
  GetVertices(vertices);
  const CVector3d n = m_arc.Normal();
  const bool byY = n.x > n.y && n.x > n.z;
  const CVertex* best = nullptr;
  for (const CVertex* vertex : vertices) {
    if (vertex == nullptr) continue;
    const CPoint3d& p = vertex->GetPosition();
    // The comparison is strict, so of several vertices equally far out the first in chain order is
    // kept.
    if (best == nullptr || (byY ? p.y > best->GetPosition().y : p.x > best->GetPosition().x)) best = vertex;
  }
  if (best == nullptr) return false;
  points[0] = best->GetPosition();
  const double e = m_arc.AngleOf(points[0]);
  for (int i = 1; i < 4; ++i) {
    // A failure here leaves the earlier points already written, so the array may be used only when
    // the result is true.
    if (!ProjectToEdges(m_arc.PointAt(e + i * std::numbers::pi / 2), points[i])) return false;
  }
  return true;
}

// Looks at the faces on each edge of the chain and stops at the first whose normal is not parallel
// to the arc's. A curve without faces passes; an ellipse does not.
bool CArcCurve::AreFacesInPlane() const {
  if (!m_arc.IsCircular()) return false;
  const CUnitVector3d normal(m_arc.Normal());
  std::vector<CEdge*> edges;
  GetEdges(edges);
  for (const CEdge* edge : edges) {
    CEnumFaceEdge faces(*edge);
    for (CFaceBase* face = nullptr; faces.Next(face);) {
      if (face != nullptr && !normal.IsParallel(CUnitVector3d(face->GetPlane().Normal()))) return false;
    }
  }
  return true;
}

void CArcCurve::UpdateGeometry(bool closeFlag, bool takeRadius) {
  // With this switch on the arc stays exactly as it is, even where it differs from what the chain
  // would give.
  if (kestor::utils::IsFeatureSwitchOn(kestor::utils::feature_switch::kVFFRoundTripTest)) return;
  const CVertex* startVertex = GetStartVertex();
  const CVertex* endVertex = GetEndVertex();
  if (startVertex == nullptr || endVertex == nullptr) return;
  CPoint3d s = startVertex->GetPosition();
  CPoint3d e = endVertex->GetPosition();
  // A non-circular arc counts as an ellipse only if its axes span an area. With parallel axes the
  // frame below could not be inverted.
  const bool ellipse = !m_arc.IsCircular() && std::fabs(m_arc.Normal().Dot(m_arc.xaxis.CrossProduct(m_arc.yaxis))) >= kAngleTolerance;
  CTransformation3d frame;
  if (ellipse) {
    // The frame maps the unit circle onto the ellipse. Its inverse turns axes of lengths 3 and 2
    // into unit axes and takes the end points along, so the circle code below serves both kinds;
    // the last step maps the result back.
    frame = CTransformation3d::FromAxes(CUnitVector3d(m_arc.xaxis), CUnitVector3d(m_arc.yaxis), m_arc.Normal(), m_arc.center) *
            CTransformation3d::Scaling(m_arc.xaxis.Length(), m_arc.yaxis.Length(), 1.0);
    const CTransformation3d inverse = frame.Inverse();
    m_arc.Transform(inverse);
    inverse.TransformPoint(s);
    inverse.TransformPoint(e);
  }
  if (takeRadius) {
    // The radius follows the start vertex: its distance from the centre becomes the length of the
    // x axis.
    m_arc.xaxis = s - m_arc.center;
  } else {
    // Here the radius is kept and the start vertex gives the direction only. The normal loses its
    // part along the new x axis, so that the plane contains that axis; a normal already at right
    // angles to it comes out unchanged.
    const CUnitVector3d u(s - m_arc.center);
    m_arc.xaxis = CVector3d(u) * m_arc.radius;
    const CVector3d normal = u.CrossProduct(CUnitVector3d(m_arc.Normal().CrossProduct(u)));
    m_arc.plane.a = normal.x;
    m_arc.plane.b = normal.y;
    m_arc.plane.c = normal.z;
  }
  m_arc.Update(true);
  // The x axis now points at the start vertex, so the arc begins at angle 0 and the end angle is
  // the whole sweep.
  m_arc.start = 0.0;
  if (startVertex != endVertex) {
    m_arc.end = m_arc.AngleOf(e);
  } else {
    // Both ends are one vertex, so its angle would say nothing about the sweep. It is a whole
    // turn, or 0 when closeFlag is set and exactly two edges meet there.
    m_arc.end = closeFlag && startVertex->GetNumEdges() == 2 ? 0.0 : kTwoPi;
  }
  if (ellipse) m_arc.Transform(frame);
}

bool CArcCurve::RefitThrough(const CPoint3d& through) {
  std::vector<CVertex*> vertices;
  // With fewer than three vertices there is no inner one to place. This check and the one for null
  // come before any change, so a false result leaves arc and chain as they were.
  if (GetVertices(vertices) < 3) return false;
  for (const CVertex* vertex : vertices) {
    if (vertex == nullptr) return false;
  }
  m_arc = kestor::geometry::CArc3d(vertices.front()->GetPosition(), through, vertices.back()->GetPosition());
  const size_t last = vertices.size() - 1;
  for (size_t i = 1; i < last; ++i) {
    // The end vertices keep their places. With five vertices on an arc from 0 to pi, last is 4 and
    // the inner ones go to pi/4, pi/2 and 3 pi/4.
    const double angle = m_arc.start + (m_arc.end - m_arc.start) * static_cast<double>(i) / static_cast<double>(last);
    vertices[i]->SetPosition(m_arc.PointAt(angle));
  }
  return true;
}

void CArcCurve::PlaceAroundCircle() {
  std::vector<CVertex*> vertices;
  if (GetVertices(vertices) < 2) return;
  // The last entry of a closed chain is its first vertex again and is left out: 25 entries make 24
  // steps of 15 degrees. The radius must be up to date in m_arc before the call.
  const size_t steps = vertices.size() - 1;
  for (size_t i = 0; i < steps; ++i) {
    if (vertices[i] == nullptr) continue;
    vertices[i]->SetPosition(m_arc.PointAt(m_arc.start + kTwoPi * static_cast<double>(i) / static_cast<double>(steps)));
  }
}

void CArcCurve::FitThroughPoint(const CPoint3d& point) {
  SetChanged();
  std::vector<CVertex*> vertices;
  if (GetVertices(vertices) <= 2) return;
  const CPoint3d middle = m_arc.PointAt(0.5 * (m_arc.start + m_arc.end));
  const CUnitVector3d ray(middle - m_arc.center);
  // Only the distance along the middle ray counts. With the centre at the origin and the ray (0,
  // 1, 0), the point (3, 5, 0) gives the target (0, 5, 0).
  const CPoint3d target = m_arc.center.Offset((point - m_arc.center).Dot(ray), ray);
  CPoint3d control = target;
  double lastMiss = HUGE_VAL;
  for (int round = 0; round < kMaxIterations; ++round) {
    // The arc is laid through the control point and not the target. With an odd number of edges
    // the middle ray crosses a chord, which lies inside the arc, so the control point has to go
    // past the target by the amount missed.
    if (!RefitThrough(control)) return;
    CPoint3d result;
    if (!ProjectToEdges(control, result) || result.IsEqual(target, LengthTolerance)) return;
    const CVector3d miss = target - result;
    // A correction that does not shrink would not converge.
    if (miss.Length() >= lastMiss) return;
    lastMiss = miss.Length();
    control += miss;
  }
}

double CArcCurve::ResizeThroughPoint(const CPoint3d& directionPoint, const CPoint3d& point) {
  const CPoint3d projected = m_arc.plane.Project(point);
  // A radius of zero would leave no circle. The nonzero return tells the caller that nothing was
  // changed; a resize that ran gives 0.
  if (projected.IsEqual(m_arc.center, LengthTolerance)) return LengthTolerance;
  SetChanged();
  const CUnitVector3d ray(m_arc.plane.Project(directionPoint) - m_arc.center);
  // The first point sets the direction and the second only the distance along it. With the ray (1,
  // 0, 0) from the origin, (4, 3, 0) asks for 4 and not for its full distance of 5.
  const CPoint3d target = m_arc.center.Offset((projected - m_arc.center).Dot(ray), ray);
  CPoint3d control = target;
  double lastMiss = HUGE_VAL;
  for (int round = 0; round < kMaxIterations; ++round) {
    // Changing only the length keeps the direction of the x axis, so the vertices move along their
    // own radii.
    m_arc.xaxis.SetLength((control - m_arc.center).Length());
    m_arc.Update(true);
    PlaceAroundCircle();
    CPoint3d result;
    if (!ProjectToEdges(control, result) || result.IsEqual(target, LengthTolerance)) break;
    const CVector3d miss = target - result;
    if (miss.Length() >= lastMiss) break;
    lastMiss = miss.Length();
    // For a square chain and a ray through the middle of an edge, a target of 1 is first met at
    // 0.707. The control point goes to 1.293, which gives 0.914, and on towards 1.414, where the
    // edge reaches 1.
    control += miss;
  }
  return 0.0;
}

void CArcCurve::MoveVertex(CVertex* vertex, const CPoint3d& oldPosition, const CPoint3d& newPosition) {
  const bool closed = m_arc.IsClosed(true);
  // Moving an end of an open arc is left to the base class. The rest of the method deals with an
  // inner vertex or a full circle.
  if (!closed && (vertex == GetStartVertex() || vertex == GetEndVertex())) {
    CCurve::MoveVertex(vertex, oldPosition, newPosition);
    return;
  }
  const double first = m_arc.start;
  double sweep = kTwoPi;
  if (closed) {
    // Any vertex of a full circle sets the radius for the whole of it. The vertex then lands at
    // its own step angle on the new circle, which need not be the position asked for.
    const double radius = newPosition.Distance(m_arc.center);
    if (radius < LengthTolerance) return;
    SetChanged();
    m_arc.xaxis.SetLength(radius);
    m_arc.Update(true);
  } else {
    const CVertex* startVertex = GetStartVertex();
    const CVertex* endVertex = GetEndVertex();
    if (startVertex == nullptr || endVertex == nullptr) return;
    SetChanged();
    // The ends stay and the arc is laid anew through the dragged position. The inner vertices are
    // then spread evenly, so the dragged one may slide along the arc.
    m_arc = kestor::geometry::CArc3d(startVertex->GetPosition(), newPosition, endVertex->GetPosition());
    sweep = m_arc.end - first;
  }
  std::vector<CVertex*> vertices;
  if (GetVertices(vertices) < 2) return;
  const double steps = static_cast<double>(vertices.size() - 1);
  for (size_t i = 0; i < vertices.size(); ++i) {
    // On a circle the last entry is reached at first + 2 pi, the same point as the first, so
    // setting the shared vertex twice does no harm.
    if (vertices[i] != nullptr) vertices[i]->SetPosition(m_arc.PointAt(first + sweep * static_cast<double>(i) / steps));
  }
}

CArcCurve* CArcCurve::MakePiece(double t, double v, int32_t count, CComponentBase* component, COctreeBase& octree) const {
  const CPoint3d pt = m_arc.PointAt(t);
  // Coinciding end points give no piece. A whole turn, from t to t + 2 pi, is refused for this
  // reason too.
  if (count < 1 || pt.IsEqual(m_arc.PointAt(v), LengthTolerance)) return nullptr;
  // The piece gets its own x axis towards angle t, so its angles start again at 0: a piece from
  // pi/2 to pi is stored as 0 to pi/2.
  auto* piece = new CArcCurve(m_arc.center, pt - m_arc.center, m_arc.Normal(), 0.0, v - t);
  CVertex* q = octree.FindOrAddVertex(pt);
  for (int32_t i = 1; i <= count; ++i) {
    // The division comes last and is done in floating point. The step for i = count lands on v,
    // and the end vertex of one edge becomes the start of the next.
    CVertex* r = octree.FindOrAddVertex(m_arc.PointAt(t + (v - t) * i / count));
    auto* edge = new CEdge(q, r, false);
    if (CEdge* model = GetStartEdge()) edge->CopyDrawingPropertiesFrom(*model);
    edge->SetCurve(piece);
    if (component != nullptr) component->AddEntity(edge);
    if (i == 1) piece->SetStartEdge(edge);
    // Overwritten in each round, so the last edge remains as the end edge; with a count of 1 it is
    // the start edge too.
    piece->SetEndEdge(edge);
    q = r;
  }
  return piece;
}

bool CArcCurve::IsTangentAt(const CVertex* vertex) const {
  if (vertex == nullptr || vertex->GetNumEdges() <= 1) return false;
  const CVector3d normal = m_arc.Normal();
  // At right angles to both the radius and the normal. On a unit circle in the xy plane the
  // tangent at (1, 0, 0) is (0, 1, 0): an edge on to (1, 5, 0) fits, one to (2, 1, 0) does not.
  const CUnitVector3d tangent(normal.CrossProduct(CUnitVector3d(vertex->GetPosition() - m_arc.center)));
  bool any = false;
  for (const CEdge* edge : vertex->GetEdgeList()) {
    if (edge == nullptr || edge->GetCurve() == this) continue;
    const CVertex* other = edge->GetOtherVertex(vertex);
    if (other == nullptr) continue;
    const CUnitVector3d direction(other->GetPosition() - vertex->GetPosition());
    // Edges that leave the arc's plane are passed over; they neither confirm nor spoil the result.
    if (std::fabs(direction.Dot(normal)) >= LengthTolerance) continue;
    if (!tangent.IsParallel(direction)) return false;
    any = true;
  }
  // Stays false when no other edge in the plane was found, so a vertex with only the arc's own
  // edges is not called tangent.
  return any;
}

int32_t CArcCurve::CheckValidity(int32_t mode, ValidityCache* cache) {
  if (IsKnownValid(mode, cache)) return kValid;
  bool erased = false;
  // The curve check runs first and the arc's own second. They share the erased flag, because
  // either may remove the curve, and after that its members must not be used.
  const int32_t result = RunValidityCheck(
      this, &s_runtimeClass, "CArcCurve", cache, false,
      [&] {
        const int32_t curveResult = RunCurveCheck(mode, cache, erased);
        return curveResult;
      },
      [&]() -> int32_t {
        if (erased || mode == kValidityReportForSave) return kValid;
        if (GetEdgeCount() == 0 || IsRecordingUndoFor(this)) return kValid;
        int32_t own = kValid;
        // True means that the curve has been dissolved and the caller must return at once. False
        // marks the result as repairable and lets the remaining checks go on.
        const auto problem = [&](const char* line) {
          AppendValidityProblem(line, GetDisplayName().c_str());
          if (ReportValidityFixOrEndLine(this, mode)) {
            Dissolve();
            erased = true;
            return true;
          }
          own = kRepairable;
          return false;
        };
        CPoint3d atStart, atEnd;
        const CVertex* startVertex = GetStartVertex();
        const CVertex* endVertex = GetEndVertex();
        // The arc's ends are brought onto the chain before they are compared with the end
        // vertices. The report stands last in the condition, so it is made only for a real
        // difference; a projection that fails raises no problem.
        if (startVertex != nullptr && endVertex != nullptr && ProjectToEdges(m_arc.StartPoint(), atStart) &&
            ProjectToEdges(m_arc.EndPoint(), atEnd) &&
            (!startVertex->GetPosition().IsEqual(atStart, LengthTolerance) || !endVertex->GetPosition().IsEqual(atEnd, LengthTolerance)) &&
            problem("The start or end vertex for %s is not valid")) {
          return kValid;
        }
        if (std::fabs(m_arc.xaxis.Length() - m_arc.radius) >= LengthTolerance && problem("The curve radius for %s is not valid")) {
          return kValid;
        }
        // Builds a second plane from the centre and the two axes, to compare with the stored one.
        kestor::geometry::CPlane3d framePlane;
        framePlane.SetPointNormal(m_arc.center, CUnitVector3d(m_arc.xaxis.CrossProduct(m_arc.yaxis)));
        if (!framePlane.IsEqual(m_arc.plane, false, LengthTolerance) && problem("The plane equation for %s not valid.")) return kValid;
        return own;
      });
  // A dissolved curve must not enter the cache of valid entities.
  if (!erased) RememberValid(result, mode, cache);
  return result;
}
