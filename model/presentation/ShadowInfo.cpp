/*
 * Keeps a place on the earth, a local date and time and the shadow switches together with the sun
 * direction, sunrise and sunset worked out from them. A setter that changes an input of the sun
 * data stores it, derives what depends on it and only then posts a notification, so an observer
 * reads matching values. The time is held as a local reading and turned into UTC with the zone and
 * daylight flag just before each sun calculation. Loading, copying and resetting end in the same
 * two recompute steps, while the undo exchange swaps the derived values along with their inputs.
 * Access by key goes through one shared table that calls the ordinary getters and setters.
 */
#include "ShadowInfo.h"

#include "Archive.h"
#include "host/HostTime.h"
#include "NotificationCenter.h"
#include "SunPosition.h"
#include "Validity.h"
#include "VersionMap.h"

#include <cmath>
#include <utility>

using kestor::geometry::CUnitVector3d;
using kestor::mfc::CArchive;
using kestor::utils::CTypedValue;
using kestor::utils::kestor_ustring;

PD_IMPLEMENT_PERSISTENT_CLASS(CShadowInfo, CEntity, kestor::mfc::VersionableSchema(7))

namespace shadow_info_detail {

// The version here has to agree with the schema number above and with the steps in Read. A new
// field in the record needs a higher version and a new step there, or older records would be read
// out of step.
const kestor::mfc::ClassVersionRegistrar g_shadowInfoVersions{&CShadowInfo::s_runtimeClass,
                                                              {7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7}};

// One tolerance serves several units: components of a unit vector, degrees of angle, longitude and
// latitude, and hours of the time zone, where 0.001 is 3.6 seconds.
constexpr double kLengthTolerance = 0.001;
constexpr int64_t kSecondsPerDay = 86400;

// The process-wide default location.
const double g_defaultLongitude = -105.283;
const double g_defaultLatitude = 40.017;
const double g_defaultTimeZone = -7.0;
const char16_t* const g_defaultCity = u"Boulder (CO)";
const char16_t* const g_defaultCountry = u"USA";

bool SameWithinTolerance(const CUnitVector3d& a, const CUnitVector3d& b) {
  return std::fabs(a.x - b.x) < kLengthTolerance && std::fabs(a.y - b.y) < kLengthTolerance &&
         std::fabs(a.z - b.z) < kLengthTolerance;
}

// The squared length is tested, which saves a root; a deviation of 1e-6 there is about 5e-7 in the
// length itself.
bool IsValidUnitVector(const CUnitVector3d& v) {
  if (!std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.z)) return false;
  return std::fabs(v.x * v.x + v.y * v.y + v.z * v.z - 1.0) <= 1e-6;
}

bool AllFinite(double a, double b, double c) { return std::isfinite(a) && std::isfinite(b) && std::isfinite(c); }

// Meant for local readings: the UTC breakdown of such a value is the local date, so the result is
// local midnight, not midnight in UTC.
int64_t MidnightOf(int64_t time) {
  return MakeTimeFromUtcParts(UtcYear(time), UtcMonth(time), UtcDayOfMonth(time), 0, 0, 0);
}

bool SameUtcDate(int64_t a, int64_t b) {
  return UtcYear(a) == UtcYear(b) && UtcMonth(a) == UtcMonth(b) && UtcDayOfMonth(a) == UtcDayOfMonth(b);
}

// Adds in unsigned arithmetic, because overflow of a signed sum is undefined in C++, while the
// unsigned sum wraps. A negative b works as a subtraction: adding -60 goes back one minute.
int64_t Wrapping(int64_t a, int64_t b) {
  return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
}

// The map is built on the first call, so its use does not depend on the order in which static
// objects of different files are initialized.
CAccessorMap<CShadowInfo>& ShadowKeyMap() {
  static CAccessorMap<CShadowInfo> map;
  return map;
}

}  // namespace shadow_info_detail

namespace shinfo = shadow_info_detail;

// --- construction ----------------------------------------------------------------------------------

CShadowInfo::CShadowInfo() { SetDefaults(); }

