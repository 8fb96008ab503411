/*
 * Exercises a printf-style formatter for UTF-16 formats, together with the helpers that rewrite
 * format strings before use. The Format wrapper hands C variadic arguments to the formatter and
 * folds failure into the text "<error>", so results and errors are compared the same way. Nothing
 * checks variadic arguments against the format, so in the success cases each argument must have
 * the type its conversion reads. The rewriting tests need no arguments, as they only compare
 * format strings.
 */
#include "WideFormat.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <limits>
#include <string>

namespace wide_format_test {

using kestor::utils::kestor_ustring;

// Result of the formatter, or "<error>" when it fails.
kestor_ustring Format(const char16_t* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  // Filled beforehand so that the emptiness check below proves a failing call clears the output
  // instead of leaving old text in it.
  kestor_ustring out("unchanged");
  const int32_t length = kestor::utils::FormatWidePositional(out, format, arguments);
  va_end(arguments);
  if (length < 0) {
    EXPECT_TRUE(out.IsEmpty());
    return kestor_ustring("<error>");
  }
  EXPECT_EQ(length, out.GetLength());
  return out;
}

TEST(WideFormatRewrite, ConvertMessageFormat) {
  // A bare %1 becomes %1$s, and a specification between exclamation marks moves behind the dollar
  // sign, so %2!5.1f! turns into %2$5.1f. What follows the digit decides: the point in "%2." ends
  // a sentence, while in "%1.5f" it starts a precision and the format stays as it is.
  struct Case {
    const char16_t* in;
    const char16_t* out;
  } cases[] = {
      {u"%1 of %2.", u"%1$s of %2$s."},
      {u"%1!d! items", u"%1$d items"},
      {u"%2!5.1f!%1", u"%2$5.1f%1$s"},
      {u"%1.5f", u"%1.5f"},
      {u"100%%", u"100%%"},
      {u"%10", u"%10"},
      {u"%1", u"%1$s"},
      {u"%1s", u"%1s"},  // a width of one, not a placeholder
      {u"%0 %d", u"%0 %d"},
      {u"%%1", u"%%1"},
      {u"50%% %d", u"50%% %d"},
      {u"", u""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(kestor::utils::ConvertMessageFormat(c.in), c.out) << testing::PrintToString(std::u16string(c.in));
    // The quick check may say yes for a format that stays, never no for one that changes.
    if (std::u16string(c.in) != c.out) {
      EXPECT_TRUE(kestor::utils::NeedsMessageFormatConversion(c.in));
    }
  }
  EXPECT_EQ(kestor::utils::ConvertMessageFormat(kestor_ustring("%1 x")), u"%1$s x");
  EXPECT_FALSE(kestor::utils::NeedsMessageFormatConversion(u"50%% %d %s"));
}

TEST(WideFormatRewrite, RemovePositionsAndSwapKinds) {
  // Only digits followed by a dollar sign are a position; the 3 in %3d is a width and stays.
  EXPECT_EQ(kestor::utils::RemoveFormatPositions(u"%2$s and %1$d, %3d, 50%%"), u"%s and %d, %3d, 50%%");
  EXPECT_EQ(kestor::utils::RemoveFormatPositions(u"%1"), u"%1");
  // %s and %S trade places with their position or width kept. The pair %% is consumed as a unit,
  // so the s after it is plain text.
  EXPECT_EQ(kestor::utils::SwapFormatStringKinds(u"%s %S %2$s %1$S %d %5s %%s"), u"%S %s %2$S %1$s %d %5s %%s");
  EXPECT_EQ(kestor::utils::SwapFormatStringKinds(u"%5d %s costs $1"), u"%5d %S costs $1");
}

TEST(WideFormat, Strings) {
  EXPECT_EQ(Format(u"%2$s %1$s", u"a", u"b"), u"b a");
  // Here %s takes UTF-16 text and %S takes narrow text, whose byte E9 comes out as U+00E9.
  EXPECT_EQ(Format(u"%s|%S|%hs|%ls|%ws", u"w\u00E9", "n\xE9", "h", u"l", u"w"), u"w\u00E9|n\u00E9|h|l|w");
  EXPECT_EQ(Format(u"[%5s][%-5s][%.2s][%05s]", u"ab", u"ab", u"abcdef", u"ab"), u"[   ab][ab   ][ab][000ab]");
  EXPECT_EQ(Format(u"%s %S", static_cast<const char16_t*>(nullptr), static_cast<const char*>(nullptr)),
            u"(null) (null)");
  const char16_t unterminated[2] = {u'x', u'y'};
  EXPECT_EQ(Format(u"%.2s", unterminated), u"xy");  // the precision bounds the read
  EXPECT_EQ(Format(u"%c%C%hc%lc|%3c", u'\u00E9', 'n', 'h', u'\u20AC', u'x'), u"\u00E9nh\u20AC|  x");
  EXPECT_EQ(Format(u"a%cb", 0), u"a");  // the text ends at the first NUL
  EXPECT_EQ(Format(u"100%% sure"), u"100% sure");
}

TEST(WideFormat, Integers) {
  // The short length modifiers cut the int down before printing: 65535 under %hd has all 16 bits
  // set and reads as -1, and 257 under %hhu leaves 257 - 256 = 1.
  struct Case {
    const char16_t* format;
    long long value;
    const char16_t* expected;
  } cases[] = {
      {u"%d", -42, u"-42"},
      {u"%5d|%-5d|%05d", 42, u"   42|42   |00042"},
      {u"%+d % d", 7, u"+7  7"},
      {u"%.3d", 7, u"007"},
      {u"%08.3d", -7, u"    -007"},  // a precision cancels the '0' flag
      {u"%.0d", 0, u""},
      {u"%x %X %#x %#o %o", 255, u"ff FF 0xff 0377 377"},
      {u"%#x", 0, u"0"},
      {u"%u", -1, u"4294967295"},
      {u"%lu", -1, u"4294967295"},  // long is 32 bits
      {u"%lx", -1, u"ffffffff"},
      {u"%hd", 65535, u"-1"},
      {u"%hhu", 257, u"1"},
  };
  for (const Case& c : cases) {
    // Formats with several conversions take the value once per conversion.
    const std::u16string format(c.format);
    // Counts percent signs, so a row holding %% would be miscounted. No row has exactly four
    // conversions; the last branch serves the row with five.
    const auto conversions = static_cast<int>(std::count(format.begin(), format.end(), u'%'));
    const int v = static_cast<int>(c.value);
    const kestor_ustring out = conversions == 1   ? Format(c.format, v)
                               : conversions == 2 ? Format(c.format, v, v)
                               : conversions == 3 ? Format(c.format, v, v, v)
                                                  : Format(c.format, v, v, v, v, v);
    EXPECT_EQ(out, c.expected) << testing::PrintToString(format);
  }
  const long long big = 1234567890123LL;
  EXPECT_EQ(Format(u"%lld %I64d %I64x %zu", big, big, big, static_cast<std::size_t>(big)),
            u"1234567890123 1234567890123 11f71fb04cb 1234567890123");
  // The magnitude of this value does not fit in a long long, so negating it before printing the
  // digits would overflow.
  EXPECT_EQ(Format(u"%lld", std::numeric_limits<long long>::min()), u"-9223372036854775808");
  EXPECT_EQ(Format(u"%I32d %d", -1, 2), u"-1 2");
}

TEST(WideFormat, Floats) {
  EXPECT_EQ(Format(u"%f %.2f %e %g", 1.5, 3.14159, 12345.678, 0.0001), u"1.500000 3.14 1.234568e+04 0.0001");
  EXPECT_EQ(Format(u"[%8.3f][%-8.1f][%+.1f][%08.2f][% .0f][%#.0f]", 2.5, 2.5, 2.5, -2.5, 2.0, 2.0),
            u"[   2.500][2.5     ][+2.5][-0002.50][ 2][2.]");
  EXPECT_EQ(Format(u"%G %E %a", 1e-10, 1.0, 1.0), u"1E-10 1.000000E+00 0x1p+0");
  // Each star takes an int ahead of the value: 7 and 2 are width and precision for 1.0, and 3 is
  // the width for 1. The precision of -1 counts as not given, which brings back the default six
  // decimals.
  EXPECT_EQ(Format(u"%*.*f|%-*d|%.*f", 7, 2, 1.0, 3, 1, -1, 0.5), u"   1.00|1  |0.500000");
  EXPECT_EQ(Format(u"%*d", -4, 1), u"1   ");  // a negative '*' width means '-'
  EXPECT_EQ(Format(u"%f %f", std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()),
            u"inf -inf");
  EXPECT_EQ(Format(u"%Lf", 2.5L), u"2.500000");
  EXPECT_EQ(Format(u"%.0f", 1e300).size(), 301u);  // past the small local buffer
}

TEST(WideFormat, Positional) {
  // Argument 1 is used twice although it is passed once. 2.25 is an exact tie in binary and rounds
  // to the even digit, giving 2.2.
  EXPECT_EQ(Format(u"%3$s-%1$d-%2$.1f-%1$d", 7, 2.25, u"x"), u"x-7-2.2-7");
  EXPECT_EQ(Format(u"%1$*2$d|%1$-*2$d|", 5, 3), u"  5|5  |");
  // The format names argument 2 first, but variadic arguments can only be fetched in order, so the
  // type of each position has to be known before the first fetch.
  EXPECT_EQ(Format(u"%2$lld %1$hs", "n", 1LL << 40), u"1099511627776 n");
  EXPECT_EQ(Format(u"%1$s %%", u"a"), u"a %");
}

TEST(WideFormat, Errors) {
  const char16_t* bad[] = {
      u"%d %2$d",   // plain after positional ... 
      u"%1$d %d",   // ... and the other way round
      u"%2$d",      // position 1 never used: its type is unknown
      u"%1$d %1$s", // one position, two types
      u"%n",        // writing through an argument is refused
      u"%q",
      u"abc %",     // cut off
      u"%101$d",
      u"%99999999999d",
  };
  // Every row gets the same two ints, so a formatter that acted on %1$s or %n would take a small
  // number for an address.
  for (const char16_t* format : bad) EXPECT_EQ(Format(format, 1, 2), u"<error>") << testing::PrintToString(std::u16string(format));
}

TEST(WideFormat, Pointer) {
  // Expects 16 upper-case hex digits, padded with zeros and without a 0x prefix.
  EXPECT_EQ(Format(u"%p", reinterpret_cast<void*>(0xABCDEF)), u"0000000000ABCDEF");
}

}  // namespace wide_format_test
