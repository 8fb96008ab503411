/*
 * Checks how GUID values are compared, turned into three text forms, parsed back and created.
 * Fixed values with known texts pin the exact formats, and round trips over random values cover
 * the rest. The creation tests can replace the random source, which is shared by the whole
 * process, so a scope object installs a predictable one and takes it out again when the test ends.
 */
#include "Guid.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace guid_test {

using kestor::utils::kestor_ustring;
using namespace kestor::utils;

// The hexadecimal digits run from 0 to f twice across the fields, so a swapped byte or field
// changes the text visibly.
constexpr GUID kSample = {0x01234567, 0x89ab, 0xcdef, {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef}};
constexpr GUID kAllOnes = {0xffffffff, 0xffff, 0xffff, {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff}};

TEST(GuidValue, NullClearAndEquality) {
  GUID guid = kSample;
  EXPECT_FALSE(IsNullGuid(guid));
  ClearGuid(guid);
  EXPECT_TRUE(IsNullGuid(guid));
  EXPECT_EQ(GuidToStandardText(guid), "00000000-0000-0000-0000-000000000000");
  EXPECT_EQ(GuidToCompactText(guid), std::string(22, '0'));
  EXPECT_EQ(GuidToBase85Text(guid), std::string(20, '0'));

  GUID other = kSample;
  EXPECT_TRUE(GuidEquals(kSample, other));
  // One bit is flipped in the last byte and then in the top of the first field, so a comparison
  // that skips either end of the value is noticed.
  other.Data4[7] ^= 1;
  EXPECT_FALSE(GuidEquals(kSample, other));
  other = kSample;
  other.Data1 ^= 0x80000000u;
  EXPECT_FALSE(GuidEquals(kSample, other));
}

