/*
 * Checks how lengths held in inches become text and how text becomes inches again, in the
 * architectural, engineering, decimal and fractional formats. Two tables drive most of this, with
 * MakeFormatter building a record for each row, and a grid test joins both directions by parsing
 * what was just formatted. The smaller tests cover areas, volumes, lists, rounding and the free
 * functions beneath the record. Separators and unit names are state of the whole process, which is
 * why one test must keep its steps in order and the German conventions are checked in a child
 * process that reports through its exit code.
 */
#include "LengthFormatter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <iostream>
#include <limits>
#include <locale.h>
#include <string>

namespace length_formatter_test {

// The separators are looked up once per process: pin the "C" conventions before any test asks,
// whatever locale the caller's environment names. The German case runs in a process of its own.
[[maybe_unused]] const bool kLocalePinned = [] { return setenv("LC_ALL", "C", 1) == 0; }();

using kestor::utils::DecimalFormatter;
using kestor::utils::kestor_ustring;
using kestor::utils::LengthFormatter;
namespace u = kestor::utils;

// Short aliases that keep each table row below on one line.
constexpr int32_t kDec = u::kLengthFormatDecimal;
constexpr int32_t kArch = u::kLengthFormatArchitectural;
constexpr int32_t kEng = u::kLengthFormatEngineering;
constexpr int32_t kFrac = u::kLengthFormatFractional;
constexpr int32_t kIn = u::kLengthUnitInches;
constexpr int32_t kFt = u::kLengthUnitFeet;
constexpr int32_t kMm = u::kLengthUnitMillimeters;
constexpr int32_t kCm = u::kLengthUnitCentimeters;
constexpr int32_t kM = u::kLengthUnitMeters;

// Builds a record from the five settings that the tables vary. Area and volume units, the zero
// fraction flag and the fixed decimal point keep their defaults, so a test that needs those sets
// them itself.
LengthFormatter MakeFormatter(int32_t format, int32_t precision, int32_t unit, bool suppress = false,
                              bool forceInch = false) {
  LengthFormatter formatter;
  formatter.SetFormat(format);
  formatter.SetPrecision(precision);
  formatter.SetUnits(unit);
  formatter.SetSuppressUnits(suppress);
  formatter.SetForceInchDisplay(forceInch);
  return formatter;
}

TEST(LengthFormatterRecord, DefaultsAndAccessors) {
  LengthFormatter formatter;
  // Later tests use a default record and lean on these values: architectural format, so a bare
  // number reads as inches, and precision 4, which means sixteenths of an inch or four decimals.
  EXPECT_EQ(formatter.GetPrecision(), 4);
  EXPECT_EQ(formatter.GetFormat(), kArch);
  EXPECT_EQ(formatter.GetUnits(), kIn);
  EXPECT_EQ(formatter.GetAreaUnits(), kIn);
  EXPECT_EQ(formatter.GetVolumeUnits(), kIn);
  EXPECT_FALSE(formatter.GetSuppressUnits());
  EXPECT_FALSE(formatter.GetForceInchDisplay());
  EXPECT_FALSE(formatter.GetShowZeroFraction());
  formatter.SetPrecision(-3);
  EXPECT_EQ(formatter.GetPrecision(), -3);  // stored unchanged
  formatter.SetAreaUnits(kM);
  formatter.SetVolumeUnits(kCm);
  formatter.SetShowZeroFraction(true);
  // The copy must carry the settings made just above, not the defaults.
  const LengthFormatter copy = formatter;
  EXPECT_EQ(copy.GetAreaUnits(), kM);
  EXPECT_EQ(copy.GetVolumeUnits(), kCm);
  EXPECT_TRUE(copy.GetShowZeroFraction());
}

// One row of the formatting table: the settings, the length in inches whatever the display unit,
// and the exact UTF-8 text expected.
struct FormatCase {
  int32_t format;
  int32_t precision;
  int32_t unit;
  bool suppress;
  bool forceInch;
  double inches;
  const char* expected;
};

TEST(LengthFormatterFormat, TextsOfEveryFormat) {
  // In architectural and fractional rows precision n stands for parts of 1/2^n inch. At precision
  // 2, 66.1 goes to the nearest quarter, 66, and gets the "~ " mark because the text no longer
  // equals the value. At precision 4, 71.99 is 1151.84 sixteenths, which rounds to 1152 or 72
  // inches, so the carry turns 5 feet and 12 inches into "~ 6'". In decimal rows precision counts
  // places after the point, applied after the conversion to the unit: 18 inches in feet give
  // "1.50'".
  const FormatCase cases[] = {
      // architectural
      {kArch, 4, kIn, false, false, 66.0, "5' 6\""},
      {kArch, 4, kIn, false, false, 66.5, "5' 6 1/2\""},
      {kArch, 4, kIn, false, false, 60.0, "5'"},
      {kArch, 4, kIn, false, true, 60.0, "5' 0\""},
      {kArch, 4, kIn, false, false, 0.5, "1/2\""},
      {kArch, 4, kIn, false, false, 0.0, "0\""},
      {kArch, 4, kIn, false, false, -66.0, "-5' 6\""},
      {kArch, 4, kIn, false, false, 71.99, "~ 6'"},
      {kArch, 4, kIn, false, false, -0.0001, "0\""},
      {kArch, 4, kIn, false, false, 12.0625, "1' 1/16\""},
      {kArch, 4, kIn, false, false, 3.75, "3 3/4\""},
      {kArch, 4, kMm, true, false, 3.75, "3 3/4\""},  // unit and suppress play no part
      {kArch, 2, kIn, false, false, 66.1, "~ 5' 6\""},
      {kArch, 0, kIn, false, false, 66.4, "~ 5' 6\""},
      {kArch, 7, kIn, false, false, 60.0078125, "5' "},  // finer than 1/64: no inch text
      {kArch, 0, kIn, false, false, 3.0e10, "2500000000'"},  // whole feet beyond 32 bits
      // decimal
      {kDec, 2, kMm, false, false, 1.0, "25.40 mm"},
      {kDec, 2, kMm, true, false, 1.0, "25.40"},
      {kDec, 0, kIn, false, false, 5.4, "~ 5\""},
      {kDec, 0, kIn, false, false, 5.0, "5\""},
      {kDec, 4, kIn, false, false, 12.0, "12.0000\""},
      {kDec, 2, kFt, false, false, 18.0, "1.50'"},
      {kDec, 1, kCm, false, false, 1.0, "~ 2.5 cm"},
      {kDec, 3, kM, false, false, 1000.0, "25.400 m"},
      {kDec, 2, kMm, false, false, -1.0, "-25.40 mm"},
      {kDec, 2, 9, false, false, 1.5, "1.50\""},  // unknown unit: inches
      // engineering
      {kEng, 2, kIn, false, false, 18.0, "1.50'"},
      {kEng, 2, kIn, false, false, 24.0, "2'"},
      {kEng, 2, kIn, false, false, -18.0, "-1.50'"},
      {kEng, 0, kIn, false, false, 18.0, "1'"},
      {kEng, 2, kIn, true, false, 18.0, "1.50'"},
      // fractional
      {kFrac, 4, kIn, false, false, 66.5, "66 1/2\""},
      {kFrac, 4, kIn, true, false, 66.5, "66 1/2"},
      {kFrac, 4, kIn, false, false, 0.25, "1/4\""},
      {kFrac, 4, kIn, false, false, 66.0, "66\""},
      {kFrac, 2, kIn, false, false, 66.1, "~ 66\""},
  };
  for (const FormatCase& c : cases) {
    const LengthFormatter formatter = MakeFormatter(c.format, c.precision, c.unit, c.suppress, c.forceInch);
    EXPECT_EQ(formatter.FormatLength(c.inches).ToUtf8(), c.expected)
        << "format " << c.format << " precision " << c.precision << " unit " << c.unit << " value " << c.inches;
    // FormatLengthAs takes format, precision and unit from its arguments, the flags from the record.
    const LengthFormatter other = MakeFormatter(c.format == kDec ? kArch : kDec, 9, kM, c.suppress, c.forceInch);
    // The record's own format and precision never match the row's, so taking either from the
    // record instead of the arguments would show up here.
    EXPECT_EQ(other.FormatLengthAs(c.inches, c.format, c.precision, c.unit).ToUtf8(), c.expected);
  }
}

TEST(LengthFormatterFormat, OutOfRangeInputsGiveTextsNotCrashes) {
  const LengthFormatter formatter;
  for (int32_t format : {-1, 0, 1, 2, 3, 7}) {
    for (int32_t precision : {-5, 0, 3, 12, 70, 2000}) {
      for (double value : {0.0, 1e300, -1e300, HUGE_VAL, std::numeric_limits<double>::quiet_NaN(), 1e-300}) {
        // Unit 17 names no unit, and the outer loops add unknown formats as well. The limit leaves
        // room for the 301 digits that 1e300 needs before the point, but not for 2000 decimals.
        const kestor_ustring text = formatter.FormatLengthAs(value, format, precision, 17);
        EXPECT_LT(text.size(), 1500u);
        (void)formatter.FormatLengthTrimmed(value, format, precision, -2, true);
      }
    }
  }
  // A negative precision counts as 0.
  EXPECT_EQ(formatter.FormatLengthAs(5.4, kDec, -2, kIn).ToUtf8(), "~ 5\"");
}

TEST(LengthFormatterFormat, TrimmedTexts) {
  const LengthFormatter formatter;
  // The value is 5.503 mm given in inches. Two places make it 5.50, which differs from the value
  // and so carries the mark.
  EXPECT_EQ(formatter.FormatLengthAs(5.503 / 25.4, kDec, 2, kMm).ToUtf8(), "~ 5.50 mm");
  // Trimming takes off the "~" but leaves the blank that followed it, hence the leading space. The
  // trailing zero of 5.50 goes too, while the unit stays because the last argument asks for it.
  EXPECT_EQ(formatter.FormatLengthTrimmed(5.503 / 25.4, kDec, 2, kMm, true).ToUtf8(), " 5.5 mm");
  EXPECT_EQ(formatter.FormatLengthTrimmed(5.503 / 25.4, kDec, 2, kMm, false).ToUtf8(), " 5.5");
  // All four decimals of 12.0000 are zeros, so the separator goes with them.
  EXPECT_EQ(formatter.FormatLengthTrimmed(12.0, kDec, 4, kIn, true).ToUtf8(), "12\"");
  EXPECT_EQ(formatter.FormatLengthTrimmed(12.0, kDec, 4, kIn, false).ToUtf8(), "12");
  EXPECT_EQ(formatter.FormatLengthTrimmed(10.5, kDec, 3, kIn, true).ToUtf8(), "10.5\"");
  EXPECT_EQ(formatter.FormatLengthTrimmed(100.0, kDec, 0, kIn, true).ToUtf8(), "100\"");  // no separator: zeros stay
  EXPECT_EQ(formatter.FormatLengthTrimmed(66.5, kArch, 4, kIn, true).ToUtf8(), "5' 6 1/2\"");
  EXPECT_EQ(formatter.FormatLengthTrimmed(71.99, kArch, 4, kIn, true).ToUtf8(), " 6'");
  // Here the text before trimming is "1.50'": the zero is trimmed and the foot mark is left out
  // because no unit is wanted.
  EXPECT_EQ(formatter.FormatLengthTrimmed(18.0, kEng, 2, kIn, false).ToUtf8(), "1.5");
}

TEST(LengthFormatterFormat, AreasVolumesAndTheUnitNames) {
  // The names switch once per process, so both states are checked here, in order.
  LengthFormatter formatter;
  // In the architectural format the size picks the unit: 100 square inches stay in inches, while 3
  // * 1728 cubic inches are written as 3 cubic feet.
  EXPECT_EQ(formatter.FormatArea(100.0, true).ToUtf8(), "100 Inches\u00B2");
  EXPECT_EQ(formatter.FormatVolume(3.0 * 1728.0, true).ToUtf8(), "3 Feet\u00B3");
  EXPECT_EQ(kestor_ustring(u::GetLengthUnitName(kCm)).ToUtf8(), "Centimeters");
  u::UseShortLengthUnitNames();
  u::UseShortLengthUnitNames();  // again: no change
  // The index is the unit code, so this order must follow the numeric values of the unit
  // constants.
  const char* shortNames[] = {"in", "ft", "mm", "cm", "m"};
  for (int32_t unit = 0; unit < 5; ++unit) {
    EXPECT_EQ(kestor_ustring(u::GetLengthUnitName(unit)).ToUtf8(), shortNames[unit]);
  }
  // A code outside the known units falls back to inches, as it does when a length is formatted.
  EXPECT_EQ(kestor_ustring(u::GetLengthUnitName(12)).ToUtf8(), "in");

  EXPECT_EQ(formatter.FormatArea(100.0, true).ToUtf8(), "100 in\u00B2");
  EXPECT_EQ(formatter.FormatArea(288.0, true).ToUtf8(), "2 ft\u00B2");
  // 150 / 144 is 1.041666..., which the default precision of 4 cuts to 1.0417.
  EXPECT_EQ(formatter.FormatArea(150.0, false).ToUtf8(), "1.0417");
  EXPECT_EQ(formatter.FormatVolume(1000.0, true).ToUtf8(), "1000 in\u00B3");

  formatter.SetFormat(kEng);
  // The engineering format uses feet even below one whole foot: 72 / 144 and 864 / 1728 both give
  // 0.5.
  EXPECT_EQ(formatter.FormatArea(72.0, true).ToUtf8(), "0.5 ft\u00B2");
  EXPECT_EQ(formatter.FormatVolume(864.0, true).ToUtf8(), "0.5 ft\u00B3");
  formatter.SetFormat(kFrac);
  // The fractional format keeps inches for the same area that the architectural format wrote as 2
  // square feet.
  EXPECT_EQ(formatter.FormatArea(288.0, true).ToUtf8(), "288 in\u00B2");

  formatter.SetFormat(kDec);
  // With the decimal format the units set on the record take effect.
  formatter.SetAreaUnits(kM);
  formatter.SetVolumeUnits(kCm);
  formatter.SetSuppressUnits(true);  // no effect on areas
  // 1550.0031 is the number of square inches in a square metre, 1 / 0.0254 squared, so the value
  // is 2.5 square metres.
  EXPECT_EQ(formatter.FormatArea(2.5 * 1550.0031000062002, true).ToUtf8(), "2.5 m\u00B2");
  EXPECT_EQ(formatter.FormatArea(1.0, true).ToUtf8(), "0.0006 m\u00B2");  // at most four decimals
  EXPECT_EQ(formatter.FormatArea(0.0, true).ToUtf8(), "0 m\u00B2");
  // 0.0610237 is the number of cubic inches in a cubic centimetre, 1 / 2.54 cubed.
  EXPECT_EQ(formatter.FormatVolume(0.06102374409473229 * 20.0, true).ToUtf8(), "20 cm\u00B3");
  formatter.SetPrecision(0);
  EXPECT_EQ(formatter.FormatArea(1550.0031000062002 * 120.0, false).ToUtf8(), "120");  // no "." : zeros stay
}

// One row of the parsing table. The inches count only where ok is true; rows that must fail hold
// 0.0 there, and it is not compared.
struct ParseCase {
  int32_t format;
  int32_t unit;
  const char* text;
  bool ok;
  double inches;
};

TEST(LengthFormatterParse, TextsOfEveryFormat) {
  // A unit written in the text wins over format and record, in either letter case: "12 CM" is
  // centimetres even for an architectural formatter. A bare number takes the unit of the format,
  // so "2" is 24 inches in engineering while "6\"" stays 6. A minus before the feet covers the
  // inches too, so "-5' 6\"" is -66, but a minus on the inches alone subtracts them: 60 - 6 = 54.
  // Empty text succeeds as 0, whereas a blank after a metric suffix, a zero denominator or two
  // numbers without a fraction fail.
  const ParseCase cases[] = {
      {kArch, kIn, "5' 6 1/2\"", true, 66.5},
      {kArch, kIn, "5'", true, 60.0},
      {kArch, kIn, "1/2", true, 0.5},
      {kArch, kIn, "~5' 6\"", true, 66.0},
      {kArch, kIn, "-5' 6\"", true, -66.0},
      {kArch, kIn, "12.5cm", true, 12.5 / 2.54},
      {kArch, kIn, "12 CM", true, 12.0 / 2.54},
      {kArch, kIn, "2 mm", true, 2.0 / 25.4},
      {kArch, kIn, "3M", true, 3.0 / 0.0254},
      {kArch, kIn, "6 1/2\"", true, 6.5},
      {kArch, kIn, "5' -6\"", true, 54.0},
      {kArch, kIn, "~ -5' 6\"", true, -66.0},  // as the formatter writes it: the sign covers the feet
      {kArch, kIn, "  -5'", true, -60.0},
      {kArch, kIn, "1/2'", true, 12.0},  // feet read as far as a number goes: 1
      {kArch, kIn, "", true, 0.0},
      {kArch, kIn, "12cm ", false, 0.0},
      {kArch, kIn, "3/0", false, 0.0},
      {kArch, kIn, "5 6", false, 0.0},
      {kArch, kIn, "abc", false, 0.0},
      {kArch, kIn, "'5", false, 0.0},
      {kArch, kIn, "5 1/0\"", false, 0.0},
      {kArch, kIn, "1/2 km", false, 0.0},
      {kEng, kIn, "5.5", true, 66.0},
      {kEng, kIn, "5'", true, 60.0},
      {kEng, kIn, "2", true, 24.0},
      {kEng, kIn, "6\"", true, 6.0},
      {kDec, kMm, "25.4", true, 1.0},
      {kDec, kMm, "1\"", true, 1.0},
      {kDec, kMm, "254", true, 10.0},
      {kDec, kCm, "2 1/2", true, 2.5 / 2.54},
      {kDec, kFt, "1.5", true, 18.0},
      {kDec, kM, "0.0254", true, 1.0},
      {kFrac, kIn, "66 1/2\"", true, 66.5},
      {kFrac, kMm, "3", true, 3.0},  // the unit belongs to the decimal format only
  };
  for (const ParseCase& c : cases) {
    const LengthFormatter formatter = MakeFormatter(c.format, 4, c.unit);
    // No row expects this value, so a parser that reports success without storing a result is
    // caught.
    double inches = -12345.0;
    const bool ok = formatter.ParseLength(kestor_ustring(c.text), inches);
    EXPECT_EQ(ok, c.ok) << '"' << c.text << "\" format " << c.format;
    // If the parse failed where it should succeed, the check above has already reported it, and
    // comparing the value would only add a second message.
    if (c.ok && ok) {
      EXPECT_DOUBLE_EQ(inches, c.inches) << '"' << c.text << "\" format " << c.format;
    }
  }
}

TEST(LengthFormatterParse, NumberPartsAndFreeParsers) {
  const LengthFormatter formatter;  // architectural
  double inches = 0.0;
  EXPECT_TRUE(formatter.ParseNumberPart(kestor_ustring(" 6 1/2\""), inches));
  EXPECT_DOUBLE_EQ(inches, 6.5);
  // Empty text is an error for a number part, although ParseLength accepts it as 0.
  EXPECT_FALSE(formatter.ParseNumberPart(kestor_ustring(""), inches));
  // A bare engineering number counts feet: -3 * 12 = -36.
  EXPECT_TRUE(u::ParseLengthNumber(kestor_ustring("-3"), kEng, kIn, inches));
  EXPECT_DOUBLE_EQ(inches, -36.0);
  // The suffix in the text overrides the centimetres passed as the default unit.
  EXPECT_TRUE(u::ParseLengthText(kestor_ustring("10mm"), kDec, kCm, inches));
  EXPECT_DOUBLE_EQ(inches, 10.0 / 25.4);
  // A decimal number with a suffix that is not known keeps the default unit.
  EXPECT_TRUE(u::ParseLengthText(kestor_ustring("1.5 yd"), kDec, kCm, inches));
  EXPECT_DOUBLE_EQ(inches, 1.5 / 2.54);
  // A digit run longer than any double reads as infinitely large, without failing.
  EXPECT_TRUE(u::ParseLengthText(kestor_ustring(std::string(400, '9').c_str()), kArch, kIn, inches));
  EXPECT_TRUE(std::isinf(inches));
}

TEST(LengthFormatterParse, FormattedTextsParseBack) {
  // One format with the smallest step its text can express at that precision.
  struct Grid {
    int32_t format;
    int32_t precision;
    int32_t unit;
    double step;  // in inches
  };
  // Each step follows from its precision: 1/16 inch for architectural 4, 1/8 for fractional 3, a
  // tenth of a foot or 1.2 inches for engineering 1, and a tenth of a millimetre or 0.1 / 25.4
  // inches for the last entry. A larger precision here needs a smaller step, and the two must be
  // changed together.
  const Grid grids[] = {{kArch, 4, kIn, 1.0 / 16.0}, {kFrac, 3, kIn, 1.0 / 8.0}, {kEng, 1, kIn, 1.2},
                        {kDec, 2, kIn, 0.01},        {kDec, 1, kMm, 0.1 / 25.4}};
  for (const Grid& grid : grids) {
    const LengthFormatter formatter = MakeFormatter(grid.format, grid.precision, grid.unit);
    // Both signs are covered. Because 7 is odd, the walk meets every sixteenth and every eighth of
    // an inch, not just the even ones.
    for (int i = -300; i <= 3000; i += 7) {
      const double inches = i * grid.step;
      const kestor_ustring text = formatter.FormatLength(inches);
      double parsed = 0.0;
      ASSERT_TRUE(formatter.ParseLength(text, parsed)) << text;
      EXPECT_NEAR(parsed, inches, 1e-9) << text << " format " << grid.format;
      // Off the grid the text is approximate ("~ -5' 6\""); it reads back as the rounded value.
      const kestor_ustring approximate = formatter.FormatLength(inches + 0.3 * grid.step);
      // The offset of 0.3 step is less than half a step, so rounding must come back to the same
      // grid point, also for negative lengths, where the offset points towards zero.
      ASSERT_TRUE(formatter.ParseLength(approximate, parsed)) << approximate;
      EXPECT_NEAR(parsed, inches, 1e-9) << approximate << " format " << grid.format;
    }
  }
}

TEST(LengthFormatterParse, Lists) {
  const LengthFormatter formatter;
  ASSERT_EQ(u::GetListSeparator(), u',');  // "C": decimal point ".", no list separator from the system
  // The -1 marks slots that the parser has not written.
  double values[4] = {-1.0, -1.0, -1.0, -1.0};
  EXPECT_EQ(formatter.ParseLengthList(kestor_ustring("~1,5' 6\",,1/2"), 4, values), 4);
  EXPECT_DOUBLE_EQ(values[0], 1.0);
  EXPECT_DOUBLE_EQ(values[1], 66.0);
  EXPECT_DOUBLE_EQ(values[2], -1.0);  // the empty piece counts but fills nothing
  EXPECT_DOUBLE_EQ(values[3], 0.5);
  // A separator at the end opens one more piece, which is empty but counted, so two numbers give
  // 3.
  EXPECT_EQ(formatter.ParseLengthList(kestor_ustring("1, 2,"), 4, values), 3);
  // Reading stops at the first piece that fails, and the result counts the pieces before it; the 3
  // is not reached.
  EXPECT_EQ(formatter.ParseLengthList(kestor_ustring("1,x,3"), 4, values), 1);
  // The capacity ends the reading before the third piece, so the array is not overrun.
  EXPECT_EQ(formatter.ParseLengthList(kestor_ustring("1,2,3"), 2, values), 2);
  // Text that is empty as a whole has no pieces, unlike an empty piece between separators. A null
  // output array also gives 0.
  EXPECT_EQ(formatter.ParseLengthList(kestor_ustring(""), 4, values), 0);
  EXPECT_EQ(formatter.ParseLengthList(kestor_ustring("1,2"), 2, nullptr), 0);
}

TEST(LengthFormatterSteps, RoundingStepsAndUnits) {
  EXPECT_DOUBLE_EQ(u::GetRoundingStep(kDec, 2), 0.01);
  EXPECT_DOUBLE_EQ(u::GetRoundingStep(kArch, 4), 1.0 / 16.0);
  EXPECT_DOUBLE_EQ(u::GetRoundingStep(kFrac, 7), 1.0 / 128.0);
  // Engineering precision counts decimals of a foot, while the step is in inches: 0.01 * 12 =
  // 0.12, and a whole foot at precision 0.
  EXPECT_DOUBLE_EQ(u::GetRoundingStep(kEng, 2), 0.12);
  EXPECT_DOUBLE_EQ(u::GetRoundingStep(kEng, 0), 12.0);
  EXPECT_DOUBLE_EQ(u::GetRoundingStep(kArch, 0), 1.0);
  EXPECT_DOUBLE_EQ(u::RoundToStep(66.1, kArch, 2), 66.0);
  // RoundToStep does not use the 12 inch step that GetRoundingStep reports for the same arguments;
  // with it, 18 could not stay 18.
  EXPECT_DOUBLE_EQ(u::RoundToStep(18.0, kEng, 0), 18.0);  // precision 0: whole units
  EXPECT_DOUBLE_EQ(u::RoundToStep(1.005, kDec, 1), 1.0);
  EXPECT_DOUBLE_EQ(MakeFormatter(kEng, 1, kIn).GetRoundingStep(), 1.2);

  // Architectural and engineering fix the unit of a bare number, whatever unit the record holds;
  // the decimal format takes it from the record.
  EXPECT_EQ(MakeFormatter(kArch, 4, kMm).GetParseUnit(), kIn);
  EXPECT_EQ(MakeFormatter(kEng, 4, kMm).GetParseUnit(), kFt);
  EXPECT_EQ(MakeFormatter(kDec, 4, kMm).GetParseUnit(), kMm);
  // The record's unit is reported here, although ParseLength reads a bare "3" as 3 inches in the
  // fractional format.
  EXPECT_EQ(MakeFormatter(kFrac, 4, kCm).GetParseUnit(), kCm);

  // These are factors to multiply inches by: 18 inches * 1/12 = 1.5 feet. An unknown unit gets 1,
  // which leaves the value in inches.
  EXPECT_DOUBLE_EQ(u::GetUnitsPerInch(kFt), 1.0 / 12.0);
  EXPECT_DOUBLE_EQ(u::GetUnitsPerInch(kMm), 25.4);
  EXPECT_DOUBLE_EQ(u::GetUnitsPerInch(kM), 0.0254);
  EXPECT_DOUBLE_EQ(u::GetUnitsPerInch(-1), 1.0);
  EXPECT_EQ(kestor_ustring(u::GetLengthUnitSuffix(kFt)).ToUtf8(), "'");
  // The suffix comes without the blank that formatted lengths show, as in "~ 2.5 cm".
  EXPECT_EQ(kestor_ustring(u::GetLengthUnitSuffix(kCm)).ToUtf8(), "cm");
  EXPECT_EQ(kestor_ustring(u::GetLengthUnitSuffix(5)).ToUtf8(), "\"");
}

TEST(LengthFormatterDecimal, FormatRoundAndParse) {
  EXPECT_EQ(u::FormatDecimal(2.5, 2).ToUtf8(), "2.50");
  EXPECT_EQ(u::FormatDecimal(2.345, 2).ToUtf8(), "~ 2.35");
  // Halves round away from zero, so -2.5 becomes -3 and not -2. A negative value that rounds to
  // zero loses its sign, as the next check shows.
  EXPECT_EQ(u::FormatDecimal(-2.5, 0).ToUtf8(), "~ -3");
  EXPECT_EQ(u::FormatDecimal(-0.3, 0).ToUtf8(), "~ 0");
  EXPECT_EQ(u::FormatDecimal(3.0e9, 0).ToUtf8(), "3000000000");  // beyond 32 bits, no wrap
  EXPECT_DOUBLE_EQ(u::RoundToDecimals(3.0e7 + 0.004, 2), 3.0e7);   // x * 10^n above 2^31
  EXPECT_DOUBLE_EQ(u::RoundToDecimals(-1.25, 1), -1.3);
  EXPECT_DOUBLE_EQ(u::RoundToDecimals(2.4, 0), 2.0);

  // Whole parts are cut as doubles: the same as a cut through a 64-bit integer wherever that
  // holds the value, and still defined beyond it.
  auto throughInt64 = [](double value, int32_t places) {
    const double sign = value < 0.0 ? -1.0 : 1.0;
    const double a = std::fabs(value);
    // The cast cuts towards zero, so half a unit is added to the magnitude first and the sign is
    // put back last. For -1.25 at one place: (1.25 + 0.05) * 10 = 13, then 13 / 10 with the sign
    // gives -1.3.
    if (places == 0) return static_cast<double>(static_cast<int64_t>(a + 0.5)) * sign;
    const double k = std::pow(10.0, places);
    return static_cast<double>(static_cast<int64_t>((a + 0.5 / k) * k)) / k * sign;
  };
  // The fixed start value makes every run test the same 20000 numbers. The arithmetic is unsigned,
  // so its overflow wraps in a defined way.
  uint64_t state = 0x9E3779B97F4A7C15ull;
  for (int i = 0; i < 20000; ++i) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    const int32_t places = static_cast<int32_t>(state >> 60) % 10;
    // The shift leaves 53 bits, as many as a double holds exactly, and the divisor is 2^53.
    const double mantissa = static_cast<double>(state >> 11) / 9007199254740992.0;  // [0, 1)
    // Below 2^30: times 10^9 it stays inside a 64-bit integer.
    const double value = std::ldexp(mantissa, static_cast<int>((state >> 4) % 40) - 10) * ((state & 1) ? -1 : 1);
    // The comparison is exact, without a tolerance, so RoundToDecimals has to add, scale, cut and
    // divide in a way that yields the same double as the reference. Reordering those operations
    // can change the last bit and fail here.
    ASSERT_EQ(u::RoundToDecimals(value, places), throughInt64(value, places)) << value << " places " << places;
  }
  // Doubles of this size have no fractional part, so rounding has to return them unchanged.
  EXPECT_EQ(u::RoundToDecimals(1e300, 4), 1e300);
  EXPECT_EQ(u::RoundToDecimals(-1e300, 0), -1e300);

