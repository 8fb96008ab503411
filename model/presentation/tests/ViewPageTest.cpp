#include "BackgroundImage.h"
#include "DrawingElement.h"
#include "ImageFiles.h"
#include "ImageRep.h"
#include "LazyMutex.h"
#include "Layer.h"
#include "PageList.h"
#include "PresentationTestSupport.h"
#include "RenderingOptions.h"
#include "SceneParts.h"
#include "SketchCS.h"
#include "ViewPage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace view_page_test {

using namespace presentation_test;
using entity_test::EraseNow;
using entity_test::LoadWith;
using entity_test::RegisteredMapCopy;
using entity_test::StoreFor;
using entity_test::VersionMapOf;
using kestor::mfc::CArchive;

// A drawing element that answers the section planes' class id; a parent stands for its component.
class ProbePlane final : public CDrawingElement {
 public:
  int32_t GetClassId() const override { return kClassSectionPlane; }
};

// The objects a scene refers to, entered in the archive before the scene in both directions, as
// the model's content is stored before its scene list.
struct Referents {
  std::vector<const kestor::mfc::CObject*> objects;
  void MapInto(CArchive& ar) const {
    for (const kestor::mfc::CObject* object : objects) ar.MapObject(object);
  }
};

Bytes StoreScene(CViewPage& scene, int32_t target, const Referents& referents) {
  return StoreFor(target, [&](CArchive& ar) {
    referents.MapInto(ar);
    scene.Serialize(ar);
  });
}

void LoadScene(CViewPage& scene, kestor::mfc::CVersionMap* map, const Bytes& bytes, const Referents& referents) {
  LoadWith(map, bytes, [&](CArchive& ar) {
    referents.MapInto(ar);
    scene.Serialize(ar);
  });
}

// The file's map for reading a scene record of class version v (entity part of a 4000 file).
kestor::mfc::CVersionMap* SceneMap(int32_t v) {
  return VersionMapOf({{"CViewPage", v}, {"CEntity", 3}, {"CRenderingOptions", 38}, {"CSketchCS", 1}});
}

class ViewPageTest : public EntityTest {
 protected:
  UndoRecordingSuspendScope m_noUndo;
  ErasedAtEnd owned;
};