// The derived sun data are taken over as they stand, since all their inputs are copied too. The
// owner model is left out and stays null in the copy; a new field must be added to this list by
// hand.
CShadowInfo::CShadowInfo(const CShadowInfo& other)
    : CEntity(other),
      m_shadowTime(other.m_shadowTime),
      m_daylightSaving(other.m_daylightSaving),
      m_city(other.m_city),
      m_country(other.m_country),
      m_longitude(other.m_longitude),
      m_latitude(other.m_latitude),
      m_timeZone(other.m_timeZone),
      m_north(other.m_north),
      m_displayShadows(other.m_displayShadows),
      m_displayNorth(other.m_displayNorth),
      m_displayOnAllFaces(other.m_displayOnAllFaces),
      m_displayOnGroundPlane(other.m_displayOnGroundPlane),
      m_edgesCastShadows(other.m_edgesCastShadows),
      m_light(other.m_light),
      m_dark(other.m_dark),
      m_useSunForAllShading(other.m_useSunForAllShading),
      m_sunDirection(other.m_sunDirection),
      m_sunrise(other.m_sunrise),
      m_sunset(other.m_sunset) {}

CShadowInfo::~CShadowInfo() = default;

CEntity* CShadowInfo::Clone() const { return new CShadowInfo(*this); }

int32_t CShadowInfo::GetClassId() const { return kClassShadowInfo; }

// The owner set by SetOwningModel comes first; without one the answer is whatever the entity base
// knows.
CModelContext* CShadowInfo::GetModel() const { return m_model != nullptr ? m_model : CEntity::GetModel(); }

// Assigns the fields directly rather than through the setters, so nothing is posted and the sun
// data are derived once, after all inputs are in place.
void CShadowInfo::SetDefaults() {
  m_shadowTime = CLocalTime(DefaultShadowTime());
  m_daylightSaving = false;
  m_city = shinfo::g_defaultCity;
  m_country = shinfo::g_defaultCountry;
  m_longitude = shinfo::g_defaultLongitude;
  m_latitude = shinfo::g_defaultLatitude;
  m_timeZone = shinfo::g_defaultTimeZone;
  m_north = CUnitVector3d(0.0, 1.0, 0.0);
  m_displayShadows = false;
  m_displayNorth = false;
  m_displayOnAllFaces = true;
  m_displayOnGroundPlane = true;
  m_edgesCastShadows = false;
  m_light = 80;
  m_dark = 20;
  m_useSunForAllShading = false;
  RecomputeSunDirection();
  RecomputeSunriseAndSunset();
}

// Swapping leaves the previous state in the other object, so running the same exchange again
// brings it back. Another class gets the entity part only and no notification. The sun data travel
// with their inputs and need no recomputation. A field left out here would not be undone.
void CShadowInfo::CopyFrom(CEntity& other) {
  CEntity::CopyFrom(other);
  auto* shadow = kestor::mfc::DynamicDowncast<CShadowInfo>(&other);
  if (shadow == nullptr) return;
  std::swap(m_shadowTime, shadow->m_shadowTime);
  std::swap(m_daylightSaving, shadow->m_daylightSaving);
  std::swap(m_city, shadow->m_city);
  std::swap(m_country, shadow->m_country);
  std::swap(m_longitude, shadow->m_longitude);
  std::swap(m_latitude, shadow->m_latitude);
  std::swap(m_timeZone, shadow->m_timeZone);
  std::swap(m_north, shadow->m_north);
  std::swap(m_displayShadows, shadow->m_displayShadows);
  std::swap(m_displayNorth, shadow->m_displayNorth);
  std::swap(m_displayOnAllFaces, shadow->m_displayOnAllFaces);
  std::swap(m_displayOnGroundPlane, shadow->m_displayOnGroundPlane);
  std::swap(m_edgesCastShadows, shadow->m_edgesCastShadows);
  std::swap(m_light, shadow->m_light);
  std::swap(m_dark, shadow->m_dark);
  std::swap(m_useSunForAllShading, shadow->m_useSunForAllShading);
  std::swap(m_sunDirection, shadow->m_sunDirection);
  std::swap(m_sunrise, shadow->m_sunrise);
  std::swap(m_sunset, shadow->m_sunset);
  PostNotification(kShadowLocationChanged);
}

