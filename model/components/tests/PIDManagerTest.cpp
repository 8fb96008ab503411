/*
 * Checks how persistent ids are given out, renumbered, written as dotted paths and resolved back
 * to entities, and how GUIDs are formatted, parsed and archived. Small fakes stand in for the
 * model, component contents, placements and paths, so the id manager is tested without real
 * components; edges and vertices are real, because an edge leads to its end vertices. Ids come
 * from one counter in the manager, so the expected numbers also show the order in which entities
 * were visited. Id changes are observed through the shared notification center.
 */
#include "../../entities/tests/EntityTestSupport.h"
#include "Archive.h"
#include "Edge.h"
#include "GuidArchive.h"
#include "GuidText.h"
#include "PIDManager.h"
#include "Vertex.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace pid_manager_test {

using namespace entity_test;
using kestor::geometry::CPoint3d;
using kestor::utils::GUID;

// A component's content: the entities the test lists.
struct FakeContent final : IPidContent {
  // Adds to the list without clearing it, so a caller may gather several contents in one vector.
  void SnapshotEntities(std::vector<CEntity*>& out) const override {
    out.insert(out.end(), entities.begin(), entities.end());
  }
  std::vector<CEntity*> entities;
};

// An instance (or group, or image) of a fake content.
struct FakePlacement final : ProbeEntity, IPidPlacement {
  // The class id decides what the placement passes for, so one type serves as a component instance
  // or a group. The content is borrowed and must outlive the placement.
  FakePlacement(int32_t id, FakeContent* content) : definition(content) { classId = id; }
  IPidContent* GetPlacedContent() const override { return definition; }
  FakeContent* definition;
};

struct FakeModel final : TestModel, IPidModel {
  // The interface returns changeable content from a const method, which is why the const is cast
  // away.
  IPidContent* GetRootContent() const override { return const_cast<FakeContent*>(&root); }
  FakeContent root;
};

// Validity is a plain flag set by the test; nothing checks whether the placements fit together.
// The tests can thus try an invalid path without building a broken scene.
struct FakePath final : IPidInstancePath {
  bool IsValid() const override { return valid; }
  int32_t GetInstanceCount() const override { return static_cast<int32_t>(placements.size()); }
  CEntity* GetInstanceAt(int32_t i) const override {
    return i >= 0 && i < GetInstanceCount() ? placements[static_cast<std::size_t>(i)] : nullptr;
  }
  CEntity* GetLeaf() const override { return leaf; }
  void Push(CEntity* placement) override { placements.push_back(placement); }
  // Unlike a path that sorts entities by kind, this one makes whatever is appended the leaf.
  // Placements have to arrive through Push, so the tests can tell which call was used.
  void Append(CEntity* entity) override { leaf = entity; }
  bool valid = true;
  std::vector<CEntity*> placements;
  CEntity* leaf = nullptr;
};

// Records "PersistentIdChanged".
class PidChangeRecorder final : public kestor::IObserver {
 public:
  // Registers this object's address with the center. Copying is disabled because a copy would not
  // be registered, and the destructor must unregister so that no pointer to a dead observer
  // remains.
  PidChangeRecorder() { CNotificationCenter::Instance().AddObserver(kPersistentIdChangedNotification, this); }
  PidChangeRecorder(const PidChangeRecorder&) = delete;
  PidChangeRecorder& operator=(const PidChangeRecorder&) = delete;
  ~PidChangeRecorder() override { CNotificationCenter::Instance().RemoveObserver(this); }
  // Copies the change, so the record does not depend on the sender's data after the call.
  void OnNotification(const char*, void* data) override { changes.push_back(*static_cast<PersistentIdChange*>(data)); }
  std::vector<PersistentIdChange> changes;
};

class PidTest : public EntityTest {
 protected:
  PidTest() { DisableUndoRecording(); }

  // The fixture owns the entity, so the returned pointer is good until the test ends. An id of 0
  // means it has none yet.
  ProbeEntity* Entity(uint64_t pid, int32_t classId = kClassFace) {
    owned.push_back(std::make_unique<ProbeEntity>());
    owned.back()->classId = classId;
    owned.back()->SetPersistentId(pid);
    return owned.back().get();
  }
  FakePlacement* Placement(int32_t classId, FakeContent* content, uint64_t pid) {
    auto placement = std::make_unique<FakePlacement>(classId, content);
    placement->SetPersistentId(pid);
    FakePlacement* raw = placement.get();
    owned.push_back(std::move(placement));
    return raw;
  }