// The bytes of the scene record at each target, field by field: a scene that uses its camera,
// rendering options, axes, hidden elements, hidden layers and section planes; its shadow bit has
// no settings behind it and is cleared for good.
TEST_F(ViewPageTest, RecordBytesPerTarget) {
  auto* low = owned(new CDrawingElement);
  auto* high = owned(new CDrawingElement);
  low->SetPersistentId(7);
  high->SetPersistentId(0x1'0000'0000ull);  // above 32 bits: compared as unsigned 64-bit
  auto* shown = owned(new CLayer);
  shown->SetBehavior(LAYER_HIDDEN_BY_DEFAULT_IN_SCENES);
  auto* plain = owned(new CLayer);
  auto* parent = owned(new CDrawingElement);
  auto* plane = owned(new ProbePlane);
  plane->SetParent(parent);
  const Referents referents{{low, high, shown, plain, plane}};

  for (int32_t target : {3000, 4000, 6000, 8000, 19000}) {
    SCOPED_TRACE(target);
    CViewPage scene(kestor_ustring("Front"), kestor_ustring("Door"), 0x7F);
    scene.SetRenderingOptions(new CRenderingOptions);
    scene.GetRenderingOptions()->SetDisplaySketchAxes(true);
    scene.SetAxes(new CSketchCS);
    scene.SetHiddenElements({high, low});
    scene.SetHiddenLayers({plain, shown});
    scene.SetSectionPlanes({plane});
    scene.SetTransitionTime(2.5);
    scene.SetDelayTime(0.5);
    scene.SetIncludeInAnimation(false);

    const Bytes actual = StoreScene(scene, target, referents);
    EXPECT_EQ(scene.GetUseFlags(), 0x7Bu);
    const Bytes expected = StoreFor(target, [&](CArchive& ar) {
      referents.MapInto(ar);
      ar.Write(EntityPartBytes(target).data(), static_cast<uint32_t>(EntityPartBytes(target).size()));
      ar.WriteString(kestor_ustring("Front")).WriteString(kestor_ustring("Door"));
      ar.WriteInt32(0x7Bu);
      if (target >= 4000) {
        ar.WriteObject(&scene.GetCamera());
      } else {
        scene.GetCamera().Serialize(ar);
      }
      scene.GetRenderingOptions()->Serialize(ar);
      if (target >= 6000) ar.WriteObject(nullptr);  // style
      scene.GetAxes()->Serialize(ar);
      ar.WriteBool(true);  // the own options' display-axes switch
      ar.WriteInt32(2u);
      ar.WriteObject(low);
      ar.WriteObject(high);
      if (target >= 4000) {
        ar.WriteInt32(2u);
        ar.WriteObject(plain);
        ar.WriteObject(shown);
      } else {
        ar.WriteInt32(1u);  // only the layer the scene hides: the other one scenes hide by default
        ar.WriteObject(plain);
      }
      ar.WriteInt32(1u);
      ar.WriteObject(plane);
      ar.WriteBool(false);  // included in the animation
      if (target < 6000) ar.WriteBool(true);  // the legacy watermark switch
      if (target >= 4000) ar.WriteDouble(2.5).WriteDouble(0.5);
      if (target >= 6000) ar.WriteObject(nullptr);  // background image
      if (target >= 8000) ar.WriteBool(true).WriteBool(false);  // shown flag, no image
    });
    EXPECT_EQ(actual, expected);

    CViewPage back;
    LoadScene(back, RegisteredMapCopy(target), actual, referents);
    EXPECT_EQ(back.GetUseFlags(), 0x7Bu);
    EXPECT_TRUE(back.GetCamera() == scene.GetCamera());
    EXPECT_EQ(back.GetHiddenElements().size(), 2u);
    EXPECT_EQ(back.GetHiddenLayers().size(), target >= 4000 ? 2u : 1u);
    EXPECT_EQ(back.GetSectionPlanes(), std::vector<CDrawingElement*>{plane});
    EXPECT_FALSE(back.IncludeInAnimation());
    EXPECT_EQ(back.GetStoredTransitionTime(), target >= 4000 ? 2.5 : -1.0);
    EXPECT_EQ(back.GetStoredDelayTime(), target >= 4000 ? 0.5 : -1.0);
    ASSERT_NE(back.GetAxes(), nullptr);
    EXPECT_EQ(back.GetAxes()->GetParent(), &back);
  }
}

// Old records by hand: what each class version holds and what the scene makes of it.
TEST_F(ViewPageTest, ReadsOldClassVersions) {
  auto* image = owned(new CBackgroundImage);
  image->AddUse();  // the test's own use, so that the scenes' uses never free it
  const Referents referents{{image}};
  const auto head = [](uint32_t flags) {
    RecordBuilder r;
    r.Add(EntityPartBytes(4000)).Str("S").Str("").U32(flags);
    return r;
  };
  struct Case {
    int32_t v;
    Bytes bytes;
    double transition;
    double delay;
    bool withImage;
    bool shown;
  };
  const Case cases[] = {
      // include, watermark switch
      {6, head(0).B(false).B(true), -1.0, -1.0, false, true},
      // include, watermark switch, both times
      {9, head(0).B(true).B(true).F64(3.0).F64(4.0), 3.0, 4.0, false, true},
      // the background image of a version-11 record is not shown
      {11, head(0).B(true).F64(1.0).F64(2.0).Add({1, 0}), 1.0, 2.0, true, false},
      // version 12 keeps the stored flag
      {12, head(0).B(true).F64(1.0).F64(2.0).Add({1, 0}).B(true).B(false), 1.0, 2.0, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.v);
    auto* erased = new CViewPage;
    CViewPage& scene = *erased;
    LoadScene(scene, SceneMap(c.v), c.bytes, referents);
    EXPECT_EQ(scene.GetStoredTransitionTime(), c.transition);
    EXPECT_EQ(scene.GetStoredDelayTime(), c.delay);
    EXPECT_EQ(scene.IncludeInAnimation(), c.v != 6);
    EXPECT_EQ(scene.GetBackgroundImage(), c.withImage ? image : nullptr);
    EXPECT_EQ(scene.IsBackgroundImageShown(), c.shown);
    if (c.withImage) {
      EXPECT_EQ(image->GetUseCount(), 2);  // the scene took one
      EXPECT_EQ(scene.GetCamera().GetAspectRatio(), 1.0);  // the picture's aspect
      EXPECT_TRUE(scene.IsCamera2D());
    }
    EraseNow(erased);
  }
  EXPECT_EQ(image->GetUseCount(), 1);  // each erased scene gave its use back
}

