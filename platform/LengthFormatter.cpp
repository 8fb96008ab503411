/*
 * Converts lengths, areas and volumes held in inches to user-readable text and parses such text
 * back. Formatting clamps the codes, rounds the magnitude, writes the "~" and "-" marks, then
 * appends the number; parsing peels those marks and the feet off the front and hands the remainder
 * to a number parser. Numbers are built with "." and ASCII digits, and the separator is swapped in
 * as a late step. Both directions take their number conventions from one small rules record, so
 * that a formatter reads what it writes. The process-wide state is three atomics: the short-name
 * switch and two lazily filled separator caches.
 */
#include "LengthFormatter.h"

#include "CharTables.h"
#include "SystemInfo.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <string_view>

namespace kestor::utils {

namespace {

// The geometry layer's length tolerance (it lives above this layer): 0.001 in the text's units.
constexpr double kApproximationTolerance = 0.001;
// Whole numbers are taken this close below the next integer, so that 5.9999999 shows as 6.
constexpr double kWholeSlack = 1e-6;

// The per-unit tables below are indexed directly by unit code 0..4, so their order must follow the
// kLengthUnit constants. Codes from outside have to pass KnownUnit first.
constexpr const char16_t* kLongUnitNames[] = {u"Inches", u"Feet", u"Millimeters", u"Centimeters", u"Meters"};
constexpr const char16_t* kShortUnitNames[] = {u"in", u"ft", u"mm", u"cm", u"m"};
constexpr const char16_t* kLengthSuffixes[] = {u"\"", u"'", u"mm", u"cm", u"m"};
constexpr double kSquareInchesPerUnit[] = {1.0, 144.0, 0.0015500031000062, 0.15500031000062, 1550.0031000062002};
constexpr double kCubicInchesPerUnit[] = {1.0, 1728.0, 6.102374409473229e-5, 0.06102374409473229,
                                          61023.74409473229};
// 1e22 is the largest power of ten that a double holds exactly, so scaling with this table adds no
// error of its own.
constexpr double kPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                   1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
constexpr double kNegativePowersOfTen[] = {1e0,   1e-1,  1e-2,  1e-3,  1e-4,  1e-5,  1e-6,  1e-7,
                                           1e-8,  1e-9,  1e-10, 1e-11, 1e-12, 1e-13, 1e-14, 1e-15,
                                           1e-16, 1e-17, 1e-18, 1e-19, 1e-20, 1e-21, 1e-22};
// Also the bound for the negative table, so both tables must keep the same number of entries.
constexpr int32_t kTabledPowers = static_cast<int32_t>(std::size(kPowersOfTen));

// Constant-initialised, so that no start-up order matters.
constinit std::atomic<bool> g_shortUnitNames{false};
constinit std::atomic<char16_t> g_decimalSeparator{0};  // 0: not looked up yet
constinit std::atomic<char16_t> g_listSeparator{0};

bool IsUnitCode(int32_t unit) noexcept { return unit >= kLengthUnitInches && unit <= kLengthUnitMeters; }
int32_t KnownUnit(int32_t unit) noexcept { return IsUnitCode(unit) ? unit : kLengthUnitInches; }
// An unknown format falls back to decimal, whereas a new LengthFormatter starts out architectural.
int32_t KnownFormat(int32_t format) noexcept {
  return format >= kLengthFormatDecimal && format <= kLengthFormatFractional ? format : kLengthFormatDecimal;
}

// The exponent must not be negative, as it would index before the table; callers handle zero or
// fewer places before they get here. The same holds for NegativePowerOfTen.
double PowerOfTen(int32_t exponent) noexcept {
  return exponent < kTabledPowers ? kPowersOfTen[exponent] : std::pow(10.0, exponent);
}
double NegativePowerOfTen(int32_t exponent) noexcept {
  return exponent < kTabledPowers ? kNegativePowersOfTen[exponent] : std::pow(10.0, -exponent);
}

constexpr bool IsBlank(char16_t unit) noexcept { return unit == u' ' || unit == u'\t'; }

// --- text building: locale-independent, ASCII digits ------------------------------------------

// A double's exact expansion ends within 1074 decimals; more would only add zeros.
constexpr int32_t kMaxPrintedDecimals = 1074;

void AppendAscii(kestor_ustring& text, const char* first, const char* last) { text.append(first, last); }

// printf "%.*f".
void AppendFixed(kestor_ustring& text, double value, int32_t decimals) {
  // Room for the longest case: a sign, 309 integer digits, the point and 1074 decimals make 1385
  // characters, and the buffer holds 1398. The clamp below is what keeps to_chars within it, so
  // the error code needs no check.
  char buffer[16 + std::numeric_limits<double>::max_exponent10 + kMaxPrintedDecimals];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed,
                                    std::clamp(decimals, 0, kMaxPrintedDecimals));
  AppendAscii(text, buffer, result.ptr);
}

// printf "%d" of a value that is already whole; wider than 32 bits, so large values do not wrap.
void AppendWhole(kestor_ustring& text, double whole) { AppendFixed(text, whole + 0.0, 0); }  // no "-0"

// The length converted to the decimal format's display unit.
double ToDisplayUnit(double inches, int32_t unit) noexcept {
  switch (unit) {
    case kLengthUnitFeet: return inches / 12.0;
    case kLengthUnitMillimeters: return inches * 25.4;
    case kLengthUnitCentimeters: return inches * 2.54;
    case kLengthUnitMeters: return inches * 0.0254;
    default: return inches;
  }
}

// Inverse of ToDisplayUnit; the two must use the same factors or a formatted length would not read
// back as itself. An unknown unit counts as inches in both.
double FromDisplayUnit(double value, int32_t unit) noexcept {
  switch (unit) {
    case kLengthUnitFeet: return value * 12.0;
    case kLengthUnitMillimeters: return value / 25.4;
    case kLengthUnitCentimeters: return value / 2.54;
    case kLengthUnitMeters: return value / 0.0254;
    default: return value;
  }
}

// The smallest power-of-two fraction n/d (d up to 64) equal to `fraction` within 1e-6.
bool FindFraction(double fraction, double& numerator, double& denominator) noexcept {
  // Trying the small denominators first yields the reduced fraction: 0.75 gives 1.5 halves, which
  // is not whole, then 3 quarters, so the result is 3/4 and not 6/8. Values rounded to a
  // power-of-two step arrive here exact.
  for (int i = 1; i <= 6; ++i) {
    const double d = static_cast<double>(1 << i);
    const double scaled = d * fraction;
    const double n = std::trunc(scaled);
    if (scaled - n < 1e-6) {
      numerator = n;
      denominator = d;
      return true;
    }
  }
  return false;
}

// Strips trailing zeros after a ".", then a trailing ".".
void TrimDecimalZeros(kestor_ustring& text) {
  // Without a point the zeros belong to the whole number: "100" must stay "100".
  if (text.find(u'.') == kestor_ustring::npos) return;
  // "12.50" ends at the 5 and becomes "12.5"; "3.00" ends at the point, which is dropped as well,
  // leaving "3".
  std::size_t end = text.find_last_not_of(u'0');
  if (end != kestor_ustring::npos && text[end] == u'.') --end;
  text.resize(end == kestor_ustring::npos ? 0 : end + 1);
}

// --- number conventions -------------------------------------------------------------------------

// The decimal separator of the texts and how numbers in them are read: the user's locale, or "."
// and the "C" locale for a formatter with a fixed decimal point.
struct LengthNumberRules {
  char16_t separator;
  bool userLocale;
};

// The one place that decides between the user's locale and fixed conventions, so the separator
// searched for and the routine that reads the digits cannot disagree.
LengthNumberRules LengthRulesOf(bool fixedDecimalPoint) {
  if (fixedDecimalPoint) return {u'.', false};
  return {GetDecimalSeparator(), true};
}

// --- parsing ------------------------------------------------------------------------------------

// As far as the text reads as a number (leading white space and a sign allowed); 0 when it does not.
double ParseLocaleDoubleView(std::u16string_view text, const LengthNumberRules& rules) {
  double value = 0.0;
  // A view need not end in a terminator, so the piece is copied into a string before its c_str()
  // is used.
  if (rules.userLocale) return ParseDoubleInUserLocale(kestor_ustring(text).c_str(), value) ? value : 0.0;
  const std::string utf8 = kestor_ustring(text).ToUtf8();
  char* end = nullptr;
  value = strtod_l(utf8.c_str(), &end, CLocale());
  return end != utf8.c_str() ? value : 0.0;
}

// A run of "0".."9" from `position` on; false when there is none.
bool ReadDigitRun(std::u16string_view text, std::size_t& position, double& value) {
  const std::size_t start = position;
  while (position < text.size() && IsAsciiDigit(text[position])) ++position;
  if (position == start) return false;
  std::string digits;
  digits.reserve(position - start);
  for (std::size_t i = start; i < position; ++i) digits.push_back(static_cast<char>(text[i]));
  // On overflow from_chars leaves its output unmodified, so infinity has to be stored explicitly.
  if (std::from_chars(digits.data(), digits.data() + digits.size(), value).ec != std::errc())
    value = std::numeric_limits<double>::infinity();  // beyond the largest double
  return true;
}

// An optional unit suffix from `position` to the end, after digits and blanks; the unit changes
// only when one is recognised.
bool ParseUnitSuffix(std::u16string_view text, std::size_t position, int32_t& unit) {
  if (position >= text.size()) return true;
  while (position < text.size() && (IsAsciiDigit(text[position]) || IsBlank(text[position]))) ++position;
  const std::u16string_view rest = text.substr(position);
  auto equalsNoCase = [rest](std::u16string_view suffix) {
    return rest.size() == suffix.size() &&
           std::equal(rest.begin(), rest.end(), suffix.begin(),
                      [](char16_t a, char16_t b) { return AsciiToLower(a) == AsciiToLower(b); });
  };
  static constexpr struct {
    std::u16string_view text;
    int32_t unit;
  } kSuffixes[] = {{u"cm", kLengthUnitCentimeters},
                   {u"mm", kLengthUnitMillimeters},
                   {u"m", kLengthUnitMeters},
                   {u"\"", kLengthUnitInches},
                   {u"'", kLengthUnitFeet}};
  for (const auto& suffix : kSuffixes) {
    if (equalsNoCase(suffix.text)) {
      unit = suffix.unit;
      return true;
    }
  }
  return false;
}

// Reads a decimal number, a fraction, or a mixed number, then converts to inches. The digits
// before the first other character are read first, and that character selects the branch. The
// early failures return before `inches` is assigned.
bool ParseLengthNumberView(std::u16string_view text, int32_t format, int32_t unit, const LengthNumberRules& rules,
                           double& inches) {
  format = KnownFormat(format);
  // Unit of a number without a suffix: feet for engineering, the caller's unit for decimal, inches
  // otherwise. A recognised suffix overrides it, so "30 cm" gives 30 / 2.54, about 11.81 inches,
  // in any format.
  int32_t current = format == kLengthFormatEngineering ? kLengthUnitFeet
                    : format == kLengthFormatDecimal   ? unit
                                                       : kLengthUnitInches;
  if (text.empty()) return false;
  std::size_t i = 0;
  while (i < text.size() && IsBlank(text[i])) ++i;
  const bool minus = i < text.size() && text[i] == u'-';
  if (minus) ++i;
  double value = 0.0;
  ReadDigitRun(text, i, value);
  if (minus) value = -value;

  bool ok = true;
  if (i < text.size()) {
    const char16_t next = text[i];
    if (next == rules.separator) {
      // The digit run stopped at the separator, so the text is read again from its start, sign
      // included. This replaces `value`, which is why the minus applied above does not count
      // twice.
      value = ParseLocaleDoubleView(text, rules);
      ++i;
      while (i < text.size() && IsAsciiDigit(text[i])) ++i;
      ParseUnitSuffix(text, i, current);  // an unknown suffix does not matter here
    } else if (next == u'/') {
      ++i;
      double denominator = 0.0;
      if (ReadDigitRun(text, i, denominator)) {
        // "3/4" gives 0.75. A zero denominator is refused here, before the division could yield
        // infinity or NaN.
        if (denominator <= 1e-6) return false;
        value = value / denominator;
      } else {
        // A fraction with its denominator still absent, such as "3/", counts as 0 and is no error.
        value = 0.0;
      }
      ok = ParseUnitSuffix(text, i, current);
    } else {
      std::size_t afterBlanks = i;
      while (afterBlanks < text.size() && IsBlank(text[afterBlanks])) ++afterBlanks;
      // A digit after the blanks tells a mixed number from a unit: "6 1/2" enters this branch, "6
      // cm" goes straight to the suffix.
      if (IsBlank(next) && afterBlanks < text.size() && IsAsciiDigit(text[afterBlanks])) {
        // Mixed number: whole part, blank, numerator "/" denominator.
        i = afterBlanks;
        double numerator = 0.0;
        const bool hasNumerator = ReadDigitRun(text, i, numerator);
        if (i < text.size() && text[i] == u'/') {
          ++i;
        } else if (hasNumerator) {
          // Two numbers with no "/" between them, as in "6 1", have no meaning as a length.
          return false;
        }
        double denominator = 0.0;
        // "6 1/2" becomes 6 + 0.5. With the denominator absent, as in "6 1/", the whole part
        // stands alone and the text is still accepted.
        if (ReadDigitRun(text, i, denominator) && hasNumerator) {
          if (denominator <= 1e-6) return false;
          value += numerator / denominator;
        }
      }
      ok = ParseUnitSuffix(text, i, current);
    }
  }
  inches = FromDisplayUnit(value, current);
  return ok;
}

// Strips, in this order, the "~", the sign and the feet, then leaves the rest to
// ParseLengthNumberView. An empty text succeeds with 0 here, although the number parser refuses
// one.
bool ParseLengthTextView(std::u16string_view text, int32_t format, int32_t unit, const LengthNumberRules& rules,
                         double& inches) {
  if (!text.empty() && text.front() == u'~') text.remove_prefix(1);
  // The formatter writes "~ -5' 6\"": the sign after the blank still covers the feet.
  std::size_t sign = 0;
  while (sign < text.size() && IsBlank(text[sign])) ++sign;
  // The sign is taken off before the parts are added and applied to the sum: "-5' 6\"" is -(60 +
  // 6) = -66, where a minus on the feet alone would give -54.
  const bool negate = sign < text.size() && text[sign] == u'-';
  if (negate) text.remove_prefix(sign + 1);
  double feet = 0.0;
  const std::size_t footMark = text.find(u'\'');
  // The feet may carry decimals, since they go through the full number reader. A mark at the very
  // start has no number before it and is left for the suffix parser.
  if (footMark != std::u16string_view::npos && footMark > 0) {
    feet = ParseLocaleDoubleView(text.substr(0, footMark), rules);
    text.remove_prefix(footMark + 1);
  }
  double number = 0.0;
  // Nothing after the foot mark is fine: "5'" is 60 inches.
  const bool ok = text.empty() || ParseLengthNumberView(text, format, unit, rules, number);
  inches = feet * 12.0 + number;
  if (negate) inches = -inches;
  return ok;
}

}  // namespace

