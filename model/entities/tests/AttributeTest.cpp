/*
 * Exercises attributes, the containers that hold them, the pointer list below the containers and
 * the named dictionaries, from reference counts through archives to validity checks. Most tests
 * allocate attributes with `new`, hand them to an entity or a container, which counts them, and
 * let the last release or an erase free them, so the order of the closing lines matters. Archive
 * tests store bytes for a target file version and read them back with a registered class map.
 * Tests that install a `FakeUndoManager` count how often an object was marked changed, created or
 * erased.
 */
#include "Attribute.h"
#include "EntityTestSupport.h"
#include "PointerList.h"
#include "TypedValue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <string>

namespace attribute_test {

using namespace entity_test;
using kestor::geometry::CPoint3d;
using kestor::geometry::CTransformation3d;
using kestor::geometry::CVector3d;
using kestor::mfc::CArchive;
using kestor::utils::CTypedValue;

using AttributeTest = EntityTest;

// An attribute whose count a test can lower behind the container's back.
class LooseAttribute : public CAttribute {
 public:
  // Lowers the count while the container still lists the attribute, a state that `Add` and a
  // normal removal do not leave behind. The container's validity check needs it.
  void DropRef() { SetRefCountDirectly(GetRefCount() - 1); }
};

// Gives the value as UTF-8 text, so that a failed comparison prints something readable.
std::string Text(const CTypedValue& value) { return value.ToText().ToUtf8(); }

// Same kind and content.
bool SameValue(const CTypedValue& a, const CTypedValue& b) {
  // The kinds must agree first, because values of different kinds can have the same text, such as
  // an integer and a string that both read "1".
  if (a.GetType() != b.GetType()) return false;
  if (a.IsGeometric()) {
    const auto x = a.GetGeometryData();
    const auto y = b.GetGeometryData();
    // The four-iterator form also compares the lengths, so a shorter block of numbers is not taken
    // as equal to a longer one that begins the same way.
    return std::equal(x.begin(), x.end(), y.begin(), y.end());
  }
  return Text(a) == Text(b);
}

// --- reference counts ---------------------------------------------------------------------------

TEST_F(AttributeTest, SharedAttributeCountsContainersAndOutlivesOneOfThem) {
  // Follows one attribute's count through 1, 2, 1, 3, 2, 1 while two entities share and drop it,
  // and checks its parent next to the count, since the two change by different rules.
  auto* a = new ProbeEntity;
  auto* b = new ProbeEntity;
  auto* shared = new CAttributeNamed(u"shared");
  a->AddAttribute(shared);
  CAttributeContainer* containerA = a->GetAttributeContainer();
  ASSERT_NE(containerA, nullptr);
  EXPECT_EQ(containerA->GetParent(), a);
  EXPECT_EQ(shared->GetParent(), containerA);
  EXPECT_EQ(shared->GetRefCount(), 1);

  // With `true` the copy shares the attribute instead of duplicating it: b's container lists the
  // same pointer, the count goes from 1 to 2, and the parent moves to b's container.
  b->CopyAttributesFrom(*a, true);
  CAttributeContainer* containerB = b->GetAttributeContainer();
  ASSERT_NE(containerB, nullptr);
  EXPECT_EQ(containerB->GetAt(0), shared);
  EXPECT_EQ(shared->GetRefCount(), 2);
  EXPECT_EQ(shared->GetParent(), containerB) << "the last container that added it";

  // Removing from a container that is not the parent keeps the parent.
  RemoveNow(*a, shared);
  EXPECT_EQ(a->GetAttributeContainer(), nullptr) << "an emptied container is erased";
  EXPECT_EQ(shared->GetRefCount(), 1);
  EXPECT_EQ(shared->GetParent(), containerB);

  // Removing from the parent container leaves a still shared attribute without parent.
  a->CopyAttributesFrom(*b, true);
  b->CopyAttributesFrom(*a, true);  // b's container holds it twice now
  // One count from a's new container and two from b's. Copying back to b came last, so b's
  // container is the parent again.
  ASSERT_EQ(shared->GetRefCount(), 3);
  EXPECT_EQ(shared->GetParent(), containerB);
  RemoveNow(*b, shared);
  EXPECT_EQ(shared->GetRefCount(), 2);
  EXPECT_EQ(shared->GetParent(), nullptr);
  EXPECT_EQ(containerB->GetCount(), 1) << "only the first entry is removed";

  // Erasing one sharer lowers the count and leaves the attribute with the other.
  NotificationRecorder notes;
  // b's container still holds one of its two entries. Erasing b releases that one, so the count
  // goes from 2 to 1 and the attribute stays alive for a.
  EraseNow(b);
  EXPECT_EQ(shared->GetRefCount(), 1);
  EXPECT_EQ(a->GetAttributeContainer()->GetAt(0), shared);
  EXPECT_EQ(notes.Deleted().size(), 2u) << "container and entity, not the attribute";
  notes.Clear();
  EraseNow(a);
  // a held the last count, so the attribute goes this time, and its deletion is reported first.
  EXPECT_EQ(notes.Deleted().front(), shared);
}

// The parent is a plain pointer to the container that added the attribute last. If erasing b did
// not clear it, the survivor in a's container would point to a container that is gone.
TEST_F(AttributeTest, SurvivorOfAGoneContainerDoesNotKeepItAsParent) {
  auto* a = new ProbeEntity;
  auto* b = new ProbeEntity;
  auto* shared = new CAttributeNamed(u"shared");
  a->AddAttribute(shared);
  b->CopyAttributesFrom(*a, true);
  ASSERT_EQ(shared->GetParent(), b->GetAttributeContainer());
  EraseNow(b);
  EXPECT_EQ(shared->GetRefCount(), 1);
  EXPECT_EQ(shared->GetParent(), nullptr);
  EraseNow(a);
}

TEST_F(AttributeTest, AdoptingAContainerLetsTheOldOneGoOfWhatBothHold) {
  // Undo hands a live entity the container that its saved state holds.
  ProbeEntity saved;
  auto* kept = new CAttributeNamed(u"kept");
  saved.AddAttribute(kept);
  CAttributeContainer* savedContainer = saved.GetAttributeContainer();
  ProbeEntity live;
  live.CopyAttributesFrom(saved, true);
  CAttributeContainer* liveContainer = live.GetAttributeContainer();
  // Both containers hold `kept` here, one count each, and the live one is the parent because it
  // shared the attribute last.
  ASSERT_EQ(kept->GetRefCount(), 2);
  ASSERT_EQ(kept->GetParent(), liveContainer);

  live.CopyFrom(saved);
  // The two entities exchange containers, and the one that the live entity gives up drops what
  // both hold. That takes `kept` from 2 to 1 and moves its parent to the saved container, although
  // that container did not add it last.
  live.AdoptAttributesFrom(saved);
  EXPECT_EQ(live.GetAttributeContainer(), savedContainer);
  EXPECT_EQ(saved.GetAttributeContainer(), liveContainer);
  EXPECT_EQ(liveContainer->GetCount(), 0);
  EXPECT_EQ(kept->GetRefCount(), 1);
  EXPECT_EQ(kept->GetParent(), savedContainer);
  // The entities are locals but their containers are on the heap, so the test erases both
  // containers itself.
  EraseNow(savedContainer);
  EraseNow(liveContainer);
}

// Counts by hand, without a container, to show what `AddRef` and `Release` tell the undo manager.
TEST_F(AttributeTest, AddRefAndReleaseMarkChangedAndTheLastReleaseErases) {
  FakeUndoManager undo;
  auto* attribute = new CAttribute;
  EXPECT_EQ(attribute->AddRef(), 1);
  EXPECT_EQ(attribute->AddRef(), 2);
  EXPECT_EQ(attribute->Release(), 1);
  // Two calls of `AddRef` and one of `Release` make three marks. The count is still 1, so nothing
  // is recorded as erased yet.
  EXPECT_EQ(undo.Operation().ChangesOf(attribute), 3);
  EXPECT_FALSE(undo.Operation().WasErased(attribute));
  // The count reaches 0 and the attribute goes to the undo operation as erased, which is why the
  // test does not delete it.
  EXPECT_EQ(attribute->Release(), 0);
  EXPECT_TRUE(undo.Operation().WasErased(attribute));
}

TEST_F(AttributeTest, CopyWithoutSharingDuplicatesWithNewIds) {
  FakeUndoManager undo;
  ProbeEntity source;
  auto* named = new CAttributeNamed(u"d");
  named->SetValue(u"k", CTypedValue(int32_t{7}));
  source.AddAttribute(named);
  source.AddAttribute(new CAttribute);

  ProbeEntity target;
  // With `false` the target gets attributes of its own. The originals keep a count of 1, where
  // sharing would have raised it to 2.
  target.CopyAttributesFrom(source, false);
  CAttributeContainer* copies = target.GetAttributeContainer();
  ASSERT_NE(copies, nullptr);
  ASSERT_EQ(copies->GetCount(), 2);
  for (int32_t i = 0; i < 2; ++i) {
    CAttribute* original = source.GetAttributeContainer()->GetAt(i);
    CAttribute* copy = copies->GetAt(i);
    EXPECT_NE(copy, original);
    EXPECT_EQ(copy->GetClassId(), original->GetClassId()) << "in order";
    EXPECT_EQ(copy->GetRefCount(), 1);
    EXPECT_EQ(original->GetRefCount(), 1);
    // Ids are handed out in rising order, so a copy made later has a higher id than its original.
    // An equal id would mean that the copy took over the original's identity.
    EXPECT_GT(copy->GetEntityId(), original->GetEntityId());
    const std::vector<CEntity*>& created = undo.Operation().created;
    EXPECT_EQ(std::count(created.begin(), created.end(), copy), 1) << "recorded as created once";
  }
  // The cast relies on the loop above: the copy at index 0 has the class id of the named attribute
  // that was added first.
  auto* copiedNamed = static_cast<CAttributeNamed*>(copies->GetAt(0));
  EXPECT_EQ(copiedNamed->GetValue(u"k").ToInt(), 7);
  EXPECT_EQ(Utf8(copiedNamed->GetName()), "d");
  // The undo operation ends: it frees what it took; the rest goes with recording off.
  undo.Close();
  UndoRecordingSuspendScope suspend;
  copies->Erase();
  source.GetAttributeContainer()->Erase();
}

TEST_F(AttributeTest, LookupsByClassIdAndCaseSensitiveName) {
  ProbeEntity entity;
  // The entity has no attributes yet, and the lookup answers null for that.
  EXPECT_EQ(entity.FindAttributeByClassId(kClassAttribute), nullptr);
  auto* plain = new CAttribute;
  auto* other = new CAttributeNamed(u"Other");
  auto* geo = new CAttributeNamed(u"GeoReference");
  // The casts give the braced list one element type. Without them it would mix two pointer types
  // and the loop would not compile.
  for (CAttribute* attribute : {static_cast<CAttribute*>(plain), static_cast<CAttribute*>(other),
                                static_cast<CAttribute*>(geo)}) {
    entity.AddAttribute(attribute);
  }
  EXPECT_EQ(entity.FindAttribute(kClassAttributeNamed, u"GeoReference"), geo);
  EXPECT_EQ(entity.FindAttribute(kClassAttributeNamed, u"georeference"), nullptr);
  EXPECT_EQ(entity.FindAttribute(kClassAttribute, u"Other"), nullptr) << "a plain attribute has no name";
  // Two named attributes are present. The lookup by class id alone answers the one that was added
  // first, "Other", and not "GeoReference".
  EXPECT_EQ(entity.FindAttributeByClassId(kClassAttributeNamed), other);
  EXPECT_EQ(entity.FindAttributeByClassId(kClassAttribute), plain);
  EXPECT_EQ(entity.GetAttributeContainer()->GetGeoReference(), geo);
  // Indexes 0 to 2 are in use. One below and one above the range answer null.
  EXPECT_EQ(entity.GetAttributeContainer()->GetAt(-1), nullptr);
  EXPECT_EQ(entity.GetAttributeContainer()->GetAt(3), nullptr);
  EraseNow(entity.GetAttributeContainer());
}

// --- the pointer list ---------------------------------------------------------------------------

TEST_F(AttributeTest, ContainerListGrowsByFourWhileSmall) {
  // The container is a local and lists one attribute 33 times, each entry with its own count, so
  // the count at the end shows that no duplicate was dropped.
  CAttributeContainer container;
  auto* attribute = new CAttribute;
  for (int i = 0; i < 32; ++i) ASSERT_TRUE(container.Add(attribute));  // no duplicate test
  // Steps of four end exactly at 32 entries, so the list is full here and the next `Add` has to
  // grow it to 36.
  EXPECT_EQ(container.GetCapacity(), 32);
  container.Add(attribute);
  EXPECT_EQ(container.GetCapacity(), 36);
  EXPECT_EQ(attribute->GetRefCount(), 33);
  EXPECT_EQ(container.GetAt(32), attribute);

  NotificationRecorder notes;
  UndoRecordingSuspendScope suspend;
  // Releases 33 times. The recorder must see a single deletion, at the last release, and the list
  // gives up its storage as well.
  container.ReleaseAll();  // the last release erases the attribute
  EXPECT_EQ(container.GetCount(), 0);
  EXPECT_EQ(container.GetCapacity(), 0);
  EXPECT_EQ(notes.Deleted(), std::vector<const void*>{attribute});
}

TEST_F(AttributeTest, PointerListGrowthRuleAndLimits) {
  struct Case {
    uint32_t full;
    uint32_t grown;
  };
  // The step is an eighth of the capacity, at least 4 and at most 1024: 31 gives 3, raised to 4,
  // so 35; 40 gives 5, so 45; 8199 gives 1024, so 9223; 8200 would give 1025, held at 1024, so
  // 9224. From 65000 the step would reach 66024, which is cut to the limit of 65535.
  const Case cases[] = {{4, 8}, {31, 35}, {32, 36}, {40, 45}, {8199, 9223}, {8200, 9224}, {65000, 65535}};
  // The entries all point to the same int, since the growth rule depends on the number of entries
  // and not on what they point to.
  int items[1] = {};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.full);
    CPointerList<int> list;
    // Sets the exact capacity first, so that the list is full after `c.full` appends and the next
    // one must apply the growth rule.
    list.SetCapacity(c.full);
    for (uint32_t i = 0; i < c.full; ++i) list.Append(items);
    ASSERT_EQ(list.GetCapacity(), c.full);
    ASSERT_TRUE(list.Append(items));
    EXPECT_EQ(list.GetCapacity(), c.grown);
    EXPECT_EQ(list.GetCount(), c.full + 1);
  }

  CPointerList<int> list;
  for (uint32_t i = 0; i < CPointerList<int>::kMaxCount; ++i) ASSERT_TRUE(list.Append(items));
  // At the maximum count `Append` answers false and leaves the list as it was, so callers have to
  // look at its result.
  EXPECT_FALSE(list.Append(items));
  EXPECT_EQ(list.GetCount(), 65535);
  list.SetCapacity(10);
  EXPECT_EQ(list.GetCount(), 10) << "a smaller capacity cuts the count";
  list.SetCapacity(0);
  EXPECT_EQ(list.GetCount(), 0);
  EXPECT_EQ(list.GetCapacity(), 0);
}

