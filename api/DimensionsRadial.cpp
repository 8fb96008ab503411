// Radial dimensions: put on an arc curve through an instance path, radius or diameter, and the
// leader.
#include "AnnotationAnchors.h"
#include "ApiFrame.h"
#include "ArcCurve.h"
#include "DimensionRadial.h"
#include "InstancePaths.h"
#include "ValueConversion.h"
#include "plandrix/PDDimensionRadial.h"

#include <cmath>

namespace plandrix::pdapi::radial_dimensions_detail {

using kestor::geometry::CPoint3d;

// The leader distance of a new dimension.
constexpr double kNewLeaderDistance = 1.5;

CDimensionRadial* RadialOf(PDDimensionRadialRef dimension) noexcept {
  return static_cast<CDimensionRadial*>(EntityOf(dimension));
}

// dimension 2, out 3; then *out = read(dimension).
template <class Out, class Read>
PDResult ReadRadial(PDDimensionRadialRef dimension, Out* out, Read&& read) noexcept {
  return Run([&] {
    CheckSubject(dimension);
    CheckOutput(out);
    const Out result = read(*RadialOf(dimension));
    *out = result;
  });
}

struct LeaderPoints {
  CPoint3d breakPoint, arrowPoint, oppositePoint;
};
LeaderPoints PointsOf(const CDimensionRadial& dimension) {
  LeaderPoints points;
  dimension.GetLeaderPoints(points.breakPoint, points.arrowPoint, points.oppositePoint);
  return points;
}

}  // namespace plandrix::pdapi::radial_dimensions_detail

#define PD_RADIAL_DIMENSIONS_USE_FRAME \
  using namespace plandrix::pdapi;     \
  using namespace plandrix::pdapi::radial_dimensions_detail

extern "C" {

PDResult PDDimensionRadialCreate(PDDimensionRadialRef* dimension, PDInstancePathRef path) {
  PD_RADIAL_DIMENSIONS_USE_FRAME;
  return Run([&] {
    CheckCreate(dimension);
    CheckSubject(path);
    auto* made = new CDimensionRadial;
    struct Discard {
      CDimensionRadial* dimension;
      ~Discard() {
        if (dimension != nullptr) ReleaseAnnotation(*dimension);
      }
    } discard{made};
    if (const PDResult code = SetRadialDimensionCurve(*made, *InstancePathOf(path)); code != PD_ERROR_NONE) {
      return code;
    }
    made->SetLeaderRatio(kNewLeaderDistance);
    discard.dimension = nullptr;
    *dimension = EntityRef<PDDimensionRadialRef>(made);
    return PD_ERROR_NONE;
  });
}

PDResult PDDimensionRadialRelease(PDDimensionRadialRef* dimension) {
  PD_RADIAL_DIMENSIONS_USE_FRAME;
  return Run([&] {
    CheckRelease(dimension);
    ReleaseAnnotation(*RadialOf(*dimension));
    dimension->ptr = nullptr;
  });
}

PDResult PDDimensionRadialGetCurveInstancePath(PDDimensionRadialRef dimension, PDInstancePathRef* path) {
  PD_RADIAL_DIMENSIONS_USE_FRAME;
  return Run([&] {
    CheckSubject(dimension);
    CheckOutput(path);
    const CDimensionRadial& d = *RadialOf(dimension);
    CInstancePath& out = CallerPathAt(path);
    out.Clear();
    CInstancePath edit;
    if (GetAnnotationEditPath(&d, edit)) out = edit;
    out.Append(d.GetArcCurve());
  });
}

PDResult PDDimensionRadialSetCurveInstancePath(PDDimensionRadialRef dimension, PDInstancePathRef path) {
  PD_RADIAL_DIMENSIONS_USE_FRAME;
  return Run([&] {
    CheckSubject(path);
    CheckSubject(dimension);
    return SetRadialDimensionCurve(*RadialOf(dimension), *InstancePathOf(path));
  });
}

PDResult PDDimensionRadialGetDiameter(PDDimensionRadialRef dimension, bool* is_diameter) {
  PD_RADIAL_DIMENSIONS_USE_FRAME;
  return ReadRadial(dimension, is_diameter, [](const CDimensionRadial& d) { return d.IsDiameter(); });
}

PDResult PDDimensionRadialSetDiameter(PDDimensionRadialRef dimension, bool is_diameter) {
  PD_RADIAL_DIMENSIONS_USE_FRAME;
  return Run([&] {
    CheckSubject(dimension);
    RadialOf(dimension)->SetDiameter(is_diameter);
  });
}

PDResult PDDimensionRadialGetLeaderPoints(PDDimensionRadialRef dimension, PDPoint3D points[3]) {
  PD_RADIAL_DIMENSIONS_USE_FRAME;
  return Run([&] {
    CheckSubject(dimension);
    CheckOutput(points);
    const LeaderPoints leader = PointsOf(*RadialOf(dimension));
    points[0] = FromCore(leader.breakPoint);
    points[1] = FromCore(leader.arrowPoint);
    points[2] = FromCore(leader.oppositePoint);
  });
}

PDResult PDDimensionRadialGetLeaderBreakPoint(PDDimensionRadialRef dimension, PDPoint3D* point) {
  PD_RADIAL_DIMENSIONS_USE_FRAME;
  return ReadRadial(dimension, point, [](const CDimensionRadial& d) { return FromCore(PointsOf(d).breakPoint); });
}

PDResult PDDimensionRadialSetLeaderBreakPoint(PDDimensionRadialRef dimension, const PDPoint3D* point) {
  PD_RADIAL_DIMENSIONS_USE_FRAME;
  return Run([&] {
    CheckInput(point);
    CheckSubject(dimension);
    CDimensionRadial& d = *RadialOf(dimension);
    // Without a radius the distance has no measure: it would be stored as a NaN or infinity.
    const double radius = d.GetArc().radius;
    if (!(radius > 0.0) || !std::isfinite(radius)) Fail(PD_ERROR_OUT_OF_RANGE);
    d.SetLeaderBreakPoint(ToCore(*point), false, false);
  });
}

}  // extern "C"

#undef PD_RADIAL_DIMENSIONS_USE_FRAME