// --- process-wide names and separators ------------------------------------------------------------

const char16_t* GetLengthUnitName(int32_t unit) noexcept {
  // Returns a pointer to a static literal, so the caller owns nothing and may keep it, though a
  // later UseShortLengthUnitNames() does not alter a name already fetched.
  const int32_t code = KnownUnit(unit);
  return g_shortUnitNames.load(std::memory_order_relaxed) ? kShortUnitNames[code] : kLongUnitNames[code];
}

void UseShortLengthUnitNames() noexcept { g_shortUnitNames.store(true, std::memory_order_relaxed); }

char16_t GetDecimalSeparator() {
  char16_t separator = g_decimalSeparator.load(std::memory_order_relaxed);
  if (separator == 0) {
    // Threads arriving together may each do the lookup. Relaxed order is enough because the
    // character stands alone and guards no other data. A locale change after the first lookup goes
    // unnoticed.
    separator = QueryLocaleDecimalPoint();
    // 0 marks an empty cache, so a failed lookup must store a real character or it would be
    // repeated on each call.
    if (separator == 0) separator = u'.';
    g_decimalSeparator.store(separator, std::memory_order_relaxed);
  }
  return separator;
}

char16_t GetListSeparator() {
  char16_t separator = g_listSeparator.load(std::memory_order_relaxed);
  if (separator == 0) {
    const char16_t decimal = GetDecimalSeparator();
    const char16_t system = QueryLocaleListSeparator();
    // The list separator has to differ from the decimal one, or "1,5" would be split as a list. If
    // the system reports none or the same character, a decimal comma gives ";" and anything else
    // gives ",".
    separator = system != 0 && system != decimal ? system : decimal == u',' ? u';' : u',';
    g_listSeparator.store(separator, std::memory_order_relaxed);
  }
  return separator;
}

