// 2D transformations: the kernel keeps them in single precision, so every input is rounded to
// float before the kernel computes, and the result is widened back by the conversion.
#include "ValueConversion.h"
#include "ValueShapes.h"
#include "plandrix/PDTransformation2D.h"

// The exported functions are defined inside this file's namespace (a C name is the same function
// wherever it is defined), so that its helpers need no qualification and leak nowhere. They
// repeat PD_EXPORT: the visibility of the global declaration does not reach them here.
namespace plandrix::pdapi::transformations_2d_detail {

using kestor::geometry::CTransformation2d;

float Single(double value) { return kestor::geometry::ToSingle(value); }

extern "C" {

PD_EXPORT PDResult PDTransformation2DTranslation(PDTransformation2D* out, const PDVector2D* vector) {
  return UnaryValue(vector, out, [](const PDVector2D& v) {
    return FromCore(CTransformation2d::Translation(Single(v.x), Single(v.y)));
  });
}

PD_EXPORT PDResult PDTransformation2DScale(PDTransformation2D* out, double scale) {
  return BuildValue(out, [scale] { return FromCore(CTransformation2d::Scaling(Single(scale))); });
}

PD_EXPORT PDResult PDTransformation2DNonUniformScale(PDTransformation2D* out, double x, double y) {
  return BuildValue(out, [x, y] { return FromCore(CTransformation2d::NonUniformScaling(Single(x), Single(y))); });
}

PD_EXPORT PDResult PDTransformation2DScaleAboutPoint(PDTransformation2D* out, const PDPoint2D* point, double scale) {
  return UnaryValue(point, out, [scale](const PDPoint2D& p) {
    return FromCore(CTransformation2d::ScalingAboutPoint(Single(p.x), Single(p.y), Single(scale), Single(scale)));
  });
}

PD_EXPORT PDResult PDTransformation2DNonUniformScaleAboutPoint(PDTransformation2D* out, const PDPoint2D* point,
                                                               double x, double y) {
  return UnaryValue(point, out, [x, y](const PDPoint2D& p) {
    return FromCore(CTransformation2d::ScalingAboutPoint(Single(p.x), Single(p.y), Single(x), Single(y)));
  });
}

PD_EXPORT PDResult PDTransformation2DRotation(PDTransformation2D* out, const PDPoint2D* point, double angle) {
  return UnaryValue(point, out, [angle](const PDPoint2D& p) {
    return FromCore(CTransformation2d::RotationAboutPoint(Single(p.x), Single(p.y), Single(angle)));
  });
}

PD_EXPORT PDResult PDTransformation2DMultiply(const PDTransformation2D* t1, const PDTransformation2D* t2,
                                              PDTransformation2D* out) {
  return Run([&] {
    CheckInput(t1);
    CheckInput(t2);
    CheckOutput(out);
    *out = FromCore(ToCore(*t1) * ToCore(*t2));
  });
}

PD_EXPORT PDResult PDTransformation2DGetInverse(const PDTransformation2D* transformation, PDTransformation2D* out) {
  return UnaryValue(transformation, out, [](const PDTransformation2D& t) {
    CTransformation2d inverse = ToCore(t);
    if (!inverse.Invert()) Fail(PD_ERROR_INVALID_ARGUMENT);
    return FromCore(inverse);
  });
}

// On the caller's doubles: a member that rounds to 1 or 0 in float does not count.
PD_EXPORT PDResult PDTransformation2DIsIdentity(const PDTransformation2D* transformation, bool* identity) {
  return UnaryValue(transformation, identity, [](const PDTransformation2D& t) {
    return t.a == 1.0 && t.b == 0.0 && t.c == 0.0 && t.d == 1.0 && t.tx == 0.0 && t.ty == 0.0;
  });
}

}  // extern "C"

}  // namespace plandrix::pdapi::transformations_2d_detail
