/*
 * Checks the ordered list of scenes: adding, moving, removing and selecting pages, unique names,
 * slideshow timing, the archive record and the validity check. The fixture ties one list to one
 * model and records the code and subject of each page notification, so the tests can compare the
 * exact sequence. Code 0 stands for an added page, 1 for a removed one, 2 for a move, 3 for a
 * selection and 5 for the list as a whole. A page taken out of a list is no longer the list's to
 * delete, so the tests erase it themselves.
 */
#include "PageList.h"
#include "PresentationTestSupport.h"
#include "SceneParts.h"
#include "ViewPage.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace page_list_test {

using namespace presentation_test;
using entity_test::LoadWith;
using entity_test::StoreFor;
using kestor::mfc::CArchive;

CViewPage* NewScene(const char* name) { return new CViewPage(kestor_ustring(name), kestor_ustring(), 0); }

// A page whose class tells itself apart from a page (what a damaged pointer would look like).
class NotAPage final : public CPlandrixPage {
 public:
  // The object is a page to the C++ type system but reports the class of a plain entity, so a
  // check of the runtime class turns it down.
  const kestor::mfc::CRuntimeClass* GetRuntimeClass() const override { return &CEntity::s_runtimeClass; }
};

class PageListTest : public EntityTest {
 protected:
  PageListTest() { model.sceneList = &list; }
  ~PageListTest() override {
    list.RemoveAllPages();
    // Members die in reverse order, the list before the model, so the model must drop its pointer
    // to the list here.
    model.sceneList = nullptr;
  }

  // Declared first and so destroyed last: undo recording stays suspended while the model, list and
  // recorder are built and torn down.
  UndoRecordingSuspendScope m_noUndo;
  PresentationTestModel model;
  CPageList list{&model};
  CodeRecorder pages{kPageNotification};
};

TEST_F(PageListTest, AddRemoveMoveAndSelectAnnounceThemselves) {
  CViewPage* a = NewScene("A");
  CViewPage* b = NewScene("B");
  CViewPage* c = NewScene("C");
  EXPECT_EQ(list.AddPage(a, -1), 0);
  EXPECT_EQ(list.AddPage(b, 7), 1);  // beyond the end: appended
  EXPECT_EQ(list.AddPage(c, 0), 0);
  EXPECT_EQ(list.GetPages(), (std::vector<CPlandrixPage*>{c, a, b}));
  EXPECT_EQ(a->GetModel(), &model);
  EXPECT_EQ(a->GetParent(), &list);
  EXPECT_TRUE(a->IsListening());
  EXPECT_NE(a->GetPersistentId(), 0u);
  EXPECT_EQ(a->GetIndex(), 1);
  EXPECT_EQ(a->GetPageList(), &list);

  a->Select();
  EXPECT_EQ(list.GetSelectedPage(), a);
  // The target index is brought into range: 9 becomes the last index, 2, and -4 below becomes 0.
  // The return value is the index reached.
  EXPECT_EQ(list.MovePage(a, 9), 2);
  EXPECT_EQ(list.MovePage(a, 2), 2);  // already there: nothing posted
  EXPECT_EQ(list.MovePage(b, -4), 0);
  EXPECT_EQ(list.GetPages(), (std::vector<CPlandrixPage*>{b, c, a}));

  EXPECT_EQ(list.RemovePage(a), a);  // the selected one: code 1, then code 3 with no page
  EXPECT_EQ(list.GetSelectedPage(), nullptr);
  EXPECT_EQ(a->GetParent(), nullptr);

  CPageList other;
  CViewPage* foreign = NewScene("F");
  // Add puts the page in without a notification, which is why no code 0 for it appears in the
  // sequence below.
  other.Add(foreign);
  // A page of this list is selected first, so that the clearing by the foreign page can be seen.
  list.SetSelectedPage(c);
  list.SetSelectedPage(foreign);  // not ours: the selection is cleared, the code names it
  EXPECT_EQ(list.GetSelectedPage(), nullptr);

  EXPECT_EQ(pages.codes, (std::vector<int32_t>{0, 0, 0, 3, 2, 2, 1, 3, 3, 3}));
  EXPECT_EQ(pages.subjects, (std::vector<void*>{a, b, c, a, a, b, a, nullptr, c, foreign}));

  pages.codes.clear();
  // The setter returns the former state. It is put back below, and the same call confirms that
  // suppression was on.
  const bool was = CPlandrixPage::SetSuppressNotifications(true);
  list.SetSelectedPage(b);
  EXPECT_TRUE(CPlandrixPage::SetSuppressNotifications(was));
  EXPECT_TRUE(pages.codes.empty());

  list.PostAllPageNotifications();
  // The whole list is announced first, then one code 0 for each of the two pages, then the
  // selection, which was made silently just before.
  EXPECT_EQ(pages.codes, (std::vector<int32_t>{5, 0, 0, 3}));

  pages.codes.clear();
  list.RemoveAllPages();
  // Emptying the list posts a single code 5 and no code 1 for each page.
  EXPECT_EQ(pages.codes, (std::vector<int32_t>{5}));
  EXPECT_TRUE(list.IsEmpty());
  EXPECT_EQ(list.GetSelectedPage(), nullptr);
  entity_test::EraseNow(a);
  other.RemoveAll();
  entity_test::EraseNow(foreign);
}

