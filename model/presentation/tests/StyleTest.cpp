/*
 * Checks how Style behaves as a store of values keyed by numeric id: its defaults, copying,
 * comparison, XML form, and the answers it derives from those values. The tests build Style
 * objects on the stack and pass in heap objects such as edges, watermark lists and images, then
 * look at what a copy, a removal or a read leaves behind. Setting a real value discards the cached
 * thumbnail, so the order of SetProperty and SetThumbnail matters. The thumbnail maker is shared
 * beyond a single Style, so the test that installs one also has to take it out again.
 */
#include "ImageRep.h"
#include "NPREdge.h"
#include "RenderingOptions.h"
#include "Style.h"
#include "StyleTestSupport.h"
#include "XmlNamespaces.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace presentation_test;
using namespace style_test;
using kestor::NPREdge;
using kestor::Style;
using kestor::XmlVariant;

class StyleTest : public EntityTest {
 protected:
  // GoogleTest constructs a new fixture for every test, so undo recording is already off before a
  // test body creates its first Style.
  StyleTest() { DisableUndoRecording(); }
};

// Returns a raw heap pointer that no test deletes; it goes either to SetThumbnail or back to the
// caller of MakeThumbnail.
kestor::imageutils::ImageRep* SmallStyleImage() {
  auto* image = new kestor::imageutils::ImageRep;
  image_test::MakeGradient(*image, 2, 2, kestor::imageutils::kPixelRGB);
  return image;
}

// The parameter type converts edge and watermark list pointers to their common base first, so both
// reach the variant through the same constructor.
XmlVariant StyleObjectValue(kestor::XMLSerializableObjectBase* object) { return XmlVariant(object); }

TEST_F(StyleTest, NewStyleHoldsTheFortyNineRenderingDefaults) {
  Style style;
  EXPECT_EQ(style.GetPropertyCount(), 49u);
  EXPECT_FALSE(style.HasProperty(kestor::kStyleNPREdge));
  EXPECT_FALSE(style.HasProperty(kestor::kStyleWatermarkList));
  for (int32_t unused : {1003, 7006, 7007, 7009}) EXPECT_FALSE(style.HasProperty(unused));
  // Signed, because the table compares against properties of type kInt; an unsigned colour with
  // its top bit set would give a different double.
  const auto packed = [](uint8_t r, uint8_t g, uint8_t b) {
    return static_cast<int32_t>(CColor::FromRGBA(r, g, b, 255).GetPacked());
  };
  struct Expected {
    int32_t id;
    XmlVariant::Type type;
    // One column serves integers, booleans and fractions, as a double holds any 32-bit integer
    // exactly.
    double value;
  };
  const Expected table[] = {
      {1000, XmlVariant::kInt, 1},    {1001, XmlVariant::kInt, 0},     {1005, XmlVariant::kInt, 8},
      {1006, XmlVariant::kBool, 1},   {1009, XmlVariant::kInt, 4},     {1016, XmlVariant::kBool, 1},
      {2001, XmlVariant::kInt, 2},    {2002, XmlVariant::kInt, static_cast<double>(packed(225, 225, 200))},
      {2008, XmlVariant::kDouble, 0.65}, {4001, XmlVariant::kInt, static_cast<double>(packed(140, 165, 255))},
      {4005, XmlVariant::kInt, 50},   {5000, XmlVariant::kBool, 1},    {7003, XmlVariant::kInt,
                                                                          static_cast<double>(packed(102, 110, 141))},
      {7013, XmlVariant::kInt, 3},    {7016, XmlVariant::kInt, static_cast<double>(packed(0, 0, 0))},
      {8001, XmlVariant::kDouble, 1.0}, {8003, XmlVariant::kDouble, 0.8},
  };
  for (const Expected& e : table) {
    SCOPED_TRACE(e.id);
    const XmlVariant value = style.GetProperty(e.id);
    EXPECT_EQ(value.GetType(), e.type);
    EXPECT_DOUBLE_EQ(value.ToDouble() + (e.type == XmlVariant::kBool && value.ToBool() ? 1 : 0), e.value);
  }
  // The effective colours of the system: never the 0 the options store.
  CRenderingOptions* options = new CRenderingOptions;
  // These two depend on the system, so they are compared with a newly made options object instead
  // of fixed numbers in the table.
  EXPECT_EQ(style.GetProperty(4000).ToUInt(), options->GetBackgroundColor().GetPacked());
  EXPECT_EQ(style.GetProperty(1014).ToUInt(), options->GetForegroundColor().GetPacked());
  EXPECT_NE(style.GetProperty(4000).ToUInt(), 0u);
  options->Erase();
  // The static id list must stay in step with the defaults a new Style holds; a change to one of
  // them breaks one of the two counts of 49.
  EXPECT_EQ(Style::GetRenderingPropertyIds().size(), 49u);
}

