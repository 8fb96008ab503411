/*
 * Tests font entities and the manager that owns them: archive records by target, undo marks,
 * reference counts, and validity checks with their repairs. A font starts in FindOrCreateFont with
 * no references, is held by the model's styles and by texts and dimensions, and leaves its manager
 * when the last reference is released. The manager's check compares the stored counts with a fresh
 * walk over the model. Undo recording, the collected validity problems, the entity id counter and
 * the active model outlive single objects, so a test has to set or reset them before relying on
 * them.
 */
#include "AnnotationTestSupport.h"

#include "Archive.h"
#include "Component.h"
#include "Edge.h"
#include "Exception.h"
#include "ModelContext.h"
#include "Text.h"
#include "Vertex.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace annotation_test {
namespace font_test {

using archive_test::ArchiveCause;
using archive_test::ClassRecordBytes;
using archive_test::Concat;
using archive_test::Int16Bytes;
using archive_test::Int32Bytes;
using archive_test::StringBytes;
using kestor::geometry::CPoint3d;
using kestor::mfc::CArchive;
using kestor::mfc::CArchiveException;

// Fonts are erased at once unless a test opens an undo operation.
class FontTest : public EntityTest {
 protected:
  // GoogleTest builds a new fixture for each test, so recording is off again at the start even if
  // the test before turned it on.
  FontTest() { DisableUndoRecording(); }
};

// --- record -------------------------------------------------------------------------------------

TEST_F(FontTest, RecordByTargetAndRoundTrip) {
  CPdFont font;
  font.SetAttributes({u"Arial", false, true, 12, true, 2.5});
  // The record stores italic before bold, the reverse of the attribute order: italic true and bold
  // false give the bytes 01 00. Swapping them would still read without an error but exchange the
  // two styles.
  const Bytes fields = Concat({StringBytes("Arial"), {0x01, 0x00}, Int32Bytes(12)});
  const Bytes worldSize = Concat({{0x01}, DoubleBytes(2.5)});
  for (int32_t target : {3000, 4000, 5000, 6000, 8000, 17000, 19000}) {
    SCOPED_TRACE(target);
    const Bytes record = StoreFor(target, [&](CArchive& ar) { font.Serialize(ar); });
    // From target 6000 on, a flag byte and an 8-byte double follow, so the record grows by nine
    // bytes. Older targets lose the world size without any error.
    const Bytes expected = target >= 6000 ? Concat({EntityPartBytes(target), fields, worldSize})
                                          : Concat({EntityPartBytes(target), fields});
    ASSERT_EQ(record, expected);

    CPdFont read;
    LoadWith(RegisteredMapCopy(target), record, [&](CArchive& ar) { read.Serialize(ar); });
    EXPECT_EQ(Utf8(read.GetFaceName()), "Arial");
    EXPECT_TRUE(read.IsItalic());
    EXPECT_FALSE(read.IsBold());
    EXPECT_EQ(read.GetPointSize(), 12);
    // A version-0 record keeps the defaults of a new font.
    EXPECT_EQ(read.UsesWorldSize(), target >= 6000);
    EXPECT_EQ(read.GetWorldSize(), target >= 6000 ? 2.5 : 10.0);
    // The record has no field for the count, so a font read from it starts unused and its holders
    // have to claim it again.
    EXPECT_EQ(read.GetRefCount(), 0);
    EXPECT_EQ(StoreFor(target, [&](CArchive& ar) { read.Serialize(ar); }), record);
  }
}

TEST_F(FontTest, TruncatedRecordIsAnArchiveError) {
  CPdFont font;
  font.SetAttributes({u"Tahoma", true, false, 10, false, 1.0});
  Bytes record = StoreFor(19000, [&](CArchive& ar) { font.Serialize(ar); });
  // This cuts into the world size, the last field, so the earlier fields read well and the failure
  // comes only at the very end.
  record.pop_back();
  CPdFont read;
  EXPECT_EQ(ArchiveCause([&] { LoadWith(RegisteredMapCopy(19000), record, [&](CArchive& ar) { read.Serialize(ar); }); }),
            CArchiveException::kEndOfFile);
}

// --- fields and references ---------------------------------------------------------------------

TEST_F(FontTest, SettersRecordOnlyChanges) {
  EnableUndoRecording();
  FakeUndoManager undo;
  CPdFont font;
  // These four calls repeat what a new font already has: an empty face, not bold, point size 0 and
  // world size 10. None of them may leave a mark in the undo operation.
  font.SetFaceName(u"");
  font.SetBold(false);
  font.SetPointSize(0);
  font.SetWorldSize(10.0);
  EXPECT_EQ(undo.Operation().ChangesOf(&font), 0);
  font.SetFaceName(u"tahoma");
  font.SetWorldSize(std::numeric_limits<double>::quiet_NaN());
  font.SetWorldSize(std::numeric_limits<double>::quiet_NaN());  // NaN is never equal
  // One mark for the face and one for each NaN. The second NaN counts as a change because the
  // setter compares with the old value, and NaN differs from itself.
  EXPECT_EQ(undo.Operation().ChangesOf(&font), 3);
  // One mark for the call, one more when something differs.
  font.SetAttributes(font.GetAttributes());
  EXPECT_EQ(undo.Operation().ChangesOf(&font), 5);  // NaN again
  font.SetWorldSize(1.0);
  font.SetAttributes(font.GetAttributes());
  // The new size is the sixth mark and the call to SetAttributes the seventh. With the NaN gone
  // nothing differs any more, so the extra mark is not added.
  EXPECT_EQ(undo.Operation().ChangesOf(&font), 7);
  // The cache kind only affects how the font is drawn, so changing it stays out of undo.
  font.SetCacheKind(kFontCacheOutline);
  EXPECT_EQ(undo.Operation().ChangesOf(&font), 7);
}

TEST_F(FontTest, CloneAndUndoExchange) {
  CPdFont font;
  font.SetAttributes({u"Arial", true, false, 14, true, 3.0});
  font.SetRefCount(2);
  font.SetCacheKind(kFontCacheFilledOutline);
  std::unique_ptr<CEntity> clone(font.Clone());
  auto* copy = kestor::mfc::DynamicDowncast<CPdFont>(clone.get());
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->GetRefCount(), 2);
  // The clone takes over the attributes and even the reference count, but not the outline cache
  // chosen above; it starts with the tiled image.
  EXPECT_EQ(copy->GetCacheKind(), kFontCacheTiledImage);
  EXPECT_EQ(Utf8(copy->GetFaceName()), "Arial");

