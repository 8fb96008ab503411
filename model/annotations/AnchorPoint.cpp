/*
 * Keeps a point tied to model geometry, such as a spot on a face, a place along an edge or a
 * crossing of two entities, so that it can follow that geometry. Two instance paths name the
 * entities, and m_point holds coordinates relative to them, whose meaning depends on the anchor's
 * kind. Evaluate turns these into a model position and stores it in m_cached, which the change
 * handlers later use to refit or freeze the anchor. A back-reference table mirrors the paths:
 * references have to be removed while the old paths stand and added again once the new ones are
 * set. Archive records carry a version, and older layouts are converted on reading.
 */
#include "AnchorPoint.h"

#include "Arc3d.h"
#include "ArcCurve.h"
#include "Archive.h"
#include "AttachedAnnotation.h"
#include "BackReferenceTable.h"
#include "Component.h"
#include "ComponentInstance.h"
#include "FaceProjection.h"
#include "ConstructionGeometry.h"
#include "Edge.h"
#include "EntitySet.h"
#include "Exception.h"
#include "Face.h"
#include "Image.h"
#include "Line3d.h"
#include "LineProvider.h"
#include "Loop.h"
#include "EdgeUse.h"
#include "ModelContext.h"
#include "SectionPlane.h"
#include "Transformation3d.h"
#include "Vertex.h"

#include <memory>
#include <vector>

using kestor::geometry::CLine3d;
using kestor::geometry::CPlane3d;
using kestor::geometry::CPoint3d;
using kestor::geometry::CTransformation3d;
using kestor::geometry::CUnitVector3d;
using kestor::geometry::CVector3d;
using kestor::mfc::CArchive;

namespace anchor_point_detail {

// The smallest size of an object reference in the archive: a 16-bit tag.
constexpr uint64_t kMinReferenceBytes = 2;

template <class T>
T* As(CEntity* entity) {
  return kestor::mfc::DynamicDowncast<T>(entity);
}

// Gives -1 for a null entity, so callers can compare class ids without a separate null test.
int32_t ClassIdOf(const CEntity* entity) { return entity != nullptr ? entity->GetClassId() : -1; }

// The face frame: origin at the start of the outer loop's first edge use, x along that use, z the
// face normal.
struct FaceFrame {
  CPoint3d origin;
  CVector3d x{1, 0, 0};
  CVector3d y{0, 1, 0};
  CVector3d z{0, 0, 1};

  // ToModel and ToLocal undo each other only while the axes are perpendicular unit vectors,
  // because ToLocal uses plain dot products. MakeFaceFrame is what sets them up that way.
  CPoint3d ToModel(const CPoint3d& p) const { return origin + x * p.x + y * p.y + z * p.z; }
  CPoint3d ToLocal(const CPoint3d& p) const {
    const CVector3d d = p - origin;
    return {d.Dot(x), d.Dot(y), d.Dot(z)};
  }
};

// Fails when the face has no outer loop or its first edge use lacks a vertex. The frame depends on
// which use comes first and on the normal, so fractions stored against it have to be recomputed
// when either changes.
bool MakeFaceFrame(const CFace& face, FaceFrame& frame) {
  const CLoop* loop = face.GetOuterLoop();
  const CEdgeUse* use = loop != nullptr ? loop->GetFirstUse() : nullptr;
  if (use == nullptr || use->GetStartVertex() == nullptr || use->GetEndVertex() == nullptr) return false;
  frame.origin = use->GetStartVertex()->GetPosition();
  frame.x = CUnitVector3d(use->GetEndVertex()->GetPosition() - frame.origin);
  frame.z = CUnitVector3d(face.GetNormal());
  // z cross x completes a right-handed frame: x = (1,0,0) and z = (0,0,1) give y = (0,1,0).
  frame.y = CUnitVector3d(frame.z.CrossProduct(frame.x));
  return true;
}

// The width and height of the outer loop in the frame.
void FaceExtent(const CFace& face, const FaceFrame& frame, double& width, double& height) {
  // The inverted start values make a loop without vertices end with max below min, which yields 0
  // below instead of a huge negative size.
  double xmin = 1e30, xmax = -1e30, ymin = 1e30, ymax = -1e30;
  if (const CLoop* loop = face.GetOuterLoop()) {
    loop->ForEachVertexPosition([&](const CPoint3d& p) {
      const CPoint3d q = frame.ToLocal(p);
      xmin = std::min(xmin, q.x);
      xmax = std::max(xmax, q.x);
      ymin = std::min(ymin, q.y);
      ymax = std::max(ymax, q.y);
      return true;
    });
  }
  width = xmax > xmin ? xmax - xmin : 0.0;
  height = ymax > ymin ? ymax - ymin : 0.0;
}

// Null when no model is active; callers have to test for it.
CBackReferenceTable* ActiveTable() {
  CModelContext* model = GetActiveModel();
  return model != nullptr ? &model->GetBackReferenceTable() : nullptr;
}

// Visits both leaves first, then the instances of both paths, skipping nulls. An entity that
// appears in both paths is visited twice.
template <class Visit>
void ForEachReferenced(const CInstancePath& path1, const CInstancePath& path2, Visit&& visit) {
  if (path1.GetLeafEntity() != nullptr) visit(path1.GetLeafEntity());
  if (path2.GetLeafEntity() != nullptr) visit(path2.GetLeafEntity());
  for (const CInstancePath* path : {&path1, &path2}) {
    for (CEntity* instance : path->GetInstances()) {
      if (instance != nullptr) visit(instance);
    }
  }
}

// Scans the referrers of target one by one. A null iterator counts as no referrers, and the
// unique_ptr frees the iterator on the early return too.
bool HoldsReferrer(const CBackReferenceTable& table, const CEntity* target, const CEntity* owner) {
  const std::unique_ptr<IEntityIterator> it(table.NewIterator(target));
  if (!it) return false;
  for (CEntity* referrer = nullptr; it->Next(referrer);) {
    if (referrer == owner) return true;
  }
  return false;
}

// The entry that lies outside all the others: the first instance, or the leaf itself when nothing
// places it. Null for an empty path.
CEntity* OutermostEntry(const CInstancePath& path) {
  return path.GetInstanceCount() > 0 ? path.GetInstances().front() : path.GetLeafEntity();
}

// The path without its first instance, the leaf replaced by its copy when the map holds one.
CInstancePath WithoutFirstInstance(const CInstancePath& path, const EntityCopyMap* copies) {
  CInstancePath result;
  const auto& instances = path.GetInstances();
  // Starts at 1 to drop the outermost placement: instances [A, B] become [B]. A path without
  // instances keeps just its leaf.
  for (std::size_t i = 1; i < instances.size(); ++i) result.Push(instances[i]);
  CEntity* leaf = path.GetLeafEntity();
  if (leaf != nullptr && copies != nullptr) {
    if (const auto found = copies->find(leaf); found != copies->end()) leaf = found->second;
  }
  result.Append(leaf);
  return result;
}

// The face frame applied to the fractions.
CPoint3d FacePointOfFractions(const CFace& face, double u, double v) {
  FaceFrame frame;
  // Without a usable frame the result is a default point, which the caller can't tell from a real
  // position.
  if (!MakeFaceFrame(face, frame)) return {};
  double w = 0.0, h = 0.0;
  FaceExtent(face, frame, w, h);
  return frame.ToModel(CPoint3d(u * w, v * h, 0.0));
}

// The plane of a face or a section plane, mapped; false for other entities.
bool CuttingPlaneOf(CEntity* entity, const CTransformation3d& transformation, CPlane3d& plane) {
  if (const auto* face = As<CFace>(entity)) {
    plane = face->GetPlane();
  } else if (const auto* section = As<CSectionPlane>(entity)) {
    plane = section->GetPlane();
  } else {
    return false;
  }
  // The entity's plane is in the coordinates of its own definition; the transformation brings it
  // into those shared with the other entity.
  if (!transformation.isIdentity) transformation.TransformPlane(plane);
  return true;
}

// Works for whatever implements ILineProvider. A null entity is fine: the cast of null gives null
// and the result is false.
bool LineOf(CEntity* entity, const CTransformation3d& transformation, CLine3d& line) {
  const auto* provider = dynamic_cast<const ILineProvider*>(entity);
  if (provider == nullptr) return false;
  provider->GetLine(line);
  if (!transformation.isIdentity) line = transformation.TransformedLine(line);
  return true;
}

// The placement's definition when it is a component (its axes live there).
const CComponent* PlacedComponentOf(CEntity* instance) {
  const auto* placement = dynamic_cast<const CPlacementBase*>(instance);
  return placement != nullptr ? dynamic_cast<const CComponent*>(placement->GetPlacedComponent()) : nullptr;
}

}  // namespace anchor_point_detail

