/*
 * Checks the conversions between UTF-8, UTF-16 and UTF-32, the functions that count output units
 * in advance, and the UTF-8 legality tests. The converters advance the caller's source and target
 * pointers, so the tests judge three things: the result code, the output written so far and where
 * the source stopped. Two helpers wrap this for UTF-8 and UTF-16, while the UTF-32 tests handle
 * the pointers directly and reset them before each call. The last test joins counters and
 * converters, requiring equal sizes and a lossless round trip.
 */
#include "Unicode.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace unicode_test {

using namespace kestor::utils;

// In these tests the modes differ over surrogates and values above U+10FFFF; malformed UTF-8 fails
// in both.
constexpr auto kStrict = UtfConversionMode::Strict;
constexpr auto kLenient = UtfConversionMode::Lenient;

// units and consumed are filled on failure too: they show what was converted before the stop and
// how many source bytes that took.
struct Utf16Out {
  UtfConversionResult result;
  std::u16string units;
  std::ptrdiff_t consumed;
};

// The converter moves source and target forward, so their distance from the buffer starts gives
// input used and output written. A small room provokes TargetExhausted; with the default, input
// must fit in 64 units.
Utf16Out Utf8To16(const std::string& bytes, UtfConversionMode mode, std::size_t room = 64) {
  std::vector<char16_t> buffer(room);
  const char* source = bytes.data();
  char16_t* target = buffer.data();
  const auto result = ConvertUtf8ToUtf16(source, bytes.data() + bytes.size(), target, buffer.data() + room, mode);
  return {result, std::u16string(buffer.data(), target), source - bytes.data()};
}

struct Utf8Out {
  UtfConversionResult result;
  std::string bytes;
  std::ptrdiff_t consumed;
};

// Mirrors Utf8To16 with consumed counted in UTF-16 units and room in bytes. A unit can need three
// bytes, so the default holds fewer units than its number suggests.
Utf8Out Utf16To8(const std::u16string& units, UtfConversionMode mode, std::size_t room = 64) {
  std::vector<char> buffer(room);
  const char16_t* source = units.data();
  char* target = buffer.data();
  const auto result = ConvertUtf16ToUtf8(source, units.data() + units.size(), target, buffer.data() + room, mode);
  return {result, std::string(buffer.data(), target), source - units.data()};
}

// Returns the number of UTF-16 units, or a negative code: -1 for input cut off within a sequence,
// -3 for an illegal one.
int32_t Count8(const std::string& bytes, UtfConversionMode mode) {
  return CountUtf8AsUtf16(bytes.data(), bytes.data() + bytes.size(), mode);
}