  // Holds pointers rather than entities, so the addresses handed out stay the same as the list
  // grows.
  std::vector<std::unique_ptr<ProbeEntity>> owned;
};

TEST_F(PidTest, AssignGivesIdsOnceAndStopsAtTheLargestValue) {
  FakeModel model;
  CPIDManager manager(&model);
  ProbeEntity* first = Entity(0);
  EXPECT_TRUE(manager.AssignPid(first));
  EXPECT_EQ(first->GetPersistentId(), 1u);
  EXPECT_FALSE(manager.AssignPid(first)) << "already has an id";
  EXPECT_EQ(first->GetPersistentId(), 1u);
  EXPECT_FALSE(manager.AssignPid(nullptr));
  ProbeEntity* noIds = Entity(0);
  noIds->supportsPersistentId = false;
  EXPECT_FALSE(manager.AssignPid(noIds));
  // One id was used, so the next is 2: the refused calls took nothing from the counter.
  EXPECT_EQ(manager.GetNextId(), 2u);

  // The largest value marks the end of the supply and is not itself given out.
  manager.SetNextId(std::numeric_limits<uint64_t>::max());
  ProbeEntity* late = Entity(0);
  // The call still reports true here although the entity gets no id, so a caller that needs one
  // must look at the id and not at the result.
  EXPECT_TRUE(manager.AssignPid(late));
  EXPECT_EQ(late->GetPersistentId(), 0u) << "no wrap: no id";
  EXPECT_EQ(manager.TakeNextId(), 0u);
  EXPECT_EQ(manager.GetNextId(), std::numeric_limits<uint64_t>::max());
}

TEST_F(PidTest, ReassignPostsTheOldAndNewIds) {
  FakeModel model;
  CPIDManager manager(&model);
  manager.SetNextId(10);
  PidChangeRecorder recorder;
  ProbeEntity* fresh = Entity(0);
  ProbeEntity* old = Entity(4);
  // Unlike AssignPid, this replaces an id that already exists. An entity without one is accepted
  // too and reports 0 as its old id.
  EXPECT_TRUE(manager.ReassignPid(fresh));
  EXPECT_TRUE(manager.ReassignPid(old));
  ProbeEntity* noIds = Entity(0);
  noIds->supportsPersistentId = false;
  EXPECT_FALSE(manager.ReassignPid(noIds));
  EXPECT_FALSE(manager.ReassignPid(nullptr));
  // The two refused calls post nothing, so there are two changes for four calls.
  ASSERT_EQ(recorder.changes.size(), 2u);
  EXPECT_EQ(recorder.changes[0].oldId, 0u);
  EXPECT_EQ(recorder.changes[0].newId, 10u);
  EXPECT_EQ(recorder.changes[0].model, &model);
  EXPECT_EQ(recorder.changes[1].oldId, 4u);
  EXPECT_EQ(recorder.changes[1].newId, 11u);
  EXPECT_EQ(old->GetPersistentId(), 11u);
}

TEST_F(PidTest, MakeUniqueRenumbersInOldIdOrderWithEdgeVerticesAfterTheirEdge) {
  FakeModel model;
  CPIDManager manager(&model);
  manager.SetNextId(100);
  ProbeEntity* seven = Entity(7);
  ProbeEntity* threeFirst = Entity(3);
  ProbeEntity* threeSecond = Entity(3);
  // Ids that differ only in high bytes sort by value.
  ProbeEntity* huge = Entity(0x0100000000000005ull);
  // This is 261, far below the previous id although both end in the byte 05. A sort that looked at
  // the low byte alone would put them side by side.
  ProbeEntity* mid = Entity(0x105);
  auto* start = new CVertex(CPoint3d(0, 0, 0));
  auto* end = new CVertex(CPoint3d(1, 0, 0));
  auto* edge = new CEdge(start, end, false);
  edge->SetPersistentId(5);
  start->SetPersistentId(3);  // ids of vertices do not take part in the order
  end->SetPersistentId(3);

  PidChangeRecorder recorder;
  // Sorted by old id the order is 3, 3, 5, 7, 261 and the huge one, and the two 3s keep the order
  // in which they were passed. The edge takes 102 and its ends 103 and 104 before the next entity,
  // 7, gets 105. The null entry is skipped.
  MakePersistentIdsUnique({seven, huge, threeFirst, edge, mid, threeSecond, nullptr}, &manager, false);
  EXPECT_EQ(threeFirst->GetPersistentId(), 100u);
  EXPECT_EQ(threeSecond->GetPersistentId(), 101u);
  EXPECT_EQ(edge->GetPersistentId(), 102u);
  EXPECT_EQ(start->GetPersistentId(), 103u);
  EXPECT_EQ(end->GetPersistentId(), 104u);
  EXPECT_EQ(seven->GetPersistentId(), 105u);
  EXPECT_EQ(mid->GetPersistentId(), 106u);
  EXPECT_EQ(huge->GetPersistentId(), 107u);
  // Six listed entities and two vertices make eight changes, which matches the counter going from
  // 100 to 108.
  EXPECT_EQ(recorder.changes.size(), 8u);
  EXPECT_EQ(manager.GetNextId(), 108u);

  MakePersistentIdsUnique({}, &manager, false);
  MakePersistentIdsUnique({seven}, nullptr, false);
  EXPECT_EQ(manager.GetNextId(), 108u) << "nothing for an empty set or without a manager";
  // The edge is not in the fixture's list, so the test erases it itself.
  edge->Erase();
}