namespace apd = anchor_point_detail;

// The result tells which output to read: 1 means point, 2 means line, 0 means neither. Two
// crossing edges give 1, a face cut by a section plane gives 2, and two faces give 0. The
// transforms bring both entities into common coordinates first.
int32_t IntersectAnchorLeaves(CEntity* first, const CTransformation3d& firstTransform, CEntity* second,
                              const CTransformation3d& secondTransform, CPoint3d& point, CLine3d& line) {
  if (first == nullptr || second == nullptr) return 0;
  CLine3d firstLine, secondLine;
  const bool firstIsLine = apd::LineOf(first, firstTransform, firstLine);
  const bool secondIsLine = apd::LineOf(second, secondTransform, secondLine);
  CPlane3d firstPlane, secondPlane;
  if (firstIsLine && secondIsLine) return firstLine.Intersect(secondLine, point) ? 1 : 0;
  if (!firstIsLine && !secondIsLine) {
    const int32_t a = apd::ClassIdOf(first);
    const int32_t b = apd::ClassIdOf(second);
    // Plane against plane is accepted just for one face and one section plane, in either order.
    const bool pair = (a == kClassFace && b == kClassSectionPlane) || (a == kClassSectionPlane && b == kClassFace);
    if (!pair) return 0;
    apd::CuttingPlaneOf(first, firstTransform, firstPlane);
    apd::CuttingPlaneOf(second, secondTransform, secondPlane);
    return firstPlane.IntersectPlane(secondPlane, line) ? 2 : 0;
  }
  // Exactly one side is a line here. The other has to supply a plane, so an edge paired with a
  // vertex, for example, ends in 0.
  const CLine3d& along = firstIsLine ? firstLine : secondLine;
  CPlane3d& plane = firstIsLine ? secondPlane : firstPlane;
  if (!apd::CuttingPlaneOf(firstIsLine ? second : first, firstIsLine ? secondTransform : firstTransform, plane)) {
    return 0;
  }
  return along.IntersectPlane(plane, point) ? 1 : 0;
}

// Inverse of the face case in EvaluateLocal. Distances run from the frame origin, not from the low
// corner of the extent, so fractions can be negative or above 1: with local x from -2 to 6 the
// width is 8, a point at x = 2 gives 0.25 and one at x = -2 gives -0.25. The offset from the face
// plane is dropped. u and v are cleared before point is read, so point must not be the object that
// holds them.
void FaceAnchorFractions(const CFace& face, const CPoint3d& point, double& u, double& v) {
  u = 0.0;
  v = 0.0;
  apd::FaceFrame frame;
  if (!apd::MakeFaceFrame(face, frame)) return;
  double width = 0.0, height = 0.0;
  apd::FaceExtent(face, frame, width, height);
  const CPoint3d q = frame.ToLocal(point);
  // A loop without extent would divide by zero: its fraction stays 0.
  u = width > 0.0 ? q.x / width : 0.0;
  v = height > 0.0 ? q.y / height : 0.0;
}

