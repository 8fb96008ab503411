/*
 * Pins the observable behaviour of kestor_ustring, a string of UTF-16 units, through GoogleTest
 * cases. Text usually enters as UTF-8 or char16_t literals, passes through one operation, and is
 * checked as exact units, bytes, positions or return codes. Larger groups run from local tables
 * whose rows hold input and expected result, with the input printed on failure. Several tests
 * reuse one string through a chain of modifying calls, so the order of their lines matters. The
 * thread's locale is the one piece of state outside the strings that a test alters, and
 * CommaLocale restores it on scope exit.
 */
#include "UString.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <sstream>
#include <stdexcept>
#include <string>
#include <unordered_set>

#include <map>

#include <locale.h>

using kestor::utils::kestor_ustring;
using kestor::utils::UtfConversionResult;

namespace u_string_test {

// Switches this thread to a locale with a decimal comma while alive (skips when not installed).
class CommaLocale {
 public:
  // previous_ is taken only when newlocale succeeded, so a null locale_ also means that the thread
  // was never switched. uselocale affects the calling thread alone; other threads keep their
  // locale.
  CommaLocale() {
    locale_ = newlocale(LC_ALL_MASK, "de_DE.UTF-8", static_cast<locale_t>(nullptr));
    if (locale_ != static_cast<locale_t>(nullptr)) previous_ = uselocale(locale_);
  }
  // The order matters: the thread must leave locale_ before freelocale, since freeing a locale
  // still in use is undefined.
  ~CommaLocale() {
    if (locale_ == static_cast<locale_t>(nullptr)) return;
    uselocale(previous_);
    freelocale(locale_);
  }
  bool active() const { return locale_ != static_cast<locale_t>(nullptr); }

