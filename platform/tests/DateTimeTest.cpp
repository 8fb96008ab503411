/*
 * Tests date parsing and formatting, time arithmetic, the UnitsInfo display settings and the
 * mapping from language codes to folders. Times are seconds since 1970, with -1 as the value for
 * an invalid time that the functions hand on. Results that depend on the local zone are checked
 * inside a ZoneScope, which has to stay alive while the functions run because the zone belongs to
 * the whole process. The UnitsInfo tests listen through an observer to see which setters post a
 * notification.
 */
#include "DateTime.h"
#include "LanguageFolders.h"
#include "NotificationCenter.h"
#include "UnitsInfo.h"
#include "ScopedEnvironment.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace date_time_test {

namespace ku = kestor::utils;

// Switches the process time zone for one test and restores it.
using ZoneScope = kestor::testing::ScopedTimeZone;

// POSIX rules, so the tests need no zone database.
constexpr const char* kCentralEurope = "CET-1CEST,M3.5.0,M10.5.0/3";
// POSIX offsets count westwards, so EST5 is five hours behind UTC. M3.2.0 is the second Sunday of
// March and M11.1.0 the first of November.
constexpr const char* kUsEastern = "EST5EDT,M3.2.0,M11.1.0";
// Daylight saving moves this zone by 30 minutes instead of an hour, and it runs from October to
// April, across the turn of the year.
constexpr const char* kHalfHourShift = "<+1030>-10:30<+11>-11,M10.1.0,M4.1.0";

constexpr int64_t k20240305T143000Z = 1709649000;
constexpr int64_t k19941106T084937Z = 784111777;

// The clock moves on between the tested call and this one, so a few seconds either way are
// accepted.
bool NearNow(int64_t time) {
  const int64_t now = static_cast<int64_t>(std::time(nullptr));
  return time >= now - 5 && time <= now + 5;
}

TEST(DateTimeParse, IsoText) {
  // A trailing Z fixes the text to UTC, so the process zone must not influence the result.
  for (const char* zone : {"UTC0", kCentralEurope, kUsEastern, kHalfHourShift}) {
    ZoneScope scope(zone);
    EXPECT_EQ(ku::ParseIsoTimeText("2024-03-05T14:30:00Z"), k20240305T143000Z) << zone;
    EXPECT_EQ(ku::ParseIsoTimeText("1970-01-01T00:00:00Z"), 0) << zone;
  }
  {
    ZoneScope scope(kCentralEurope);
    // Without the Z the text is local time, and the offset in force on that date is taken off: one
    // hour in March, two in July.
    EXPECT_EQ(ku::ParseIsoTimeText("2024-03-05T14:30:00"), k20240305T143000Z - 3600);  // CET
    EXPECT_EQ(ku::ParseIsoTimeText("2024-07-05T14:30:00"), 1720189800 - 7200);        // CEST
    // 02:30 on the spring-forward day does not exist locally; as UTC it is an ordinary time.
    EXPECT_EQ(ku::ParseIsoTimeText("2024-03-31T02:30:00Z"), 1711852200);
  }
  const struct {
    const char* text;
    int64_t expected;
  } invalid[] = {{"2024-03-05", -1}, {"2024-03-05T14:30", -1}, {"garbage", -1},
                 {"2024/03/05T14:30:00", -1}, {"1960-01-01T00:00:00Z", -1},
                 // A year whose fields the C runtime's record cannot print.
                 {"2166666666-66-1T0:6:4", -1}, {"2147483647-13-01T00:00:00Z", -1}};
  for (const auto& c : invalid) EXPECT_EQ(ku::ParseIsoTimeText(c.text), c.expected) << c.text;
  // Empty and null text mean the current time, unlike malformed text, which gives -1.
  EXPECT_TRUE(NearNow(ku::ParseIsoTimeText("")));
  EXPECT_TRUE(NearNow(ku::ParseIsoTimeText(nullptr)));
  // Numbers beyond 32 bits saturate instead of overflowing.
  ku::ParseIsoTimeText("99999999999999-99999999999-1T1:1:1Z");
}