TEST_F(StyleTest, SettingEmptyValuesChangesNothingAndRealOnesDropTheThumbnail) {
  Style style;
  style.SetThumbnail(SmallStyleImage());
  style.SetProperty(4002, XmlVariant());
  EXPECT_NE(style.GetThumbnail(false), nullptr);
  EXPECT_FALSE(style.GetProperty(4002).ToBool());
  style.SetProperty(4002, true);
  EXPECT_EQ(style.GetThumbnail(false), nullptr);
  EXPECT_TRUE(style.GetProperty(4002).ToBool());
  // The result tells whether there was anything to remove: 1003 is not among the defaults, 4002
  // is.
  EXPECT_FALSE(style.RemoveProperty(1003));
  EXPECT_TRUE(style.RemoveProperty(4002));
  EXPECT_FALSE(style.HasProperty(4002));
  // Pins the upper edge of block 4: 4999 / 1000 is 4, but 5000 / 1000 is 5.
  EXPECT_TRUE(Style::IsInBlock(4999, 4));
  EXPECT_FALSE(Style::IsInBlock(5000, 4));
}

TEST_F(StyleTest, CopiesCompareTheirObjectsByContent) {
  Style source;
  source.SetName(u"Sketch");
  source.SetThumbnail(SmallStyleImage());
  source.RemoveProperty(4002);
  auto* edge = new NPREdge;
  edge->SetLengths({64});
  source.SetProperty(kestor::kStyleNPREdge, StyleObjectValue(edge));
  source.SetProperty(9999, 12);  // unknown ids travel too
  // Set again because storing the edge and 9999 dropped the earlier image; without this the copy
  // would have no thumbnail to receive.
  source.SetThumbnail(SmallStyleImage());

  Style copy(source);
  EXPECT_EQ(copy.GetName().ToUtf8(), "Sketch");
  ASSERT_NE(copy.GetThumbnail(false), nullptr);
  EXPECT_TRUE(copy.HasProperty(4002));  // back at its default
  // ASSERT rather than EXPECT, since the edge is dereferenced further down.
  ASSERT_NE(copy.GetNPREdge(), nullptr);
  EXPECT_NE(copy.GetNPREdge(), edge);  // a copy of its own

  // The source lost 4002 while the copy regained it, so the two match only once the source holds
  // the default, false, again.
  source.SetProperty(4002, false);
  EXPECT_TRUE(copy.IsEqual(source));
  copy.SetName(u"Other");
  EXPECT_FALSE(copy.IsEqual(source));
  // The name counts for IsEqual but not for HasSameProperties.
  EXPECT_TRUE(copy.HasSameProperties(source));
  // Edits the copy's edge in place through the returned pointer. The two edges were equal by
  // content despite different addresses, and the width now separates them.
  copy.GetNPREdge()->SetWidth(3);
  EXPECT_FALSE(copy.HasSameProperties(source));

  // A value of another kind under 1013 is copied and compared as a plain value.
  Style plain;
  plain.SetProperty(kestor::kStyleNPREdge, 7);
  EXPECT_EQ(plain.GetNPREdge(), nullptr);
  Style plainCopy(plain);
  EXPECT_EQ(plainCopy.GetProperty(kestor::kStyleNPREdge).ToInt(), 7);
  EXPECT_TRUE(plainCopy.HasSameProperties(plain));
  // Checked from both sides, because an integer and an edge under the same id must differ
  // whichever style does the comparing.
  EXPECT_FALSE(plainCopy.HasSameProperties(source));
  EXPECT_FALSE(source.HasSameProperties(plainCopy));

  Style replaced;
  replaced.SetName(u"Mine");
  replaced.ReplaceProperties(source);
  EXPECT_EQ(replaced.GetName().ToUtf8(), "Mine");
  EXPECT_TRUE(replaced.HasSameProperties(source));
}

TEST_F(StyleTest, ScreenImagesShowOnlyWithAListThatHasEntries) {
  HeldPicture picture(Picture());
  auto* held = new CWatermark;  // erased with the last list that holds it
  Style style;
  EXPECT_FALSE(style.DisplaysWatermark());  // 5000 true, no list
  style.SetProperty(kestor::kStyleWatermarkList, StyleObjectValue(new CWatermarkList));
  // An empty list is reported as null, so callers need only one check.
  EXPECT_EQ(style.GetWatermarkList(), nullptr);  // empty
  EXPECT_FALSE(style.DisplaysWatermark());
  style.SetProperty(kestor::kStyleWatermarkList, StyleObjectValue(new CWatermarkList(std::vector<CWatermark*>{nullptr, held})));
  EXPECT_TRUE(style.DisplaysWatermark());
  style.SetProperty(kestor::kStyleDisplayWatermarks, false);
  EXPECT_FALSE(style.DisplaysWatermark());
  // With the flag absent the list alone decides: a missing 5000 counts as true.
  style.RemoveProperty(kestor::kStyleDisplayWatermarks);
  EXPECT_TRUE(style.DisplaysWatermark());

  Style copy(style);  // 5000, which the style lacks, comes back at its default in the copy
  EXPECT_FALSE(copy.HasSameProperties(style));
  style.SetProperty(kestor::kStyleDisplayWatermarks, true);
  // The copy gets a list of its own, but both lists refer to the same watermark, hence the use
  // count of 2.
  EXPECT_NE(copy.GetWatermarkList(), style.GetWatermarkList());
  EXPECT_EQ(held->GetUseCount(), 2);  // each list holds it
  EXPECT_TRUE(copy.HasSameProperties(style));
}

