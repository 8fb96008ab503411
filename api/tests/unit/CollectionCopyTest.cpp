// The array getters over one table of capacities (none, fewer than the items, as many, more):
// the copy-out of references nulls the unused slots below the capacity, the name and key lists
// leave them as they were.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ApiTestSupport.h"
#include "Attribute.h"
#include "CollectionIterators.h"
#include "Component.h"
#include "ComponentDefinition.h"
#include "ComponentInstance.h"
#include "FontManager.h"
#include "Layer.h"
#include "OptionsManager.h"
#include "PlandrixModel.h"
#include "PlmStyleManager.h"
#include "ViewPage.h"

namespace collection_copy_test {

using kestor::utils::kestor_ustring;
using plandrix::pdapi::CollectionIterator;
using plandrix::pdapi::CopyCollectionOut;
using plandrix::pdapi::IndexedCollectionIterator;

// Must be at least the longest list plus two, because the largest capacity tried is n + 2. The
// longest lists have 4 items, hence 6.
constexpr std::size_t kSlots = 6;
// Has to match the text the strings are filled with in CallWithStrings, since the expected slots
// are built from this one constant for both kinds of getter.
const std::string kUntouched = "untouched";

// What the slots hold after a call, one text per slot.
using Slots = std::vector<std::string>;

// One row of the table: a getter, what it should give, and how it treats the slots between the
// item count and the capacity. The tests see only texts, so getters of references and of strings
// share one comparison.
struct Lister {
  const char* name;
  std::vector<std::string> items;  // in the order the getter gives them
  bool nullsUnusedSlots;           // else leaves them
  // Calls the getter with the capacity; fills `slots` from what it wrote.
  std::function<PDResult(std::size_t capacity, Slots& slots, std::size_t* count)> call;
};

using Instances = IndexedCollectionIterator<CComponentDefinition, CComponentInstance>;
using Layers = CollectionIterator<std::vector<CLayer*>, CLayer>;

// References as slots: null, the untouched pattern, or the item's name.
template <class Ref, class Name>
PDResult CallWithReferences(std::size_t capacity, Slots& slots, std::size_t* count,
                            const std::function<PDResult(std::size_t, Ref*, std::size_t*)>& call, Name&& name) {
  // A non-null bit pattern that is only compared, not followed. It tells a slot nobody wrote from
  // one that was set to null.
  void* const pattern = reinterpret_cast<void*>(0x5A5A);
  // The array has all the slots whatever the capacity, so a write beyond the capacity shows up as
  // a changed slot.
  std::vector<Ref> refs(kSlots, Ref{pattern});
  const PDResult code = call(capacity, refs.data(), count);
  for (std::size_t i = 0; i < kSlots; ++i) {
    // Null and the pattern are sorted out first, because `name` follows the pointer and needs a
    // real item.
    slots[i] = refs[i].ptr == nullptr ? "null" : refs[i].ptr == pattern ? kUntouched : name(refs[i]);
  }
  return code;
}

// Strings as slots: their content.
PDResult CallWithStrings(std::size_t capacity, Slots& slots, std::size_t* count,
                         const std::function<PDResult(std::size_t, PDStringRef*, std::size_t*)>& call) {
  // All strings exist before their addresses are taken in the next loop, and the vector does not
  // grow afterwards; a reallocation would leave the references dangling.
  std::vector<kestor_ustring> texts(kSlots, kestor_ustring(u"untouched"));
  std::vector<PDStringRef> refs;
  for (kestor_ustring& text : texts) refs.push_back(PDStringRef{&text});
  const PDResult code = call(capacity, refs.data(), count);
  for (std::size_t i = 0; i < kSlots; ++i) slots[i] = texts[i].ToUtf8();
  return code;
}

// The number of items an iterator yields.
template <class T>
int32_t Drain(plandrix::pdapi::ICollectionIterator<T>& iterator) {
  int32_t n = 0;
  T* item = nullptr;
  while (iterator.Next(&item)) ++n;
  // The iterator is at its end now; counting it again would need a Reset.
  return n;
}

class CollectionCopyTest : public api_test::ApiTest {
 protected:
  CollectionCopyTest() : model(std::make_unique<CPlandrixModel>()) {
    definition = model->CreateDefinitionNamed(u"Placed");
    // The order matters: the table expects the instances as "one", "two", "three", and a later
    // test looks up the one at index 2.
    for (const char16_t* name : {u"one", u"two", u"three"}) {
      CComponentInstance* instance = definition->CreateInstance();
      instance->SetName(name);
      model->GetRoot()->AddEntity(instance);
    }
    for (const char16_t* name : {u"L1", u"L2", u"L3", u"L4"}) {
      // The manager returns the base class of layers, while the scene and the iterators work on
      // CLayer.
      layers.push_back(static_cast<CLayer*>(model->GetLayerManager()->FindOrAddLayerNamed(name)));
    }
    // The scene and the dictionary belong to the fixture, not to the model, although the scene
    // refers to the model's layers.
    scene = std::make_unique<CViewPage>();
    scene->SetHiddenLayers(layers);
    dictionary = std::make_unique<CAttributeNamed>(u"data");
    // Set in an order that is neither sorted nor the expected one. The key getter must give "A",
    // "a", "b", which also shows that keys differing only in case stay separate.
    for (const char16_t* key : {u"b", u"A", u"a"}) dictionary->SetValue(key, kestor::utils::CTypedValue(int32_t{1}));
  }
  // The scene refers to layers of the model, so it is dropped before the model that supplies them.
  ~CollectionCopyTest() override {
    dictionary.reset();
    scene.reset();
    model.reset();
  }