// More ends than edges, past the room the set of ends starts with: each end is renumbered once,
// a shared one too.
TEST_F(PidTest, MakeUniqueRenumbersEveryEdgeEndOnceBeyondTheFirstRoom) {
  FakeModel model;
  CPIDManager manager(&model);
  manager.SetNextId(1000);
  std::vector<CEntity*> edges;
  std::vector<CVertex*> vertices;
  for (int i = 0; i < 12; ++i) {
    vertices.push_back(new CVertex(CPoint3d(i, 0, 0)));
    vertices.push_back(new CVertex(CPoint3d(i, 1, 0)));
    // Each new edge joins the two vertices just added, so the first twelve edges share no end.
    edges.push_back(new CEdge(vertices[vertices.size() - 2], vertices.back(), false));
  }
  edges.push_back(new CEdge(vertices[0], vertices[2], false));  // both ends already met
  // Gives the edges the distinct old ids 1 to 13.
  for (std::size_t i = 0; i < edges.size(); ++i) edges[i]->SetPersistentId(i + 1);

  MakePersistentIdsUnique(edges, &manager, false);
  // 13 edges and 24 vertices take 37 ids, so the next is 1037. Renumbering the two shared ends
  // again would give 1039.
  EXPECT_EQ(manager.GetNextId(), 1000u + edges.size() + vertices.size());
  std::vector<uint64_t> ids;
  for (CVertex* vertex : vertices) ids.push_back(vertex->GetPersistentId());
  std::sort(ids.begin(), ids.end());
  // After sorting, equal ids would stand next to each other, so finding no equal neighbours proves
  // that they all differ.
  EXPECT_TRUE(std::adjacent_find(ids.begin(), ids.end()) == ids.end()) << "every end an id of its own";
  // The smallest id is at least the first one handed out, so no vertex kept its old id.
  EXPECT_GE(ids.front(), 1000u);
  for (CEntity* edge : edges) edge->Erase();
}

TEST_F(PidTest, MakeUniqueEntersEachPlacedDefinitionOnceAndSkipsGroupsOnRequest) {
  FakeModel model;
  CPIDManager manager(&model);
  FakeContent definition;
  FakeContent groupContent;
  ProbeEntity* inside = Entity(1);
  ProbeEntity* inGroup = Entity(1);
  definition.entities = {inside};
  groupContent.entities = {inGroup};
  // Both placements show the same definition, so its content is reached twice but must be
  // renumbered once.
  FakePlacement* a = Placement(kClassComponentInstance, &definition, 9);
  FakePlacement* b = Placement(kClassComponentInstance, &definition, 8);
  FakePlacement* group = Placement(kClassGroup, &groupContent, 7);
  ProbeEntity* loose = Entity(2);

  // The definition's content comes first and takes 1. The top level then follows its old ids 2, 7,
  // 8, 9, which become 2, 3, 4, 5. The skipped group keeps its content unchanged but gets a new id
  // itself.
  MakePersistentIdsUnique({a, b, group, loose}, &manager, true);
  EXPECT_EQ(inside->GetPersistentId(), 1u) << "the definition's content goes first, once";
  EXPECT_EQ(inGroup->GetPersistentId(), 1u) << "unchanged: the group is skipped";
  EXPECT_EQ(loose->GetPersistentId(), 2u);
  EXPECT_EQ(group->GetPersistentId(), 3u);
  EXPECT_EQ(b->GetPersistentId(), 4u);
  EXPECT_EQ(a->GetPersistentId(), 5u);

  // Without the skip the group's content is entered as well: it takes 6 before the group takes 7.
  MakePersistentIdsUnique({group}, &manager, false);
  EXPECT_EQ(inGroup->GetPersistentId(), 6u);
  EXPECT_EQ(group->GetPersistentId(), 7u);
}

