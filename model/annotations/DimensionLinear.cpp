/*
 * Measures the distance between two anchor points and lays out the dimension line in a plane set
 * by a normal and an x axis. GetFrame turns the start anchor, those axes and the alignment into a
 * local frame, and GetPoints expresses the geometry in it; text placement, measured length, screen
 * size and bounds are all worked out from these two. The setters leave the object alone when the
 * value is unchanged and otherwise call SetChanged before writing. Anchors that refer to entities
 * are registered in back references under this object, so swapping or replacing an anchor has to
 * keep those registrations in step with it.
 */
#include "DimensionLinear.h"

#include "Archive.h"
#include "BackReferenceTable.h"
#include "ComponentBase.h"
#include "DimensionStyle.h"
#include "EntitySet.h"
#include "FileFormatVersion.h"
#include "UnitsOptions.h"
#include "Validity.h"
#include "Vertex.h"
#include "VersionMap.h"
#include "ViewInterfaces.h"

#include <cmath>
#include <numbers>
#include <utility>

using kestor::geometry::CPlane3d;
using kestor::geometry::CPoint3d;
using kestor::geometry::CTransformation3d;
using kestor::geometry::CUnitVector3d;
using kestor::geometry::CVector3d;
using kestor::mfc::CArchive;
using kestor::utils::kestor_ustring;

// Schema 6 is the newest layout that the reading half of Serialize knows. A change to the stored
// fields needs a higher number here and a matching version branch there, or older records will be
// read out of step.
PD_IMPLEMENT_PERSISTENT_CLASS(CDimensionLinear, CDimension, kestor::mfc::VersionableSchema(6))

namespace dimension_linear_detail {

// Serves both as the per-component tolerance for direction vectors and as the distance at which
// two anchors count as the same point.
constexpr double kSettingTolerance = 0.001;

// Compares component by component, not by angle. A NaN component makes the vectors differ, because
// every comparison with NaN is false.
bool SameVector(const CVector3d& a, const CVector3d& b) {
  return std::fabs(a.x - b.x) < kSettingTolerance && std::fabs(a.y - b.y) < kSettingTolerance &&
         std::fabs(a.z - b.z) < kSettingTolerance;
}

bool IsUnitVector(const CVector3d& v) {
  return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z) &&
         std::fabs(v.x * v.x + v.y * v.y + v.z * v.z - 1.0) <= 1e-6;
}

// The instance path the context draws through; identity without a context.
CTransformation3d PathTransformOf(const IDrawingContext* context) {
  return context != nullptr ? context->GetInstancePathTransform() : CTransformation3d();
}

}  // namespace dimension_linear_detail

namespace dld = dimension_linear_detail;

// --- construction --------------------------------------------------------------------------------

CDimensionLinear::CDimensionLinear(const CDimensionLinear& other)
    : CDimension(other),
      m_start(other.m_start),
      m_end(other.m_end),
      m_normal(other.m_normal),
      m_xAxis(other.m_xAxis),
      m_alignment(other.m_alignment),
      m_yPosition(other.m_yPosition),
      m_xPosition(other.m_xPosition),
      m_verticalAlignment(other.m_verticalAlignment) {}

CDimensionLinear::CDimensionLinear(const AnchorPoint& start, const AnchorPoint& end) : m_start(start), m_end(end) {
  m_start.AddBackReferences(this);
  m_end.AddBackReferences(this);
}

// --- anchors and settings ----------------------------------------------------------------------------

void CDimensionLinear::SetAnchor(AnchorPoint& slot, const AnchorPoint& anchor) {
  // The old anchor's registrations must go before the slot is overwritten, since the slot is what
  // knows which entities they belong to.
  if (slot.GetKind() > kAnchorFreePoint) slot.RemoveBackReferences(this);
  SetChanged();
  slot = anchor;
  if (slot.GetKind() >= kAnchorVertex) slot.AddBackReferences(this);
}

void CDimensionLinear::SetStartAnchor(const AnchorPoint& anchor) { SetAnchor(m_start, anchor); }
void CDimensionLinear::SetEndAnchor(const AnchorPoint& anchor) { SetAnchor(m_end, anchor); }

