/*
 * Checks the functions that turn times, geometry, point lists, GUIDs and unit settings into XML
 * text and back. Most tests write a document through a lambda, look for the exact text in it, then
 * open that text with a reader and compare the values. Others feed the reader hand-written XML
 * with missing or malformed parts. The recurring rule is that a read returns false when its
 * element is absent and leaves the caller's value as it was, so many variables start with a marker
 * value that must survive. Tests on time fix the zone first, because local texts depend on it.
 */
#include "TypedTextForms.h"

#include "NotificationCenter.h"
#include "Point3d.h"
#include "ScopedEnvironment.h"
#include "Transformation3d.h"
#include "UnitVector3d.h"
#include "UnitsInfo.h"
#include "Vector3d.h"
#include "XmlNamespaces.h"
#include "XmlTestSupport.h"

#include "XmlDocumentSupport.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

namespace typed_text_forms_test {

using kestor::IXMLInput;
using kestor::IXMLOutput;
using kestor::geometry::CPoint3d;
using kestor::geometry::CTransformation3d;
using kestor::geometry::CUnitVector3d;
using kestor::geometry::CVector3d;
using kestor::utils::kestor_ustring;
using FloatPoints = std::vector<std::pair<float, float>>;

using Input = XmlInputPtr;

// Switches the process to a POSIX time zone for one test.
using kestor::testing::ScopedTimeZone;

// Takes the month as 1 to 12, while MakeLocalTime counts from 0: Utc(2009, 3, ...) and
// MakeLocalTime(2009, 2, ...) both mean March. timegm ignores the time zone, so the expected
// values do not depend on the zone a test has set.
int64_t Utc(int year, int month, int day, int hour, int minute, int second) {
  std::tm fields{};
  fields.tm_year = year - 1900;
  fields.tm_mon = month - 1;
  fields.tm_mday = day;
  fields.tm_hour = hour;
  fields.tm_min = minute;
  fields.tm_sec = second;
  return static_cast<int64_t>(timegm(&fields));
}

// --- times -------------------------------------------------------------------------------------

TEST(XmlTextFormTime, IsoTextsInAZoneOneHourEast) {
  // POSIX zone texts count westward, so -1 means one hour east of UTC. 14:05:09 on the local clock
  // is 13:05:09 UTC.
  ScopedTimeZone zone("XXX-1");
  const int64_t time = kestor::MakeLocalTime(2009, 2, 1, 14, 5, 9, -1);
  EXPECT_EQ(time, Utc(2009, 3, 1, 13, 5, 9));
  EXPECT_EQ(kestor::FormatIsoTime(time, true), "2009-03-01T13:05:09Z");
  EXPECT_EQ(kestor::FormatIsoTime(time, false), "2009-03-01T14:05:09");

  struct Case {
    const char* text;
    bool parsed;
    int64_t expected;  // the time after the call, which starts at 7
  };
  // The first two rows name the same moment, once in UTC with a Z and once on the local clock.
  // Fields without leading zeros, blanks in front and text behind are accepted, but all six
  // numbers must be there.
  const Case cases[] = {
      {"2009-03-01T13:05:09Z", true, time},
      {"2009-03-01T14:05:09", true, time},
      {"2010-01-02T03:04:05", true, kestor::MakeLocalTime(2010, 0, 2, 3, 4, 5, -1)},
      {"  2010-1-2T3:4:5 and more", true, kestor::MakeLocalTime(2010, 0, 2, 3, 4, 5, -1)},
      {"", false, 7},
      {"2012-07-04", false, 7},             // not all six fields
      {"abcdefghijklmnopqrsZ", false, 7},   // twenty letters ending in Z
      {"2010-01-02T03:04Z", false, 7},
      {"1969-12-31T23:59:59Z", false, 7},  // before 1970: no time of the library
      {"2166666666-66-1T0:6:4", false, 7},  // a year beyond what the fields hold
  };
  for (const Case& c : cases) {
    // Reset for each row, so that a failed parse can be seen to leave the value alone.
    int64_t parsed = 7;
    EXPECT_EQ(kestor::ParseIsoTime(c.text, parsed), c.parsed) << c.text;
    EXPECT_EQ(parsed, c.expected) << c.text;
  }
}

TEST(XmlTextFormTime, AYearThatDoesNotPrintGivesNoText) {
  ScopedTimeZone zone("UTC0");
  std::tm fields{};
  // The sum exceeds the largest int by 900, so the year cannot be printed as an int.
  fields.tm_year = INT_MAX - 1000;  // its year + 1900 overflows an int
  // Days count from 1; a zero would mean the last day of the month before.
  fields.tm_mday = 1;
  const auto time = static_cast<int64_t>(timegm(&fields));
  // Makes sure that timegm delivered a real time. A result of -1 would also format as an empty
  // text, and the test would pass for the wrong reason.
  ASSERT_GT(time, 0);
  EXPECT_EQ(kestor::FormatIsoTime(time, true), "");
  EXPECT_EQ(kestor::FormatIsoTime(time, false), "");
}

TEST(XmlTextFormTime, UtcTextsKeepTheirClockAcrossADaylightSavingGap) {
  // 02:30 on the last Sunday of March does not exist on the local clock of Central Europe.
  ScopedTimeZone zone("CET-1CEST,M3.5.0,M10.5.0/3");
  // 02:30 UTC is a valid time although the local clock skips 02:30 that night. Reading the text by
  // way of local time would shift it.
  const int64_t time = Utc(2010, 3, 28, 2, 30, 0);
  EXPECT_EQ(kestor::FormatIsoTime(time, true), "2010-03-28T02:30:00Z");
  int64_t parsed = 0;
  ASSERT_TRUE(kestor::ParseIsoTime("2010-03-28T02:30:00Z", parsed));
  EXPECT_EQ(parsed, time);
  // Summer time began at 01:00 UTC that day, so the local clock is already two hours ahead: 02:30
  // becomes 04:30.
  EXPECT_EQ(kestor::FormatIsoTime(time, false), "2010-03-28T04:30:00");
}

TEST(XmlTextFormTime, OleDatesAndTimesWithoutFields) {
  ScopedTimeZone zone("UTC0");
  // OLE dates count days from 1899-12-30, and day 25569 is 1970-01-01. Half a day later is 0.5 *
  // 86400 = 43200 seconds.
  EXPECT_EQ(kestor::OleDateToTime(25569.5), 43200);
  EXPECT_EQ(kestor::OleDateToTime(25569.0), 0);
  // A quarter of a day before 1970 gives a negative time: -0.25 * 86400 = -21600. Dates before
  // 1970 are therefore converted here, although the text parser refuses them.
  EXPECT_EQ(kestor::OleDateToTime(25568.75), -21600);
  EXPECT_EQ(kestor::OleDateToTime(25569.00001), 0);  // 0.864 s, truncated toward zero
  EXPECT_EQ(kestor::OleDateToTime(25568.99999), 0);
  // Neither a NaN nor a number far beyond the range can be cast to an integer, so both give -1.
  EXPECT_EQ(kestor::OleDateToTime(std::nan("")), -1);
  EXPECT_EQ(kestor::OleDateToTime(1e300), -1);

  EXPECT_EQ(kestor::MakeLocalTime(1970, 0, 1, 0, 0, 0, 0), 0);
  // A year that the calendar fields cannot hold gives -1, the same mark for "no time".
  EXPECT_EQ(kestor::MakeLocalTime(INT32_MIN, 0, 1, 0, 0, 0, -1), -1);

  // Without calendar fields nothing is written, and nothing is read back.
  EXPECT_TRUE(kestor::FormatIsoTime(-1, true).empty());
  // The year of this time does not fit the calendar fields, so there is nothing to format.
  EXPECT_TRUE(kestor::FormatIsoTime(INT64_MAX, false).empty());
  Input in = ReaderOnRoot(WrittenDocument([](IXMLOutput& out) { kestor::WriteTimeElement(out, "created", -1, true); }));
  int64_t time = 5;
  EXPECT_FALSE(kestor::ReadTimeElement(*in, "created", time));
  EXPECT_EQ(time, 5);
}

TEST(XmlTextFormTime, AttributesAndElementsRoundTrip) {
  ScopedTimeZone zone("XXX-1");
  // A leap day just before midnight. One hour east it is already the next month, so the local text
  // must change the day, the month and the hour.
  const int64_t time = Utc(2024, 2, 29, 23, 59, 58);
  const std::string document = WrittenDocument([&](IXMLOutput& out) {
    kestor::WriteTimeAttribute(out, "utc", time, true);
    kestor::WriteTimeAttribute(out, "local", time, false);
    kestor::WriteTimeElement(out, "modified", time, true);
  });
  // The two attributes show the same moment in both forms; only the UTC one ends in Z.
  EXPECT_NE(document.find("utc=\"2024-02-29T23:59:58Z\" local=\"2024-03-01T00:59:58\""), std::string::npos)
      << document;
  EXPECT_NE(document.find("<modified>2024-02-29T23:59:58Z</modified>"), std::string::npos) << document;

  Input in = ReaderOnRoot(document);
  int64_t utc = 0;
  int64_t local = 0;
  int64_t modified = 0;
  EXPECT_TRUE(kestor::ReadTimeAttribute(*in, "utc", utc));
  EXPECT_TRUE(kestor::ReadTimeAttribute(*in, "local", local));
  EXPECT_TRUE(kestor::ReadTimeElement(*in, "modified", modified));
  EXPECT_EQ(utc, time);
  // The local text has no zone in it. It gives the same time only because the test's zone is still
  // in force while it is read.
  EXPECT_EQ(local, time);
  EXPECT_EQ(modified, time);

  // Lengths the reader rejects, and missing values, leave the time alone.
  Input short_ = ReaderOnRootWith("<created>2010-1-2</created><day>2010-01-02</day>");
  int64_t kept = 9;
  EXPECT_FALSE(kestor::ReadTimeElement(*short_, "created", kept));
  EXPECT_FALSE(kestor::ReadTimeElement(*short_, "day", kept));
  EXPECT_FALSE(kestor::ReadTimeElement(*short_, "absent", kept));
  EXPECT_FALSE(kestor::ReadTimeAttribute(*short_, "absent", kept));
  // One variable goes through all four failed reads, so this single check covers them together.
  EXPECT_EQ(kept, 9);
}

// --- geometry ----------------------------------------------------------------------------------

TEST(XmlTextFormGeometry, PointsVectorsAndTransformationsRoundTrip) {
  const CPoint3d point(1, 2, 3);
  // Values that expose lost digits: -0.1 has no exact binary form, 1e-300 needs its exponent, and
  // the last uses the full 17 digits.
  const CVector3d vector(-0.1, 1e-300, 12345.678901234567);
  const CUnitVector3d unit(1, 2, 2);
  CTransformation3d transformation;
  // The axis (0, 0.6, 0.8) has length 1, since 0.36 + 0.64 = 1. Turning about a point away from
  // the origin fills the matrix with uneven numbers and a shift.
  transformation.SetRotation(CPoint3d(1, 2, 3), CUnitVector3d(0, 0.6, 0.8), 0.7);
  const std::string document = WrittenDocument([&](IXMLOutput& out) {
    kestor::WritePoint3dElement(out, "point3d", point);
    kestor::WriteVector3dElement(out, "vector3d", vector);
    kestor::WriteUnitVector3dElement(out, "unitVector3d", unit);
    kestor::WriteTransformElement(out, "transform", transformation);
  });
  EXPECT_NE(document.find("<point3d x=\"1\" y=\"2\" z=\"3\" />"), std::string::npos) << document;

  Input in = ReaderOnRoot(document);
  // Starts with values that differ from the expected ones, so a read that did nothing would be
  // noticed.
  CPoint3d readPoint(9, 9, 9);
  CVector3d readVector;
  CUnitVector3d readUnit;
  CTransformation3d readTransformation;
  ASSERT_TRUE(kestor::ReadPoint3dElement(*in, "point3d", readPoint));
  ASSERT_TRUE(kestor::ReadVector3dElement(*in, "vector3d", readVector));
  ASSERT_TRUE(kestor::ReadUnitVector3dElement(*in, "unitVector3d", readUnit));
  ASSERT_TRUE(kestor::ReadTransformElement(*in, "transform", readTransformation));
  // "%.17g" keeps every double bit for bit.
  EXPECT_EQ(std::make_tuple(readPoint.x, readPoint.y, readPoint.z), std::make_tuple(1.0, 2.0, 3.0));
  EXPECT_EQ(std::make_tuple(readVector.x, readVector.y, readVector.z), std::make_tuple(vector.x, vector.y, vector.z));
  // Compared with the components the object holds, not with the 1, 2, 2 it was built from.
  EXPECT_EQ(std::make_tuple(readUnit.x, readUnit.y, readUnit.z), std::make_tuple(unit.x, unit.y, unit.z));
  const auto expected = transformation.ToMatrix4x4();
  const auto read = readTransformation.ToMatrix4x4();
  for (int i = 0; i < 16; ++i) EXPECT_EQ(read.m[i], expected.m[i]) << i;
  // The flag is separate from the numbers and must also be right after reading.
  EXPECT_FALSE(readTransformation.isIdentity);

  // A missing child leaves the value alone.
  CPoint3d untouched(4, 5, 6);
  EXPECT_FALSE(kestor::ReadPoint3dElement(*in, "absent", untouched));
  EXPECT_EQ(untouched.x, 4);
}

TEST(XmlTextFormGeometry, MissingOrBadAttributesLeaveDefinedValues) {
  // The first point lacks y and has a z that is not a number. The first transform lacks m7.
  Input in = ReaderOnRootWith(
      "<point3d x='7' z='abc'/><unitVector3d x='0' y='0' z='5'/><unitVector3d/>"
      "<transform m0='2' m1='0' m2='0' m3='0' m4='0' m5='3' m6='0' m8='0' m9='0' m10='4' m11='0' "
      "m12='5' m13='6' m14='7' m15='1'/><transform/>");
  CPoint3d point(1, 2, 3);
  EXPECT_TRUE(kestor::ReadPoint3dElement(*in, "point3d", point));
  // Each coordinate is handled by itself: x is taken as 7, while y and z keep the 2 and 3 they
  // had. The read still counts as successful because the element exists.
  EXPECT_EQ(std::make_tuple(point.x, point.y, point.z), std::make_tuple(7.0, 2.0, 3.0));

  CUnitVector3d unit(1, 0, 0);
  EXPECT_TRUE(kestor::ReadUnitVector3dElement(*in, "unitVector3d", unit));
  // The stored (0, 0, 5) comes back with length 1, so reading normalizes the vector.
  EXPECT_EQ(std::make_tuple(unit.x, unit.y, unit.z), std::make_tuple(0.0, 0.0, 1.0));

  // Lacking m7 the transformation is still set, and the result is false.
  CTransformation3d transformation;
  EXPECT_FALSE(kestor::ReadTransformElement(*in, "transform", transformation));
  const auto matrix = transformation.ToMatrix4x4();
  // The numbers on the diagonal differ from each other and from 1, so a mixed-up index or a
  // fallback to the identity would show.
  EXPECT_EQ(matrix.m[0], 2);
  EXPECT_EQ(matrix.m[5], 3);
  EXPECT_EQ(matrix.m[10], 4);
  EXPECT_EQ(matrix.m[12], 5);
  EXPECT_EQ(matrix.m[14], 7);
  EXPECT_FALSE(transformation.isIdentity);

  // Only the first child of a name is found; an empty one would give the identity's numbers.
  Input empty = ReaderOnRootWith("<transform/>");
  // Starts as a translation, so the identity found below must come from the read and not from the
  // initial value.
  CTransformation3d fromEmpty = CTransformation3d::Translation(CVector3d(1, 1, 1));
  EXPECT_FALSE(kestor::ReadTransformElement(*empty, "transform", fromEmpty));
  const auto identity = fromEmpty.ToMatrix4x4();
  // In a 4x4 matrix stored as 16 numbers the diagonal sits at 0, 5, 10 and 15, the multiples of 5.
  for (int i = 0; i < 16; ++i) EXPECT_EQ(identity.m[i], i % 5 == 0 ? 1.0 : 0.0) << i;
}

TEST(XmlTextFormGeometry, TwoDimensionalPointsInBothForms) {
  const std::string document = WrittenDocument([](IXMLOutput& out) {
    kestor::WritePoint2dElement(out, "a", 0.1, -2.5);
    kestor::WritePoint2dElement(out, "b", std::pair<double, double>(3, 4));
    kestor::WritePoint2fElement(out, "c", 0.1f, 1e-3f);
    kestor::WritePoint2fElement(out, "d", std::pair<float, float>(5.5f, 6));
  });
  // A double is written with 17 digits, which shows the rounding of 0.1.
  EXPECT_NE(document.find("<a x=\"0.10000000000000001\" y=\"-2.5\" />"), std::string::npos) << document;
  // A float is written with fewer digits. Printed like a double, 0.1f would show the digits of its
  // rounding error.
  EXPECT_NE(document.find("<c x=\"0.1\" y=\"0.001\" />"), std::string::npos) << document;

  Input in = ReaderOnRoot(document);
  double ax = 0, ay = 0;
  std::pair<double, double> b;
  float cx = 0, cy = 0;
  std::pair<float, float> d;
  EXPECT_TRUE(kestor::ReadPoint2dElement(*in, "a", ax, ay));
  EXPECT_TRUE(kestor::ReadPoint2dElement(*in, "b", b));
  EXPECT_TRUE(kestor::ReadPoint2fElement(*in, "c", cx, cy));
  EXPECT_TRUE(kestor::ReadPoint2fElement(*in, "d", d));
  EXPECT_EQ(std::make_pair(ax, ay), std::make_pair(0.1, -2.5));
  EXPECT_EQ(b, std::make_pair(3.0, 4.0));
  EXPECT_EQ(std::make_pair(cx, cy), std::make_pair(0.1f, 1e-3f));
  EXPECT_EQ(d, std::make_pair(5.5f, 6.0f));

  std::pair<float, float> kept(1, 2);
  EXPECT_FALSE(kestor::ReadPoint2fElement(*in, "absent", kept));
  Input partial = ReaderOnRootWith("<p y='x'/>");
  EXPECT_TRUE(kestor::ReadPoint2fElement(*partial, "p", kept));
  // The element exists, so the read succeeds, but x is missing and y does not scan, so both keep
  // their old values.
  EXPECT_EQ(kept, std::make_pair(1.0f, 2.0f));
}

// --- point lists -------------------------------------------------------------------------------

TEST(XmlTextFormPointList, WrittenWithSevenDigitsAndReadBack) {
  struct Case {
    FloatPoints points;
    const char* text;
  };
  // Covers a plain list, an empty one, rounding to seven digits and exponents.
  const Case cases[] = {
      {{{1, 2.5f}, {3, 4}}, "<list>1,2.5,3,4</list>"},
      {{}, "<list></list>"},
      {{{1.2345678f, -0.1f}}, "<list>1.234568,-0.1</list>"},
      {{{1e-9f, 3e10f}}, "<list>1e-09,3e+10</list>"},
  };
  for (const Case& c : cases) {
    // This locale uses a comma as its decimal mark. If it reached the numbers, 2.5 would become
    // 2,5 and could not be told from two list entries. It stays in force for writing and reading
    // alike.
    ScopedNumericLocale comma("de_DE.UTF-8");
    const std::string document =
        WrittenDocument([&](IXMLOutput& out) { kestor::WritePointListElement(out, "list", c.points); });
    EXPECT_NE(document.find(c.text), std::string::npos) << document;
    Input in = ReaderOnRoot(document);
    FloatPoints read;
    EXPECT_TRUE(kestor::ReadPointListElement(*in, "list", read)) << c.text;
    // Stops the test on a difference in length, as the loop below indexes both lists with the same
    // counter.
    ASSERT_EQ(read.size(), c.points.size()) << c.text;
    for (std::size_t i = 0; i < read.size(); ++i) {
      // Seven digits do not identify every float: 1.2345678 is written as 1.234568, about two
      // float steps away. The comparison allows four steps.
      EXPECT_FLOAT_EQ(read[i].first, c.points[i].first) << c.text;
      EXPECT_FLOAT_EQ(read[i].second, c.points[i].second) << c.text;
    }
  }
}

TEST(XmlTextFormPointList, PiecesAreScannedUntilOneLacksItsComma) {
  struct Case {
    const char* content;
    bool result;
    FloatPoints points;
  };
  // In "1,2,3" the pair (1, 2) is taken, then 3 has no comma after it and the read fails while
  // keeping that pair. In "5,6," nothing is left after the last comma, which counts as a normal
  // end. In "a,2,3,4" the bad first number leaves both values of its pair at 0, and the next pair
  // is read as usual.
  const Case cases[] = {
      {"<list>1,2,3</list>", false, {{1, 2}}},
      {"<list>1,2,3,4,5</list>", false, {{1, 2}, {3, 4}}},
      {"", true, {}},  // a missing element reads as the empty text
      {"<list> 1, 2 ,3,4</list>", true, {{1, 2}, {3, 4}}},
      {"<list>1,,2,3</list>", true, {{1, 0}, {2, 3}}},  // what does not scan stays 0
      {"<list>a,2,3,4</list>", true, {{0, 0}, {3, 4}}},
      {"<list>5,6,</list>", true, {{5, 6}}},
  };
  for (const Case& c : cases) {
    Input in = ReaderOnRootWith(c.content);
    FloatPoints read{{-1, -1}};  // appended to, never emptied
    EXPECT_EQ(kestor::ReadPointListElement(*in, "list", read), c.result) << c.content;
    // The marker point comes first in the expected list too, which proves that new points go
    // behind what was there.
    FloatPoints expected{{-1, -1}};
    expected.insert(expected.end(), c.points.begin(), c.points.end());
    EXPECT_EQ(read, expected) << c.content;
  }
}

// --- GUIDs -------------------------------------------------------------------------------------

TEST(XmlTextFormGuid, StandardTextsRoundTripAndBadTextsLeaveTheGuid) {
  // Each byte is different, so a swap of bytes or fields would show in the text. The eight
  // trailing bytes are split: two form the fourth group and six the last one.
  const kestor::utils::GUID guid{0x01234567u, 0x89AB, 0xCDEF, {0xFE, 0xDC, 0xBA, 0x98, 0x76, 0x54, 0x32, 0x10}};
  const std::string document = WrittenDocument([&](IXMLOutput& out) {
    kestor::WriteGuidAttribute(out, "id", guid);
    kestor::WriteGuidElement(out, "guid", guid);
  });
  EXPECT_NE(document.find("id=\"01234567-89ab-cdef-fedc-ba9876543210\""), std::string::npos) << document;
  EXPECT_NE(document.find("<guid>01234567-89ab-cdef-fedc-ba9876543210</guid>"), std::string::npos) << document;

  Input in = ReaderOnRoot(document);
  // Both start as zero, so they can equal guid only if the read filled them in.
  kestor::utils::GUID fromAttribute{};
  kestor::utils::GUID fromElement{};
  ASSERT_TRUE(kestor::ReadGuidAttribute(*in, "id", fromAttribute));
  ASSERT_TRUE(kestor::ReadGuidElement(*in, "guid", fromElement));
  EXPECT_TRUE(kestor::utils::GuidEquals(fromAttribute, guid));
  EXPECT_TRUE(kestor::utils::GuidEquals(fromElement, guid));

  Input bad = ReaderOnRootWith("<guid></guid><other>not a guid</other>");
  // Starts as a valid GUID and goes through an empty text, a malformed one, a missing element and
  // a missing attribute. None of them may change it.
  kestor::utils::GUID kept = guid;
  EXPECT_FALSE(kestor::ReadGuidElement(*bad, "guid", kept));
  EXPECT_FALSE(kestor::ReadGuidElement(*bad, "other", kept));
  EXPECT_FALSE(kestor::ReadGuidElement(*bad, "absent", kept));
  EXPECT_FALSE(kestor::ReadGuidAttribute(*bad, "id", kept));
  EXPECT_TRUE(kestor::utils::GuidEquals(kept, guid));
}

// --- units -------------------------------------------------------------------------------------

class TestUnits : public kestor::utils::UnitsInfo {
 public:
  // A fixed answer, so the tests do not depend on the value or on the unit in use.
  int32_t ComputePrecisionFor(double /*value*/) const override { return 2; }
  int32_t GetMaxPrecision() const override { return 6; }
};

// Collects the names of the notifications in the order they arrive. The registration names no
// sender, so posts from any object are recorded; create it just before the call to be watched.
class RecordingObserver : public kestor::IObserver {
 public:
  RecordingObserver() {
    for (const char* name : {kestor::utils::UnitsInfo::kFormatChanged, kestor::utils::UnitsInfo::kUnitsChanged,
                             kestor::utils::UnitsInfo::kPrecisionChanged}) {
      CNotificationCenter::Instance().AddObserver(name, this);
    }
  }
  // The notification center holds a plain pointer to this object, so it has to be removed before
  // the object is gone.
  ~RecordingObserver() override { CNotificationCenter::Instance().RemoveObserver(this); }
  void OnNotification(const char* name, void* /*data*/) override { names.emplace_back(name); }
  std::vector<std::string> names;
};

TEST(XmlTextFormUnits, RoundTripPostsFormatUnitAndPrecisionInOrder) {
  TestUnits units;
  // Format, unit and precision get three different numbers, so attributes that were swapped would
  // be caught.
  units.SetFormat(3, false);
  units.SetUnits(2, false);
  units.SetPrecision(4, false);
  units.SetSuppressUnitDisplay(true);
  units.SetShowFraction(true);
  const std::string document = WrittenDocument([&](IXMLOutput& out) { kestor::WriteUnitsInfoElement(out, "units", units); });
  EXPECT_NE(document.find("<units format=\"3\" unit=\"2\" precision=\"4\" suppressUnitDisplay=\"1\" "
                          "suppressDashesDisplay=\"0\" forceInchDisplay=\"0\" showFraction=\"1\" "
                          "suppressApproximateDisplay=\"0\" />"),
            std::string::npos)
      << document;

  Input in = ReaderOnRoot(document);
  TestUnits read;
  // Created after the source units were set up, so the list contains only what the read posts.
  RecordingObserver observer;
  ASSERT_TRUE(kestor::ReadUnitsInfoElement(*in, "units", read));
  // The order is part of the contract checked here: format, then unit, then precision.
  EXPECT_EQ(observer.names, (std::vector<std::string>{kestor::utils::UnitsInfo::kFormatChanged,
                                                      kestor::utils::UnitsInfo::kUnitsChanged,
                                                      kestor::utils::UnitsInfo::kPrecisionChanged}));
  EXPECT_EQ(read.GetFormat(), 3);
  EXPECT_EQ(read.GetUnits(), 2);
  EXPECT_EQ(read.GetPrecision(), 4);
  EXPECT_TRUE(read.GetSuppressUnitDisplay());
  EXPECT_FALSE(read.GetSuppressDashesDisplay());
  EXPECT_TRUE(read.GetShowFraction());
  EXPECT_FALSE(kestor::ReadUnitsInfoElement(*in, "absent", read));
}

TEST(XmlTextFormUnits, OptionalFlagsDefaultToTrueAndOthersAreRequired) {
  // Lacks suppressDashesDisplay and suppressApproximateDisplay. The read must succeed without
  // them.
  Input older = ReaderOnRootWith(
      "<units format='1' unit='3' precision='2' suppressUnitDisplay='0' forceInchDisplay='1' showFraction='0'/>");
  TestUnits units;
  EXPECT_TRUE(kestor::ReadUnitsInfoElement(*older, "units", units));
  // An absent flag reads as true, while the written "0" in the test above reads as false.
  EXPECT_TRUE(units.GetSuppressDashesDisplay());
  EXPECT_TRUE(units.GetSuppressApproximateDisplay());
  EXPECT_TRUE(units.GetForceInchDisplay());

  // A missing required value fails the read, but everything present is still taken.
  Input partial = ReaderOnRootWith("<units format='5' precision='1' suppressUnitDisplay='1' forceInchDisplay='0' "
                           "showFraction='1' suppressDashesDisplay='0' suppressApproximateDisplay='0'/>");
  TestUnits other;
  EXPECT_FALSE(kestor::ReadUnitsInfoElement(*partial, "units", other));
  EXPECT_EQ(other.GetFormat(), 5);
  // The text has no unit, and this is the value that stands in that case. The format before it and
  // the precision after it were still taken, so the read does not stop at the first gap.
  EXPECT_EQ(other.GetUnits(), 6);
  EXPECT_EQ(other.GetPrecision(), 1);
  EXPECT_TRUE(other.GetSuppressUnitDisplay());
  EXPECT_FALSE(other.GetSuppressDashesDisplay());
}

}  // namespace typed_text_forms_test