// --- construction ----------------------------------------------------------------------------------

AnchorPoint::AnchorPoint(const CPoint3d& point) : m_kind(kAnchorFreePoint), m_point(point) {}

// The constructors here leave m_cached unset by any computation; Evaluate has to run before
// GetLocalPosition or Detach can give a meaningful position.
AnchorPoint::AnchorPoint(CVertex* vertex) : m_kind(kAnchorVertex) { m_path1.Append(vertex); }

AnchorPoint::AnchorPoint(CConstructionPoint* guidePoint) : m_kind(kAnchorGuidePoint) { m_path1.Append(guidePoint); }

// Stores no coordinate, since evaluation uses the fixed fraction 0.5.
AnchorPoint::AnchorPoint(CEdge* edge) : m_kind(kAnchorEdgeMidpoint) { m_path1.Append(edge); }

// Stores the fraction of the edge length, measured on the projection of the point onto the edge
// and not clamped. For an edge from (0,0,0) to (10,0,0) and the point (4,3,0) the projection is 4
// and the fraction 0.4, so the anchor keeps its proportion when the edge is stretched.
AnchorPoint::AnchorPoint(CEdge* edge, const CPoint3d& point) : m_kind(kAnchorEdgePoint) {
  m_path1.Append(edge);
  if (edge == nullptr || edge->GetStartVertex() == nullptr || edge->GetEndVertex() == nullptr) return;
  const CPoint3d& start = edge->GetStartVertex()->GetPosition();
  const CVector3d along = edge->GetEndVertex()->GetPosition() - start;
  const double length = along.Length();
  // The test keeps a zero-length edge from dividing by zero.
  if (length > 0.0) m_point.x = (point - start).Dot(CUnitVector3d(along)) / length;
}

// Stores a signed distance from the line's origin rather than a fraction, as there are no end
// vertices to measure between. EvaluateLocal multiplies it by the direction again.
AnchorPoint::AnchorPoint(CConstructionLine* guideLine, const CPoint3d& point) : m_kind(kAnchorGuideLinePoint) {
  m_path1.Append(guideLine);
  if (guideLine == nullptr) return;
  kestor::geometry::CLine3d line;
  guideLine->GetLine(line);
  m_point.x = (point - line.origin).Dot(line.direction);
}

AnchorPoint::AnchorPoint(CFace* face, const CPoint3d& point) : m_kind(kAnchorFacePoint) {
  m_path1.Append(face);
  if (face != nullptr) FaceAnchorFractions(*face, point, m_point.x, m_point.y);
}

// The point is expected in the image's pixel coordinates, before its transform. At a width of 200,
// x = 50 is stored as 0.25; should the width become 400, evaluation gives pixel 100.
AnchorPoint::AnchorPoint(CImage* image, const CPoint3d& point) : m_kind(kAnchorImagePoint) {
  m_path1.Append(image);
  if (image == nullptr) return;
  const int32_t w = image->GetPixelWidth();
  const int32_t h = image->GetPixelHeight();
  m_point.x = w != 0 ? point.x / w : 0.0;
  m_point.y = h != 0 ? point.y / h : 0.0;
}

// The centre is read from the arc at evaluation, so no coordinate is stored.
AnchorPoint::AnchorPoint(CArcCurve* arc) : m_kind(kAnchorArcCenter) {
  m_path1.Append(arc);
  m_path2.Append(nullptr);
}

// Keeps a full point, not fractions. Evaluation projects it again, so when the plane moves the
// anchor follows along the new normal.
AnchorPoint::AnchorPoint(CSectionPlane* plane, const CPoint3d& point) : m_kind(kAnchorSectionPlanePoint) {
  m_path1.Append(plane);
  m_path2.Append(nullptr);
  m_point = plane != nullptr ? plane->GetPlane().Project(point) : point;
}

// Sets the coordinate only when both entities supply lines that meet; otherwise the paths alone
// are kept.
AnchorPoint::AnchorPoint(CEntity* first, CEntity* second) : m_kind(kAnchorIntersection) {
  m_path1.Append(first);
  m_path2.Append(second);
  CLine3d a, b;
  if (!apd::LineOf(first, CTransformation3d(), a) || !apd::LineOf(second, CTransformation3d(), b)) return;
  CPoint3d meet;
  if (!a.Intersect(b, meet)) return;
  // Along an edge the fraction of its length; along a guide line the distance.
  double length = 1.0;
  // Dividing by the length turns the distance into a fraction. A crossing 4 units from the line's
  // origin gives 0.4 on an edge of length 10, but stays 4 on a guide line, where length remains 1.
  if (const auto* edge = apd::As<CEdge>(first)) {
    if (edge->GetStartVertex() != nullptr && edge->GetEndVertex() != nullptr) {
      length = (edge->GetEndVertex()->GetPosition() - edge->GetStartVertex()->GetPosition()).Length();
    }
  }
  if (length > 0.0) m_point.x = (meet - a.origin).Dot(a.direction) / length;
}

// Used where the crossing is a whole line: point tells which place on the cut is meant, kept as
// fractions of the face. The face has to come first, because EvaluateIntersection looks for the
// section plane in the second path.
AnchorPoint::AnchorPoint(CEntity* first, CEntity* second, const CPoint3d& point) : m_kind(kAnchorIntersection) {
  m_path1.Append(first);
  m_path2.Append(second);
  CPoint3d meet;
  CLine3d line;
  if (IntersectAnchorLeaves(first, CTransformation3d(), second, CTransformation3d(), meet, line) != 2) return;
  if (const auto* face = apd::As<CFace>(first)) FaceAnchorFractions(*face, point, m_point.x, m_point.y);
}

AnchorPoint::AnchorPoint(const CInstancePath& path, const CPoint3d& point) : m_kind(kAnchorInstanceOrigin) {
  // Brings the point out through the path's placements; with no instances it is taken as given.
  m_point = path.GetInstanceCount() > 0 ? path.GetTransform().TransformedPoint(point) : point;
  for (CEntity* instance : path.GetInstances()) m_path1.Push(instance);
  m_path1.Append(path.GetLeafEntity());
}