// --- free helpers -----------------------------------------------------------------------------

double GetRoundingStep(int32_t format, int32_t precision) noexcept {
  format = KnownFormat(format);
  if (precision <= 0) return format == kLengthFormatEngineering ? 12.0 : 1.0;
  switch (format) {
    case kLengthFormatArchitectural:
    case kLengthFormatFractional: return std::ldexp(1.0, -precision);
    case kLengthFormatEngineering: return 12.0 * NegativePowerOfTen(precision);
    default: return NegativePowerOfTen(precision);
  }
}

double RoundToStep(double value, int32_t format, int32_t precision) noexcept {
  if (precision <= 0) return std::floor(value + 0.5);
  const double step = GetRoundingStep(format, precision);
  // With a step of 1/16, 5.3 is 84.8 steps, which becomes 85 and gives 5.3125. Halves go up, so a
  // caller wanting symmetry about zero passes the magnitude, as FormatLengthAs does.
  return std::floor(value / step + 0.5) * step;
}

// The same factors as ToDisplayUnit and FromDisplayUnit; change them together.
double GetUnitsPerInch(int32_t unit) noexcept {
  switch (unit) {
    case kLengthUnitFeet: return 1.0 / 12.0;
    case kLengthUnitMillimeters: return 25.4;
    case kLengthUnitCentimeters: return 2.54;
    case kLengthUnitMeters: return 0.0254;
    default: return 1.0;
  }
}

