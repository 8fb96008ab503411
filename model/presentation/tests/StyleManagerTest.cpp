/*
 * Tests styles and the manager that holds them: archive records, names, equality, building from
 * scenes, following the model's options, use counts, undo and validity. The fixture links options
 * and scenes to the model first, because the manager builds its styles from them as soon as
 * MakeManager constructs it; tests that want a bare manager call Clear next. The manager keeps a
 * list of styles, a selected one from that list, and a separate active style that follows the
 * model's options. The modified flag tells whether active and selected differ. CodeRecorder
 * gathers the posted codes and is created after the setup whose posts do not matter.
 */
#include "NPREdge.h"
#include "PageList.h"
#include "PlmStyle.h"
#include "PlmStyleManager.h"
#include "RenderingOptions.h"
#include "StyleTestSupport.h"
#include "ViewPage.h"
#include "Watermark.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace style_manager_test {

using namespace presentation_test;
using entity_test::LoadWith;
using entity_test::RegisteredMapCopy;
using entity_test::StoreFor;
using kestor::XmlVariant;
using kestor::mfc::CArchive;

// All sixteen bytes differ, so a swapped or misplaced field shows in the byte comparison.
constexpr kestor::utils::GUID kGuid{0x01020304, 0x0506, 0x0708, {9, 10, 11, 12, 13, 14, 15, 16}};

// Goes field by field, as the record does: 32 bits, twice 16 bits, then eight single bytes. The
// casts change only the sign type, not the bits.
Bytes GuidBytes() {
  RecordBuilder r;
  r.U32(kGuid.Data1).I16(static_cast<int16_t>(kGuid.Data2)).I16(static_cast<int16_t>(kGuid.Data3));
  for (uint8_t b : kGuid.Data4) r.Byte(b);
  return r;
}

// A style without the rendering defaults: only what the test sets.
CPlmStyle* BareStyle(const char* name) {
  auto* style = new CPlmStyle;
  for (int32_t id : kestor::Style::GetRenderingPropertyIds()) style->GetContent().RemoveProperty(id);
  style->GetContent().SetName(kestor_ustring(name));
  // Styles made here all share this GUID, so tests tell them apart by name or address.
  style->SetGuid(kGuid);
  return style;
}

// Keeps the manager's own order, so comparing the result checks the order of the styles along with
// their names.
std::vector<std::string> Names(const CPlmStyleManager& manager) {
  std::vector<std::string> names;
  for (const CPlmStyle* style : manager.GetStyles()) names.push_back(style->GetName().ToUtf8());
  return names;
}

// A model with its own (posting) rendering options, a scene list and a style manager made the
// way the model makes it: after the other parts.
class StyleManagerTest : public EntityTest {
 protected:
  StyleManagerTest() {
    options->SetOwningModel(&model);
    model.renderingOptions = options;
    model.sceneList = &scenes;
  }
  ~StyleManagerTest() override {
    // The manager goes first, then the scenes, and the options let go of the model last. All of
    // this happens while the model is still alive, since the members are destroyed only after this
    // body.
    if (manager) manager->Clear();
    scenes.RemoveAllPages();
    options->SetOwningModel(nullptr);
  }
  CPlmStyleManager& MakeManager() {
    // The constructor builds styles at once. Scenes with options of their own give styles, and
    // without a selected scene the model's options give one too, so even a model without scenes
    // starts with one selected style.
    manager = std::make_unique<CPlmStyleManager>(&model);
    model.styleManager = manager.get();
    return *manager;
  }
  CViewPage* AddScene(const char* name, uint32_t flags) {
    auto* scene = new CViewPage(kestor_ustring(name), kestor_ustring(), flags);
    // The position -1 puts the scene at the end, so the list keeps the order of the calls.
    scenes.AddPage(scene, -1);
    return scene;
  }

  // Declared first and so destroyed last: undo recording stays suspended while the other members
  // are torn down.
  UndoRecordingSuspendScope m_noUndo;
  // Must stand before options, whose initialiser calls it. It also outlives the model, the scenes
  // and the manager, which are declared after it.
  ErasedAtEnd owned;
  ActivePresentationModel model;
  CRenderingOptions* options = owned(new CRenderingOptions);
  CPageList scenes{&model};
  std::unique_ptr<CPlmStyleManager> manager;
};

// --- the style record -------------------------------------------------------------------------------