TEST(GuidText, KnownForms) {
  // The compact form holds 128 bits in 22 characters of 6 bits, which leaves 2 bits for the first
  // one, so all ones begin with "3". The base-85 form spends five characters on each 32 bits,
  // hence the same group four times for all ones.
  const struct {
    GUID guid;
    const char* standard;
    const char* compact;
    const char* base85;
  } cases[] = {
      {kSample, "01234567-89ab-cdef-0123-456789abcdef", "018qLdYQlDxm4ZHMU9gytl", "0V73ciL1<-XGJ3c<6D<-"},
      {kAllOnes, "ffffffff-ffff-ffff-ffff-ffffffffffff", "3$$$$$$$$$$$$$$$$$$$$$", "`NsC0`NsC0`NsC0`NsC0"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(GuidToStandardText(c.guid), c.standard);
    EXPECT_EQ(GuidToString(c.guid), kestor_ustring(c.standard));
    EXPECT_EQ(GuidToCompactText(c.guid), c.compact);
    EXPECT_EQ(GuidToBase85Text(c.guid), c.base85);
    // ParseGuid is not told which form it gets and must recognise all three itself.
    for (const char* text : {c.standard, c.compact, c.base85}) {
      GUID parsed{};
      ASSERT_TRUE(ParseGuid(kestor_ustring(text), parsed)) << text;
      EXPECT_TRUE(GuidEquals(parsed, c.guid)) << text;
      EXPECT_TRUE(IsGuidText(text));
    }
  }
}

TEST(GuidText, StandardFormReadsAsScanfDoes) {
  const char* accepted[] = {
      "01234567-89ab-cdef-0123-456789abcdef",
      "{01234567-89ab-cdef-0123-456789abcdef}",
      "01234567-89AB-CDEF-0123-456789ABCDEF",
      "01234567-89ab-cdef-0123-456789abcdef and more",  // anything after the last group is ignored
  };
  for (const char* text : accepted) {
    GUID parsed{};
    ASSERT_TRUE(ParseStandardGuidText(text, parsed)) << text;
    EXPECT_TRUE(GuidEquals(parsed, kSample)) << text;
  }
  GUID shortGroups{};
  // The first three groups may be shorter than their full width and are read as plain numbers, so
  // "1" becomes 0x00000001.
  ASSERT_TRUE(ParseStandardGuidText("1-2-3-0405-060708090a0b", shortGroups));
  EXPECT_EQ(shortGroups.Data1, 1u);
  EXPECT_EQ(shortGroups.Data3, 3u);
  EXPECT_EQ(shortGroups.Data4[7], 0x0b);
}

TEST(GuidText, RejectedTextsLeaveTheGuidUnchanged) {
  const char* rejected[] = {
      "",
      "not a guid",
      "01234567-89ab-cdef-0123",             // too few groups
      "018qLdYQlDxm4ZHMU9gyt",               // 21 characters
      "018qLdYQlDxm4ZHMU9gyt-",              // "-" is outside the compact alphabet
      "018qLdYQlDxm4ZHMU9gytl0",             // 23 characters
      "0V73ciL1<-XGJ3c<6D< ",                // a blank is outside the base-85 alphabet
  };
  for (const char* text : rejected) {
    // Starts from a non-null value, so a parser that clears or partly fills its output before it
    // fails is caught.
    GUID guid = kSample;
    EXPECT_FALSE(ParseGuid(kestor_ustring(text), guid)) << text;
    EXPECT_TRUE(GuidEquals(guid, kSample)) << text;
    EXPECT_FALSE(IsGuidText(text)) << text;
  }
  GUID guid = kSample;
  EXPECT_FALSE(ParseStandardGuidText(nullptr, guid));
  // The parsers for one form do not fall back to another: each of these texts is valid, but not
  // for the function called.
  EXPECT_FALSE(ParseCompactGuidText("01234567-89ab-cdef-0123-456789abcdef", guid));
  EXPECT_FALSE(ParseBase85GuidText("018qLdYQlDxm4ZHMU9gytl", guid));
  EXPECT_TRUE(GuidEquals(guid, kSample));
}

TEST(GuidCreate, RandomVersionFourAndRoundTrips) {
  std::set<std::string> seen;
  for (int i = 0; i < 1000; ++i) {
    GUID guid;
    ASSERT_EQ(CreateGuid(guid), kGuidCreated);
    // The top four bits of Data3 hold version 4, and the top two bits of Data4[0] hold the
    // variant, binary 10.
    EXPECT_EQ(guid.Data3 >> 12, 4);
    EXPECT_EQ(guid.Data4[0] & 0xC0, 0x80);
    const std::string standard = GuidToStandardText(guid);
    // insert reports false for a value already in the set, so a repeated GUID fails the test.
    EXPECT_TRUE(seen.insert(standard).second);

    GUID back{};
    ASSERT_TRUE(ParseStandardGuidText(standard.c_str(), back));
    EXPECT_TRUE(GuidEquals(back, guid));
    ASSERT_TRUE(ParseCompactGuidText(GuidToCompactText(guid).c_str(), back));
    EXPECT_TRUE(GuidEquals(back, guid));
    ASSERT_TRUE(ParseBase85GuidText(GuidToBase85Text(guid).c_str(), back));
    EXPECT_TRUE(GuidEquals(back, guid));
  }
}

TEST(GuidText, WideParsersMatchNarrowOnes) {
  GUID guid{};
  EXPECT_TRUE(ParseCompactGuidText(kestor_ustring("018qLdYQlDxm4ZHMU9gytl"), guid));
  EXPECT_TRUE(GuidEquals(guid, kSample));
  // Cleared between the calls, so a parser that returns true without writing cannot pass on the
  // earlier result.
  ClearGuid(guid);
  EXPECT_TRUE(ParseBase85GuidText(kestor_ustring("0V73ciL1<-XGJ3c<6D<-"), guid));
  EXPECT_TRUE(GuidEquals(guid, kSample));
  ClearGuid(guid);
  EXPECT_TRUE(ParseStandardGuidText(kestor_ustring("{01234567-89ab-cdef-0123-456789abcdef}"), guid));
  EXPECT_TRUE(GuidEquals(guid, kSample));
  // A character outside ASCII must be rejected and not cut down to a narrow one.
  EXPECT_FALSE(IsGuidText(kestor_ustring(u"\u00e9")));
}

// Counts its calls and fills bytes 0, 1, 2 ... across calls; fails once `failAt` calls were made.
struct CountingSource {
  int calls = 0;
  // -1 is never reached, because the call count starts at 0 and only rises, so by default no call
  // fails.
  int failAt = -1;
  uint8_t next = 0;
  static bool Fill(uint8_t* bytes, std::size_t count, void* context) {
    auto& self = *static_cast<CountingSource*>(context);
    // The failed call is counted too, so only one call fails and the next one succeeds.
    if (self.calls++ == self.failAt) return false;
    for (std::size_t i = 0; i < count; ++i) bytes[i] = self.next++;
    return true;
  }
};

// Null arguments take the installed source out again. The scope must be declared after its
// CountingSource, so that it is destroyed first and no pointer to a dead object stays installed.
struct SourceScope {
  explicit SourceScope(CountingSource& source) { SetGuidRandomSource(&CountingSource::Fill, &source); }
  ~SourceScope() { SetGuidRandomSource(nullptr, nullptr); }
};

TEST(GuidCreate, ManyGuidsPerRandomCallFromAnInstalledSource) {
  CountingSource source;
  SourceScope scope(source);
  GUID first;
  ASSERT_EQ(CreateGuid(first), kGuidCreated);
  // Bytes 0..15 with the version and variant bits set.
  EXPECT_EQ(GuidToStandardText(first), "03020100-0504-4706-8809-0a0b0c0d0e0f");
  for (int i = 1; i < 256; ++i) {
    GUID guid;
    ASSERT_EQ(CreateGuid(guid), kGuidCreated);
  }
  // One call to the source serves 256 GUIDs, 256 x 16 = 4096 bytes, and the 257th makes the second
  // call.
  EXPECT_EQ(source.calls, 1);
  GUID next;
  ASSERT_EQ(CreateGuid(next), kGuidCreated);
  EXPECT_EQ(source.calls, 2);
}

TEST(GuidCreate, FailingSourceGivesTheNullGuid) {
  CountingSource source;
  source.failAt = 0;
  SourceScope scope(source);
  // Starts from a real value, to show that a failure overwrites it with the null GUID and does not
  // leave it standing.
  GUID guid = kSample;
  EXPECT_EQ(CreateGuid(guid), kGuidCreateFailed);
  EXPECT_TRUE(IsNullGuid(guid));
  // The next call asks again.
  EXPECT_EQ(CreateGuid(guid), kGuidCreated);
  EXPECT_FALSE(IsNullGuid(guid));
}

}  // namespace guid_test