TEST_F(PidTest, MakeUniqueEndsOnADefinitionThatPlacesItself) {
  FakeModel model;
  CPIDManager manager(&model);
  FakeContent definition;
  FakePlacement* self = Placement(kClassComponentInstance, &definition, 1);
  // Closes the cycle: the definition contains the placement that shows it. Since a definition is
  // entered once, the second meeting does not go down again and the call ends.
  definition.entities = {self};
  MakePersistentIdsUnique({self}, &manager, false);
  EXPECT_EQ(self->GetPersistentId(), 2u) << "renumbered inside the definition, then at the top";
}

TEST(PidText, IdPathTexts) {
  // A path is a row of digit groups joined by single dots, with none repeated. Repeats are judged
  // by the text and not by the number: 4.5.4 fails, but 04.4 passes.
  const struct {
    const char* text;
    bool isPath;
  } cases[] = {
      {"12.7.300", true}, {"5", true}, {"", false}, {"1..2", false}, {".1.2", false}, {"1.2.", false},
      {"1.a", false}, {"1.-2", false}, {"4.5.4", false}, {"04.4", true},
  };
  for (const auto& c : cases) EXPECT_EQ(IsPidPathText(c.text), c.isPath) << c.text;
}

TEST_F(PidTest, PathTextsOfPlacementsAndLeaves) {
  // Empty content is enough, because writing a path reads ids from its entries and does not search
  // the definitions.
  FakeContent none;
  FakePlacement* outer = Placement(kClassComponentInstance, &none, 12);
  FakePlacement* inner = Placement(kClassGroup, &none, 34);
  ProbeEntity* leaf = Entity(56);
  FakePath path;
  kestor_ustring text;
  EXPECT_EQ(ToPidPathText(&path, text), kPidPathNotPidPath) << "empty";
  EXPECT_EQ(ToPidPathText(nullptr, text), kPidPathNotPidPath);
  EXPECT_EQ(Utf8(GetPersistentIdPath(nullptr)), "");

  path.leaf = leaf;
  // A leaf with no placements is a path of one id.
  EXPECT_EQ(Utf8(GetPersistentIdPath(&path)), "56");
  path.placements = {outer, inner};
  path.leaf = nullptr;
  EXPECT_EQ(ToPidPathText(&path, text), kPidPathOk);
  EXPECT_EQ(Utf8(text), "12.34");
  path.placements = {outer};
  path.leaf = leaf;
  EXPECT_EQ(Utf8(GetPersistentIdPath(&path)), "12.56");
  path.valid = false;
  // Puts old text in the output, to show that a failed call empties it.
  text = "stale";
  EXPECT_EQ(ToPidPathText(&path, text), kPidPathNotPidPath);
  EXPECT_TRUE(text.empty());
  path.valid = true;
  path.leaf = nullptr;
  // The path stays valid, but its one entry has no id, so nothing can be written. This has a
  // result of its own, distinct from an invalid path.
  outer->SetPersistentId(0);
  EXPECT_EQ(ToPidPathText(&path, text), kPidPathEmptyText);
  EXPECT_EQ(Utf8(PidToText(nullptr)), "");
  // The largest 64-bit value has to be written as unsigned; read as signed it would come out as
  // -1.
  EXPECT_EQ(Utf8(PidToText(Entity(18446744073709551615ull))), "18446744073709551615");
}

