// Linear dimensions: made from two anchored ends, their frame, position and alignments.
#include "AnnotationAnchors.h"
#include "ApiFrame.h"
#include "DimensionLinear.h"
#include "InstancePaths.h"
#include "ValueConversion.h"
#include "plandrix/PDDimensionLinear.h"

#include <memory>

namespace plandrix::pdapi::linear_dimensions_detail {

using kestor::geometry::CPoint3d;
using kestor::geometry::CVector3d;

CDimensionLinear* LinearOf(PDDimensionLinearRef dimension) noexcept {
  return static_cast<CDimensionLinear*>(EntityOf(dimension));
}

// Interface value at each core value of the alignment, and of the vertical alignment; -1 where a
// core value has none.
constexpr int kAlignmentOfCore[] = {0, 2, 1};
constexpr int kVerticalOfCore[] = {1, 0, -1, 2};
constexpr int32_t kCoreOfVertical[] = {1, 0, 3};
// Position x of each horizontal alignment.
constexpr int32_t kSideOfHorizontal[] = {0, -1, 1};

template <std::size_t N>
int InterfaceValue(const int (&table)[N], int32_t core) {
  const int value = core >= 0 && static_cast<std::size_t>(core) < N ? table[core] : -1;
  if (value < 0) Fail(PD_ERROR_OUT_OF_RANGE);
  return value;
}

template <std::size_t N>
int32_t CoreValue(const int32_t (&table)[N], int value) {
  if (value < 0 || static_cast<std::size_t>(value) >= N) Fail(PD_ERROR_OUT_OF_RANGE);
  return table[value];
}

// dimension 2, out 3; then *out = read(dimension).
template <class Out, class Read>
PDResult ReadLinear(PDDimensionLinearRef dimension, Out* out, Read&& read) noexcept {
  return Run([&] {
    CheckSubject(dimension);
    CheckOutput(out);
    const Out result = read(*LinearOf(dimension));
    *out = result;
  });
}

PDResult GetEnd(bool start, PDDimensionLinearRef dimension, PDPoint3D* point, PDInstancePathRef* path) noexcept {
  return Run([&] {
    CheckSubject(dimension);
    CheckOutput(point);
    CheckOutput(path);
    CPoint3d at;
    GetLinearDimensionEnd(start, *LinearOf(dimension), at, CallerPathAt(path));
    *point = FromCore(at);
  });
}

PDResult SetEnd(bool start, PDDimensionLinearRef dimension, const PDPoint3D* point, PDInstancePathRef path) noexcept {
  return Run([&] {
    CheckSubject(dimension);
    return SetLinearDimensionEnd(start, *LinearOf(dimension), point, InstancePathOf(path));
  });
}

// vector 1, dimension 2; then the unit vector is set.
template <class Set>
PDResult SetDirection(PDDimensionLinearRef dimension, const PDVector3D* vector, Set&& set) noexcept {
  return Run([&] {
    CheckInput(vector);
    CheckSubject(dimension);
    set(*LinearOf(dimension), ToDirection(*vector));
  });
}

CPoint3d TextPosition(const CDimensionLinear& dimension) {
  const CVector3d x = dimension.GetFrame().XAxis();
  CVector3d offset = dimension.GetNormal().CrossProduct(x);
  offset.Normalize();
  const CPoint3d start = dimension.GetStartPoint();
  const double length = (dimension.GetEndPoint() - start).Dot(x);
  const double side = dimension.GetXPosition();
  const double fraction = side == 0.0 ? 0.5 : side > 0.0 ? 1.0 : 0.0;
  return start + offset * dimension.GetYPosition() + x * (length * fraction);
}

}  // namespace plandrix::pdapi::linear_dimensions_detail

#define PD_LINEAR_DIMENSIONS_USE_FRAME \
  using namespace plandrix::pdapi;     \
  using namespace plandrix::pdapi::linear_dimensions_detail