// --- evaluation ------------------------------------------------------------------------------------

CPoint3d AnchorPoint::EvaluateLocal() const {
  // Results are in the coordinates of the definition that holds the leaf; Evaluate applies the
  // instance path. The class id is tested before each downcast is used, so a null leaf or one of
  // the wrong type falls through to the default point.
  CEntity* leaf = m_path1.GetLeafEntity();
  const int32_t id = apd::ClassIdOf(leaf);
  switch (m_kind) {
    case kAnchorFreePoint:
    case kAnchorInstanceOrigin:
      return m_point;
    case kAnchorVertex:
      if (id == kClassVertex) return apd::As<CVertex>(leaf)->GetPosition();
      break;
    case kAnchorGuidePoint:
      if (id == kClassConstructionPoint) return apd::As<CConstructionPoint>(leaf)->GetPosition();
      break;
    case kAnchorEdgeMidpoint:
    case kAnchorEdgePoint:
      if (id == kClassEdge) {
        const auto* edge = apd::As<CEdge>(leaf);
        if (edge->GetStartVertex() == nullptr || edge->GetEndVertex() == nullptr) break;
        const double t = m_kind == kAnchorEdgeMidpoint ? 0.5 : m_point.x;
        const CPoint3d& s = edge->GetStartVertex()->GetPosition();
        const CPoint3d& e = edge->GetEndVertex()->GetPosition();
        // This weighted form lands exactly on the end vertices at t = 0 and t = 1, which adding a
        // scaled difference to the start need not do in floating point.
        return {(1.0 - t) * s.x + t * e.x, (1.0 - t) * s.y + t * e.y, (1.0 - t) * s.z + t * e.z};
      }
      break;
    case kAnchorGuideLinePoint:
      if (id == kClassConstructionLine) {
        kestor::geometry::CLine3d line;
        apd::As<CConstructionLine>(leaf)->GetLine(line);
        return line.origin + line.direction * m_point.x;
      }
      break;
    case kAnchorFacePoint:
      if (id == kClassFace) {
        const auto* face = apd::As<CFace>(leaf);
        apd::FaceFrame frame;
        if (!apd::MakeFaceFrame(*face, frame)) break;
        double w = 0.0, h = 0.0;
        apd::FaceExtent(*face, frame, w, h);
        // Scales the fractions by the current extent, so the anchor moves in proportion when the
        // face is resized.
        return frame.ToModel(CPoint3d(m_point.x * w, m_point.y * h, 0.0));
      }
      break;
    case kAnchorImagePoint:
      if (id == kClassImage) {
        const auto* image = apd::As<CImage>(leaf);
        // Back from fractions to pixels, then through the image's own placement. Instances above
        // the image are applied later by Evaluate.
        return image->GetTransform().TransformedPoint(
            CPoint3d(m_point.x * image->GetPixelWidth(), m_point.y * image->GetPixelHeight(), 0.0));
      }
      break;
    case kAnchorArcCenter:
      if (id == kClassArcCurve) return apd::As<CArcCurve>(leaf)->GetArc()->center;
      break;
    case kAnchorSectionPlanePoint:
      if (id == kClassSectionPlane) return apd::As<CSectionPlane>(leaf)->GetPlane().Project(m_point);
      break;
    default:
      break;
  }
  return {};
}

// Computes the model position and refreshes m_cached. Instance origins and intersections apply
// their path transforms themselves; the other kinds get theirs here, so adding it to EvaluateLocal
// would apply it twice.
CPoint3d AnchorPoint::Evaluate() {
  if (m_kind == kAnchorImagePoint) {
    const auto* image = apd::As<CImage>(m_path1.GetLeafEntity());
    // An image without a definition keeps its last cached position instead of being recomputed.
    if (image != nullptr && image->GetPlacedComponent() == nullptr) return m_cached;
  }
  CPoint3d r;
  if (m_kind == kAnchorInstanceOrigin) {
    r = EvaluateInstanceOrigin();
  } else if (m_kind == kAnchorIntersection) {
    r = EvaluateIntersection();
  } else {
    r = EvaluateLocal();
    if (m_path1.GetInstanceCount() > 0) r = m_path1.GetTransform().TransformedPoint(r);
  }
  m_cached = r;
  return r;
}

CPoint3d AnchorPoint::EvaluateInstanceOrigin() const {
  // With no placement left there is no origin to follow, so the stored point stands in.
  if (m_path1.GetInstanceCount() == 0) return m_point;
  CEntity* first = m_path1.GetInstances().front();
  CModelContext* model = first != nullptr ? first->GetModel() : nullptr;
  // While the first placement's definition is being edited its content is seen in its axes.
  if (const IActiveEditPath* active = GetActiveEditPath(model)) {
    const auto* placement = dynamic_cast<const CPlacementBase*>(first);
    const CComponentBase* definition = placement != nullptr ? placement->GetPlacedComponent() : nullptr;
    if (definition != nullptr && active->IsOnActivePath(definition)) {
      const CComponent* component = apd::PlacedComponentOf(first);
      // The axes origin comes from the component. A definition of another type has no such axes
      // here and gives the default point.
      return component != nullptr ? component->GetAxesTransform().TransformedPoint(CPoint3d()) : CPoint3d();
    }
  }
  // Outside editing, the anchor is the definition's origin carried through the placements.
  return m_path1.GetTransform().TransformedPoint(CPoint3d());
}

