// Text layout and rendering over the host's fonts. Sizes depend on the installed faces, so the
// tests check the rules (rounding, widening, scaling, line stacking), never exact widths.

#include "FontRendering.h"
#include "HostFont.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace font_rendering_test {

using kestor::utils::kestor_ustring;

struct Capture final : PdFontUtils::TextToImageCallback {
  void ImageReady(int32_t w, int32_t h, uint8_t* pixels, int32_t bpp, int32_t stride, double s) override {
    ++calls;
    width = w;
    height = h;
    bitsPerPixel = bpp;
    bytesPerRow = stride;
    scale = s;
    // The pixels are copied so that the image can still be examined after the renderer's shared
    // buffer has been reused. The cast comes before the multiplication, so the byte count is
    // computed in size_t.
    data.assign(pixels, pixels + static_cast<std::size_t>(stride) * h);
  }
  int calls = 0;
  int32_t width = 0;
  int32_t height = 0;
  int32_t bitsPerPixel = 0;
  int32_t bytesPerRow = 0;
  double scale = 0.0;
  std::vector<uint8_t> data;
};

PdFontDescription Face(const char16_t* name, int32_t height, bool bold = false, bool italic = false) {
  return {name, bold, italic, height};
}

// 13 gives (13 + 3) / 4 * 4 = 16, and 16 stays 16.
int32_t RoundUp4(int32_t n) { return (n + 3) / 4 * 4; }

int32_t MeasuredWidth(const PdFontDescription& description, const kestor_ustring& text) {
  PdFontUtils::TextLayout layout;
  EXPECT_TRUE(PdFontUtils::LayoutText(description, text, layout));
  return static_cast<int32_t>(std::ceil(layout.width));
}

TEST(HostFont, FindsTheFacesTheModelNames) {
  // A family that is not installed must still open some face, so the last name has to give usable
  // metrics too.
  for (const char* family : {"Arial", "Tahoma", "No Such Family"}) {
    for (const bool bold : {false, true}) {
      auto font = kestor::host::HostFont::Open(family, bold, false, 16);
      ASSERT_NE(font, nullptr) << family;
      const kestor::host::HostFontMetrics m = font->GetMetrics();
      EXPECT_GT(m.ascent, 0.0);
      EXPECT_LT(m.descent, 0.0);
      EXPECT_GT(font->GetAdvance(U'H'), 0.0);
    }
  }
  EXPECT_EQ(kestor::host::HostFont::Open("Arial", false, false, 0), nullptr);
}

TEST(RenderTextToImage, ImagesAreBlackOnWhiteWithWidthsOfFour) {
  for (const char16_t* text : {u"I", u"Hello", u"W.W", u"x"}) {
    Capture capture;
    PdFontUtils::TextRect rect;
    ASSERT_TRUE(PdFontUtils::RenderTextToImage(Face(u"Arial", 20), text, 0, &rect, &capture));
    EXPECT_EQ(capture.calls, 1);
    EXPECT_EQ(capture.width % 4, 0);
    // Rounding the width up to four pixels makes a 24-bit row a whole number of 4-byte units: 8
    // pixels take 24 bytes.
    EXPECT_EQ(capture.width, RoundUp4(MeasuredWidth(Face(u"Arial", 20), text)));
    EXPECT_EQ(rect.right - rect.left, capture.width);
    EXPECT_EQ(rect.bottom - rect.top, capture.height);
    EXPECT_EQ(capture.bitsPerPixel, 24);
    EXPECT_EQ(capture.scale, 1.0);
    const auto [low, high] = std::minmax_element(capture.data.begin(), capture.data.end());
    EXPECT_LT(*low, 64) << "ink";
    EXPECT_EQ(*high, 255) << "paper";
  }
}

TEST(RenderTextToImage, ItalicWidensByHalfTheHeight) {
  for (const int32_t height : {15, 20, 33}) {
    const PdFontDescription italic = Face(u"Arial", height, false, true);
    Capture capture;
    ASSERT_TRUE(PdFontUtils::RenderTextToImage(italic, u"Slanted", 0, nullptr, &capture));
    // Rounding happens twice, before and after the slant is added, and the first one matters: at
    // height 20 a measured width of 49 gives 52, then 62, then 64, while rounding once would give
    // 60.
    EXPECT_EQ(capture.width, RoundUp4(RoundUp4(MeasuredWidth(italic, u"Slanted")) + height / 2)) << height;
  }
  // Right alignment moves the drawing rectangle left by the widening.
  PdFontUtils::TextRect rect;
  ASSERT_TRUE(PdFontUtils::MeasureText(Face(u"Arial", 20, false, true), u"Slanted", 2, rect));
  // Measuring leaves the right edge at the text width without rounding it to four, unlike the
  // width of an image.
  EXPECT_EQ(rect.right, MeasuredWidth(Face(u"Arial", 20, false, true), u"Slanted"));
  EXPECT_LT(rect.left, 0);
}