extern "C" {

PDResult PDDimensionLinearCreate(PDDimensionLinearRef* dimension, const PDPoint3D* start_point,
                                 PDInstancePathRef start_path, const PDPoint3D* end_point, PDInstancePathRef end_path) {
  PD_LINEAR_DIMENSIONS_USE_FRAME;
  return Run([&] {
    CheckCreate(dimension);
    auto* made = new CDimensionLinear;
    // Whatever ends the making early takes the half-made dimension away, also out of a model
    // that the start already put it into.
    struct Discard {
      CDimensionLinear* dimension;
      ~Discard() {
        if (dimension != nullptr) ReleaseAnnotation(*dimension);
      }
    } discard{made};
    PDResult code = SetLinearDimensionEnd(true, *made, start_point, InstancePathOf(start_path));
    if (code == PD_ERROR_NONE) code = SetLinearDimensionEnd(false, *made, end_point, InstancePathOf(end_path));
    if (code != PD_ERROR_NONE) return code;
    discard.dimension = nullptr;
    *dimension = EntityRef<PDDimensionLinearRef>(made);
    return PD_ERROR_NONE;
  });
}

PDResult PDDimensionLinearRelease(PDDimensionLinearRef* dimension) {
  PD_LINEAR_DIMENSIONS_USE_FRAME;
  return Run([&] {
    CheckRelease(dimension);
    ReleaseAnnotation(*LinearOf(*dimension));
    dimension->ptr = nullptr;
  });
}

PDResult PDDimensionLinearGetStartPoint(PDDimensionLinearRef dimension, PDPoint3D* point, PDInstancePathRef* path) {
  PD_LINEAR_DIMENSIONS_USE_FRAME;
  return GetEnd(true, dimension, point, path);
}

PDResult PDDimensionLinearGetEndPoint(PDDimensionLinearRef dimension, PDPoint3D* point, PDInstancePathRef* path) {
  PD_LINEAR_DIMENSIONS_USE_FRAME;
  return GetEnd(false, dimension, point, path);
}

PDResult PDDimensionLinearSetStartPoint(PDDimensionLinearRef dimension, const PDPoint3D* point, PDInstancePathRef path) {
  PD_LINEAR_DIMENSIONS_USE_FRAME;
  return SetEnd(true, dimension, point, path);
}

PDResult PDDimensionLinearSetEndPoint(PDDimensionLinearRef dimension, const PDPoint3D* point, PDInstancePathRef path) {
  PD_LINEAR_DIMENSIONS_USE_FRAME;
  return SetEnd(false, dimension, point, path);
}

PDResult PDDimensionLinearGetNormal(PDDimensionLinearRef dimension, PDVector3D* normal) {
  PD_LINEAR_DIMENSIONS_USE_FRAME;
  return ReadLinear(dimension, normal, [](const CDimensionLinear& d) { return FromCore(CVector3d(d.GetNormal())); });
}

PDResult PDDimensionLinearGetXAxis(PDDimensionLinearRef dimension, PDVector3D* x_axis) {
  PD_LINEAR_DIMENSIONS_USE_FRAME;
  return ReadLinear(dimension, x_axis, [](const CDimensionLinear& d) { return FromCore(CVector3d(d.GetXAxis())); });
}

PDResult PDDimensionLinearSetNormal(PDDimensionLinearRef dimension, const PDVector3D* normal) {
  PD_LINEAR_DIMENSIONS_USE_FRAME;
  return SetDirection(dimension, normal, [](CDimensionLinear& d, const auto& unit) { d.SetNormal(unit); });
}

PDResult PDDimensionLinearSetXAxis(PDDimensionLinearRef dimension, const PDVector3D* x_axis) {
  PD_LINEAR_DIMENSIONS_USE_FRAME;
  return SetDirection(dimension, x_axis, [](CDimensionLinear& d, const auto& unit) { d.SetXAxis(unit); });
}

PDResult PDDimensionLinearGetPosition(PDDimensionLinearRef dimension, PDPoint2D* position) {
  PD_LINEAR_DIMENSIONS_USE_FRAME;
  return ReadLinear(dimension, position,
                    [](const CDimensionLinear& d) { return PDPoint2D{d.GetXPosition(), d.GetYPosition()}; });
}

PDResult PDDimensionLinearSetPosition(PDDimensionLinearRef dimension, const PDPoint2D* position) {
  PD_LINEAR_DIMENSIONS_USE_FRAME;
  return Run([&] {
    CheckInput(position);
    CheckSubject(dimension);
    CDimensionLinear& d = *LinearOf(dimension);
    d.SetXPosition(position->x);
    d.SetYPosition(position->y);
  });
}

PDResult PDDimensionLinearGetAlignment(PDDimensionLinearRef dimension, int* alignment) {
  PD_LINEAR_DIMENSIONS_USE_FRAME;
  return ReadLinear(dimension, alignment,
                    [](const CDimensionLinear& d) { return InterfaceValue(kAlignmentOfCore, d.GetAlignment()); });
}

PDResult PDDimensionLinearGetHorizontalAlignment(PDDimensionLinearRef dimension, int* alignment) {
  PD_LINEAR_DIMENSIONS_USE_FRAME;
  return ReadLinear(dimension, alignment, [](const CDimensionLinear& d) {
    const int32_t side = d.GetOffsetSide();
    return side == 0 ? 0 : side < 0 ? 1 : 2;
  });
}

PDResult PDDimensionLinearSetHorizontalAlignment(PDDimensionLinearRef dimension, int alignment) {
  PD_LINEAR_DIMENSIONS_USE_FRAME;
  return Run([&] {
    CheckSubject(dimension);
    LinearOf(dimension)->SetHorizontalAlignment(CoreValue(kSideOfHorizontal, alignment));
  });
}

PDResult PDDimensionLinearGetVerticalAlignment(PDDimensionLinearRef dimension, int* alignment) {
  PD_LINEAR_DIMENSIONS_USE_FRAME;
  return ReadLinear(dimension, alignment,
                    [](const CDimensionLinear& d) { return InterfaceValue(kVerticalOfCore, d.GetVerticalAlignment()); });
}

PDResult PDDimensionLinearSetVerticalAlignment(PDDimensionLinearRef dimension, int alignment) {
  PD_LINEAR_DIMENSIONS_USE_FRAME;
  return Run([&] {
    CheckSubject(dimension);
    LinearOf(dimension)->SetVerticalAlignment(CoreValue(kCoreOfVertical, alignment));
  });
}

PDResult PDDimensionLinearGetTextPosition(PDDimensionLinearRef dimension, PDPoint3D* position) {
  PD_LINEAR_DIMENSIONS_USE_FRAME;
  return ReadLinear(dimension, position, [](const CDimensionLinear& d) { return FromCore(TextPosition(d)); });
}

}  // extern "C"

#undef PD_LINEAR_DIMENSIONS_USE_FRAME