TEST_F(StyleManagerTest, StyleRecordBytesFrom6000AndNoContentBefore) {
  style_test::WatermarkModel screenModel;  // the list's names are made unique through it
  CPlmStyle* style = owned(BareStyle("Plain"));
  style->SetPath(kestor_ustring("/styles/plain.style"));
  style->GetContent().SetDescription(kestor_ustring("D"));
  style->GetContent().SetProperty(kestor::kStyleRenderMode, XmlVariant(2));
  style->GetContent().SetProperty(kestor::kStyleSkyColor, XmlVariant(CColor::FromRGBA(1, 2, 3, 4)));
  style->GetContent().SetProperty(kestor::kStyleReal8001, XmlVariant(0.25));
  // The pointer is kept so that the expected bytes can be written by the edge itself further down.
  auto* edge = new kestor::NPREdge;
  style->GetContent().SetProperty(kestor::kStyleNPREdge, XmlVariant(static_cast<kestor::XMLSerializableObjectBase*>(edge)));
  auto* mark = new CWatermark;  // the lists' uses keep it
  style->GetContent().SetProperty(
      kestor::kStyleWatermarkList,
      XmlVariant(static_cast<kestor::XMLSerializableObjectBase*>(new CWatermarkList(std::vector<CWatermark*>{nullptr, mark}))));
  // Under another id an object has no form: its tag alone goes out and reads back as no value.
  style->GetContent().SetProperty(9000, XmlVariant(static_cast<kestor::XMLSerializableObjectBase*>(new CWatermarkList)));

  for (int32_t target : {6000, 19000}) {
    SCOPED_TRACE(target);
    const Bytes bytes = StoreFor(target, [&](CArchive& ar) { style->Serialize(ar); });
    const Bytes expected = StoreFor(target, [&](CArchive& ar) {
      RecordBuilder head;
      head.Add(EntityPartBytes(target)).Add(GuidBytes()).Str("/styles/plain.style");
      // The 3 is the form of the content; forms 1 and 2 are read in a later test. After the name
      // and description comes the number of properties, 6.
      head.I32(3).Str("Plain").Str("D").I32(6);
      // Properties go out by rising id, not in the order they were set: 1013 comes first here
      // although it was set fourth.
      head.I32(1013);
      // The expected record is written in pieces, because the edge and the watermarks have to pass
      // through the archive while RecordBuilder makes only plain bytes.
      ar.Write(head.Get().data(), static_cast<uint32_t>(head.Get().size()));
      edge->WriteToArchive(ar);
      RecordBuilder mid;
      // After a plain value's id come a 1, the type tag and the payload. Property 2001 has tag 4
      // and the value 2, and the colour under 4001 uses tag 4 as well.
      mid.I32(2001).I32(1).I32(4).I32(2);
      mid.I32(4001).I32(1).I32(4).Col(1, 2, 3, 4);
      // The list of screen images has no tag: its id is followed by the count, 2, and then by each
      // entry as an object, the empty slot included.
      mid.I32(5001).I32(2);
      ar.Write(mid.Get().data(), static_cast<uint32_t>(mid.Get().size()));
      ar.WriteObject(nullptr);
      ar.WriteObject(mark);
      RecordBuilder tail;
      tail.I32(8001).I32(1).I32(7).F64(0.25);
      // The entry ends after tag 13. With no payload there is nothing to rebuild, so the property
      // is missing after the read.
      tail.I32(9000).I32(1).I32(13);
      ar.Write(tail.Get().data(), static_cast<uint32_t>(tail.Get().size()));
    });
    EXPECT_EQ(bytes, expected);

    CPlmStyle* back = owned(new CPlmStyle);
    LoadWith(RegisteredMapCopy(target), bytes, [&](CArchive& ar) { back->Serialize(ar); });
    EXPECT_TRUE(kestor::utils::GuidEquals(back->GetGuid(), kGuid));
    EXPECT_EQ(back->GetPath().ToUtf8(), "/styles/plain.style");
    EXPECT_EQ(back->GetDescription().ToUtf8(), "D");
    EXPECT_FALSE(back->GetContent().HasProperty(9000));
    ASSERT_NE(back->GetContent().GetWatermarkList(), nullptr);
    EXPECT_EQ(back->GetContent().GetWatermarkList()->GetCount(), 2);
    EXPECT_NE(back->GetContent().GetNPREdge(), nullptr);
    for (const auto& [id, value] : style->GetContent().GetProperties()) {
      if (id != 9000) {
        // The edge and the image list are let through without a comparison, since reading makes
        // new objects for them; that they exist was checked above.
        EXPECT_TRUE(back->GetContent().GetProperty(id) == value || id == 1013 || id == 5001) << id;
      }
    }
  }

  // The oldest files know no styles: the record has no content there, and no map names the class.
  for (int32_t target : {3000, 4000, 5000}) {
    SCOPED_TRACE(target);
    EXPECT_FALSE(kestor::mfc::GetRegisteredVersionMap(target)->Contains("CPlmStyle"));
    EXPECT_FALSE(kestor::mfc::GetRegisteredVersionMap(target)->Contains("CPlmStyleManager"));
    RecordBuilder expected;
    // The GUID and the path still go out for these targets. The record stops there, before the
    // form number.
    expected.Add(EntityPartBytes(target)).Add(GuidBytes()).Str("/styles/plain.style");
    EXPECT_EQ(StoreFor(target, [&](CArchive& ar) { style->Serialize(ar); }), expected.Get());
  }
}