void CDimensionLinear::SetNormal(const CUnitVector3d& normal) {
  // The comparison is with the stored normal, so a change below 0.001 in every component is
  // dropped, while a series of small steps takes effect once their sum reaches that limit. Only
  // the normal changes here: GetFrame crosses it with m_xAxis, so a caller that tilts the plane
  // must supply a fitting x axis too.
  if (dld::SameVector(normal, m_normal)) return;
  SetChanged();
  m_normal = normal;
}

void CDimensionLinear::SetXAxis(const CUnitVector3d& xAxis) {
  if (dld::SameVector(xAxis, m_xAxis)) return;
  SetChanged();
  m_xAxis = xAxis;
}

void CDimensionLinear::SetAlignment(int32_t alignment) {
  if (alignment == m_alignment) return;
  SetChanged();
  m_alignment = alignment;
}

void CDimensionLinear::SetVerticalAlignment(int32_t alignment) {
  if (alignment == m_verticalAlignment) return;
  SetChanged();
  m_verticalAlignment = alignment;
}

void CDimensionLinear::SetXPosition(double x) {
  if (x == m_xPosition) return;
  SetChanged();
  m_xPosition = x;
}

void CDimensionLinear::SetYPosition(double y) {
  if (y == m_yPosition) return;
  SetChanged();
  m_yPosition = y;
}

// Puts the dimension line through a model point by taking the point's y in the local frame.
// GetFrame does not use m_yPosition, so the result does not depend on where the line was before. A
// point at (7, 3) in the frame gives a position of 3.
void CDimensionLinear::SetYPositionThrough(const CPoint3d& point) {
  SetYPosition(GetFrame().Inverse().TransformedPoint(point).y);
}

// Stores the side as the sign of m_xPosition: -1 is before the start, 0 the middle, 1 past the
// end. Other values are ignored. GetOffsetSide reads it back by sign alone, so a stored -2.5 also
// reports -1.
void CDimensionLinear::SetHorizontalAlignment(int32_t side) {
  if (side < -1 || side > 1) return;
  SetXPosition(static_cast<double>(side));
}

int32_t CDimensionLinear::GetOffsetSide() const noexcept {
  if (m_xPosition < 0.0) return -1;
  return m_xPosition > 0.0 ? 1 : 0;
}

// --- frame -----------------------------------------------------------------------------------------

CTransformation3d CDimensionLinear::GetFrame() const {
  const CPoint3d origin = m_start.Evaluate();
  const CVector3d y = m_normal.CrossProduct(m_xAxis);
  const CTransformation3d base = CTransformation3d::FromAxes(m_xAxis, y, m_normal, origin);
  switch (m_alignment) {
    // Turns the base frame about its normal until the end anchor lies on local x. With the end at
    // (3, 4) in the base frame the angle is atan2(4, 3), about 53.13 degrees, and the end lands at
    // (5, 0). If the anchors coincide, atan2(0, 0) is 0 and the base frame stays as it is.
    case kAligned: {
      const CPoint3d end = base.Inverse().TransformedPoint(m_end.Evaluate());
      return base * CTransformation3d::Rotation(CPoint3d(), CUnitVector3d(0, 0, 1), std::atan2(end.y, end.x));
    }
    case kAlongX:
      return base;
    // A quarter turn makes base y the local x, so an end at (3, 4) in the base frame becomes (4,
    // -3) and the measured span is 4. Under kAlongX the same end gives 3.
    case kAlongY:
      return base * CTransformation3d::Rotation(CPoint3d(), CUnitVector3d(0, 0, 1), std::numbers::pi / 2.0);
    // An alignment outside the three known values yields the identity frame; CheckValidity reports
    // such values and can reset them.
    default:
      return {};
  }
}

