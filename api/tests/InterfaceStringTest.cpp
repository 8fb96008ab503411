// Interface strings as bytes and units: conversion in both directions, copies into the caller's
// buffer, comparison and trimming.
#include "LoadedLibrary.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace interface_string_test {

using Units = std::u16string;

// Checks strings built from UTF-8 bytes or UTF-16 units by reading them back in both forms. The
// library is opened once for the whole suite, while each test gets its own function table and its
// own list of strings. FromUtf8 and FromUnits put what they create on that list and TearDown
// releases it, so a test passes references around without releasing them. UnitsOf and BytesOf ask
// for the length first, size a buffer from it and check that the copy reports the same count.
class InterfaceStringTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { loaded_library::SuiteHandle::Open(); }
  static void TearDownTestSuite() { loaded_library::SuiteHandle::Close(); }
  // A failed ASSERT here skips the test body, so no test calls through a pointer that was not
  // found.
  void SetUp() override { ASSERT_TRUE(api.AllFound()) << dlerror(); }
  void TearDown() override {
    // Release takes the address of a reference, so the loop works on the list's own elements and
    // not on copies.
    for (PDStringRef& string : made) api.release(&string);
  }

  PDStringRef FromUtf8(const std::string& bytes) {
    PDStringRef string{nullptr};
    EXPECT_EQ(api.createFromUtf8(&string, bytes.c_str()), PD_ERROR_NONE);
    made.push_back(string);
    return string;
  }
  PDStringRef FromUnits(const Units& units) {
    // The call takes uint16_t, a different type from char16_t, and no length. The units are
    // therefore copied and closed with a zero.
    std::vector<uint16_t> text(units.begin(), units.end());
    text.push_back(0);
    PDStringRef string{nullptr};
    EXPECT_EQ(api.createFromUtf16(&string, text.data()), PD_ERROR_NONE);
    made.push_back(string);
    return string;
  }
  Units UnitsOf(PDStringRef string) {
    size_t length = 0;
    EXPECT_EQ(api.utf16Length(string, &length), PD_ERROR_NONE);
    // One unit more than the length, filled with 0xFFFF, so that the zero written after the text
    // can be told from the filler.
    std::vector<uint16_t> buffer(length + 1, 0xFFFF);
    size_t count = 0;
    EXPECT_EQ(api.getUtf16(string, buffer.size(), buffer.data(), &count), PD_ERROR_NONE);
    EXPECT_EQ(count, length);
    EXPECT_EQ(buffer[length], 0u) << "terminated when the buffer has room";
    return Units(buffer.begin(), buffer.begin() + count);
  }
  std::string BytesOf(PDStringRef string) {
    size_t length = 0;
    EXPECT_EQ(api.utf8Length(string, &length), PD_ERROR_NONE);
    // Exactly the reported length, with no room for a terminator, so a length that counted the
    // zero would show up as a wrong count.
    std::string buffer(length, '\x7F');
    size_t count = 0;
    EXPECT_EQ(api.getUtf8(string, length, buffer.data(), &count), PD_ERROR_NONE);
    EXPECT_EQ(count, length) << "the length counts exactly the bytes";
    return buffer;
  }

  loaded_library::StringFunctions api;
  std::vector<PDStringRef> made;
};

// For ill-formed input both units and back are empty: one bad sequence discards the whole text,
// including the good part before it.
struct Utf8Case {
  const char* what;
  std::string input;
  Units units;        // what the string holds
  std::string back;   // its UTF-8 form
};

