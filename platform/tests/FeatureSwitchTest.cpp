/*
 * Checks the process-wide set of feature switches: text is parsed into a set, the set is
 * installed, and lookups by name answer from it until it is removed. The installed set is shared
 * state, so the fixture demands that none is there at the start and removes any at the end.
 * Parsing is checked through the text form, which shows sorting, trimming and dropped duplicates
 * at once.
 */
#include "FeatureSwitches.h"

#include <gtest/gtest.h>

namespace feature_switch_test {

using namespace kestor::utils;

// Leaves the process as every other test expects it: nothing installed.
class FeatureSwitchTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(GetFeatureSwitches(), nullptr); }
  void TearDown() override { RemoveFeatureSwitches(); }
};

TEST_F(FeatureSwitchTest, NothingInstalledReadsOff) {
  for (const char* name : {feature_switch::kVFFRoundTripTest, feature_switch::kStableOldSerialization,
                           feature_switch::kCPlmStyleSupportsPid, "", static_cast<const char*>(nullptr)}) {
    // The empty name and a null pointer are questions a caller may ask, and they read as off too.
    EXPECT_FALSE(IsFeatureSwitchOn(name));
  }
}

TEST_F(FeatureSwitchTest, InstalledSetAnswersExactNames) {
  ASSERT_TRUE(InstallFeatureSwitches(ParseFeatureSwitchText("VFFRoundTripTest\r\nCLayerSupportsPid\r\n")));
  EXPECT_TRUE(IsFeatureSwitchOn("VFFRoundTripTest"));
  EXPECT_TRUE(IsFeatureSwitchOn(feature_switch::kCLayerSupportsPid));
  EXPECT_FALSE(IsFeatureSwitchOn("vffroundtriptest"));
  EXPECT_FALSE(IsFeatureSwitchOn("VFFRoundTripTest "));
  EXPECT_FALSE(IsFeatureSwitchOn(""));
  EXPECT_EQ(FeatureSwitchesToText(*GetFeatureSwitches()), "CLayerSupportsPid\nVFFRoundTripTest\n");

  // A second installation changes nothing.
  EXPECT_FALSE(InstallFeatureSwitches(FeatureSwitchSet{"StableOldSerialization"}));
  EXPECT_FALSE(IsFeatureSwitchOn("StableOldSerialization"));
  EXPECT_TRUE(IsFeatureSwitchOn("VFFRoundTripTest"));

  // Removal frees the place, so a different set can be installed afterwards.
  RemoveFeatureSwitches();
  EXPECT_EQ(GetFeatureSwitches(), nullptr);
  EXPECT_FALSE(IsFeatureSwitchOn("VFFRoundTripTest"));
  EXPECT_TRUE(InstallFeatureSwitches(FeatureSwitchSet{"StableOldSerialization"}));
  EXPECT_TRUE(IsFeatureSwitchOn("StableOldSerialization"));
}

TEST_F(FeatureSwitchTest, ParsingSplitsTrimsAndCollapses) {
  struct Row {
    const char* text;
    const char* asText;
  };
  const Row rows[] = {
      {"", ""},
      {"\r\n\n\r", ""},
      {"  b \n\ta\r\nb", "a\nb\n"},
      {"x\n   \ny", "\nx\ny\n"},  // a line of blanks is the empty name
      {"Z\na\nB", "B\nZ\na\n"},   // byte order: capitals first
      {"caf\xc3\xa9\n", "caf\xc3\xa9\n"},
      {"bad\xff\nname", ""},  // not UTF-8: nothing
  };
  for (const Row& row : rows) {
    // Traced for the third row: the lines trim to b, a and b, the second b collapses into the
    // first, and the sorted set prints as a, then b.
    EXPECT_EQ(FeatureSwitchesToText(ParseFeatureSwitchText(row.text)), row.asText) << row.text;
  }
  const FeatureSwitchSet parsed = ParseFeatureSwitchText("one\ntwo");
  EXPECT_TRUE(ContainsFeatureSwitch(parsed, "two"));
  EXPECT_FALSE(ContainsFeatureSwitch(parsed, "Two"));
  EXPECT_FALSE(ContainsFeatureSwitch(parsed, nullptr));
}

}  // namespace feature_switch_test