  DecimalFormatter formatter(3);
  EXPECT_EQ(formatter.Format(1.0).ToUtf8(), "1.000");
  EXPECT_DOUBLE_EQ(formatter.Round(1.23456), 1.235);
  // The new number of places applies to the calls that follow.
  formatter.SetPlaces(1);
  EXPECT_EQ(formatter.GetPlaces(), 1);
  EXPECT_EQ(formatter.Format(1.26).ToUtf8(), "~ 1.3");

  double value = 0.0;
  // The approximation mark is skipped, so output of FormatDecimal can be read back.
  EXPECT_TRUE(u::ParseNumberText(kestor_ustring("~ 2.35"), value));
  EXPECT_DOUBLE_EQ(value, 2.35);
  EXPECT_TRUE(u::ParseNumberText(kestor_ustring("7 apples"), value));  // trailing text not examined
  EXPECT_DOUBLE_EQ(value, 7.0);
  EXPECT_FALSE(u::ParseNumberText(kestor_ustring("abc"), value));
  EXPECT_FALSE(u::ParseNumberText(kestor_ustring(""), value));
  EXPECT_DOUBLE_EQ(u::ParseLocaleDouble(kestor_ustring("  -4.5x")), -4.5);
  // Without a number the result is 0.0, which a caller cannot tell from a real zero;
  // ParseNumberText reports that case as false.
  EXPECT_DOUBLE_EQ(u::ParseLocaleDouble(kestor_ustring("x")), 0.0);
}

