/*
 * Exercises a component's definition list: membership and its notices, unique names and their
 * repair, purging, removal of empty definitions off a path, dependency order, and storing and
 * loading. The order is compared with a plain reference that sweeps the list until nothing more
 * can be placed. Stored records are compared byte for byte with the same objects written by hand
 * in the expected order. Definitions that end up outside a root's list have to be erased by the
 * test itself.
 */
#include "ComponentNotification.h"
#include "ComponentTestSupport.h"
#include "Image.h"
#include "InstancePath.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>

namespace definition_list_test {

using namespace entity_test;
using namespace component_test;
using archive_test::Concat;
using archive_test::Int32Bytes;
using kestor::geometry::CBoundingBox3d;
using kestor::mfc::CArchive;

using DefinitionListTest = EntityTest;

// Records the component notices posted during its lifetime, with code and entity at the same index
// of the two vectors. It unregisters on destruction, so the notification center keeps no pointer
// to a dead observer.
class ComponentNotices final : public kestor::IObserver {
 public:
  ComponentNotices() { CNotificationCenter::Instance().AddObserver(kComponentNotification, this); }
  ~ComponentNotices() override { CNotificationCenter::Instance().RemoveObserver(this); }
  void OnNotification(const char*, void* data) override {
    const auto* info = static_cast<ComponentNotificationInfo*>(data);
    codes.push_back(info->code);
    entities.push_back(info->entity);
  }
  std::vector<int32_t> codes;
  std::vector<CEntity*> entities;
};

std::string Name(const CComponentDefinitionBase* d) { return d->GetName().ToUtf8(); }

TEST_F(DefinitionListTest, AddRemoveAndIterate) {
  ComponentPtr root(new CComponent);
  CDefinitionList& list = *root->GetDefinitionList();
  auto* door = MakeDefinition("Door");
  ComponentPtr stranger(MakeDefinition("Stranger"));
  auto* window = MakeDefinition("Window", CComponentDefinitionBase::kGroupDefinition);
  // Starts listening after the definitions are made, so the codes checked below come from the
  // calls on the list.
  ComponentNotices notices;
  list.Add(door);
  // Neither a repeat nor a component that is not a definition gets in: the count stays 1 and a
  // single notice is posted.
  list.Add(door);
  list.Add(root.get());
  EXPECT_EQ(list.GetCount(), 1);
  EXPECT_EQ(notices.codes, std::vector<int32_t>{kDefinitionAdded});
  EXPECT_EQ(door->GetParent(), &list);
  EXPECT_EQ(list.GetAt(1), nullptr);

  EXPECT_FALSE(list.Remove(stranger.get()));
  EXPECT_EQ(notices.codes.size(), 1u) << "nothing posted for a stranger";

  {
    // The fake manager lives only in this block, where the addition of the window must show up in
    // its operation.
    FakeUndoManager undo;
    list.AddDefinition(window, false);
    EXPECT_EQ(undo.Operation().added, std::vector<CEntity*>{window});
  }
  std::unique_ptr<IEntityIterator> iterator(list.NewIterator());
  std::vector<CEntity*> seen;
  for (CEntity* e = nullptr; iterator->Next(e);) seen.push_back(e);
  EXPECT_EQ(seen, (std::vector<CEntity*>{door, window}));
  EXPECT_EQ(list.CountGroups(), 1);
  // The lookup ignores case: the definition is named "Window".
  EXPECT_EQ(list.FindByName(kestor_ustring::FromUtf8("WINDOW")), window);

  EXPECT_TRUE(list.Remove(door));
  EXPECT_EQ(notices.codes.back(), kDefinitionRemoved);
  EXPECT_EQ(door->GetParent(), nullptr);
  // Removal only detaches the door and clears its parent, so nothing else frees it. The window
  // stays in the list and goes with the root.
  EraseNow(door);
}

TEST_F(DefinitionListTest, UniqueNames) {
  ComponentPtr root(new CComponent);
  CDefinitionList& list = *root->GetDefinitionList();
  for (const char* name : {"Door", "Door#1", "#7", "Panel#12ab"}) list.Add(MakeDefinition(name));
  struct Case {
    const char* name;
    bool force;
    const char* expected;
  };
  // A final # with digits is a counter and is replaced: "Door#1" gives "Door#2", as 1 is taken.
  // "#7" has nothing before the mark and "Panel#12ab" has letters after it, so both count as whole
  // names and get "#1" appended. Names are compared without case, yet "door" keeps its own
  // spelling. Force numbers even a free name, and drops trailing marks first, so "Frame##" gives
  // "Frame#1".
  for (const Case& c : {Case{"Door", false, "Door#2"}, Case{"Door#1", false, "Door#2"}, Case{"door", false, "door#2"},
                        Case{"#7", false, "#7#1"}, Case{"Panel#12ab", false, "Panel#12ab#1"},
                        Case{"Frame", false, "Frame"}, Case{"Frame", true, "Frame#1"}, Case{"Frame##", true, "Frame#1"},
                        Case{"Door#", true, "Door#2"}, Case{"Bay#1a2", true, "Bay#1a2#1"}}) {
    EXPECT_EQ(list.MakeUniqueName(kestor_ustring::FromUtf8(c.name), c.force, nullptr).ToUtf8(), c.expected) << c.name;
  }
}

TEST_F(DefinitionListTest, CheckFixesDuplicateNames) {
  ComponentPtr root(new CComponent);
  CDefinitionList& list = *root->GetDefinitionList();
  std::vector<CComponentDefinition*> made;
  // Adding leaves the names as they are, so the duplicates reach the check.
  for (const char* name : {"A", "A", "a#1"}) {
    made.push_back(MakeDefinition(name));
    list.Add(made.back());
  }
  EXPECT_EQ(list.CheckValidity(kValidityReport, nullptr), kRepairable);
  EXPECT_EQ(Problems(), "Duplicate component definition names found in the model\n");
  // Without this the second text would still start with the first run's message.
  ClearValidityProblems();
  EXPECT_EQ(list.CheckValidity(kValidityRepair, nullptr), kValid);
  EXPECT_EQ(Problems(), "Duplicate component definition names found in the model - fixed\n");
  // Repair follows the list order. The first "A" stays, the second takes "A#1" although a later
  // definition is called "a#1", and that one, now a duplicate when case is ignored, moves on to
  // "a#2".
  EXPECT_EQ(Name(made[0]), "A");
  EXPECT_EQ(Name(made[1]), "A#1");
  EXPECT_EQ(Name(made[2]), "a#2");
}

TEST_F(DefinitionListTest, PurgeKeepsPlainComponentsWhenAsked) {
  ComponentPtr root(new CComponent);
  CDefinitionList& list = *root->GetDefinitionList();
  auto* plain = MakeDefinition("Plain");
  auto* group = MakeDefinition("Group", CComponentDefinitionBase::kGroupDefinition);
  auto* inner = MakeDefinition("Inner", CComponentDefinitionBase::kGroupDefinition);
  for (auto* d : {plain, group, inner}) list.Add(d);
  // Inner has its one placement inside Group, so it becomes unused only when Group goes. Purging
  // has to follow that chain, while the flag keeps Plain although nothing places it.
  Place(inner, *group);
  EXPECT_TRUE(list.HasUnused());
  {
    UndoRecordingSuspendScope suspend;
    list.PurgeUnused(true);
  }
  ASSERT_EQ(list.GetCount(), 1) << "the group and then the group it alone placed";
  EXPECT_EQ(list.GetAt(0), plain);
}

TEST_F(DefinitionListTest, EmptyDefinitionsOffThePathGoWithTheirPlacements) {
  UndoRecordingSuspendScope suspend;
  ComponentPtr root(new CComponent);
  CDefinitionList& list = *root->GetDefinitionList();
  auto* outer = MakeDefinition("Outer");
  auto* onPath = MakeDefinition("OnPath");
  auto* leafPlaced = MakeDefinition("LeafPlaced");
  auto* emptyOff = MakeDefinition("EmptyOff");
  auto* full = MakeDefinition("Full");
  for (auto* d : {outer, onPath, leafPlaced, emptyOff, full}) list.Add(d);
  // Full is placed nowhere and is off the path; this element alone saves it from removal.
  full->Add(new BoxElement(CBoundingBox3d(0, 1, 0, 1, 0, 1)));
  CComponentInstance* first = Place(outer, *root);
  CComponentInstance* second = Place(onPath, *outer);
  CImage* leaf = new CImage;
  // Linked by hand, because Place makes only groups and component instances.
  leafPlaced->AddInstance(leaf);
  outer->Add(leaf);
  // EmptyOff is placed both in a definition and in the root, so its removal has to clear
  // placements from two holders.
  Place(emptyOff, *outer);
  Place(emptyOff, *root);
  CInstancePath path;
  path.Push(first);
  path.Push(second);
  // An image is a leaf.
  path.Append(leaf);
  ASSERT_EQ(path.GetLeafEntity(), leaf);

  list.RemoveEmptyDefinitionsOffPath(path);
  std::vector<std::string> kept;
  for (CComponentDefinitionBase* d : list.GetDefinitions()) kept.push_back(Name(d));
  EXPECT_EQ(kept, (std::vector<std::string>{"Outer", "OnPath", "LeafPlaced", "Full"}));
  EXPECT_EQ(outer->GetCount(), 2) << "the placement of the removed definition went with it";
  EXPECT_EQ(root->GetCount(), 1);

  kestor::utils::GUID guid{};
  guid.Data1 = 42;
  full->SetGuid(guid);
  EXPECT_EQ(list.FindByGuid(guid), full);
  guid.Data1 = 43;
  EXPECT_EQ(list.FindByGuid(guid), nullptr);
}

// The sweeps of the dependency order, as a reference.
std::vector<CComponentDefinitionBase*> Sweeps(const CComponent* root, const std::vector<CComponentDefinitionBase*>& list) {
  // Starting from the root, a definition is ready once each component that holds a placement of it
  // is in the output; one without placements is ready at once. If the root holds P and P holds C,
  // the first sweep places P and the second puts C in front, giving C, P. Definitions in a cycle,
  // or held by a component never reached, do not appear in the result.
  std::vector<const CEntity*> output{root};
  std::vector<CComponentDefinitionBase*> placed;
  std::vector<bool> done(list.size(), false);
  for (bool added = true; added;) {
    added = false;
    // Indices are gathered first and joined after the sweep, so a definition whose holder becomes
    // ready in this sweep waits for the next one.
    std::vector<size_t> batch;
    for (size_t i = 0; i < list.size(); ++i) {
      if (done[i]) continue;
      bool ready = true;
      for (uint32_t p = 0; p < list[i]->GetPlacementCount() && ready; ++p) {
        const CEntity* holder = list[i]->GetPlacement(p)->GetParent();
        if (dynamic_cast<const CComponent*>(holder) == nullptr) continue;
        ready = std::find(output.begin(), output.end(), holder) != output.end();
      }
      if (ready) batch.push_back(i);
    }
    std::vector<CComponentDefinitionBase*> joined;
    for (size_t i : batch) {
      done[i] = true;
      output.push_back(list[i]);
      joined.push_back(list[i]);
      added = true;
    }
    // Later batches go in front; a batch keeps the list order.
    placed.insert(placed.begin(), joined.begin(), joined.end());
  }
  return placed;
}

TEST_F(DefinitionListTest, DependencyOrderMatchesTheSweeps) {
  // The fixed seed repeats the same models on each run, so a failing round can be reproduced.
  std::mt19937 random(26);
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE(round);
    ComponentPtr root(new CComponent);
    ComponentPtr outside(new CComponent);
    const int count = 2 + static_cast<int>(random() % 12);
    std::vector<CComponentDefinitionBase*> list;
    std::vector<CComponentDefinition*> made;
    for (int i = 0; i < count; ++i) made.push_back(MakeDefinition("D"));
    std::vector<CComponentInstance*> instances;
    for (int i = 0; i < count; ++i) {
      const int placements = static_cast<int>(random() % 3);
      for (int p = 0; p < placements; ++p) {
        const uint32_t pick = random() % 20;
        // Of 20 picks, six choose the root, one a component outside the model and the rest a
        // random definition, possibly the placed one itself. Cycles and unreachable holders
        // therefore occur, which is what leaves some definitions unleveled.
        CComponent* holder = pick < 6 ? root.get() : pick == 6 ? outside.get() : made[random() % count];
        instances.push_back(Place(made[i], *holder));
      }
      list.push_back(made[i]);
    }
    std::vector<CComponentDefinitionBase*> ordered(list);
    const uint32_t unleveled = CDefinitionList::OrderByDependency(root.get(), ordered);
    const auto expected = Sweeps(root.get(), list);
    ASSERT_EQ(ordered.size(), list.size()) << "every definition is written";
    EXPECT_EQ(unleveled, list.size() - expected.size());
    // The definitions that could not be leveled stand at the front, and their number is returned.
    // Behind them the order must equal the reference exactly.
    EXPECT_EQ(std::vector<CComponentDefinitionBase*>(ordered.begin() + unleveled, ordered.end()), expected);
    // Free without the list's erase rules: the placements go first.
    for (CComponentInstance* instance : instances) {
      instance->GetParent() == nullptr ? void() : void(static_cast<CComponent*>(instance->GetParent())->Remove(instance));
      EraseNow(instance);
    }
    for (CComponentDefinition* d : made) EraseNow(d);
  }
}