  CPdFont other;
  other.SetAttributes({u"Tahoma", false, true, 9, false, 1.0});
  // CopyFrom exchanges the two fonts instead of copying one way, so the argument cannot be const.
  // Face, sizes and reference count change places, which lets the same call both undo and redo;
  // the cache kind stays with its object.
  font.CopyFrom(other);
  EXPECT_EQ(Utf8(font.GetFaceName()), "Tahoma");
  EXPECT_EQ(font.GetPointSize(), 9);
  EXPECT_EQ(font.GetRefCount(), 0);
  EXPECT_EQ(font.GetCacheKind(), kFontCacheFilledOutline);
  EXPECT_EQ(Utf8(other.GetFaceName()), "Arial");
  EXPECT_EQ(other.GetRefCount(), 2);
  EXPECT_FALSE(font.SupportsPersistentId());
}

TEST_F(FontTest, LastReleaseTakesTheFontOutOfItsManager) {
  FontModelDouble model;
  CPdFont* kept = model.HeldFont(u"Arial");
  CPdFont* font = model.HeldFont(u"Tahoma");
  // HeldFont hands out a font that already has one reference, so this makes two and only the
  // second Release below is the last.
  font->AddRef();
  NotificationRecorder notes;
  font->Release();
  EXPECT_EQ(model.manager->GetCount(), 2);
  EXPECT_TRUE(notes.Deleted().empty());
  font->Release();
  EXPECT_EQ(model.manager->GetCount(), 1);
  // Just the address is compared here, since the font itself has been erased by now and must not
  // be read.
  EXPECT_EQ(notes.Deleted(), std::vector<const void*>{font});
  EXPECT_EQ(model.manager->GetFont(0), kept);
}