const char16_t* GetLengthUnitSuffix(int32_t unit) noexcept { return kLengthSuffixes[KnownUnit(unit)]; }

// Reads by the user's locale; texts written with a fixed decimal point are read through
// LengthFormatter::ParseLength.
bool ParseLengthText(const kestor_ustring& text, int32_t format, int32_t unit, double& inches) {
  return ParseLengthTextView(text, format, unit, LengthRulesOf(false), inches);
}

bool ParseLengthNumber(const kestor_ustring& text, int32_t format, int32_t unit, double& inches) {
  return ParseLengthNumberView(text, format, unit, LengthRulesOf(false), inches);
}

double ParseLocaleDouble(const kestor_ustring& text) {
  double value = 0.0;
  return ParseDoubleInUserLocale(text.c_str(), value) ? value : 0.0;
}

int32_t ReplaceDecimalSeparator(kestor_ustring& text, char16_t from, char16_t to) noexcept {
  int32_t count = 0;
  for (char16_t& unit : text) {
    if (unit == from) {
      unit = to;
      ++count;
    }
  }
  return count;
}

// The position counts UTF-16 code units; -1 stands for not found.
int64_t FindCharacter(const kestor_ustring& text, char16_t character) noexcept {
  const std::size_t position = text.find(character);
  return position == kestor_ustring::npos ? -1 : static_cast<int64_t>(position);
}

