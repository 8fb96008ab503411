// 3D transformations: built, combined, queried and interpolated by the kernel's transformation,
// converted in and out by the one rule of PDTransformation.
#include <cmath>

#include "ValueConversion.h"
#include "ValueShapes.h"
#include "plandrix/PDTransformation.h"

// The exported functions are defined inside this file's namespace (a C name is the same function
// wherever it is defined), so that its helpers need no qualification and leak nowhere. They
// repeat PD_EXPORT: the visibility of the global declaration does not reach them here.
namespace plandrix::pdapi::transformations_detail {

namespace geo = kestor::geometry;
using geo::CTransformation3d;

// The constructors about a point take the negated point, as callers have always had it.
geo::CPoint3d Negated(const PDPoint3D& p) { return {-p.x, -p.y, -p.z}; }

extern "C" {

// --- constructors ----------------------------------------------------------------------------------

PD_EXPORT PDResult PDTransformationTranslation(PDTransformation* out, const PDVector3D* vector) {
  return UnaryValue(vector, out,
                    [](const PDVector3D& v) { return FromCore(CTransformation3d::Translation(ToCore(v))); });
}

PD_EXPORT PDResult PDTransformationScale(PDTransformation* out, double scale) {
  // The one factor goes to all three axes: a scale of 2 is the same call as the non-uniform
  // function makes for 2, 2, 2.
  return BuildValue(out, [scale] { return FromCore(CTransformation3d::Scaling(scale, scale, scale)); });
}

PD_EXPORT PDResult PDTransformationNonUniformScale(PDTransformation* out, double x, double y, double z) {
  return BuildValue(out, [&] { return FromCore(CTransformation3d::Scaling(x, y, z)); });
}

PD_EXPORT PDResult PDTransformationScaleAboutPoint(PDTransformation* out, const PDPoint3D* point, double scale) {
  return UnaryValue(point, out, [scale](const PDPoint3D& p) {
    // The kernel gets the negated point: (1, 2, 3) goes in as (-1, -2, -3). Passing it unchanged
    // would move the fixed point for existing callers.
    return FromCore(CTransformation3d::ScalingAboutPoint(Negated(p), scale, scale, scale));
  });
}

PD_EXPORT PDResult PDTransformationNonUniformScaleAboutPoint(PDTransformation* out, const PDPoint3D* point, double x,
                                                             double y, double z) {
  return UnaryValue(point, out, [&](const PDPoint3D& p) {
    // Must negate the point just as the uniform version does, or equal factors would give two
    // different results.
    return FromCore(CTransformation3d::ScalingAboutPoint(Negated(p), x, y, z));
  });
}

PD_EXPORT PDResult PDTransformationRotation(PDTransformation* out, const PDPoint3D* point, const PDVector3D* axis,
                                            double angle) {
  return BinaryValue(point, axis, out, [angle](const PDPoint3D& p, const PDVector3D& a) {
    // Here the point is not negated, unlike in the scalings and the two functions below. The axis
    // goes through ToDirection rather than ToCore, and the angle is handed on without a change of
    // unit.
    return FromCore(CTransformation3d::Rotation(ToCore(p), ToDirection(a), angle));
  });
}

PD_EXPORT PDResult PDTransformationSetFromPointAndAxes(PDTransformation* out, const PDPoint3D* point,
                                                       const PDVector3D* xAxis, const PDVector3D* yAxis,
                                                       const PDVector3D* zAxis) {
  return Run([&] {
    // The output is checked ahead of the inputs, so with several null pointers the output's error
    // is the one reported. Nothing is written until all five have passed.
    CheckOutput(out);
    CheckInput(point);
    CheckInput(xAxis);
    CheckInput(yAxis);
    CheckInput(zAxis);
    *out = FromCore(
        CTransformation3d::FromAxes(ToDirection(*xAxis), ToDirection(*yAxis), ToDirection(*zAxis), Negated(*point)));
  });
}

PD_EXPORT PDResult PDTransformationSetFromPointAndNormal(PDTransformation* out, const PDPoint3D* point,
                                                         const PDVector3D* normal) {
  // Takes the same negated point as PDTransformationSetFromPointAndAxes, but only the z direction
  // is given; the kernel chooses the other two axes.
  return Run([&] {
    CheckOutput(out);
    CheckInput(point);
    CheckInput(normal);
    *out = FromCore(CTransformation3d::FromOriginZAxis(Negated(*point), ToDirection(*normal)));
  });
}

// --- operations and queries --------------------------------------------------------------------------

PD_EXPORT PDResult PDTransformationMultiply(const PDTransformation* t1, const PDTransformation* t2,
                                            PDTransformation* out) {
  // The order of the operands matters, as a product of transformations is not commutative: t1
  // stays on the left. The product is complete before it is stored, so out may point to t1 or t2.
  return Run([&] {
    CheckInput(t1);
    CheckInput(t2);
    CheckOutput(out);
    *out = FromCore(ToCore(*t1) * ToCore(*t2));
  });
}

PD_EXPORT PDResult PDTransformationGetInverse(const PDTransformation* transformation, PDTransformation* out) {
  return UnaryValue(transformation, out, [](const PDTransformation& t) {
    // Converted once, so that the tests and the inverse work on the same value. The test for an
    // infinite scale is needed besides IsInvertible, which does not catch it.
    const CTransformation3d core = ToCore(t);
    // A weight of 0 makes the stored scale infinite, which the scale test lets through; its
    // "inverse" would be NaN and infinity reported as success.
    if (!core.IsInvertible() || std::isinf(core.s)) Fail(PD_ERROR_INVALID_ARGUMENT);
    return FromCore(core.Inverse());
  });
}

PD_EXPORT PDResult PDTransformationInterpolate(PDTransformation* out, const PDTransformation* t1,
                                               const PDTransformation* t2, double weight) {
  return BinaryValue(t1, t2, out, [weight](const PDTransformation& first, const PDTransformation& second) {
    // Both ends are allowed: 0 and 1 pass, while -0.1 and 1.2 give PD_ERROR_OUT_OF_RANGE instead
    // of being extrapolated or clamped.
    if (weight < 0.0 || weight > 1.0) Fail(PD_ERROR_OUT_OF_RANGE);
    CTransformation3d result;
    // The kernel fills its first argument instead of returning a value, hence the local result
    // that is converted afterwards.
    CTransformation3d::Interpolate(result, ToCore(first), ToCore(second), weight);
    return FromCore(result);
  });
}

PD_EXPORT PDResult PDTransformationIsIdentity(const PDTransformation* transformation, bool* identity) {
  // Decided by the kernel on the converted value, unlike the 2D test, which compares the caller's
  // own doubles.
  return UnaryValue(transformation, identity, [](const PDTransformation& t) { return ToCore(t).IsIdentity(); });
}

PD_EXPORT PDResult PDTransformationIsMirrored(const PDTransformation* transformation, bool* mirrored) {
  return UnaryValue(transformation, mirrored, [](const PDTransformation& t) { return ToCore(t).IsMirrored(); });
}

PD_EXPORT PDResult PDTransformationGetOrigin(const PDTransformation* transformation, PDPoint3D* origin) {
  // FromCore is chosen by the kernel's return type: Origin has to yield a PDPoint3D, while the
  // three axis queries below yield a PDVector3D.
  return UnaryValue(transformation, origin, [](const PDTransformation& t) { return FromCore(ToCore(t).Origin()); });
}

PD_EXPORT PDResult PDTransformationGetXAxis(const PDTransformation* transformation, PDVector3D* axis) {
  return UnaryValue(transformation, axis, [](const PDTransformation& t) { return FromCore(ToCore(t).XAxis()); });
}

PD_EXPORT PDResult PDTransformationGetYAxis(const PDTransformation* transformation, PDVector3D* axis) {
  return UnaryValue(transformation, axis, [](const PDTransformation& t) { return FromCore(ToCore(t).YAxis()); });
}

PD_EXPORT PDResult PDTransformationGetZAxis(const PDTransformation* transformation, PDVector3D* axis) {
  return UnaryValue(transformation, axis, [](const PDTransformation& t) { return FromCore(ToCore(t).ZAxis()); });
}

PD_EXPORT PDResult PDTransformationGetZRotation(const PDTransformation* transformation, double* angle) {
  // The angle is a plain double and is passed on as the kernel gives it, with no conversion of
  // unit, just as PDTransformationRotation takes its angle.
  return UnaryValue(transformation, angle, [](const PDTransformation& t) { return ToCore(t).ZRotation(); });
}

}  // extern "C"

}  // namespace plandrix::pdapi::transformations_detail