TEST_F(FontTest, LastReleaseUnderUndoIsRecorded) {
  EnableUndoRecording();
  // The undo manager has to exist before the model, or the creation of the font would be missing
  // from the operation and the added list would be empty.
  FakeUndoManager undo;
  FontModelDouble model;
  CPdFont* font = model.HeldFont(u"Tahoma");
  font->Release();
  EXPECT_EQ(model.manager->GetCount(), 0);
  EXPECT_EQ(undo.Operation().added, std::vector<CEntity*>{font});
  EXPECT_EQ(undo.Operation().removed, std::vector<CEntity*>{font});
  // With an operation open, the release takes the font out of the manager but only marks it as
  // erased. The object stays alive for undo, which is why it can still be passed here.
  EXPECT_TRUE(undo.Operation().WasErased(font));
}

// --- validity of a font --------------------------------------------------------------------------

TEST_F(FontTest, FontCheckReportsAndRepairs) {
  struct Case {
    int32_t mode;
    const char16_t* face;
    int32_t points;
    int32_t refCount;
    int32_t result;
    const char* problems;
  };
  // Face and point size can be repaired, to Tahoma and 10, while a negative reference count makes
  // the font invalid outright. Point sizes 0 and 1001 both lie outside the accepted range. The
  // last row has all three faults and still passes, because the mode for saving does not look at
  // them.
  const Case cases[] = {
      {kValidityReport, u"Arial", 12, 1, kValid, ""},
      {kValidityReport, u"", 12, 1, kRepairable, "The font face for CPdFont (1) is not valid\n"},
      {kValidityRepair, u"", 12, 1, kValid, "The font face for CPdFont (1) is not valid - fixed\n"},
      {kValidityReport, u"Arial", 0, 1, kRepairable, "The point size for CPdFont (1) is not valid\n"},
      {kValidityRepair, u"Arial", 1001, 1, kValid, "The point size for CPdFont (1) is not valid - fixed\n"},
      {kValidityReport, u"Arial", 12, -1, kInvalid, "The reference count for CPdFont (1) is not valid\n"},
      {kValidityReportForSave, u"", 0, -1, kValid, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.problems);
    // The expected messages name the font as number 1, so the counter has to be reset before the
    // font is constructed.
    ResetEntityIdCounter();
    ClearValidityProblems();
    CPdFont font;
    font.SetAttributes({c.face, false, false, c.points, false, 1.0});
    font.SetRefCount(c.refCount);
    ValidityCache cache;
    EXPECT_EQ(font.CheckValidity(c.mode, &cache), c.result);
    EXPECT_EQ(Problems(), c.problems);
    if (c.mode == kValidityRepair) {
      // A repair touches only the field at fault: an empty face becomes Tahoma while Arial is
      // kept, and 12 points stay while 1001 becomes 10.
      EXPECT_EQ(Utf8(font.GetFaceName()), c.face[0] != 0 ? Utf8(c.face) : "Tahoma");
      EXPECT_EQ(font.GetPointSize(), c.points == 12 ? 12 : 10);
    }
  }
}

TEST_F(FontTest, FontReadWithPointSizeZeroIsRepairedToTen) {
  CPdFont font;
  font.SetAttributes({u"Arial", false, false, 0, false, 1.0});
  const Bytes record = StoreFor(5000, [&](CArchive& ar) { font.Serialize(ar); });
  CPdFont read;
  LoadWith(RegisteredMapCopy(5000), record, [&](CArchive& ar) { read.Serialize(ar); });
  read.SetRefCount(1);
  // Reading lets the zero through unchanged; the check is what notices it, and reporting alone
  // does not alter the font, so the repair after it still has work to do.
  EXPECT_EQ(read.CheckValidity(kValidityReport, nullptr), kRepairable);
  EXPECT_EQ(read.CheckValidity(kValidityRepair, nullptr), kValid);
  EXPECT_EQ(read.GetPointSize(), 10);
}

// --- manager: container and lookup ------------------------------------------------------------------