TEST_F(InterfaceStringTest, Utf8IsValidatedWholeAndIllFormedTextBecomesEmpty) {
  // E2 82 AC carries the bits 0010, 000010 and 101100, which join to U+20AC. An encoded surrogate
  // such as ED A0 80 is accepted as the single unit D800 and comes back as the same three bytes.
  const Utf8Case cases[] = {
      {"ascii", "abc", u"abc", "abc"},
      {"two and three bytes", "\xC3\xA9\xE2\x82\xAC", u"\u00E9\u20AC", "\xC3\xA9\xE2\x82\xAC"},
      {"four bytes", "\xF0\x9F\x98\x80", u"\U0001F600", "\xF0\x9F\x98\x80"},
      {"highest code point", "\xF4\x8F\xBF\xBF", u"\U0010FFFF", "\xF4\x8F\xBF\xBF"},
      {"encoded surrogate", "\xED\xA0\x80", Units(1, char16_t{0xD800}), "\xED\xA0\x80"},
      {"lead byte then no continuation", "\xC3\x28", u"", ""},
      {"ill-formed after good text", "abc\xFF", u"", ""},
      {"overlong two bytes", "\xC0\x80", u"", ""},
      {"overlong three bytes", "\xE0\x80\x80", u"", ""},
      {"overlong four bytes", "\xF0\x80\x80\x80", u"", ""},
      {"above U+10FFFF", "\xF4\x90\x80\x80", u"", ""},
      {"lead byte F5", "\xF5\x80\x80\x80", u"", ""},
      {"cut inside a sequence", "ab\xE2\x82", u"", ""},
      {"lone continuation", "\x80", u"", ""},
      {"empty", "", u"", ""},
  };
  for (const Utf8Case& c : cases) {
    SCOPED_TRACE(c.what);
    PDStringRef string = FromUtf8(c.input);
    EXPECT_EQ(UnitsOf(string), c.units);
    EXPECT_EQ(BytesOf(string), c.back);
    // The string already holds text, so an empty result shows that ill-formed input clears it and
    // does not leave "old" behind.
    PDStringRef set = FromUtf8("old");
    EXPECT_EQ(api.setUtf8(set, c.input.c_str()), PD_ERROR_NONE) << "ill-formed text is no failure";
    EXPECT_EQ(UnitsOf(set), c.units);
  }
}

TEST_F(InterfaceStringTest, UnpairedSurrogatesAreEncodedByTheirValue) {
  // DC00 splits into 1101, 110000 and 000000, giving ED B0 80. Only a high surrogate followed by a
  // low one joins into four bytes. The last case sits on the border where two bytes (07FF) turn
  // into three (0800).
  const struct {
    Units units;
    std::string bytes;
  } cases[] = {
      {Units(1, char16_t{0xDC00}), "\xED\xB0\x80"},
      {Units{u'a', char16_t{0xD800}}, "a\xED\xA0\x80"},                     // high surrogate at the end
      {Units{char16_t{0xDC00}, char16_t{0xD800}}, "\xED\xB0\x80\xED\xA0\x80"},  // low before high
      {u"\U0001F600", "\xF0\x9F\x98\x80"},
      {u"\u07FF\u0800", "\xDF\xBF\xE0\xA0\x80"},
  };
  for (const auto& c : cases) {
    PDStringRef string = FromUnits(c.units);
    EXPECT_EQ(UnitsOf(string), c.units) << "units are kept as they are";
    EXPECT_EQ(BytesOf(string), c.bytes);
  }
}

TEST_F(InterfaceStringTest, TextEndsAtTheFirstZero) {
  // The explicit length 5 puts a zero inside the std::string. FromUtf8 passes just the pointer, so
  // the library sees "ab".
  EXPECT_EQ(UnitsOf(FromUtf8(std::string("ab\0cd", 5))), u"ab");
  const uint16_t units[] = {'x', 0, 'y', 0};
  PDStringRef string = FromUtf8("old");
  EXPECT_EQ(api.setUtf16(string, units), PD_ERROR_NONE);
  EXPECT_EQ(UnitsOf(string), u"x");
}