  // The rows capture references into the model, the scene and the dictionary, so they can be
  // called only while the fixture is alive.
  std::vector<Lister> Listers() {
    const PDComponentDefinitionRef owner{static_cast<CEntity*>(definition)};
    const PDAttributeDictionaryRef dict{static_cast<CEntity*>(dictionary.get())};
    const PDOptionsManagerRef options{model->GetOptionsManager()};
    const PDOptionsProviderRef page{model->GetOptionsManager()->GetProvider(u"PageOptions")};
    // Runs only on slots that hold an item, as CallWithReferences filters the others, so it
    // follows the pointer without a check.
    auto instanceName = [](PDComponentInstanceRef r) {
      return static_cast<CComponentInstance*>(static_cast<CEntity*>(r.ptr))->GetName().ToUtf8();
    };
    auto layerName = [](PDLayerRef r) {
      return static_cast<CLayer*>(static_cast<CEntity*>(r.ptr))->GetName().ToUtf8();
    };
    return {
        {"instances of a definition",
         {"one", "two", "three"},
         true,
         [=](std::size_t capacity, Slots& slots, std::size_t* count) {
           return CallWithReferences<PDComponentInstanceRef>(
               capacity, slots, count,
               [&](std::size_t n, PDComponentInstanceRef* items, std::size_t* c) {
                 // The copy-out passes the owner reference on to this factory, which unwraps it
                 // through CEntity and builds the iterator to be read.
                 return CopyCollectionOut(owner, n, items, c, [](PDComponentDefinitionRef o) {
                   return plandrix::pdapi::NewInstanceIterator(
                       static_cast<CComponentDefinition*>(static_cast<CEntity*>(o.ptr)));
                 });
               },
               instanceName);
         }},
        {"layers a scene hides",
         {"L1", "L2", "L3", "L4"},
         true,
         [=, this](std::size_t capacity, Slots& slots, std::size_t* count) {
           return CallWithReferences<PDLayerRef>(
               capacity, slots, count,
               [&](std::size_t n, PDLayerRef* items, std::size_t* c) {
                 // Here the owner is a scene reference around a CViewPage; the copying itself is
                 // the same as for the instances.
                 return CopyCollectionOut(PDSceneRef{static_cast<CEntity*>(scene.get())}, n, items, c,
                                          [](PDSceneRef o) {
                                            return plandrix::pdapi::NewSceneLayerIterator(
                                                static_cast<CViewPage*>(static_cast<CEntity*>(o.ptr)));
                                          });
               },
               layerName);
         }},
        {"dictionary keys",
         {"A", "a", "b"},
         false,
         [=](std::size_t capacity, Slots& slots, std::size_t* count) {
           return CallWithStrings(capacity, slots, count, [&](std::size_t n, PDStringRef* keys, std::size_t* c) {
             return PDAttributeDictionaryGetKeys(dict, n, keys, c);
           });
         }},
        {"provider names",
         {"NamedOptions", "PageOptions", "SlideshowOptions", "UnitsOptions"},
         false,
         [=](std::size_t capacity, Slots& slots, std::size_t* count) {
           // The fixture adds no options, so these four providers are the ones a new model comes
           // with.
           return CallWithStrings(capacity, slots, count, [&](std::size_t n, PDStringRef* names, std::size_t* c) {
             return PDOptionsManagerGetOptionsProviderNames(options, n, names, c);
           });
         }},
        {"provider keys",
         {"ShowTransition", "TransitionTime"},
         false,
         [=](std::size_t capacity, Slots& slots, std::size_t* count) {
           return CallWithStrings(capacity, slots, count, [&](std::size_t n, PDStringRef* keys, std::size_t* c) {
             return PDOptionsProviderGetKeys(page, n, keys, c);
           });
         }},
    };
  }

