// Drawing axes: origin and axis vectors.
#include "ApiFrame.h"
#include "OperationScope.h"
#include "PresentationRefs.h"
#include "Tolerance.h"
#include "ValueConversion.h"
#include "plandrix/PDAxes.h"

#include <memory>
#include <unordered_set>

namespace plandrix::pdapi {
namespace axes_detail {

using kestor::geometry::CUnitVector3d;

// The axes PDAxesCreate and PDAxesCreateCustom made and PDAxesRelease has not yet erased.
std::unordered_set<const void*>& CallerAxes() {
  // Built on first use and shared by the creating functions, the release and IsCallerAxes. It
  // holds addresses alone and owns no axes.
  static std::unordered_set<const void*> axes;
  return axes;
}

CSketchCS& CheckedAxes(PDAxesRef axes) {
  CheckSubject(axes);
  return *AxesOf(axes);
}

// Three normalised axes that span a frame, right- or left-handed; 6 otherwise.
struct AxisSet {
  CUnitVector3d x, y, z;
};

// An exact comparison is meant for directions that ToDirection gives as all zeros; a short but
// usable vector is no zero here.
bool IsZero(const CUnitVector3d& v) noexcept { return v.x == 0.0 && v.y == 0.0 && v.z == 0.0; }

AxisSet CheckedAxisSet(const PDVector3D& x, const PDVector3D& y, const PDVector3D& z) {
  AxisSet set{ToDirection(x), ToDirection(y), ToDirection(z)};
  // Zero axes are refused first, since parallelism says nothing useful about a vector without
  // direction.
  if (IsZero(set.x) || IsZero(set.y) || IsZero(set.z)) Fail(PD_ERROR_GENERIC);
  // The first test puts z at right angles to x and y, the second x at right angles to y and z, so
  // both are needed. With x (1, 0, 0), y along (1, 1, 0) and z (0, 0, 1) the first passes, but y
  // cross z runs along (1, -1, 0), not along x, and the result is 6.
  if (!set.z.IsParallel(set.x.CrossProduct(set.y)) || !set.x.IsParallel(set.y.CrossProduct(set.z))) {
    Fail(PD_ERROR_GENERIC);
  }
  return set;
}

void CheckCreatedAxes(const PDAxesRef* axes) { CheckCreate(axes); }

PDAxesRef HandOut(std::unique_ptr<CSketchCS> made) {
  // Entered in the set while the unique_ptr still owns the axes: if the insertion throws, they are
  // destroyed and no reference reaches the caller. The set keeps the reference's own pointer, the
  // value the caller later hands back.
  CallerAxes().insert(AxesRef(made.get()).ptr);
  return AxesRef(made.release());
}

}  // namespace axes_detail

// An invalid reference gives false, as the set receives addresses of made objects alone.
bool IsCallerAxes(PDAxesRef axes) noexcept { return axes_detail::CallerAxes().contains(axes.ptr); }

}  // namespace plandrix::pdapi

#define PD_AXES_USE_FRAME          \
  using namespace plandrix::pdapi; \
  using namespace plandrix::pdapi::axes_detail