// The place and zone must be stored before CopyState, which derives the sun data from them at its
// end.
void CShadowInfo::CopyFrom(const CShadowInfo& other) {
  m_city = other.m_city;
  m_country = other.m_country;
  m_longitude = other.m_longitude;
  m_latitude = other.m_latitude;
  m_timeZone = other.m_timeZone;
  CopyState(other);
}

void CShadowInfo::CopySettingsFrom(const CEntity& other) {
  // The pointer is to a const object, so this call picks the overload that copies, not the undo
  // exchange that would alter the other object.
  if (const auto* shadow = dynamic_cast<const CShadowInfo*>(&other)) CopyFrom(*shadow);
}

void CShadowInfo::CopyStateFrom(const CEntity& other) {
  if (const auto* shadow = dynamic_cast<const CShadowInfo*>(&other)) CopyState(*shadow);
}

void CShadowInfo::CopyState(const CShadowInfo& other) {
  m_shadowTime = other.m_shadowTime;
  m_daylightSaving = other.m_daylightSaving;
  m_sunDirection = other.m_sunDirection;
  m_sunrise = other.m_sunrise;
  m_sunset = other.m_sunset;
  m_north = other.m_north;
  m_displayShadows = other.m_displayShadows;
  m_displayNorth = other.m_displayNorth;
  m_displayOnAllFaces = other.m_displayOnAllFaces;
  m_displayOnGroundPlane = other.m_displayOnGroundPlane;
  m_edgesCastShadows = other.m_edgesCastShadows;
  m_light = other.m_light;
  m_dark = other.m_dark;
  m_useSunForAllShading = other.m_useSunForAllShading;
  // The two objects may differ in place and zone, so the sun data copied above need not hold here
  // and are derived again from this object's own values.
  RecomputeSunDirection();
  RecomputeSunriseAndSunset();
}

// --- derived data ----------------------------------------------------------------------------------

int64_t CShadowInfo::UtcShadowTime() const { return LocalToUtcTime(GetShadowTime(), m_timeZone, m_daylightSaving); }

// Depends on longitude, latitude, zone, daylight flag, shadow time and north. Code that changes
// one of these must call this before it posts.
void CShadowInfo::RecomputeSunDirection() {
  m_sunDirection = ComputeSunDirection(m_longitude, m_latitude, UtcShadowTime(), m_north);
}

// Both results are local readings on the calendar day of the shadow time. The searches work in
// UTC, so each hit is converted to local time before its day is compared.
void CShadowInfo::RecomputeSunriseAndSunset() {
  const int64_t shadow = GetShadowTime();
  const int32_t shadowDay = UtcDayOfYear(shadow);
  // A search may land on a neighbouring calendar day; the times are moved back onto this one.
  const auto onShadowDay = [&](int64_t local) {
    const int32_t day = UtcDayOfYear(local);
    // For a shadow time on day 172 and a hit on day 173, the difference of 1 takes off 86400
    // seconds: the clock time stays and the date becomes day 172.
    return day != shadowDay ? shinfo::Wrapping(local, -int64_t{day - shadowDay} * shinfo::kSecondsPerDay) : local;
  };
  int64_t u = UtcShadowTime();
  if (FindSunrise(m_longitude, m_latitude, m_timeZone, u)) {
    m_sunrise = CLocalTime(onShadowDay(UtcToLocalTime(u, m_timeZone, m_daylightSaving)));
  } else {
    // Without a sunrise the day counts from 00:00:00, and without a sunset it lasts until
    // 23:59:59. If both are missing, the whole day is open and KeepShadowTimeInsideDay moves
    // nothing.
    m_sunrise = CLocalTime(shinfo::MidnightOf(shadow));
  }
  // The first search may have left the sunrise in u, so the start is set again and both searches
  // begin at the same instant.
  u = UtcShadowTime();
  if (FindSunset(m_longitude, m_latitude, m_timeZone, u)) {
    m_sunset = CLocalTime(onShadowDay(UtcToLocalTime(u, m_timeZone, m_daylightSaving)));
  } else {
    m_sunset = CLocalTime(MakeTimeFromUtcParts(UtcYear(shadow), UtcMonth(shadow), UtcDayOfMonth(shadow), 23, 59, 59));
  }
}