// Returns points in the local frame, in an order other methods index by number: 0 and 1 are the
// anchors flattened to z = 0, 2 and 3 the ends of the dimension line, 4 and 5 the anchors with
// their z kept. With the start at the origin, the end at (4, -3) and m_yPosition 2, the line runs
// from (0, 2) to (4, 2).
std::array<CPoint3d, 6> CDimensionLinear::GetPoints() const {
  const CTransformation3d inverse = GetFrame().Inverse();
  const CPoint3d p1 = inverse.TransformedPoint(m_start.Evaluate());
  const CPoint3d p2 = inverse.TransformedPoint(m_end.Evaluate());
  return {CPoint3d(p1.x, p1.y, 0.0), CPoint3d(p2.x, p2.y, 0.0), CPoint3d(p1.x, p1.y + m_yPosition, 0.0),
          CPoint3d(p2.x, m_yPosition, 0.0), p1, p2};
}

// The result is in the local frame, so callers must apply GetFrame to place it. For a line from
// (0, 3) to (10, 3) and a text height of 2, the middle is (5, 3), the side past the end gives (12,
// 3) and the side before the start gives (-2, 3).
CPoint3d CDimensionLinear::GetTextPoint(const IDrawingContext* context) const {
  const std::array<CPoint3d, 6> points = GetPoints();
  const CPoint3d& lineStart = points[2];
  const CPoint3d& lineEnd = points[3];
  if (m_xPosition == 0.0) {
    return {0.5 * (lineStart.x + lineEnd.x), 0.5 * (lineStart.y + lineEnd.y), 0.5 * (lineStart.z + lineEnd.z)};
  }
  const bool beforeStart = m_xPosition < 0.0;
  const CPoint3d& end = beforeStart ? lineStart : lineEnd;
  CVector3d along = lineEnd - lineStart;
  // A line of zero length has no direction, so local x stands in for it.
  if (!along.Normalize()) along = CVector3d(1.0, 0.0, 0.0);
  if (beforeStart) along = -along;
  // The text height is asked for at a point in model space, so the line end goes through the frame
  // and then the instance path before the call.
  const CPoint3d inModel = (dld::PathTransformOf(context) * GetFrame()).TransformedPoint(end);
  return end.Offset(GetTextHeightAt(context, inModel), along);
}

// --- dimension operations -------------------------------------------------------------------------------

CPlane3d CDimensionLinear::GetPlane() const {
  const CPoint3d p1 = m_start.Evaluate();
  CPlane3d plane;
  plane.SetPointNormal(p1, m_normal);
  return plane;
}

// Halfway between the anchors themselves; the offset of the dimension line plays no part.
CPoint3d CDimensionLinear::GetMidpoint() const {
  const CPoint3d a = m_start.Evaluate();
  const CPoint3d b = m_end.Evaluate();
  return {0.5 * a.x + 0.5 * b.x, 0.5 * a.y + 0.5 * b.y, 0.5 * a.z + 0.5 * b.z};
}

bool CDimensionLinear::IsAttached() const { return !m_start.IsFreePoint() && !m_end.IsFreePoint(); }

void CDimensionLinear::ApplyStyle(CDimensionStyle* style) {
  CDimension::ApplyStyle(style);
  // Runs after the base class has taken the style. A null style leaves the vertical alignment as
  // it was.
  if (style != nullptr) SetVerticalAlignment(style->GetTextPosition());
}

bool CDimensionLinear::ReferencesEntity(const CEntity* entity) const {
  return m_start.ReferencesEntity(entity) || m_end.ReferencesEntity(entity);
}

void CDimensionLinear::CollectReferencedInstances(CEntitySet& set, bool outermost) const {
  m_start.CollectReferencedInstances(set, outermost);
  m_end.CollectReferencedInstances(set, outermost);
}

void CDimensionLinear::ReplaceReferencedEntity(CEntity* old, CEntity* replacement) {
  m_start.ReplaceReferencedEntity(this, old, replacement);
  m_end.ReplaceReferencedEntity(this, old, replacement);
}

void CDimensionLinear::OnInstanceExploded(CEntity* instance, const EntityCopyMap* copies) {
  m_start.OnInstanceExploded(this, instance, copies);
  m_end.OnInstanceExploded(this, instance, copies);
}