// Every change of capacity keeps the entries it has room for, into and out of the pooled arrays
// of four, in place, on the heap; copies and swaps carry them over.
TEST_F(AttributeTest, PointerListKeepsEntriesThroughEveryCapacity) {
  // Nine items serve the largest capacity in the sequence below. Entry i points to item i, so a
  // lost or moved entry shows up.
  int items[9] = {};
  CPointerList<int> list;
  // The list is full before each change, so a shrink really cuts entries and a growth really
  // carries them over. From 9 to 3 it keeps three, and going on to 4 keeps those three and appends
  // one.
  for (uint32_t capacity : {4u, 8u, 4u, 1u, 4u, 2u, 4u, 9u, 3u, 4u, 0u, 4u}) {
    SCOPED_TRACE(capacity);
    // Has to be worked out before `SetCapacity`, which cuts the count when the new capacity is
    // smaller.
    const uint32_t kept = std::min<uint32_t>(list.GetCount(), capacity);
    list.SetCapacity(capacity);
    ASSERT_EQ(list.GetCount(), kept);
    while (list.GetCount() < capacity) ASSERT_TRUE(list.Append(&items[list.GetCount()]));
    for (uint32_t i = 0; i < list.GetCount(); ++i) EXPECT_EQ(list[i], &items[i]);
    CPointerList<int> copy(list);
    CPointerList<int> other;
    // `other` starts empty, so after the swap its entries can only have come from the copy.
    other.Swap(copy);
    ASSERT_EQ(other.GetCount(), list.GetCount());
    for (uint32_t i = 0; i < other.GetCount(); ++i) EXPECT_EQ(other[i], &items[i]);
  }
}