// Version 4 holds one section plane without a count, version 5 a count; a plane that is null or
// stands in no component is dropped in both.
TEST_F(ViewPageTest, SectionPlaneForms) {
  auto* parent = owned(new CDrawingElement);
  auto* placed = owned(new ProbePlane);
  placed->SetParent(parent);
  auto* loose = owned(new ProbePlane);
  const Referents referents{{placed, loose}};
  const auto record = [](int32_t v, std::initializer_list<Bytes> references) {
    RecordBuilder r;
    r.Add(EntityPartBytes(4000)).Str("S").Str("").U32(0x40);
    if (v >= 5) r.I32(static_cast<int32_t>(references.size()));
    for (const Bytes& reference : references) r.Add(reference);
    return r.B(true).Get();
  };
  struct Case {
    int32_t v;
    Bytes bytes;
    std::size_t kept;
  };
  const Bytes toPlaced{1, 0}, toLoose{2, 0}, null{0, 0};
  const Case cases[] = {
      {4, record(4, {toPlaced}), 1}, {4, record(4, {null}), 0},  {4, record(4, {toLoose}), 0},
      {5, record(5, {toPlaced, null, toLoose}), 1},
  };
  for (const Case& c : cases) {
    CViewPage scene;
    LoadScene(scene, SceneMap(c.v), c.bytes, referents);
    EXPECT_EQ(scene.GetSectionPlanes().size(), c.kept);
    if (c.kept == 1) {
      EXPECT_EQ(scene.GetSectionPlanes()[0], placed);
    }
  }
}

// Counts larger than the bytes left, or negative, are damage: an archive error, never an
// allocation sized by the file.
TEST_F(ViewPageTest, DamagedCounts) {
  for (uint32_t flags : {0x10u, 0x20u, 0x40u}) {
    for (int32_t count : {-1, 0x7FFFFFFF}) {
      RecordBuilder r;
      r.Add(EntityPartBytes(19000)).Str("S").Str("").U32(flags).I32(count).Add({0, 0});
      CViewPage scene;
      EXPECT_NE(archive_test::ArchiveCause([&] { LoadScene(scene, RegisteredMapCopy(19000), r, {}); }), -1)
          << flags << " " << count;
    }
  }
  RecordBuilder image;
  image.Add(EntityPartBytes(19000)).Str("S").Str("").U32(0).B(true).F64(-1).F64(-1).Add({0, 0}).B(true).B(true);
  image.B(true).U32(0xFFFFFFF0u).Byte(1);
  CViewPage scene;
  EXPECT_EQ(archive_test::ArchiveCause([&] { LoadScene(scene, RegisteredMapCopy(19000), image, {}); }),
            kestor::mfc::CArchiveException::kEndOfFile);
}

// The image block: a PNG written and read back gives the same pixels (PNG bytes may differ
// between encoders); bytes that do not decode leave the scene without an image.
TEST_F(ViewPageTest, SceneImageRoundTrip) {
  auto* picture = new kestor::imageutils::ImageRep;
  ASSERT_TRUE(picture->Create(3, 2, kestor::imageutils::kPixelRGBA));
  picture->SetPixelColor(0, 0, CColor::FromRGBA(10, 20, 30, 255));
  picture->SetPixelColor(2, 1, CColor::FromRGBA(200, 100, 50, 128));
  CViewPage scene;
  scene.SetImage(picture);
  const Bytes bytes = StoreScene(scene, 19000, {});
  CViewPage back;
  LoadScene(back, RegisteredMapCopy(19000), bytes, {});
  ASSERT_NE(back.GetImage(), nullptr);
  EXPECT_TRUE(back.GetImage()->HasSamePixels(picture));

  RecordBuilder junk;
  junk.Add(EntityPartBytes(19000)).Str("S").Str("").U32(0).B(true).F64(-1).F64(-1).Add({0, 0}).B(true).B(true);
  junk.B(true).U32(4).Add({1, 2, 3, 4});
  LoadScene(back, RegisteredMapCopy(19000), junk, {});
  EXPECT_EQ(back.GetImage(), nullptr);
}

