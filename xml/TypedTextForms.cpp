/*
 * Maps structured values to XML and back through the IXMLOutput and IXMLInput interfaces, keeping
 * no state between calls. Points, vectors, transformations and units settings become one child
 * element with an attribute per number or flag, whereas times, GUIDs and point lists are first
 * turned into a single text. A reader that has entered a child with FindChildElement must leave it
 * with EndElement on each path, or the caller's next read would start from the wrong element.
 * Values are mostly read in place, so a result of false can still mean that part of the target has
 * changed.
 */
#include "TypedTextForms.h"

#include "CharTables.h"
#include "DateTime.h"
#include "Matrix4x4.h"
#include "Point3d.h"
#include "Transformation3d.h"
#include "UnitVector3d.h"
#include "UnitsInfo.h"
#include "Vector3d.h"

#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

namespace kestor {

namespace {

using utils::kestor_ustring;

// The index in the name is the index into the matrix array, and the writer and the reader share
// this table so that they agree. As the matrix is column-major, "m4" is the first number of the
// second column.
constexpr const char* kMatrixAttributes[16] = {"m0", "m1", "m2",  "m3",  "m4",  "m5",  "m6",  "m7",
                                               "m8", "m9", "m10", "m11", "m12", "m13", "m14", "m15"};

// When BeginElement returns false nothing was opened, so EndElement must be skipped; it would
// otherwise close an element of the caller.
void WriteXyzElement(IXMLOutput& output, const kestor_ustring& name, double x, double y, double z) {
  if (!output.BeginElement(name)) return;
  output.WriteAttribute("x", x);
  output.WriteAttribute("y", y);
  output.WriteAttribute("z", z);
  output.EndElement(name);
}

// Attributes that are missing or not numbers leave their coordinate alone.
bool ReadXyzElement(IXMLInput& input, const kestor_ustring& name, double& x, double& y, double& z) {
  // From here on the reader stands inside the child. The attribute results are ignored on purpose,
  // so nothing returns before EndElement: with (7, 8, 9) held and only x="1" and z="3" present,
  // the outcome is (1, 8, 3) and true.
  if (!input.FindChildElement(name)) return false;
  input.ReadAttribute("x", x);
  input.ReadAttribute("y", y);
  input.ReadAttribute("z", z);
  input.EndElement(name);
  return true;
}

// The number type selects the WriteAttribute overload, so floats are passed on as floats and
// doubles as doubles.
template <class Number>
void WriteXyElement(IXMLOutput& output, const kestor_ustring& name, Number x, Number y) {
  if (!output.BeginElement(name)) return;
  output.WriteAttribute("x", x);
  output.WriteAttribute("y", y);
  output.EndElement(name);
}

// ReadAttribute takes a non-const reference, which cannot bind to another number type, so the
// coordinates must be exactly float or double.
template <class Number>
bool ReadXyElement(IXMLInput& input, const kestor_ustring& name, Number& x, Number& y) {
  if (!input.FindChildElement(name)) return false;
  input.ReadAttribute("x", x);
  input.ReadAttribute("y", y);
  input.EndElement(name);
  return true;
}

// "%.7g" of a double, in the "C" locale.
void AppendNumber(std::string& text, double value) {
  // Seven digits with sign, point and exponent, as in "-1.234567e-308", take 14 characters, so the
  // buffer cannot overflow and the error code needs no check. No terminator is written, hence the
  // append by range.
  char digits[32];
  // Seven digits hide the noise of a widened float: 0.1f prints as "0.1". Larger values are
  // rounded: 16777216 becomes "1.677722e+07", which reads back as 16777220.
  const auto result = std::to_chars(digits, digits + sizeof digits, value, std::chars_format::general, 7);
  text.append(digits, result.ptr);
}

// One "%g" of sscanf into a float: leading blanks skipped, false (and `value` untouched) when
// no number starts here. Advances `text` past what it read.
bool ScanFloat(const char*& text, float& value) {
  char* end = nullptr;
  // The explicit "C" locale keeps "." the decimal point whatever locale the process has set. A
  // number too large for a float, such as "1e99", still counts as read and gives infinity.
  const float number = strtof_l(text, &end, utils::CLocale());
  if (end == text) return false;
  value = number;
  text = end;
  return true;
}

}  // namespace

// --- times -------------------------------------------------------------------------------------

int64_t MakeLocalTime(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute, int32_t second,
                      int32_t daylightSaving) {
  // Below this limit year - 1900 would overflow an int, which is undefined behaviour.
  if (year < INT_MIN + 1900) return utils::kInvalidTime;
  std::tm fields{};
  fields.tm_year = year - 1900;
  // mktime normalises fields outside their usual range, so month 12 of 2023 means January 2024 and
  // is not an error.
  fields.tm_mon = month;
  fields.tm_mday = day;
  fields.tm_hour = hour;
  fields.tm_min = minute;
  fields.tm_sec = second;
  fields.tm_isdst = daylightSaving;
  // mktime reports failure as -1, which is also the number for the last second before 1970 began
  // in UTC.
  return static_cast<int64_t>(std::mktime(&fields));
}

// Day 25569 is 1970-01-01, so 25570.5 gives 1.5 * 86400 = 129600, noon on the following day.
// Truncation goes toward zero, so half a second before 1970 becomes 0 and not -1.
int64_t OleDateToTime(double oleDate) {
  const double seconds = std::trunc((oleDate - 25569.0) * 86400.0);
  // 2^63 is exact as a double; anything at or beyond it (or NaN) has no 64-bit time.
  if (!(seconds >= -9223372036854775808.0 && seconds < 9223372036854775808.0)) return utils::kInvalidTime;
  // Converting a double outside the 64-bit range is undefined, so the range test has to come
  // first. It is written as a negated "inside" test because comparisons with NaN are false.
  return static_cast<int64_t>(seconds);
}

kestor_ustring FormatIsoTime(int64_t time, bool asUtc) {
  // The UTC fields come straight from gmtime: shifting the time so that local fields show the
  // UTC clock goes wrong inside a daylight-saving gap.
  std::tm fields;
  // The empty text goes on into the attribute or element being written, and the readers later
  // reject it by its length.
  if ((asUtc ? utils::GmTime(time, &fields) : utils::LocalTime(time, &fields)) == nullptr) return kestor_ustring();
  if (fields.tm_year > INT_MAX - 1900) return kestor_ustring();  // the year does not print
  // Integers only: printf's "%d" does not depend on the locale.
  char text[80];
  // tm_year counts from 1900 and tm_mon from 0, hence the additions; the check above keeps the
  // year's sum within an int. Time 86400 in UTC gives "1970-01-02T00:00:00Z". The local form
  // carries no offset, so it names the same moment only when read under the same time zone rules.
  std::snprintf(text, sizeof text, asUtc ? "%4d-%02d-%02dT%02d:%02d:%02dZ" : "%4d-%02d-%02dT%02d:%02d:%02d",
                fields.tm_year + 1900, fields.tm_mon + 1, fields.tm_mday, fields.tm_hour, fields.tm_min,
                fields.tm_sec);
  return kestor_ustring(text);
}

bool ParseIsoTime(const kestor_ustring& text, int64_t& time) {
  if (text.empty()) return false;
  // The temporary UTF-8 string lives until the end of this statement, long enough for the call.
  // The result goes to a local first so that a failure leaves the caller's time alone.
  const int64_t parsed = utils::ParseIsoTimeText(text.ToUtf8().c_str());
  if (parsed == utils::kInvalidTime) return false;
  time = parsed;
  return true;
}

// A time that cannot be formatted does not drop the attribute: it is still written, with an empty
// text.
void WriteTimeAttribute(IXMLOutput& output, const kestor_ustring& name, int64_t time, bool asUtc) {
  output.WriteAttribute(name, FormatIsoTime(time, asUtc));
}

void WriteTimeElement(IXMLOutput& output, const kestor_ustring& name, int64_t time, bool asUtc) {
  output.WriteElement(name, FormatIsoTime(time, asUtc));
}

// Two tests in a row: the reader checks only the length, the parser the fields. "2024-01-01" has
// an accepted length of 10 but no clock fields, so it fails in the second.
bool ReadTimeAttribute(IXMLInput& input, const kestor_ustring& name, int64_t& time) {
  kestor_ustring text;
  return input.ReadDateTimeAttribute(name, text) && ParseIsoTime(text, time);
}

bool ReadTimeElement(IXMLInput& input, const kestor_ustring& name, int64_t& time) {
  kestor_ustring text;
  return input.ReadDateTimeElement(name, text) && ParseIsoTime(text, time);
}

// --- 3D geometry -------------------------------------------------------------------------------

void WritePoint3dElement(IXMLOutput& output, const kestor_ustring& name, const geometry::CPoint3d& point) {
  WriteXyzElement(output, name, point.x, point.y, point.z);
}

void WriteVector3dElement(IXMLOutput& output, const kestor_ustring& name, const geometry::CVector3d& vector) {
  WriteXyzElement(output, name, vector.x, vector.y, vector.z);
}

void WriteUnitVector3dElement(IXMLOutput& output, const kestor_ustring& name, const geometry::CUnitVector3d& vector) {
  WriteXyzElement(output, name, vector.x, vector.y, vector.z);
}

void WriteTransformElement(IXMLOutput& output, const kestor_ustring& name,
                           const geometry::CTransformation3d& transformation) {
  if (!output.BeginElement(name)) return;
  // The matrix is computed once, and its sixteen numbers are then written in array order.
  const geometry::CMatrix4x4 matrix = transformation.ToMatrix4x4();
  for (int i = 0; i < 16; ++i) output.WriteAttribute(kMatrixAttributes[i], matrix.m[i]);
  output.EndElement(name);
}

bool ReadPoint3dElement(IXMLInput& input, const kestor_ustring& name, geometry::CPoint3d& point) {
  return ReadXyzElement(input, name, point.x, point.y, point.z);
}

bool ReadVector3dElement(IXMLInput& input, const kestor_ustring& name, geometry::CVector3d& vector) {
  return ReadXyzElement(input, name, vector.x, vector.y, vector.z);
}

// Reads into copies because the vector has to be set as a whole to be normalised. A missing
// attribute keeps its old number and takes part in that: (0, 0, 1) with only x="1" present becomes
// (1, 0, 1) and then about (0.707, 0, 0.707).
bool ReadUnitVector3dElement(IXMLInput& input, const kestor_ustring& name, geometry::CUnitVector3d& vector) {
  double x = vector.x;
  double y = vector.y;
  double z = vector.z;
  if (!ReadXyzElement(input, name, x, y, z)) return false;
  vector.Set(x, y, z);
  return true;
}

bool ReadTransformElement(IXMLInput& input, const kestor_ustring& name,
                          geometry::CTransformation3d& transformation) {
  if (!input.FindChildElement(name)) return false;
  geometry::CMatrix4x4 matrix;  // the identity's number for whatever is missing
  bool complete = true;
  // The read stands before "&& complete" so that it happens on each pass; the other way round, the
  // first missing attribute would stop all later ones from being read.
  for (int i = 0; i < 16; ++i) complete = input.ReadAttribute(kMatrixAttributes[i], matrix.m[i]) && complete;
  // Set even when numbers were missing, so a caller that wants its old transformation back after
  // false must keep a copy.
  transformation.SetMatrix4x4(matrix);
  input.EndElement(name);
  return complete;
}

// --- 2D points ---------------------------------------------------------------------------------

void WritePoint2dElement(IXMLOutput& output, const kestor_ustring& name, double x, double y) {
  WriteXyElement(output, name, x, y);
}

void WritePoint2dElement(IXMLOutput& output, const kestor_ustring& name, const std::pair<double, double>& point) {
  WriteXyElement(output, name, point.first, point.second);
}

void WritePoint2fElement(IXMLOutput& output, const kestor_ustring& name, float x, float y) {
  WriteXyElement(output, name, x, y);
}

void WritePoint2fElement(IXMLOutput& output, const kestor_ustring& name, const std::pair<float, float>& point) {
  WriteXyElement(output, name, point.first, point.second);
}

bool ReadPoint2dElement(IXMLInput& input, const kestor_ustring& name, double& x, double& y) {
  return ReadXyElement(input, name, x, y);
}

// The pair's members are passed by reference and so are overwritten directly, each only if its
// attribute can be read.
bool ReadPoint2dElement(IXMLInput& input, const kestor_ustring& name, std::pair<double, double>& point) {
  return ReadXyElement(input, name, point.first, point.second);
}

bool ReadPoint2fElement(IXMLInput& input, const kestor_ustring& name, float& x, float& y) {
  return ReadXyElement(input, name, x, y);
}

bool ReadPoint2fElement(IXMLInput& input, const kestor_ustring& name, std::pair<float, float>& point) {
  return ReadXyElement(input, name, point.first, point.second);
}

void WritePointListElement(IXMLOutput& output, const kestor_ustring& name,
                           const std::vector<std::pair<float, float>>& points) {
  std::string text;
  // Only a guess at the size, to save reallocations; longer numbers simply make the string grow.
  text.reserve(points.size() * 16);
  for (const auto& [x, y] : points) {
    AppendNumber(text, x);
    text += ',';
    AppendNumber(text, y);
    text += ',';
  }
  // Each pair leaves a comma behind: (1, 2) and (3.5, 4) give "1,2,3.5,4," before this line. The
  // test is needed because pop_back on an empty string is undefined. An empty list is still
  // written, as an element with an empty text.
  if (!text.empty()) text.pop_back();
  output.WriteElement(name, kestor_ustring::FromUtf8String(text));
}

bool ReadPointListElement(IXMLInput& input, const kestor_ustring& name,
                          std::vector<std::pair<float, float>>& points) {
  kestor_ustring listText;
  input.ReadElement(name, listText);  // a missing element is the empty list
  const std::string text = listText.ToUtf8();
  std::size_t position = 0;
  while (position < text.size()) {
    // The first comma splits x from y and the second ends the pair. For "1,2,3" the first round
    // appends (1, 2), and the second finds no comma after "3" and returns false.
    const std::size_t comma = text.find(',', position);
    if (comma == std::string::npos) return false;
    const std::size_t next = text.find(',', comma + 1);
    const std::size_t end = next == std::string::npos ? text.size() : next;
    // "%g,%g" of the piece; what does not scan stays 0. Numbers hold no commas, so scanning the
    // whole text from here never runs past the piece.
    std::pair<float, float> point(0.0f, 0.0f);
    const char* scan = text.c_str() + position;
    // The comma must follow the number directly: "1 ,2" stops at the blank and gives (1, 0), and
    // "a,2" gives (0, 0). Neither ends the reading.
    if (ScanFloat(scan, point.first) && *scan == ',') {
      ++scan;
      ScanFloat(scan, point.second);
    }
    points.push_back(point);
    // Steps over the separating comma, or to one past the size after the last pair, which ends the
    // loop. A single trailing comma, as in "1,2,", is therefore accepted.
    position = end + 1;
  }
  return true;
}

// --- GUIDs -------------------------------------------------------------------------------------

void WriteGuidAttribute(IXMLOutput& output, const kestor_ustring& name, const utils::GUID& guid) {
  output.WriteAttribute(name, utils::GuidToString(guid));
}

void WriteGuidElement(IXMLOutput& output, const kestor_ustring& name, const utils::GUID& guid) {
  output.WriteElement(name, utils::GuidToString(guid));
}

bool ReadGuidAttribute(IXMLInput& input, const kestor_ustring& name, utils::GUID& guid) {
  kestor_ustring text;
  // The tests run left to right, so the parser never sees a missing or empty text.
  return input.ReadAttribute(name, text) && !text.empty() && utils::ParseGuid(text, guid);
}

bool ReadGuidElement(IXMLInput& input, const kestor_ustring& name, utils::GUID& guid) {
  kestor_ustring text;
  return input.ReadElement(name, text) && !text.empty() && utils::ParseGuid(text, guid);
}

// --- units description -------------------------------------------------------------------------

void WriteUnitsInfoElement(IXMLOutput& output, const kestor_ustring& name, const utils::UnitsInfo& units) {
  output.BeginElement(name);
  // The casts select the int overload, matching the int that the reader passes for these three
  // attributes.
  output.WriteAttribute("format", static_cast<int>(units.GetFormat()));
  output.WriteAttribute("unit", static_cast<int>(units.GetUnits()));
  output.WriteAttribute("precision", static_cast<int>(units.GetPrecision()));
  output.WriteAttribute("suppressUnitDisplay", units.GetSuppressUnitDisplay());
  output.WriteAttribute("suppressDashesDisplay", units.GetSuppressDashesDisplay());
  output.WriteAttribute("forceInchDisplay", units.GetForceInchDisplay());
  output.WriteAttribute("showFraction", units.GetShowFraction());
  output.WriteAttribute("suppressApproximateDisplay", units.GetSuppressApproximateDisplay());
  output.EndElement(name);
}

// A missing attribute does not stop the reading: the later ones are still applied, and the result
// only tells afterwards that something was absent. Without "unit", for example, the units keep
// their present unit but take the new precision.
bool ReadUnitsInfoElement(IXMLInput& input, const kestor_ustring& name, utils::UnitsInfo& units) {
  if (!input.FindChildElement(name)) return false;
  bool complete = true;
  int number = 0;
  if (input.ReadAttribute("format", number)) {
    units.SetFormat(number, true);
  } else {
    complete = false;
  }
  if (input.ReadAttribute("unit", number)) {
    units.SetUnits(number, true);
  } else {
    complete = false;
  }
  if (input.ReadAttribute("precision", number)) {
    units.SetPrecision(number);
  } else {
    complete = false;
  }

  // Flags that older documents may lack default to true and do not count as missing.
  bool flag = false;
  // The setter is passed as a member pointer so that one body serves all required flags. The
  // shared flag is used only after a successful read, so no value carries over from an earlier
  // attribute.
  const auto required = [&](const char* attribute, void (utils::UnitsInfo::*set)(bool)) {
    if (input.ReadAttribute(attribute, flag)) {
      (units.*set)(flag);
    } else {
      complete = false;
    }
  };
  // Unlike a required flag, a missing one here overwrites the present setting: units that held
  // false end up with true.
  const auto optional = [&](const char* attribute, void (utils::UnitsInfo::*set)(bool)) {
    (units.*set)(input.ReadAttribute(attribute, flag) ? flag : true);
  };
  required("suppressUnitDisplay", &utils::UnitsInfo::SetSuppressUnitDisplay);
  optional("suppressDashesDisplay", &utils::UnitsInfo::SetSuppressDashesDisplay);
  required("forceInchDisplay", &utils::UnitsInfo::SetForceInchDisplay);
  required("showFraction", &utils::UnitsInfo::SetShowFraction);
  optional("suppressApproximateDisplay", &utils::UnitsInfo::SetSuppressApproximateDisplay);

  // Reached whether or not attributes were missing, so the reader is back at the parent in both
  // cases.
  input.EndElement(name);
  return complete;
}

}  // namespace kestor