// A capacity of 1 keeps the entry in the list itself; every change of capacity keeps the entries.
TEST_F(AttributeTest, PointerListKeepsOneEntryInPlace) {
  int items[3] = {};
  CPointerList<int> list;
  list.SetCapacity(1);
  ASSERT_TRUE(list.Append(&items[0]));
  EXPECT_EQ(list.GetCapacity(), 1);
  EXPECT_EQ(*list.begin(), &items[0]);
  EXPECT_EQ(list.Find(&items[0]), 0);
  CPointerList<int> copy(list);
  EXPECT_EQ(copy.GetCapacity(), 1);
  EXPECT_EQ(copy[0], &items[0]);
  ASSERT_TRUE(list.Append(&items[1]));  // out of place
  // An eighth of 1 is 0, so the smallest step of 4 applies and 1 grows to 5.
  EXPECT_EQ(list.GetCapacity(), 5);
  EXPECT_EQ(list[0], &items[0]);
  EXPECT_EQ(list[1], &items[1]);
  // Swaps a list that keeps its entry in place with one that keeps its entries elsewhere. The
  // entries must follow their lists in both directions.
  copy.Swap(list);
  EXPECT_EQ(list.GetCount(), 1);
  EXPECT_EQ(list[0], &items[0]);
  EXPECT_EQ(copy.GetCount(), 2);
  EXPECT_EQ(copy[1], &items[1]);
  copy.SetCapacity(1);  // back in place, the first entry kept
  EXPECT_EQ(copy.GetCount(), 1);
  EXPECT_EQ(copy[0], &items[0]);
  copy[0] = &items[2];
  copy.RemoveAt(0);
  EXPECT_TRUE(copy.IsEmpty());
  // Assigning an empty list drops the entry that was there, and the capacity of 1 remains.
  list = copy;
  EXPECT_EQ(list.GetCapacity(), 1);
  EXPECT_TRUE(list.IsEmpty());
  list.SetCapacity(0);
  EXPECT_EQ(list.begin(), list.end());
}