void CDimensionLinear::OnEntitiesMovedIntoInstance(const CEntitySet& set, CEntity* instance) {
  m_start.OnEntitiesMovedIntoInstance(this, set, instance);
  m_end.OnEntitiesMovedIntoInstance(this, set, instance);
}

void CDimensionLinear::OnEntitiesErased(const CEntitySet& set, bool markOnly) {
  for (AnchorPoint* anchor : {&m_start, &m_end}) {
    if (anchor->AreReferencesIn(set)) continue;
    if (markOnly) {
      anchor->SetDetached(true);
    } else {
      anchor->Detach(this);
    }
  }
}

// The placements are applied to both line ends before measuring, so scaling shows in the text: a
// span of 4 under a placement that doubles size is formatted as 8. Spans of 1e-10 or less are
// formatted as exactly zero.
kestor_ustring CDimensionLinear::GetMeasuredTextThrough(const CTransformation3d& placements) const {
  const std::array<CPoint3d, 6> points = GetPoints();
  const CTransformation3d toModel = placements * GetFrame();
  const CVector3d span = toModel.TransformedPoint(points[3]) - toModel.TransformedPoint(points[2]);
  const double squared = span.Dot(span);
  const double length = squared > 1e-20 ? std::sqrt(squared) : 0.0;
  return TrimLengthText(GetModelUnitsInfo(GetModel()).FormatLength(length));
}

int32_t CDimensionLinear::GetScreenSize(const IDrawingContext* context) const {
  if (context == nullptr) return 0;
  const std::array<CPoint3d, 6> points = GetPoints();
  const CTransformation3d frame = GetFrame();
  const double length = (frame.TransformedPoint(points[3]) - frame.TransformedPoint(points[2])).Length();
  const CPoint3d at = (context->GetInstancePathTransform() * frame).TransformedPoint(GetTextPoint(context));
  const double pixel = context->GetModelLengthOfPixels(at, 1.0);
  // Written as a negated comparison so that NaN is rejected along with zero and negative values,
  // before the division. A length of 100 at 0.5 per pixel gives 200.
  if (!(pixel > 0.0)) return 0;
  return static_cast<int32_t>(length / pixel);
}

void CDimensionLinear::TransformWithMode(const CTransformation3d& transformation, int32_t secondMode,
                                         int32_t followMode) {
  if (transformation.isIdentity) return;
  // The line's place is taken in the frame before the move and expressed in the frame after it:
  // taking it from the moved frame would move it twice.
  const CTransformation3d before = GetFrame();
  SetChanged();
  m_start.Transform(transformation);
  m_end.Transform(transformation);
  transformation.TransformUnitVector(m_normal);
  transformation.TransformUnitVector(m_xAxis);
  // Carries coordinates from the old frame to the new one: out through the old frame, through the
  // transformation, back in through the new frame. A plain move gives the identity, so the offset
  // stays; a uniform scale by 2 turns an offset of 3 into 6.
  const CTransformation3d there = GetFrame().Inverse() * transformation * before;
  double y = m_yPosition;
  // The first case maps the line's position as a point, so a shift between the frames counts; the
  // second maps only the offset as a vector, so it does not. In other combinations the offset
  // keeps its number.
  if (followMode == 2 && secondMode != 2) {
    y = there.TransformedPoint(CPoint3d(m_xPosition, m_yPosition, 0.0)).y;
  } else if (secondMode == 4 || (followMode == 3 && secondMode == 3)) {
    y = there.TransformedVector(CVector3d(0.0, m_yPosition, 0.0)).y;
  }
  SetYPosition(y);
}

// Covers the six layout points, including the anchors with their true z. The text adds nothing
// here.
void CDimensionLinear::AccumulateBoundsTransformed(const CTransformation3d& transformation,
                                                   kestor::geometry::CBoundingBox3d& box) const {
  const CTransformation3d toBox = transformation * GetFrame();
  for (const CPoint3d& p : GetPoints()) box.Add(toBox.TransformedPoint(p));
}

// --- entity operations ------------------------------------------------------------------------------------