CPoint3d AnchorPoint::EvaluateIntersection() const {
  CEntity* first = m_path1.GetLeafEntity();
  CEntity* second = m_path2.GetLeafEntity();
  const CTransformation3d t1 = m_path1.GetTransform();
  const CTransformation3d t2 = m_path2.GetTransform();
  CPoint3d meet;
  CLine3d line;
  const int32_t found = IntersectAnchorLeaves(first, t1, second, t2, meet, line);
  // A miss, or a result that is a line, leaves the default point.
  CPoint3d r = found == 1 ? meet : CPoint3d();
  if (apd::As<CSectionPlane>(second) == nullptr) return r;
  // Against a section plane: a face anchor lies on the cut line, nearest its stored point; an
  // edge anchor where the edge crosses the plane. A guide line keeps the point where it crosses.
  if (const auto* face = apd::As<CFace>(first)) {
    if (found != 2) return {};
    const CPoint3d onFace = apd::FacePointOfFractions(*face, m_point.x, m_point.y);
    // The cut line is in outer coordinates while the fractions give a point in the face's own. The
    // line is taken inside, the nearest point is found there, and the result is mapped out again.
    const CLine3d local = t1.isIdentity ? line : t1.Inverse().TransformedLine(line);
    return t1.TransformedPoint(local.ClosestPoint(onFace));
  }
  if (apd::As<CEdge>(first) != nullptr) return found == 1 ? meet : CPoint3d();
  return r;
}

// Maps the last evaluated position back inside the path. It doesn't re-evaluate, which lets
// callers recover where the point was before the geometry changed.
CPoint3d AnchorPoint::GetLocalPosition() const {
  if (m_path1.GetInstanceCount() == 0) return m_cached;
  return m_path1.GetTransform().Inverse().TransformedPoint(m_cached);
}

// Holds the position and refits the fractions to the face's present frame and extent. Calling
// Evaluate between the geometry change and this would overwrite the cached position with old
// fractions applied to the new frame, and the point would jump.
void AnchorPoint::RecomputeFaceFractions() {
  if (auto* face = apd::As<CFace>(m_path1.GetLeafEntity())) {
    FaceAnchorFractions(*face, GetLocalPosition(), m_point.x, m_point.y);
    m_point.z = 0.0;
  }
}

// Other kinds take their position from the entities they refer to, so just the free point moves
// here.
void AnchorPoint::Transform(const CTransformation3d& transformation) {
  if (m_kind == kAnchorFreePoint) transformation.TransformPoint(m_point);
}

// --- archive ----------------------------------------------------------------------------------------

void AnchorPoint::Write(CArchive& archive) {
  // A detached anchor is written as a free point at its cached position with null references and
  // empty paths. The field order matches the normal record, so Read needs no special case. The
  // flag is cleared, so this form applies to one write.
  if (m_detached) {
    archive.WriteInt32(kAnchorFreePoint).WriteInt32(kRecordVersion);
    archive.WritePoint3d(m_cached);
    archive.WriteObject(nullptr);
    archive.WriteObject(nullptr);
    archive.WriteInt32(0).WriteInt32(0);
    m_detached = false;
    return;
  }
  // Order matters: kind, version, point, both leaves, then the instance count and instances of
  // each path. Read consumes them in the same order.
  archive.WriteInt32(static_cast<uint32_t>(m_kind)).WriteInt32(kRecordVersion);
  archive.WritePoint3d(m_point);
  archive.WriteObject(m_path1.GetLeafEntity());
  archive.WriteObject(m_path2.GetLeafEntity());
  for (const CInstancePath* path : {&m_path1, &m_path2}) {
    archive.WriteInt32(static_cast<uint32_t>(path->GetInstanceCount()));
    for (CEntity* instance : path->GetInstances()) archive.WriteObject(instance);
  }
}

void AnchorPoint::Read(CArchive& archive) {
  const auto readInstances = [&](CInstancePath& path) {
    int32_t count = 0;
    archive.ReadInt32(count);
    // A negative count has to be stopped before the cast below, which would turn it into a huge
    // unsigned number.
    if (count < 0) {
      kestor::mfc::ThrowArchiveException(kestor::mfc::CArchiveException::kGeneric, archive.GetFilePath().c_str());
    }
    // The count is checked at two bytes per reference before the loop reads anything.
    archive.CheckReadCount(static_cast<uint64_t>(count), apd::kMinReferenceBytes);
    for (int32_t i = 0; i < count; ++i) {
      CComponentInstance* instance = nullptr;
      archive >> instance;
      path.Push(instance);
    }
  };
  *this = AnchorPoint();
  // The version decides which fields follow: the second leaf exists from 1 on, the second path's
  // instances from 4 on. Reading one that isn't there would shift everything after it.
  int32_t version = 0;
  archive.ReadInt32(m_kind).ReadInt32(version);
  archive.ReadPoint3d(m_point);
  CEntity* leaf = nullptr;
  archive >> leaf;
  m_path1.Append(leaf);
  if (version >= 1) {
    CEntity* second = nullptr;
    archive >> second;
    m_path2.Append(second);
  }
  readInstances(m_path1);
  if (version >= 4) readInstances(m_path2);

  // Older records listed the image itself as the innermost instance.
  if (version < 2 && m_kind == kAnchorImagePoint && apd::As<CImage>(m_path1.GetLeafEntity()) != nullptr &&
      m_path1.GetInstanceCount() > 0) {
    // Dropped because the leaf already supplies the image's transform in EvaluateLocal; left in
    // the path, it would be applied twice.
    m_path1.PopInstance();
  }
  // Older face anchors held coordinates in the face's plane frame; they become fractions. The
  // face's loops may not be read yet (its record can follow), so this waits for the load's end.
  if (version < 3 && m_kind == kAnchorFacePoint) {
    if (const auto* face = apd::As<CFace>(m_path1.GetLeafEntity())) {
      const CPoint3d stored = m_point;
      // The callback holds a raw this, so the anchor has to stay alive at the same address until
      // the load ends. The point is captured by value so that the conversion can tell whether the
      // anchor changed in between.
      archive.AtLoadEnd([this, face, stored] { ConvertPlaneFramePoint(face, stored); });
    }
  }
}