TEST_F(FontTest, FindOrCreateMatchesTheWholeDescription) {
  FontModelDouble model;
  CFontManager& manager = *model.manager;
  // The two flags are italic and then bold here, the other way round than in SetAttributes; the
  // font created with true, false further down is the italic one.
  CPdFont* font = manager.FindOrCreateFont(u"Tahoma", false, false, 12, 0, false, 1.0);
  EXPECT_EQ(font->GetParent(), &manager);
  // A new font belongs to the manager but counts no use yet. Whoever keeps the pointer has to add
  // the reference.
  EXPECT_EQ(font->GetRefCount(), 0);
  // Face names match without regard to case, and world sizes match within a small tolerance:
  // 1.0005 finds the font made with 1.0, while 1.002 below makes a new one.
  EXPECT_EQ(manager.FindOrCreateFont(u"TAHOMA", false, false, 12, 0, false, 1.0005), font);
  EXPECT_EQ(manager.FindOrCreateFont(*font), font);
  EXPECT_NE(manager.FindOrCreateFont(u"Tahoma", false, false, 12, 0, false, 1.002), font);
  EXPECT_NE(manager.FindOrCreateFont(u"Tahoma", false, false, 12, kFontCacheOutline, false, 1.0), font);
  EXPECT_NE(manager.FindOrCreateFont(u"Tahoma", true, false, 12, 0, false, 1.0), font);
  EXPECT_NE(manager.FindOrCreateFont(u"Tahoma", false, false, 12, 0, true, 1.0), font);
  // The first font and the four variants. The two lookups that matched added nothing, and new
  // fonts are appended, so the indices below follow the order of the calls.
  EXPECT_EQ(manager.GetCount(), 5);
  EXPECT_EQ(manager.GetFont(4)->GetCacheKind(), 0);
  EXPECT_EQ(manager.GetFont(2)->GetCacheKind(), kFontCacheOutline);
  EXPECT_TRUE(manager.GetFont(3)->IsItalic());
}

TEST_F(FontTest, NewFontIsRecordedAsAdded) {
  EnableUndoRecording();
  FakeUndoManager undo;
  FontModelDouble model;
  CPdFont* font = model.manager->FindOrCreateFont(u"Arial", false, false, 12, 0, false, 1.0);
  EXPECT_TRUE(undo.Operation().WasCreated(font));
  EXPECT_EQ(undo.Operation().added, std::vector<CEntity*>{font});
  // Finding an existing font, here by a name in other case, must not be recorded as another
  // addition.
  model.manager->FindOrCreateFont(u"arial", false, false, 12, 0, false, 1.0);
  EXPECT_EQ(undo.Operation().added.size(), 1u);
}

TEST_F(FontTest, ContainerOperations) {
  CFontManager manager;
  auto* a = new CPdFont;
  auto* b = new CPdFont;
  auto* c = new CPdFont;
  CEntity notAFont;
  for (CEntity* e : {static_cast<CEntity*>(a), static_cast<CEntity*>(b), static_cast<CEntity*>(c), static_cast<CEntity*>(a), &notAFont}) {
    manager.Add(e);
  }
  // Five calls leave three fonts: the second a is ignored, and so is the entity that is not a
  // font, whose parent stays untouched.
  EXPECT_EQ(manager.GetCount(), 3);
  EXPECT_FALSE(manager.Contains(&notAFont));
  EXPECT_EQ(notAFont.GetParent(), nullptr);
  EXPECT_FALSE(manager.Remove(&notAFont));
  EXPECT_TRUE(manager.Remove(b));
  // Remove only detaches. The font stays alive without a parent, so the test can put it back
  // further down.
  EXPECT_EQ(b->GetParent(), nullptr);
  EXPECT_FALSE(manager.Contains(b));
  EXPECT_EQ(manager.GetAt(0), a);
  EXPECT_EQ(manager.GetAt(1), c);
  // An index past the end or below zero gives null rather than failing.
  EXPECT_EQ(manager.GetAt(2), nullptr);
  EXPECT_EQ(manager.GetFont(-1), nullptr);

  std::unique_ptr<IEntityIterator> it(manager.NewIterator());
  std::vector<CEntity*> walked;
  for (CEntity* e = nullptr; it->Next(e);) walked.push_back(e);
  EXPECT_EQ(walked, (std::vector<CEntity*>{a, c}));
  // Starting from a real pointer shows that Next sets its argument to null at the end instead of
  // leaving the old value.
  CEntity* end = a;
  EXPECT_FALSE(it->Next(end));
  EXPECT_EQ(end, nullptr);
  it->Reset();
  EXPECT_TRUE(it->Next(end));
  EXPECT_EQ(end, a);

  // ClearFonts lets go without erasing; the fonts come back with AdoptFonts.
  manager.ClearFonts();
  EXPECT_TRUE(manager.IsEmpty());
  manager.SetFonts({c, b});
  // SetFonts only fills the list and leaves the parents as they are, so b still has none.
  // AdoptFonts has to follow before the fonts can rely on their manager.
  EXPECT_EQ(b->GetParent(), nullptr);
  manager.AdoptFonts();
  EXPECT_EQ(b->GetParent(), &manager);
  NotificationRecorder notes;
  manager.RemoveAll();
  EXPECT_TRUE(manager.IsEmpty());
  EXPECT_EQ(notes.Deleted().size(), 2u);
  // This font left the list with ClearFonts and was not put back, so RemoveAll did not erase it
  // and the test still owns it.
  delete a;
}