// --- dictionaries -------------------------------------------------------------------------------

TEST_F(AttributeTest, DictionaryValuesAndKeys) {
  FakeUndoManager undo;
  CAttributeNamed dictionary(u"d");
  // A missing key answers an empty value instead of failing, so a caller tells it from a stored
  // one by the type.
  EXPECT_EQ(dictionary.GetValue(u"missing").GetType(), CTypedValue::kEmpty);
  dictionary.SetValue(u"b", CTypedValue(2.5));
  dictionary.SetValue(u"a", CTypedValue::FromUtf8("text"));
  dictionary.SetValue(u"B", CTypedValue(int32_t{1}));
  EXPECT_EQ(undo.Operation().ChangesOf(&dictionary), 3);
  std::vector<std::string> keys;
  for (const auto& [key, value] : dictionary.GetDictionary()) keys.push_back(Utf8(key));
  // "B" is 0x42, "a" 0x61 and "b" 0x62, so the capital comes first. "B" and "b" are two separate
  // keys.
  EXPECT_EQ(keys, (std::vector<std::string>{"B", "a", "b"})) << "ordinal order of UTF-16 units";

  EXPECT_EQ(dictionary.RemoveValue(u"missing").GetType(), CTypedValue::kEmpty);
  EXPECT_EQ(undo.Operation().ChangesOf(&dictionary), 3) << "removing a missing key marks nothing";
  // The removed value is handed back, and this removal adds the fourth change mark.
  EXPECT_EQ(dictionary.RemoveValue(u"b").ToDouble(), 2.5);
  EXPECT_EQ(dictionary.GetKeyCount(), 2u);
  EXPECT_EQ(undo.Operation().ChangesOf(&dictionary), 4);

  // A key is refused when it is empty or holds nothing but spaces and tabs. A line break does not
  // count as blank here, so "\n" passes, and a leading tab does no harm when a letter follows.
  for (const auto& [key, valid] : {std::pair{u"", false}, std::pair{u" ", false}, std::pair{u" \t\t ", false},
                                   std::pair{u"\ta", true}, std::pair{u"x", true}, std::pair{u"\n", true}}) {
    EXPECT_EQ(CAttributeNamed::IsValidKey(key), valid) << Utf8(key);
  }
  EXPECT_TRUE(dictionary.HasName(u"d"));
  EXPECT_FALSE(dictionary.HasName(u"D"));
}

TEST_F(AttributeTest, DynamicAttributesAreNotSavedBelow7000) {
  struct Case {
    const char16_t* name;
    bool saveFlag;
    int32_t target;
    bool saved;
  };
  // The reserved name is matched without regard to case but as a whole, so "dynamic_attributes2"
  // is saved at 6000. A cleared save flag wins at any listed version, as "user" shows at 19000.
  const Case cases[] = {
      {u"DYNAMIC_attributes", true, 6000, false}, {u"DYNAMIC_attributes", true, 7000, true},
      {u"dynamic_attributes", true, 3000, false}, {u"dynamic_attributes", true, 19000, true},
      {u"dynamic_attributes2", true, 6000, true}, {u"user", false, 19000, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << Utf8(c.name) << " at " << c.target);
    CAttributeNamed dictionary(c.name);
    dictionary.SetSaveFlag(c.saveFlag);
    kestor::mfc::FileFormatVersionScope version(c.target);
    EXPECT_EQ(dictionary.ShouldSave(), c.saved);
    // Asked after `ShouldSave`, the flag must agree with its answer: for the reserved name at 6000
    // it was set to true and now reads false.
    EXPECT_EQ(dictionary.GetSaveFlag(), c.saved);
  }
}