// Every tag of the typed value form reads back as it went out; texts have no payload and are lost.
TEST_F(StyleManagerTest, TypedValuesRoundTrip) {
  const kestor::geometry::CTransformation3d move = kestor::geometry::CTransformation3d::Translation({1, 2, 3});
  const std::vector<XmlVariant> values = {
      XmlVariant(true),           XmlVariant(static_cast<unsigned char>(200)), XmlVariant(static_cast<short>(-7)),
      XmlVariant(-5),             XmlVariant(XmlVariant::Long{9}),             XmlVariant(1.5f),
      XmlVariant(-2.25),          XmlVariant(kestor::geometry::CPoint3d(1, 2, 3)),
      XmlVariant(kestor::geometry::CVector3d(4, 5, 6)), XmlVariant(kestor::geometry::CUnitVector3d(0, 0, 1)),
      XmlVariant(move),           XmlVariant(XmlVariant::Time{-100}),          XmlVariant(static_cast<long long>(1) << 40),
  };
  CPlmStyle* style = owned(BareStyle("Typed"));
  // The thirteen values get the ids 100 to 112, so the index in the trace leads straight to the
  // value that failed.
  for (std::size_t i = 0; i < values.size(); ++i) style->GetContent().SetProperty(100 + static_cast<int32_t>(i), values[i]);
  // Id 50 is written ahead of the ids from 100, so if the text left stray bytes in the record,
  // every value after it would be read out of step.
  style->GetContent().SetProperty(50, XmlVariant("text"));
  const Bytes bytes = StoreFor(19000, [&](CArchive& ar) { style->Serialize(ar); });
  CPlmStyle* back = owned(new CPlmStyle);
  LoadWith(RegisteredMapCopy(19000), bytes, [&](CArchive& ar) { back->Serialize(ar); });
  for (std::size_t i = 0; i < values.size(); ++i) {
    SCOPED_TRACE(i);
    const XmlVariant read = back->GetContent().GetProperty(100 + static_cast<int32_t>(i));
    // The type is checked by itself, so the test does not depend on whether == tells an int from a
    // Long of the same value.
    EXPECT_EQ(read.GetType(), values[i].GetType());
    EXPECT_TRUE(read == values[i]);
  }
  EXPECT_FALSE(back->GetContent().HasProperty(50));

  // A tag the form does not know is damage, not a guess.
  RecordBuilder r;
  // Everything is well formed up to the last number: form 3, the name S, one property with the id
  // 2001, and then the tag 99.
  r.Add(EntityPartBytes(19000)).Add(GuidBytes()).Str("").I32(3).Str("S").Str("").I32(1).I32(2001).I32(1).I32(99);
  CPlmStyle* damaged = owned(new CPlmStyle);
  EXPECT_EQ(archive_test::ArchiveCause([&] { LoadWith(RegisteredMapCopy(19000), r, [&](CArchive& ar) { damaged->Serialize(ar); }); }),
            kestor::mfc::CArchiveException::kGeneric);
}

// Forms 1 and 2: form 1 carries an inline picture that is read and dropped; neither carries the
// screen images, so 5001 is the id alone.
TEST_F(StyleManagerTest, ReadsOlderContentForms) {
  style_test::HeldPicture picture(style_test::Picture());
  struct Case {
    int32_t form;
    bool withPicture;
  };
  for (const Case& c : {Case{1, false}, Case{1, true}, Case{2, false}}) {
    // The trace reads 10, 11 or 20: the form times ten, plus one when there is a picture.
    SCOPED_TRACE(c.form * 10 + (c.withPicture ? 1 : 0));
    const Bytes bytes = StoreFor(19000, [&](CArchive& ar) {
      RecordBuilder head;
      head.Add(EntityPartBytes(19000)).Add(GuidBytes()).Str("p").I32(c.form).Str("Old").Str("desc");
      ar.Write(head.Get().data(), static_cast<uint32_t>(head.Get().size()));
      if (c.form == 1) {
        // Form 1 has a byte that says whether a picture follows. Form 2 goes straight on to the
        // properties, so a reader that looked for the byte there would lose its place.
        ar.WriteByte(c.withPicture ? 1 : 0);
        if (c.withPicture) picture.picture->Serialize(ar);
      }
      RecordBuilder entries;
      // Three entries: 5001 bare, then 2001 with the value 3, then 1006 with true. A reader that
      // expected a count after 5001 would take the next id, 2001, for it, so the two later values
      // also prove that the bare id was read correctly.
      entries.I32(3).I32(5001).I32(2001).I32(1).I32(4).I32(3).I32(1006).I32(1).I32(1).B(true);
      ar.Write(entries.Get().data(), static_cast<uint32_t>(entries.Get().size()));
    });
    CPlmStyle* style = owned(new CPlmStyle);
    LoadWith(RegisteredMapCopy(19000), bytes, [&](CArchive& ar) { style->Serialize(ar); });
    EXPECT_EQ(style->GetName().ToUtf8(), "Old");
    EXPECT_FALSE(style->GetContent().HasProperty(kestor::kStyleWatermarkList));
    EXPECT_EQ(style->GetContent().GetProperty(kestor::kStyleRenderMode).ToInt(), 3);
    EXPECT_TRUE(style->GetContent().GetProperty(kestor::kStyleDrawSilhouettes).ToBool());
    EXPECT_EQ(style->GetContent().GetThumbnail(false), nullptr);
  }
  // These are the nearest numbers on either side of the known forms 1 to 3. The rest of the record
  // is sound and has no properties, so the form alone causes the failure.
  for (int32_t form : {0, 4}) {
    RecordBuilder r;
    r.Add(EntityPartBytes(19000)).Add(GuidBytes()).Str("").I32(form).Str("S").Str("").I32(0);
    CPlmStyle* style = owned(new CPlmStyle);
    EXPECT_EQ(archive_test::ArchiveCause([&] { LoadWith(RegisteredMapCopy(19000), r, [&](CArchive& ar) { style->Serialize(ar); }); }),
              kestor::mfc::CArchiveException::kGeneric)
        << form;
  }
}

