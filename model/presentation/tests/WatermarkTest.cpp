/*
 * Checks counted screen images and the lists, manager and transitions that hold them. A list keeps
 * background images first, then a null entry as separator, then overlays, so expected orders are
 * written like "Paper | Logo". Lists, the manager and a running transition each take a use of an
 * image, and the use counts show whether a holder gave back what it took. File records are
 * assembled by hand and read at a chosen manager class version, which decides whether an older
 * extra list is expected. Notifications are collected by recorders, which only see what happens
 * after they are made.
 */
#include "Archive.h"
#include "StyleTestSupport.h"
#include "UndoRecording.h"
#include "Validity.h"
#include "Watermark.h"
#include "XmlNamespaces.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace presentation_test;
using namespace style_test;
using archive_test::ArchiveCause;
using archive_test::Concat;
using entity_test::LoadWith;
using entity_test::StoreFor;

// Screen images made with recording off are erased (deleted) at once by their last release.
class WatermarkTest : public EntityTest {
 protected:
  // GoogleTest builds a new fixture for each test, so recording is already off when a test body
  // makes its first image.
  WatermarkTest() { DisableUndoRecording(); }

  // The new image has no uses yet. The caller must hand it to a list or manager, which takes a
  // use, or wrap it in Owned; otherwise nothing frees it.
  static CWatermark* Named(const char* name, bool background = false, CDib* picture = nullptr) {
    auto* w = new CWatermark;
    w->SetName(kestor_ustring(name));
    w->SetBackground(background);
    if (picture != nullptr) w->SetDib(picture);
    return w;
  }
  // Entry names in order, "|" for the separator.
  template <class List>
  static std::string Names(const List& list) {
    std::string names;
    for (int32_t i = 0; i < list.GetCount(); ++i) {
      CWatermark* w = list.GetWatermark(i);
      // A null entry stands for the separator, so {Paper, null, Logo} gives "Paper | Logo", and an
      // empty list gives an empty string.
      names += (i > 0 ? " " : "") + (w != nullptr ? w->GetName().ToUtf8() : std::string("|"));
    }
    return names;
  }
};

// Tiled, stretched and positioned exclude one another: turning one on turns the others off. The
// recorder is made before the screen image, so the final code list also shows that creating it and
// switching modes post nothing.
TEST_F(WatermarkTest, SettingsKeepOneModeAndPostTheirChanges) {
  CodeRecorder codes(kWatermarkNotification);
  entity_test::Owned<CWatermark> w(new CWatermark);
  EXPECT_TRUE(w->IsStretched());
  EXPECT_EQ(w->GetPosition(), 4);
  w->SetTiled(true);
  EXPECT_TRUE(w->IsTiled());
  EXPECT_FALSE(w->IsStretched());
  w->SetStretched(true);
  EXPECT_FALSE(w->IsTiled());
  w->SetUsesPosition(true);
  EXPECT_TRUE(w->UsesPosition());
  EXPECT_FALSE(w->IsTiled() || w->IsStretched());

  w->SetName(u"Logo");
  w->SetName(u"LOGO");  // the same name without regard to case
  w->SetBackground(true);
  HeldPicture picture(Picture());
  w->SetDib(picture.picture);
  w->SetDib(picture.picture);
  // One reference belongs to the test and one to the screen image. Setting the same picture again
  // adds no reference and posts no second image change.
  EXPECT_EQ(picture.picture->GetRefCount(), 2);
  EXPECT_EQ(codes.codes, (std::vector<int32_t>{kWatermarkNameChanged, kWatermarkBackgroundChanged,
                                              kWatermarkImageChanged}));
  // A name that differs only in case is ignored altogether, so the first spelling stays.
  EXPECT_EQ(w->GetName().ToUtf8(), "Logo");
}