TEST(LengthFormatterDecimal, SeparatorHelpers) {
  kestor_ustring text("1.5.2");
  // The text is changed in place and the result is the number of characters replaced, so the same
  // call repeated finds nothing and gives 0.
  EXPECT_EQ(u::ReplaceDecimalSeparator(text, u'.', u','), 2);
  EXPECT_EQ(text.ToUtf8(), "1,5,2");
  EXPECT_EQ(u::ReplaceDecimalSeparator(text, u'.', u','), 0);
  // The result is the zero-based index of the first match, or -1 if there is none.
  EXPECT_EQ(u::FindCharacter(text, u','), 1);
  EXPECT_EQ(u::FindCharacter(text, u'x'), -1);
  EXPECT_EQ(u::GetDecimalSeparator(), u'.');
}

// Runs in a process of its own (see below); reports each failed check and exits with their count.
[[noreturn]] void CheckGermanDecimalComma() {
  // The child process has run the static initialiser that pins "C" as well, so this must overwrite
  // it, and must do so before anything below asks for a separator.
  setenv("LC_ALL", "de_DE.UTF-8", 1);
  int failures = 0;
  // Failures are counted instead of ending the run, so one run names every check that fails.
  auto check = [&failures](bool ok, const char* what) {
    if (!ok) {
      std::cerr << "failed: " << what << '\n';
      ++failures;
    }
  };
  check(u::GetDecimalSeparator() == u',', "decimal separator");
  // The comma already serves as the decimal separator, so a list needs another character.
  check(u::GetListSeparator() == u';', "list separator");
  const LengthFormatter mm = MakeFormatter(kDec, 2, kMm);
  check(mm.FormatLength(1.0).ToUtf8() == "25,40 mm", "25,40 mm");
  check(mm.FormatLengthTrimmed(5.503 / 25.4, kDec, 2, kMm, true).ToUtf8() == " 5,5 mm", "trimmed");
  check(u::FormatDecimal(2.345, 2).ToUtf8() == "~ 2,35", "FormatDecimal");
  LengthFormatter area;
  area.SetFormat(kDec);
  area.SetAreaUnits(kM);
  check(area.FormatArea(2.5 * 1550.0031000062002, false).ToUtf8() == "2,5", "area");
  const LengthFormatter inches = MakeFormatter(kDec, 2, kIn);
  double value = 0.0;
  check(inches.ParseLength(kestor_ustring("12,5"), value) && value == 12.5, "12,5 parses");
  // The point is no decimal separator under these conventions, so the text is rejected and not cut
  // to 12.
  check(!inches.ParseLength(kestor_ustring("12.5"), value), "12.5 fails");
  double values[2] = {0.0, 0.0};
  check(inches.ParseLengthList(kestor_ustring("1,5;2"), 2, values) == 2 && values[0] == 1.5 && values[1] == 2.0,
        "list");
  // A fixed decimal point ignores the German conventions, in texts and in parsing.
  LengthFormatter fixed = MakeFormatter(kDec, 2, kMm);
  // This belongs to one record: the formatters above keep the comma in the same process.
  fixed.SetFixedDecimalPoint(true);
  check(fixed.FormatLength(1.0).ToUtf8() == "25.40 mm", "fixed 25.40 mm");
  check(fixed.FormatLengthTrimmed(5.503 / 25.4, kDec, 2, kMm, true).ToUtf8() == " 5.5 mm", "fixed trimmed");
  fixed.SetAreaUnits(kM);
  check(fixed.FormatArea(2.5 * 1550.0031000062002, false).ToUtf8() == "2.5", "fixed area");
  check(fixed.ParseLength(kestor_ustring("12.7mm"), value) && std::fabs(value - 0.5) < 1e-12, "fixed 12.7mm parses");
  check(!fixed.ParseLength(kestor_ustring("12,7mm"), value), "fixed 12,7mm fails");
  fixed.SetFormat(kArch);
  // The feet part may have decimals too: 1.5 * 12 + 6 = 24.
  check(fixed.ParseLength(kestor_ustring("1.5' 6\""), value) && value == 24.0, "fixed feet part");
  // The test passes only on status 0, so any failed check fails it. The function must end the
  // process itself, because a death test whose statement returns counts as failed.
  std::exit(failures);
}

// The separators are looked up once per process, so the German locale is tested in a fresh
// process: the "threadsafe" death-test style runs the test body again in a new program.
TEST(LengthFormatterLocale, GermanDecimalComma) {
  // This only probes whether the locale is installed; newlocale creates an object and leaves the
  // locale of the running process alone.
  locale_t german = newlocale(LC_ALL_MASK, "de_DE.UTF-8", static_cast<locale_t>(nullptr));
  if (german == static_cast<locale_t>(nullptr)) {
    GTEST_SKIP() << "locale de_DE.UTF-8 is not installed (scripts/setup makes it)";
  }
  freelocale(german);
  // The style must be set before EXPECT_EXIT, which reads it when it starts the child.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(CheckGermanDecimalComma(), ::testing::ExitedWithCode(0), "");
}

}  // namespace length_formatter_test