TEST_F(AttributeTest, ContainerWritesNoReferenceToAnUnsavedDictionary) {
  CAttributeContainer container;
  auto* dictionary = new CAttributeNamed(u"Dynamic_Attributes");
  dictionary->SetValue(u"k", CTypedValue(int32_t{1}));
  container.Add(dictionary);
  // The bytes of a null object at the same version. They stand both for an absent container and
  // for the end of a list, so the expected output below is this twice.
  const Bytes nullRef = StoreFor(6000, [](CArchive& ar) { ar.WriteObject(nullptr); });

  // The CEntity part (no container of its own), then at once the end of the list.
  EXPECT_EQ(StoreFor(6000, [&](CArchive& ar) { container.Serialize(ar); }), archive_test::Concat({nullRef, nullRef}));
  // Called directly, the unsaved dictionary writes no bytes at all, not even an empty record.
  EXPECT_TRUE(StoreFor(6000, [&](CArchive& ar) { dictionary->Serialize(ar); }).empty());
  EXPECT_TRUE(Holds(StoreFor(7000, [&](CArchive& ar) { container.Serialize(ar); }),
                    archive_test::StringBytes("Dynamic_Attributes")));
  UndoRecordingSuspendScope suspend;
  container.ReleaseAll();
}

TEST_F(AttributeTest, LocationImageryNamesAreMappedForOldTargetsAndOnReading) {
  CAttributeNamed snapshot(u"Location Snapshot");
  snapshot.SetValue(u"Location Terrain", CTypedValue(int32_t{1}));
  snapshot.SetValue(u"location snapshot", CTypedValue(int32_t{2}));
  const auto store = [&](int32_t target) { return StoreFor(target, [&](CArchive& ar) { snapshot.Serialize(ar); }); };
  // The names change between 15000 and 16000: a file for the lower target gets the old texts, one
  // for the higher target the current ones. The dictionary's own name and its keys are both
  // mapped.
  const Bytes old = store(15000);
  EXPECT_TRUE(Holds(old, archive_test::StringBytes("Globexa Snapshot")));
  EXPECT_TRUE(Holds(old, archive_test::StringBytes("Globexa Terrain")));
  EXPECT_FALSE(Holds(old, archive_test::StringBytes("Location Snapshot")));
  // The mapping is case-sensitive, so the lower-case key is written unchanged.
  EXPECT_TRUE(Holds(old, archive_test::StringBytes("location snapshot"))) << "only the exact texts";
  const Bytes current = store(16000);
  EXPECT_TRUE(Holds(current, archive_test::StringBytes("Location Snapshot")));
  EXPECT_FALSE(Holds(current, archive_test::StringBytes("Globexa Snapshot")));

  CAttributeNamed terrain(u"Globexa Terrain");
  terrain.SetValue(u"Globexa Snapshot", CTypedValue(int32_t{3}));
  terrain.SetValue(u"globexa terrain", CTypedValue(int32_t{4}));
  // Both keys read as "Location Terrain": the later pair replaces the earlier one.
  terrain.SetValue(u"Globexa Terrain", CTypedValue(int32_t{5}));
  terrain.SetValue(u"Location Terrain", CTypedValue(int32_t{6}));
  const Bytes file = StoreFor(19000, [&](CArchive& ar) { terrain.Serialize(ar); });
  EXPECT_TRUE(Holds(file, archive_test::StringBytes("Globexa Terrain"))) << "writing never maps old to new";
  CAttributeNamed read;
  LoadWith(RegisteredMapCopy(19000), file, [&](CArchive& ar) { read.Serialize(ar); });
  EXPECT_EQ(Utf8(read.GetName()), "Location Terrain");
  EXPECT_EQ(read.GetValue(u"Location Snapshot").ToInt(), 3);
  EXPECT_EQ(read.GetValue(u"globexa terrain").ToInt(), 4);
  // The pairs come in key order, and "G" sorts before "L", so the pair with 5 is read first and
  // the one with 6 replaces it. That is also why four written keys give three.
  EXPECT_EQ(read.GetValue(u"Location Terrain").ToInt(), 6);
  EXPECT_EQ(read.GetKeyCount(), 3u);
}

TEST_F(AttributeTest, DictionaryRoundTripsByTarget) {
  CAttributeNamed source(u"GeoReference");
  source.SetValue(u"count", CTypedValue(int32_t{-3}));
  source.SetValue(u"scale", CTypedValue(0.125));
  source.SetValue(u"label", CTypedValue::FromUtf8("Ä label"));
  source.SetValue(u"origin", CTypedValue::FromPoint3d(CPoint3d(1, 2, 3)));
  source.SetTagsMapWord(1);
  // The targets lie on both sides of 7000, where the tags-map word enters the record, and the
  // values must survive at each of them.
  for (int32_t target : {6000, 7000, 19000}) {
    SCOPED_TRACE(target);
    const Bytes bytes = StoreFor(target, [&](CArchive& ar) { ar.WriteObject(&source); });
    CAttributeNamed* read = nullptr;
    LoadWith(RegisteredMapCopy(target), bytes, [&](CArchive& ar) { ar >> read; });
    ASSERT_NE(read, nullptr);
    // No container holds the loaded dictionary and its count is 0, so the test has to own it.
    std::unique_ptr<CAttributeNamed> owned(read);
    EXPECT_EQ(Utf8(read->GetName()), "GeoReference");
    ASSERT_EQ(read->GetKeyCount(), 4u);
    for (const auto& [key, value] : source.GetDictionary()) {
      EXPECT_TRUE(SameValue(read->GetValue(key), value)) << Utf8(key);
    }
    EXPECT_EQ(read->GetTagsMapWord(), target >= 7000 ? 1u : 0u) << "class version 0 has no tags-map word";
    EXPECT_EQ(read->GetRefCount(), 0) << "counts are rebuilt by containers";
  }
}

