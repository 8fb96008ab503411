// 3D polylines: a flat list of points, appended and read back in order.
#include "ApiFrame.h"
#include "Polyline3d.h"
#include "UndoRecording.h"
#include "ValueConversion.h"
#include "plandrix/PDPolyline3d.h"

#include <algorithm>

namespace plandrix::pdapi::polylines_3d_detail {

CPolyline3d* PolylineOf(PDPolyline3dRef polyline) noexcept { return static_cast<CPolyline3d*>(EntityOf(polyline)); }

}  // namespace plandrix::pdapi::polylines_3d_detail

#define PD_POLYLINES_3D_USE_FRAME  \
  using namespace plandrix::pdapi; \
  using namespace plandrix::pdapi::polylines_3d_detail

extern "C" {

PDResult PDPolyline3dCreate(PDPolyline3dRef* polyline) {
  PD_POLYLINES_3D_USE_FRAME;
  return Run([&] {
    // Callers may rely on a held reference being overwritten: no check for 5.
    CheckOutput(polyline);
    *polyline = EntityRef<PDPolyline3dRef>(new CPolyline3d());
  });
}

PDResult PDPolyline3dRelease(PDPolyline3dRef* polyline) {
  PD_POLYLINES_3D_USE_FRAME;
  return Run([&] {
    CheckRelease(polyline);
    CPolyline3d* released = PolylineOf(*polyline);
    // Destroyed, not erased: a container that holds the polyline would keep a freed element.
    if (released->GetParent() != nullptr) Fail(PD_ERROR_INVALID_INPUT);
    // An open operation that recorded its creation or a change would keep a freed entity: there
    // the erase hands the polyline to the operation, which frees it when it may.
    if (IsRecordingUndoFor(released)) {
      released->Erase();
    } else {
      delete released;
    }
    polyline->ptr = nullptr;
  });
}

PDResult PDPolyline3dAddPoints(PDPolyline3dRef polyline, size_t count, const PDPoint3D points[]) {
  PD_POLYLINES_3D_USE_FRAME;
  return Run([&] {
    CheckSubject(polyline);
    CheckInput(points);
    // One point at a time, nothing reserved from the caller's count: a failure keeps what came
    // before it.
    CPolyline3d* target = PolylineOf(polyline);
    for (size_t i = 0; i < count; ++i) target->AddPoint(ToCore(points[i]));
  });
}

PDResult PDPolyline3dGetNumPoints(PDPolyline3dRef polyline, size_t* count) {
  PD_POLYLINES_3D_USE_FRAME;
  return Run([&] {
    CheckSubject(polyline);
    CheckOutput(count);
    *count = PolylineOf(polyline)->GetNumPoints();
  });
}

PDResult PDPolyline3dGetPoints(PDPolyline3dRef polyline, size_t len, PDPoint3D points[], size_t* count) {
  PD_POLYLINES_3D_USE_FRAME;
  return Run([&] {
    CheckSubject(polyline);
    CheckOutput(points);
    CheckOutput(count);
    const auto& held = PolylineOf(polyline)->GetPoints();
    const size_t copied = std::min(len, held.size());
    std::transform(held.begin(), held.begin() + static_cast<std::ptrdiff_t>(copied), points,
                   [](const kestor::geometry::CPoint3d& p) { return FromCore(p); });
    *count = copied;
  });
}

}  // extern "C"

#undef PD_POLYLINES_3D_USE_FRAME