// --- LengthFormatter ----------------------------------------------------------------------------

kestor_ustring LengthFormatter::FormatLength(double inches) const {
  return FormatLengthAs(inches, m_format, m_precision, m_units);
}

kestor_ustring LengthFormatter::FormatLengthAs(double inches, int32_t format, int32_t precision, int32_t unit) const {
  // The codes are clamped before use because the setters store any value and the unit later
  // indexes a table.
  format = KnownFormat(format);
  unit = KnownUnit(unit);
  precision = std::max(precision, 0);
  const bool negative = inches < 0.0;
  // From here on the decimal format works in its display unit, the others in inches. The rounding
  // step and the tolerance below therefore apply in that same unit.
  const double value = format == kLengthFormatDecimal ? ToDisplayUnit(inches, unit) : inches;
  const double magnitude = std::fabs(value);
  const double rounded = RoundToStep(magnitude, format, precision);
  // At precision 4, 5.3 inches rounds to 5.3125; the difference of 0.0125 exceeds the tolerance
  // and the text gets its "~ ".
  const bool approximate = std::fabs(magnitude - rounded) >= kApproximationTolerance;

  kestor_ustring text;
  if (approximate) text += u"~ ";
  // A small negative length that rounds to zero shows no sign: -0.01 at precision 4 gives "~ 0\"".
  if (negative && rounded != 0.0) text += u'-';
  switch (format) {
    case kLengthFormatEngineering: AppendLengthNumber(text, rounded / 12.0, format, precision, unit); break;
    case kLengthFormatArchitectural: {
      // Splitting the already rounded value carries inches into feet: 71.99 at precision 4 is
      // first rounded to 72, giving 6 feet, where splitting first could show 5 feet and 12 inches.
      const double feet = std::trunc((rounded + kWholeSlack) / 12.0);
      const double inchPart = rounded - 12.0 * feet;
      if (feet != 0.0) {
        AppendWhole(text, feet);
        if (inchPart >= 0.001) {
          text += u"' ";
          AppendLengthNumber(text, inchPart, format, precision, unit);
        } else {
          // With exactly whole feet the inches are left out, "6'", unless m_forceInchDisplay asks
          // for "6' 0\"".
          text += m_forceInchDisplay ? u"' 0\"" : u"'";
        }
      } else if (inchPart >= 0.001) {
        AppendLengthNumber(text, inchPart, format, precision, unit);
      } else {
        text += u"0\"";
      }
      break;
    }
    default: AppendLengthNumber(text, rounded, format, precision, unit); break;
  }
  return text;
}