TEST(DateTimeParse, Rfc1123Text) {
  for (const char* zone : {"UTC0", kCentralEurope, kUsEastern}) {
    ZoneScope scope(zone);
    // The third spelling shows how loose the reader is: the weekday is not checked, repeated
    // separators collapse, and the zone word is ignored, so PST is still read as GMT.
    for (const char16_t* text : {u"Sun, 06 Nov 1994 08:49:37 GMT", u"sun, 06 nov 1994 08:49:37 gmt",
                                 u"Xyz,,06--Nov 1994 08:49:37   PST"}) {
      int64_t time = 0;
      EXPECT_TRUE(ku::ParseRfc1123DateText(text, time)) << zone;
      EXPECT_EQ(time, k19941106T084937Z) << zone;
    }
  }
  for (const char16_t* text : {u"06 Nov 1994 08:49:37 GMT", u"Sun, 06 November 1994 08:49:37 GMT",
                               u"Sun, 06 Nov 1994 08:49:37 GMT extra", u"", u"Sun, 01 Jan 1960 00:00:00 GMT"}) {
    // A rejected text still sets the output, to the current time, so the return value is the way
    // to tell a parsed date from a fallback.
    int64_t time = 0;
    EXPECT_FALSE(ku::ParseRfc1123DateText(text, time));
    EXPECT_TRUE(NearNow(time));
  }
  int64_t time = 0;
  EXPECT_FALSE(ku::ParseRfc1123DateText(nullptr, time));
  // Tokens without digits read as 0: day 0 of November is 31 October.
  EXPECT_TRUE(ku::ParseRfc1123DateText(u"Sun, xx Nov 1994 08:49:37 GMT", time));
  EXPECT_EQ(time, k19941106T084937Z - 6 * 86400);
}

TEST(DateTimeConvert, LocalAndUtcFields) {
  ZoneScope scope(kUsEastern);
  // Noon in New York is 17:00 UTC in January and 16:00 in July. LocalFieldsToUtc shifts either one
  // to the time whose UTC fields read 12:00, and UtcToLocalFields undoes the shift.
  const int64_t winterLocal = ku::ParseIsoTimeText("2024-01-10T12:00:00");
  const int64_t summerLocal = ku::ParseIsoTimeText("2024-07-10T12:00:00");
  EXPECT_EQ(ku::LocalFieldsToUtc(winterLocal), ku::ParseIsoTimeText("2024-01-10T12:00:00Z"));
  EXPECT_EQ(ku::LocalFieldsToUtc(summerLocal), ku::ParseIsoTimeText("2024-07-10T12:00:00Z"));
  // The Part's arithmetic for this zone: t + 3600 in daylight saving, minus the offset.
  EXPECT_EQ(ku::LocalFieldsToUtc(summerLocal), summerLocal + 3600 - 5 * 3600);
  EXPECT_EQ(ku::UtcToLocalFields(ku::LocalFieldsToUtc(winterLocal)), winterLocal);
  EXPECT_EQ(ku::UtcToLocalFields(ku::LocalFieldsToUtc(summerLocal)), summerLocal);
  EXPECT_EQ(ku::LocalFieldsToUtc(-1), -1);
  EXPECT_EQ(ku::UtcToLocalFields(-1), -1);
}