// Needs sunrise and sunset that are already up to date, and may change the shadow time, so the sun
// direction has to be derived after it. Only the times of day are compared. With a sunset at
// 20:30, a shadow time of 21:00 becomes 20:29; with a sunrise at 05:30, 05:00 becomes 05:31.
void CShadowInfo::KeepShadowTimeInsideDay() {
  if (DayFraction(GetShadowTime()) > DayFraction(GetSunSet())) {
    m_shadowTime = CLocalTime(shinfo::Wrapping(GetSunSet(), -60));
  }
  if (DayFraction(GetShadowTime()) < DayFraction(GetSunRise())) {
    m_shadowTime = CLocalTime(shinfo::Wrapping(GetSunRise(), 60));
  }
}

// --- queries ---------------------------------------------------------------------------------------

double CShadowInfo::GetNorthAngle() const {
  // The arguments are x then y, so that the angle starts at +y and grows toward +x: (1, 0, 0)
  // gives 90, and (-1, 0, 0) gives -90, which becomes 270 below.
  double angle = std::atan2(m_north.x, m_north.y) * 57.29577951308232;
  // Rounding noise around zero is removed before the wrap; otherwise -0.0004 would come out as
  // 359.9996 instead of 0. The later test against 360 does the same for a value that lands just
  // below the full turn.
  if (std::fabs(angle) < shinfo::kLengthTolerance) angle = 0.0;
  if (angle < 0.0) angle += 360.0;
  if (std::fabs(angle - 360.0) < shinfo::kLengthTolerance) angle = 0.0;
  return angle;
}

int32_t CShadowInfo::GetDayOfYear() const { return UtcDayOfYear(GetShadowTime()); }

bool CShadowInfo::IsDefaultLocation() const {
  return m_country.CompareNoCase(kestor_ustring(shinfo::g_defaultCountry)) == 0 &&
         m_city.CompareNoCase(kestor_ustring(shinfo::g_defaultCity)) == 0 &&
         std::fabs(m_longitude - shinfo::g_defaultLongitude) < shinfo::kLengthTolerance &&
         std::fabs(m_latitude - shinfo::g_defaultLatitude) < shinfo::kLengthTolerance &&
         std::fabs(m_timeZone - shinfo::g_defaultTimeZone) < shinfo::kLengthTolerance;
}

// --- setters ---------------------------------------------------------------------------------------

void CShadowInfo::PostNotification(int32_t code) {
  // The record lives on the stack, so an observer may use the pointer only until this function
  // returns and must copy what it wants to keep.
  ShadowChange change{code, this};
  CNotificationCenter::Instance().PostNotification(kShadowNotification, &change);
}

// The clock reading stays as it is, but it now stands for another UTC instant, so all sun data
// have to follow.
void CShadowInfo::SetDaylightSavings(bool on) {
  if (on == m_daylightSaving) return;
  m_daylightSaving = on;
  RecomputeSunDirection();
  RecomputeSunriseAndSunset();
  PostNotification(kShadowTimeChanged);
}

void CShadowInfo::SetShadowTime(int64_t time) {
  const int64_t old = GetShadowTime();
  if (time == old) return;
  m_shadowTime = CLocalTime(time);
  RecomputeSunDirection();
  // Sunrise and sunset are kept per calendar day; a move from 10:00 to 15:00 on the same date
  // changes only the sun direction.
  if (!shinfo::SameUtcDate(time, old)) RecomputeSunriseAndSunset();
  PostNotification(kShadowTimeChanged);
}

void CShadowInfo::SetShadowTime_time_t(int32_t time) { SetShadowTime(int64_t{time}); }

// The order matters: the new zone shifts sunrise and sunset, these may push the shadow time back
// into the day, and only then is the final time known from which the sun direction follows.
void CShadowInfo::SetTZOffset(double hours) {
  if (std::fabs(hours - m_timeZone) < shinfo::kLengthTolerance) return;
  m_timeZone = hours;
  RecomputeSunriseAndSunset();
  KeepShadowTimeInsideDay();
  RecomputeSunDirection();
  PostNotification(kShadowTimeChanged);
}

void CShadowInfo::SetTimeZoneByIndex(int32_t row) { SetTZOffset(TimeZoneOffsetAt(row)); }