void LengthFormatter::AppendLengthNumber(kestor_ustring& text, double value, int32_t format, int32_t precision,
                                         int32_t unit) const {
  // The slack can make `whole` slightly larger than `value`. The fraction is then a tiny negative
  // number, which the tests below treat as none.
  const double whole = std::trunc(value + kWholeSlack);
  const double fraction = precision == 0 ? 0.0 : value - whole;
  const std::size_t start = text.size();
  switch (format) {
    case kLengthFormatDecimal:
      AppendFixed(text, value, precision);
      if (!m_suppressUnits) {
        // Relies on the unit codes: metric ones come after inches and feet. They get a blank,
        // "12.5 cm", while the inch and foot marks follow the digits directly.
        if (unit >= kLengthUnitMillimeters) text += u' ';
        text += GetLengthUnitSuffix(unit);
      }
      break;
    case kLengthFormatEngineering:
      // Whole feet are written without decimals, so at precision 2 the texts are "5'" and "5.50'".
      if (fraction > 0.0) {
        AppendFixed(text, value, precision);
      } else {
        AppendWhole(text, whole);
      }
      text += u'\'';
      break;
    default: {  // architectural and fractional
      const bool architectural = format == kLengthFormatArchitectural;
      const double step = std::ldexp(1.0, -precision);
      // The step is the smallest fraction the precision can show; the 0.001 lets a fraction of
      // just one step pass. At precision 0 the fraction was forced to 0, so the whole number is
      // written.
      if (fraction > step - 0.001) {
        double numerator = 0.0;
        double denominator = 0.0;
        if (FindFraction(fraction, numerator, denominator)) {
          // A zero whole part is left out: 6.5 gives "6 1/2", 0.5 just "1/2".
          if (whole >= 1.0) {
            AppendWhole(text, whole);
            text += u' ';
          }
          AppendWhole(text, numerator);
          text += u'/';
          AppendWhole(text, denominator);
          if (architectural) text += u'"';
        }
        // A fraction finer than 1/64 has no text.
      } else {
        AppendWhole(text, whole);
        if (architectural) text += u'"';
      }
      // m_suppressUnits affects the fractional and decimal formats; architectural and engineering
      // texts keep their marks regardless.
      if (!architectural && !m_suppressUnits) text += u'"';
      break;
    }
  }
  const char16_t separator = LengthRulesOf(m_fixedDecimalPoint).separator;
  // Covers only what this call appended, from `start` on.
  if (separator != u'.') std::replace(text.begin() + static_cast<std::ptrdiff_t>(start), text.end(), u'.', separator);
}

