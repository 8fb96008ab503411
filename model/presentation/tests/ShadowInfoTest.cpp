/*
 * Checks the shadow settings object: its archive record, the sun data derived from place, zone and
 * time, its notifications, keyed access, copying and validity. A shadow time is local clock time
 * counted as if it were UTC, so the tests build and print it with UTC functions and convert it
 * where the true instant is needed. Records are assembled field by field and read through Load
 * under a registered or hand-made version map, which decides the fields expected and whether the
 * host zone shifts the time. The host zone override is process-wide and is therefore scoped to a
 * test.
 */
#include "host/HostTime.h"
#include "PresentationTestSupport.h"
#include "ShadowInfo.h"
#include "SunPosition.h"
#include "VersionMap.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ctime>
#include <limits>
#include <string>
#include <vector>

namespace {

using namespace presentation_test;
using entity_test::LoadWith;
using entity_test::RegisteredMapCopy;
using entity_test::StoreFor;
using entity_test::VersionMapOf;
using kestor::geometry::CUnitVector3d;
using kestor::utils::CTypedValue;

// Looped over to check the registered class version; the record test uses just the first and last
// of them.
constexpr int32_t kShadowFileFormats[] = {3000, 4000, 5000, 6000, 7000, 8000, 13000,
                                          14000, 15000, 16000, 17000, 18000, 19000};

// 21 June 2026, 13:30 local at the default place (zone -7): 20:30 UTC.
const int64_t kJune21Local = MakeTimeFromUtcParts(2026, 6, 21, 13, 30, 0);

// The host zone of old records for one test.
class ScopedHostZone {
 public:
  // Seconds count westward, so a zone behind UTC is positive: 25200 is 7 hours west.
  ScopedHostZone(int32_t secondsWest, bool daylight) {
    const kestor::host::HostTimeZone zone{secondsWest, daylight};
    kestor::host::OverrideHostTimeZone(&zone);
  }
  // Without this the override would carry over into later tests that read old records.
  ~ScopedHostZone() { kestor::host::OverrideHostTimeZone(nullptr); }
  ScopedHostZone(const ScopedHostZone&) = delete;
  ScopedHostZone& operator=(const ScopedHostZone&) = delete;
};

// The record fields after the entity part, for the class version 7 record.
RecordBuilder Fields(int32_t time, bool dst, const char* city, const char* country, double lon, double lat, double tz) {
  // Mind the order: city comes before country, while SetLocation takes the country first.
  // Longitude precedes latitude in both.
  RecordBuilder r;
  r.I32(time).B(dst).Str(city).Str(country).F64(lon).F64(lat).F64(tz);
  return r;
}

// Serialize handles both directions; the archive made by LoadWith puts it in reading mode, and the
// map tells it which class version the bytes have.
void Load(CShadowInfo& shadow, kestor::mfc::CVersionMap* map, const Bytes& bytes) {
  LoadWith(map, bytes, [&](kestor::mfc::CArchive& ar) { shadow.Serialize(ar); });
}

std::string Text(const kestor::utils::kestor_ustring& text) { return text.ToUtf8(); }

// Prints without zone conversion, because the time already holds the local clock: kJune21Local
// gives 13:30.
std::string LocalClock(int64_t time) { return Text(FormatShadowTime(time, u"%H:%M")); }

using ShadowInfoTest = EntityTest;

TEST_F(ShadowInfoTest, RecordIsTheSameForEveryTargetAfterTheEntityPart) {
  CShadowInfo shadow;
  shadow.SetShadowTime((int64_t{1} << 32) | 0x01020304);  // beyond 2038: written as its low 32 bits
  shadow.SetDaylightSavings(true);
  shadow.SetLocation(u"Norway", u"Oslo", 10.75, 59.91);
  shadow.SetNorthAngle(90.0);
  shadow.SetDisplayNorth(true);
  shadow.SetDisplayOnAllFaces(false);
  shadow.SetEdgesCastShadows(true);
  shadow.SetLight(55);
  shadow.SetDark(7);
  shadow.SetUseSunForAllShading(true);
  shadow.SetDisplayShadows(true);  // not in the record
  // The zone of 1.0 is not set above; SetLocation derived it from the place.
  RecordBuilder fields = Fields(0x01020304, true, "Oslo", "Norway", 10.75, 59.91, 1.0);
  // Taken from the object because the direction for 90 degrees is computed and may differ from (1,
  // 0, 0) in the last bits, which a comparison of bytes would notice.
  fields.F64(shadow.GetNorthDirection().x).F64(shadow.GetNorthDirection().y).F64(0.0);
  fields.B(true).B(false).B(true).B(true).I32(55).I32(7).B(true);
  for (int32_t f : {3000, 19000}) {
    SCOPED_TRACE(f);
    const Bytes bytes = StoreFor(f, [&](kestor::mfc::CArchive& ar) { shadow.Serialize(ar); });
    // The entity part varies with the target format, while the fields appended to it are the same
    // bytes for both.
    EXPECT_EQ(bytes, archive_test::Concat({EntityPartBytes(f), fields.Get()}));
    CShadowInfo back;
    Load(back, RegisteredMapCopy(f), bytes);
    EXPECT_EQ(back.GetShadowTime(), 0x01020304);  // class version 7: no host-zone shift
    EXPECT_EQ(Text(back.GetCity()), "Oslo");
    EXPECT_DOUBLE_EQ(back.GetTZOffset(), 1.0);
    EXPECT_NEAR(back.GetNorthAngle(), 90.0, 1e-9);
    EXPECT_FALSE(back.GetDisplayOnAllFaces());
    EXPECT_EQ(back.GetLight(), 55);
    EXPECT_TRUE(back.GetUseSunForAllShading());
    EXPECT_FALSE(back.GetDisplayShadows());
    // Derived data are recomputed for what was read.
    const CUnitVector3d sun = ComputeSunDirection(10.75, 59.91, LocalToUtcTime(0x01020304, 1.0, true),
                                                  shadow.GetNorthDirection());
    // The stored time is local, so it is first taken back to UTC with the zone of 1 hour and
    // daylight saving on. A stale direction from the default place would fail here.
    EXPECT_TRUE(back.GetSunDirection().IsEqual(sun, 1e-12));
    EXPECT_EQ(UtcDayOfYear(back.GetSunRise()), UtcDayOfYear(0x01020304));
  }
}

TEST_F(ShadowInfoTest, OldClassVersionsKeepDefaultsAndShiftByTheHostZone) {
  // Seconds west 25200 (UTC-7) with daylight saving: (-7 x 60 + 60) x 60 = -21600 seconds.
  const ScopedHostZone zone(25200, true);
  // Still fits: a time in 2026 is about 1.78e9, below the 32-bit limit of about 2.147e9.
  const int32_t stored = static_cast<int32_t>(kJune21Local);
  struct Case {
    int32_t version;
    RecordBuilder record;
    int64_t expectedTime;
  };
  // The full record. Light 90 and dark 10 differ from the defaults of 80 and 20, so values that
  // were skipped in reading would show.
  RecordBuilder v7 = Fields(stored, false, "A", "B", 1.0, 2.0, 3.0);
  v7.P3(1, 0, 0).B(true).B(false).B(false).B(true).I32(90).I32(10).B(true);
  // Ends after the display-north flag. The later fields must keep their defaults, since reading on
  // would run past the record.
  RecordBuilder v4 = Fields(stored, false, "A", "B", 1.0, 2.0, 3.0);
  v4.P3(1, 0, 0).B(true);
  RecordBuilder v3 = Fields(stored, false, "A", "B", 1.0, 2.0, 3.0);
  v3.P3(1, 0, 0).B(true).B(true);  // the extra bool after display north
  // Versions 3 and 4 move 13:30 back by 21600 seconds to 7:30; version 7 takes the number as it
  // stands.
  const std::vector<Case> cases{{7, v7, stored}, {4, v4, stored - 21600}, {3, v3, stored - 21600}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    CShadowInfo shadow;
    // The entity version stays at 3 in the three cases, so just the shadow part of the record
    // changes its layout.
    Load(shadow, VersionMapOf({{"CEntity", 3}, {"CShadowInfo", c.version}}),
         archive_test::Concat({EntityPartBytes(4000), c.record.Get()}));
    EXPECT_EQ(shadow.GetShadowTime(), c.expectedTime);
    EXPECT_DOUBLE_EQ(shadow.GetLatitude(), 2.0);
    EXPECT_TRUE(shadow.GetDisplayNorth());
    EXPECT_NEAR(shadow.GetNorthAngle(), 90.0, 1e-9);
    if (c.version == 7) {
      EXPECT_FALSE(shadow.GetDisplayOnAllFaces());
      EXPECT_EQ(shadow.GetLight(), 90);
      EXPECT_TRUE(shadow.GetUseSunForAllShading());
    } else {
      EXPECT_TRUE(shadow.GetDisplayOnAllFaces());
      EXPECT_TRUE(shadow.GetDisplayOnGroundPlane());
      EXPECT_FALSE(shadow.GetEdgesCastShadows());
      EXPECT_EQ(shadow.GetLight(), 80);
      EXPECT_EQ(shadow.GetDark(), 20);
      EXPECT_FALSE(shadow.GetUseSunForAllShading());
    }
  }
}

TEST_F(ShadowInfoTest, ATimeBefore1970AndADamagedZoneReadWithoutFailing) {
  const ScopedHostZone zone(0, false);
  // Minus 400000000 seconds is about 12.7 years before 1970, which falls in 1957. The zone is not
  // a number, yet loading must go through; CheckValidity is what reports it.
  RecordBuilder r = Fields(-400000000, false, "A", "B", 1.0, 2.0, std::numeric_limits<double>::quiet_NaN());
  r.P3(0, 1, 0).B(false).B(true).B(true).B(false).I32(80).I32(20).B(false);
  CShadowInfo shadow;
  Load(shadow, VersionMapOf({{"CEntity", 3}, {"CShadowInfo", 7}}), archive_test::Concat({EntityPartBytes(4000), r.Get()}));
  EXPECT_EQ(shadow.GetShadowTime(), -400000000);
  EXPECT_EQ(UtcYear(shadow.GetShadowTime()), 1957);
  EXPECT_EQ(shadow.CheckValidity(kValidityReport, nullptr), kInvalid);
  // Compares the whole collected text, so an additional report would fail as well.
  EXPECT_EQ(Problems(), "The longitude, latitude or time zone for CShadowInfo (1) is not valid\n");
}

TEST_F(ShadowInfoTest, SunDataForTheDefaultPlaceOnMidsummerDay) {
  CShadowInfo shadow;
  shadow.SetShadowTime(kJune21Local);
  double altitude = 0.0;
  double azimuth = 0.0;
  // Takes the true instant: 13:30 in zone -7 is 20:30 UTC. Passing the shadow time itself would
  // put the sun 7 hours too early.
  ComputeSunPosition(shadow.GetLongitude(), shadow.GetLatitude(), MakeTimeFromUtcParts(2026, 6, 21, 20, 30, 0),
                     altitude, azimuth);
  EXPECT_NEAR(altitude, 65.3, 0.05);
  EXPECT_NEAR(azimuth, 234.4, 0.05);
  // The middle between 4:37 and 19:28 is about 12:02, close to noon as expected for a place near
  // the middle of its zone without daylight saving.
  EXPECT_EQ(LocalClock(shadow.GetSunRise()), "04:37");
  EXPECT_EQ(LocalClock(shadow.GetSunSet()), "19:28");
  // Counted from 1: January to May have 151 days in 2026, and 151 + 21 = 172.
  EXPECT_EQ(shadow.GetDayOfYear(), 172);
  // North along +y leaves the direction unturned: up, toward the south-west.
  const CUnitVector3d& sun = shadow.GetSunDirection();
  // The height of the unit vector is the sine of the altitude, about 0.9085 for 65.3 degrees. The
  // factor turns degrees into radians.
  EXPECT_NEAR(sun.z, std::sin(altitude * 0.0174532925199433), 1e-9);
  // The azimuth runs clockwise from north, so 234.4 degrees lies between south (180) and west
  // (270), and both x and y are negative.
  EXPECT_LT(sun.x, 0.0);
  EXPECT_LT(sun.y, 0.0);
}

TEST_F(ShadowInfoTest, PolarDayFallsBackToTheEndOfTheDay) {
  CShadowInfo shadow;
  shadow.SetShadowTime(kJune21Local);
  // At 78.2 degrees north the sun does not set on this date. Sunrise and sunset then span the
  // whole day, so code that keeps a time between them still has a valid range.
  shadow.SetLocation(u"Norway", u"Longyearbyen", 15.6, 78.2);
  EXPECT_EQ(Text(FormatShadowTime(shadow.GetSunSet(), u"%Y-%m-%d %H:%M:%S")), "2026-06-21 23:59:59");
  EXPECT_EQ(Text(FormatShadowTime(shadow.GetSunRise(), u"%Y-%m-%d %H:%M:%S")), "2026-06-21 00:00:00");
}

TEST_F(ShadowInfoTest, DefaultsFollowTheClock) {
  CShadowInfo shadow;
  // The default time takes its year from the clock; day and hour are fixed, so the expected year
  // is read in local time.
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  EXPECT_EQ(UtcYear(shadow.GetShadowTime()), local.tm_year + 1900);
  EXPECT_EQ(Text(FormatShadowTime(shadow.GetShadowTime(), u"%m-%d %H:%M:%S")), "06-21 13:30:00");
  EXPECT_TRUE(shadow.IsDefaultLocation());
  EXPECT_EQ(Text(shadow.GetCity()), "Boulder (CO)");
  EXPECT_DOUBLE_EQ(shadow.GetTZOffset(), -7.0);
  EXPECT_EQ(shadow.GetClassId(), 32);
  for (int32_t f : kShadowFileFormats) {
    EXPECT_EQ(kestor::mfc::GetRegisteredVersionMap(f)->GetVersion("CShadowInfo"), 7) << f;
  }
  // The city is compared without regard to case, so this spelling still counts as the default
  // place.
  shadow.SetCity(u"boulder (co)");
  EXPECT_TRUE(shadow.IsDefaultLocation());
  // A changed coordinate is enough to leave the default place, even with the city name unchanged.
  shadow.SetLatitude(40.02);
  EXPECT_FALSE(shadow.IsDefaultLocation());
}

TEST_F(ShadowInfoTest, SettersPostTheirCodesOnlyOnChange) {
  CShadowInfo shadow;
  CodeRecorder recorder(kShadowNotification);
  shadow.SetDaylightSavings(true);
  shadow.SetDaylightSavings(true);
  shadow.SetUseSunForAllShading(false);
  shadow.SetUseSunForAllShading(false);
  // Both 101 and -1 are refused and leave the light at 80, which is why the following call changes
  // nothing.
  shadow.SetLight(101);
  shadow.SetLight(-1);
  shadow.SetLight(80);  // unchanged
  shadow.SetDark(0);
  shadow.SetLatitude(shadow.GetLatitude());  // never compared
  shadow.SetLocation(shadow.GetCountry(), shadow.GetCity(), shadow.GetLongitude(), shadow.GetLatitude());
  // Turning by 0.0001 degrees moves x by about 0.0000017, too little to count as a change.
  shadow.SetNorthAngle(0.0001);  // within tolerance of (0, 1, 0)
  shadow.SetDisplayNorth(true);
  shadow.SetEdgesCastShadows(true);
  shadow.SetDisplayOnGroundPlane(false);
  shadow.SetDisplayOnAllFaces(false);
  shadow.SetDisplayShadows(true);
  shadow.SetTZOffset(-7.0004);
  shadow.SetCity(u"Elsewhere");
  // Eighteen calls leave ten codes, in the order of the calls. A setter that starts or stops
  // posting shifts the list, so compare it call by call after such a change.
  EXPECT_EQ(recorder.codes, (std::vector<int32_t>{0, 7, 7, 2, 3, 5, 8, 9, 10, 1}));
  EXPECT_EQ(recorder.subjects.front(), &shadow);
  EXPECT_EQ(shadow.GetLight(), 80);
  EXPECT_EQ(shadow.GetDark(), 0);
}

TEST_F(ShadowInfoTest, NorthAngleAndLocation) {
  CShadowInfo shadow;
  struct Case {
    CUnitVector3d north;
    double angle;
  };
  // Angles run clockwise from +y, so +x is 90 and -x is 270. The last direction lies a hair west
  // of north and would come out as about 359.9994; it must read as 0.
  const Case cases[] = {{{0, 1, 0}, 0.0}, {{1, 0, 0}, 90.0}, {{0, -1, 0}, 180.0}, {{-1, 0, 0}, 270.0},
                        {{-0.00001, 1, 0}, 0.0}};
  for (const Case& c : cases) {
    shadow.SetNorthDirection(c.north);
    EXPECT_NEAR(shadow.GetNorthAngle(), c.angle, 1e-9) << c.angle;
  }
  shadow.SetNorthAngle(90.0);
  // The setter has to be the inverse of the getter, so 90 gives +x again.
  EXPECT_TRUE(shadow.GetNorthDirection().IsEqual(CUnitVector3d(1, 0, 0), 1e-12));

  CodeRecorder recorder(kShadowNotification);
  shadow.SetLocation(u"USA", u"Denver", -105.283, 39.7);
  // The zone follows the place and agrees with longitude / 15 rounded to the hour: -105.283 / 15
  // is about -7.02, and 139.7 / 15 below is about 9.3.
  EXPECT_DOUBLE_EQ(shadow.GetTZOffset(), -7.0);
  shadow.SetLocation(u"Japan", u"Tokyo", 139.7, 35.7);
  EXPECT_DOUBLE_EQ(shadow.GetTZOffset(), 9.0);
  // One code per call, although country, city, coordinates and zone change together.
  EXPECT_EQ(recorder.codes, (std::vector<int32_t>{3, 3}));
}

TEST_F(ShadowInfoTest, ZoneChangeKeepsTheShadowTimeInsideTheDay) {
  CShadowInfo shadow;
  shadow.SetShadowTime(MakeTimeFromUtcParts(2026, 6, 21, 19, 0, 0));  // evening, before sunset 19:28
  shadow.SetTZOffset(-9.0);  // the local sunset now reads two hours earlier
  EXPECT_EQ(LocalClock(shadow.GetSunSet()), "17:28");
  // 19:00 now lies after the sunset of 17:28, so the time is pulled back to one minute before it,
  // 17:27.
  EXPECT_EQ(shadow.GetShadowTime(), shadow.GetSunSet() - 60);
  // Inside the day while the zone is -9, so the move that follows is caused by the zone change
  // alone.
  shadow.SetShadowTime(MakeTimeFromUtcParts(2026, 6, 21, 5, 0, 0));
  shadow.SetTimeZoneByIndex(9);  // -5: the local sunrise reads 06:37
  EXPECT_DOUBLE_EQ(shadow.GetTZOffset(), -5.0);
  // 5:00 lies before the sunrise of 6:37, so the time moves to one minute after it, 6:38.
  EXPECT_EQ(shadow.GetShadowTime(), shadow.GetSunRise() + 60);
}

TEST_F(ShadowInfoTest, KeyedAccess) {
  const std::vector<std::string> keys = CShadowInfo::GetKeys();
  // An assertion that stops the test, because the next check reads the first five keys.
  ASSERT_EQ(keys.size(), 23u);
  EXPECT_EQ(std::vector<std::string>(keys.begin(), keys.begin() + 5),
            (std::vector<std::string>{"City", "Country", "Dark", "DayOfYear", "DaylightSavings"}));
  CShadowInfo shadow;
  shadow.SetShadowTime(kJune21Local);
  // These values are derived from time and place, so writing them is refused and the result tells
  // the caller.
  for (const char* readOnly : {"SunRise", "SunRise_time_t", "SunSet", "SunSet_time_t", "SunDirection", "DayOfYear"}) {
    EXPECT_FALSE(CShadowInfo::SetValueByKey(shadow, readOnly, CTypedValue(int32_t{1}))) << readOnly;
  }
  EXPECT_EQ(CShadowInfo::GetValueByKey(shadow, "DayOfYear").ToInt(), 172);
  EXPECT_EQ(CShadowInfo::GetValueByKey(shadow, "SunRise").GetType(), CTypedValue::kTime);
  // A text key takes numbers in their text form; a time key only a time.
  EXPECT_TRUE(CShadowInfo::SetValueByKey(shadow, "City", CTypedValue(int32_t{42})));
  EXPECT_EQ(Text(shadow.GetCity()), "42");
  EXPECT_FALSE(CShadowInfo::SetValueByKey(shadow, "ShadowTime", CTypedValue(int32_t{5})));
  EXPECT_TRUE(CShadowInfo::SetValueByKey(shadow, "ShadowTime", CTypedValue::FromTime(kJune21Local + 3600)));
  // The same time under its second key, as a 32-bit number instead of a time value.
  EXPECT_EQ(CShadowInfo::GetValueByKey(shadow, "ShadowTime_time_t").ToInt(), static_cast<int32_t>(kJune21Local + 3600));
  EXPECT_TRUE(CShadowInfo::SetValueByKey(shadow, "Light", CTypedValue(int32_t{30})));
  EXPECT_EQ(shadow.GetLight(), 30);
  // Keys are case-sensitive: the lower-case spelling is refused although the value itself is
  // acceptable.
  EXPECT_FALSE(CShadowInfo::SetValueByKey(shadow, "light", CTypedValue(int32_t{30})));
  // An unknown key gives an empty value, so callers can tell it from a real one by its type.
  EXPECT_EQ(CShadowInfo::GetValueByKey(shadow, "Nothing").GetType(), CTypedValue::kEmpty);
}

TEST_F(ShadowInfoTest, SettingsCopyAndUndoExchangeAreDifferentCalls) {
  CShadowInfo a;
  a.SetShadowTime(kJune21Local);
  CShadowInfo b;
  b.SetLocation(u"Japan", u"Tokyo", 139.7, 35.7);
  b.SetShadowTime(kJune21Local + 7200);
  b.SetLight(33);
  PresentationTestModel model;
  a.SetOwningModel(&model);
  // Registered after the setup so that the setters above leave no codes in the list.
  CodeRecorder recorder(kShadowNotification);

  CShadowInfo copy;
  copy.CopyState(b);  // own place kept, state taken
  EXPECT_TRUE(copy.IsDefaultLocation());
  EXPECT_EQ(copy.GetShadowTime(), b.GetShadowTime());
  EXPECT_EQ(copy.GetLight(), 33);
  copy.CopyFrom(b);  // settings: place too
  EXPECT_EQ(Text(copy.GetCity()), "Tokyo");
  EXPECT_TRUE(copy.GetSunDirection().IsEqual(b.GetSunDirection(), 1e-12));
  EXPECT_TRUE(recorder.codes.empty());

  // The reference type picks the overload: through CEntity the call is the exchange, while passing
  // b itself would select the settings copy, which leaves its source unchanged.
  CEntity& other = b;
  a.CopyFrom(other);  // the undo exchange
  EXPECT_EQ(Text(a.GetCity()), "Tokyo");
  // Both sides change: b now holds the former place and time of a, so a second exchange could
  // bring them back.
  EXPECT_EQ(Text(b.GetCity()), "Boulder (CO)");
  EXPECT_EQ(b.GetShadowTime(), kJune21Local);
  // The owning models stay where they were; just the settings trade places.
  EXPECT_EQ(a.GetOwningModel(), &model);
  EXPECT_EQ(b.GetOwningModel(), nullptr);
  // The exchange posts a single code for the whole change, whereas the two copies above posted
  // none.
  EXPECT_EQ(recorder.codes, (std::vector<int32_t>{3}));

  // Clone hands over a new object that the caller must delete, hence the unique_ptr. It carries
  // the settings but belongs to no model.
  std::unique_ptr<CEntity> clone(a.Clone());
  auto* cloned = kestor::mfc::DynamicDowncast<CShadowInfo>(clone.get());
  ASSERT_NE(cloned, nullptr);
  EXPECT_EQ(cloned->GetOwningModel(), nullptr);
  EXPECT_EQ(cloned->GetLight(), 33);
  EXPECT_EQ(a.GetModel(), &model);
}

TEST_F(ShadowInfoTest, ValidityReportsAndFixesNothing) {
  CShadowInfo shadow;
  EXPECT_EQ(shadow.CheckValidity(kValidityRepair, nullptr), kValid);
  shadow.SetNorthDirection(CUnitVector3d(0, 0, 0));  // zero: not a unit vector
  ValidityCache cache;
  // Repair mode still answers invalid: the direction is reported and left as it is. The result is
  // also stored in the cache under the object's address.
  EXPECT_EQ(shadow.CheckValidity(kValidityRepair, &cache), kInvalid);
  EXPECT_EQ(Problems(), "The north direction for CShadowInfo (1) is not valid\n");
  EXPECT_EQ(cache.at(&shadow), kInvalid);
  // The direction is still zero here, yet the mode for saving answers valid, so this problem
  // doesn't count against a save.
  EXPECT_EQ(shadow.CheckValidity(kValidityReportForSave, nullptr), kValid);
}

}  // namespace
