/*
 * Checks how a model gets its option providers and how their values are changed, announced and
 * stored. A process-wide set of prototypes is cloned into a COptionsManager for each model, and
 * ActivateProviders makes that manager's page and slideshow options the current ones behind the
 * static getters and setters. With no current instance, the static calls work on process-wide
 * defaults. Since prototypes, defaults and current pointers outlive a single test, the fixture
 * resets the prototypes and pointers, and a test that changes the defaults must put them back
 * itself.
 */
#include "OptionsManager.h"
#include "OptionsProvider.h"
#include "PresentationTestSupport.h"
#include "RenderingOptions.h"
#include "UnitsOptions.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace presentation_test;
using kestor::utils::CTypedValue;

// Counts "Option Provider Changed" and keeps the keys.
class ProviderPosts final : public kestor::IObserver {
 public:
  // The notification center is given this object's address, so the observer is removed in the
  // destructor and copying is ruled out: a copy would have an address that was not registered.
  ProviderPosts() { CNotificationCenter::Instance().AddObserver(kOptionProviderChangedNotification, this); }
  ProviderPosts(const ProviderPosts&) = delete;
  ProviderPosts& operator=(const ProviderPosts&) = delete;
  ~ProviderPosts() override { CNotificationCenter::Instance().RemoveObserver(this); }
  void OnNotification(const char*, void* data) override {
    const auto* change = static_cast<const OptionProviderChange*>(data);
    // The key is copied out as text during the call, so the recorder doesn't depend on how long
    // the change record lives.
    keys.push_back(change->key.ToUtf8());
    providers.push_back(change->provider);
  }
  std::vector<std::string> keys;
  std::vector<COptionsProvider*> providers;
};

// A provider kind whose prototype cannot be cloned.
class UnclonableOptions final : public COptionsProvider {
 public:
  kestor_ustring GetName() const override { return u"Unclonable"; }
  int32_t GetKeyCount() const override { return 0; }
  kestor_ustring GetKeyAt(int32_t) const override { return {}; }
  bool SetValue(const kestor_ustring&, const CTypedValue&) override { return false; }
  CTypedValue GetValue(const kestor_ustring&) const override { return {}; }
  bool IsKeySaved(const kestor_ustring&) const override { return true; }
  bool QueryFlag() const override { return false; }
  void ResetToDefaults() override {}
  // A null clone is what CreateOptionsManager has to cope with; the other methods are there to
  // make the class concrete.
  COptionsProvider* Clone() const override { return nullptr; }
  void MakeCurrent() override {}
};

// Every test starts and ends with fresh prototypes and no current page or slideshow options.
class OptionsManagerTest : public EntityTest {
 protected:
  OptionsManagerTest() { DestroyOptionsPrototype(); }
  ~OptionsManagerTest() override {
    DestroyOptionsPrototype();
    CPageOptions().MakeCurrent();  // a temporary: the pointer is cleared again at once
    CSlideshowOptions().MakeCurrent();
  }
};

std::string Name(const COptionsProvider* provider) { return provider->GetName().ToUtf8(); }

Bytes StoreManager(COptionsManager& manager) {
  // Serialize works in both directions and follows the mode of the archive, so this helper and
  // LoadManager call the same method.
  return archive_test::Store([&](kestor::mfc::CArchive& ar) { manager.Serialize(ar); });
}

void LoadManager(COptionsManager& manager, const Bytes& bytes) {
  archive_test::Load(bytes, [&](kestor::mfc::CArchive& ar) { manager.Serialize(ar); });
}

// The builder is passed by value and the longer copy returned, so callers must assign the result
// back or lose the pair.
RecordBuilder IntPair(RecordBuilder r, const char* key, int32_t value) {
  // A pair is the key, one byte for the value's type, then the value in that type's own format.
  r.Str(key).Byte(CTypedValue::kInt).I32(value);
  return r;
}