TEST_F(WatermarkTest, ListsInsertBySideSkipEqualOnesAndRenameClashes) {
  WatermarkModel model;
  CWatermarkManager manager(&model);
  model.watermarks = &manager;
  CWatermarkList list;
  CWatermark* overlay = Named("Logo");
  // The first image also brings in the separator, and false puts the image behind it as an
  // overlay.
  list.AddWatermark(overlay, false);
  EXPECT_EQ(Names(list), "| Logo");
  CWatermark* back = Named("Paper", true);
  list.AddWatermark(back, true);
  EXPECT_EQ(Names(list), "Paper | Logo");

  // Equal to one held: nothing added, no use given.
  entity_test::Owned<CWatermark> twin(Named("logo"));
  list.AddWatermark(twin.get(), false);
  // The separator counts as an entry: Paper, null and Logo make 3.
  EXPECT_EQ(list.GetCount(), 3);
  EXPECT_EQ(twin->GetUseCount(), 0);

  // A different screen image whose name clashes without regard to case is renamed.
  HeldPicture picture(Picture());
  // The picture is what makes this image differ from the held "Logo"; without one it would count
  // as equal, as the twin did, and be skipped. Its name gets the first free number, so LOGO
  // becomes LOGO1.
  CWatermark* other = Named("LOGO", false, picture.picture);
  list.AddWatermark(other, false);
  EXPECT_EQ(Names(list), "Paper | Logo LOGO1");
  EXPECT_EQ(other->GetUseCount(), 1);

  CWatermarkList copy(list);
  // Copying a list takes a further use of its images, so the overlay now has one from each list.
  // Removing it from the first list gives back one, and the copy keeps it alive.
  EXPECT_EQ(overlay->GetUseCount(), 2);
  EXPECT_TRUE(copy.IsEqual(list));
  EXPECT_TRUE(list.Remove(overlay));
  EXPECT_FALSE(copy.IsEqual(list));
  EXPECT_EQ(overlay->GetUseCount(), 1);

  CWatermarkList sides;
  // The images were given distinct names when first added, so adding them to an empty list renames
  // nothing and keeps each on its side.
  sides.AddFrom(copy);
  EXPECT_EQ(Names(sides), "Paper | Logo LOGO1");
}

TEST_F(WatermarkTest, ManagerListAndNames) {
  CWatermark* a = Named("Logo2");
  CWatermark* b = Named("Paper", true);
  // Made after the two images, because naming them and setting the background flag would post
  // codes of their own.
  CodeRecorder codes(kWatermarkNotification);
  CWatermarkManager manager;
  manager.AddWatermark(a);
  // Adding a held image again changes nothing: one entry, one use, no code.
  manager.AddWatermark(a);
  EXPECT_EQ(Names(manager), "| Logo2");
  EXPECT_EQ(a->GetUseCount(), 1);
  manager.AddWatermark(b);
  EXPECT_EQ(Names(manager), "Paper | Logo2");
  // Lookup respects case, while the check for an unused name does not, so "PAPER" cannot be found
  // and yet counts as taken.
  EXPECT_EQ(manager.FindByName(u"paper"), nullptr);
  EXPECT_EQ(manager.FindByName(u"Paper"), b);
  EXPECT_FALSE(manager.IsNameUnused(u"PAPER"));
  // Numbering starts at 1 and takes the first free number. Only Logo2 is held, so Logo gives
  // Logo1. Trailing digits are cut off first, so Paper12 is counted from Paper and gives Paper1.
  EXPECT_EQ(manager.MakeUniqueName(u"Logo").ToUtf8(), "Logo1");
  EXPECT_EQ(manager.MakeUniqueName(u"Paper12").ToUtf8(), "Paper1");

  // The manager holds the only use of each image, so removal deletes it; neither pointer may be
  // used after its call.
  manager.RemoveWatermark(b);
  manager.RemoveWatermark(a);  // the separator alone does not stay
  EXPECT_EQ(manager.GetCount(), 0);
  // Two additions and two removals, each posted once.
  EXPECT_EQ(codes.codes, (std::vector<int32_t>{2, 2, 2, 2}));

  manager.AddWatermark(Named("X"));
  // Naming and adding X have posted codes by now. Both lists are emptied so that only the clearing
  // is compared.
  codes.codes.clear();
  codes.subjects.clear();
  manager.Clear();
  EXPECT_EQ(codes.codes, (std::vector<int32_t>{kWatermarkListCleared}));
  EXPECT_EQ(codes.subjects, (std::vector<void*>{nullptr}));  // the first entry: the separator
}