// --- the manager record -----------------------------------------------------------------------------

TEST_F(StyleManagerTest, ManagerRecordFrom6000) {
  CPlmStyleManager& m = MakeManager();
  // Drops the style built by the constructor, so the record holds A and B alone.
  m.Clear();
  CPlmStyle* a = BareStyle("A");
  CPlmStyle* b = BareStyle("B");
  m.AddStyle(a);
  m.AddStyle(b);
  m.SelectStyle(b, false);
  options->SetRenderMode(0);  // the active style drifts from the selection
  // The flag has to be true before storing, or the test could not tell a flag that was read from
  // one left at its default.
  ASSERT_TRUE(m.IsActiveStyleModified());
  for (int32_t target : {6000, 19000}) {
    SCOPED_TRACE(target);
    const Bytes bytes = StoreFor(target, [&](CArchive& ar) { m.Serialize(ar); });
    const Bytes expected = StoreFor(target, [&](CArchive& ar) {
      const Bytes entity = EntityPartBytes(target);
      ar.Write(entity.data(), static_cast<uint32_t>(entity.size()));
      ar.WriteInt32(2u);
      ar.WriteObject(a);  // insertion order, the same in every run
      ar.WriteObject(b);
      // After the list come the selected style, here b for the second time, then the active style
      // and last the modified flag.
      ar.WriteObject(b);
      ar.WriteObject(m.GetActiveStyle());
      ar.WriteBool(true);
    });
    EXPECT_EQ(bytes, expected);

    PresentationTestModel other;
    CPlmStyleManager back;
    // Made without a model and given one afterwards, so this manager starts with no styles of its
    // own that could mix with those read.
    back.SetModel(&other);
    LoadWith(RegisteredMapCopy(target), bytes, [&](CArchive& ar) { back.Serialize(ar); });
    EXPECT_EQ(Names(back), (std::vector<std::string>{"A", "B"}));
    ASSERT_NE(back.GetSelectedStyle(), nullptr);
    EXPECT_EQ(back.GetSelectedStyle()->GetName().ToUtf8(), "B");
    ASSERT_NE(back.GetActiveStyle(), nullptr);
    // The active style is held beside the list, not in it, but its parent is still the manager
    // that read it.
    EXPECT_FALSE(back.IsStyleInManager(back.GetActiveStyle()));
    EXPECT_EQ(back.GetActiveStyle()->GetParent(), &back);
    EXPECT_TRUE(back.IsActiveStyleModified());
    back.Clear();
  }

  // An empty manager writes its count alone.
  m.Clear();
  RecordBuilder empty;
  empty.Add(EntityPartBytes(19000)).I32(0);
  EXPECT_EQ(StoreFor(19000, [&](CArchive& ar) { m.Serialize(ar); }), empty.Get());
}

// Class version 1 has no modified byte; read styles pass AddStyle, so clashing names are made
// unique; a count larger than the file is damage.
TEST_F(StyleManagerTest, ReadingClassVersionOneAndClashingNames) {
  CPlmStyleManager& m = MakeManager();
  m.Clear();
  CPlmStyle* first = BareStyle("Style");
  CPlmStyle* second = BareStyle("style");
  CPlmStyle* active = BareStyle("Style");
  const Bytes bytes = StoreFor(19000, [&](CArchive& ar) {
    const Bytes entity = EntityPartBytes(19000);
    ar.Write(entity.data(), static_cast<uint32_t>(entity.size()));
    ar.WriteInt32(2u);
    ar.WriteObject(first);
    ar.WriteObject(second);
    // The selected style is the first of the list. The active one comes next and, as in version 1,
    // nothing follows it.
    ar.WriteObject(first);
    ar.WriteObject(active);
  });
  // These were never added to a manager, so nothing else erases them. The bytes already hold all
  // that the read needs.
  for (CPlmStyle* style : {first, second, active}) entity_test::EraseNow(style);
  kestor::mfc::CVersionMap* map = RegisteredMapCopy(19000);
  // The version in the map tells the reader to stop after the active style. At the current version
  // it would look for the modified flag beyond the end of the bytes.
  map->SetVersion("CPlmStyleManager", 1);
  LoadWith(map, bytes, [&](CArchive& ar) { m.Serialize(ar); });
  // The second name differs from the first only in case, so it gets a 1 but keeps its own small
  // letter.
  EXPECT_EQ(Names(m), (std::vector<std::string>{"Style", "style1"}));
  EXPECT_FALSE(m.IsActiveStyleModified());

  RecordBuilder r;
  // Announces 1000 styles with two bytes left, so the failure has to come from running out of
  // data.
  r.Add(EntityPartBytes(19000)).I32(1000).Add({0, 0});
  CPlmStyleManager damaged;
  EXPECT_EQ(archive_test::ArchiveCause([&] { LoadWith(RegisteredMapCopy(19000), r, [&](CArchive& ar) { damaged.Serialize(ar); }); }),
            kestor::mfc::CArchiveException::kEndOfFile);
}