  std::unique_ptr<CPlandrixModel> model;
  CComponentDefinition* definition = nullptr;
  std::vector<CLayer*> layers;
  std::unique_ptr<CViewPage> scene;
  std::unique_ptr<CAttributeNamed> dictionary;
};

TEST_F(CollectionCopyTest, EveryArrayGetterCopiesAtMostTheCapacityByItsOwnRuleForTheRest) {
  for (const Lister& lister : Listers()) {
    const std::size_t n = lister.items.size();
    // Keeps the largest capacity within the slot array; a longer list needs a larger kSlots.
    ASSERT_LE(n + 2, kSlots);
    // n - 1 is unsigned and would wrap for an empty list, so each row needs at least one item. The
    // shortest has two, which makes its capacities 0, 1, 2 and 4.
    for (std::size_t capacity : {std::size_t{0}, n - 1, n, n + 2}) {
      SCOPED_TRACE(std::string(lister.name) + ", capacity " + std::to_string(capacity));
      Slots slots(kSlots);
      // A starting value that no list yields, so the check below shows that the getter writes the
      // count even for capacity 0.
      std::size_t count = 77;
      ASSERT_EQ(lister.call(capacity, slots, &count), PD_ERROR_NONE);
      const std::size_t copied = std::min(capacity, n);
      // The count is the number copied, not the number available: with capacity 2, three instances
      // report 2.
      EXPECT_EQ(count, copied);
      Slots expected(kSlots, kUntouched);
      for (std::size_t i = 0; i < copied; ++i) expected[i] = lister.items[i];
      if (lister.nullsUnusedSlots) {
        // Stops at the capacity, not at the end of the array. Three instances with capacity 5 give
        // the three names, two nulls and one untouched slot; two provider keys with capacity 4
        // give two names and four untouched slots.
        for (std::size_t i = copied; i < capacity; ++i) expected[i] = "null";
      }
      EXPECT_EQ(slots, expected);
    }
  }
}

TEST_F(CollectionCopyTest, TheCopyOutChecksItsArgumentsAndCanPassOverItems) {
  const PDComponentDefinitionRef owner{static_cast<CEntity*>(definition)};
  // Builds the indexed iterator from two functions, one for the count and one for the item at an
  // index. This is the general form, without the ready-made NewInstanceIterator.
  auto factory = [](PDComponentDefinitionRef o) {
    return std::make_unique<Instances>(
        static_cast<CComponentDefinition*>(static_cast<CEntity*>(o.ptr)),
        [](const CComponentDefinition& d) { return static_cast<int32_t>(d.GetInstanceCount()); },
        [](const CComponentDefinition& d, uint32_t i) { return d.GetInstanceAt(i); });
  };
  PDComponentInstanceRef items[4] = {};
  std::size_t count = 77;
  EXPECT_EQ(CopyCollectionOut(PDComponentDefinitionRef{nullptr}, 4, items, &count, factory), PD_ERROR_INVALID_INPUT);
  EXPECT_EQ(CopyCollectionOut(owner, 4, static_cast<PDComponentInstanceRef*>(nullptr), &count, factory),
            PD_ERROR_NULL_POINTER_OUTPUT);
  EXPECT_EQ(CopyCollectionOut(owner, 4, items, nullptr, factory), PD_ERROR_NULL_POINTER_OUTPUT);
  // None of the three refused calls wrote the count, not even those that were given a valid
  // address for it.
  EXPECT_EQ(count, 77u);

  // The last argument is the number of items to pass over. Of three instances two are skipped, so
  // one is copied, the one at index 2, and it lands in slot 0.
  ASSERT_EQ(CopyCollectionOut(owner, 4, items, &count, factory, 2), PD_ERROR_NONE);
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(items[0].ptr, static_cast<CEntity*>(definition->GetInstanceAt(2)));
  EXPECT_EQ(items[1].ptr, nullptr);

  // An indexed iterator without owner yields nothing, and Reset starts again.
  Instances none(
      nullptr, [](const CComponentDefinition&) { return int32_t{9}; },
      [](const CComponentDefinition& d, uint32_t i) { return d.GetInstanceAt(i); });
  CComponentInstance* item = definition->GetInstanceAt(0);
  // The count function claims 9 items, but without an owner neither function may be called, since
  // both take the owner by reference. Next also clears `item`, which held an instance before.
  EXPECT_FALSE(none.Next(&item));
  EXPECT_EQ(item, nullptr);
  Layers layersAgain(layers);
  CLayer* layer = nullptr;
  // Runs to the end first, so that the Reset below has a position to take back.
  while (layersAgain.Next(&layer)) {
  }
  layersAgain.Reset();
  ASSERT_TRUE(layersAgain.Next(&layer));
  EXPECT_EQ(layer, layers[0]);
}

TEST_F(CollectionCopyTest, EveryCollectionOfAMissingOwnerIsEmpty) {
  using namespace plandrix::pdapi;
  // Even for a null owner the factories give an iterator to dereference, so callers need no
  // special case; it just yields nothing.
  EXPECT_EQ(Drain(*NewInstanceIterator(nullptr)), 0);
  EXPECT_EQ(Drain(*NewFontIterator(nullptr)), 0);
  EXPECT_EQ(Drain(*NewSceneLayerIterator(nullptr)), 0);
  EXPECT_EQ(Drain(*NewHiddenEntityIterator(nullptr)), 0);
  EXPECT_EQ(Drain(*NewStyleIterator(nullptr)), 0);
  // The counterpart with real owners: the iterators yield as many items as the managers count, so
  // the zeros above come from the missing owner.
  EXPECT_EQ(Drain(*NewFontIterator(model->GetFonts())), model->GetFonts()->GetCount());
  EXPECT_EQ(Drain(*NewStyleIterator(model->GetStyleManager())), model->GetStyleManager()->GetCount());
}

TEST_F(CollectionCopyTest, AnEmptyCollectionNullsTheSlotsButAKeylessDictionaryReportsNoData) {
  std::vector<CLayer*> empty;
  const PDComponentDefinitionRef owner{static_cast<CEntity*>(definition)};
  // The fixture's address serves as a non-null filler that is only compared, so the nulls checked
  // below must have been written by the call.
  PDLayerRef items[2] = {PDLayerRef{this}, PDLayerRef{this}};
  std::size_t count = 77;
  // The owner only has to be non-null to pass the check; the factory ignores it and iterates over
  // the empty vector.
  ASSERT_EQ(CopyCollectionOut(owner, 2, items, &count,
                              [&](PDComponentDefinitionRef) { return std::make_unique<Layers>(empty); }),
            PD_ERROR_NONE);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(items[0].ptr, nullptr);
  EXPECT_EQ(items[1].ptr, nullptr);

  CAttributeNamed keyless(u"keyless");
  const PDAttributeDictionaryRef dict{static_cast<CEntity*>(&keyless)};
  kestor_ustring text(u"untouched");
  PDStringRef key{&text};
  count = 77;
  // With room for a key, a dictionary without keys is reported as PD_ERROR_NO_DATA, and the count
  // is still set to 0. With capacity 0, below, the same dictionary gives PD_ERROR_NONE.
  EXPECT_EQ(PDAttributeDictionaryGetKeys(dict, 1, &key, &count), PD_ERROR_NO_DATA);
  EXPECT_EQ(count, 0u);
  // Set back, so that the second call has to write the 0 itself.
  count = 77;
  EXPECT_EQ(PDAttributeDictionaryGetKeys(dict, 0, &key, &count), PD_ERROR_NONE);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(text, kestor_ustring(u"untouched"));
}

TEST_F(CollectionCopyTest, NameAndKeyListsCheckEveryStringBeforeWritingAny) {
  const PDAttributeDictionaryRef dict{static_cast<CEntity*>(dictionary.get())};
  const PDOptionsManagerRef options{model->GetOptionsManager()};
  const PDOptionsProviderRef page{model->GetOptionsManager()->GetProvider(u"PageOptions")};
  using Call = std::function<PDResult(std::size_t, PDStringRef*, std::size_t*)>;
  const std::pair<const char*, Call> lists[] = {
      {"dictionary keys",
       [&](std::size_t n, PDStringRef* s, std::size_t* c) { return PDAttributeDictionaryGetKeys(dict, n, s, c); }},
      {"provider names", [&](std::size_t n, PDStringRef* s,
                             std::size_t* c) { return PDOptionsManagerGetOptionsProviderNames(options, n, s, c); }},
      {"provider keys",
       [&](std::size_t n, PDStringRef* s, std::size_t* c) { return PDOptionsProviderGetKeys(page, n, s, c); }},
  };
  for (const auto& [what, call] : lists) {
    SCOPED_TRACE(what);
    kestor_ustring first(u"untouched");
    // The first two references share one string and the third has none, so a getter that wrote
    // while checking would already have changed `first`.
    PDStringRef strings[3] = {PDStringRef{&first}, PDStringRef{&first}, PDStringRef{nullptr}};
    std::size_t count = 77;
    // Capacity 3 takes in the reference without a string. The call is refused as a whole, with
    // neither the strings nor the count written.
    EXPECT_EQ(call(3, strings, &count), PD_ERROR_INVALID_OUTPUT);
    EXPECT_EQ(first, kestor_ustring(u"untouched"));
    EXPECT_EQ(count, 77u);
    EXPECT_EQ(call(2, strings, &count), PD_ERROR_NONE) << "the null one lies past the capacity";
    EXPECT_EQ(call(2, nullptr, &count), PD_ERROR_NULL_POINTER_OUTPUT);
    EXPECT_EQ(call(2, strings, nullptr), PD_ERROR_NULL_POINTER_OUTPUT);
  }
  // A missing owner is reported before the null arrays and the null count, also with capacity 0.
  EXPECT_EQ(PDAttributeDictionaryGetKeys(PDAttributeDictionaryRef{nullptr}, 0, nullptr, nullptr),
            PD_ERROR_INVALID_INPUT);
  EXPECT_EQ(PDOptionsManagerGetOptionsProviderNames(PDOptionsManagerRef{nullptr}, 0, nullptr, nullptr),
            PD_ERROR_INVALID_INPUT);
  EXPECT_EQ(PDOptionsProviderGetKeys(PDOptionsProviderRef{nullptr}, 0, nullptr, nullptr), PD_ERROR_INVALID_INPUT);
}

}  // namespace collection_copy_test