TEST_F(AttributeTest, AnEmptyKeyIsLeftOutWhenWriting) {
  CAttributeNamed source(u"d");
  source.SetValue(u"", CTypedValue(int32_t{1}));
  source.SetValue(u"a", CTypedValue(int32_t{2}));
  source.SetTagsMapWord(1);
  // A marker byte placed right after the record. If the written number of pairs still included the
  // one left out, the reader would run past the end of the record and the next byte would not be
  // the marker.
  const uint8_t sentinel = 0xA5;
  const Bytes bytes = StoreFor(19000, [&](CArchive& ar) { source.Serialize(ar); });
  CAttributeNamed read;
  LoadWith(RegisteredMapCopy(19000), archive_test::Concat({bytes, {sentinel}}), [&](CArchive& ar) {
    read.Serialize(ar);
    uint8_t next = 0;
    ar.ReadByte(next);
    EXPECT_EQ(next, sentinel) << "the record was not consumed exactly";
  });
  EXPECT_EQ(read.GetKeyCount(), 1u);
  EXPECT_EQ(read.GetValue(u"a").ToInt(), 2);
  EXPECT_EQ(read.GetTagsMapWord(), 1u);
}

TEST_F(AttributeTest, ContainersSharingAnAttributeReadItOnceWithCountTwo) {
  auto* first = new CAttributeContainer;
  auto* second = new CAttributeContainer;
  auto* shared = new CAttributeNamed(u"shared");
  shared->SetValue(u"k", CTypedValue(int32_t{5}));
  auto* own = new CAttribute;
  // The shared attribute goes into both containers and `own` only into the first, so the counts
  // after loading should be 2 and 1.
  first->Add(shared);
  first->Add(own);
  second->Add(shared);
  const Bytes bytes = StoreFor(19000, [&](CArchive& ar) {
    ar.WriteObject(first);
    ar.WriteObject(second);
  });
  EraseNow(first);
  EraseNow(second);

  CAttributeContainer* readFirst = nullptr;
  CAttributeContainer* readSecond = nullptr;
  // Both containers are read from one archive, which resolves the second reference to the object
  // it has already loaded. Two separate loads would give two attributes.
  LoadWith(RegisteredMapCopy(19000), bytes, [&](CArchive& ar) { ar >> readFirst >> readSecond; });
  ASSERT_NE(readFirst, nullptr);
  ASSERT_NE(readSecond, nullptr);
  ASSERT_EQ(readFirst->GetCount(), 2);
  ASSERT_EQ(readSecond->GetCount(), 1);
  CAttribute* readShared = readFirst->GetAt(0);
  EXPECT_EQ(readSecond->GetAt(0), readShared);
  EXPECT_EQ(readShared->GetRefCount(), 2);
  // Loading follows the same rule as adding: the container read last becomes the parent.
  EXPECT_EQ(readShared->GetParent(), readSecond);
  EXPECT_EQ(readFirst->GetAt(1)->GetRefCount(), 1);
  EXPECT_EQ(readFirst->GetAt(1)->GetParent(), readFirst);
  EXPECT_EQ(static_cast<CAttributeNamed*>(readShared)->GetValue(u"k").ToInt(), 5);
  EraseNow(readFirst);
  EraseNow(readSecond);
}

TEST_F(AttributeTest, ContainerRefusesAnElementThatIsNotAnAttribute) {
  auto* outer = new CAttributeContainer;
  const Bytes bytes = StoreFor(19000, [&](CArchive& ar) { ar.WriteObject(outer); });
  EraseNow(outer);
  // The end of the list replaced by a reference to the container itself (index 1 is its class
  // record, index 2 the object).
  const Bytes nullRef = StoreFor(19000, [](CArchive& ar) { ar.WriteObject(nullptr); });
  // An empty container's record ends with the null reference that closes its list. Cutting off
  // that many bytes makes room for a different reference.
  Bytes damaged(bytes.begin(), bytes.end() - static_cast<std::ptrdiff_t>(nullRef.size()));
  // The index 2 as a 16-bit number, low byte first.
  damaged.insert(damaged.end(), {0x02, 0x00});
  int32_t cause = -1;
  LoadWith(RegisteredMapCopy(19000), damaged, [&](CArchive& ar) {
    CAttributeContainer* read = nullptr;
    cause = archive_test::ArchiveCause([&] { ar >> read; });
    // The loader frees what a failed load made.
    for (uint64_t i = 1; i < ar.GetMapCount(); ++i) delete ar.GetLoadedObject(i);
  });
  // The reference leads to a real object, but a container is not an attribute, so the load stops
  // with a class error instead of listing it.
  EXPECT_EQ(cause, kestor::mfc::CArchiveException::kBadClass);
}

// --- deep clone and transformation --------------------------------------------------------------