// A count of 0 carries nothing more, and its reading builds styles from the scenes.
TEST_F(StyleManagerTest, EmptyManagerRecordBuildsStylesFromScenes) {
  // The manager is made before the scene exists, so the scene's style can come only from the read
  // below.
  CPlmStyleManager& m = MakeManager();
  CViewPage* scene = AddScene("Own", CViewPage::kUseRenderingOptions);
  scene->SetRenderingOptions(new CRenderingOptions);
  scene->GetRenderingOptions()->SetRenderMode(4);
  RecordBuilder r;
  r.Add(EntityPartBytes(19000)).I32(0);
  LoadWith(RegisteredMapCopy(19000), r, [&](CArchive& ar) { m.Serialize(ar); });
  // The first style comes from the scene's own options. The second comes from the model's options,
  // since no scene is selected, and becomes the selected one.
  EXPECT_EQ(Names(m), (std::vector<std::string>{"Style", "Style1"}));
  EXPECT_EQ(scene->GetStyle(), m.GetStyles()[0]);
  EXPECT_EQ(m.GetSelectedStyle(), m.GetStyles()[1]);
}

// --- building from scenes ---------------------------------------------------------------------------

// Three scenes: one with its own options, one without (it shares the model's), and the selected
// one whose options equal the model's.
TEST_F(StyleManagerTest, BuildsStylesFromThreeScenes) {
  options->SetRenderMode(1);
  CViewPage* own = AddScene("Own", CViewPage::kUseRenderingOptions);
  own->SetRenderingOptions(new CRenderingOptions);
  own->GetRenderingOptions()->SetRenderMode(3);
  own->GetRenderingOptions()->SetEdgeType(1);
  // This scene keeps only its camera and has no rendering options of its own, so it gets no style.
  CViewPage* shared = AddScene("Shared", CViewPage::kUseCamera);
  CViewPage* selected = AddScene("Selected", CViewPage::kUseRenderingOptions);
  selected->SetRenderingOptions(new CRenderingOptions);
  selected->GetRenderingOptions()->Assign(*options);
  scenes.SetSelectedPage(selected);

  CPlmStyleManager& m = MakeManager();
  // Two styles for three scenes: one for Own and one for Selected, in scene order. The model's
  // options equal those of Selected and add no third.
  ASSERT_EQ(m.GetCount(), 2);
  EXPECT_EQ(Names(m), (std::vector<std::string>{"Style", "Style1"}));
  CPlmStyle* ownStyle = m.GetStyles()[0];
  EXPECT_EQ(own->GetStyle(), ownStyle);
  EXPECT_EQ(ownStyle->GetContent().GetProperty(kestor::kStyleRenderMode).ToInt(), 3);
  EXPECT_EQ(ownStyle->GetContent().GetProperty(kestor::kStyleEdgeType).ToInt(), 0);  // never sketchy
  EXPECT_EQ(shared->GetStyle(), nullptr);
  EXPECT_EQ(selected->GetStyle(), m.GetStyles()[1]);
  EXPECT_EQ(m.GetSelectedStyle(), m.GetStyles()[1]);
  ASSERT_NE(m.GetActiveStyle(), nullptr);
  // The active style carries the name of the selected one, and its render mode of 1 is the
  // model's, not the 3 of the scene Own.
  EXPECT_EQ(m.GetActiveStyle()->GetName().ToUtf8(), "Style1");
  EXPECT_EQ(m.GetActiveStyle()->GetContent().GetProperty(kestor::kStyleRenderMode).ToInt(), 1);
  EXPECT_FALSE(m.IsActiveStyleModified());

  // Without a selected scene, a style of the model's options is added and selected.
  scenes.SetSelectedPage(nullptr);
  m.BuildStylesFromScenes();
  // The numbering starts afresh, so the earlier styles are gone before the new ones are named;
  // otherwise these would be Style2 and Style3.
  EXPECT_EQ(Names(m), (std::vector<std::string>{"Style", "Style1"}));
  EXPECT_EQ(selected->GetStyle(), m.GetStyles()[1]);
  EXPECT_EQ(m.GetSelectedStyle(), m.GetStyles()[1]);  // the same properties: no third style
  EXPECT_FALSE(m.IsActiveStyleModified());
}

// --- names ------------------------------------------------------------------------------------------