TEST_F(OptionsManagerTest, ModelsCloneThePrototypesInOrder) {
  const COptionsManager* prototypes = GetOptionsPrototype();
  ASSERT_EQ(prototypes->GetCount(), 4);
  std::unique_ptr<COptionsManager> manager(CreateOptionsManager());
  ASSERT_EQ(manager->GetCount(), 4);
  const char* names[] = {"NamedOptions", "PageOptions", "SlideshowOptions", "UnitsOptions"};
  for (int32_t i = 0; i < 4; ++i) {
    EXPECT_EQ(Name(manager->GetAt(i)), names[i]);
    // A model has to hold clones; sharing a prototype would let a change in one model reach the
    // others.
    EXPECT_NE(manager->GetAt(i), prototypes->GetAt(i));
  }
  EXPECT_EQ(manager->GetAt(-1), nullptr);
  EXPECT_EQ(manager->GetAt(4), nullptr);
  // The lookup by name minds upper and lower case.
  EXPECT_EQ(manager->GetProvider(u"unitsoptions"), nullptr);
  COptionsProvider* page = manager->GetProvider(u"PageOptions");
  EXPECT_TRUE(page->GetValue(u"ShowTransition").ToBool());
  EXPECT_DOUBLE_EQ(page->GetValue(u"TransitionTime").ToDouble(), 1.5);
  COptionsProvider* slides = manager->GetProvider(u"SlideshowOptions");
  EXPECT_TRUE(slides->GetValue(u"LoopSlideshow").ToBool());
  EXPECT_DOUBLE_EQ(slides->GetValue(u"SlideTime").ToDouble(), 1.0);
  EXPECT_TRUE(page->QueryFlag());
  EXPECT_FALSE(manager->GetAt(0)->QueryFlag());

  // The fifth prototype is registered, yet its null clone is left out of the new manager, which
  // therefore has 4 providers while the prototypes number 5.
  RegisterOptionsPrototype(new UnclonableOptions);
  std::unique_ptr<COptionsManager> later(CreateOptionsManager());
  EXPECT_EQ(later->GetCount(), 4);
  EXPECT_EQ(later->GetProvider(u"Unclonable"), nullptr);
  EXPECT_EQ(GetOptionsPrototype()->GetCount(), 5);
}

TEST_F(OptionsManagerTest, PageProviderConvertsAndAlwaysPosts) {
  CPageOptions page;
  ProviderPosts posts;
  // A text value is refused even though it reads as a number, whereas the integer 2 below is taken
  // and becomes 2.0. Refused values and unknown keys post nothing.
  EXPECT_FALSE(page.SetValue(u"TransitionTime", CTypedValue::FromUtf8("2.5")));
  EXPECT_FALSE(page.SetValue(u"Other", CTypedValue(true)));
  EXPECT_TRUE(posts.keys.empty());
  EXPECT_TRUE(page.SetValue(u"TransitionTime", CTypedValue(int32_t{2})));
  EXPECT_TRUE(page.SetValue(u"ShowTransition", CTypedValue(true)));  // unchanged, still posted
  EXPECT_DOUBLE_EQ(page.GetTransitionTime(), 2.0);
  EXPECT_EQ(posts.keys, (std::vector<std::string>{"TransitionTime", "ShowTransition"}));
  EXPECT_EQ(posts.providers.front(), &page);
  EXPECT_EQ(page.GetKeyAt(1).ToUtf8(), "TransitionTime");
  EXPECT_TRUE(page.GetKeyAt(2).IsEmpty());
}