TEST(DateTimeConvert, BrokenDownRecords) {
  ZoneScope scope(kCentralEurope);
  std::tm mine{};
  const std::tm* utc = ku::GmTime(k19941106T084937Z, &mine);
  // Given a record, the function fills it and returns its address.
  ASSERT_EQ(utc, &mine);
  EXPECT_EQ(mine.tm_hour, 8);
  EXPECT_EQ(mine.tm_wday, 0);
  // Days of the year count from 0: 6 November is day 310 of a 365-day year, hence 309.
  EXPECT_EQ(mine.tm_yday, 309);
  const std::tm* local = ku::LocalTime(k19941106T084937Z);
  ASSERT_NE(local, nullptr);
  EXPECT_EQ(local->tm_hour, 9);
  // This call overwrites what local points to, so a caller that needs the fields for longer must
  // copy them or pass a record of its own.
  EXPECT_EQ(ku::GmTime(0), local);  // one record of the thread, reused
  EXPECT_EQ(ku::GmTime(-1), nullptr);
  EXPECT_EQ(ku::LocalTime(-5, &mine), nullptr);
}

TEST(DateTimeFormat, StrftimeAndCTime) {
  ZoneScope scope(kCentralEurope);
  EXPECT_EQ(ku::FormatUtcTime(k19941106T084937Z, "%Y-%m-%d-%H:%M:%S"), "1994-11-06-08:49:37");
  EXPECT_EQ(ku::FormatLocalTime(k19941106T084937Z, "%Y-%m-%d-%H:%M:%S"), "1994-11-06-09:49:37");
  EXPECT_EQ(ku::FormatUtcTime(k19941106T084937Z + 8 * 3600, "%I:%M %p"), "04:49 PM");
  // Local time, with the day padded by a zero and no newline at the end; the C library's ctime
  // pads with a space and adds a newline.
  EXPECT_EQ(ku::FormatCTime(k19941106T084937Z), "Sun Nov 06 09:49:37 1994");
  EXPECT_EQ(ku::FormatUtcTime(-1, "%Y"), "");
  EXPECT_EQ(ku::FormatCTime(-1), "");
  EXPECT_EQ(ku::FormatUtcTime(0, nullptr), "");
  // 99 characters and the terminating NUL make 100 bytes, the most that fits. One character more
  // gives an empty string, not a shortened one.
  EXPECT_EQ(ku::FormatUtcTime(0, std::string(99, 'x').c_str()), std::string(99, 'x'));
  EXPECT_EQ(ku::FormatUtcTime(0, std::string(100, 'x').c_str()), "");  // no room for the NUL
}

TEST(DateTimeArithmetic, ConversionsAndAddSeconds) {
  // OLE dates count days from 30 December 1899, which puts 1 January 1970 at 25569; 43200 seconds
  // add half a day.
  EXPECT_EQ(ku::TimeToOleDate(0), 25569.0);
  EXPECT_EQ(ku::TimeToOleDate(43200), 25569.5);
  // The low 32 bits are kept and read as signed, so 2^32 + 5 becomes 5 and 0xFFFFFFFF becomes -1,
  // the same as an invalid time.
  EXPECT_EQ(ku::TimeToInt32(0x100000005LL), 5);
  EXPECT_EQ(ku::TimeToInt32(0xFFFFFFFFLL), -1);

  int64_t time = 1000;
  int64_t result = 0;
  // Fractions are cut towards zero, so 1.9 adds one second and -1.9 below takes one away. The new
  // time goes to the first argument, the result pointer and the return value.
  EXPECT_EQ(ku::AddSeconds(time, 1.9, &result), 1001);
  EXPECT_EQ(time, 1001);
  EXPECT_EQ(result, 1001);
  EXPECT_EQ(ku::AddSeconds(time, -1.9), 1000);
  EXPECT_EQ(ku::AddSeconds(time, std::numeric_limits<double>::quiet_NaN()), -1);
  time = std::numeric_limits<int64_t>::max() - 1;
  // The sum would pass the largest 64-bit value. It must be detected before adding, because signed
  // overflow is undefined.
  EXPECT_EQ(ku::AddSeconds(time, 5.0), -1);
  time = 0;
  EXPECT_EQ(ku::AddSeconds(time, 1e300), -1);
}

