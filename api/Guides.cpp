// Guide lines and guide points: construction geometry made, read and released by the caller.
#include "ApiFrame.h"
#include "ConstructionGeometry.h"
#include "OperationScope.h"
#include "ValueConversion.h"
#include "plandrix/PDGuideLine.h"
#include "plandrix/PDGuidePoint.h"

namespace plandrix::pdapi::guides_detail {

namespace geo = kestor::geometry;

// The cast does not test the type of the entity, so a reference must have passed its check before
// it comes here.
CConstructionLine* GuideLineOf(PDGuideLineRef guide) noexcept {
  return static_cast<CConstructionLine*>(EntityOf(guide));
}
CConstructionPoint* GuidePointOf(PDGuidePointRef guide) noexcept {
  return static_cast<CConstructionPoint*>(EntityOf(guide));
}

// The erase of a free guide. A guide that a container holds stays: erasing it would leave the
// container with a freed element. Without an operation of the caller open nothing records the
// erase, so recording is off for it and the guide is deleted.
template <class Ref>
PDResult EraseGuide(Ref* guide) {
  return Run([&] {
    CheckRelease(guide);
    CEntity* entity = EntityOf(*guide);
    // Tested before anything is changed, so a refused guide stays in its container and the
    // caller's reference stays usable.
    if (entity->GetParent() != nullptr) Fail(PD_ERROR_INVALID_INPUT);
    {
      // The inner block ends the scope right after the erase, so the suspension covers nothing
      // else.
      OperationScope scope = OperationScope::SuspendUndoOnly();
      entity->Erase();
    }
    // Reached only after the erase has succeeded, so a failed call does not lose the caller's
    // reference.
    guide->ptr = nullptr;
  });
}

// guide 2, out 3; then *out = read(guide).
template <class Out, class Read>
PDResult ReadGuidePoint(PDGuidePointRef guide, Out* out, Read&& read) noexcept {
  return Run([&] {
    CheckSubject(guide);
    CheckOutput(out);
    // The value is read into a local first; if reading throws, the caller's output keeps its old
    // content.
    const Out result = read(*GuidePointOf(guide));
    *out = result;
  });
}

}  // namespace plandrix::pdapi::guides_detail

// The entry points stand outside the namespaces, so each one brings the helpers in for its own
// body.
#define PD_GUIDES_USE_FRAME        \
  using namespace plandrix::pdapi; \
  using namespace plandrix::pdapi::guides_detail

extern "C" {

PDResult PDGuideLineCreateFinite(PDGuideLineRef* guide, const PDPoint3D* start, const PDPoint3D* end) {
  PD_GUIDES_USE_FRAME;
  return Run([&] {
    CheckCreate(guide);
    CheckInput(start);
    CheckInput(end);
    *guide = EntityRef<PDGuideLineRef>(new CConstructionLine(ToCore(*start), ToCore(*end)));
  });
}

PDResult PDGuideLineCreateInfinite(PDGuideLineRef* guide, const PDPoint3D* point, const PDVector3D* direction) {
  PD_GUIDES_USE_FRAME;
  return Run([&] {
    CheckCreate(guide);
    CheckInput(point);
    CheckInput(direction);
    const geo::CPoint3d origin = ToCore(*point);
    // Only the direction counts, not its length: (0, 0, 5) gives the same line as (0, 0, 1).
    const geo::CUnitVector3d unit = geo::CUnitVector3d::FromPoints(origin, origin + ToCore(*direction));
    const geo::CBoundedLine3d line = geo::CBoundedLine3d::FromLine(geo::CLine3d{origin, unit}, true, true);
    *guide = EntityRef<PDGuideLineRef>(new CConstructionLine(line));
  });
}

// The meaning of the returned direction depends on the infinite flag. A finite guide returns the
// whole way from its origin to its end, an infinite one the direction stored in its line. The
// outputs are checked before the first is written.
PDResult PDGuideLineGetData(PDGuideLineRef guide, PDPoint3D* point, PDVector3D* direction, bool* infinite) {
  PD_GUIDES_USE_FRAME;
  return Run([&] {
    CheckSubject(guide);
    CheckOutput(point);
    CheckOutput(direction);
    CheckOutput(infinite);
    const CConstructionLine& line = *GuideLineOf(guide);
    const geo::CBoundedLine3d& bounded = line.GetBoundedLine();
    const bool unbounded = line.IsInfinite();
    geo::CVector3d along = bounded.direction;
    if (!unbounded) {
      geo::CPoint3d end;
      bounded.EndPoint(end);
      // Point plus direction is then the end of the guide. An origin of (1, 0, 0) and an end of
      // (4, 0, 0) give the direction (3, 0, 0), so the length is kept as well.
      along = end - bounded.origin;
    }
    *point = FromCore(bounded.origin);
    *direction = FromCore(along);
    *infinite = unbounded;
  });
}

PDResult PDGuideLineRelease(PDGuideLineRef* guide) {
  PD_GUIDES_USE_FRAME;
  return EraseGuide(guide);
}

PDResult PDGuidePointCreate(PDGuidePointRef* guide, const PDPoint3D* position) {
  PD_GUIDES_USE_FRAME;
  return Run([&] {
    CheckCreate(guide);
    CheckInput(position);
    *guide = EntityRef<PDGuidePointRef>(new CConstructionPoint(ToCore(*position)));
  });
}

PDResult PDGuidePointGetPosition(PDGuidePointRef guide, PDPoint3D* position) {
  PD_GUIDES_USE_FRAME;
  // The conversion runs inside ReadGuidePoint, after the guide and the output have been checked;
  // the lambda can therefore use the point directly.
  return ReadGuidePoint(guide, position, [](const CConstructionPoint& p) { return FromCore(p.GetPosition()); });
}

PDResult PDGuidePointGetFromPosition(PDGuidePointRef guide, PDPoint3D* from_position) {
  PD_GUIDES_USE_FRAME;
  return ReadGuidePoint(guide, from_position, [](const CConstructionPoint& p) { return FromCore(p.GetFromPosition()); });
}

PDResult PDGuidePointGetDisplayAsLine(PDGuidePointRef guide, bool* display_as_line) {
  PD_GUIDES_USE_FRAME;
  return ReadGuidePoint(guide, display_as_line, [](const CConstructionPoint& p) { return p.IsDisplayedAsLine(); });
}

PDResult PDGuidePointRelease(PDGuidePointRef* guide) {
  PD_GUIDES_USE_FRAME;
  return EraseGuide(guide);
}

}  // extern "C"

#undef PD_GUIDES_USE_FRAME