bool CDimensionLinear::GatherRelated(CEntitySet& set) {
  // The dimension joins a set only when the references of both anchors are already in it. The test
  // for itself prevents a second pass through the base class.
  if (set.Contains(this) || !m_start.AreReferencesIn(set) || !m_end.AreReferencesIn(set)) return false;
  return CDrawingElement::GatherRelated(set);
}

CEntity* CDimensionLinear::Clone() const { return new CDimensionLinear(*this); }

// For another linear dimension the fields are swapped, not copied, so the other object ends up
// with this one's former values. An entity of a different class only goes through the base class.
void CDimensionLinear::CopyFrom(CEntity& other) {
  auto* linear = kestor::mfc::DynamicDowncast<CDimensionLinear>(&other);
  if (linear == nullptr) {
    CDimension::CopyFrom(other);
    return;
  }
  // Registrations are removed while the old anchors are still in place and added again after the
  // swaps, so that they match the anchors held at each moment.
  DetachReferences();
  CDimension::CopyFrom(other);
  std::swap(m_start, linear->m_start);
  std::swap(m_end, linear->m_end);
  std::swap(m_normal, linear->m_normal);
  std::swap(m_xAxis, linear->m_xAxis);
  std::swap(m_alignment, linear->m_alignment);
  std::swap(m_yPosition, linear->m_yPosition);
  std::swap(m_xPosition, linear->m_xPosition);
  std::swap(m_verticalAlignment, linear->m_verticalAlignment);
  AttachReferences();
}

void CDimensionLinear::AttachReferences() {
  m_start.AddBackReferences(this);
  m_end.AddBackReferences(this);
}

void CDimensionLinear::DetachReferences() {
  m_start.RemoveBackReferences(this);
  m_end.RemoveBackReferences(this);
}

void CDimensionLinear::OnReferencedEntityChanged(int32_t code, CEntity* target, void* data) {
  const bool changed = m_start.OnReferencedEntityChanged(this, code, target, data) ||
                       m_end.OnReferencedEntityChanged(this, code, target, data);
  // Compares evaluated positions, so the anchors may refer to different entities and still count
  // as collapsed when they meet within the tolerance.
  if (!changed || !m_start.Evaluate().IsEqual(m_end.Evaluate(), dld::kSettingTolerance)) return;
  // Erasing here would free the dimension while the table still walks its referrers (it may be
  // listed again for the same target): wait until the delivery is over.
  RunAfterBackReferenceDelivery(this, [this] { EraseWhenCollapsed(); });
}

void CDimensionLinear::EraseWhenCollapsed() {
  // The state is tested again because this runs later than the change that queued it: the
  // dimension may be gone, or the anchors may have moved apart.
  if (IsDestroyed() || !m_start.Evaluate().IsEqual(m_end.Evaluate(), dld::kSettingTolerance)) return;
  // Must come before the removal, which can free this object while other queued steps still hold
  // its pointer.
  CancelBackReferenceSteps(this);
  if (auto* component = dynamic_cast<CComponentBase*>(GetParent())) RemoveFromComponent(component);
}

// --- archive -------------------------------------------------------------------------------------------