void CShadowInfo::SetDisplayShadows(bool on) {
  if (on == m_displayShadows) return;
  m_displayShadows = on;
  PostNotification(kShadowDisplayChanged);
}

void CShadowInfo::SetLight(int32_t level) {
  if (static_cast<uint32_t>(level) > 100u || level == m_light) return;
  m_light = level;
  PostNotification(kShadowLightChanged);
}

void CShadowInfo::SetDark(int32_t level) {
  if (static_cast<uint32_t>(level) > 100u || level == m_dark) return;
  m_dark = level;
  PostNotification(kShadowLightChanged);
}

// Leaves the time zone alone, as SetLongitude does; only SetLocation derives a zone from the
// longitude.
void CShadowInfo::SetLatitude(double degrees) {
  m_latitude = degrees;
  RecomputeSunDirection();
  RecomputeSunriseAndSunset();
  PostNotification(kShadowLocationChanged);
}

void CShadowInfo::SetLongitude(double degrees) {
  m_longitude = degrees;
  RecomputeSunDirection();
  RecomputeSunriseAndSunset();
  PostNotification(kShadowLocationChanged);
}

void CShadowInfo::SetLocation(const kestor_ustring& country, const kestor_ustring& city, double longitude,
                              double latitude) {
  // An identical location returns before the zone is touched, so a zone chosen through SetTZOffset
  // survives the call.
  if (country == m_country && city == m_city && longitude == m_longitude && latitude == m_latitude) return;
  m_country = country;
  m_city = city;
  m_longitude = longitude;
  m_latitude = latitude;
  // Must come before the recomputations, which both use the zone. It replaces a zone set earlier,
  // while the shadow time keeps its clock reading.
  m_timeZone = NominalZone(longitude);
  RecomputeSunDirection();
  RecomputeSunriseAndSunset();
  PostNotification(kShadowLocationChanged);
}

// The inverse of GetNorthAngle: 90 degrees gives the direction (1, 0, 0). The comparison with the
// current north and the notification are left to SetNorthDirection.
void CShadowInfo::SetNorthAngle(double degrees) {
  const double a = degrees * 0.0174532925199433;
  SetNorthDirection(CUnitVector3d(std::sin(a), std::cos(a), 0.0));
}

void CShadowInfo::SetNorthDirection(const CUnitVector3d& north) {
  // Very small turns are dropped: from north at 0 degrees, a new angle of 0.05 changes x by about
  // 0.00087, which is under the tolerance.
  if (shinfo::SameWithinTolerance(north, m_north)) return;
  // Stored as given, without normalizing, so the caller has to pass a unit vector; CheckValidity
  // reports one that is not. Sunrise and sunset do not depend on north and are left alone.
  m_north = north;
  RecomputeSunDirection();
  PostNotification(kShadowNorthChanged);
}

void CShadowInfo::SetDisplayNorth(bool on) {
  if (on == m_displayNorth) return;
  m_displayNorth = on;
  PostNotification(kShadowDisplayNorthChanged);
}

// Posts even when the value stays the same, unlike the other switches.
void CShadowInfo::SetUseSunForAllShading(bool on) {
  m_useSunForAllShading = on;
  PostNotification(kShadowUseSunChanged);
}

void CShadowInfo::SetEdgesCastShadows(bool on) {
  if (on == m_edgesCastShadows) return;
  m_edgesCastShadows = on;
  PostNotification(kShadowEdgesCastChanged);
}

void CShadowInfo::SetDisplayOnGroundPlane(bool on) {
  if (on == m_displayOnGroundPlane) return;
  m_displayOnGroundPlane = on;
  PostNotification(kShadowGroundPlaneChanged);
}

void CShadowInfo::SetDisplayOnAllFaces(bool on) {
  if (on == m_displayOnAllFaces) return;
  m_displayOnAllFaces = on;
  PostNotification(kShadowAllFacesChanged);
}

// --- archive ---------------------------------------------------------------------------------------

