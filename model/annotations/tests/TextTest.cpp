/*
 * Checks how texts and text styles are stored, read back from older record versions, given fonts,
 * converted between leader types, transformed and validated. The record tests join small byte
 * helpers into a record, run Serialize through StoreFor or LoadWith, and compare bytes or fields;
 * overriding one class's version in the version map sends the reader down an older path. Tests
 * that need a style put a StyledModel on the stack, which is the active model until it leaves
 * scope. Fonts are reference counted, so several tests compare counts and give up fonts by hand
 * before the holders go.
 */
#include "AnnotationTestSupport.h"

#include "Archive.h"
#include "BackReferenceTable.h"
#include "Edge.h"
#include "Exception.h"
#include "ModelContext.h"
#include "Text.h"
#include "TextStyle.h"
#include "Transformation3d.h"
#include "Vertex.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

namespace annotation_test {
namespace text_test {

using archive_test::ArchiveCause;
using archive_test::Concat;
using archive_test::Int32Bytes;
using archive_test::StringBytes;
using kestor::geometry::CPoint3d;
using kestor::geometry::CTransformation3d;
using kestor::geometry::CUnitVector3d;
using kestor::geometry::CVector3d;
using kestor::mfc::CArchive;
using kestor::utils::CColor;

class TextTest : public EntityTest {
 protected:
  TextTest() { DisableUndoRecording(); }
};

// A model with a text style, active for the test.
class StyledModel final : public FontModelDouble {
 public:
  // The model becomes active before its style is built. The base double's fields then point at the
  // style and its two fonts without owning them; the unique_ptr is the style's owner.
  StyledModel() {
    SetActiveModel(this);
    style = std::make_unique<CTextStyle>(this);
    textStyle = style.get();
    textFont = style->PeekFont();
    secondTextFont = style->PeekSecondFont();
  }
  // The order matters: the style gives up both fonts, then is destroyed, and the model stops being
  // active last, so the whole teardown runs while there is still an active model.
  ~StyledModel() override {
    style->SetFont(nullptr, false);
    style->SetSecondFont(nullptr, false);
    style.reset();
    SetActiveModel(nullptr);
  }
  std::unique_ptr<CTextStyle> style;
};

// Compares each component within 1e-9. Points are checked with it too, by subtracting the origin
// CPoint3d() first.
void ExpectVector(const CVector3d& v, double x, double y, double z) {
  EXPECT_NEAR(v.x, x, 1e-9);
  EXPECT_NEAR(v.y, y, 1e-9);
  EXPECT_NEAR(v.z, z, 1e-9);
}

// A null object reference as the archive itself writes it, taken at 19000. The record tests use
// the same bytes for target 3000 as well, so they rely on a null looking alike at both.
Bytes NullReference() {
  return StoreFor(19000, [](CArchive& ar) { ar.WriteObject(nullptr); });
}

// An anchor at a free point as CText version 5 and later store it: two integers, the point, two
// null references and two zero counts. Below version 5 the anchor has another shape, a reference
// and a point.
Bytes FreeAnchorBytes(const CPoint3d& p) {
  return Concat({Int32Bytes(1), Int32Bytes(4), PointBytes(p), NullReference(), NullReference(), Int32Bytes(0),
                 Int32Bytes(0)});
}

Bytes Byte(bool v) { return {static_cast<uint8_t>(v ? 1 : 0)}; }

// Overrides the version of CText alone; the other classes keep what the 19000 map gives them,
// which is why the records read with it start with DrawingPartBytes(19000).
kestor::mfc::CVersionMap* MapWithText(int32_t version) {
  kestor::mfc::CVersionMap* map = RegisteredMapCopy(19000);
  map->SetVersion("CText", version);
  return map;
}

// --- record ---------------------------------------------------------------------------------------

TEST_F(TextTest, RecordAt3000And19000AndRoundTrip) {
  // The string holds a backslash and an n as two characters. Storing leaves them as they are,
  // while reading turns them into a single line break.
  CText text(u"Up\\nDown", CText::kLeaderInModel, AnchorPoint(CPoint3d(1, 2, 3)), CVector3d(4, 5, 6), false);
  text.SetArrowType(3);
  text.SetLeaderLineWidth(2);
  text.SetHideWhenEdgeOn(true);
  text.SetLeaderVisible(false, nullptr);
  text.SetExtensionDirection(CText::kExtendLeft);
  text.SetViewFlag(true);
  text.SetOriginalViewDirection(CUnitVector3d(0, 1, 0));
  // The field order of the current record. The string and the hide flag are parameters because
  // they are the two values that differ when a text that was read is stored again.
  const auto expected = [&](int32_t target, const char* string, bool hide) {
    return Concat({DrawingPartBytes(target), NullReference(), DoubleBytes(0.0), DoubleBytes(0.0),
                   FreeAnchorBytes({1, 2, 3}), PointBytes({4, 5, 6}), PointBytes({0, 1, 0}), Int32Bytes(2),
                   Int32Bytes(2), Byte(false), Byte(hide), Int32Bytes(3), Byte(false), StringBytes(string),
                   Byte(true), Int32Bytes(2)});
  };
  // Apart from the drawing part, which is built for the target, both targets expect the same
  // bytes.
  for (int32_t target : {3000, 19000}) {
    SCOPED_TRACE(target);
    const Bytes record = StoreFor(target, [&](CArchive& ar) { text.Serialize(ar); });
    ASSERT_EQ(record, expected(target, "Up\\nDown", true));

    CText read;
    LoadWith(RegisteredMapCopy(target), record, [&](CArchive& ar) { read.Serialize(ar); });
    EXPECT_EQ(Utf8(read.GetString()), "Up\nDown");
    EXPECT_EQ(read.GetLeaderType(), CText::kLeaderInModel);
    EXPECT_EQ(read.GetAnchor().GetKind(), kAnchorFreePoint);
    ExpectVector(read.GetPoint() - CPoint3d(), 1, 2, 3);
    ExpectVector(read.GetLeaderVector(), 4, 5, 6);
    EXPECT_FALSE(read.IsFrontSide());
    EXPECT_FALSE(read.IsLeaderVisible());
    EXPECT_FALSE(read.GetHideWhenEdgeOn());  // never taken from a file
    EXPECT_TRUE(read.GetViewFlag());
    EXPECT_EQ(read.GetExtensionDirection(), CText::kExtendLeft);
    // No StyledModel is alive here, so the null font reference has no style font to fall back on
    // and stays null.
    EXPECT_EQ(read.GetFont(), nullptr);
    // Written back: the line break itself, and the flag as false.
    EXPECT_EQ(StoreFor(target, [&](CArchive& ar) { read.Serialize(ar); }), expected(target, "Up\nDown", false));
  }
}

// Older records, each built field by field as its version stored it.
TEST_F(TextTest, OlderRecordsConvertTheirLeaderVectors) {
  // The scale is a field of its own because it is written for versions 3 to 7 alone, and after the
  // vectors rather than next to them.
  struct Case {
    int32_t version;
    int32_t type;
    Bytes anchor;
    Bytes vectors;
    double scale;
    CVector3d expected;
  };
  // The anchor as stored below version 5 when it hangs on no element: a null reference and the
  // point, here the origin.
  const Bytes noElement = Concat({NullReference(), PointBytes({0, 0, 0})});
  // At version 5 with type 1, (2, 3, 0) at scale 2 gives (4, -6, 0): the components are multiplied
  // and y changes sign. At version 7 the same vector with scale 5 stays (2, 3, 0). The vectors (7,
  // 7, 7) and (9, 9, 9) belong to the leader type not in use, so taking the wrong slot shows up at
  // once. In the version 4 case the anchor is the origin, so the difference equals the stored
  // point (5, 6, 7).
  const Case cases[] = {
      // Below 3 there is no scale: a view-axes vector ends at zero.
      {1, 1, noElement, Concat({PointBytes({2, 3, 0}), PointBytes({7, 7, 7})}), 0.0, {0, 0, 0}},
      // Below 5 a model-axes vector runs from the anchor to the stored point.
      {4, 2, noElement, Concat({PointBytes({9, 9, 9}), PointBytes({5, 6, 7})}), 2.0, {5, 6, 7}},
      // At 5 the second vector is the model-axes one, the first the view-axes one.
      {5, 2, FreeAnchorBytes({1, 1, 1}), Concat({PointBytes({2, 3, 0}), PointBytes({8, 8, 8})}), 2.0, {8, 8, 8}},
      {5, 1, FreeAnchorBytes({1, 1, 1}), Concat({PointBytes({2, 3, 0}), PointBytes({8, 8, 8})}), 2.0, {4, -6, 0}},
      // From 7 a view-axes vector is kept as stored, the scale read and left.
      {7, 1, FreeAnchorBytes({1, 1, 1}), PointBytes({2, 3, 0}), 5.0, {2, 3, 0}},
      {8, 2, FreeAnchorBytes({1, 1, 1}), PointBytes({1, 2, 3}), 0.0, {1, 2, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    const int32_t v = c.version;
    Bytes record = DrawingPartBytes(19000);
    // The font reference exists from version 4 on; in older records the screen position follows
    // the drawing part directly.
    if (v >= 4) record = Concat({record, NullReference()});
    record = Concat({record, DoubleBytes(0.25), DoubleBytes(0.75), c.anchor, c.vectors, PointBytes({0, 0, 1})});
    // The scale sits between the original view direction and the leader type, so reading it at the
    // wrong version would shift the fields after it.
    if (v >= 3 && v <= 7) record = Concat({record, DoubleBytes(c.scale)});
    record = Concat({record, Int32Bytes(static_cast<uint32_t>(c.type)), Int32Bytes(3), Byte(true), Byte(true),
                     Int32Bytes(2)});
    // The leader's visibility was added at version 2. A version 1 text has no such byte and reads
    // as visible, which is what the v < 2 check below expects.
    if (v >= 2) record = Concat({record, Byte(false)});
    record = Concat({record, StringBytes("a\\nb")});
    // The view flag follows the string from version 8 on; older texts read it as false.
    if (v >= 8) record = Concat({record, Byte(true)});

    CText read;
    LoadWith(MapWithText(v), record, [&](CArchive& ar) { read.Serialize(ar); });
    ExpectVector(read.GetLeaderVector(), c.expected.x, c.expected.y, c.expected.z);
    EXPECT_EQ(read.GetLeaderType(), c.type);
    EXPECT_EQ(read.GetLeaderLineWidth(), 3);
    EXPECT_EQ(read.GetArrowType(), 2);
    // The record holds true for this flag, so false shows that the stored byte was consumed but
    // not taken over.
    EXPECT_FALSE(read.GetHideWhenEdgeOn());
    EXPECT_EQ(read.IsLeaderVisible(), v < 2);
    EXPECT_EQ(read.GetViewFlag(), v >= 8);
    // None of these versions stores an extension direction, so it keeps its default of 0.
    EXPECT_EQ(read.GetExtensionDirection(), 0);
    EXPECT_EQ(Utf8(read.GetString()), "a\nb");
    double x = 0, y = 0;
    read.GetScreenPosition(x, y);
    EXPECT_EQ(x, 0.25);
    EXPECT_EQ(y, 0.75);
  }
}

// The bytes end with the drawing part, so a reader that went on to any text field would run off
// the end. The text keeps its defaults, a screen text with an empty string.
TEST_F(TextTest, VersionZeroReadsTheDrawingPartOnly) {
  CText read;
  LoadWith(MapWithText(0), DrawingPartBytes(19000), [&](CArchive& ar) { read.Serialize(ar); });
  EXPECT_EQ(read.GetLeaderType(), CText::kScreenText);
  EXPECT_EQ(Utf8(read.GetString()), "");
}

// Below version 5 the anchor is a drawing element and a point: an edge gives an edge anchor there;
// a null font takes the text style's font with a reference.
TEST_F(TextTest, Version4EdgeAnchorAndTheStyleFont) {
  // Has to be alive during the load, since the null font reference in the record is replaced by
  // the font of the active model's style.
  StyledModel model;
  CPdFont* styleFont = model.style->GetFont();
  const int32_t before = styleFont->GetRefCount();
  auto* start = new CVertex(CPoint3d(0, 0, 0));
  auto* end = new CVertex(CPoint3d(10, 0, 0));
  auto* edge = new CEdge(start, end, false);
  // The record is written in three pieces because the edge has to go through WriteObject of the
  // same archive; only the plain fields around it can be prepared as bytes.
  const Bytes record = StoreFor(19000, [&](CArchive& ar) {
    const Bytes head = Concat({DrawingPartBytes(19000), NullReference(), DoubleBytes(0), DoubleBytes(0)});
    ar.Write(head.data(), static_cast<uint32_t>(head.size()));
    ar.WriteObject(edge);
    // The anchor point (4, 0, 0) comes first, then the two vectors. For type 2 the second one, (4,
    // 5, 0), is the end point of the leader, so the leader vector is (4, 5, 0) - (4, 0, 0) = (0,
    // 5, 0).
    const Bytes tail = Concat({PointBytes({4, 0, 0}), PointBytes({9, 9, 9}), PointBytes({4, 5, 0}),
                               PointBytes({0, 0, 1}), DoubleBytes(1.0), Int32Bytes(2), Int32Bytes(1), Byte(true),
                               Byte(false), Int32Bytes(0), Byte(true), StringBytes("e")});
    ar.Write(tail.data(), static_cast<uint32_t>(tail.size()));
  });
  // The written edge is deleted before the vertices it was built on, and before the load, so what
  // is checked below are the objects the archive made.
  delete edge;
  delete start;
  delete end;

  auto read = std::make_unique<CText>();
  LoadWith(MapWithText(4), record, [&](CArchive& ar) { read->Serialize(ar); });
  EXPECT_EQ(read->GetFont(), styleFont);
  EXPECT_EQ(styleFont->GetRefCount(), before + 1);
  EXPECT_EQ(read->GetAnchor().GetKind(), kAnchorEdgePoint);
  // On an edge the anchor keeps a fraction of the length rather than a place: 4 of 10 is 0.4. The
  // text's own GetPoint turns it back into (4, 0, 0).
  EXPECT_NEAR(read->GetAnchor().GetPoint().x, 0.4, 1e-12);
  ExpectVector(read->GetPoint() - CPoint3d(), 4, 0, 0);
  ExpectVector(read->GetLeaderVector(), 0, 5, 0);
  // The leader text is a referrer of its edge.
  auto* readEdge = kestor::mfc::DynamicDowncast<CEdge>(read->GetAnchor().GetLeaf1());
  ASSERT_NE(readEdge, nullptr);
  EXPECT_TRUE(model.GetBackReferenceTable().HasEntry(readEdge));
  // Detaching has to come while the edge still exists; it takes the edge's entry out of the
  // model's table before both sides are deleted.
  read->DetachReferences();
  EXPECT_FALSE(model.GetBackReferenceTable().HasEntry(readEdge));
  read->SetFont(static_cast<CPdFont*>(nullptr), false);
  EXPECT_EQ(styleFont->GetRefCount(), before);
  read.reset();
  // The vertices are fetched while the edge is there to ask, because it is deleted first.
  CVertex* readStart = readEdge->GetStartVertex();
  CVertex* readEnd = readEdge->GetEndVertex();
  delete readEdge;
  delete readStart;
  delete readEnd;
}

TEST_F(TextTest, DamagedRecordsAreArchiveErrors) {
  // Ends right after the anchor's two null references, where the reader expects the first instance
  // count, so each case goes wrong at the counts or just behind them.
  const Bytes head = Concat({DrawingPartBytes(19000), NullReference(), DoubleBytes(0), DoubleBytes(0),
                             Int32Bytes(1), Int32Bytes(4), PointBytes({0, 0, 0}), NullReference(), NullReference()});
  const Bytes cases[] = {
      Concat({head, Int32Bytes(0xFFFFFFFFu)}),                  // a negative instance count
      Concat({head, Int32Bytes(0x10000000u), Int32Bytes(0)}),  // more instances than bytes left
      Concat({head, Int32Bytes(0)}),                           // cut short after the counts
  };
  // The second count is 0x10000000 with four bytes left, so it has to be refused against the
  // remaining length. Which archive cause is given does not matter here; -1 would mean that none
  // was raised.
  for (const Bytes& bytes : cases) {
    CText read;
    EXPECT_NE(ArchiveCause([&] { LoadWith(MapWithText(9), bytes, [&](CArchive& ar) { read.Serialize(ar); }); }), -1);
  }
}

// --- text style -------------------------------------------------------------------------------------

TEST_F(TextTest, StyleRecordByTargetAndRoundTrip) {
  StyledModel model;
  CTextStyle& style = *model.style;
  style.SetLeaderType(1);
  style.SetArrowType(4);
  style.SetOptionFlag(false);
  style.SetLeaderTextColor(CColor::FromRGBA(10, 20, 30, 255));
  style.SetScreenTextColor(CColor::FromRGBA(40, 50, 60, 255));
  CPdFont* screenFont = model.HeldFont(u"Courier");
  // Makes the second font differ from the first, so that a record mixing up the two would not
  // pass.
  style.SetSecondFont(screenFont, true);
  // 3000 and 5000 store the shorter style record, 6000 and 19000 the one with a screen colour and
  // a second font.
  for (int32_t target : {3000, 5000, 6000, 19000}) {
    SCOPED_TRACE(target);
    const Bytes record = StoreFor(target, [&](CArchive& ar) { style.Serialize(ar); });
    // The expected record also goes through an archive, because the fonts are stored as objects
    // and their tags depend on what that archive has written before.
    const Bytes expected = StoreFor(target, [&](CArchive& ar) {
      const Bytes head = EntityPartBytes(target);
      ar.Write(head.data(), static_cast<uint32_t>(head.size()));
      ar.WriteObject(style.PeekFont());
      const Bytes fields = Concat({Int32Bytes(1), Int32Bytes(1), Byte(false), Int32Bytes(4), Byte(false),
                                   {10, 20, 30, 255}});
      ar.Write(fields.data(), static_cast<uint32_t>(fields.size()));
      // The screen colour and the second font come last, so the shorter record is simply the
      // longer one without its end.
      if (target >= 6000) {
        const Bytes screen = {40, 50, 60, 255};
        ar.Write(screen.data(), 4);
        ar.WriteObject(screenFont);
      }
    });
    ASSERT_EQ(record, expected);

    CTextStyle read;
    LoadWith(RegisteredMapCopy(target), record, [&](CArchive& ar) { read.Serialize(ar); });
    ASSERT_NE(read.PeekFont(), nullptr);
    EXPECT_EQ(Utf8(read.PeekFont()->GetFaceName()), "Tahoma");
    EXPECT_EQ(read.GetLeaderType(), 1);
    EXPECT_EQ(read.GetArrowType(), 4);
    EXPECT_FALSE(read.GetOptionFlag());
    EXPECT_EQ(read.GetLeaderTextColor(), CColor::FromRGBA(10, 20, 30, 255));
    if (target >= 6000) {
      EXPECT_EQ(read.GetScreenTextColor(), CColor::FromRGBA(40, 50, 60, 255));
      EXPECT_EQ(Utf8(read.PeekSecondFont()->GetFaceName()), "Courier");
      // Two separate fonts were read, each held by one slot. In the other branch one font fills
      // both slots and so counts 2.
      EXPECT_EQ(read.PeekFont()->GetRefCount(), 1);
    } else {
      // Version 4: the screen colour and second font are the leader ones, both counted.
      EXPECT_EQ(read.GetScreenTextColor(), read.GetLeaderTextColor());
      EXPECT_EQ(read.PeekSecondFont(), read.PeekFont());
      EXPECT_EQ(read.PeekFont()->GetRefCount(), 2);
    }
    read.SetFont(nullptr, false);
    read.SetSecondFont(nullptr, false);
  }
  // Gives back the reference that came with HeldFont. The style's own reference to this font goes
  // later, in the model's destructor.
  screenFont->Release();
}

TEST_F(TextTest, OldStyleRecords) {
  StyledModel model;
  // The part both old versions share: leader type 1, line width 2, the option flag, arrow type 4
  // and one more flag. Version 3 puts the font before it and a colour after it; version 1 stores
  // nothing else.
  const Bytes fields = Concat({Int32Bytes(1), Int32Bytes(2), Byte(false), Int32Bytes(4), Byte(false)});
  // Version 3: the font inline, bold before italic, found in the active model's manager.
  {
    kestor::mfc::CVersionMap* map = RegisteredMapCopy(3000);
    map->SetVersion("CTextStyle", 3);
    CTextStyle read;
    LoadWith(map, Concat({StringBytes("Arial"), Int32Bytes(14), Byte(true), Byte(false), StringBytes("x"), fields,
                          {200, 0, 0, 255}}),
             [&](CArchive& ar) { read.Serialize(ar); });
    CPdFont* font = read.PeekFont();
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->GetParent(), model.manager);
    EXPECT_EQ(Utf8(font->GetFaceName()), "Arial");
    EXPECT_TRUE(font->IsBold());
    EXPECT_FALSE(font->IsItalic());
    EXPECT_EQ(font->GetPointSize(), 14);
    // The single font serves as first and second font, and each slot counts it once.
    EXPECT_EQ(font->GetRefCount(), 2);
    EXPECT_EQ(read.GetScreenTextColor(), CColor::FromRGBA(200, 0, 0, 255));
    read.SetFont(nullptr, false);
    read.SetSecondFont(nullptr, false);
  }
  // Version 1: no font, and black leaders.
  {
    kestor::mfc::CVersionMap* map = RegisteredMapCopy(3000);
    map->SetVersion("CTextStyle", 1);
    CTextStyle read;
    // Set to something other than black first, so that the black found after the load must come
    // from the reading and not from a default.
    read.SetLeaderTextColor(CColor::FromRGBA(1, 2, 3, 4));
    LoadWith(map, fields, [&](CArchive& ar) { read.Serialize(ar); });
    EXPECT_EQ(read.PeekFont(), nullptr);
    EXPECT_EQ(read.GetLeaderTextColor(), CColor::FromRGBA(0, 0, 0, 255));
    EXPECT_EQ(read.GetLineWidth(), 2);
  }
}

TEST_F(TextTest, StyleDefaultsAndEnsureFonts) {
  StyledModel model;
  CPdFont* font = model.style->PeekFont();
  ASSERT_NE(font, nullptr);
  EXPECT_EQ(Utf8(font->GetFaceName()), "Tahoma");
  EXPECT_EQ(font->GetPointSize(), 12);
  EXPECT_EQ(model.style->PeekSecondFont(), font);
  // A new style puts the same font in both slots and takes a reference for each.
  EXPECT_EQ(font->GetRefCount(), 2);
  EXPECT_EQ(model.style->GetArrowType(), 3);
  EXPECT_EQ(model.style->GetLeaderType(), 2);
  EXPECT_EQ(GetActiveTextStyle(), model.style.get());

  // A style from the archive's create function has no model until the model's read gives it.
  CTextStyle orphan;
  orphan.EnsureFonts();
  // A StyledModel is active at this point, yet EnsureFonts does not turn to it; the style needs a
  // model of its own through SetFontModel.
  EXPECT_EQ(orphan.PeekFont(), nullptr);
  orphan.SetFontModel(&model);
  orphan.EnsureFonts();
  EXPECT_EQ(orphan.PeekFont(), font);
  // The two references of the model's style plus two for the orphan's slots, since the existing
  // font is shared instead of a second one being made.
  EXPECT_EQ(font->GetRefCount(), 4);
  orphan.SetFont(nullptr, false);
  orphan.SetSecondFont(nullptr, false);
}

// --- fonts of texts ---------------------------------------------------------------------------------

TEST_F(TextTest, FontsAreCountedAndCopiesShareThem) {
  StyledModel model;
  CPdFont* font = model.HeldFont(u"Verdana");
  auto* text = new CText(u"t", 0.5, 0.5);
  // A text without a font of its own shows the font of the active style.
  EXPECT_EQ(text->GetEffectiveFont(), model.style->PeekFont());
  text->SetFont(font, true);
  // HeldFont comes with one reference and the text adds the second.
  EXPECT_EQ(font->GetRefCount(), 2);
  EXPECT_EQ(text->GetEffectiveFont(), font);
  EXPECT_EQ(text->GetOwnFont(), font);
  std::unique_ptr<CEntity> copy(text->Clone());
  EXPECT_EQ(static_cast<CText*>(copy.get())->GetFont(), font);
  // The clone points at the same font but adds no reference, so the count stays at 2 with three
  // holders of the pointer.
  EXPECT_EQ(font->GetRefCount(), 2);
  // Through the transfer interface, a font that is not one is none.
  CEntity notAFont;
  // The interface takes an entity, so it can be handed something that is no font. The text then
  // drops its current font, and the count falls from 2 to 1.
  static_cast<IFontedAnnotation*>(text)->SetFont(&notAFont, false);
  EXPECT_EQ(text->GetFont(), nullptr);
  EXPECT_EQ(font->GetRefCount(), 1);
  text->SetFont(font, false);
  // Erasing the text must give back the reference taken one line earlier; the count of 1 is the
  // one from HeldFont.
  EraseNow(text);
  EXPECT_EQ(font->GetRefCount(), 1);
  font->Release();
}

TEST_F(TextTest, ApplyTextStyleTakesTheValuesByKind) {
  StyledModel model;
  CPdFont* screenFont = model.HeldFont(u"Screen");
  // The style starts with one font in both slots; a different second font makes it visible that
  // screen texts take the second and leader texts the first.
  model.style->SetSecondFont(screenFont, false);
  model.style->SetArrowType(2);
  model.style->SetLineWidth(4);
  CText screen(u"s", 0.5, 0.5);
  screen.ApplyTextStyle(model.style.get(), nullptr);
  EXPECT_EQ(screen.GetFont(), screenFont);
  EXPECT_EQ(screen.GetArrowType(), 2);
  EXPECT_EQ(screen.GetLeaderLineWidth(), 4);
  // The style's leader type is 2 by default, but a screen text does not become a leader text by
  // applying a style.
  EXPECT_EQ(screen.GetLeaderType(), CText::kScreenText);

  CText leader(u"l", CText::kLeaderInView, AnchorPoint(CPoint3d()), CVector3d(1, 0, 0), true);
  RecordingContext context;
  // The context is needed here: moving from view axes to the style's model axes is a change of
  // leader type, which is refused without a view.
  leader.ApplyTextStyle(model.style.get(), &context);
  EXPECT_EQ(leader.GetFont(), model.style->PeekFont());
  EXPECT_EQ(leader.GetLeaderType(), CText::kLeaderInModel);
  screen.SetFont(static_cast<CPdFont*>(nullptr), false);
  leader.SetFont(static_cast<CPdFont*>(nullptr), false);
  screenFont->Release();
}

// --- leader types and transforms ----------------------------------------------------------------------

TEST_F(TextTest, ChangeLeaderTypeConvertsOnlyWithAView) {
  CText text(u"t", CText::kLeaderInModel, AnchorPoint(CPoint3d(1, 0, 0)), CVector3d(0, 0, 2), true);
  RecordingContext context;
  context.viewDirection = CVector3d(0, 1, 0);  // looking along y: x right, z up
  // A leader text cannot be made a screen text this way, even with a view; the next call shows
  // that a permitted change is dropped when there is no view to convert by.
  text.ChangeLeaderType(CText::kScreenText, &context);
  EXPECT_EQ(text.GetLeaderType(), CText::kLeaderInModel);
  text.ChangeLeaderType(CText::kLeaderInView, nullptr);
  EXPECT_EQ(text.GetLeaderType(), CText::kLeaderInModel);

  // With z up in this view, the model vector (0, 0, 2) becomes (0, 2, 0) in view axes, and the
  // view's direction is remembered as the original one. Changing back restores (0, 0, 2).
  text.ChangeLeaderType(CText::kLeaderInView, &context);
  EXPECT_EQ(text.GetLeaderType(), CText::kLeaderInView);
  ExpectVector(text.GetLeaderVector(), 0, 2, 0);
  ExpectVector(text.GetOriginalViewDirection(), 0, 1, 0);
  text.ChangeLeaderType(CText::kLeaderInModel, &context);
  ExpectVector(text.GetLeaderVector(), 0, 0, 2);

  CText screen(u"s", 0.5, 0.5);
  screen.ChangeLeaderType(CText::kLeaderInModel, &context);
  EXPECT_EQ(screen.GetLeaderType(), CText::kScreenText);
}

TEST_F(TextTest, PerspectiveViewVectorLiesInThePlaneOfTheAnchor) {
  // The text point lies 10 behind the anchor. Dropping the depth alone would leave x at 1; the
  // projection from the eye gives 1 * 20 / 30.
  CText text(u"t", CText::kLeaderInModel, AnchorPoint(CPoint3d(0, 0, 0)), CVector3d(1, 0, -10), true);
  RecordingContext context;
  context.perspective = true;
  context.eye = CPoint3d(0, 0, 20);
  // The text point is 30 from the eye, the anchor's plane 20: seen at two thirds of its offset.
  ExpectVector(text.GetLeaderVectorInView(context), 2.0 / 3.0, 0, 0);
}

TEST_F(TextTest, HiddenLeaderTakesItsSideFromTheView) {
  RecordingContext context;
  // With the leader hidden, nothing drawn tells the side any more, so it is fixed from the sign of
  // the vector's x in the view: -3 gives left, 3 gives right. Showing the leader again returns the
  // choice to the leader itself.
  for (double x : {-3.0, 3.0}) {
    SCOPED_TRACE(x);
    CText text(u"t", CText::kLeaderInModel, AnchorPoint(CPoint3d()), CVector3d(x, 1, 0), true);
    text.SetLeaderVisible(false, &context);
    EXPECT_FALSE(text.IsLeaderVisible());
    EXPECT_EQ(text.GetExtensionDirection(), x < 0 ? CText::kExtendLeft : CText::kExtendRight);
    text.SetLeaderVisible(true, &context);
    EXPECT_EQ(text.GetExtensionDirection(), CText::kExtendByLeader);
  }
}

TEST_F(TextTest, TransformByModeAndLeaderType) {
  // A quarter turn about z takes (x, y) to (-y, x): the anchor (1, 0, 0) goes to (0, 1, 0) and the
  // vector (0, 2, 0) to (-2, 0, 0).
  const CTransformation3d quarter = CTransformation3d::Rotation(CPoint3d(), CUnitVector3d(0, 0, 1), M_PI / 2);
  RecordingContext context;
  struct Case {
    int32_t mode;
    int32_t type;
    bool withContext;
    CVector3d vector;
    double screenX;
    double screenY;
  };
  // Mode 0 leaves a view-axes vector alone and turns the window place of a screen text as if it
  // were a point, (0.25, 0.5) to (-0.5, 0.25). Mode 2 turns the view-axes vector too, with or
  // without a context, and leaves the window place of a screen text where it was.
  const Case cases[] = {
      {0, CText::kLeaderInModel, false, {-2, 0, 0}, 0.25, 0.5},
      {0, CText::kLeaderInView, false, {0, 2, 0}, 0.25, 0.5},
      {0, CText::kScreenText, false, {0, 2, 0}, -0.5, 0.25},
      {2, CText::kLeaderInModel, false, {-2, 0, 0}, 0.25, 0.5},
      {2, CText::kLeaderInView, false, {-2, 0, 0}, 0.25, 0.5},
      {2, CText::kLeaderInView, true, {-2, 0, 0}, 0.25, 0.5},
      {2, CText::kScreenText, false, {0, 2, 0}, 0.25, 0.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.mode << " " << c.type << " " << c.withContext);
    CText text(u"t", c.type, AnchorPoint(CPoint3d(1, 0, 0)), CVector3d(0, 2, 0), true);
    text.SetScreenPosition(0.25, 0.5);
    text.Transform(quarter, c.mode, c.withContext ? &context : nullptr);
    EXPECT_EQ(text.GetLeaderType(), c.type);
    ExpectVector(text.GetLeaderVector(), c.vector.x, c.vector.y, c.vector.z);
    double x = 0, y = 0;
    text.GetScreenPosition(x, y);
    EXPECT_NEAR(x, c.screenX, 1e-12);
    EXPECT_NEAR(y, c.screenY, 1e-12);
    // A free anchor turns with the text.
    ExpectVector(text.GetPoint() - CPoint3d(), 0, 1, 0);
  }
  // The identity changes nothing.
  CText still(u"t", CText::kLeaderInModel, AnchorPoint(CPoint3d(1, 0, 0)), CVector3d(0, 2, 0), true);
  still.Transform(CTransformation3d(), 0, nullptr);
  ExpectVector(still.GetLeaderVector(), 0, 2, 0);
}

// --- validity ------------------------------------------------------------------------------------------

TEST_F(TextTest, ValidityReportsAndRepairs) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The problem is the message with %s for the text's name, and empty when nothing should be
  // reported. The two numbers are the results expected in report and repair mode; a null repaired
  // function means there is no repaired value to check.
  struct Case {
    const char* name;
    std::function<void(CText&)> damage;
    const char* problem;
    int32_t reported;
    int32_t fixed;
    std::function<bool(const CText&)> repaired;
  };
  // Exact comparison works because the repair sets 0.5 itself rather than computing it.
  const auto screenX = [](const CText& t) {
    double x = 0, y = 0;
    t.GetScreenPosition(x, y);
    return x == 0.5;
  };
  const auto screenY = [](const CText& t) {
    double x = 0, y = 0;
    t.GetScreenPosition(x, y);
    return y == 0.5;
  };
  // The window place has a small tolerance: 1.0005 passes and 1.002 does not. An infinite leader
  // vector is reported but not repaired, so it gives 2 in both modes and its message carries its
  // own line end.
  const Case cases[] = {
      {"x just inside", [](CText& t) { t.SetScreenPosition(1.0005, 0.5); }, "", 0, 0, nullptr},
      {"x outside", [](CText& t) { t.SetScreenPosition(1.002, 0.5); }, "The X offset value for %s is not valid", 1,
       0, screenX},
      {"y not a number", [nan](CText& t) { t.SetScreenPosition(0.5, nan); }, "The Y offset valid for %s is not valid",
       1, 0, screenY},
      {"arrow", [](CText& t) { t.SetArrowType(5); }, "The arrow type for %s is not valid", 1, 0,
       [](const CText& t) { return t.GetArrowType() == 0; }},
      {"leader type", [](CText& t) { t.SetLeaderType(3); }, "The leader type for %s is not valid", 1, 0,
       [](const CText& t) { return t.GetLeaderType() == 0; }},
      {"extension", [](CText& t) { t.SetExtensionDirection(3); }, "The leader extension direction for %s is not valid",
       1, 0, [](const CText& t) { return t.GetExtensionDirection() == 0; }},
      {"leader vector", [](CText& t) { t.SetLeaderVector(CVector3d(std::numeric_limits<double>::infinity(), 0, 0)); },
       "The leader direction for %s is not valid\n", 2, 2, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each mode gets a newly damaged text and an emptied problem list, so neither a repair nor an
    // earlier message leaks into the next check.
    for (int32_t mode : {kValidityReport, kValidityRepair}) {
      CText text(u"t", 0.5, 0.5);
      c.damage(text);
      ClearValidityProblems();
      const int32_t result = text.CheckValidity(mode, nullptr);
      std::string expected = c.problem;
      const std::string name = Utf8(text.GetDisplayName());
      if (const auto at = expected.find("%s"); at != std::string::npos) expected.replace(at, 2, name);
      // A message that already ends its line is taken as it is; the others get " - fixed" in
      // repair mode. The empty message stays empty.
      if (!expected.empty() && expected.back() != '\n') expected += mode == kValidityRepair ? " - fixed\n" : "\n";
      EXPECT_EQ(Problems(), expected);
      EXPECT_EQ(result, mode == kValidityRepair ? c.fixed : c.reported);
      if (mode == kValidityRepair && c.repaired) {
        EXPECT_TRUE(c.repaired(text));
      }
    }
  }
}

// --- registration --------------------------------------------------------------------------------------

TEST_F(TextTest, OldAnnotationClassNameReadsAsText) {
  // Looking the name up must give the very class object of CText, since records refer to their
  // classes by name.
  EXPECT_EQ(kestor::mfc::FindRuntimeClass("CText"), &CText::s_runtimeClass);
  // The create function returns a plain CObject pointer that the caller has to delete, hence the
  // unique_ptr; the cast then checks which type was really made.
  std::unique_ptr<kestor::mfc::CObject> made(CText::s_runtimeClass.m_pfnCreateObject());
  EXPECT_NE(dynamic_cast<CText*>(made.get()), nullptr);
  std::unique_ptr<kestor::mfc::CObject> style(CTextStyle::s_runtimeClass.m_pfnCreateObject());
  EXPECT_NE(dynamic_cast<CTextStyle*>(style.get()), nullptr);
}

}  // namespace text_test
}  // namespace annotation_test
