// The model's geographic location, kept in its shadow settings.
#include "ApiFrame.h"
#include "ShadowInfo.h"
#include "plandrix/PDLocation.h"

namespace plandrix::pdapi::location_detail {

// The cast is not checked at run time: it relies on the handle having been made from shadow
// settings.
CShadowInfo* ShadowInfoOf(PDLocationRef location) noexcept { return static_cast<CShadowInfo*>(EntityOf(location)); }

// Both ends included; NaN is outside every range.
bool IsWithin(double value, double low, double high) noexcept { return value >= low && value <= high; }

}  // namespace plandrix::pdapi::location_detail

#define PD_LOCATION_USE_FRAME      \
  using namespace plandrix::pdapi; \
  using namespace plandrix::pdapi::location_detail

extern "C" {

PDResult PDLocationGetLatLong(PDLocationRef location, double* latitude, double* longitude) {
  PD_LOCATION_USE_FRAME;
  return Run([&] {
    CheckSubject(location);
    // Both outputs are checked before either is written, so a failure never leaves half a pair.
    CheckOutput(latitude);
    CheckOutput(longitude);
    const CShadowInfo& info = *ShadowInfoOf(location);
    *latitude = info.GetLatitude();
    *longitude = info.GetLongitude();
  });
}

PDResult PDLocationSetLatLong(PDLocationRef location, double latitude, double longitude) {
  PD_LOCATION_USE_FRAME;
  return Run([&] {
    CheckSubject(location);
    // The poles and both ends of the longitude range are accepted; 90.5 or NaN is refused before
    // anything changes.
    if (!IsWithin(latitude, -90.0, 90.0) || !IsWithin(longitude, -180.0, 180.0)) Fail(PD_ERROR_INVALID_INPUT);
    // Only numbers come in, so both text fields of the location are replaced by this marker on
    // each call.
    const kestor::utils::kestor_ustring unknown(u"N/A");
    // Longitude goes before latitude here, the reverse of this function's own parameters. Both are
    // doubles, so the compiler would not notice a swap.
    ShadowInfoOf(location)->SetLocation(unknown, unknown, longitude, latitude);
  });
}

PDResult PDLocationSetNorthAngle(PDLocationRef location, double north_angle) {
  PD_LOCATION_USE_FRAME;
  return Run([&] {
    CheckSubject(location);
    // 0 and 360 are both taken and passed on as given; -10 is refused, not turned into 350.
    if (!IsWithin(north_angle, 0.0, 360.0)) Fail(PD_ERROR_INVALID_INPUT);
    ShadowInfoOf(location)->SetNorthAngle(north_angle);
  });
}

}  // extern "C"

#undef PD_LOCATION_USE_FRAME