void CDimensionLinear::Serialize(CArchive& archive) {
  if (archive.IsStoring()) {
    CDimension::Serialize(archive);
    m_start.Write(archive);
    m_end.Write(archive);
    archive.WriteUnitVector3d(m_normal).WriteUnitVector3d(m_xAxis);
    archive.WriteInt32(static_cast<uint32_t>(m_alignment));
    archive.WriteDouble(m_yPosition).WriteDouble(m_xPosition);
    // Last in the record and written only for newer file formats, so older ones end at the x
    // position.
    if (kestor::mfc::IsFileFormatAtLeast6000(kestor::mfc::GetFileFormatVersion())) {
      archive.WriteInt32(static_cast<uint32_t>(m_verticalAlignment));
    }
    return;
  }
  // The version of the record being read decides which fields are present. Each branch must
  // consume exactly what that version stored, or every later read is shifted.
  const int32_t v = kestor::mfc::GetFileClassVersion(&s_runtimeClass);
  // The oldest records have neither the dimension part nor the drawing-element part.
  if (v >= 2) CDimension::Serialize(archive);
  // Version 0 stored bare vertex pointers; they are wrapped into anchors so the rest of the class
  // sees one form.
  if (v == 0) {
    CVertex* start = nullptr;
    CVertex* end = nullptr;
    archive >> start >> end;
    m_start = AnchorPoint(start);
    m_end = AnchorPoint(end);
  } else {
    m_start.Read(archive);
    m_end.Read(archive);
  }
  archive.ReadUnitVector3d(m_normal);
  if (v >= 4) {
    archive.ReadUnitVector3d(m_xAxis);
  } else {
    // An angle about the normal from the normal's arbitrary x axis.
    double angle = 0.0;
    archive.ReadDouble(angle);
    CUnitVector3d x, y;
    m_normal.GetArbitraryAxes(x, y);
    // The two arbitrary axes are perpendicular unit vectors, so the sum has unit length too. An
    // angle of 0 gives x, and a quarter turn gives y.
    m_xAxis = CUnitVector3d(x * std::cos(angle) + y * std::sin(angle));
  }
  archive.ReadInt32(m_alignment).ReadDouble(m_yPosition);
  if (v >= 3) archive.ReadDouble(m_xPosition);
  // Versions 3 and 4 contain an x position that is read to keep the stream in place and then
  // discarded, so their text is centred. Version 5 is the first whose value is kept.
  if (v <= 4) m_xPosition = 0.0;
  if (v >= 6) {
    archive.ReadInt32(m_verticalAlignment);
  } else if (const CDimensionStyle* style = GetStyle()) {
    m_verticalAlignment = style->GetTextPosition();
  }
  // Registration waits until both anchors are loaded. Nothing is detached on this path, so it
  // expects an object whose anchors were not registered before.
  AttachReferences();
}

// --- validity ----------------------------------------------------------------------------------------------

int32_t CDimensionLinear::CheckValidity(int32_t mode, ValidityCache* cache) {
  return RunValidityCheck(
      this, &s_runtimeClass, "CDimensionLinear", cache, false, [&] { return CDimension::CheckValidity(mode, cache); },
      [&] {
        int32_t result = kValid;
        const kestor_ustring name = GetDisplayName();
        // Anchors are checked only outside a save and with a cache at hand; the checks below need
        // nothing but this object's own values.
        if (mode != kValidityReportForSave && cache != nullptr) {
          if (!m_start.CheckValidity(this, mode == kValidityRepair)) {
            AppendValidityProblem("Point reference 1 for %s is not valid\n", name.c_str());
            return static_cast<int32_t>(kInvalid);
          }
          if (!m_end.CheckValidity(this, mode == kValidityRepair)) {
            AppendValidityProblem("Point reference 2 for %s is not valid\n", name.c_str());
            return static_cast<int32_t>(kInvalid);
          }
        }
        if (!dld::IsUnitVector(m_normal)) {
          AppendValidityProblem("The normal vector for %s is not valid\n", name.c_str());
          return static_cast<int32_t>(kInvalid);
        }
        if (!dld::IsUnitVector(m_xAxis)) {
          AppendValidityProblem("The X axis for %s is not valid \n", name.c_str());
          return static_cast<int32_t>(kInvalid);
        }
        // The cast catches negative values as well, since -1 becomes 4294967295. This is the only
        // problem here with a default to fall back on: once repaired the result stays kValid,
        // otherwise it is kRepairable and the remaining checks still run.
        if (static_cast<uint32_t>(m_alignment) > 2) {
          AppendValidityProblem("The dimension type for %s is not valid", name.c_str());
          if (ReportValidityFixOrEndLine(this, mode)) {
            SetChanged();
            m_alignment = kAlongX;
          } else {
            result = kRepairable;
          }
        }
        if (!std::isfinite(m_yPosition)) {
          AppendValidityProblem("The Y position for %s is not valid\n", name.c_str());
          return static_cast<int32_t>(kInvalid);
        }
        if (!std::isfinite(m_xPosition)) {
          AppendValidityProblem("The X position for %s is not valid\n", name.c_str());
          return static_cast<int32_t>(kInvalid);
        }
        return result;
      });
}