TEST(DateTimeArithmetic, SetLocalFields) {
  ZoneScope scope(kCentralEurope);
  int64_t time = k19941106T084937Z;  // 09:49:37 local
  EXPECT_EQ(ku::SetLocalHour(time, 0), k19941106T084937Z - 9 * 3600);
  EXPECT_EQ(time, k19941106T084937Z - 9 * 3600);
  time = k19941106T084937Z;
  // Minute 75 of 09:xx becomes 10:15:37, which is 26 minutes after 09:49:37.
  EXPECT_EQ(ku::SetLocalMinute(time, 75), k19941106T084937Z + (75 - 49) * 60);  // normalised
  time = k19941106T084937Z;
  EXPECT_EQ(ku::SetLocalSecond(time, 0), k19941106T084937Z - 37);
  time = -1;
  EXPECT_EQ(ku::SetLocalHour(time, 3), -1);
  EXPECT_EQ(time, -1);
}

TEST(DateTimeArithmetic, SetDayOfYear) {
  ZoneScope scope(kCentralEurope);
  int64_t time = ku::ParseIsoTimeText("2024-03-05T10:00:00");
  // Days are numbered from 0, so 0 selects 1 January; the time of day is kept.
  EXPECT_EQ(ku::SetDayOfYear(time, 0), ku::ParseIsoTimeText("2024-01-01T10:00:00"));
  EXPECT_EQ(time, ku::ParseIsoTimeText("2024-01-01T10:00:00"));
  // Whole 86400-second steps: across the change to summer time the local hour moves.
  time = ku::ParseIsoTimeText("2024-01-15T10:00:00");
  // Day 200 of the leap year 2024 is 19 July. The start at 10:00 is in winter time, so the same
  // UTC time of day reads 11:00 in summer.
  EXPECT_EQ(ku::FormatLocalTime(ku::SetDayOfYear(time, 200), "%m-%d %H"), "07-19 11");
  // Day 365 of a 365-day year would be next year: it stays on the last day.
  time = ku::ParseIsoTimeText("2023-06-01T10:00:00");
  EXPECT_EQ(ku::FormatLocalTime(ku::SetDayOfYear(time, 365), "%Y-%m-%d"), "2023-12-31");
  time = -1;
  EXPECT_EQ(ku::SetDayOfYear(time, 3), -1);
}

// Smallest concrete description: precisions by value, a fixed maximum.
class TestUnits : public ku::UnitsInfo {
 public:
  // The 6 for small values exceeds the default maximum of 4, so the tests can tell a capped
  // precision from a computed one.
  int32_t ComputePrecisionFor(double value) const override { return value < 1.0 ? 6 : 2; }
  int32_t GetMaxPrecision() const override { return maxPrecision; }
  int32_t maxPrecision = 4;
};

// Registers for the three UnitsInfo notifications while it lives and keeps name and data pointer
// of what arrives, in order. The destructor unregisters it, so that the notification centre is not
// left with a pointer to a dead object.
class PostLog : public kestor::IObserver {
 public:
  PostLog() {
    for (const char* name : kNames) CNotificationCenter::Instance().AddObserver(name, this);
  }
  ~PostLog() override { CNotificationCenter::Instance().RemoveObserver(this); }
  void OnNotification(const char* name, void* data) override { posts.emplace_back(name, data); }
  std::vector<std::pair<std::string, void*>> posts;

 private:
  static constexpr const char* kNames[] = {ku::UnitsInfo::kFormatChanged, ku::UnitsInfo::kUnitsChanged,
                                           ku::UnitsInfo::kPrecisionChanged};
};