TEST_F(PidTest, ParseResolvesPlacementsLeavesAndVerticesThroughTheirEdges) {
  FakeModel model;
  CPIDManager manager(&model);
  FakeContent definition;
  ProbeEntity* face = Entity(30);
  auto* start = new CVertex(CPoint3d(0, 0, 0));
  auto* end = new CVertex(CPoint3d(1, 0, 0));
  auto* edge = new CEdge(start, end, false);
  edge->SetPersistentId(40);
  start->SetPersistentId(41);
  end->SetPersistentId(42);
  definition.entities = {face, edge};
  FakePlacement* placement = Placement(kClassComponentInstance, &definition, 20);
  // The same edge is listed in the root and in the definition, so its vertices can be looked up at
  // both levels.
  model.root.entities = {Entity(10), placement, edge};

  FakePath path;
  // Id 20 is found in the root and pushed as a placement, then 30 is searched for in the content
  // it places and becomes the leaf.
  EXPECT_EQ(manager.ParsePidPath("20.30", path), kPidPathOk);
  EXPECT_EQ(path.placements, std::vector<CEntity*>{placement});
  EXPECT_EQ(path.leaf, face);

  FakePath vertex;
  // No content lists the vertex itself; it is found as an end of the edge with id 40.
  EXPECT_EQ(manager.ParsePidPath("42", vertex), kPidPathOk);
  EXPECT_TRUE(vertex.placements.empty());
  EXPECT_EQ(vertex.leaf, end);

  FakePath nested;
  EXPECT_EQ(manager.ParsePidPath("20.41", nested), kPidPathOk) << "the edge inside the definition";
  EXPECT_EQ(nested.leaf, start);

  FakePath missing;
  EXPECT_EQ(manager.ParsePidPath("20.99", missing), kPidPathLaterIdNotFound);
  EXPECT_EQ(missing.placements, std::vector<CEntity*>{placement}) << "what resolved stays";
  // The first id is searched for in the root alone, so 99 fails there and the valid 20 after it is
  // not reached.
  EXPECT_EQ(manager.ParsePidPath("99.20", missing), kPidPathFirstIdNotFound);
  // Empty text counts as a first id that is not found, while the malformed text below is refused
  // as no path at all.
  EXPECT_EQ(manager.ParsePidPath("", missing), kPidPathFirstIdNotFound);
  EXPECT_EQ(manager.ParsePidPath("20..30", missing), kPidPathNotPidPath);
  CPIDManager noModel(nullptr);
  EXPECT_EQ(noModel.ParsePidPath("20", missing), kPidPathNotPidPath);
  // The fixture does not own the edge, so it is erased here after the last lookup.
  edge->Erase();
}

TEST(GuidText, TextArchiveAndCopies) {
  const GUID guid = {0x01234567, 0x89ab, 0xcdef, {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef}};
  EXPECT_EQ(GetGuidText(guid).ToUtf8(), "01234567-89ab-cdef-0123-456789abcdef");
  // Room for 36 characters and the terminating zero. The returned length does not count the zero,
  // but the size passed in must include it, so 36 is too small.
  char buffer[37];
  EXPECT_EQ(FormatGuidText(guid, buffer, sizeof buffer), 36);
  EXPECT_STREQ(buffer, "01234567-89ab-cdef-0123-456789abcdef");
  EXPECT_EQ(FormatGuidText(guid, buffer, 36), -1) << "no room for the end";
  EXPECT_EQ(FormatGuidText(guid, nullptr, 64), -1);

  // The first eight text characters are the first four archived bytes reversed; the last twelve
  // are bytes 11 to 16 in order.
  GUID copy = guid;
  const Bytes stored = archive_test::Store([&](kestor::mfc::CArchive& ar) { kestor::mfc::GuidArchive(copy, ar); });
  // The three leading fields are stored with their low byte first, so 89ab becomes ab 89, while
  // the eight trailing bytes keep their order.
  EXPECT_EQ(stored, (Bytes{0x67, 0x45, 0x23, 0x01, 0xab, 0x89, 0xef, 0xcd, 0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd,
                           0xef}));

  GUID parsed{};
  EXPECT_TRUE(ParseGuidText(kestor_ustring("01234567-89ab-cdef-0123-456789abcdef"), parsed));
  EXPECT_TRUE(kestor::utils::GuidEquals(parsed, guid));
  EXPECT_FALSE(ParseGuidText(kestor_ustring("not a guid"), parsed));
  GUID target{};
  CopyGuid(target, guid);
  EXPECT_TRUE(kestor::utils::GuidEquals(target, guid));
  // Assigning a GUID to itself must leave it unchanged.
  AssignGuid(target, target);
  EXPECT_TRUE(kestor::utils::GuidEquals(target, guid));
}

}  // namespace pid_manager_test