TEST_F(DefinitionListTest, RecordWritesNestedDefinitionsFirst) {
  for (int32_t target : {3000, 19000}) {
    SCOPED_TRACE(target);
    ComponentPtr root(new CComponent);
    CDefinitionList& list = *root->GetDefinitionList();
    auto* parent = MakeDefinition("P");
    auto* child = MakeDefinition("C");
    list.Add(parent);
    list.Add(child);
    Place(parent, *root);
    Place(child, *parent);
    const auto bytes = StoreFor(target, [&](CArchive& ar) { list.Serialize(ar); });
    // The list holds P before C, but C is placed inside P and so has to be written first, after
    // the count of 2.
    const auto expected =
        StoreFor(target, [&](CArchive& ar) { ar.WriteInt32(2).WriteObject(child); ar.WriteObject(parent); });
    EXPECT_EQ(bytes, expected);
    // With sorting off, the record follows the list order again, P before C.
    list.SetSortOnSave(0);
    const auto unsorted = StoreFor(target, [&](CArchive& ar) { list.Serialize(ar); });
    EXPECT_EQ(unsorted, StoreFor(target, [&](CArchive& ar) { ar.WriteInt32(2).WriteObject(parent); ar.WriteObject(child); }));
    EXPECT_EQ(StoreFor(target, [&](CArchive& ar) { CDefinitionList().Serialize(ar); }), Int32Bytes(0));
  }
}

TEST_F(DefinitionListTest, LoadSkipsNullsAndRepeats) {
  auto* d = MakeDefinition("D");
  const auto bytes = StoreFor(19000, [&](CArchive& ar) {
    // The count covers all three entries, including the null and the repeat, yet loading must
    // leave just one definition.
    ar.WriteInt32(3).WriteObject(d);
    ar.WriteObject(nullptr);
    ar.WriteObject(d);
  });
  EraseNow(d);
  CDefinitionList list;
  LoadWith(RegisteredMapCopy(19000), bytes, [&](CArchive& ar) { list.Serialize(ar); });
  ASSERT_EQ(list.GetCount(), 1);
  EXPECT_EQ(list.GetAt(0)->GetParent(), &list);
  EXPECT_EQ(Name(list.GetDefinitions()[0]), "D");
  EraseNow(list.GetDefinitions()[0]);
}

}  // namespace definition_list_test