extern "C" {

PDResult PDAxesCreate(PDAxesRef* axes) {
  PD_AXES_USE_FRAME;
  return Run([&] {
    CheckCreatedAxes(axes);
    *axes = HandOut(std::make_unique<CSketchCS>());
  });
}

PDResult PDAxesCreateCustom(PDAxesRef* axes, const PDPoint3D* origin, const PDVector3D* xaxis,
                            const PDVector3D* yaxis, const PDVector3D* zaxis) {
  PD_AXES_USE_FRAME;
  return Run([&] {
    CheckCreatedAxes(axes);
    CheckInput(origin);
    CheckInput(xaxis);
    CheckInput(yaxis);
    CheckInput(zaxis);
    // Checked before any axes are made, so a refused set leaves the caller's reference invalid as
    // it was.
    const AxisSet set = CheckedAxisSet(*xaxis, *yaxis, *zaxis);
    *axes = HandOut(std::make_unique<CSketchCS>(ToCore(*origin), set.x, set.y, set.z));
  });
}

PDResult PDAxesRelease(PDAxesRef* axes) {
  PD_AXES_USE_FRAME;
  return Run([&] {
    CheckRelease(axes);
    // A model's or a scene's axes belong to their owner, which would be left pointing at nothing.
    if (CallerAxes().erase(axes->ptr) == 0) Fail(PD_ERROR_INVALID_INPUT);
    // Reached once the address has been found in and taken out of the set; for an address the set
    // does not hold, nothing is read through the pointer.
    CSketchCS* own = AxesOf(*axes);
    {
      // Without an open operation an erase with recording on would keep the axes nowhere.
      OperationScope scope = OperationScope::SuspendUndoOnly();
      own->Erase();
    }
    // Leaves the caller with an invalid reference, which a second release refuses with 2 and
    // PDAxesCreate accepts again.
    axes->ptr = nullptr;
  });
}

PDResult PDAxesGetOrigin(PDAxesRef axes, PDPoint3D* origin) {
  PD_AXES_USE_FRAME;
  return Run([&] {
    const CSketchCS& a = CheckedAxes(axes);
    CheckOutput(origin);
    *origin = FromCore(a.GetOrigin());
  });
}

PDResult PDAxesSetOrigin(PDAxesRef axes, const PDPoint3D* origin) {
  PD_AXES_USE_FRAME;
  return Run([&] {
    CSketchCS& a = CheckedAxes(axes);
    CheckInput(origin);
    // Moves the origin alone and keeps the directions. Axes of a model or scene are accepted here
    // too, as the set of caller-made axes guards the release and not the setters.
    a.SetOrigin(ToCore(*origin));
  });
}

PDResult PDAxesGetXAxis(PDAxesRef axes, PDVector3D* axis) {
  PD_AXES_USE_FRAME;
  return Run([&] {
    const CSketchCS& a = CheckedAxes(axes);
    CheckOutput(axis);
    *axis = FromCore(a.GetXAxis());
  });
}

PDResult PDAxesGetYAxis(PDAxesRef axes, PDVector3D* axis) {
  PD_AXES_USE_FRAME;
  return Run([&] {
    const CSketchCS& a = CheckedAxes(axes);
    CheckOutput(axis);
    *axis = FromCore(a.GetYAxis());
  });
}

PDResult PDAxesGetZAxis(PDAxesRef axes, PDVector3D* axis) {
  PD_AXES_USE_FRAME;
  return Run([&] {
    const CSketchCS& a = CheckedAxes(axes);
    CheckOutput(axis);
    *axis = FromCore(a.GetZAxis());
  });
}

PDResult PDAxesSetAxesVecs(PDAxesRef axes, const PDVector3D* xaxis, const PDVector3D* yaxis,
                           const PDVector3D* zaxis) {
  PD_AXES_USE_FRAME;
  return Run([&] {
    CSketchCS& a = CheckedAxes(axes);
    CheckInput(xaxis);
    CheckInput(yaxis);
    CheckInput(zaxis);
    // All three vectors are checked as one set before the first setter runs, so a refusal leaves
    // the axes unchanged. Changing one axis therefore means passing the other two along with it.
    const AxisSet set = CheckedAxisSet(*xaxis, *yaxis, *zaxis);
    a.SetXAxis(set.x);
    a.SetYAxis(set.y);
    a.SetZAxis(set.z);
  });
}

PDResult PDAxesGetTransform(PDAxesRef axes, PDTransformation* transform) {
  PD_AXES_USE_FRAME;
  return Run([&] {
    const CSketchCS& a = CheckedAxes(axes);
    CheckOutput(transform);
    *transform = FromCore(a.GetTransformation());
  });
}

PDResult PDAxesGetPlane(PDAxesRef axes, PDPlane3D* plane) {
  PD_AXES_USE_FRAME;
  return Run([&] {
    const CSketchCS& a = CheckedAxes(axes);
    CheckOutput(plane);
    *plane = FromCore(a.GetXYPlane());
  });
}

}  // extern "C"

#undef PD_AXES_USE_FRAME