TEST_F(StyleTest, FastModeling) {
  struct Case {
    const char* name;
    std::vector<std::pair<int32_t, XmlVariant>> set;
    bool fast;
  };
  // Rows override only the ids they name; the rest keep their defaults. "Edges of type 1" and
  // "plain edges" differ just in 1001 (1 against the default 0), and the two transparency rows
  // just in 2006, so each pair isolates the value that tips the result.
  const Case cases[] = {
      {"plain", {{1006, false}, {1000, 0}, {2001, 0}}, true},
      {"silhouettes", {{1006, true}, {1000, 0}, {2001, 0}}, false},
      {"edges with depth cue", {{1006, false}, {1000, 1}, {1008, true}}, false},
      {"edges of type 1", {{1006, false}, {1000, 1}, {1001, 1}, {2001, 0}}, false},
      {"plain edges", {{1006, false}, {1000, 1}, {2001, 0}}, true},
      {"sorted transparency", {{1006, false}, {1000, 0}, {2001, 2}, {2005, true}, {2006, 1}}, false},
      {"unsorted transparency", {{1006, false}, {1000, 0}, {2001, 2}, {2005, true}, {2006, 0}}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new Style per case keeps the overrides of one row out of the next.
    Style style;
    for (const auto& [id, value] : c.set) style.SetProperty(id, value);
    EXPECT_EQ(style.IsFastModeling(), c.fast);
  }
}

TEST_F(StyleTest, XmlRoundTripAndPartialReads) {
  Style style;
  style.SetName(u"Blue");
  // The angle brackets make the round trip depend on correct XML escaping.
  style.SetDescription(u"for <plans>");
  style.SetProperty(4001, CColor::FromRGBA(1, 2, 3, 255));
  auto* edge = new NPREdge;
  edge->SetLengths({10});
  edge->SetPrototypeCount(1);
  style.SetProperty(kestor::kStyleNPREdge, StyleObjectValue(edge));
  const std::string text =
      XmlText(kestor::xmlns::kStyle, nullptr, [&](kestor::IXMLOutput& out) { EXPECT_TRUE(out.WriteObject(&style)); });
  EXPECT_NE(text.find("xmlns:t=\"http://schemas.plandrix.org/schemas/1.0/types\""), std::string::npos);

  Style back;
  // Leaves a gap in the target, so equality afterwards shows that reading restores an entry it
  // lacked.
  back.RemoveProperty(4002);
  ReadXml(text, nullptr, [&](kestor::IXMLInput& in) { EXPECT_TRUE(in.ReadObject(&back)); });
  EXPECT_TRUE(back.IsEqual(style));
  ASSERT_NE(back.GetNPREdge(), nullptr);

  // An item without id and one whose value does not read: the others are stored.
  const std::string ns = kestor::xmlns::kStyle;
  const std::string types = kestor::xmlns::kTypes;
  const std::string doc = "<root xmlns:s=\"" + ns + "\" xmlns:t=\"" + types +
                          "\" name=\"N\" desc=\"D\"><s:item><t:variant type=\"4\">5</t:variant></s:item>"
                          "<s:item id=\"4005\"><t:variant type=\"4\">x</t:variant></s:item>"
                          "<s:item id=\"9000\"><t:variant type=\"4\">77</t:variant></s:item></root>";
  Style partial;
  // Read reports failure yet keeps what it could parse: the name and 9000 arrive, while 4005 stays
  // at its default of 50 because "x" is no number.
  ReadXml(doc, nullptr, [&](kestor::IXMLInput& in) { EXPECT_FALSE(partial.Read(in)); });
  EXPECT_EQ(partial.GetName().ToUtf8(), "N");
  EXPECT_EQ(partial.GetProperty(9000).ToInt(), 77);
  EXPECT_EQ(partial.GetProperty(4005).ToInt(), 50);
}

class CountingThumbnailMaker final : public kestor::IStyleThumbnailMaker {
 public:
  kestor::imageutils::ImageRep* MakeThumbnail(Style&) override {
    ++calls;
    return SmallStyleImage();
  }
  int calls = 0;
};

TEST_F(StyleTest, ThumbnailsComeFromTheInstalledMakerOnRequest) {
  Style style;
  EXPECT_EQ(style.GetThumbnail(true), nullptr);  // no maker installed
  CountingThumbnailMaker maker;
  // The maker lives on this test's stack, so it must be uninstalled before the test ends, or a
  // dangling pointer would remain for later tests.
  kestor::SetStyleThumbnailMaker(&maker);
  EXPECT_EQ(style.GetThumbnail(false), nullptr);
  kestor::imageutils::ImageRep* made = style.GetThumbnail(true);
  EXPECT_NE(made, nullptr);
  // The second request returns the same image and the count stays at 1, so the first result was
  // kept by the style.
  EXPECT_EQ(style.GetThumbnail(true), made);
  EXPECT_EQ(maker.calls, 1);
  kestor::SetStyleThumbnailMaker(nullptr);
}

}  // namespace