TEST_F(AttributeTest, DeepCloneCopiesValuesAndOwnAttributesKeepingCounts) {
  ProbeEntity owner;
  auto* source = new CAttributeNamed(u"src");
  owner.AddAttribute(source);
  source->SetValue(u"v", CTypedValue::FromUtf8("value"));
  source->SetTagsMapWord(1);
  source->SetSaveFlag(false);
  auto* inner = new CAttributeNamed(u"inner");
  inner->SetValue(u"w", CTypedValue(int32_t{9}));
  // An attribute is an entity too and can carry attributes of its own, so cloning has to go down a
  // level.
  source->AddAttribute(inner);

  CAttribute* cloned = source->CloneAttribute();
  ASSERT_NE(cloned, nullptr);
  ASSERT_EQ(cloned->GetClassId(), kClassAttributeNamed);
  auto* clone = static_cast<CAttributeNamed*>(cloned);
  EXPECT_EQ(Utf8(clone->GetName()), "src");
  EXPECT_EQ(Text(clone->GetValue(u"v")), "value");
  EXPECT_EQ(clone->GetTagsMapWord(), 1u);
  // The count comes over from the source, which its owner holds once. No container holds the clone
  // itself.
  EXPECT_EQ(clone->GetRefCount(), 1);
  EXPECT_FALSE(clone->GetSaveFlag());
  ASSERT_NE(clone->GetAttributeContainer(), nullptr);
  ASSERT_NE(clone->GetAttributeContainer(), source->GetAttributeContainer());
  ASSERT_EQ(clone->GetAttributeContainer()->GetCount(), 1);
  auto* innerClone = static_cast<CAttributeNamed*>(clone->GetAttributeContainer()->GetAt(0));
  EXPECT_NE(innerClone, inner);
  EXPECT_EQ(Utf8(innerClone->GetName()), "inner");
  EXPECT_EQ(innerClone->GetValue(u"w").ToInt(), 9);
  EXPECT_EQ(innerClone->GetRefCount(), 1) << "held by the clone's container alone";
  EXPECT_EQ(inner->GetRefCount(), 1);
  EraseNow(clone);

  // A shared inner dictionary: its clone is still held once, so erasing the clone frees it.
  ProbeEntity sharer;
  sharer.AddAttribute(inner);
  ASSERT_EQ(inner->GetRefCount(), 2);
  clone = static_cast<CAttributeNamed*>(source->CloneAttribute());
  // The original is held twice but its clone only by the clone's container. A copied count of 2
  // would keep the inner clone alive after `EraseNow(clone)`.
  EXPECT_EQ(clone->GetAttributeContainer()->GetAt(0)->GetRefCount(), 1);
  {
    UndoRecordingSuspendScope noUndo;
    // Takes the inner dictionary back to one holder, so that it goes together with its source at
    // the end.
    sharer.RemoveAttribute(inner);
  }

  // The clone leaves its source alone.
  clone->SetValue(u"v", CTypedValue(int32_t{0}));
  EXPECT_EQ(Text(source->GetValue(u"v")), "value");
  EraseNow(clone);
  EraseNow(owner.GetAttributeContainer());
}

TEST_F(AttributeTest, TransformMovesGeometricValuesMarkingOnce) {
  FakeUndoManager undo;
  CAttributeNamed geometric(u"g");
  geometric.SetValue(u"a", CTypedValue::FromPoint3d(CPoint3d(1, 0, 0)));
  geometric.SetValue(u"b", CTypedValue(int32_t{4}));
  // A point inside an array, to show that the transformation also reaches nested values.
  geometric.SetValue(u"c", CTypedValue::FromArray({CTypedValue::FromPoint3d(CPoint3d(0, 1, 0))}));
  CAttributeNamed plain(u"p");
  plain.SetValue(u"b", CTypedValue(int32_t{4}));
  const int before = undo.Operation().ChangesOf(&geometric);
  const int plainBefore = undo.Operation().ChangesOf(&plain);

  const CTransformation3d move = CTransformation3d::Translation(CVector3d(0, 0, 5));
  geometric.Transform(move);
  plain.Transform(move);
  // Two values move, the point and the array, yet the dictionary is marked changed once. The
  // dictionary without geometry is not marked at all.
  EXPECT_EQ(undo.Operation().ChangesOf(&geometric), before + 1);
  EXPECT_EQ(undo.Operation().ChangesOf(&plain), plainBefore);
  CPoint3d a;
  ASSERT_TRUE(geometric.GetValue(u"a").GetPoint3d(a));
  EXPECT_EQ(a.z, 5.0);
  CPoint3d c;
  ASSERT_TRUE(geometric.GetValue(u"c").GetArrayElements()->at(0).GetPoint3d(c));
  EXPECT_EQ(c.z, 5.0);
  EXPECT_EQ(geometric.GetValue(u"b").ToInt(), 4);
}

TEST_F(AttributeTest, UndoSwapExchangesTheStateOfEachClass) {
  CAttributeNamed live(u"live");
  live.SetValue(u"k", CTypedValue(int32_t{1}));
  // Gives the attribute a count of 1 without a container, so there is a count for the clone to
  // keep.
  live.AddRef();
  std::unique_ptr<CEntity> saved(live.Clone());
  ASSERT_NE(saved, nullptr);
  EXPECT_EQ(saved->GetEntityId(), 0);
  auto& state = static_cast<CAttributeNamed&>(*saved);
  EXPECT_EQ(state.GetRefCount(), 1) << "a clone keeps the count";

  live.SetValue(u"k", CTypedValue(int32_t{2}));
  live.SetSaveFlag(false);
  live.AddRef();
  // `CopyFrom` exchanges the two states rather than copying one over the other. The live attribute
  // goes back to value 1, count 1 and its save flag, and the saved state receives value 2 and
  // count 2, ready for a redo.
  live.CopyFrom(state);  // undo: the live entity takes the saved state
  EXPECT_EQ(live.GetValue(u"k").ToInt(), 1);
  EXPECT_EQ(live.GetRefCount(), 1);
  EXPECT_TRUE(live.GetSaveFlag());
  EXPECT_EQ(state.GetValue(u"k").ToInt(), 2);
  EXPECT_EQ(state.GetRefCount(), 2);

  CAttributeContainer container;
  auto* attribute = new CAttribute;
  container.Add(attribute);
  std::unique_ptr<CEntity> containerState(container.Clone());
  auto& savedList = static_cast<CAttributeContainer&>(*containerState);
  EXPECT_EQ(savedList.GetAt(0), attribute);
  EXPECT_EQ(attribute->GetRefCount(), 1) << "the clone's list does not count";
  CAttributeContainer empty;
  // The exchange moves the list entry to `empty` without touching the attribute's count.
  container.CopyFrom(empty);
  EXPECT_EQ(container.GetCount(), 0);
  EXPECT_EQ(empty.GetAt(0), attribute);
  UndoRecordingSuspendScope suspend;
  // The counted entry now sits in `empty`, so the release must go through it. The clone's list
  // names the same attribute but holds no count.
  empty.ReleaseAll();
}