void CShadowInfo::Serialize(CArchive& ar) {
  CEntity::Serialize(ar);
  if (ar.IsLoading()) {
    Read(ar);
    return;
  }
  // The order and widths must match the newest branch of Read. The time goes out as its low 32
  // bits. The shadow display switch is not part of this record, and the sun data are left out
  // because Read derives them.
  ar.WriteInt32(static_cast<uint32_t>(GetShadowTime())).WriteBool(m_daylightSaving);
  ar.WriteString(m_city).WriteString(m_country);
  ar.WriteDouble(m_longitude).WriteDouble(m_latitude).WriteDouble(m_timeZone);
  ar.WriteUnitVector3d(m_north).WriteBool(m_displayNorth);
  ar.WriteBool(m_displayOnAllFaces).WriteBool(m_displayOnGroundPlane).WriteBool(m_edgesCastShadows);
  ar.WriteInt32(static_cast<uint32_t>(m_light)).WriteInt32(static_cast<uint32_t>(m_dark));
  ar.WriteBool(m_useSunForAllShading);
}

// Each version test adds the fields that came with that version, in record order. A field that an
// older record lacks keeps the value the object already had, which is the default in a newly
// constructed one.
void CShadowInfo::Read(CArchive& ar) {
  const int32_t v = kestor::mfc::GetFileClassVersion(&s_runtimeClass);
  int32_t time = 0;
  ar.ReadInt32(time);
  m_shadowTime = CLocalTime(time);
  ar.ReadBool(m_daylightSaving).ReadString(m_city).ReadString(m_country);
  if (v >= 1) ar.ReadDouble(m_longitude).ReadDouble(m_latitude).ReadDouble(m_timeZone);
  if (v >= 2) ar.ReadUnitVector3d(m_north).ReadBool(m_displayNorth);
  // Only version 3 records carry this extra flag. It has to be read and dropped, or the fields
  // after it would be read from the wrong position.
  if (v == 3) {
    bool unused = false;
    ar.ReadBool(unused);
  }
  if (v >= 5) {
    ar.ReadBool(m_displayOnAllFaces).ReadBool(m_displayOnGroundPlane).ReadBool(m_edgesCastShadows);
    ar.ReadInt32(m_light).ReadInt32(m_dark);
  }
  if (v >= 6) ar.ReadBool(m_useSunForAllShading);
  if (v <= 6) {
    // Older records held the host's UTC instant: make it the local wall-clock reading.
    const kestor::host::HostTimeZone zone = kestor::host::GetHostTimeZone();
    // secondsWest counts positive toward the west, hence the sign change: 25200 gives -7 hours.
    // With daylight saving the shift is (-420 + 60) * 60 = -21600 seconds. The host's zone is used
    // here, not the m_timeZone of the record.
    const int64_t hours = zone.secondsWest / -3600;
    const int64_t daylight = zone.hasDaylightSaving ? 60 : 0;
    m_shadowTime = CLocalTime(GetShadowTime() + (hours * 60 + daylight) * 60);
  }
  // A version 0 record brings no place, zone or north, and the sun direction is then left as it
  // was.
  if (v != 0) RecomputeSunDirection();
  RecomputeSunriseAndSunset();
}

// --- validity --------------------------------------------------------------------------------------

int32_t CShadowInfo::CheckValidity(int32_t mode, ValidityCache* cache) {
  return RunValidityCheck(
      this, &s_runtimeClass, "CShadowInfo", cache, false, [&] { return CEntity::CheckValidity(mode, cache); },
      [&] {
        // When the mode is the report for saving, the checks of this class are skipped and it
        // counts as valid.
        if (mode == kValidityReportForSave) return int32_t{kValid};
        const kestor_ustring name = GetDisplayName();
        const char* problem = nullptr;
        // The tests form a chain, so at most one problem is reported per call, the first one
        // found.
        if (!shinfo::IsValidUnitVector(m_sunDirection)) {
          problem = "The sun direction for %s is not valid\n";
        } else if (!shinfo::AllFinite(m_longitude, m_latitude, m_timeZone)) {
          problem = "The longitude, latitude or time zone for %s is not valid\n";
        } else if (!shinfo::IsValidUnitVector(m_north)) {
          problem = "The north direction for %s is not valid\n";
        } else if (!shinfo::AllFinite(shinfo::g_defaultLongitude, shinfo::g_defaultLatitude, shinfo::g_defaultTimeZone)) {
          problem = "The default longitude, latitude or time zone for %s is not valid\n";
        }
        if (problem == nullptr) return int32_t{kValid};
        AppendValidityProblem(problem, name.c_str());
        return int32_t{kInvalid};
      });
}