TEST_F(FontTest, ActiveFontManagerIsTheActiveModels) {
  EXPECT_EQ(GetActiveFontManager(), nullptr);
  {
    ActiveModel plain;
    // Being active is not enough: a model that offers no font manager gives null as well.
    EXPECT_EQ(GetActiveFontManager(), nullptr);
  }
  FontModelDouble model;
  SetActiveModel(&model);
  EXPECT_EQ(GetActiveFontManager(), model.manager);
  // The active model is global and this one is about to go out of scope, so the pointer is cleared
  // first.
  SetActiveModel(nullptr);
}

// --- counting references -------------------------------------------------------------------------

TEST_F(FontTest, CountIsOnePassAndFollowsTheLevel) {
  FontModelDouble model;
  CPdFont* style = model.HeldFont(u"Tahoma");
  CPdFont* second = model.HeldFont(u"Tahoma", 24);
  CPdFont* dimensionStyle = model.HeldFont(u"Arial");
  CPdFont* own = model.HeldFont(u"Courier");
  CPdFont* dimensionOwn = model.HeldFont(u"Verdana");
  model.textFont = style;
  model.secondTextFont = second;
  model.dimensionFont = dimensionStyle;
  model.AddHolder(0, kClassText, own);
  // A text without a font of its own must add nothing, not even an entry for null.
  model.AddHolder(0, kClassText, nullptr);
  model.AddHolder(0, kClassDimensionLinear, dimensionOwn);
  model.AddHolder(1, kClassText, own);
  model.AddHolder(2, kClassDimensionRadial, style);
  model.AddHolder(2, kClassEdge, dimensionOwn);  // not a holder of fonts

  CFontManager::FontCounts level6;
  CFontManager::CountFontReferences(model, 6, level6);
  // Tahoma is used twice, as text style and by the radial dimension, and Courier by two texts in
  // different components. The counts come from these uses alone, not from the references the fonts
  // hold.
  EXPECT_EQ(level6, (CFontManager::FontCounts{{style, 2}, {second, 1}, {dimensionStyle, 1}, {own, 2}, {dimensionOwn, 1}}));
  // One visit per component is enough however many fonts there are, because the walk collects the
  // counts for the whole set of fonts at once.
  for (const auto& component : model.components) EXPECT_EQ(component->iterations, 1);

  CFontManager::FontCounts level5;
  CFontManager::CountFontReferences(model, 5, level5);
  // Level 5 leaves out the second text font and the fonts that dimensions hold themselves. Tahoma
  // therefore drops from 2 to 1, and the font used only by the linear dimension has no entry at
  // all.
  EXPECT_EQ(level5, (CFontManager::FontCounts{{style, 1}, {dimensionStyle, 1}, {own, 2}}));
}