TEST_F(WatermarkTest, RecordBytes) {
  entity_test::Owned<CWatermark> w(new CWatermark);
  w->SetName(u"A");
  w->SetInfo(u"p.png", true, 7);
  w->SetPosition(2);
  w->SetTiled(true);
  w->SetScale(0.25);
  for (int32_t target : {3000, 6000, 19000}) {
    SCOPED_TRACE(target);
    // Rebuilt for each target because the entity part depends on it; the fields after it are the
    // same at all three. The name is set first but stored near the end, just before the picture
    // reference.
    const Bytes expected = RecordBuilder()
                               .Add(EntityPartBytes(target))
                               .B(true)
                               .Str("p.png")
                               .I32(7)
                               .I32(2)
                               .B(true)
                               .B(false)
                               .B(true)
                               .B(false)
                               .B(false)
                               .F64(1.0)
                               .F64(0.25)
                               .Str("A")
                               .Add({0, 0});  // no picture
    EXPECT_EQ(StoreFor(target, [&](kestor::mfc::CArchive& ar) { w->Serialize(ar); }), expected);
  }

  // The manager writes separators and screen images with a picture only.
  CWatermarkManager manager;
  manager.AddWatermark(Named("no picture", true));
  for (int32_t target : {6000, 19000}) {
    // The manager holds two entries, the image and the separator, but the stored count is 1: it
    // counts what is written, and the image without a picture is left out.
    const Bytes expected = RecordBuilder().Add(EntityPartBytes(target)).I32(1).Add({0, 0});
    EXPECT_EQ(StoreFor(target, [&](kestor::mfc::CArchive& ar) { manager.Serialize(ar); }), expected);
  }
}

// The map of 19000 files with the manager at the given class version.
kestor::mfc::CVersionMap* MapOf19000With(int32_t managerVersion) {
  kestor::mfc::CVersionMap* map = entity_test::RegisteredMapCopy(19000);
  // Only the manager's version changes, so the other classes are still read as in an ordinary
  // 19000 file.
  map->SetVersion("CWatermarkManager", managerVersion);
  return map;
}

// The manager's record of the given references, as a writer of that class version would give it.
Bytes WatermarkManagerRecord(const std::vector<CWatermark*>& first, const std::vector<CWatermark*>& entries, bool withFirst) {
  return StoreFor(19000, [&](kestor::mfc::CArchive& ar) {
    CWatermarkManager part;
    // The qualified call writes just the entity part. The manager's own Serialize would choose the
    // entries itself, and these records need forms it would not write, such as two separators.
    part.CEntity::Serialize(ar);
    if (withFirst) {
      ar.WriteInt32(static_cast<uint32_t>(first.size()));
      for (CWatermark* w : first) ar.WriteObject(w);
    }
    ar.WriteInt32(static_cast<uint32_t>(entries.size()));
    for (CWatermark* w : entries) ar.WriteObject(w);
  });
}