TEST_F(PageListTest, UniqueSceneNames) {
  list.Add(NewScene("Scene 3"));
  list.Add(NewScene("Scene 4"));
  // The search starts at the page count plus one: 2 + 1 = 3, but 3 and 4 are taken, so 5 comes
  // out. The number replaces each # after the first character; without one it is appended.
  EXPECT_EQ(list.MakeUniqueSceneName(kestor_ustring("Scene #")).ToUtf8(), "Scene 5");
  EXPECT_EQ(list.MakeUniqueSceneName(kestor_ustring("#Scene")).ToUtf8(), "#Scene3");  // a leading # stays
  EXPECT_EQ(list.MakeUniqueSceneName(kestor_ustring("V#-#")).ToUtf8(), "V3-3");
  list.RemoveAllPages();
  EXPECT_EQ(list.MakeUniqueSceneName(kestor_ustring("Scene")).ToUtf8(), "Scene1");

  // Every number below 1000 taken: no name rather than a taken one.
  for (int n = 500; n < 1000; ++n) list.Add(NewScene(("A" + std::to_string(n)).c_str()));
  // With 500 pages the search starts at 501 and finds each number up to 999 taken. It doesn't go
  // back to the lower numbers, though \"A1\" would be free.
  EXPECT_EQ(list.MakeUniqueSceneName(kestor_ustring("A")).ToUtf8(), "");
  for (int n = 0; n < 500; ++n) list.Add(NewScene("B"));
  EXPECT_EQ(list.MakeUniqueSceneName(kestor_ustring("B")).ToUtf8(), "");  // count + 1 is 1001
}

// Three animated scenes, delay 1 and transition 2, the camera bit set in each.
TEST_F(PageListTest, SlideShowQueries) {
  std::vector<CViewPage*> scenes;
  for (const char* name : {"A", "B", "C"}) {
    CViewPage* scene = NewScene(name);
    scene->SetUseFlags(CViewPage::kUseCamera);
    scene->SetDelayTime(1.0);
    scene->SetTransitionTime(2.0);
    list.AddPage(scene, -1);
    scenes.push_back(scene);
  }
  // Three delays of 1 and two transitions of 2 make 7; the last scene's transition isn't counted.
  EXPECT_DOUBLE_EQ(list.GetTotalAnimationTime(), 7.0);
  struct Case {
    double t;
    CViewPage* page;
    double fraction;
  };
  // Scene A rests from 0 to 1 and moves until 3, B rests until 4 and moves until 6, then C
  // follows. At 2.0 half of A's transition is done: (2 - 1) / 2 = 0.5. During a delay the fraction
  // is 0, even at 3.9995, just before B moves. Times past the end give the last scene.
  const Case cases[] = {{0.5, scenes[0], 0.0}, {2.0, scenes[0], 0.5}, {3.5, scenes[1], 0.0},
                        {3.9995, scenes[1], 0.0}, {5.0, scenes[1], 0.5}, {100.0, scenes[2], 0.0}};
  for (const Case& c : cases) {
    // Starts at a value no case expects, so a call that leaves it unset fails the test.
    double fraction = -1.0;
    EXPECT_EQ(list.GetPageAtTime(c.t, fraction), c.page) << c.t;
    EXPECT_DOUBLE_EQ(fraction, c.fraction) << c.t;
  }
  EXPECT_EQ(list.GetNextAnimatedPage(nullptr), scenes[0]);
  scenes[1]->SetIncludeInAnimation(false);
  EXPECT_EQ(list.GetNextAnimatedPage(scenes[0]), scenes[2]);
  EXPECT_EQ(list.GetNextAnimatedPage(scenes[2]), nullptr);
  // Without scene B there are two delays and one transition: 1 + 2 + 1 = 4.
  EXPECT_DOUBLE_EQ(list.GetTotalAnimationTime(), 4.0);

  double fraction = 0;
  CPageList empty;
  EXPECT_EQ(empty.GetPageAtTime(1.0, fraction), nullptr);
}