TEST_F(StyleManagerTest, NamesAreMadeUnique) {
  CPlmStyleManager& m = MakeManager();
  m.Clear();
  struct Case {
    const char* added;
    const char* expected;
  };
  // The rows build on each other, since all of them go into the same manager. By the third row
  // style and Style1 are taken, so Style1 loses its digit, finds 1 in use and becomes Style2. The
  // unnamed one then gets 3. Other9 is free and keeps its digit, so stripping happens only on a
  // clash.
  const Case cases[] = {
      {"style", "style"},  {"Style", "Style1"},  // case does not count
      {"Style1", "Style2"},                      // trailing digits stripped, counting from 1
      {"", "Style3"},                            // unnamed: the localised "Style"
      {"*", "*"},          {"*", "*1"},          // the modified marker
      {"Other9", "Other9"},
  };
  for (const Case& c : cases) {
    CPlmStyle* style = BareStyle(c.added);
    m.AddStyle(style);
    // AddStyle changes the name on the style itself, so the name passed in cannot be relied on
    // after the call.
    EXPECT_EQ(style->GetName().ToUtf8(), c.expected) << c.added;
  }
  // A rename through the style keeps the index in step: the old name is free again.
  m.GetStyles()[0]->SetName(kestor_ustring("Renamed"));
  CPlmStyle* again = BareStyle("STYLE");
  m.AddStyle(again);
  EXPECT_EQ(again->GetName().ToUtf8(), "STYLE");

  // The search ignores case, and an empty name finds nothing.
  EXPECT_EQ(m.FindStyleByDisplayName(kestor_ustring("renamed")), m.GetStyles()[0]);
  EXPECT_EQ(m.FindStyleByDisplayName(kestor_ustring("")), nullptr);
  CPlmStyle* file = owned(BareStyle("[Sketchy] Look.STYLE"));
  // The brackets are dropped from the file name. An extension already there is kept in its own
  // case; without one, .style is added.
  EXPECT_EQ(file->GetFileName().ToUtf8(), "Sketchy Look.STYLE");
  file->GetContent().SetName(kestor_ustring("Look"));
  EXPECT_EQ(file->GetFileName().ToUtf8(), "Look.style");
}

// Equality strips trailing digits and ignores case, unless both names begin with "*"; the
// contents' own names then decide exactly.
TEST_F(StyleManagerTest, StyleEquality) {
  struct Case {
    const char* a;
    const char* b;
    bool equal;
  };
  // Style and style2 agree once the digit and the case are set aside, but the exact names of the
  // contents differ, so they are unequal. Two names that begin with an asterisk keep their digits,
  // which already tells *1 from *2.
  const Case cases[] = {{"Style", "Style", true}, {"Style", "style2", false}, {"Style", "Other", false},
                        {"*1", "*2", false},      {"*", "*", true}};
  for (const Case& c : cases) {
    CPlmStyle* a = owned(BareStyle(c.a));
    CPlmStyle* b = owned(BareStyle(c.b));
    EXPECT_EQ(a->IsEqual(*b), c.equal) << c.a << " " << c.b;
  }
  CPlmStyleManager& m = MakeManager();
  m.Clear();
  CPlmStyle* x = BareStyle("Look2");
  x->GetContent().SetDescription(kestor_ustring("d"));
  m.AddStyle(x);
  CPlmStyle* probe = owned(BareStyle("Look7"));
  EXPECT_EQ(m.FindMatchingStyle(probe), nullptr);  // the descriptions differ
  probe->GetContent().SetDescription(kestor_ustring("d"));
  // This search is looser than IsEqual: Look7 finds Look2 as soon as the descriptions agree,
  // although the exact names differ.
  EXPECT_EQ(m.FindMatchingStyle(probe), x);
}

// --- tracking ---------------------------------------------------------------------------------------

TEST_F(StyleManagerTest, TrackingTheModelsRenderingOptions) {
  CPlmStyleManager& m = MakeManager();
  CodeRecorder notices(kStyleNotification);
  CPlmStyle* active = m.GetActiveStyle();
  ASSERT_NE(active, nullptr);
  EXPECT_FALSE(m.IsActiveStyleModified());

  // The change goes into the active style alone. The selected style keeps the old colour, and that
  // difference is what sets the modified flag.
  options->SetSkyColor(CColor::FromRGBA(9, 8, 7, 255));
  EXPECT_EQ(static_cast<uint32_t>(active->GetContent().GetProperty(kestor::kStyleSkyColor).ToInt()),
            CColor::FromRGBA(9, 8, 7, 255).GetPacked());
  EXPECT_EQ(notices.codes, (std::vector<int32_t>{kStyleChanged}));
  EXPECT_EQ(notices.subjects, (std::vector<void*>{active}));
  EXPECT_TRUE(m.IsActiveStyleModified());

  // A scene's silent copy is not the model's.
  CRenderingOptions* copy = owned(new CRenderingOptions);
  copy->SetOwningModel(&model);  // posts, but is not the model's own object
  copy->SetSkyColor(CColor::FromRGBA(1, 1, 1, 255));
  // The count is still 1 from the model's own change, so the copy's post added nothing.
  EXPECT_EQ(notices.codes.size(), 1u);

  // Render mode away and back: the flag follows the comparison with the selected style.
  m.UpdateSelectedStyle();
  // The selected style has taken over the changed sky colour, so the two agree again and the
  // render mode is the only thing that can set the flag next.
  EXPECT_FALSE(m.IsActiveStyleModified());
  const int32_t mode = options->GetRenderMode();
  // Picks a mode that is sure to differ from the current one, whatever the default is.
  options->SetRenderMode(mode == 2 ? 1 : 2);
  EXPECT_TRUE(m.IsActiveStyleModified());
  options->SetRenderMode(mode);
  EXPECT_FALSE(m.IsActiveStyleModified());

  // Codes without a property, and the stretch between the activation phases, change nothing.
  notices.codes.clear();
  for (int32_t code : {int32_t{kRoSectionPlanesHidden}, 2, 65}) options->PostChange(code);
  int32_t phase = 0;
  // The notification carries a pointer to the phase: 0 suspends tracking and 1 resumes it.
  CNotificationCenter::Instance().PostNotification(kPageActivationNotification, &phase);
  EXPECT_TRUE(m.IsTrackingSuspended());
  options->SetRenderMode(mode == 2 ? 1 : 2);
  phase = 1;
  CNotificationCenter::Instance().PostNotification(kPageActivationNotification, &phase);
  EXPECT_FALSE(m.IsTrackingSuspended());
  EXPECT_TRUE(notices.codes.empty());
  EXPECT_FALSE(m.IsActiveStyleModified());
  // Resuming does not catch up. The options now have the other render mode, but the active style
  // keeps the one from before the suspension.
  EXPECT_EQ(active->GetContent().GetProperty(kestor::kStyleRenderMode).ToInt(), mode);

  // The face colour writes both face properties.
  options->SetFaceFrontColor(CColor::FromRGBA(5, 5, 5, 255));
  EXPECT_EQ(static_cast<uint32_t>(active->GetContent().GetProperty(kestor::kStyleFaceFrontColor).ToInt()),
            options->GetFaceFrontColor().GetPacked());
  EXPECT_EQ(static_cast<uint32_t>(active->GetContent().GetProperty(kestor::kStyleFaceBackColor).ToInt()),
            options->GetFaceBackColor().GetPacked());
  m.Clear();
  options->SetRenderMode(mode);  // no active style: nothing to track
}