// --- checks -------------------------------------------------------------------------------------

TEST_F(AttributeTest, DictionaryCheckReportsAndRepairsBadPairs) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char16_t* key;
    CTypedValue value;
    const char* line;
  };
  const Case cases[] = {
      {u" \t ", CTypedValue(int32_t{1}), "The key ( \t ) in named attribute dict (CAttributeNamed (1)) is not valid.\n"},
      {u"", CTypedValue(int32_t{1}), "The key () in named attribute dict (CAttributeNamed (1)) is not valid.\n"},
      {u"k", CTypedValue(nan), "The value for key (k) in named attribute dict (CAttributeNamed (1)) is not valid.\n"},
      {u"f", CTypedValue(std::numeric_limits<float>::infinity()),
       "The value for key (f) in named attribute dict (CAttributeNamed (1)) is not valid.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    for (int32_t mode : {kValidityReport, kValidityRepair}) {
      // The expected lines contain the id 1, so numbering has to start again before each
      // dictionary is made.
      ResetEntityIdCounter();
      ClearValidityProblems();
      FakeUndoManager undo;
      CAttributeNamed dictionary(u"dict");
      dictionary.SetValue(u"good", CTypedValue(1.0));
      dictionary.SetValue(c.key, c.value);
      // Taken after both values are set, so that the check's own mark can be told apart from
      // theirs.
      const int changes = undo.Operation().ChangesOf(&dictionary);
      const bool repair = mode == kValidityRepair;
      EXPECT_EQ(dictionary.CheckValidity(mode, nullptr), repair ? kValid : kRepairable);
      EXPECT_EQ(Problems(), std::string(c.line) + (repair ? " - fixed\n" : ""));
      // Reporting leaves the bad pair in place. Repairing removes it, keeps "good" and marks the
      // dictionary once.
      EXPECT_EQ(dictionary.GetKeyCount(), repair ? 1u : 2u);
      EXPECT_EQ(undo.Operation().ChangesOf(&dictionary), changes + (repair ? 1 : 0));
    }
  }
}

TEST_F(AttributeTest, DictionaryCheckOfTheTagsMapWord) {
  CAttributeNamed dictionary(u"dict");
  dictionary.SetTagsMapWord(2);
  ValidityCache cache;
  EXPECT_EQ(dictionary.CheckValidity(kValidityReportForSave, &cache), kRepairable);
  // The result is also stored in the cache under the checked object.
  EXPECT_EQ(cache.at(&dictionary), kRepairable);
  EXPECT_EQ(Problems(), "The tags map for CAttributeNamed (1) is not valid.\n");
  ClearValidityProblems();
  EXPECT_EQ(dictionary.CheckValidity(kValidityRepair, nullptr), kValid);
  // The repair does not clear the word but sets it to 1.
  EXPECT_EQ(dictionary.GetTagsMapWord(), 1u);
  EXPECT_EQ(Problems(), "The tags map for CAttributeNamed (1) is not valid.\n - fixed\n");
}

TEST_F(AttributeTest, ContainerCheckFindsAnUncountedEntry) {
  CAttributeContainer container;
  // Created after the container, so it has the id 2 that the expected line names.
  auto* loose = new LooseAttribute;
  container.Add(loose);
  // The count drops from 1 to 0 while the entry stays in the list.
  loose->DropRef();
  const std::string line = "Reference count for attribute 0 (CAttribute (2)) in CAttributeContainer (1) is invalid.\n";
  EXPECT_EQ(container.CheckValidity(kValidityReport, nullptr), kRepairable);
  EXPECT_EQ(Problems(), line);
  ClearValidityProblems();
  EXPECT_EQ(container.CheckValidity(kValidityRepair, nullptr), kValid);
  EXPECT_EQ(Problems(), line + " - fixed\n");
  EXPECT_EQ(container.GetCount(), 0);
  EXPECT_FALSE(loose->IsDestroyed()) << "removed without a release";
  // The repair took the entry out without releasing it, so nobody else frees the attribute.
  delete loose;
}

TEST_F(AttributeTest, ContainerCheckPassesChildResultsOnOnlyWithACache) {
  CAttributeContainer container;
  auto* dictionary = new CAttributeNamed(u"d");
  dictionary->SetTagsMapWord(5);
  container.Add(dictionary);
  // The bad word of 5 belongs to the dictionary, not to the container's own state, so without a
  // cache the container counts as valid.
  EXPECT_EQ(container.CheckValidity(kValidityReport, nullptr), kValid);
  ValidityCache cache;
  // With a cache the dictionary's result is recorded and also becomes the container's.
  EXPECT_EQ(container.CheckValidity(kValidityReport, &cache), kRepairable);
  EXPECT_EQ(cache.at(dictionary), kRepairable);
  EXPECT_EQ(cache.at(&container), kRepairable);
  UndoRecordingSuspendScope suspend;
  container.ReleaseAll();
}

}  // namespace attribute_test
