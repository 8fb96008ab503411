/*
 * Checks stipple patterns on both sides of the 16-bit limit: up to there the numeric code holds
 * the whole pattern, beyond it further bytes count too. The tests set patterns from codes, bytes
 * and short texts, then read back bits, dash runs, comparisons and hashes.
 */
#include "StippleBits.h"

#include <gtest/gtest.h>

namespace {

TEST(StippleBits, SixteenBitPatternsLiveInTheirCode) {
  CStippleBits dashed = STIPPLE_DASHED;
  EXPECT_EQ(dashed.GetCount(), 16u);
  EXPECT_TRUE(dashed.IsSet());
  // Bits count from the lowest: 0x3333 ends in binary 0011, so bits 0 and 1 are set and bit 2 is
  // clear. An index past the end gives 0xFF, which is neither bit value.
  EXPECT_EQ(dashed.GetBit(0), 1);
  EXPECT_EQ(dashed.GetBit(2), 0);
  EXPECT_EQ(dashed.GetBit(16), 0xFF);
  EXPECT_FALSE(CStippleBits().IsSet());
  EXPECT_TRUE(STIPPLE_NONE.IsSet());

  // A 16-bit pattern set from bytes equals the one made from its code.
  const uint8_t bytes[] = {0x33, 0x33};
  CStippleBits fromBytes;
  fromBytes.SetBits(bytes, 16);
  EXPECT_EQ(fromBytes, STIPPLE_DASHED);
  // Compare is true for patterns that differ, the reverse of operator==.
  EXPECT_TRUE(fromBytes.Compare(STIPPLE_SOLID));
}

TEST(StippleBits, LongerPatternsKeepTheirBytes) {
  const uint8_t bytes[] = {0xFF, 0x0F, 0x01, 0x00};
  CStippleBits bits;
  bits.SetBits(bytes, 25);
  // The code takes the first two bytes, low byte first: 0xFF and 0x0F give 0x0FFF. Bit 16 is then
  // the lowest bit of the third byte.
  EXPECT_EQ(bits.GetCode(), 0x0FFF);
  EXPECT_EQ(bits.GetBit(16), 1);
  EXPECT_EQ(bits.GetBit(17), 0);
  EXPECT_EQ(bits.ShortestDashRun(), 1u);
  const CStippleBits copy = bits;
  EXPECT_EQ(copy, bits);
  CStippleBits other;
  // Differs from `bytes` in the third byte alone, so both codes are 0x0FFF and equality has to
  // look beyond them.
  const uint8_t changed[] = {0xFF, 0x0F, 0x00, 0x00};
  other.SetBits(changed, 25);
  EXPECT_FALSE(other == bits);

  CStippleBits moved = std::move(other);
  EXPECT_EQ(moved.GetCount(), 25u);
  bits = moved;
  EXPECT_EQ(bits, moved);

  std::vector<uint8_t> many(70000 / 8 + 1, 0xAA);
  // A count above the maximum is cut down to it, while null bytes clear the pattern whatever the
  // count.
  bits.SetBits(many.data(), 70000);
  EXPECT_EQ(bits.GetCount(), CStippleBits::kMaxBitCount);
  bits.SetBits(nullptr, 12);
  EXPECT_FALSE(bits.IsSet());
  EXPECT_EQ(bits.GetCode(), 0);
}

TEST(StippleBits, DashRunsShortTextsAndHashes) {
  EXPECT_EQ(STIPPLE_DASHED.ShortestDashRun(), 2u);
  EXPECT_EQ(STIPPLE_SOLID.ShortestDashRun(), 16u);
  EXPECT_EQ(STIPPLE_NONE.ShortestDashRun(), 16u);
  // Bit 0 stands alone and bits 8 to 10 form a run of three, so the shortest is 1.
  EXPECT_EQ(CStippleBits(0x0701).ShortestDashRun(), 1u);

  struct Case {
    const char16_t* text;
    uint16_t code;
  };
  const Case cases[] = {{u"-", 0x3333}, {u"----", 0x3333}, {u"...", 0x8888}, {u"_", 0xF0F0}, {u"__", 0xFF00},
                        {u"___", 0xFFF0}, {u"____", 0xFFFF}, {u"-.", 0xE4E4}, {u"-.-.", 0xE4E4}, {u"_.", 0xF840},
                        {u"_._.", 0xF840}, {u"- -", 0xC0C0}, {u". .", 0x8080}, {u"-.-", 0x1C47},
                        {u"-----", 0xFFFF}, {u"", 0xFFFF}, {u"x", 0xFFFF}};
  for (const Case& c : cases) {
    EXPECT_EQ(CStippleBits::FromShortText(c.text).GetCode(), c.code) << kestor::utils::kestor_ustring(c.text).ToUtf8();
  }

  // An unset pattern hashes to 0; for a set one the order of the two arguments matters.
  EXPECT_EQ(CStippleBits().Hash(1, 2), 0u);
  EXPECT_NE(STIPPLE_DASHED.Hash(1, 2), 0u);
  EXPECT_NE(STIPPLE_DASHED.Hash(1, 2), STIPPLE_DASHED.Hash(2, 1));
  EXPECT_EQ(STIPPLE_DASHED.Hash(1, 2), CStippleBits(0x3333).Hash(1.0, 2.0));
}

}  // namespace