TEST_F(OptionsManagerTest, CurrentInstancesAndDefaults) {
  // No page options are current yet, so the process-wide default answers.
  EXPECT_DOUBLE_EQ(CPageOptions::GetCurrentTransitionTime(), 1.5);
  std::unique_ptr<COptionsManager> manager(CreateOptionsManager());
  manager->ActivateProviders();
  ASSERT_EQ(CPageOptions::GetCurrent(), manager->GetProvider(u"PageOptions"));
  CPageOptions::SetCurrentTransitionTime(-3.0);
  CSlideshowOptions::SetCurrentSlideTime(-3.0);
  // The two setters differ: a negative transition time is raised to 0, a negative slide time is
  // kept as it is.
  EXPECT_DOUBLE_EQ(CPageOptions::GetCurrentTransitionTime(), 0.0);
  EXPECT_DOUBLE_EQ(CSlideshowOptions::GetCurrentSlideTime(), -3.0);

  // Stored as defaults: the process-wide values and the prototype, so new models start there.
  CPageOptions::SetCurrentShowTransition(false);
  CPageOptions::StoreCurrentAsDefaults();
  std::unique_ptr<COptionsManager> next(CreateOptionsManager());
  EXPECT_FALSE(next->GetProvider(u"PageOptions")->GetValue(u"ShowTransition").ToBool());
  // Options constructed directly start from the stored defaults as well, not just those cloned
  // from the prototype.
  EXPECT_FALSE(CPageOptions().GetShowTransition());

  manager.reset();  // the current page options die: the defaults answer
  EXPECT_EQ(CPageOptions::GetCurrent(), nullptr);
  EXPECT_FALSE(CPageOptions::GetCurrentShowTransition());
  CPageOptions::SetCurrentShowTransition(true);  // the default again, for the other tests
  // The transition time needs restoring too, since the 0.0 set above was stored as a default along
  // with the flag. With no current options these setters write to the defaults themselves.
  CPageOptions::SetCurrentTransitionTime(1.5);
  EXPECT_TRUE(CPageOptions().GetShowTransition());
}

TEST_F(OptionsManagerTest, NamedOptionsListInKeyOrder) {
  CNamedOptions named;
  ProviderPosts posts;
  EXPECT_TRUE(named.SetValue(u"b", CTypedValue(int32_t{2})));
  EXPECT_TRUE(named.SetValue(u"a", CTypedValue(int32_t{1})));
  // The second round asks again for the same indices, so an answer that depended on earlier calls
  // would show up.
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(named.GetKeyAt(0).ToUtf8(), "a");
    EXPECT_EQ(named.GetKeyAt(1).ToUtf8(), "b");
  }
  EXPECT_TRUE(named.GetKeyAt(2).IsEmpty());
  // Setting an empty value removes the key, and the keys behind it move up: \"b\" goes from index
  // 1 to 0.
  EXPECT_TRUE(named.SetValue(u"a", CTypedValue()));
  EXPECT_EQ(named.GetKeyCount(), 1);
  EXPECT_EQ(named.GetKeyAt(0).ToUtf8(), "b");
  std::unique_ptr<COptionsProvider> copy(named.Clone());
  EXPECT_EQ(copy->GetValue(u"b").ToInt(), 2);
  // Unlike page options, named options change without a notification.
  EXPECT_TRUE(posts.keys.empty());
}

TEST_F(OptionsManagerTest, RecordAsBytes) {
  COptionsManager empty;
  // An empty manager still writes its version, 3, and a provider count of 0.
  EXPECT_EQ(StoreManager(empty), (RecordBuilder().U32(3).U32(0).Get()));
  COptionsManager readEmpty;
  LoadManager(readEmpty, RecordBuilder().U32(3).U32(0));
  EXPECT_EQ(readEmpty.GetCount(), 0);

  COptionsManager manager;
  manager.AddProvider(new CSlideshowOptions);
  manager.AddProvider(new CNamedOptions);
  manager.GetAt(1)->SetValue(u"k", CTypedValue(int32_t{9}));
  // After version and count each provider writes its name, its pairs in key order and one more
  // string that closes it. The providers stand in the order they were added, not in that of the
  // prototypes.
  RecordBuilder expected;
  expected.U32(3).U32(2).Str("SlideshowOptions");
  expected.Str("LoopSlideshow").Byte(CTypedValue::kBool).B(true);
  expected.Str("SlideTime").Byte(CTypedValue::kDouble).F64(1.0).Str("");
  expected = IntPair(expected.Str("NamedOptions"), "k", 9);
  expected.Str("");
  EXPECT_EQ(StoreManager(manager), expected.Get());

  std::unique_ptr<COptionsManager> back(CreateOptionsManager());
  ProviderPosts posts;
  LoadManager(*back, expected);
  EXPECT_EQ(back->GetProvider(u"NamedOptions")->GetValue(u"k").ToInt(), 9);
  // Reading announces the slideshow values although they equal the ones already there; the named
  // option \"k\" is set without a post.
  EXPECT_EQ(posts.keys, (std::vector<std::string>{"LoopSlideshow", "SlideTime"}));
}