// A page's entity part is read only when the file's entity class version is not 0.
TEST_F(ViewPageTest, PageEntityPartFollowsTheEntityVersion) {
  RecordBuilder withPart, without;
  withPart.Add(EntityPartBytes(4000)).Str("A").Str("B");
  without.Str("A").Str("B");
  for (const auto& [version, bytes] : {std::pair{3, withPart.Get()}, std::pair{0, without.Get()}}) {
    CPlandrixPage page;
    LoadWith(VersionMapOf({{"CEntity", version}}), bytes, [&](CArchive& ar) { page.Serialize(ar); });
    EXPECT_EQ(page.GetName().ToUtf8(), "A");
    EXPECT_EQ(page.GetDescription().ToUtf8(), "B");
  }
}

// Attached scenes hear erasures through the model; clones never listen.
TEST_F(ViewPageTest, ListeningToErasures) {
  PresentationTestModel model;
  auto* element = owned(new CDrawingElement);
  auto* other = owned(new CDrawingElement);
  auto* layer = owned(new CLayer);
  auto* parent = owned(new CDrawingElement);
  auto* plane = owned(new ProbePlane);
  plane->SetParent(parent);

  auto* scene = new CViewPage(kestor_ustring("S"), kestor_ustring(), 0x70);
  scene->SetHiddenElements({element, other, plane});
  scene->SetHiddenLayers({layer});
  scene->SetSectionPlanes({plane});
  scene->SetModel(&model);
  EXPECT_TRUE(scene->IsListening());
  std::unique_ptr<CEntity> clone(scene->Clone());
  static_cast<CViewPage*>(clone.get())->SetModel(&model);
  EXPECT_FALSE(static_cast<CViewPage*>(clone.get())->IsListening());
  ASSERT_EQ(model.changeListeners.size(), 1u);

  model.TellErased(element);
  model.TellErased(layer);
  model.TellErased(plane);
  EXPECT_FALSE(scene->IsElementHidden(element));
  EXPECT_TRUE(scene->IsElementHidden(other));
  EXPECT_FALSE(scene->IsElementHidden(plane));
  EXPECT_TRUE(scene->GetHiddenLayers().empty());
  EXPECT_TRUE(scene->GetSectionPlanes().empty());
  // The clone kept what it copied: it was not told.
  EXPECT_EQ(static_cast<CViewPage*>(clone.get())->GetHiddenLayers().size(), 1u);

  model.TellReset();
  EXPECT_TRUE(scene->GetHiddenElements().empty());

  // A model without an undo manager registers nobody.
  PresentationTestModel quiet;
  quiet.hasUndoManager = false;
  CViewPage alone;
  alone.SetModel(&model);
  EXPECT_EQ(model.changeListeners.size(), 2u);
  // Moved to another model, it leaves the old one's undo manager (which would keep a dangling
  // listener otherwise).
  alone.SetModel(&quiet);
  EXPECT_FALSE(alone.IsListening());
  EXPECT_EQ(model.changeListeners.size(), 1u);

  delete scene;
  EXPECT_TRUE(model.changeListeners.empty());
}