void AnchorPoint::ConvertPlaneFramePoint(const CFace* face, const CPoint3d& stored) {
  // Something replaced the anchor meanwhile: nothing to convert.
  if (m_kind != kAnchorFacePoint || m_path1.GetLeafEntity() != face || m_point.x != stored.x ||
      m_point.y != stored.y || m_point.z != stored.z) {
    return;
  }
  const CLoop* loop = face->GetOuterLoop();
  const CEdgeUse* use = loop != nullptr ? loop->GetFirstUse() : nullptr;
  if (use == nullptr || use->GetStartVertex() == nullptr) return;
  // The old coordinates belong to the frame this function derives from origin and normal alone.
  // Its x axis need not run along the first edge use, so MakeFaceFrame can't be used to read them.
  const CTransformation3d frame =
      CTransformation3d::FromOriginZAxis(use->GetStartVertex()->GetPosition(), face->GetNormal());
  // First to a position in the face's definition, then to fractions of its extent.
  const CPoint3d p = frame.TransformedPoint(CPoint3d(stored.x, stored.y, 0.0));
  FaceAnchorFractions(*face, p, m_point.x, m_point.y);
  m_point.z = 0.0;
}

// --- references --------------------------------------------------------------------------------------

void AnchorPoint::AddBackReferences(CEntity* owner) const {
  CBackReferenceTable* table = apd::ActiveTable();
  if (table == nullptr || owner == nullptr) return;
  apd::ForEachReferenced(m_path1, m_path2, [&](CEntity* target) { table->Add(target, owner); });
}

// Works from the current paths, so it has to run before they are altered; afterwards the old
// targets could no longer be found and their entries would stay in the table.
void AnchorPoint::RemoveBackReferences(CEntity* owner) const {
  CModelContext* model = GetActiveModel();
  CBackReferenceTable* table = model != nullptr ? model->FindBackReferenceTable() : nullptr;
  if (table == nullptr || !table->IsEnabled() || owner == nullptr) return;
  apd::ForEachReferenced(m_path1, m_path2, [&](CEntity* target) { table->RemoveReferrer(target, owner); });
}

bool AnchorPoint::ReferencesEntity(const CEntity* entity) const {
  if (entity == nullptr) return false;
  if (m_path1.GetLeafEntity() == entity || m_path2.GetLeafEntity() == entity) return true;
  for (const CInstancePath* path : {&m_path1, &m_path2}) {
    for (const CEntity* instance : path->GetInstances()) {
      if (instance == entity) return true;
    }
  }
  return false;
}

// Tests just the outermost entry of each path: for instances [A, B] and a leaf, A decides, since
// the others lie inside it. An empty path passes, so a free point without references fits any set.
bool AnchorPoint::AreReferencesIn(const CEntitySet& set) const {
  for (const CInstancePath* path : {&m_path1, &m_path2}) {
    const CEntity* outermost = apd::OutermostEntry(*path);
    if (outermost != nullptr && !set.Contains(outermost)) return false;
  }
  return true;
}

// With outermost false the first entry of each path is left out: instances [A, B] with leaf F give
// B and F instead of A, B and F. A path without instances has its leaf as first entry, so then it
// gives nothing.
void AnchorPoint::CollectReferencedInstances(CEntitySet& set, bool outermost) const {
  if (m_detached) return;
  for (const CInstancePath* path : {&m_path1, &m_path2}) {
    std::vector<CEntity*> entries = path->GetInstances();
    if (path->GetLeafEntity() != nullptr) entries.push_back(path->GetLeafEntity());
    for (std::size_t i = outermost ? 0 : 1; i < entries.size(); ++i) set.Insert(entries[i]);
  }
}

// Returns the instances of the first path without its leaf.
CInstancePath AnchorPoint::GetPath() const {
  CInstancePath path;
  for (CEntity* instance : m_path1.GetInstances()) path.Push(instance);
  return path;
}

// Adds the given placements inside the ones already present and keeps the leaf: [A] extended by
// [B] becomes [A, B].
void AnchorPoint::SetInstances(const CInstancePath& path) {
  CInstancePath rebuilt;
  for (CEntity* instance : m_path1.GetInstances()) rebuilt.Push(instance);
  for (CEntity* entry : path.GetInstances()) {
    // Component instances, groups and images join the path; anything else ends it. The path's
    // leaf is no placement of it (an image leaf is the entity pointed at).
    if (!IsPlacementClassId(apd::ClassIdOf(entry))) break;
    rebuilt.Push(entry);
  }
  rebuilt.Append(m_path1.GetLeafEntity());
  m_path1 = rebuilt;
}

// Turns the anchor into a free point at its last cached position. References go first because the
// assignment wipes the paths they are found through, and the position is copied out because the
// assignment replaces m_cached as well.
void AnchorPoint::Detach(CEntity* owner) {
  RemoveBackReferences(owner);
  if (owner != nullptr) owner->SetChanged();
  const CPoint3d at = m_cached;
  *this = AnchorPoint(at);
  m_cached = at;
}