TEST_F(InterfaceStringTest, ReadingIntoABufferZeroFillsOnlyWhenThereIsRoom) {
  PDStringRef abc = FromUtf8("abc");
  // Capacity 3 holds the text without a terminator, and capacity 10 zeroes all seven remaining
  // bytes. Capacity 2 cuts the text and still succeeds. The count covers text bytes alone, never
  // the zeros.
  const struct {
    size_t capacity;
    std::string buffer;  // ten bytes, '#' where nothing was written
    size_t count;
  } cases[] = {
      {3, std::string("abc#######"), 3},
      {10, std::string("abc\0\0\0\0\0\0\0", 10), 3},
      {2, std::string("ab########"), 2},
      {0, std::string("##########"), 0},
  };
  for (const auto& c : cases) {
    // The buffer keeps ten bytes whatever capacity is passed, so a write beyond the stated
    // capacity would replace a '#'.
    std::string buffer(10, '#');
    size_t count = 99;
    EXPECT_EQ(api.getUtf8(abc, c.capacity, buffer.data(), &count), PD_ERROR_NONE);
    EXPECT_EQ(buffer, c.buffer) << "capacity " << c.capacity;
    EXPECT_EQ(count, c.count);
  }
  // Capacity is counted in units here, not bytes: three units of text leave room for one zero.
  uint16_t units[4] = {0x2323, 0x2323, 0x2323, 0x2323};
  size_t count = 0;
  EXPECT_EQ(api.getUtf16(abc, 4, units, &count), PD_ERROR_NONE);
  EXPECT_EQ(count, 3u);
  EXPECT_EQ(units[3], 0u);
  PDStringRef euro = FromUtf8("\xE2\x82\xAC");
  std::string cut(2, '#');
  EXPECT_EQ(api.getUtf8(euro, 2, cut.data(), &count), PD_ERROR_NONE);
  EXPECT_EQ(cut, "\xE2\x82") << "a short buffer may end inside a sequence";
}

TEST_F(InterfaceStringTest, ComparisonIsByUnsignedUnits) {
  // The order is exactly -1, 0 or 1. A prefix sorts first and case counts, as 'A' is 65 and 'a' is
  // 97. FFFF sorts after 'a', where a signed comparison would take it for -1 and put it before.
  const struct {
    Units a, b;
    int order;
  } cases[] = {
      {u"a", u"ab", -1}, {u"b", u"ab", 1}, {u"A", u"a", -1}, {u"ab", u"ab", 0},
      {u"", u"", 0},     {u"\uFFFF", u"a", 1}, {Units(1, char16_t{0xD800}), u"\uE000", -1},
  };
  for (const auto& c : cases) {
    // 77 is no possible result, so an order that was not written is noticed.
    int order = 77;
    EXPECT_EQ(api.compare(FromUnits(c.a), FromUnits(c.b), &order), PD_ERROR_NONE);
    EXPECT_EQ(order, c.order);
  }
}

TEST_F(InterfaceStringTest, TrimmingUsesTheFixedTableOfWhiteSpace) {
  // Text of white space alone becomes empty from either side. Otherwise one side is trimmed up to
  // the first other character and the far end stays, as with the trailing U+205F and U+1680 after
  // trimLeft.
  const struct {
    Units text, left, right;
  } cases[] = {
      {u" \t\r\n\v\f", u"", u""},
      {u"\u3000\u2028x\u205F\u1680", u"x\u205F\u1680", u"\u3000\u2028x"},
      {u"\u2000\u2006\u2008\u200Ax\u2029", u"x\u2029", u"\u2000\u2006\u2008\u200Ax"},
      // no-break spaces and U+0085 are not white space here
      {u"\u00A0x\u2007", u"\u00A0x\u2007", u"\u00A0x\u2007"},
      {u"\u0085x\u202F", u"\u0085x\u202F", u"\u0085x\u202F"},
  };
  for (const auto& c : cases) {
    // Trimming changes the string in place, so each direction needs a string of its own.
    PDStringRef left = FromUnits(c.text), right = FromUnits(c.text);
    EXPECT_EQ(api.trimLeft(left), PD_ERROR_NONE);
    EXPECT_EQ(api.trimRight(right), PD_ERROR_NONE);
    EXPECT_EQ(UnitsOf(left), c.left);
    EXPECT_EQ(UnitsOf(right), c.right);
  }
}

}  // namespace interface_string_test