// Real components answer from their annotation set: texts added and removed count as they do
// among the entities, an edge is no holder, and a missing component is passed over.
TEST_F(FontTest, CountInRealComponentsFollowsTheirEntities) {
  struct ComponentsModel final : FontModelDouble {
    int32_t GetComponentCount() override { return static_cast<int32_t>(held.size()); }
    IEntityContainer* GetComponentAt(int32_t i) override { return held[static_cast<std::size_t>(i)]; }
    std::vector<CComponent*> held;
  } model;
  CComponent* root = new CComponent;
  CComponent* definition = new CComponent;
  model.held = {root, nullptr, definition};
  CPdFont* own = model.HeldFont(u"Courier");
  CPdFont* other = model.HeldFont(u"Verdana");
  const auto text = [](CComponent* component, CPdFont* font) {
    auto* made = new CText(u"t", 0.5, 0.5);
    made->SetFont(font, false);
    component->Add(made);
    return made;
  };
  text(root, own);
  text(root, nullptr);
  CText* removed = text(root, other);
  root->Add(new CEdge(new CVertex(CPoint3d(0, 0, 0)), new CVertex(CPoint3d(1, 0, 0)), false));
  text(definition, own);
  // Removing takes the text out of the component but does not erase it, so the test erases it
  // separately at the end.
  EXPECT_TRUE(root->Remove(removed));
  CFontManager::FontCounts counts;
  CFontManager::CountFontReferences(model, CFontManager::kCountLevelCheck, counts);
  // One use in each of the two components. The font of the removed text does not appear, not even
  // with a count of zero.
  EXPECT_EQ(counts, (CFontManager::FontCounts{{own, 2}}));
  removed->SetFont(static_cast<CPdFont*>(nullptr), false);
  EraseNow(removed);
  EraseNow(root);
  EraseNow(definition);
  own->Release();
  other->Release();
}

// --- manager record -------------------------------------------------------------------------------

TEST_F(FontTest, ManagerRecordAndBelow6000Filter) {
  FontModelDouble model;
  CPdFont* style = model.HeldFont(u"Tahoma");
  CPdFont* dimensionStyle = model.HeldFont(u"Arial");
  // Unused fonts stand between used ones so that the filter has to skip inside the list while
  // keeping the order of the rest.
  CPdFont* unused1 = model.manager->FindOrCreateFont(u"Unused", false, false, 8, 0, false, 1.0);
  CPdFont* first = model.HeldFont(u"First");
  CPdFont* unused2 = model.manager->FindOrCreateFont(u"Unused", false, false, 9, 0, false, 1.0);
  CPdFont* second = model.HeldFont(u"Second");
  CPdFont* dimensionOwn = model.HeldFont(u"Dimension");
  model.textFont = style;
  model.dimensionFont = dimensionStyle;
  model.AddHolder(0, kClassText, first);
  model.AddHolder(1, kClassText, second);
  model.AddHolder(1, kClassDimensionLinear, dimensionOwn);

  const auto names = [](const std::vector<CPdFont*>& fonts) {
    std::vector<std::string> out;
    for (const CPdFont* f : fonts) out.push_back(Utf8(f->GetFaceName()));
    return out;
  };
  for (int32_t target : {3000, 5000, 6000, 19000}) {
    SCOPED_TRACE(target);
    const Bytes record = StoreFor(target, [&](CArchive& ar) { model.manager->Serialize(ar); });
    // From 6000 on the whole list is written, unused fonts included. Below that only fonts that
    // the styles or texts use remain: four of seven, without the one that only a dimension holds.
    const std::vector<CPdFont*> expected =
        target >= 6000 ? std::vector<CPdFont*>{style, dimensionStyle, unused1, first, unused2, second, dimensionOwn}
                       : std::vector<CPdFont*>{style, dimensionStyle, first, second};
    // The stored count has to be the number after filtering; with the full seven a reader would
    // look for fonts that are not there.
    const Bytes head = Concat({EntityPartBytes(target), Int32Bytes(static_cast<uint32_t>(expected.size()))});
    ASSERT_TRUE(std::equal(head.begin(), head.end(), record.begin()));
    if (target == 19000) {
      // The first font goes with its class record, later ones with theirs already known.
      const Bytes firstFont = Concat({Int16Bytes(0xFFFF), ClassRecordBytes(1, "CPdFont")});
      EXPECT_TRUE(Holds(record, firstFont));
    }

    CFontManager read;
    LoadWith(RegisteredMapCopy(target), record, [&](CArchive& ar) { read.Serialize(ar); });
    std::vector<CPdFont*> readFonts = read.GetFonts();
    EXPECT_EQ(names(readFonts), names(expected));
    // Reading also sets the parent, as the list alone would not let a font find its manager on the
    // last release.
    for (CPdFont* f : readFonts) EXPECT_EQ(f->GetParent(), &read);
    read.RemoveAll();
  }
}