// --- keyed access ----------------------------------------------------------------------------------

void CShadowInfo::RegisterAccessors() {
  CAccessorMap<CShadowInfo>& map = shinfo::ShadowKeyMap();
  // A filled table means that an earlier call did the work, which makes it cheap for each keyed
  // function to call this first.
  if (!map.IsEmpty()) return;
  using S = CShadowInfo;
  using Flag = CAccessorMethods<S, bool>;
  using Int = CAccessorMethods<S, int32_t>;
  using Real = CAccessorMethods<S, double>;
  using Text = CAccessorMethods<S, kestor_ustring>;
  using Time = CAccessorMethods<S, int64_t>;
  using Direction = CAccessorMethods<S, CUnitVector3d>;
  // The entries use the public setters, so a write by key has the same range checks,
  // recomputations and notifications as a direct call. City and Country store only, again like
  // their setters.
  map.Insert("DaylightSavings", new Flag(&S::GetDaylightSavings, &S::SetDaylightSavings));
  map.Insert("DisplayShadows", new Flag(&S::GetDisplayShadows, &S::SetDisplayShadows));
  map.Insert("DisplayOnAllFaces", new Flag(&S::GetDisplayOnAllFaces, &S::SetDisplayOnAllFaces));
  map.Insert("DisplayOnGroundPlane", new Flag(&S::GetDisplayOnGroundPlane, &S::SetDisplayOnGroundPlane));
  map.Insert("EdgesCastShadows", new Flag(&S::GetEdgesCastShadows, &S::SetEdgesCastShadows));
  map.Insert("UseSunForAllShading", new Flag(&S::GetUseSunForAllShading, &S::SetUseSunForAllShading));
  map.Insert("DisplayNorth", new Flag(&S::GetDisplayNorth, &S::SetDisplayNorth));
  map.Insert("Light", new Int(&S::GetLight, &S::SetLight));
  map.Insert("Dark", new Int(&S::GetDark, &S::SetDark));
  map.Insert("Longitude", new Real(&S::GetLongitude, &S::SetLongitude));
  map.Insert("Latitude", new Real(&S::GetLatitude, &S::SetLatitude));
  map.Insert("TZOffset", new Real(&S::GetTZOffset, &S::SetTZOffset));
  map.Insert("NorthAngle", new Real(&S::GetNorthAngle, &S::SetNorthAngle));
  map.Insert("City", new Text(&S::GetCityCopy, &S::SetCity));
  map.Insert("Country", new Text(&S::GetCountryCopy, &S::SetCountry));
  map.Insert("ShadowTime", new Time(&S::GetShadowTime, &S::SetShadowTime));
  map.Insert("ShadowTime_time_t", new Int(&S::GetShadowTime_time_t, &S::SetShadowTime_time_t));
  // From here on the values are derived from other fields. They have no setter, which makes their
  // keys read-only.
  map.Insert("SunRise", new Time(&S::GetSunRise, nullptr));
  map.Insert("SunRise_time_t", new Int(&S::GetSunRise_time_t, nullptr));
  map.Insert("SunSet", new Time(&S::GetSunSet, nullptr));
  map.Insert("SunSet_time_t", new Int(&S::GetSunSet_time_t, nullptr));
  map.Insert("SunDirection", new Direction(&S::GetSunDirectionCopy, nullptr));
  map.Insert("DayOfYear", new Int(&S::GetDayOfYear, nullptr));
}

CTypedValue CShadowInfo::GetValueByKey(const CShadowInfo& owner, std::string_view key) {
  RegisterAccessors();
  return shinfo::ShadowKeyMap().GetValue(owner, key);
}

bool CShadowInfo::SetValueByKey(CShadowInfo& owner, std::string_view key, CTypedValue value) {
  RegisterAccessors();
  return shinfo::ShadowKeyMap().SetValue(owner, key, std::move(value));
}

std::size_t CShadowInfo::GetKeyCount() {
  RegisterAccessors();
  return shinfo::ShadowKeyMap().GetCount();
}

std::vector<std::string> CShadowInfo::GetKeys() {
  RegisterAccessors();
  return shinfo::ShadowKeyMap().GetKeys();
}