TEST_F(PageListTest, RecordFrom4000) {
  CViewPage* a = NewScene("A");
  CViewPage* b = NewScene("B");
  list.AddPage(a, -1);
  list.AddPage(b, -1);
  list.SetSelectedPage(b);
  for (int32_t target : {4000, 19000}) {
    SCOPED_TRACE(target);
    const Bytes bytes = StoreFor(target, [&](CArchive& ar) { list.Serialize(ar); });
    const Bytes expected = StoreFor(target, [&](CArchive& ar) {
      const Bytes entity = EntityPartBytes(target);
      ar.Write(entity.data(), static_cast<uint32_t>(entity.size()));
      ar.WriteInt32(2u);
      ar.WriteObject(a);
      ar.WriteObject(b);
      // The selected page is written last. As it is already in the archive, this is a reference to
      // the earlier object, and on reading it leads back to the same page.
      ar.WriteObject(b);
    });
    EXPECT_EQ(bytes, expected);

    PresentationTestModel other;
    CPageList back(&other);
    pages.codes.clear();
    LoadWith(entity_test::RegisteredMapCopy(target), bytes, [&](CArchive& ar) { back.Serialize(ar); });
    ASSERT_EQ(back.GetCount(), 2);
    EXPECT_EQ(back.GetPage(1)->GetName().ToUtf8(), "B");
    EXPECT_EQ(back.GetSelectedPage(), back.GetPage(1));
    // The pages belong to the model of the list that reads them, not to the one they were written
    // from.
    EXPECT_EQ(back.GetPage(0)->GetModel(), &other);
    EXPECT_TRUE(back.GetPage(0)->IsListening());
    EXPECT_EQ(pages.codes, (std::vector<int32_t>{0, 0}));  // appended as AddPage appends, selected quietly
    back.RemoveAllPages();
  }
  // Version 3000 has no entry for the page list, so its version is given as 0.
  EXPECT_EQ(kestor::mfc::GetRegisteredVersionMap(3000)->GetVersion(&CPageList::s_runtimeClass), 0);
  EXPECT_FALSE(kestor::mfc::GetRegisteredVersionMap(3000)->Contains("CPageList"));

  // A negative count and one far beyond the data must both fail, and no half-read page may stay in
  // the list.
  for (int32_t count : {-1, 1000}) {
    RecordBuilder r;
    r.Add(EntityPartBytes(19000)).I32(count).Add({0, 0});
    CPageList damaged;
    EXPECT_NE(archive_test::ArchiveCause([&] {
                LoadWith(entity_test::RegisteredMapCopy(19000), r, [&](CArchive& ar) { damaged.Serialize(ar); });
              }),
              -1);
    EXPECT_TRUE(damaged.IsEmpty());
  }
}

TEST_F(PageListTest, ValidityChecks) {
  CViewPage* a = NewScene("A");
  list.AddPage(a, -1);
  ValidityCache cache;
  EXPECT_EQ(list.CheckValidity(kValidityReport, &cache), kValid);

  a->SetDelayTime(-3.0);
  ClearValidityProblems();
  EXPECT_EQ(list.CheckValidity(kValidityReport, &cache), kRepairable);
  EXPECT_EQ(Problems(), "The delay time for CViewPage (" + std::to_string(a->GetEntityId()) + ") is not valid\n");
  ValidityCache again;
  ClearValidityProblems();
  EXPECT_EQ(list.CheckValidity(kValidityRepair, &again), kValid);
  // The repair replaces the invalid -3 by -1, which then passes as valid.
  EXPECT_EQ(a->GetStoredDelayTime(), -1.0);

  // A selected page that is no page (and no longer listed).
  auto* stray = new NotAPage;
  list.AddPage(stray, -1);
  list.SetSelectedPage(stray);
  // The order matters: a page has to be listed to be selected, and Remove, unlike RemovePage,
  // leaves the selection alone. That gives a selected page that is no longer in the list.
  list.Remove(stray);
  ClearValidityProblems();
  EXPECT_EQ(list.CheckValidity(kValidityReport, nullptr), kSeverelyBroken);
  EXPECT_EQ(Problems(), "The selected scene for CPageList (" + std::to_string(list.GetEntityId()) + ") is not valid\n");
  // The selection is dropped before the page is erased, or the list would keep a pointer to a
  // deleted object.
  list.SetSelectedPage(nullptr);
  entity_test::EraseNow(stray);
}

}  // namespace page_list_test