 private:
  locale_t locale_ = static_cast<locale_t>(nullptr);
  locale_t previous_ = static_cast<locale_t>(nullptr);
};

// Sends each row through decoding, encoding, byte length and direct comparison, so the four must
// agree. For U+1F600 the offset above 0x10000 is 0xF600: its upper ten bits 0x3D give 0xD83D and
// its lower ten bits 0x200 give 0xDE00.
TEST(UStringUtf8, WellFormedTextConverts) {
  struct Case {
    std::string bytes;
    std::u16string units;
  } cases[] = {
      {"", u""},
      {"plain ascii text longer than a word", u"plain ascii text longer than a word"},
      {"caf\xC3\xA9", u"caf\u00E9"},
      {"\xE2\x82\xAC 5", u"\u20AC 5"},
      {"\xF0\x9F\x98\x80", std::u16string{0xD83D, 0xDE00}},
      {"\xED\xA0\x80", std::u16string{0xD800}},  // an encoded surrogate is kept as its unit
      {"x\xED\xB0\x80y", std::u16string{u'x', 0xDC00, u'y'}},
      {"0123456789abcdef\xC3\xA9", u"0123456789abcdef\u00E9"},
  };
  for (const Case& c : cases) {
    // c_str() passes no length, so a row with an embedded NUL would be cut here while
    // c.bytes.size() below still counted all of it.
    const kestor_ustring s = kestor_ustring::FromUtf8(c.bytes.c_str());
    EXPECT_EQ(static_cast<const std::u16string&>(s), c.units) << testing::PrintToString(c.bytes);
    EXPECT_EQ(s.ToUtf8(), c.bytes);
    EXPECT_EQ(s.GetUtf8Length(), static_cast<int32_t>(c.bytes.size()));
    EXPECT_TRUE(s.EqualsUtf8(c.bytes.c_str()));
  }
}

// One bad sequence discards the valid text before it as well: "abc\xC3" gives an empty string, not
// "abc". The returned result stays Ok, so a caller can notice the loss only by the emptiness.
TEST(UStringUtf8, IllFormedTextDropsEverything) {
  const char* cases[] = {
      "abc\xC3",               // cut off
      "\xC0\xAF",              // overlong
      "\xE0\x80\x80",          // overlong three-byte form
      "\xF4\x90\x80\x80",      // above U+10FFFF
      "\x80",                  // stray continuation
      "long valid prefix \xFF",
      "\xF8\x88\x80\x80\x80",  // five-byte form
      "\xE2\x28\xA1",          // bad continuation
  };
  for (const char* bytes : cases) {
    // Starting with content shows that the call clears the string rather than leaving it
    // untouched.
    kestor_ustring s("previous");
    EXPECT_EQ(s.AssignUtf8Data(bytes, std::char_traits<char>::length(bytes)), UtfConversionResult::Ok);
    EXPECT_TRUE(s.IsEmpty()) << testing::PrintToString(std::string(bytes));
    EXPECT_TRUE(kestor_ustring(bytes).IsEmpty());
  }
}

TEST(UStringUtf8, NulHandlingOfTheInputForms) {
  // The array has no terminator, so it may only be passed together with its length of 3.
  const char data[] = {'a', '\0', 'b'};
  const kestor_ustring withNul = kestor_ustring::FromUtf8Len(data, 3);
  EXPECT_EQ(withNul.size(), 3u);
  EXPECT_EQ(withNul[1], u'\0');
  EXPECT_EQ(withNul.ToUtf8(), std::string(data, 3));
  EXPECT_FALSE(withNul.EqualsUtf8("a"));  // the narrow side ends at its NUL

  // Unlike FromUtf8Len, the std::string form stops at the first NUL even though the argument knows
  // its size.
  EXPECT_EQ(kestor_ustring::FromUtf8String(std::string(data, 3)), u"a");
  EXPECT_TRUE(kestor_ustring::FromUtf8(nullptr).IsEmpty());
  EXPECT_TRUE(kestor_ustring::FromWide(nullptr).IsEmpty());

  // A null pointer leaves the content alone here, whereas FromUtf8(nullptr) yields an empty string
  // and AssignAnsi(nullptr) clears one.
  kestor_ustring kept("kept");
  kept.AssignUtf8(nullptr);
  EXPECT_EQ(kept, u"kept");
  kept.AssignUtf8String(std::string(data, 3));
  EXPECT_EQ(kept, u"a");
}

TEST(UStringUtf8, UnpairedSurrogatesSurviveTheRoundTrip) {
  // The third sample encodes to seven bytes: four for the pair and three for the lone unit after
  // it. The second stays reversed on purpose of the check: a high unit directly before a low one
  // would be encoded as a single code point.
  const std::u16string samples[] = {
      {u'a', 0xD800},             // high surrogate last
      {0xDC00, 0xD800, u'b'},     // reversed pair
      {0xD83D, 0xDE00, 0xD83D},
  };
  for (const std::u16string& units : samples) {
    const kestor_ustring s(units);
    const std::string bytes = s.ToUtf8();
    EXPECT_EQ(kestor_ustring::FromUtf8(bytes.c_str()), s);
    EXPECT_EQ(s.GetUtf8Length(), static_cast<int32_t>(bytes.size()));
    EXPECT_TRUE(s.EqualsUtf8(bytes.c_str()));
  }
  EXPECT_EQ(kestor_ustring(std::u16string{u'a', 0xD800}).ToUtf8(), "a\xED\xA0\x80");
}

// The differing inputs cover another last character, a proper prefix and a longer text, so both
// sides must end together for equality. A null pointer compares like empty text.
TEST(UStringUtf8, EqualsUtf8) {
  const kestor_ustring s("caf\xC3\xA9");
  EXPECT_TRUE(s == "caf\xC3\xA9");
  EXPECT_TRUE(s.DiffersFromUtf8("cafe"));
  EXPECT_TRUE(s.DiffersFromUtf8("caf"));
  EXPECT_TRUE(s.DiffersFromUtf8("caf\xC3\xA9!"));
  EXPECT_TRUE(kestor_ustring().EqualsUtf8(nullptr));
  EXPECT_TRUE(kestor_ustring().EqualsUtf8(""));
}

// Bytes and units map by equal value, 0xE9 to U+00E9, with no UTF-8 decoding. A unit that does not
// fit in a byte empties the whole result instead of being replaced, but units behind a NUL are not
// looked at.
TEST(UStringAnsi, OneBytePerUnit) {
  kestor_ustring s;
  s.AssignAnsi("A\xE9\xFF");
  EXPECT_EQ(s, (std::u16string{u'A', 0xE9, 0xFF}));
  EXPECT_EQ(s.ToAnsi(), "A\xE9\xFF");
  EXPECT_EQ(kestor_ustring(u"\u20AC").ToAnsi(), "");  // above 0xFF: no narrow form
  EXPECT_EQ(kestor_ustring(std::u16string{u'a', 0, 0x20AC}).ToAnsi(), "a");  // up to the NUL
  s.AssignAnsi(nullptr);
  EXPECT_TRUE(s.IsEmpty());
}

// CopyTo takes the buffer size and then the wanted count, and returns the units copied: the
// smallest of size, count and text length. The caller has to add the terminator.
TEST(UStringBuffers, CopyToAndUtf8ToWideBuffer) {
  const kestor_ustring s("hello");
  char16_t buffer[8] = {};
  EXPECT_EQ(s.CopyTo(buffer, 8, 3), 3u);
  EXPECT_EQ(std::u16string(buffer, 3), u"hel");
  EXPECT_EQ(buffer[3], u'\0');  // no terminator written, buffer was zero
  EXPECT_EQ(s.CopyTo(buffer, 2, 100), 2u);  // never past the given size

  // Four units hold "abc" and its terminator. "abcd" would need five, and then the whole buffer is
  // zeroed instead of receiving a truncated text.
  char16_t wide[4];
  EXPECT_EQ(kestor::utils::Utf8ToWideBuffer("abc", wide, 4), wide);
  EXPECT_EQ(std::u16string(wide), u"abc");
  kestor::utils::Utf8ToWideBuffer("abcd", wide, 4);  // no room for the terminator
  EXPECT_EQ(std::u16string(wide, 4), std::u16string(4, u'\0'));
  kestor::utils::Utf8ToWideBuffer("a\xC3", wide, 4);
  EXPECT_EQ(wide[0], u'\0');
}

// Separates positions at the end from those past it. For length 2, At(2) throws because no unit is
// there, while Substring(2) is valid and empty; only Substring(3) throws.
TEST(UStringAccess, CheckedAccessThrows) {
  kestor_ustring s("ab");
  EXPECT_EQ(s.At(1), u'b');
  s.ElementAt(0) = u'x';
  EXPECT_EQ(s.ElementAtConst(0), u'x');
  try {
    s.At(2);
    // FAIL() returns from the test, so a missing exception cannot slip through to the later
    // checks.
    FAIL();
  } catch (const std::out_of_range& e) {
    // The message text is part of the expectation, so rewording it in the class breaks this check.
    EXPECT_STREQ(e.what(), "invalid string position");
  }
  EXPECT_THROW(s.Substring(3), std::out_of_range);
  EXPECT_EQ(s.Substring(2), u"");
  EXPECT_EQ(s.Substring(1, 100), u"b");

  try {
    s.Reserve(s.max_size() + 1);
    FAIL();
  } catch (const std::length_error& e) {
    EXPECT_STREQ(e.what(), "string too long");
  }

  // Empty() drops the text but keeps the allocation, so a string can be refilled without
  // allocating again.
  kestor_ustring big("a long text beyond the small buffer");
  const std::size_t capacity = big.capacity();
  big.Empty();
  EXPECT_TRUE(big.IsEmpty());
  EXPECT_EQ(big.capacity(), capacity);
}

// Calling ToUtf8() directly on the sums compiles only if operator+ yields kestor_ustring rather
// than std::u16string, also when the left operand is a standard string or a literal.
TEST(UStringAppend, KeepsTheType) {
  const kestor_ustring a("a");
  kestor_ustring path = a + "/" + kestor_ustring("b") + u".txt";
  EXPECT_EQ(path, u"a/b.txt");
  EXPECT_EQ(kestor::utils::WideStringConcatUtf8(path, "\xC3\xA9"), u"a/b.txt\u00E9");
  path.Append("!").AppendChar(u'?').AppendWide(u"x").AppendWide(nullptr);
  EXPECT_EQ(path, u"a/b.txt!?x");
  EXPECT_EQ((path + u'.').ToUtf8(), "a/b.txt!?x.");
  const std::u16string standard(u"-");
  EXPECT_EQ((a + standard + a).ToUtf8(), "a-a");
  EXPECT_EQ((standard + a + u"x" + 'y').ToUtf8(), "-axy");
  EXPECT_EQ((u"<" + a).ToUtf8(), "<a");

  std::ostringstream stream;
  stream << kestor_ustring("caf\xC3\xA9");
  EXPECT_EQ(stream.str(), "caf\xC3\xA9");
  // Using the type as a key needs a std::hash specialization that agrees with its equality.
  std::unordered_set<kestor_ustring> set{"x", "y"};
  EXPECT_EQ(set.count("x"), 1u);
}

// Results are exactly -1, 0 or 1, not just a sign. "abc" against "ABD" shows the two orders
// parting: 'a' (0x61) is above 'A' (0x41), giving 1, but once case is folded C against D decides,
// giving -1.
TEST(UStringCompare, Table) {
  struct Case {
    const char16_t* a;
    const char16_t* b;
    int exact;
    int noCase;
  } cases[] = {
      {u"abc", u"abc", 0, 0},
      {u"abc", u"ABD", 1, -1},
      {u"abc", u"ABC", 1, 0},
      {u"ab", u"abc", -1, -1},
      {u"abc", u"ab", 1, 1},
      {u"", u"", 0, 0},
      {u"_", u"a", -1, 1},  // folded to upper case: '_' (0x5F) sorts after 'A'
      {u"\u00E9", u"\u00C9", 1, 1},  // ASCII folding only
      {u"\uFFFF", u"a", 1, 1},       // unsigned units
  };
  for (const Case& c : cases) {
    EXPECT_EQ(kestor_ustring(c.a).Compare(c.b), c.exact) << testing::PrintToString(std::u16string(c.a));
    EXPECT_EQ(kestor_ustring(c.a).CompareNoCase(c.b), c.noCase) << testing::PrintToString(std::u16string(c.a));
  }
  // Surrogates differ exactly; text after a NUL is ignored.
  EXPECT_EQ(kestor_ustring(std::u16string{0xD800}).CompareNoCase(std::u16string{0xDC00}), -1);
  EXPECT_EQ(kestor_ustring(std::u16string{u'a', 0, u'x'}).CompareNoCase(u"A"), 0);
}

// Mixes the class with std::u16string and with wide and narrow literals on either side. Comparison
// is by unsigned unit, a proper prefix sorts first, and a null wide pointer equals the empty
// string.
TEST(UStringCompare, Operators) {
  const kestor_ustring a("abcdefghij");
  const kestor_ustring b("abcdefghik");
  const std::u16string standard(u"abcdefghij");
  EXPECT_TRUE(a == standard && standard == a && a == u"abcdefghij" && u"abcdefghij" == a);
  EXPECT_TRUE(a != b && a < b && b > a && a <= standard && u"abcdefghik" > a && standard < b);
  EXPECT_TRUE(kestor_ustring("abc") < "abd");
  EXPECT_TRUE(kestor_ustring(u"\uFFFF") > kestor_ustring(u"a"));
  EXPECT_TRUE(kestor_ustring("abcd") < kestor_ustring("abcda"));
  EXPECT_TRUE(kestor_ustring() == static_cast<const char16_t*>(nullptr));
  // The map orders its keys through operator<, so "a" comes first although it was listed second.
  const std::map<kestor_ustring, int> map{{"b", 2}, {"a", 1}};
  EXPECT_EQ(map.begin()->second, 1);
}

// Digit runs compare by numeric value, other characters without regard to case. In "a2b3" against
// "a2b10" the 2s match and 3 < 10 gives -1. Zero means equal rank, not equal text, as "a01" and
// "a1" show.
TEST(UStringCompare, NaturalOrder) {
  struct Case {
    const char* a;
    const char* b;
    int expected;
  } cases[] = {
      {"file9", "file10", -1},
      {"File10", "file9", 1},
      {"file10", "FILE10", 0},
      {"a2b3", "a2b10", -1},
      {"a01", "a1", 0},        // different digits, equal numbers
      {"a1x", "a01y", 0},      // ... and the walk stops there
      {"a10", "a10b", -1},
      {"abc", "abd", -1},
      {"a1", "a", 1},          // only this side has a digit, the other ended
      {"a1", "ab", -1},        // only this side has a digit
      {"a", "a1", -1},
      {"ab", "a1", 1},
      {"", "", 0},
      {"99999999999999999999999", "1", 1},  // long runs saturate
  };
  for (const Case& c : cases)
    EXPECT_EQ(kestor_ustring(c.a).CompareNoCaseNatural(c.b), c.expected) << c.a << " vs " << c.b;
}

// Positions are zero-based and -1 means not found, also for a start beyond the end. Find and
// ReverseFind look for the whole argument; the OneOf and Not forms treat it as a set of
// characters.
TEST(UStringSearch, PositionsAndNotFound) {
  const kestor_ustring s("abcabc");
  EXPECT_EQ(s.Find("bc"), 1);
  EXPECT_EQ(s.Find("bc", 2), 4);
  EXPECT_EQ(s.Find("x"), -1);
  EXPECT_EQ(s.Find(""), 0);
  EXPECT_EQ(s.FindChar(u'c', 3), 5);
  EXPECT_EQ(s.FindChar(u'c', 100), -1);
  EXPECT_EQ(s.ReverseFind("bc"), 4);
  // The start bounds where a match may begin: the one at 4 lies past 3, so the one at 1 is
  // returned.
  EXPECT_EQ(s.ReverseFind("bc", 3), 1);
  EXPECT_EQ(s.FindOneOf("xc"), 2);
  EXPECT_EQ(s.FindOneOf(""), -1);
  EXPECT_EQ(s.FindFirstNotOf("ab"), 2);
  // An empty set excludes nothing, so the start position itself qualifies.
  EXPECT_EQ(s.FindFirstNotOf("", 3), 3);
  EXPECT_EQ(s.FindLastOf("a"), 3);
  EXPECT_EQ(s.FindLastNotOf("c"), 4);
  EXPECT_EQ(s.FindLastNotOf("abc"), -1);
}

// Out-of-range arguments are clamped and never throw. A negative start becomes 0 without
// shortening the count, so Mid(-1, 2) gives two characters, "ab".
TEST(UStringSubstrings, LeftMidRight) {
  const kestor_ustring s("abc");
  EXPECT_EQ(s.Left(-3), u"");
  EXPECT_EQ(s.Left(100), u"abc");
  EXPECT_EQ(s.Left(2), u"ab");
  EXPECT_EQ(s.Mid(5, 10), u"");
  EXPECT_EQ(s.Mid(1, -2), u"");
  EXPECT_EQ(s.Mid(1, 100), u"bc");
  EXPECT_EQ(s.Mid(-1, 2), u"ab");
  EXPECT_EQ(s.Mid(3, 1), u"");
  // Start plus count exceeds the 32-bit range here, so the end must not be computed by a plain
  // int32_t addition. MidToEnd(INT32_MIN) below poses the same problem for a subtraction.
  EXPECT_EQ(s.Mid(1, INT32_MAX), u"bc");
  EXPECT_EQ(s.MidToEnd(1), u"bc");
  EXPECT_EQ(s.MidToEnd(-5), u"abc");
  EXPECT_EQ(s.MidToEnd(INT32_MIN), u"abc");
  EXPECT_EQ(s.Right(2), u"bc");
  EXPECT_EQ(s.Right(-1), u"");
  EXPECT_EQ(s.Right(3), u"abc");

  // Both Span forms return a prefix: SpanExcluding ends before the first character in the set,
  // SpanIncluding before the first one outside it.
  EXPECT_EQ(kestor_ustring("ab;cd").SpanExcluding(";,"), u"ab");
  EXPECT_EQ(kestor_ustring("abcd").SpanExcluding(";"), u"abcd");
  EXPECT_EQ(kestor_ustring("1234ab").SpanIncluding("0123456789"), u"1234");
  EXPECT_EQ(kestor_ustring("x12").SpanIncluding("0123456789"), u"");
  EXPECT_EQ(kestor_ustring("12").SpanIncluding("0123456789"), u"12");
}

// Matches are taken from the left without overlap: in "aaa" the one at 0 uses two characters and
// the remaining 'a' is too short for another. The return value counts replacements, and is 0 for
// an empty search text or when old and new are equal.
TEST(UStringModify, Replace) {
  kestor_ustring s("aaa");
  EXPECT_EQ(s.Replace("aa", "b"), 1);
  EXPECT_EQ(s, u"ba");

  s = "a.b.c";
  EXPECT_EQ(s.Replace(".", "."), 0);  // old equals new
  EXPECT_EQ(s.Replace(".", "::"), 2);
  EXPECT_EQ(s, u"a::b::c");
  EXPECT_EQ(s.Replace("::", ""), 2);
  EXPECT_EQ(s, u"abc");
  EXPECT_EQ(s.Replace("x", "y"), 0);
  EXPECT_EQ(s.Replace("", "y"), 0);
  EXPECT_EQ(s, u"abc");
  EXPECT_EQ(s.Replace("A", "y"), 0);  // case-sensitive
}

TEST(UStringModify, TrimAndCase) {
  kestor_ustring s(" \t\r\nab c\v\f ");
  // The Trimmed forms return copies, so the next checks still see the full text; Trim() changes
  // the string itself.
  EXPECT_EQ(s.Trimmed(), u"ab c");
  EXPECT_EQ(s.TrimmedLeft(), u"ab c\v\f ");
  EXPECT_EQ(s.TrimmedRight(), u" \t\r\nab c");
  EXPECT_EQ(s.Trim(), u"ab c");
  kestor_ustring nbsp(u"\u00A0x\u3000");
  EXPECT_EQ(nbsp.Trim(), u"\u00A0x\u3000");  // "C" locale white space only
  kestor_ustring blank("   ");
  EXPECT_EQ(blank.TrimLeft(), u"");

  kestor_ustring set("xxaxbxx");
  // The set forms work in place, each on what the previous call left: "axbxx", then "axb", then
  // nothing. The inner 'x' survives until its neighbours are in the set too.
  EXPECT_EQ(set.TrimLeftSet("x"), u"axbxx");
  EXPECT_EQ(set.TrimRightSet("x"), u"axb");
  EXPECT_EQ(set.TrimRightSet("abx"), u"");
  kestor_ustring keep("ab");
  EXPECT_EQ(keep.TrimLeftSet(""), u"ab");

  kestor_ustring mixed(std::u16string{u'a', 0xD800, u'Z', u'\u00E9', 0xDFFF, u'1'});
  EXPECT_EQ(mixed.MakeUpper(), (std::u16string{u'A', 0xD800, u'Z', u'\u00E9', 0xDFFF, u'1'}));
  EXPECT_EQ(mixed.MakeLower(), (std::u16string{u'a', 0xD800, u'z', u'\u00E9', 0xDFFF, u'1'}));
}

// Leading delimiters are skipped and position ends just behind the delimiter that closed the
// token. In ";;ab;c;;" the token "ab" occupies 2 and 3 and its delimiter 4, so position becomes 5.
TEST(UStringTokens, Tokenize) {
  const kestor_ustring s(";;ab;c;;");
  int32_t position = 0;
  EXPECT_EQ(s.Tokenize(";", position), u"ab");
  EXPECT_EQ(position, 5);
  EXPECT_EQ(s.Tokenize(";", position), u"c");
  EXPECT_EQ(position, 7);
  EXPECT_EQ(s.Tokenize(";", position), u"");  // only delimiters remain
  EXPECT_EQ(position, 8);
  EXPECT_EQ(s.Tokenize(";", position), u"");  // at the length: unchanged
  EXPECT_EQ(position, 8);

  // A negative position is returned as it was, so it can serve as an end mark.
  position = -1;
  EXPECT_EQ(s.Tokenize(";", position), u"");
  EXPECT_EQ(position, -1);
  position = 3;
  EXPECT_EQ(s.Tokenize("", position), u"b;c;;");  // empty set: the rest, position kept
  EXPECT_EQ(position, 3);

  // A token closed by the end of the text leaves position at the length, 3, not one past it.
  const kestor_ustring last("a b");
  position = 2;
  EXPECT_EQ(last.Tokenize(" ", position), u"b");
  EXPECT_EQ(position, 3);
}

// Empty pieces between, before and after delimiters are dropped, so the number of delimiters says
// nothing about the number of results. With an empty set the whole text is one piece.
TEST(UStringTokens, Split) {
  EXPECT_EQ(kestor_ustring(",a,,b,").Split(","), (std::vector<kestor_ustring>{"a", "b"}));
  EXPECT_TRUE(kestor_ustring().Split(",").empty());
  EXPECT_TRUE(kestor_ustring(",,,").Split(",").empty());
  EXPECT_EQ(kestor_ustring("a b\tc").Split(" \t"), (std::vector<kestor_ustring>{"a", "b", "c"}));
  EXPECT_EQ(kestor_ustring("ab").Split(""), (std::vector<kestor_ustring>{"ab"}));
}

// The whole text must be used up: leading space is accepted, trailing space or letters are not.
// Empty text passes both checks, so callers that need digits must test for emptiness themselves.
TEST(UStringNumbers, Recognition) {
  struct Case {
    const char* text;
    bool isDouble;
    bool isLong;
  } cases[] = {
      {"", true, true},       {" 1.5", true, false},  {"1.5 ", false, false}, {"1e3", true, false},
      {"-42", true, true},    {"+7", true, true},     {"12abc", false, false}, {"0x1p3", true, false},
      {"inf", true, false},   {"nan", true, false},   {"1,5", false, false},  {"\xC3\xA9", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(kestor_ustring(c.text).IsDouble(), c.isDouble) << c.text;
    EXPECT_EQ(kestor_ustring(c.text).IsLong(), c.isLong) << c.text;
  }
  EXPECT_TRUE(kestor_ustring("4294967295").IsULong());
  EXPECT_FALSE(kestor_ustring("4x").IsULong());
}

// Unlike the recognition checks, these read the longest numeric prefix and ignore the rest: "
// 2.5e1xyz" is 2.5 times 10. Without a number the double result is 0, and ToInt stops at the '.'
// instead of rounding.
TEST(UStringNumbers, Values) {
  EXPECT_EQ(kestor_ustring(" 2.5e1xyz").ToDouble(), 25.0);
  EXPECT_EQ(kestor_ustring("abc").ToDouble(), 0.0);
  EXPECT_EQ(kestor_ustring("0.1").ToFloat(), 0.1f);
  // 1e300 is finite as a double but far above the float range, so narrowing gives infinity.
  EXPECT_TRUE(std::isinf(kestor_ustring("1e300").ToFloat()));
  EXPECT_EQ(kestor_ustring(" -17 apples").ToLong(), -17);
  EXPECT_EQ(kestor_ustring("12.9").ToInt(), 12);
  EXPECT_EQ(kestor_ustring("99999999999").ToLong(), INT32_MAX);  // a 32-bit long saturates
  EXPECT_EQ(kestor_ustring("-99999999999").ToLong(), INT32_MIN);
}

TEST(UStringNumbers, IndependentOfTheProcessLocale) {
  // Must be constructed before the conversions and live to the end of the test. Under this locale
  // strtod would stop at the '.' in "1.5" and accept "1,5", and printf would write "3,25".
  CommaLocale comma;
  if (!comma.active()) GTEST_SKIP() << "de_DE.UTF-8 not installed";
  EXPECT_EQ(kestor_ustring("1.5").ToDouble(), 1.5);
  EXPECT_TRUE(kestor_ustring("1.5").IsDouble());
  EXPECT_FALSE(kestor_ustring("1,5").IsDouble());
  kestor_ustring s;
  s.FormatMessage(u"%.2f", 3.25);
  EXPECT_EQ(s, u"3.25");
}

// One function accepts two format styles: numbered inserts (%1, %2) and printf conversions (%s,
// %d). An insert is a string unless a type follows between exclamation marks, as in %1!d!.
TEST(UStringFormat, FormatMessage) {
  kestor_ustring s("old");
  s.FormatMessage(u"%1 of %2.", u"one", u"two");
  EXPECT_EQ(s, u"one of two.");
  s.FormatMessage(u"%s has %d items (%ld bytes)", u"box", 3, static_cast<int32_t>(-5));
  EXPECT_EQ(s, u"box has 3 items (-5 bytes)");
  s.FormatMessage(u"%1!d! items in %2", 7, u"\u00E9t\u00E9");
  EXPECT_EQ(s.ToUtf8(), "7 items in \xC3\xA9t\xC3\xA9");

  s.FormatMessage(u"");
  EXPECT_EQ(s.ToUtf8(), "7 items in \xC3\xA9t\xC3\xA9");  // empty format: unchanged
  s.FormatMessage(nullptr);
  EXPECT_FALSE(s.IsEmpty());

  // The string itself as an argument and as the format.
  s = "x";
  // The argument points into the string being assigned, so the result has to be complete before
  // the old buffer is overwritten or released.
  s.FormatMessage(u"[%s]", s.c_str());
  EXPECT_EQ(s, u"[x]");
  s.FormatMessage(s.c_str());
  EXPECT_EQ(s, u"[x]");

  // A format that cannot be processed clears the string, in contrast to an empty or null format,
  // which keeps it.
  s.FormatMessage(u"%d %1$d", 1);  // mixed plain and positional conversions
  EXPECT_TRUE(s.IsEmpty());
}

}  // namespace u_string_test