// Returns true when the anchor accepts the event, false when it doesn't apply. The type behind
// data depends on the code: an entity for most, a list of faces when a face is replaced by
// several. Passing the wrong one breaks the casts.
bool AnchorPoint::OnReferencedEntityChanged(CEntity* owner, int32_t code, CEntity* entity, void* data) {
  if (owner == nullptr) return false;
  if (entity == nullptr && code != 8) return false;
  auto* replacement = static_cast<CEntity*>(data);
  // Drops the references under the old leaf before setting the new one. It doesn't add any back:
  // each use has to be followed by AddBackReferences.
  const auto moveLeaf = [&](CInstancePath& path, CEntity* leaf) {
    RemoveBackReferences(owner);
    owner->SetChanged();
    path.Append(leaf);
  };
  switch (code) {
    case 2:  // erased
      if (!ReferencesEntity(entity)) return false;
      Detach(owner);
      return true;
    case 3: {  // merged into the data
      if (replacement == nullptr) return false;
      CInstancePath* path = m_path1.GetLeafEntity() == entity   ? &m_path1
                            : m_path2.GetLeafEntity() == entity ? &m_path2
                                                                : nullptr;
      if (path == nullptr) return false;
      moveLeaf(*path, replacement);
      // The stored fractions belong to the former face's frame, so they are refitted to the new
      // leaf at the cached position.
      if (m_kind == kAnchorFacePoint) RecomputeFaceFractions();
      AddBackReferences(owner);
      return true;
    }
    case 4: {  // face split; the data is the new face
      if (m_path1.GetLeafEntity() != entity && m_path2.GetLeafEntity() != entity) return false;
      // An intersection keeps its leaves and is simply evaluated again against them.
      if (m_kind == kAnchorIntersection) return true;
      if (m_kind != kAnchorFacePoint) return false;
      auto* newFace = apd::As<CFace>(replacement);
      if (apd::As<CFace>(m_path1.GetLeafEntity()) == nullptr || newFace == nullptr ||
          newFace == m_path1.GetLeafEntity()) {
        return false;
      }
      // The anchor moves to the new face when its cached position is classified there as 1, and
      // otherwise stays on the old one. The split changes the old outline too, so the fractions
      // are refitted in both cases.
      if (CFaceProjection2d(newFace).ClassifyPoint(GetLocalPosition()) == 1) {
        moveLeaf(m_path1, newFace);
        AddBackReferences(owner);
      }
      RecomputeFaceFractions();
      return true;
    }
    case 5:  // curve changed
      return true;
    case 6: {  // replaced by several; the data is the list of new faces (or the new entity)
      if (m_path1.GetLeafEntity() != entity || entity == nullptr) return false;
      const int32_t id = apd::ClassIdOf(entity);
      if (id == kClassFace) {
        const auto* faces = static_cast<const std::vector<CFace*>*>(data);
        bool taken = false;
        if (faces != nullptr) {
          const CPoint3d local = GetLocalPosition();
          for (CFace* face : *faces) {
            if (face == nullptr) continue;
            // A single replacement is taken without testing the position; among several, the
            // classification decides.
            if (faces->size() == 1 || CFaceProjection2d(face).ClassifyPoint(local) == 1) {
              moveLeaf(m_path1, face);
              AddBackReferences(owner);
              taken = true;
            }
            RecomputeFaceFractions();
          }
        }
        // No face took the point, so it is frozen where it was last evaluated.
        if (!taken) Detach(owner);
        return true;
      }
      // For a vertex or edge, data is the new entity itself, not a list.
      if (id == kClassVertex || id == kClassEdge) {
        moveLeaf(m_path1, replacement);
        AddBackReferences(owner);
        return true;
      }
      return false;
    }
    case 7:  // face reversed: the frame changed, the position stays
      if (m_kind != kAnchorFacePoint || m_path1.GetLeafEntity() != entity || apd::As<CFace>(entity) == nullptr) {
        return false;
      }
      // Reversal flips the normal and with it the frame, so unchanged fractions would name another
      // place on the face.
      owner->SetChanged();
      RecomputeFaceFractions();
      return true;
    // Detaches without looking at the entity, which is why a null one is let through for this code
    // above.
    case 8:
      Detach(owner);
      return true;
    default:
      return false;
  }
}

void AnchorPoint::OnInstanceExploded(CEntity* owner, CEntity* instance, const void* copyMap) {
  const bool isImage = apd::As<CImage>(instance) != nullptr;
  const bool starts = (m_path1.GetInstanceCount() > 0 && m_path1.GetInstances().front() == instance) ||
                      (m_path2.GetInstanceCount() > 0 && m_path2.GetInstances().front() == instance);
  // An instance deeper in a path is ignored, because the placement around it still stands. Images
  // go on in either case.
  if (!starts && !isImage) return;
  if (owner != nullptr) owner->SetChanged();
  // Has to come before the paths are rewritten; AddBackReferences at the end registers what
  // remains.
  RemoveBackReferences(owner);
  if (isImage) {
    m_path1.Append(nullptr);
    m_kind = kAnchorFreePoint;
    m_point = m_cached;
  }
  const auto* copies = static_cast<const EntityCopyMap*>(copyMap);
  m_path1 = apd::WithoutFirstInstance(m_path1, copies);
  m_path2 = apd::WithoutFirstInstance(m_path2, copies);
  AddBackReferences(owner);
}

// Keeps the anchor valid when its entities move into a new instance, by making that instance the
// outermost entry: [B] becomes [instance, B]. One referenced entity in the set is enough to
// trigger it.
void AnchorPoint::OnEntitiesMovedIntoInstance(CEntity* owner, const CEntitySet& set, CEntity* instance) {
  bool referenced = false;
  apd::ForEachReferenced(m_path1, m_path2, [&](CEntity* entity) { referenced = referenced || set.Contains(entity); });
  if (!referenced) return;
  RemoveBackReferences(owner);
  if (owner != nullptr) owner->SetChanged();
  const auto prepend = [instance](CInstancePath& path) {
    CInstancePath rebuilt;
    rebuilt.Push(instance);
    for (CEntity* entry : path.GetInstances()) rebuilt.Push(entry);
    rebuilt.Append(path.GetLeafEntity());
    path = rebuilt;
  };
  prepend(m_path1);
  // A section plane is left outside the new instance. An empty second path is left alone as well:
  // wrapping it would give instances without a leaf, which CheckValidity rejects.
  if (m_path2.GetLeafEntity() != nullptr && apd::As<CSectionPlane>(m_path2.GetLeafEntity()) == nullptr) {
    prepend(m_path2);
  }
  AddBackReferences(owner);
}