TEST_F(WatermarkTest, ManagerReadingKeepsOneSeparatorAndPlacesALoneImage) {
  HeldPicture picture(Picture());
  entity_test::Owned<CWatermark> a(Named("A", true, picture.picture));
  entity_test::Owned<CWatermark> b(Named("B", false, picture.picture));
  struct Case {
    const char* name;
    std::vector<CWatermark*> entries;
    const char* expected;
  };
  // A record without a separator gets one on the side the image's background flag calls for:
  // background A gives "A |", overlay B gives "| B". A separator with no image beside it is
  // dropped, leaving the manager empty.
  const Case cases[] = {
      {"second null dropped", {a.get(), nullptr, nullptr, b.get()}, "A | B"},
      {"lone background", {a.get()}, "A |"},
      {"lone overlay", {b.get()}, "| B"},
      {"lone separator", {nullptr}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes bytes = WatermarkManagerRecord({}, c.entries, false);
    CWatermarkManager manager;
    LoadWith(MapOf19000With(2), bytes,
             [&](kestor::mfc::CArchive& ar) { manager.Serialize(ar); });
    EXPECT_EQ(Names(manager), c.expected);
    for (CWatermark* w : manager.GetEntries()) {
      if (w != nullptr) {
        // Reading makes new images, separate from the ones written, and the manager's use is the
        // only one they have.
        EXPECT_EQ(w->GetUseCount(), 1);
      }
    }
    manager.Clear();  // the read copies go with their last use
  }
}

// Version 1 of the manager stores an extra list ahead of its entries. Its images are read and then
// let go, which must delete only those that nobody else holds.
TEST_F(WatermarkTest, OldFirstListGivesUpItsUsesWithoutDeletingHeldImages) {
  HeldPicture picture(Picture());
  entity_test::Owned<CWatermark> kept(Named("Kept", false, picture.picture));
  entity_test::Owned<CWatermark> dropped(Named("Dropped", false, picture.picture));
  entity_test::Owned<CWatermark> styled(Named("Styled", false, picture.picture));
  // A style earlier in the file refers to "Styled"; the manager's old first list names all three.
  const Bytes bytes = StoreFor(19000, [&](kestor::mfc::CArchive& ar) {
    ar.WriteObject(styled.get());
    CWatermarkManager part;
    part.CEntity::Serialize(ar);
    ar.WriteInt32(3);
    // Styled is already in the archive and Kept is written again below, so these repeats refer to
    // the same objects and reading yields one image for each name.
    for (CWatermark* w : {kept.get(), dropped.get(), styled.get()}) ar.WriteObject(w);
    ar.WriteInt32(2);
    ar.WriteObject(nullptr);
    ar.WriteObject(kept.get());
  });

  CWatermarkManager manager;
  std::unique_ptr<CWatermarkList> style;
  LoadWith(MapOf19000With(1), bytes,
           [&](kestor::mfc::CArchive& ar) {
             auto* read = static_cast<CWatermark*>(ar.ReadObject(&CWatermark::s_runtimeClass));
             // The list must take its use before the manager is read. When the manager then lets
             // go of its first list, this use keeps Styled alive; without it the image would be
             // deleted and the pointer left dangling.
             style = std::make_unique<CWatermarkList>(std::vector<CWatermark*>{read});
             manager.Serialize(ar);
           });
  EXPECT_EQ(Names(manager), "| Kept");
  // Entry 0 is the separator. The count of 1 shows that the use from the first list was given back
  // and only the entry's own remains.
  EXPECT_EQ(manager.GetWatermark(1)->GetUseCount(), 1);
  // Still alive and held once; "Dropped", which nothing holds, went (the leak check sees it).
  CWatermark* held = style->GetWatermark(0);
  ASSERT_NE(held, nullptr);
  EXPECT_EQ(held->GetName().ToUtf8(), "Styled");
  EXPECT_EQ(held->GetUseCount(), 1);
  manager.Clear();
  style.reset();
}

TEST_F(WatermarkTest, DamagedCountsAreArchiveErrors) {
  for (int32_t count : {-1, 1000000}) {
    SCOPED_TRACE(count);
    // Two bytes follow the count, enough for a single null reference. A negative count must fail
    // like one that is too large, not pass as an empty list.
    const Bytes bytes = RecordBuilder().Add(EntityPartBytes(19000)).I32(count).Add({0, 0});
    CWatermarkManager manager;
    EXPECT_EQ(ArchiveCause([&] {
                // Version 2 has no first list, so the damaged number is read as the count of
                // entries.
                LoadWith(MapOf19000With(2), bytes,
                         [&](kestor::mfc::CArchive& ar) { manager.Serialize(ar); });
              }),
              kestor::mfc::CArchiveException::kEndOfFile);
  }
}

TEST_F(WatermarkTest, TransitionsHoldTheirImagesUntilTheyEnd) {
  HeldPicture picture(Picture());
  CWatermarkManager manager;
  CWatermark* stays = Named("Stays", true, picture.picture);
  CWatermark* goes = Named("Goes", false, picture.picture);
  CWatermark* comes = Named("Comes", false, picture.picture);
  // The lists' uses keep the three images alive once the transition has ended. Stays is in both
  // lists, so it has two uses before any transition is built.
  CWatermarkList from(std::vector<CWatermark*>{stays, nullptr, goes});
  CWatermarkList to(std::vector<CWatermark*>{stays, nullptr, comes});
  EXPECT_EQ(manager.BuildTransition({}, {}), nullptr);
  std::unique_ptr<CWatermarkTransition> transition(manager.BuildTransition(from.GetEntries(), to.GetEntries()));
  ASSERT_NE(transition, nullptr);
  const WatermarkTransitionState* state = manager.GetTransitionState();
  ASSERT_NE(state, nullptr);
  // Images are sorted by comparing the two lists: in both means kept, only in the first means
  // going out, only in the second means coming in.
  EXPECT_EQ(state->backgroundKept, std::vector<CWatermark*>{stays});
  EXPECT_EQ(state->overlayOut, std::vector<CWatermark*>{goes});
  EXPECT_EQ(state->overlayIn, std::vector<CWatermark*>{comes});
  EXPECT_TRUE(state->backgroundIn.empty());
  // One use from each list and one from the transition state.
  EXPECT_EQ(stays->GetUseCount(), 3);

  manager.SetTransitionProgress(0.25);
  // At progress 0.25 an outgoing image is blended at 1 - 0.25 = 0.75 and an incoming one at 0.25,
  // while a kept image stays at full strength.
  EXPECT_DOUBLE_EQ(goes->GetBlend(), 0.75);
  EXPECT_DOUBLE_EQ(comes->GetBlend(), 0.25);
  EXPECT_DOUBLE_EQ(stays->GetBlend(), 1.0);

  // Ending gives back every use the state took; a rebuild does too.
  std::unique_ptr<CWatermarkTransition> again(manager.BuildTransition(from.GetEntries(), to.GetEntries()));
  // Still 3, not 4: the replaced state gave back its use when the new one took its own.
  EXPECT_EQ(stays->GetUseCount(), 3);
  again->End();
  EXPECT_EQ(manager.GetTransitionState(), nullptr);
  // Back to the lists' uses alone: two for Stays, which is in both, and one each for Goes and
  // Comes.
  EXPECT_EQ(stays->GetUseCount(), 2);
  EXPECT_EQ(goes->GetUseCount(), 1);
  EXPECT_EQ(comes->GetUseCount(), 1);
  transition->End();  // a transition whose state was replaced ends nothing else
  EXPECT_EQ(stays->GetUseCount(), 2);
}

TEST_F(WatermarkTest, ValidityReportsPositionsAndPictures) {
  SetValiditySkipped(false);
  HeldPicture picture(Picture());
  struct Case {
    int32_t position;
    int32_t mode;
    const char* line;
    int32_t result;
    int32_t after;
  };
  // Plain reporting names the fault and leaves the value, repair replaces -1 with 8 and then
  // counts the image as valid, and the report for saving accepts the value silently.
  const Case cases[] = {
      {9, kValidityReport, "The position value for CWatermark (%d) is not valid\n", kRepairable, 9},
      {-1, kValidityRepair, "The position value for CWatermark (%d) is not valid - fixed\n", kValid, 8},
      {-1, kValidityReportForSave, "", kValid, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.position);
    ClearValidityProblems();
    // The picture is needed so that the position is the only fault; an image without one is
    // reported too, as the last check shows.
    entity_test::Owned<CWatermark> w(Named("W", false, picture.picture));
    w->SetPosition(c.position);
    EXPECT_EQ(w->CheckValidity(c.mode, nullptr), c.result);
    char line[128];
    // The entity id is known only at run time, so it is filled into the expected text here. For
    // the empty text the extra argument is simply ignored.
    std::snprintf(line, sizeof line, c.line, w->GetEntityId());
    EXPECT_EQ(Problems(), std::string(line));
    EXPECT_EQ(w->GetPosition(), c.after);
  }
  ClearValidityProblems();
  entity_test::Owned<CWatermark> bare(new CWatermark);
  // A missing picture gives a worse result than a bad position, which is only repairable.
  EXPECT_EQ(bare->CheckValidity(kValidityReport, nullptr), kSeverelyBroken);
  EXPECT_NE(Problems().find("The DIB for CWatermark"), std::string::npos);
}

// Changes are posted only between the begin and end of an undo operation, and only for screen
// images. Of the four change calls just the second one posts.
TEST_F(WatermarkTest, ListenerPostsReplayedChangesAndErasures) {
  CodeRecorder codes(kWatermarkNotification);
  CWatermarkManager manager;
  entity_test::Owned<CWatermark> w(new CWatermark);
  manager.OnChanged(w.get());  // not replaying
  manager.OnBeginOperation(kDBOperationUndone, 0);
  manager.OnChanged(w.get());
  manager.OnChanged(&manager);  // not a screen image
  manager.OnEndOperation(kDBOperationUndone, 0, 0);
  manager.OnChanged(w.get());
  // An erasure is posted even though no operation is running.
  manager.OnErased(w.get());
  EXPECT_EQ(codes.codes, (std::vector<int32_t>{kWatermarkReplayed, kWatermarkErased}));
}

TEST_F(WatermarkTest, TexturesOnlyThroughADrawingHelper) {
  HeldPicture picture(Picture(4, 4, kestor::imageutils::kPixelRGBA));
  entity_test::Owned<CWatermark> w(Named("W", false, picture.picture));
  EXPECT_FALSE(w->PrepareTexture(nullptr));
  CountingDrawingHelper helper;
  // The helper hands out the texture numbers, so 1 is the first texture made and 2 its
  // replacement.
  ASSERT_TRUE(w->PrepareTexture(&helper));
  EXPECT_EQ(w->GetTexture(), 1u);
  ASSERT_NE(w->GetPreparedImage(), nullptr);
  EXPECT_TRUE(w->GetPreparedImage()->IsRGBA());
  EXPECT_TRUE(w->PrepareTexture(&helper));  // kept
  w->SetAlphaFromIntensity(true);           // stale: replaced on the next use
  ASSERT_TRUE(w->PrepareTexture(&helper));
  // The old texture is deleted when its replacement is made, not at the moment the setting
  // changes.
  EXPECT_EQ(helper.deleted, std::vector<uint32_t>{1});
  EXPECT_EQ(w->GetTexture(), 2u);
  // Without a helper the texture cannot be deleted, so it is only marked stale. The next call,
  // with a helper, deletes it and resets the number to 0.
  w->ReleaseTexture(nullptr);
  EXPECT_TRUE(w->IsTextureStale());
  w->ReleaseTexture(&helper);
  EXPECT_EQ(w->GetTexture(), 0u);

  CDib* empty = new CDib;
  w->SetDib(empty);
  // Drops a picture that holds no image data, so that the screen image ends up with none at all.
  w->ReleaseEmptyImage();
  EXPECT_EQ(w->GetDib(), nullptr);
}

TEST_F(WatermarkTest, ListXmlReadsWhatItCanAndChecksTheCount) {
  const std::string ns = kestor::xmlns::kWmlist;
  // Neither tiled nor stretched is set, which is why the image read from this entry uses its
  // position.
  const std::string entry =
      "<w:screenimage name=\"N\" info_found=\"1\" info_filename=\"C:\\pics\\n.png\" info_time=\"5\" "
      "position=\"3\" tiled=\"0\" stretched=\"0\" maintainAR=\"1\" background=\"1\" intensForAlpha=\"0\" "
      "alphaScale=\"0.5\" scale=\"2\"><w:images><w:image id=\"1\" path=\"n_1.png\"/></w:images></w:screenimage>";
  const std::string text = "<root xmlns:w=\"" + ns + "\" count=\"3\"><w:screenimages>" + entry +
                           "<w:screenimage name=\"&lt;MODEL SPACE&gt;\"/><w:screenimage name=\"M\"/>"
                           "</w:screenimages></root>";
  HeldPicture picture(Picture());
  FixedBinaryReader reader(picture.picture);
  CWatermarkList list;
  // Reading reports failure because the count promises 3 and only 2 entries result: M has nothing
  // but a name and is not added. What could be read stays in the list.
  ReadXml(text, &reader, [&](kestor::IXMLInput& input) { EXPECT_FALSE(list.Read(input)); });
  ASSERT_EQ(list.GetCount(), 2);
  CWatermark* w = list.GetWatermark(0);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->GetName().ToUtf8(), "N");
  EXPECT_EQ(w->GetDib(), picture.picture);
  EXPECT_TRUE(w->UsesPosition());
  EXPECT_EQ(w->GetPosition(), 3);
  EXPECT_TRUE(w->IsBackground());
  EXPECT_DOUBLE_EQ(w->GetAlphaScale(), 0.5);
  EXPECT_DOUBLE_EQ(w->GetScale(), 2.0);
  EXPECT_EQ(w->GetInfoTime(), 5);
  EXPECT_EQ(w->GetUseCount(), 1);
  // The reserved name marks the separator, which becomes a null entry instead of an image.
  EXPECT_EQ(list.GetWatermark(1), nullptr);
  EXPECT_EQ(reader.requests, (std::vector<std::pair<int, std::string>>{{1, "n_1.png"}}));

  // Written back: the picture under the info file's name, the separator by its name.
  RecordingBinaryWriter writer;
  const std::string written =
      XmlText(kestor::xmlns::kWmlist, &writer, [&](kestor::IXMLOutput& out) { list.Write(out); });
  // The count written is that of the entries held, separator included, not the 3 from the text
  // read.
  EXPECT_NE(written.find("count=\"2\""), std::string::npos);
  EXPECT_NE(written.find("name=\"&lt;MODEL SPACE&gt;\""), std::string::npos);
  // The hint is the last part of the info file's path, not the n_1.png the picture was read from.
  // The separator has no picture, so there is one request only.
  EXPECT_EQ(writer.hints, std::vector<std::string>{"n.png"});
}

}  // namespace