TEST(DateTimeUnitsInfo, DefaultsPrecisionAndCopies) {
  TestUnits units;
  EXPECT_EQ(units.GetFormat(), 0);
  EXPECT_EQ(units.GetUnits(), 6);
  EXPECT_EQ(units.GetPrecision(), -1);  // the stored -1 is below the maximum
  EXPECT_FALSE(units.GetSuppressUnitDisplay() || units.GetSuppressDashesDisplay() || units.GetForceInchDisplay() ||
               units.GetShowFraction() || units.GetSuppressApproximateDisplay());
  EXPECT_EQ(units.QueryValue(), 0.0);

  units.SetPrecision(9, false);
  EXPECT_EQ(units.GetPrecision(), 4);
  // The computed 6 is capped at 4, while the 2 for 10.0 passes unchanged.
  EXPECT_EQ(units.GetPrecisionFor(0.5), 4);
  EXPECT_EQ(units.GetPrecisionFor(10.0), 2);

  units.SetShowFraction(true);
  units.SetSuppressApproximateDisplay(true);
  units.SetFormat(3, false);
  TestUnits copy;
  copy = units;
  EXPECT_EQ(copy.GetFormat(), 3);
  EXPECT_TRUE(copy.GetShowFraction());
  EXPECT_TRUE(copy.GetSuppressApproximateDisplay());
  EXPECT_FALSE(copy.GetForceInchDisplay());
  // The copy still holds the 9 set above: the maximum is applied when the precision is read, not
  // when it is stored, so raising it brings the full value back.
  copy.maxPrecision = 20;
  EXPECT_EQ(copy.GetPrecision(), 9);
}

TEST(DateTimeUnitsInfo, SettersPostWithTheObject) {
  PostLog log;
  TestUnits units;
  // The false argument changes the value without a post. SetForceInchDisplay takes no such
  // argument, and the empty log shows that it posts nothing.
  units.SetFormat(2, false);
  units.SetUnits(1, false);
  units.SetPrecision(3, false);
  units.SetForceInchDisplay(true);
  EXPECT_TRUE(log.posts.empty());
  EXPECT_EQ(units.GetFormat(), 2);

  units.SetFormat(1);
  units.SetUnits(2);
  units.SetPrecision(5);
  // The names are written out in full, so a changed constant fails here even though sender and
  // observer would still agree. The data pointer identifies the object that changed.
  const std::vector<std::pair<std::string, void*>> expected = {
      {"kestor::utils::UnitsInfo::kFormatChanged", &units},
      {"kestor::utils::UnitsInfo::kUnitsChanged", &units},
      {"kestor::utils::UnitsInfo::kPrecisionChanged", &units}};
  EXPECT_EQ(log.posts, expected);
  EXPECT_EQ(units.GetUnits(), 2);

  log.posts.clear();
  {
    // The post made while suspended is dropped, not delayed: the log is still empty after the
    // scope has ended. The format itself has changed all the same.
    NotificationSuspendScope suspended;
    units.SetFormat(0);
  }
  EXPECT_TRUE(log.posts.empty());
  EXPECT_EQ(units.GetFormat(), 0);
}

TEST(DateTimeLanguage, ShortCodesAndFolders) {
  EXPECT_EQ(ku::ShortLanguageCode("en-US"), "en");
  EXPECT_EQ(ku::ShortLanguageCode("en-GB"), "en");
  // The American and British codes lose their region, but the Australian one keeps it.
  EXPECT_EQ(ku::ShortLanguageCode("en-AU"), "en-AU");
  EXPECT_EQ(ku::ShortLanguageCode(""), "");
  // Codes must match exactly, including case: "DE" and the bare "en" and "pt" find no folder and
  // give an empty name. The folder name can't be derived from the code by one rule, as "de" gives
  // a word and "zh-TW" an underscore.
  const struct {
    const char* code;
    const char* folder;
  } cases[] = {{"en-US", "English.lproj"}, {"de", "German.lproj"}, {"pt-BR", "pt.lproj"}, {"zh-TW", "zh_TW.lproj"},
               {"sv", "sv.lproj"},         {"en", ""},             {"DE", ""},          {"pt", ""}};
  for (const auto& c : cases) EXPECT_EQ(ku::GetLanguageFolderName(c.code), c.folder) << c.code;
}

}  // namespace date_time_test