TEST_F(StyleManagerTest, SelectingAppliesAndScreenImagesFollow) {
  style_test::WatermarkModel screenModel;
  CWatermarkManager screenImages(&screenModel);
  // Both models point to one watermark manager, so what a style applies through model can be
  // checked in screenImages.
  screenModel.watermarks = &screenImages;
  model.watermarks = &screenImages;
  CPlmStyleManager& m = MakeManager();
  CodeRecorder changes(kRenderingOptionsChangeNotification);
  CodeRecorder notices(kStyleNotification);

  CPlmStyle* look = CPlmStyleManager::StyleFromRenderingOptions(*options, nullptr);
  look->GetContent().SetProperty(kestor::kStyleRenderMode, XmlVariant(3));
  look->GetContent().SetProperty(kestor::kStyleEdgeDisplayMode, XmlVariant(0));
  auto* mark = new CWatermark;
  look->GetContent().SetProperty(
      kestor::kStyleWatermarkList,
      XmlVariant(static_cast<kestor::XMLSerializableObjectBase*>(new CWatermarkList(std::vector<CWatermark*>{nullptr, mark}))));
  // The style is not in the manager yet. Selecting it adds it first, which is why kStyleAdded
  // comes before kStyleSelected in the codes below.
  m.SelectStyle(look, true);
  EXPECT_TRUE(m.IsStyleInManager(look));
  EXPECT_EQ(options->GetRenderMode(), 3);
  EXPECT_EQ(options->GetEdgeDisplayMode(), 0);
  EXPECT_EQ(screenImages.GetEntries(), (std::vector<CWatermark*>{nullptr, mark}));
  EXPECT_FALSE(m.IsActiveStyleModified());  // the setters' own posts are not tracked
  // Only the last code is compared, since the setters may post codes of their own before the
  // closing kRoAll.
  EXPECT_EQ(changes.codes.back(), kRoAll);
  EXPECT_EQ(notices.codes, (std::vector<int32_t>{kStyleAdded, kStyleSelected}));
  EXPECT_GE(model.refreshRequests, 1);

  // A change of a screen image the active style holds is tracked (code 2), but the flag tells
  // only a real difference; one of the manager's list replaces the style's list.
  notices.codes.clear();
  WatermarkNotice notice{kWatermarkNameChanged, mark};
  CNotificationCenter::Instance().PostNotification(kWatermarkNotification, &notice);
  EXPECT_EQ(notices.codes, (std::vector<int32_t>{kStyleChanged}));
  EXPECT_FALSE(m.IsActiveStyleModified());
  CWatermark* stranger = owned(new CWatermark);
  notice = {kWatermarkNameChanged, stranger};
  CNotificationCenter::Instance().PostNotification(kWatermarkNotification, &notice);
  // The active style does not hold this image, so the count stays at the one code posted for mark.
  EXPECT_EQ(notices.codes.size(), 1u);
  screenImages.SetWatermarks({});
  notice = {kWatermarkListChanged, nullptr};
  CNotificationCenter::Instance().PostNotification(kWatermarkNotification, &notice);
  // An empty list is kept as no list at all, so the property is gone rather than present with no
  // entries.
  EXPECT_EQ(m.GetActiveStyle()->GetContent().GetWatermarkList(), nullptr);
  EXPECT_TRUE(m.IsActiveStyleModified());
  m.UpdateSelectedStyle();
  // The selected style has now lost its list as well, so the two are equal again.
  EXPECT_FALSE(m.IsActiveStyleModified());
  notices.codes.clear();
  // A cleared list is not followed, unlike a changed one: no style change is posted for it.
  notice = {kWatermarkListCleared, nullptr};
  CNotificationCenter::Instance().PostNotification(kWatermarkNotification, &notice);
  EXPECT_TRUE(notices.codes.empty());

  // Suppressed: nothing is posted.
  notices.codes.clear();
  // The call returns the previous setting. It is kept here to be put back after the selection, and
  // the second call returns true, which proves that the suppression was in force.
  const bool was = CPlmStyleManager::SetSuppressNotifications(true);
  m.SelectStyleWithFirstName();
  EXPECT_TRUE(CPlmStyleManager::SetSuppressNotifications(was));
  EXPECT_TRUE(notices.codes.empty());
  m.Clear();
  screenImages.Clear();
}