kestor_ustring LengthFormatter::FormatLengthTrimmed(double inches, int32_t format, int32_t precision, int32_t unit,
                                                    bool keepUnit) const {
  kestor_ustring text = FormatLengthAs(inches, format, precision, unit);
  if (text.empty()) return text;
  if (text.front() == u'~') text.erase(0, 1);
  const char16_t separator = LengthRulesOf(m_fixedDecimalPoint).separator;
  auto isNumberUnit = [separator](char16_t c) { return IsAsciiDigit(c) || c == separator; };
  // Searching backwards finds the last digit or separator, so the unit is split off without
  // knowing which one it is. For "12.500 cm" numberEnd is 6; the zeros then go, `end` becomes 4,
  // and the result is "12.5" plus " cm" if the unit is kept.
  const auto last = std::find_if(text.rbegin(), text.rend(), isNumberUnit);
  // One past the number: what follows is the unit suffix.
  const std::size_t numberEnd = static_cast<std::size_t>(text.rend() - last);
  std::size_t end = numberEnd;
  // Without a separator, trailing zeros are part of the number, as in "100 cm".
  if (text.find(separator) != kestor_ustring::npos) {
    while (end > 0 && text[end - 1] == u'0') --end;
    if (end > 0 && text[end - 1] == separator) --end;
  }
  kestor_ustring result = text.substr(0, end);
  if (keepUnit) result.append(text, numberEnd);
  return result;
}

kestor_ustring LengthFormatter::FormatArea(double squareInches, bool appendUnit) const {
  return FormatQuantity(squareInches, 2, appendUnit);
}

kestor_ustring LengthFormatter::FormatVolume(double cubicInches, bool appendUnit) const {
  return FormatQuantity(cubicInches, 3, appendUnit);
}

// Shared by areas and volumes; a dimension other than 2 is handled as a volume. Unlike lengths,
// these texts carry no "~" when rounded.
kestor_ustring LengthFormatter::FormatQuantity(double value, int dimension, bool appendUnit) const {
  const bool area = dimension == 2;
  const double perFoot = area ? 144.0 : 1728.0;
  int32_t unit = kLengthUnitInches;
  double divisor = 1.0;
  switch (KnownFormat(m_format)) {
    case kLengthFormatArchitectural:
      // Architectural quantities change to feet from one whole square or cubic foot on: 100 square
      // inches stay in inches, 288 become 2 square feet.
      if (value >= perFoot) {
        unit = kLengthUnitFeet;
        divisor = perFoot;
      }
      break;
    case kLengthFormatEngineering:
      unit = kLengthUnitFeet;
      divisor = perFoot;
      break;
    case kLengthFormatFractional: break;
    default:
      unit = KnownUnit(area ? m_areaUnits : m_volumeUnits);
      divisor = area ? kSquareInchesPerUnit[unit] : kCubicInchesPerUnit[unit];
      break;
  }
  kestor_ustring text;
  AppendFixed(text, value / divisor, m_precision);
  // Must run before the separator is replaced, since trimming looks for a ".".
  TrimDecimalZeros(text);
  ReplaceDecimalSeparator(text, u'.', LengthRulesOf(m_fixedDecimalPoint).separator);
  if (appendUnit) {
    text += u' ';
    text += GetLengthUnitName(unit);
    text += area ? u'\u00B2' : u'\u00B3';
  }
  return text;
}

bool LengthFormatter::ParseLength(const kestor_ustring& text, double& inches) const {
  return ParseLengthTextView(text, m_format, GetParseUnitOfDecimal(), LengthRulesOf(m_fixedDecimalPoint), inches);
}