TEST_F(OptionsManagerTest, OldRecordsSpreadTheLengthUnitAndSetTheAxes) {
  struct Case {
    uint32_t version;
    const char* key;
    int32_t length;
    int32_t areaAndVolume;
  };
  // In version 3 the length unit stands for itself, so area and volume stay 0. In version 2 the
  // value 4 goes to area and volume as well. The key in small letters shows that this spreading
  // ignores case while the provider's own lookup does not: length stays 0, the other two become 4.
  const Case cases[] = {{3, "LengthUnit", 4, 0}, {2, "LengthUnit", 4, 4}, {2, "lengthunit", 0, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.version) + c.key);
    std::unique_ptr<COptionsManager> manager(CreateOptionsManager());
    RecordBuilder r;
    r.U32(c.version).U32(1);
    r = IntPair(r.Str("UnitsOptions"), c.key, 4);
    LoadManager(*manager, r.Str(""));
    const auto* units = dynamic_cast<CUnitsOptions*>(manager->GetProvider(u"UnitsOptions"));
    EXPECT_EQ(units->GetLengthUnit(), c.length);
    EXPECT_EQ(units->GetAreaUnit(), c.areaAndVolume);
    EXPECT_EQ(units->GetVolumeUnit(), c.areaAndVolume);
  }

  // Version 1: the gone axis provider sets the active model's axes display, quietly; other
  // pairs of unknown providers are dropped and the next provider still reads.
  ActivePresentationModel active;
  CRenderingOptions options;
  options.SetOwningModel(&active);
  // The link is needed both ways: the reader finds the rendering options through the active model,
  // and the options know the model that owns them.
  active.renderingOptions = &options;
  // The record stores the opposite of the present value, so the test sees a change whatever the
  // default is.
  const bool before = options.GetDisplaySketchAxes();
  CodeRecorder renderingPosts(kRenderingOptionsChangeNotification);
  std::unique_ptr<COptionsManager> manager(CreateOptionsManager());
  RecordBuilder r;
  // Both names are in small letters, so the match for this old provider ignores case too.
  r.U32(1).U32(3).Str("axisoptions").Str("displayaxes").Byte(CTypedValue::kBool).B(!before).Str("");
  r = IntPair(r.Str("Other"), "X", 1).Str("");
  r = IntPair(r.Str("UnitsOptions"), "LengthPrecision", 2).Str("");
  LoadManager(*manager, r);
  EXPECT_EQ(options.GetDisplaySketchAxes(), !before);
  EXPECT_TRUE(renderingPosts.codes.empty());
  EXPECT_EQ(manager->GetProvider(u"UnitsOptions")->GetValue(u"LengthPrecision").ToInt(), 2);
}

TEST_F(OptionsManagerTest, ShortRecordFailsAndKeepsWhatWasSet) {
  std::unique_ptr<COptionsManager> manager(CreateOptionsManager());
  RecordBuilder r;
  // The record announces a million providers but breaks off after the first pair of the first one,
  // so reading has to stop at the end of the data and not rely on the count.
  r.U32(3).U32(1000000);
  r = IntPair(r.Str("UnitsOptions"), "LengthPrecision", 6);
  const Bytes bytes = r.Get();
  EXPECT_EQ(archive_test::ArchiveCause([&] { LoadManager(*manager, bytes); }), 3);
  // Pairs take effect as they are read and are not rolled back when the record fails later.
  EXPECT_EQ(manager->GetProvider(u"UnitsOptions")->GetValue(u"LengthPrecision").ToInt(), 6);
}

}  // namespace