// The lead byte narrows the range of the second byte. E0 9F BF would decode to 0x7FF, which fits
// in two bytes, F0 8F BF BF to 0xFFFF, which fits in three, and F4 90 80 80 to 0x110000, one past
// the limit.
TEST(UnicodeIsLegalUtf8, Table) {
  struct Case {
    std::string bytes;
    bool legal;
  } cases[] = {
      {"\x41", true},
      {"\xC1", false},                   // overlong lead
      {"\xC3", false},                   // lead of a two-byte form alone
      {"\xC2\x80", true},
      {"\xC0\x80", false},               // overlong NUL
      {"\xE0\x9F\xBF", false},           // overlong three-byte form
      {"\xE0\xA0\x80", true},
      {"\xED\xA0\x80", true},            // encoded surrogates are accepted
      {"\xED\xBF\xBF", true},
      {"\xF0\x8F\xBF\xBF", false},       // overlong four-byte form
      {"\xF4\x8F\xBF\xBF", true},        // U+10FFFF
      {"\xF4\x90\x80\x80", false},       // above U+10FFFF
      {"\xF4\x7F\x80\x80", false},       // second byte not a continuation
      {"\xF5\x80\x80\x80", false},
      {"\xE2\x28\xA1", false},
      {"\xF8\x88\x80\x80\x80", false},   // five-byte form
      {"\x80", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(IsLegalUtf8(c.bytes.data(), static_cast<int32_t>(c.bytes.size())), c.legal)
        << testing::PrintToString(c.bytes);
  EXPECT_FALSE(IsLegalUtf8("\x41", 0));
}

// The length comes from the lead byte: E2 announces three bytes, so an end two bytes away fails
// before the contents matter. An empty range is not a legal sequence.
TEST(UnicodeIsLegalUtf8, SequenceMustLieInsideTheInput) {
  const char bytes[] = "\xE2\x82\xAC";
  EXPECT_TRUE(IsLegalUtf8Sequence(bytes, bytes + 3));
  EXPECT_FALSE(IsLegalUtf8Sequence(bytes, bytes + 2));
  const char mixed[] = "a\xFF";
  EXPECT_TRUE(IsLegalUtf8Sequence(mixed, mixed + 2));  // only the announced length is examined
  EXPECT_FALSE(IsLegalUtf8Sequence(mixed, mixed));
}

// An error replaces the count rather than ending it early: "abc\xC3" gives -1, not 3. Callers must
// check the sign before using the value as a size.
TEST(UnicodeCount, Utf8AsUtf16) {
  struct Case {
    std::string bytes;
    int32_t strict;
    int32_t lenient;
  } cases[] = {
      {"", 0, 0},
      {"abc", 3, 3},
      {"\xE2\x82", -1, -1},                 // cut off
      {"\xC0\x80", -3, -3},
      {"\xED\xA0\x80", -3, 1},              // a surrogate
      {"\xF0\x9F\x98\x80", 2, 2},
      {"a\xC3\xA9\xE2\x82\xAC", 3, 3},
      {"\x80" "abc", -3, -3},
      {"abc\xC3", -1, -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Count8(c.bytes, kStrict), c.strict) << testing::PrintToString(c.bytes);
    EXPECT_EQ(Count8(c.bytes, kLenient), c.lenient) << testing::PrintToString(c.bytes);
  }
}

TEST(UnicodeCount, Utf16AsUtf8FollowsThePairingRules) {
  // Wraps the pointer pair so that each check reads as text plus mode.
  auto count = [](const std::u16string& units, UtfConversionMode mode) {
    return CountUtf16AsUtf8(units.data(), units.data() + units.size(), mode);
  };
  EXPECT_EQ(count(u"", kStrict), 0);
  EXPECT_EQ(count(u"a\u00E9\u20AC", kStrict), 6);
  EXPECT_EQ(count(u"\U0001F600", kStrict), 4);
  EXPECT_EQ(count(std::u16string{0xD800}, kStrict), 3);  // last unit: taken by its value
  // The same high surrogate is illegal once a unit follows that does not complete the pair.
  // Lenient mode counts it as three bytes, plus one for 'A'.
  EXPECT_EQ(count(std::u16string{0xD800, u'A'}, kStrict), -3);
  EXPECT_EQ(count(std::u16string{0xD800, u'A'}, kLenient), 4);
  EXPECT_EQ(count(std::u16string{0xDC00}, kStrict), -3);
  EXPECT_EQ(count(std::u16string{0xDC00}, kLenient), 3);
}

// Values above 0xFFFF count as two units. In lenient mode 0x110000 counts as one, matching the
// single U+FFFD that ConvertUtf32ToUtf16 writes for it, so with 'a' the total is 2.
TEST(UnicodeCount, Utf32AsUtf16) {
  auto count = [](const std::u32string& values, UtfConversionMode mode) {
    return CountUtf32AsUtf16(values.data(), values.data() + values.size(), mode);
  };
  EXPECT_EQ(count(U"", kStrict), 0);
  EXPECT_EQ(count(U"a\U0001F600", kStrict), 3);
  EXPECT_EQ(count(std::u32string{0xD800}, kStrict), -3);
  EXPECT_EQ(count(std::u32string{0xD800}, kLenient), 1);
  EXPECT_EQ(count(std::u32string{0x110000, u'a'}, kStrict), -3);
  EXPECT_EQ(count(std::u32string{0x110000, u'a'}, kLenient), 2);
}

TEST(UnicodeUtf8ToUtf16, LenientKeepsEncodedSurrogates) {
  // The literal is split because 'b' is a hex digit and would otherwise be read as part of the
  // \x80 escape.
  const Utf16Out out = Utf8To16("a\xED\xB0\x80" "b", kLenient);
  EXPECT_EQ(out.result, UtfConversionResult::Ok);
  EXPECT_EQ(out.units, (std::u16string{0x0061, 0xDC00, 0x0062}));

  const Utf16Out strict = Utf8To16("a\xED\xB0\x80" "b", kStrict);
  EXPECT_EQ(strict.result, UtfConversionResult::SourceIllegal);
  EXPECT_EQ(strict.units, u"a");
  EXPECT_EQ(strict.consumed, 1);  // at the surrogate's lead byte
}

// SourceExhausted means the bytes so far could still become a sequence, SourceIllegal that they
// cannot. Either way the source rests on the lead byte and the text before it has been delivered.
TEST(UnicodeUtf8ToUtf16, ErrorsLeaveTheSourceAtTheSequence) {
  const Utf16Out cut = Utf8To16("ab\xE2\x82", kLenient);
  EXPECT_EQ(cut.result, UtfConversionResult::SourceExhausted);
  EXPECT_EQ(cut.consumed, 2);
  EXPECT_EQ(cut.units, u"ab");

  const Utf16Out bad = Utf8To16("a\xC0\xAF", kLenient);
  EXPECT_EQ(bad.result, UtfConversionResult::SourceIllegal);
  EXPECT_EQ(bad.consumed, 1);
}

// A surrogate pair is written whole or not at all. With room for two units, 'a' leaves one free,
// so the pair is held back and the source stays at index 1, ready to go on with a new buffer.
TEST(UnicodeUtf8ToUtf16, SupplementaryNeedsTwoUnitsOfRoom) {
  const Utf16Out out = Utf8To16("a\xF0\x9F\x98\x80", kLenient, 2);
  EXPECT_EQ(out.result, UtfConversionResult::TargetExhausted);
  EXPECT_EQ(out.consumed, 1);  // still at the lead byte
  EXPECT_EQ(out.units, u"a");

  const Utf16Out full = Utf8To16("\xF0\x9F\x98\x80", kLenient, 2);
  EXPECT_EQ(full.result, UtfConversionResult::Ok);
  EXPECT_EQ(full.units, (std::u16string{0xD83D, 0xDE00}));

  const Utf16Out none = Utf8To16("ab", kLenient, 1);
  EXPECT_EQ(none.result, UtfConversionResult::TargetExhausted);
  EXPECT_EQ(none.consumed, 1);
}

TEST(UnicodeUtf16ToUtf8, UnpairedSurrogates) {
  // With no unit after it there is nothing to pair with, so a trailing high surrogate is encoded
  // even in strict mode. 0xD800 splits into the bit groups D, 20 and 00 (hex), giving ED A0 80.
  for (auto mode : {kStrict, kLenient}) {
    const Utf8Out last = Utf16To8(std::u16string{0xD800}, mode);
    EXPECT_EQ(last.result, UtfConversionResult::Ok);
    EXPECT_EQ(last.bytes, "\xED\xA0\x80");
  }
  const Utf8Out lenient = Utf16To8(std::u16string{0xD800, 0x0041}, kLenient);
  EXPECT_EQ(lenient.result, UtfConversionResult::Ok);
  EXPECT_EQ(lenient.bytes, "\xED\xA0\x80" "A");

  const Utf8Out strict = Utf16To8(std::u16string{u'x', 0xD800, 0x0041}, kStrict);
  EXPECT_EQ(strict.result, UtfConversionResult::SourceIllegal);
  EXPECT_EQ(strict.consumed, 1);
  EXPECT_EQ(strict.bytes, "x");

  EXPECT_EQ(Utf16To8(std::u16string{0xDC00}, kStrict).result, UtfConversionResult::SourceIllegal);
  EXPECT_EQ(Utf16To8(std::u16string{0xDC00}, kLenient).bytes, "\xED\xB0\x80");
  EXPECT_EQ(Utf16To8(u"\U0001F600", kStrict).bytes, "\xF0\x9F\x98\x80");
}

// After 'a' three bytes are free but the code point needs four. The source must step back over
// both units of the pair to 1; resuming at the low surrogate would split the character.
TEST(UnicodeUtf16ToUtf8, TargetExhaustedBacksUpToTheCodePoint) {
  const Utf8Out out = Utf16To8(u"a\U0001F600", kLenient, 4);
  EXPECT_EQ(out.result, UtfConversionResult::TargetExhausted);
  EXPECT_EQ(out.consumed, 1);
  EXPECT_EQ(out.bytes, "a");
}

// Strict mode treats the two kinds of bad value differently. One above U+10FFFF is skipped and
// conversion goes on to the end, still reporting SourceIllegal; a surrogate stops the conversion
// with the source on it.
TEST(UnicodeUtf32, ToUtf16OutOfRange) {
  const std::u32string values{0x110000, u'a'};
  char16_t buffer[4];
  const char32_t* source = values.data();
  char16_t* target = buffer;
  EXPECT_EQ(ConvertUtf32ToUtf16(source, values.data() + 2, target, buffer + 4, kLenient), UtfConversionResult::Ok);
  EXPECT_EQ(std::u16string(buffer, target), u"\uFFFDa");

  // Both pointers were moved by the call above and must be reset before the buffer is used again.
  source = values.data();
  target = buffer;
  EXPECT_EQ(ConvertUtf32ToUtf16(source, values.data() + 2, target, buffer + 4, kStrict),
            UtfConversionResult::SourceIllegal);
  EXPECT_EQ(std::u16string(buffer, target), u"a");  // skipped, the rest converted
  EXPECT_EQ(source, values.data() + 2);

  const std::u32string surrogate{u'a', 0xD800};
  source = surrogate.data();
  target = buffer;
  EXPECT_EQ(ConvertUtf32ToUtf16(source, surrogate.data() + 2, target, buffer + 4, kStrict),
            UtfConversionResult::SourceIllegal);
  EXPECT_EQ(source, surrogate.data() + 1);
}

// The five values need 1, 2, 3, 4 and 3 bytes, 13 in all, so the 16-byte buffer never limits the
// first run. In strict mode the source halts at index 4, the surrogate.
TEST(UnicodeUtf32, ToUtf8) {
  const std::u32string values{u'a', 0xE9, 0x20AC, 0x1F600, 0xD800};
  char buffer[16];
  const char32_t* source = values.data();
  char* target = buffer;
  EXPECT_EQ(ConvertUtf32ToUtf8(source, values.data() + values.size(), target, buffer + 16, kLenient),
            UtfConversionResult::Ok);
  EXPECT_EQ(std::string(buffer, target), "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xED\xA0\x80");

  source = values.data();
  target = buffer;
  EXPECT_EQ(ConvertUtf32ToUtf8(source, values.data() + values.size(), target, buffer + 16, kStrict),
            UtfConversionResult::SourceIllegal);
  EXPECT_EQ(source, values.data() + 4);

  // Beyond U+10FFFF there is no well-formed UTF-8.
  const std::u32string big{0x110000, 0x7FFFFFFF};
  source = big.data();
  target = buffer;
  // Each value out of range becomes EF BF BD, the UTF-8 form of U+FFFD.
  EXPECT_EQ(ConvertUtf32ToUtf8(source, big.data() + 2, target, buffer + 16, kLenient), UtfConversionResult::Ok);
  EXPECT_EQ(std::string(buffer, target), "\xEF\xBF\xBD\xEF\xBF\xBD");

  source = big.data();
  target = buffer;
  EXPECT_EQ(ConvertUtf32ToUtf8(source, big.data() + 2, target, buffer + 16, kStrict),
            UtfConversionResult::SourceIllegal);
  EXPECT_EQ(target, buffer);

  // Narrows the source to the single value 0x1F600, which needs four bytes where three are free,
  // so the source does not move.
  source = values.data() + 3;
  target = buffer;
  EXPECT_EQ(ConvertUtf32ToUtf8(source, values.data() + 4, target, buffer + 3, kLenient),
            UtfConversionResult::TargetExhausted);
  EXPECT_EQ(source, values.data() + 3);
}

// ConvertUtf8ToUtf32 is called without a mode and keeps an encoded surrogate as its value. From
// UTF-16 a pair merges into one value, while the lone low surrogate at index 3 is kept in lenient
// mode and stops strict mode.
TEST(UnicodeUtf32, FromUtf8AndUtf16) {
  const std::string bytes = "a\xED\xA0\x80\xF0\x9F\x98\x80";
  char32_t values[8];
  const char* source = bytes.data();
  char32_t* target = values;
  EXPECT_EQ(ConvertUtf8ToUtf32(source, bytes.data() + bytes.size(), target, values + 8), UtfConversionResult::Ok);
  EXPECT_EQ(std::u32string(values, target), (std::u32string{u'a', 0xD800, 0x1F600}));

  const std::u16string units{u'a', 0xD83D, 0xDE00, 0xDC00};
  const char16_t* unitSource = units.data();
  target = values;
  EXPECT_EQ(ConvertUtf16ToUtf32(unitSource, units.data() + units.size(), target, values + 8, kLenient),
            UtfConversionResult::Ok);
  EXPECT_EQ(std::u32string(values, target), (std::u32string{u'a', 0x1F600, 0xDC00}));

  unitSource = units.data();
  target = values;
  EXPECT_EQ(ConvertUtf16ToUtf32(unitSource, units.data() + units.size(), target, values + 8, kStrict),
            UtfConversionResult::SourceIllegal);
  EXPECT_EQ(unitSource, units.data() + 3);

  // The only slot goes to 'a', so the source has to be left on the high surrogate at index 1, not
  // between the two units.
  unitSource = units.data();
  target = values;
  EXPECT_EQ(ConvertUtf16ToUtf32(unitSource, units.data() + units.size(), target, values + 1, kLenient),
            UtfConversionResult::TargetExhausted);
  EXPECT_EQ(unitSource, units.data() + 1);
}

// The counters must size the converters' output exactly, whatever the input.
TEST(UnicodeCount, AgreesWithTheConverters) {
  // The encoded surrogates stand low before high. In the opposite order, encoding the units back
  // would join them into one four-byte character and the round trip would not return the original
  // bytes.
  const std::string samples[] = {"", "plain", "\xC3\xA9t\xC3\xA9", "\xED\xB0\x80\xED\xA0\x80",
                                 "\xF0\x9F\x98\x80x\xE2\x82\xAC", "\xEF\xBF\xBF"};
  for (const std::string& bytes : samples) {
    for (auto mode : {kStrict, kLenient}) {
      const int32_t count = Count8(bytes, mode);
      // A negative count is an error code, not a size. It occurs for the encoded surrogates in
      // strict mode, and the lenient pass still covers that sample.
      if (count < 0) continue;
      const Utf16Out out = Utf8To16(bytes, mode);
      EXPECT_EQ(out.result, UtfConversionResult::Ok);
      EXPECT_EQ(static_cast<int32_t>(out.units.size()), count);
      // Checks the opposite direction on the units just produced. Lenient mode is needed because
      // they may contain lone surrogates.
      EXPECT_EQ(CountUtf16AsUtf8(out.units.data(), out.units.data() + out.units.size(), kLenient),
                static_cast<int32_t>(Utf16To8(out.units, kLenient).bytes.size()));
      EXPECT_EQ(Utf16To8(out.units, kLenient).bytes, bytes);  // round trip
    }
  }
}

}  // namespace unicode_test