TEST(RenderTextToImage, WideTextsShrinkToTheCap) {
  const PdFontDescription face = Face(u"Arial", 40);
  // The loop below first measures an empty text, so LayoutText has to accept one even though
  // RenderTextToImage refuses it.
  kestor_ustring text;
  while (MeasuredWidth(face, text) < 3000) text += u"Wide ";
  const int32_t width = RoundUp4(MeasuredWidth(face, text));
  Capture capture;
  ASSERT_TRUE(PdFontUtils::RenderTextToImage(face, text, 0, nullptr, &capture));
  EXPECT_EQ(capture.width, PdFontUtils::kMaxImageSide);
  // The scale leads from image pixels back to the text's own size, so it is above 1 for a shrunk
  // text: 3000 / 2048 is about 1.465.
  EXPECT_NEAR(capture.scale, width / 2048.0, 1e-12);
  Capture plain;
  ASSERT_TRUE(PdFontUtils::RenderTextToImage(face, u"Wide", 0, nullptr, &plain));
  // The height shrinks by the same factor and is cut, not rounded: 45 at width 3000 gives 30.72
  // and so 30.
  EXPECT_EQ(capture.height, static_cast<int32_t>(plain.height * (2048.0 / width)));
}

TEST(RenderTextToImage, LineBreaksStackLines) {
  const PdFontDescription face = Face(u"Tahoma", 18);
  Capture one;
  Capture two;
  Capture escaped;
  Capture crlf;
  ASSERT_TRUE(PdFontUtils::RenderTextToImage(face, u"AB", 0, nullptr, &one));
  ASSERT_TRUE(PdFontUtils::RenderTextToImage(face, u"AB\nCD", 0, nullptr, &two));
  // This text holds a backslash and the letter n instead of a line break; the layout has to treat
  // the pair as one.
  ASSERT_TRUE(PdFontUtils::RenderTextToImage(face, u"AB\\nCD", 0, nullptr, &escaped));
  ASSERT_TRUE(PdFontUtils::RenderTextToImage(face, u"AB\r\nCD", 0, nullptr, &crlf));
  EXPECT_GT(two.height, one.height);
  EXPECT_NEAR(two.height, 2 * one.height, 1);
  EXPECT_EQ(escaped.height, two.height);
  EXPECT_EQ(crlf.height, two.height);
  // The carriage return takes no width and starts no line of its own.
  EXPECT_EQ(crlf.width, two.width);
}

TEST(RenderTextToImage, RefusesWhatHasNoImage) {
  Capture capture;
  EXPECT_FALSE(PdFontUtils::RenderTextToImage(Face(u"Arial", 0), u"A", 0, nullptr, &capture));
  EXPECT_FALSE(PdFontUtils::RenderTextToImage(Face(u"Arial", -12), u"A", 0, nullptr, &capture));
  EXPECT_FALSE(PdFontUtils::RenderTextToImage(Face(u"Arial", 12), u"", 0, nullptr, &capture));
  EXPECT_EQ(capture.calls, 0);
  // Measuring alone needs no callback.
  PdFontUtils::TextRect rect;
  EXPECT_TRUE(PdFontUtils::MeasureText(Face(u"Arial", 12), u"A", 0, rect));
  EXPECT_GT(rect.right, 0);
}

TEST(RenderTextToImage, TheSharedBufferOnlyGrows) {
  // The buffer outlives single calls, so it is released first; a larger one left by an earlier
  // test would hide the growth measured here.
  PdFontUtils::ReleaseSharedBitmap();
  Capture capture;
  ASSERT_TRUE(PdFontUtils::RenderTextToImage(Face(u"Arial", 60), u"Large text", 0, nullptr, &capture));
  const std::size_t large = PdFontUtils::GetSharedBufferSize();
  EXPECT_GE(large, static_cast<std::size_t>(capture.bytesPerRow) * capture.height);
  ASSERT_TRUE(PdFontUtils::RenderTextToImage(Face(u"Arial", 10), u"s", 0, nullptr, &capture));
  EXPECT_EQ(PdFontUtils::GetSharedBufferSize(), large);
  // A small text after a large one is drawn on a clean page.
  EXPECT_EQ(capture.data[static_cast<std::size_t>(capture.bytesPerRow) * capture.height - 1], 255);
  PdFontUtils::ReleaseSharedBitmap();
  EXPECT_EQ(PdFontUtils::GetSharedBufferSize(), 0u);
}

// Breaks separate lines rather than end them, so there is one piece more than there are breaks: a
// text with two breaks, the second at its end, gives a third, empty piece, and an empty text gives
// one empty piece. A backslash not followed by n stays in its line.
TEST(SplitTextLines, EscapedAndRealBreaksAndTheLastPiece) {
  struct Case {
    kestor_ustring text;
    std::vector<kestor_ustring> lines;
  };
  const Case cases[] = {
      {u"", {u""}},
      {u"one", {u"one"}},
      {u"a\\nb", {u"a", u"b"}},
      {u"a\nb\n", {u"a", u"b", u""}},
      {u"\\n", {u"", u""}},
      {u"a\\b", {u"a\\b"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SplitTextLines(c.text), c.lines) << c.text.ToUtf8();
  }
  // Joining writes real breaks, so an escaped break does not come back as typed, but splitting the
  // result gives the same pieces again.
  EXPECT_EQ(JoinTextLines({u"a", u"b", u""}), kestor_ustring(u"a\nb\n"));
}

TEST(GetFaceMetrics, RatiosOfTheCell) {
  double ratios[5] = {};
  ASSERT_TRUE(GetFaceMetrics(u"Arial", ratios));
  // Entries 0 and 3 divide one whole between them, so they can only change together.
  EXPECT_NEAR(ratios[0] + ratios[3], 1.0, 1e-9);
  EXPECT_GT(ratios[4], 0.5);
}

}  // namespace font_rendering_test