// The scene's checks in report and repair modes; fixable lines end with "\n" when not fixed.
TEST_F(ViewPageTest, ValidityChecks) {
  struct Case {
    double transition;
    double delay;
    int32_t mode;
    int32_t result;
    const char* text;
    double transitionAfter;
  };
  const Case cases[] = {
      {-1.0, 0.0, kValidityReport, kValid, "", -1.0},
      {-0.5, 2.0, kValidityReport, kRepairable, "The transition time for CViewPage (1) is not valid\n", -0.5},
      {-0.5, 2.0, kValidityRepair, kValid, "The transition time for CViewPage (1) is not valid - fixed\n", -1.0},
      {std::numeric_limits<double>::quiet_NaN(), -7.0, kValidityReport, kRepairable,
       "The transition time for CViewPage (1) is not valid\nThe delay time for CViewPage (1) is not valid\n", 0.0},
      {-0.5, 1.0, kValidityReportForSave, kValid, "", -0.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ResetEntityIdCounter();
    ClearValidityProblems();
    CViewPage scene;
    scene.SetTransitionTime(c.transition);
    scene.SetDelayTime(c.delay);
    EXPECT_EQ(scene.CheckValidity(c.mode, nullptr), c.result);
    EXPECT_EQ(Problems(), c.text);
    if (!std::isnan(c.transition)) {
      EXPECT_EQ(scene.GetStoredTransitionTime(), c.transitionAfter);
    }
  }

  ResetEntityIdCounter();
  ClearValidityProblems();
  CViewPage broken;
  broken.GetCamera().SetClipping(std::numeric_limits<double>::infinity(), 1.0);
  EXPECT_EQ(broken.CheckValidity(kValidityRepair, nullptr), kInvalid);
  EXPECT_EQ(Problems(), "The camera for CViewPage (1) is not valid\n");

  // A hidden layer that fails its own check makes the scene's result when a cache is given.
  ResetEntityIdCounter();
  ClearValidityProblems();
  CViewPage scene;
  auto* layer = owned(new CLayer);
  scene.SetHiddenLayers({layer});
  ValidityCache cache;
  EXPECT_EQ(scene.CheckValidity(kValidityReport, &cache), layer->CheckValidity(kValidityReport, nullptr));
}

TEST_F(ViewPageTest, TabNamesAndTimes) {
  struct FixedTiming final : ISceneTimingOptions {
    bool GetShowTransition() const override { return show; }
    double GetTransitionTime() const override { return 4.0; }
    double GetSlideTime() const override { return 6.0; }
    bool show = true;
  } timing;
  SetSceneTimingOptions(&timing);
  CViewPage scene(kestor_ustring("Plan"), kestor_ustring(), CViewPage::kUseCamera);
  EXPECT_EQ(scene.GetTabName().ToUtf8(), "Plan");
  EXPECT_EQ(scene.GetTabText().ToUtf8(), "Plan");
  scene.SetIncludeInAnimation(false);
  EXPECT_EQ(scene.GetTabName().ToUtf8(), "(Plan)");
  EXPECT_EQ(scene.GetTransitionTime(), 4.0);
  EXPECT_EQ(scene.GetDelayTime(), 6.0);
  EXPECT_TRUE(scene.HasTransition());  // the default -1 counts as a transition
  scene.SetTransitionTime(0.0005);
  EXPECT_FALSE(scene.HasTransition());
  EXPECT_EQ(scene.GetTransitionTime(), 0.0005);
  scene.SetTransitionTime(2.0);
  timing.show = false;
  EXPECT_FALSE(scene.HasTransition());
  timing.show = true;
  scene.SetUseFlags(CViewPage::kUseHiddenElements);
  EXPECT_FALSE(scene.HasTransition());
  SetSceneTimingOptions(nullptr);
  EXPECT_EQ(scene.GetStoredDelayTime(), -1.0);
  EXPECT_EQ(scene.GetDelayTime(), 1.0);
}

TEST(LazyMutexTest, CreationOwnershipAndDepth) {
  CLazyMutex lock;
  EXPECT_FALSE(lock.Unlock());  // never made
  EXPECT_FALSE(lock.IsCreated());
  ASSERT_TRUE(lock.Lock());
  ASSERT_TRUE(lock.Lock());
  bool unlockedElsewhere = true;
  std::thread([&] { unlockedElsewhere = lock.Unlock(); }).join();
  EXPECT_FALSE(unlockedElsewhere);
  EXPECT_TRUE(lock.Unlock());
  EXPECT_TRUE(lock.IsHeldByThisThread());
  EXPECT_TRUE(lock.Unlock());
  EXPECT_FALSE(lock.Unlock());  // not held any more

  // Another thread can take it once it is free, and a lock still held dies cleanly.
  bool taken = false;
  std::thread([&] {
    taken = lock.Lock();
    lock.Unlock();
  }).join();
  EXPECT_TRUE(taken);
  auto held = std::make_unique<CLazyMutex>();
  ASSERT_TRUE(held->Create());
  ASSERT_TRUE(held->Lock());
  held.reset();
}

}  // namespace view_page_test