CPlane3d AnchorPoint::GetPlane() const {
  CEntity* leaf = m_path1.GetLeafEntity();
  // Kinds without a plane of their own get z = 0, mapped through the path like the rest; HasPlane
  // tells the cases apart.
  CPlane3d plane(0.0, 0.0, 1.0, 0.0);
  if (m_kind == kAnchorFacePoint && apd::As<CFace>(leaf) != nullptr) {
    plane = apd::As<CFace>(leaf)->GetPlane();
  } else if (m_kind == kAnchorImagePoint && apd::As<CImage>(leaf) != nullptr) {
    const CTransformation3d placement = apd::As<CImage>(leaf)->GetTransform();
    const CPoint3d origin = placement.TransformedPoint(CPoint3d());
    const CUnitVector3d normal = placement.ZAxis();
    // The last coefficient is minus the distance of the plane along its normal: an image at
    // (0,0,5) facing z gives 0, 0, 1, -5, which is zero at z = 5.
    plane = CPlane3d(normal.x, normal.y, normal.z, -normal.Dot(origin - CPoint3d()));
  } else if (m_kind == kAnchorArcCenter && apd::As<CArcCurve>(leaf) != nullptr) {
    plane = apd::As<CArcCurve>(leaf)->GetArc()->plane;
  }
  if (m_path1.GetInstanceCount() > 0) m_path1.GetTransform().TransformPlane(plane);
  return plane;
}

bool AnchorPoint::HasPlane() const noexcept {
  return m_kind == kAnchorFacePoint || m_kind == kAnchorImagePoint || m_kind == kAnchorArcCenter;
}

CLine3d AnchorPoint::GetLine() {
  CEntity* leaf = m_path1.GetLeafEntity();
  CLine3d line;
  const bool lineKind = m_kind == kAnchorEdgeMidpoint || m_kind == kAnchorEdgePoint || m_kind == kAnchorGuideLinePoint;
  // The identity is passed because the path's transform is applied once at the end.
  const bool fromLeaf = lineKind && apd::LineOf(leaf, CTransformation3d(), line);
  if (!fromLeaf && m_kind == kAnchorArcCenter && apd::As<CArcCurve>(leaf) != nullptr) {
    const kestor::geometry::CArc3d* arc = apd::As<CArcCurve>(leaf)->GetArc();
    line = CLine3d(arc->center, CUnitVector3d(arc->Normal()));
  } else if (!fromLeaf) {
    // Evaluate has to run first, since GetLocalPosition reads the cached position that it
    // refreshes.
    const CPoint3d at = Evaluate();
    // The path maps the line below: start from the position inside it.
    line = CLine3d(GetLocalPosition(), CUnitVector3d(at - CPoint3d()));
  }
  if (m_path1.GetInstanceCount() > 0) line = m_path1.GetTransform().TransformedLine(line);
  return line;
}

// True for the kinds whose line comes from the geometry itself. GetLine still answers for the
// others, with a direction built from the position.
bool AnchorPoint::HasLine() const noexcept {
  return m_kind == kAnchorEdgeMidpoint || m_kind == kAnchorEdgePoint || m_kind == kAnchorGuideLinePoint ||
         m_kind == kAnchorArcCenter;
}

void AnchorPoint::ReplaceReferencedEntity(CEntity* owner, CEntity* old, CEntity* replacement) {
  if (old == nullptr) return;
  if (replacement == nullptr) {
    Detach(owner);
    return;
  }
  if (m_path1.GetLeafEntity() == old) m_path1.Append(replacement);
  // The second path accepts drawing elements alone; another kind of replacement clears its leaf.
  if (m_path2.GetLeafEntity() == old) m_path2.Append(replacement->IsDrawingElement() ? replacement : nullptr);
  if (apd::As<CComponentInstance>(old) != nullptr) {
    // Null when the replacement is no component instance; the matching entries are then set to
    // null, and ForEachReferenced skips them.
    CEntity* instance = apd::As<CComponentInstance>(replacement);
    for (CInstancePath* path : {&m_path1, &m_path2}) {
      for (int32_t i = 0; i < path->GetInstanceCount(); ++i) {
        if (path->GetInstances()[static_cast<std::size_t>(i)] == old) path->SetAt(i, instance);
      }
    }
  }
}

// Checks two things: that the table lists owner under each referenced entity, and that the paths
// match the real nesting. The result is false for a problem found, even when fix has just repaired
// it.
bool AnchorPoint::CheckValidity(CEntity* owner, bool fix) {
  bool result = true;
  CModelContext* model = owner != nullptr ? owner->GetModel() : nullptr;
  if (CBackReferenceTable* table = model != nullptr ? model->FindBackReferenceTable() : nullptr) {
    apd::ForEachReferenced(m_path1, m_path2, [&](CEntity* target) {
      if (apd::HoldsReferrer(*table, target, owner)) return;
      result = false;
      if (fix) table->Add(target, owner);
    });
  }
  if (m_kind == kAnchorInstanceOrigin) return result;
  const auto nested = [&](const CInstancePath& path) {
    if (path.IsEmpty()) return true;
    if (path.GetLeafEntity() == nullptr && path.GetInstanceCount() > 0) return false;
    const auto& instances = path.GetInstances();
    const CEntity* inner = path.GetLeafEntity();
    // Walks from the leaf outwards. For instances [A, B] and leaf F, F has to lie in the
    // definition B places, B in the one A places, and A beside the owner. A path entry that is no
    // component instance fails.
    for (std::size_t i = instances.size(); i-- > 0;) {
      const auto* placement = apd::As<CComponentInstance>(instances[i]);
      if (placement == nullptr || inner->GetParentComponent() != placement->GetPlacedComponent()) return false;
      inner = instances[i];
    }
    return owner == nullptr || inner->GetParentComponent() == owner->GetParentComponent();
  };
  if (!nested(m_path1) || !nested(m_path2)) {
    if (fix) {
      // Refreshes the cached position so that Detach freezes the point where it evaluates now, not
      // where it was earlier.
      Evaluate();
      Detach(owner);
    }
    return false;
  }
  return result;
}
