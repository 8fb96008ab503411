// Colours by value, by name and by blending, through the opened library.
#include <cstdint>
#include <string>
#include <vector>

#include "ValueTables.h"

namespace color_test {

using namespace value_tables;

// Formats a colour as "(red, green, blue, alpha)" for failure messages and traces. std::to_string
// gives each channel as a decimal number, where a byte-sized channel streamed directly would print
// as a character.
std::string Describe(const PDColor& c) {
  return "(" + std::to_string(c.red) + ", " + std::to_string(c.green) + ", " + std::to_string(c.blue) + ", " +
         std::to_string(c.alpha) + ")";
}

class ColorTest : public LibrarySuite {
 protected:
  void SetUp() override {
    byValue = PD_VALUE_FUNCTION(PDColorSetByValue);
    byName = PD_VALUE_FUNCTION(PDColorSetByName);
    numNames = PD_VALUE_FUNCTION(PDColorGetNumNames);
    names = PD_VALUE_FUNCTION(PDColorGetNames);
    blend = PD_VALUE_FUNCTION(PDColorBlend);
    stringCreate = PD_VALUE_FUNCTION(PDStringCreateFromUTF8);
    stringRelease = PD_VALUE_FUNCTION(PDStringRelease);
    stringGet = PD_VALUE_FUNCTION(PDStringGetUTF8);
  }

  // Reads a library string back through a 64-byte buffer, so it suits short names. The result is
  // cut by the reported count and does not rely on a terminating zero.
  std::string Utf8(PDStringRef string) {
    char buffer[64];
    size_t count = 0;
    EXPECT_EQ(stringGet(string, sizeof buffer, buffer, &count), kOk);
    return std::string(buffer, count);
  }

  // decltype takes the type of the declared function without using the function, so a pointer
  // always has the signature given in the header. SetUp() fills these before each test body.
  decltype(&PDColorSetByValue) byValue = nullptr;
  decltype(&PDColorSetByName) byName = nullptr;
  decltype(&PDColorGetNumNames) numNames = nullptr;
  decltype(&PDColorGetNames) names = nullptr;
  decltype(&PDColorBlend) blend = nullptr;
  decltype(&PDStringCreateFromUTF8) stringCreate = nullptr;
  decltype(&PDStringRelease) stringRelease = nullptr;
  decltype(&PDStringGetUTF8) stringGet = nullptr;
};

TEST_F(ColorTest, ByValueTakesTheLowThreeBytes) {
  PDColor color = Pattern<PDColor>();
  ASSERT_EQ(byValue(&color, 0x11223344u), kOk);
  // The low byte is red: 0x11223344 gives red 0x44, green 0x33 and blue 0x22. The top byte 0x11 is
  // dropped, not read as alpha, which comes out as 255.
  EXPECT_TRUE(SameBytes(color, PDColor{0x44, 0x33, 0x22, 255})) << Describe(color);
  ASSERT_EQ(byValue(&color, 0u), kOk);
  EXPECT_TRUE(SameBytes(color, PDColor{0, 0, 0, 255})) << Describe(color);
  EXPECT_EQ(byValue(nullptr, 1u), kNullOut);
}

TEST_F(ColorTest, NamesAndHexadecimalTexts) {
  struct Case {
    const char* name;
    PDResult code;
    PDColor color = {0, 0, 0, 0};
  };
  // Rows that expect an error leave the colour out, since the loop then compares with the old
  // value instead. Three digits are doubled one by one, so "0f8" becomes 00 FF 88, and six are
  // read in pairs; other lengths are refused. The accented literal is split in two because its
  // hexadecimal escape would otherwise take in the "d" that follows.
  const Case cases[] = {
      {"aliceblue", kOk, {240, 248, 255, 255}},
      {"ALICEBLUE", kOk, {240, 248, 255, 255}},
      {"AliceBlue", kOk, {240, 248, 255, 255}},
      {"YellowGreen", kOk, {154, 205, 50, 255}},  // the last entry
      {"lightgrey", kOk, {211, 211, 211, 255}},
      {"LightGray", kArgument},  // the table spells this one "Grey"
      {"DarkGray", kOk, {169, 169, 169, 255}},
      {"DarkGrey", kArgument},
      {"#FFF", kOk, {255, 255, 255, 255}},
      {"fff", kOk, {255, 255, 255, 255}},
      {"#a1B2c3", kOk, {0xA1, 0xB2, 0xC3, 255}},
      {"##0f8", kOk, {0x00, 0xFF, 0x88, 255}},  // every leading "#" is dropped
      {"#", kArgument},
      {"12345", kArgument},
      {"#1234567", kArgument},
      {"#12g", kArgument},
      {"#AliceBlue", kArgument},  // after "#" only digits
      {" Red", kArgument},
      {"Red ", kArgument},
      {"", kArgument},
      {"R\xC3\xA9" "d", kArgument},
      {"\xC3\x28" "Red", kArgument},  // ill-formed UTF-8 reads as the empty text
      {nullptr, kArgument},
  };
  // Four different non-zero channels, so a refused text that still wrote to any of them would
  // show.
  const PDColor before{1, 2, 3, 4};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name != nullptr ? c.name : "null");
    PDColor color = before;
    EXPECT_EQ(byName(&color, c.name), c.code);
    EXPECT_TRUE(SameBytes(color, c.code == kOk ? c.color : before)) << Describe(color);
  }
  EXPECT_EQ(byName(nullptr, "Red"), kNullOut);
  // With both arguments null the code is the one for the output, so the output address is checked
  // first.
  EXPECT_EQ(byName(nullptr, nullptr), kNullOut);
}

