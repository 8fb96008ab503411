/*
 * Checks how a dash pattern passes between its forms: a definition text, signed lengths, single
 * bits, a 16-bit code, a short text and an image. Positive lengths are dashes and negative ones
 * gaps, and the bits are kept lowest first. The tests also fix the limits: the highest number of
 * bits, input that leaves the stipple empty, and when two patterns count as equal.
 */
#include "ImageRep.h"
#include "LineStipple.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace line_stipple_test {

using kestor::utils::kestor_ustring;

std::string Utf8(const kestor_ustring& text) { return text.ToUtf8(); }

// Writes bit 0 first, so the string reads in drawing direction, the reverse of the usual way to
// write the code.
std::string BitString(const CStippleBits& bits) {
  std::string s;
  for (uint64_t i = 0; i < bits.GetCount(); ++i) s += bits.GetBit(i) == 1 ? '1' : '0';
  return s;
}

TEST(LineStippleTest, DefinitionsGiveLengthsBitsAndTexts) {
  struct Case {
    const char* definition;
    std::vector<float> lengths;
    const char* bits;
    const char* text;
  };
  // A single number gives a solid line whatever its value or sign. A length below 1 still yields
  // one bit: 0.5 and -3 give "1000", while the text cuts 0.5 down to 0. An "A", an empty piece and
  // a bracketed piece are skipped.
  const Case cases[] = {
      {"6.0, -6.0", {6.0f, -6.0f}, "111111000000", "[ 6 6 ] 0"},
      {"12.0, -6.0, 1.0, -6.0", {12.0f, -6.0f, 1.0f, -6.0f}, "1111111111110000001000000", "[ 12 6 1 6 ] 0"},
      {"1.0", {1.0f, 0.0f}, "11", "[ 1 0 ] 0"},
      {"-6.0", {1.0f, 0.0f}, "11", "[ 1 0 ] 0"},
      {"0.5, -3", {0.5f, -3.0f}, "1000", "[ 0 3 ] 0"},
      {"A, 2,, -1, [x]", {2.0f, -1.0f}, "110", "[ 2 1 ] 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.definition);
    const CLineStipple stipple{kestor_ustring(c.definition)};
    EXPECT_EQ(stipple.GetDashLengths(), c.lengths);
    EXPECT_EQ(BitString(stipple.Bits()), c.bits);
    EXPECT_EQ(Utf8(stipple.GetText()), c.text);
    EXPECT_EQ(Utf8(stipple.GetDefinition()), c.definition);
    EXPECT_TRUE(stipple.IsValid());
  }
  // Six dash bits from the lowest up give 0x3F; the six gaps add nothing.
  EXPECT_EQ(CLineStipple(kestor_ustring("6.0, -6.0")).Bits().GetCode(), 0x003F);
}

TEST(LineStippleTest, DefinitionsWithoutADashOrWithBadPieces) {
  // One bad piece empties the whole stipple, definition included. 1e50 is a valid number but too
  // large for a float.
  for (const char* definition : {"-2.0, -3.0", "1.0, , 2.0", "1.0, x", "1e50, -1", "nan, -1", "inf", ""}) {
    SCOPED_TRACE(definition);
    const CLineStipple stipple{kestor_ustring(definition)};
    EXPECT_TRUE(stipple.GetDefinition().empty());
    EXPECT_TRUE(stipple.GetDashLengths().empty());
    EXPECT_TRUE(stipple.GetText().empty());
    EXPECT_EQ(stipple.Bits().GetCount(), 0u);
    EXPECT_FALSE(stipple.IsValid());
  }
}

TEST(LineStippleTest, RunningSumIsCapped) {
  std::unique_ptr<uint8_t[]> bytes;
  uint64_t count = 0;
  // 60000 and 60000 already make 120000 bits, so the count stops at the limit instead of failing.
  // Values that are not finite, or no lengths at all, fail and also clear the earlier buffer.
  EXPECT_TRUE(StippleBitsFromDashLengths({60000.0f, -60000.0f, 3.0e9f}, bytes, count));
  EXPECT_EQ(count, kMaxStippleBits);
  EXPECT_FALSE(StippleBitsFromDashLengths({std::numeric_limits<float>::infinity()}, bytes, count));
  EXPECT_FALSE(StippleBitsFromDashLengths({}, bytes, count));
  EXPECT_EQ(bytes, nullptr);

  std::vector<uint8_t> many(70000 / 8 + 1, 0xFF);
  CStippleBits bits;
  // 70000 does not fit in 16 bits; the count must stop at 65535 and not wrap to 4464.
  bits.SetBits(many.data(), 70000);
  EXPECT_EQ(bits.GetCount(), 65535u);
  EXPECT_EQ(bits.GetBit(65534), 1);
  // Past the end the answer is 0xFF, which is neither a gap nor a dash.
  EXPECT_EQ(bits.GetBit(65535), 0xFF);
}

TEST(LineStippleTest, BitsToDefinitionAndBack) {
  EXPECT_EQ(Utf8(StippleBitsToDefinition(STIPPLE_DASHED)), "2.0,-2.0,2.0,-2.0,2.0,-2.0,2.0,-2.0");
  EXPECT_EQ(Utf8(StippleBitsToDefinition(STIPPLE_SOLID)), "16.0");
  EXPECT_EQ(Utf8(StippleBitsToDefinition(CStippleBits())), "");

  // Read from the lowest bit, each group of four is 0001, so the definition begins with a gap. The
  // text drops the signs.
  const CLineStipple dotted(STIPPLE_DOTTED);
  EXPECT_EQ(Utf8(dotted.GetDefinition()), "-3.0,1.0,-3.0,1.0,-3.0,1.0,-3.0,1.0");
  EXPECT_EQ(Utf8(dotted.GetText()), "[ 3 1 3 1 3 1 3 1 ] 0");
  EXPECT_TRUE(dotted.HasPattern());

  // A code of 0 stands for no pattern, not for sixteen gap bits.
  const CLineStipple none(static_cast<uint16_t>(0));
  EXPECT_EQ(none.Bits().GetCount(), 0u);
  EXPECT_TRUE(CLineStipple().Bits() == STIPPLE_NONE);
  EXPECT_FALSE(CLineStipple().HasPattern());
}

TEST(LineStippleTest, EqualityAndShortestRun) {
  // A 16-bit pattern compares by its code, whatever array it came from.
  const uint8_t bytes[2] = {0x33, 0x33};
  CStippleBits fromBytes;
  fromBytes.SetBits(bytes, 16);
  EXPECT_TRUE(fromBytes == STIPPLE_DASHED);
  // Compare yields false for equal patterns, the opposite of the == operator.
  EXPECT_FALSE(fromBytes.Compare(STIPPLE_DASHED));
  CStippleBits copy(fromBytes);
  EXPECT_TRUE(copy == fromBytes);

  // The same bits with different counts are different patterns, since the gap before the repeat
  // differs.
  const uint8_t three[2] = {0x07, 0x00};
  CStippleBits a;
  a.SetBits(three, 12);
  CStippleBits b;
  b.SetBits(three, 11);
  EXPECT_FALSE(a == b);
  EXPECT_EQ(a.GetCode(), 0x0007);
  EXPECT_EQ(a.ShortestDashRun(), 3u);
  // From the lowest bit up there is a run of one and a run of four. A pattern without a dash gives
  // 16.
  EXPECT_EQ(CStippleBits(static_cast<uint16_t>(0x0F01)).ShortestDashRun(), 1u);
  EXPECT_EQ(STIPPLE_NONE.ShortestDashRun(), 16u);

  const CLineStipple x{kestor_ustring("6.0, -6.0")};
  const CLineStipple y{kestor_ustring("6, -6")};
  EXPECT_FALSE(x == y);  // the definition texts differ
  EXPECT_TRUE(x == CLineStipple(x));
}

TEST(LineStippleTest, ShortTexts) {
  struct Case {
    const char16_t* text;
    uint16_t code;
  };
  // Texts that are not recognised, the empty one and five dashes included, give a solid line.
  const Case cases[] = {{u"-", 0x3333},   {u"----", 0x3333}, {u"..", 0x8888}, {u"_", 0xF0F0},  {u"__", 0xFF00},
                        {u"___", 0xFFF0}, {u"____", 0xFFFF}, {u"-.", 0xE4E4}, {u"_._.", 0xF840}, {u"- -", 0xC0C0},
                        {u". .", 0x8080}, {u"-.-", 0x1C47},  {u"-----", 0xFFFF}, {u"x", 0xFFFF}, {u"", 0xFFFF}};
  for (const Case& c : cases) {
    SCOPED_TRACE(kestor_ustring(c.text).ToUtf8());
    const CStippleBits bits = CStippleBits::FromShortText(kestor_ustring(c.text));
    EXPECT_EQ(bits.GetCode(), c.code);
    EXPECT_EQ(bits.GetCount(), 16u);
  }
}

TEST(LineStippleTest, HashAndLengthHelpers) {
  EXPECT_EQ(CStippleBits().Hash(1.0, 2.0), 0u);
  EXPECT_NE(STIPPLE_DASHED.Hash(1.0, 2.0), 0u);
  EXPECT_EQ(STIPPLE_DASHED.Hash(1.0, 2.0), CStippleBits(static_cast<uint16_t>(0x3333)).Hash(1.0, 2.0));
  EXPECT_NE(STIPPLE_DASHED.Hash(1.0, 2.0), STIPPLE_DASHED.Hash(1.0, 2.5));

  std::vector<float> lengths{0.5f, -0.25f, 4.0f};
  // Clamping raises the size and keeps the sign: -0.25 becomes -1. A scale of 0 is ignored, as it
  // would wipe out the pattern.
  ClampDashLengths(lengths, 1.0f);
  EXPECT_EQ(lengths, (std::vector<float>{1.0f, -1.0f, 4.0f}));
  ScaleDashLengths(lengths, 2.0f);
  EXPECT_EQ(lengths, (std::vector<float>{2.0f, -2.0f, 8.0f}));
  ScaleDashLengths(lengths, 0.0f);
  EXPECT_EQ(lengths[0], 2.0f);
  EXPECT_EQ(Utf8(DashLengthsToText({})), "[ ] 0");
}

TEST(LineStippleImageTest, PatternAlongTheMiddleRows) {
  EXPECT_EQ(STIPPLE_DASHED.ToImage(0, 4, false), nullptr);
  EXPECT_EQ(STIPPLE_DASHED.ToImage(8, 1, false), nullptr);
  const uint8_t bits[1] = {0x01};
  CStippleBits one;
  one.SetBits(bits, 3);  // 1 0 0
  for (const bool once : {false, true}) {
    const auto image = one.ToImage(7, 4, once);
    ASSERT_NE(image, nullptr);
    ASSERT_TRUE(image->IsRGBA());
    const auto pixel = [&](int x, int y) { return image->GetData() + y * image->GetRowStride() + x * 4; };
    for (int x = 0; x < 7; ++x) {
      // The three bits repeat across the width of 7, so dashes fall on 0, 3 and 6; drawn once,
      // only column 0 is set. Of four rows, the middle two carry the line.
      const bool dash = x == 0 || (!once && (x == 3 || x == 6));
      for (int y = 0; y < 4; ++y) {
        const bool drawn = dash && (y == 1 || y == 2);
        EXPECT_EQ(pixel(x, y)[0], drawn ? 0 : 255) << x << "," << y;
        EXPECT_EQ(pixel(x, y)[3], drawn ? 255 : 0) << x << "," << y;
      }
    }
  }
}

}  // namespace line_stipple_test