TEST_F(FontTest, DamagedManagerRecords) {
  const Bytes head = EntityPartBytes(19000);
  CPdFont font;
  const Bytes fontReference = StoreFor(19000, [&](CArchive& ar) { ar.WriteObject(&font); });
  CEntity other;
  const Bytes otherReference = StoreFor(19000, [&](CArchive& ar) { ar.WriteObject(&other); });
  struct Case {
    const char* name;
    Bytes bytes;
    int32_t cause;
  };
  // A count of -1 is refused before any object is read. The huge count is believed until the data
  // ends after one font, so the failure is an end of file. The last record holds a real object,
  // but of the wrong class.
  const Case cases[] = {
      {"negative count", Concat({head, Int32Bytes(0xFFFFFFFFu)}), CArchiveException::kGeneric},
      {"count beyond the data", Concat({head, Int32Bytes(0x7FFFFFFF), fontReference}), CArchiveException::kEndOfFile},
      {"not a font", Concat({head, Int32Bytes(1), otherReference}), CArchiveException::kBadClass},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CFontManager read;
    EXPECT_EQ(ArchiveCause([&] {
                LoadWith(RegisteredMapCopy(19000), c.bytes, [&](CArchive& ar) { read.Serialize(ar); });
              }),
              c.cause);
    // Even the record whose first font could be read leaves the list empty, so a failed read gives
    // no partial result.
    EXPECT_TRUE(read.IsEmpty());
  }
}

TEST_F(FontTest, ManagerReadSkipsNullsAndKeepsARepeatedFontOnce) {
  CPdFont font;
  font.SetAttributes({u"Arial", false, false, 12, false, 1.0});
  const Bytes record = StoreFor(19000, [&](CArchive& ar) {
    CEntity part;
    // The manager's record begins with the plain entity part, so it is written first by a base
    // entity, followed by the count and the objects.
    part.Serialize(ar);
    ar.WriteInt32(3);
    ar.WriteObject(&font);
    ar.WriteObject(nullptr);
    ar.WriteObject(&font);
  });
  CFontManager read;
  // A font of the old list that nothing uses goes with the read (the leak check sees it); one in
  // use stays until its last use.
  read.FindOrCreateFont(u"Stale", false, false, 12, 0, false, 1.0);
  CPdFont* used = read.FindOrCreateFont(u"Used", false, false, 12, 0, false, 1.0);
  used->AddRef();
  LoadWith(RegisteredMapCopy(19000), record, [&](CArchive& ar) { read.Serialize(ar); });
  // Three references were announced, but the null is dropped and the second reference to the same
  // font resolves to the object already in the list.
  ASSERT_EQ(read.GetCount(), 1);
  EXPECT_EQ(Utf8(read.GetFont(0)->GetFaceName()), "Arial");
  // The font is no longer in the list, yet its reference keeps it alive, so its name can still be
  // read.
  EXPECT_EQ(Utf8(used->GetFaceName()), "Used");
  read.RemoveAll();
  used->Release();  // its last use erases it
}

// --- validity of the manager -------------------------------------------------------------------------

TEST_F(FontTest, ManagerCheckPassesForAConsistentModel) {
  FontModelDouble model;
  model.textFont = model.HeldFont(u"Tahoma");
  model.secondTextFont = model.HeldFont(u"Tahoma", 24);
  model.dimensionFont = model.HeldFont(u"Arial");
  // Each font here has the one reference that HeldFont gave it and is used in exactly one place,
  // which is what the check compares.
  model.AddHolder(0, kClassText, model.HeldFont(u"Courier"));
  EXPECT_EQ(model.manager->CheckValidity(kValidityReport, nullptr), kValid);
  EXPECT_EQ(Problems(), "");
}