// Every listed name is one PDColorSetByName knows, in the table's order.
TEST_F(ColorTest, TheNameList) {
  size_t count = 0;
  ASSERT_EQ(numNames(&count), kOk);
  // The fixed sizes and indexes below depend on this count, so the test stops here if it differs.
  ASSERT_EQ(count, 140u);
  EXPECT_EQ(numNames(nullptr), kNullOut);

  // One slot more than there are names, so that a write past the end would be seen in slot 140.
  std::vector<PDStringRef> list(141, PDStringRef{nullptr});
  // PDColorGetNames writes into strings that already exist, so each slot needs a live string
  // beforehand.
  for (std::size_t i = 0; i < 140; ++i) ASSERT_EQ(stringCreate(&list[i], "unset"), kOk);
  ASSERT_EQ(stringCreate(&list[140], "unset"), kOk);
  EXPECT_EQ(names(list.data(), 141), kRange);
  EXPECT_EQ(Utf8(list[0]), "unset") << "a count above 140 writes nothing";
  EXPECT_EQ(names(nullptr, 2), kNullOut);

  ASSERT_EQ(names(list.data(), 2), kOk);
  EXPECT_EQ(Utf8(list[0]), "AliceBlue");
  EXPECT_EQ(Utf8(list[1]), "AntiqueWhite");
  EXPECT_EQ(Utf8(list[2]), "unset") << "only count strings are written";

  // An invalid reference among them is passed over.
  PDStringRef kept = list[68];
  // Slot 68 loses its reference for one call. Its neighbours must still get names 67 and 69, which
  // shows that a skipped slot does not shift the later names.
  list[68] = PDStringRef{nullptr};
  ASSERT_EQ(names(list.data(), 140), kOk);
  // The reference goes back before the string is read, and so that the release loop at the end
  // finds 141 live strings.
  list[68] = kept;
  EXPECT_EQ(Utf8(list[68]), "unset");
  EXPECT_EQ(Utf8(list[67]), "LightGreen");
  EXPECT_EQ(Utf8(list[69]), "LightPink");
  EXPECT_EQ(Utf8(list[139]), "YellowGreen");
  EXPECT_EQ(Utf8(list[140]), "unset");
  std::string previous;
  for (std::size_t i = 0; i < 140; ++i) {
    // Slot 68 still holds "unset", which is no colour name and would break the ascending order.
    // The strict comparison also rules out duplicates.
    if (i == 68) continue;
    const std::string name = Utf8(list[i]);
    EXPECT_LT(previous, name);
    previous = name;
    PDColor color{0, 0, 0, 0};
    EXPECT_EQ(byName(&color, name.c_str()), kOk) << name;
    EXPECT_EQ(color.alpha, 255) << name;
  }
  for (PDStringRef& string : list) EXPECT_EQ(stringRelease(&string), kOk);
}

TEST_F(ColorTest, BlendWeightsTruncateInSinglePrecision) {
  struct Case {
    PDColor a, b;
    double weight;
    PDColor out;
  };
  const PDColor black{0, 0, 0, 255};
  const PDColor white{255, 255, 255, 255};
  const PDColor odd{100, 7, 254, 1};
  const PDColor even{200, 13, 0, 99};
  // The weight belongs to the first colour. With 0.25 the odd and even colours give 25 + 150 =
  // 175, 1.75 + 9.75 = 11.5 cut to 11, 63.5 cut to 63, and alpha 0.25 + 74.25 = 74.5 cut to 74.
  // Weight 2 takes black and white to -255, held at 0, and weight -1 takes them to 510, held at
  // 255.
  const Case cases[] = {
      {black, white, 0.5, {127, 127, 127, 255}},
      {black, white, 1.0, black},
      {black, white, 0.0, white},
      {odd, even, 1.0, odd},
      {odd, even, 0.0, even},
      {odd, even, 0.25, {175, 11, 63, 74}},
      // Weights outside 0 to 1 are clamped channel by channel.
      {black, white, 2.0, {0, 0, 0, 255}},
      {black, white, -1.0, {255, 255, 255, 255}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Describe(c.a) + " " + Describe(c.b) + " weight " + std::to_string(c.weight));
    PDColor out = Pattern<PDColor>();
    ASSERT_EQ(blend(c.a, c.b, c.weight, &out), kOk);
    EXPECT_TRUE(SameBytes(out, c.out)) << Describe(out);
  }
  EXPECT_EQ(blend(black, white, 0.5, nullptr), kNullOut);
}

}  // namespace color_test