TEST_F(StyleManagerTest, UseCountsAndPurging) {
  CPlmStyleManager& m = MakeManager();
  CPlmStyle* selected = m.GetSelectedStyle();
  CPlmStyle* used = BareStyle("Used");
  CPlmStyle* unused = BareStyle("Unused");
  m.AddStyle(used);
  m.AddStyle(unused);
  AddScene("A", CViewPage::kUseRenderingOptions)->SetStyle(used);
  AddScene("B", CViewPage::kUseRenderingOptions)->SetStyle(used);
  // This counts styles, not uses: two scenes share used, and the selected style counts through the
  // selection alone, though no scene has it. That is also why it survives the purge.
  EXPECT_EQ(m.CountUsedStyles(), 2);
  EXPECT_EQ(used->GetUseCount(), 2);
  EXPECT_EQ(selected->GetUseCount(), 1);
  EXPECT_TRUE(m.HasUnusedStyles());
  // Created after the styles were added, so the removal is the only code it can hold.
  CodeRecorder notices(kStyleNotification);
  m.PurgeUnusedStyles();
  EXPECT_EQ(m.GetCount(), 2);
  EXPECT_FALSE(m.IsStyleInManager(unused));
  EXPECT_EQ(notices.codes, (std::vector<int32_t>{kStyleRemoved}));
  EXPECT_FALSE(m.HasUnusedStyles());
  CPlmStyle* late = BareStyle("Unused");
  m.AddStyle(late);
  EXPECT_EQ(late->GetName().ToUtf8(), "Unused");  // the purged name is free
}

// Undo's exchange swaps the styles' state (the name index follows); clearing the active model's
// manager is announced with code 7.
TEST_F(StyleManagerTest, UndoExchangeAndClear) {
  CPlmStyleManager& m = MakeManager();
  m.Clear();
  CPlmStyle* a = BareStyle("Alpha");
  CPlmStyle* b = BareStyle("Beta");
  b->SetPath(kestor_ustring("/b.style"));
  m.AddStyle(a);
  m.AddStyle(b);
  CodeRecorder notices(kStyleNotification);
  // Both styles change, but one code is posted, and its subject is the style the call was made on.
  a->CopyFrom(*b);
  EXPECT_EQ(a->GetName().ToUtf8(), "Beta");
  EXPECT_EQ(b->GetName().ToUtf8(), "Alpha");
  EXPECT_EQ(a->GetPath().ToUtf8(), "/b.style");
  EXPECT_EQ(notices.codes, (std::vector<int32_t>{kStyleExchanged}));
  EXPECT_EQ(notices.subjects, (std::vector<void*>{a}));
  CPlmStyle* c = BareStyle("alpha");
  m.AddStyle(c);
  // The swap leaves the same two names in use, so alpha still clashes with Alpha, which now
  // belongs to b.
  EXPECT_EQ(c->GetName().ToUtf8(), "alpha1");

  notices.codes.clear();
  m.Clear();
  EXPECT_EQ(notices.codes, (std::vector<int32_t>{kStyleManagerCleared}));
  // The clearing concerns no single style, so its subject is null.
  EXPECT_EQ(notices.subjects.back(), nullptr);
  EXPECT_TRUE(m.IsEmpty());
  EXPECT_EQ(m.GetSelectedStyle(), nullptr);
  EXPECT_EQ(m.GetActiveStyle(), nullptr);

  // Never made active, so clearing its manager posts nothing.
  PresentationTestModel inactive;
  CPlmStyleManager other(&inactive);
  notices.codes.clear();
  other.Clear();
  EXPECT_TRUE(notices.codes.empty());
}

// --- validity ---------------------------------------------------------------------------------------

TEST_F(StyleManagerTest, ValidityChecks) {
  // The setting outlives this test, so the old value is kept and put back at the end.
  const bool skipped = IsValiditySkipped();
  SetValiditySkipped(false);
  CPlmStyleManager& m = MakeManager();
  ValidityCache cache;
  EXPECT_EQ(m.CheckValidity(kValidityReport, &cache), kValid);

  CPlmStyle* unnamed = owned(BareStyle(""));
  ClearValidityProblems();
  // Repair has no name to give, so the result stays kInvalid even in repair mode.
  EXPECT_EQ(unnamed->CheckValidity(kValidityRepair, nullptr), kInvalid);
  // The message uses the base class's display name, so the expected text is built with a qualified
  // call.
  EXPECT_EQ(Problems(), "The name for " + unnamed->CEntity::GetDisplayName().ToUtf8() + " is not valid.\n");

  // A member that fails its own check fails the manager with a cache.
  m.GetStyles()[0]->GetContent().SetName(kestor_ustring());
  // A result left from the first pass could answer for the style before its empty name is looked
  // at.
  cache.clear();
  EXPECT_EQ(m.CheckValidity(kValidityReport, &cache), kInvalid);
  SetValiditySkipped(skipped);
}

}  // namespace style_manager_test