int32_t LengthFormatter::ParseLengthList(const kestor_ustring& text, int32_t count, double* values) const {
  std::u16string_view rest(text);
  if (!rest.empty() && rest.front() == u'~') rest.remove_prefix(1);
  const char16_t separator = GetListSeparator();
  const LengthNumberRules rules = LengthRulesOf(m_fixedDecimalPoint);
  // Noted before the loop, which consumes `rest`.
  const bool endsWithSeparator = !rest.empty() && rest.back() == separator;
  if (values == nullptr) count = 0;
  int32_t handled = 0;
  while (handled < count && !rest.empty()) {
    const std::size_t split = rest.find(separator);
    const std::u16string_view piece = rest.substr(0, split);
    rest = split == std::u16string_view::npos ? std::u16string_view() : rest.substr(split + 1);
    // An empty piece counts as handled but leaves its slot as it was, so callers should fill
    // `values` with defaults first. A piece that fails ends the loop, and its slot may already
    // have been overwritten.
    if (!piece.empty() && !ParseLengthTextView(piece, m_format, GetParseUnitOfDecimal(), rules, values[handled])) break;
    ++handled;
  }
  // With ";" as separator and room for three values, "1;;3;" handles three pieces and returns 4.
  // The result can thus be count + 1 and must not be used unchecked as a number of valid slots.
  return handled + (endsWithSeparator ? 1 : 0);
}

// Takes no "~" and no feet before the number, and refuses an empty text, which ParseLength accepts
// as 0.
bool LengthFormatter::ParseNumberPart(kestor_ustring text, double& inches) const {
  return ParseLengthNumberView(text, m_format, GetParseUnitOfDecimal(), LengthRulesOf(m_fixedDecimalPoint), inches);
}

double LengthFormatter::GetRoundingStep() const noexcept {
  // Needs the qualified name: inside the class the member hides the free function of the same
  // name.
  return kestor::utils::GetRoundingStep(m_format, m_precision);
}

int32_t LengthFormatter::GetParseUnit() const noexcept {
  switch (m_format) {
    case kLengthFormatArchitectural: return kLengthUnitInches;
    case kLengthFormatEngineering: return kLengthUnitFeet;
    default: return m_units;
  }
}

// ParseLengthNumberView uses this unit for the decimal format alone and picks its own for the
// rest. That is why engineering may yield inches here while GetParseUnit reports feet.
int32_t LengthFormatter::GetParseUnitOfDecimal() const noexcept {
  return m_format == kLengthFormatDecimal ? m_units : kLengthUnitInches;
}

// --- decimal numbers ----------------------------------------------------------------------------

kestor_ustring DecimalFormatter::Format(double value) const { return FormatDecimal(value, m_places); }

double DecimalFormatter::Round(double value) const noexcept { return RoundToDecimals(value, m_places); }

kestor_ustring FormatDecimal(double value, int32_t places) {
  const double rounded = RoundToDecimals(value, places);
  kestor_ustring text;
  if (std::fabs(value - rounded) > 1e-7) text += u"~ ";
  if (places > 0) {
    AppendFixed(text, rounded, places);
  } else {
    AppendWhole(text, rounded);
  }
  // Follows the user's separator; there is no fixed-point option for plain numbers as there is for
  // lengths.
  ReplaceDecimalSeparator(text, u'.', GetDecimalSeparator());
  return text;
}

double RoundToDecimals(double value, int32_t places) noexcept {
  // Rounding the magnitude and restoring the sign afterwards keeps both directions symmetrical:
  // 2.37 to one place is trunc(24.2) / 10 = 2.4, and -2.37 gives -2.4.
  const double sign = value < 0.0 ? -1.0 : 1.0;
  const double magnitude = std::fabs(value);
  // std::trunc rather than a 32-bit integer: a value times 10^n above 2^31 must not wrap.
  if (places <= 0) return std::trunc(magnitude + 0.5) * sign;
  const double scale = PowerOfTen(places);
  return std::trunc((magnitude + 0.5 / scale) * scale) / scale * sign;
}

bool ParseNumberText(const kestor_ustring& text, double& value) {
  const char16_t* start = text.c_str();
  // An empty text is no special case: c_str() then points at the terminator, which is not "~".
  if (*start == u'~') ++start;
  return ParseDoubleInUserLocale(start, value);
}

}  // namespace kestor::utils