TEST_F(FontTest, ManagerCheckFindsUnreferencedWrongAndMissingFonts) {
  for (int32_t mode : {kValidityReport, kValidityRepair}) {
    SCOPED_TRACE(mode);
    ClearValidityProblems();
    FontModelDouble model;
    model.textFont = model.HeldFont(u"Tahoma");
    CPdFont* unreferenced = model.manager->FindOrCreateFont(u"Unused", false, false, 8, 0, false, 1.0);
    // One stored reference, but two texts use the font, so the walk arrives at 2 and the stored
    // count is wrong.
    CPdFont* wrong = model.HeldFont(u"Courier");
    model.AddHolder(0, kClassText, wrong);
    model.AddHolder(1, kClassText, wrong);
    // This font belongs to no manager and is known only through the text that uses it, so the
    // check can find it only by walking the model.
    auto* missing = new CPdFont;
    missing->SetAttributes({u"Missing", false, false, 12, false, 1.0});
    model.AddHolder(1, kClassText, missing);
    NotificationRecorder notes;

    const int32_t result = model.manager->CheckValidity(mode, nullptr);
    if (mode == kValidityReport) {
      EXPECT_EQ(result, kRepairable);
      EXPECT_EQ(Problems(), "Found 1 unreferenced fonts\nFound 1 fonts with incorrect reference count\n"
                            "Found 1 missing fonts\n");
      EXPECT_EQ(model.manager->GetCount(), 3);
      EXPECT_EQ(wrong->GetRefCount(), 1);
      // Reporting leaves the missing font outside the manager, so the test still owns it. In the
      // other branch the manager has taken it over.
      delete missing;
    } else {
      EXPECT_EQ(result, kValid);
      EXPECT_EQ(Problems(), "Found 1 unreferenced fonts - fixed\nFound 1 fonts with incorrect reference count - fixed\n"
                            "Found 1 missing fonts - fixed\n");
      EXPECT_EQ(notes.Deleted(), std::vector<const void*>{unreferenced});
      // The repaired manager keeps its order, loses the unreferenced font and gets the missing one
      // at the end. The counts are then set from the walk, 2 and 1, so a second check finds
      // nothing.
      EXPECT_EQ(model.manager->GetFonts(), (std::vector<CPdFont*>{model.textFont, wrong, missing}));
      EXPECT_EQ(wrong->GetRefCount(), 2);
      EXPECT_EQ(missing->GetRefCount(), 1);
      EXPECT_EQ(missing->GetParent(), model.manager);
      ClearValidityProblems();
      EXPECT_EQ(model.manager->CheckValidity(kValidityReport, nullptr), kValid);
      EXPECT_EQ(Problems(), "");
    }
  }
}

TEST_F(FontTest, ErasingTheOnlyHolderEmptiesTheManager) {
  FontModelDouble model;
  CPdFont* own = model.HeldFont(u"Courier");
  model.AddHolder(0, kClassText, own);
  EXPECT_EQ(model.manager->CheckValidity(kValidityReport, nullptr), kValid);
  // What erasing a text does with its font.
  model.holders.back()->font = nullptr;
  // The holder lets go of the pointer first. Otherwise the next check would follow it to a font
  // that this last release has erased.
  own->Release();
  EXPECT_TRUE(model.manager->IsEmpty());
  EXPECT_EQ(model.manager->CheckValidity(kValidityReport, nullptr), kValid);
}

TEST_F(FontTest, ManagerWithoutModelOnlyChecksItsSlots) {
  CFontManager manager;
  manager.FindOrCreateFont(u"Arial", false, false, 12, 0, false, 1.0);
  // Inside a model this font would be reported as unreferenced. Without one there are no uses to
  // compare with, so its count of zero is accepted.
  EXPECT_EQ(manager.CheckValidity(kValidityReport, nullptr), kValid);
  manager.RemoveAll();
}

}  // namespace font_test
}  // namespace annotation_test
