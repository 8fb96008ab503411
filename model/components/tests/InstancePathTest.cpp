/*
 * Builds instance paths over a nested scene of two placed definitions and checks how placements
 * and leaves are stored, read back, compared, multiplied into a transform and turned into id text.
 * A path holds a list of instances plus one optional leaf. Append sorts an entity into the right
 * place by its kind, while Push forces it into the list, so the tests use Push to build paths that
 * break the rules. GoogleTest makes a new fixture for each test, so a test may change the scene
 * without affecting the next one.
 */
#include "Image.h"
#include "InstancePath.h"
#include "NestedSceneSupport.h"
#include "PIDManager.h"

#include <gtest/gtest.h>

namespace instance_path_test {

using namespace entity_test;
using namespace component_test;
using kestor::geometry::CPoint3d;
using kestor::geometry::CTransformation3d;

// Holds the scene by value, so the placements, faces and vertices named in a test live until that
// test ends.
class InstancePathTest : public EntityTest {
 protected:
  // Members are built before this body runs, so the scene is made before recording is disabled
  // here. NestedScene suspends recording itself while it adds squares and sets transforms.
  InstancePathTest() { DisableUndoRecording(); }
  NestedScene scene;
};

// Compares with a tolerance because the quarter turn in the scene uses a rounded angle, so turned
// coordinates are not exact.
void ExpectNear(const CPoint3d& got, const CPoint3d& want) {
  EXPECT_NEAR(got.x, want.x, 1e-9);
  EXPECT_NEAR(got.y, want.y, 1e-9);
  EXPECT_NEAR(got.z, want.z, 1e-9);
}

// Append decides by the kind of entity, not by the order of calls: placements join the instances,
// other entities replace the leaf.
TEST_F(InstancePathTest, AppendSortsPlacementsFromLeaves) {
  CInstancePath path;
  path.Append(scene.outer);
  path.Append(scene.inner);
  path.Append(scene.inB.face);
  EXPECT_EQ(path.GetInstanceCount(), 2);
  EXPECT_EQ(path.GetLeafEntity(), scene.inB.face);
  // A placement appended after the leaf joins the instances; the leaf stays.
  CGroup group;
  path.Append(&group);
  EXPECT_EQ(path.GetInstanceCount(), 3);
  EXPECT_EQ(path.GetLeafEntity(), scene.inB.face);
  // The full depth counts the leaf as well: three instances and one face give 4.
  EXPECT_EQ(path.GetFullDepth(), 4);
  // An image is a leaf, and so is null, which clears the leaf.
  CImage image;
  // A second leaf replaces the first and leaves the instances alone, so the count stays at 3.
  path.Append(&image);
  EXPECT_EQ(path.GetLeafEntity(), &image);
  EXPECT_EQ(path.GetInstanceCount(), 3);
  path.AppendPlacementOrLeaf(nullptr);
  EXPECT_EQ(path.GetLeafEntity(), nullptr);
  // Push takes anything among the instances.
  path.Push(scene.inB.face);
  EXPECT_EQ(path.GetInstanceCount(), 4);
  // GetInstanceAt answers null for an entry that is no placement, while GetAt returns the entry
  // itself. Position 3 holds the pushed face, so the two differ.
  EXPECT_EQ(path.GetInstanceAt(3), nullptr) << "not a placement";
  EXPECT_EQ(path.GetAt(3), scene.inB.face);
  // SetTo discards the four instances and starts again with the one placement.
  path.SetTo(scene.outer);
  EXPECT_EQ(path.GetInstanceCount(), 1);
  EXPECT_EQ(path.GetLeafEntity(), nullptr);
}

TEST_F(InstancePathTest, PopTakesTheLeafFirst) {
  CInstancePath path;
  // Both kinds of pop do nothing on an empty path.
  path.Pop();
  path.PopInstance();
  EXPECT_TRUE(path.IsEmpty());
  path.Append(scene.outer);
  path.Append(scene.inner);
  path.Append(scene.inB.face);
  // The first Pop clears the face and keeps both placements; the next one, finding no leaf,
  // removes the inner placement.
  path.Pop();
  EXPECT_EQ(path.GetLeafEntity(), nullptr);
  EXPECT_EQ(path.GetInstanceCount(), 2);
  path.Pop();
  EXPECT_EQ(path.GetInstanceCount(), 1);
  EXPECT_EQ(path.GetFirst(), scene.outer);
  path.Append(scene.inA.face);
  // PopInstance passes over the leaf and removes the last instance. That leaves a path made of a
  // leaf alone, and GetFirst answers null because it does not fall back to the leaf.
  path.PopInstance();
  EXPECT_EQ(path.GetInstanceCount(), 0);
  EXPECT_EQ(path.GetLeafEntity(), scene.inA.face);
  EXPECT_EQ(path.GetFirst(), nullptr);
}

TEST_F(InstancePathTest, ReadingPositions) {
  CInstancePath path;
  // An empty path answers null at position 0 rather than failing.
  EXPECT_EQ(path.GetAt(0), nullptr);
  EXPECT_EQ(path.GetLeaf(), nullptr);
  path.Append(scene.outer);
  path.Append(scene.inner);
  // Without a leaf the last instance stands for it.
  EXPECT_EQ(path.GetLeaf(), scene.inner);
  // Two instances fill positions 0 and 1. Position 2 belongs to the leaf and is null while there
  // is none; the fallback of GetLeaf to the last instance does not apply here.
  EXPECT_EQ(path.GetAt(2), nullptr);
  path.Append(scene.inB.edges[0]);
  EXPECT_EQ(path.GetLeaf(), scene.inB.edges[0]);
  // The leaf's position equals the instance count, here 2.
  EXPECT_EQ(path.GetAt(2), scene.inB.edges[0]);
  // A vertex is no drawing element: stored, but not answered at the leaf's position.
  CVertex* corner = scene.inB.corners[0];
  path.Append(corner);
  EXPECT_EQ(path.GetLeafEntity(), corner);
  EXPECT_EQ(path.GetLeaf(), nullptr);
  EXPECT_EQ(path.GetAt(2), nullptr);
  // Position 3 is the first one past the leaf, so it is out of range like -1 and 7.
  for (int32_t index : {-1, 3, 7}) EXPECT_EQ(path.GetAt(index), nullptr) << index;
  EXPECT_EQ(path.GetInstanceAt(0), scene.outer);
  EXPECT_EQ(path.GetInstanceAt(2), nullptr);
  EXPECT_EQ(path.GetInstanceAt(-1), nullptr);
}

TEST_F(InstancePathTest, Contains) {
  CInstancePath path;
  // An empty path has a null leaf, yet asking for null is not a match.
  EXPECT_FALSE(path.Contains(nullptr));
  path.Push(scene.outer);
  // Push puts the face among the instances, where Append would have made it the leaf.
  path.Push(scene.inA.face);
  path.Append(scene.inA.edges[0]);
  EXPECT_TRUE(path.Contains(scene.outer));
  EXPECT_TRUE(path.Contains(scene.inA.edges[0]));
  EXPECT_FALSE(path.Contains(scene.inA.face)) << "only placements are searched among the instances";
  EXPECT_FALSE(path.Contains(scene.inner));
}

TEST_F(InstancePathTest, AssignmentTurnsATrailingNonPlacementIntoTheLeaf) {
  CInstancePath source;
  source.Push(scene.outer);
  // Pushing the edge gives two instances and no leaf, the shape that assignment normalises and
  // copy construction keeps.
  source.Push(scene.inA.edges[1]);
  const CInstancePath copied(source);
  EXPECT_EQ(copied.GetInstanceCount(), 2) << "the copy constructor copies as it is";
  CInstancePath assigned;
  assigned = source;
  EXPECT_EQ(assigned.GetInstanceCount(), 1);
  EXPECT_EQ(assigned.GetLeafEntity(), scene.inA.edges[1]);
  // Self-assignment must not clear the entries before reading them: one instance and the edge as
  // leaf still give depth 2.
  assigned = assigned;
  EXPECT_EQ(assigned.GetFullDepth(), 2);
  // The source holds the edge as its second instance and the target holds it as its leaf. Equals
  // compares by position, so the difference in storage does not matter.
  EXPECT_TRUE(assigned.Equals(source)) << "same entity at every position";
}

TEST_F(InstancePathTest, AppendPathTakesTheOtherLeafEvenNull) {
  CInstancePath path;
  path.Append(scene.outer);
  path.Append(scene.inA.face);
  CInstancePath tail;
  tail.Append(scene.inner);
  // The tail has no leaf, so the face is dropped: outer with a face, plus inner, becomes outer and
  // inner with a null leaf.
  path.AppendPath(tail);
  EXPECT_EQ(path.GetInstanceCount(), 2);
  EXPECT_EQ(path.GetLeafEntity(), nullptr);
  tail.Append(scene.inB.face);
  // Appending a path to itself must work from the entries it had at the start: two instances
  // become four, and the growing list is not read on and on.
  path.AppendPath(path);
  EXPECT_EQ(path.GetInstanceCount(), 4);
  // Starting again from the outer placement makes the joined path outer, inner, face, a real chain
  // in the scene and therefore valid.
  path.SetTo(scene.outer);
  path.AppendPath(tail);
  EXPECT_EQ(path.GetLeafEntity(), scene.inB.face);
  EXPECT_TRUE(path.IsValid());
}

TEST_F(InstancePathTest, EqualsAndPrefixes) {
  CInstancePath a;
  a.Append(scene.outer);
  a.Append(scene.inner);
  a.Append(scene.inB.face);
  CInstancePath b(a);
  EXPECT_TRUE(a.Equals(a));
  EXPECT_TRUE(a.Equals(b));
  // Removing the leaf leaves depth 2 against depth 3. Pushing the same face back restores the
  // depth, though it now sits among the instances.
  b.Pop();
  EXPECT_FALSE(a.Equals(b)) << "depths differ";
  b.Push(scene.inB.face);
  EXPECT_TRUE(a.Equals(b)) << "the same entities position by position";
  // Takes the pushed face out again, so that the edge can become a proper leaf after the same two
  // placements.
  b.PopInstance();
  b.Append(scene.inB.edges[0]);
  EXPECT_FALSE(a.Equals(b));

  // The first two positions are outer and inner in both paths; the differing leaves lie at the
  // third.
  EXPECT_TRUE(a.PrefixEquals(b, 2));
  EXPECT_FALSE(a.PrefixEquals(b, 3)) << "the leaves differ";
  EXPECT_FALSE(a.PrefixEquals(b, 4)) << "deeper than both";
  CInstancePath shortPath;
  shortPath.Append(scene.outer);
  EXPECT_FALSE(a.PrefixEquals(shortPath, 1)) << "the short path ends there, so the leaves must agree";
  shortPath.Append(scene.inA.face);
  // With a leaf added, the short path no longer ends at depth 1, so its leaf is not compared.
  EXPECT_TRUE(a.PrefixEquals(shortPath, 1));

  // The lists agree at index 0 and differ at index 1, so one leading entry is common. Asking for
  // three also goes beyond the two entries of the first list.
  const std::vector<CEntity*> x{scene.outer, scene.inner};
  const std::vector<CEntity*> y{scene.outer, scene.inA.face, scene.inner};
  EXPECT_TRUE(InstancesStartAlike(x, y, 1));
  EXPECT_FALSE(InstancesStartAlike(x, y, 2));
  EXPECT_FALSE(InstancesStartAlike(x, y, 3));
  EXPECT_EQ(CommonInstanceCount(x, y), 1u);
  EXPECT_EQ(CommonInstanceCount(x, x), 2u);
}

TEST_F(InstancePathTest, TransformsComposeOutermostLast) {
  CInstancePath path;
  EXPECT_TRUE(path.GetTransform().IsIdentity());
  path.Append(scene.outer);
  path.Append(scene.inner);
  path.Append(scene.inB.face);
  const CPoint3d inB(1, 0, 0);
  // Turned to (0, 1), moved to (0, 6), then to (10, 6).
  ExpectNear(path.GetTransform().TransformedPoint(inB), CPoint3d(10, 6, 0));
  ExpectNear(path.GetDisplayTransform(nullptr).TransformedPoint(inB), CPoint3d(10, 6, 0));
  // Depth 0 takes in the first instance alone, so the point moves from x 1 to 11 without the
  // quarter turn.
  ExpectNear(path.GetTransformAtDepth(0).TransformedPoint(inB), CPoint3d(11, 0, 0));
  // A negative depth, or one at or past the last instance, gives the whole product.
  for (int32_t depth : {-1, 1, 2, 9}) ExpectNear(path.GetTransformAtDepth(depth).TransformedPoint(inB), CPoint3d(10, 6, 0));
  // The product stops at the first entry that is no placement.
  CInstancePath broken;
  broken.Push(scene.outer);
  broken.Push(scene.inA.face);
  broken.Push(scene.inner);
  // The face in the middle ends the product, so the inner placement after it adds nothing: 1 + 10
  // = 11.
  ExpectNear(broken.GetTransform().TransformedPoint(inB), CPoint3d(11, 0, 0));
}

TEST_F(InstancePathTest, Validity) {
  CComponentDefinition* other = MakeDefinition("Other");
  scene.root->GetDefinitionList()->Add(other);
  // This definition is listed in the root but placed nowhere, so its face fits under neither
  // placement of the scene.
  const SquareParts elsewhere = AddSquare(*other, 3, 3);
  const SquareParts inRoot = AddSquare(*scene.root, 7, 7);
  struct Case {
    const char* name;
    std::vector<CEntity*> instances;
    CEntity* leaf;
    bool valid;
  };
  // Each entry must lie in the definition placed by the entry before it, and a leaf without
  // instances must lie in the root. A first placement needs a parent but need not be in the root,
  // which is why the inner placement alone passes.
  const Case cases[] = {
      {"empty", {}, nullptr, false},
      {"leaf in the root", {}, inRoot.face, true},
      {"leaf in a definition without its placement", {}, scene.inA.face, false},
      {"one placement", {scene.outer}, nullptr, true},
      {"face of its definition", {scene.outer}, scene.inA.face, true},
      {"face of another definition", {scene.outer}, elsewhere.face, false},
      {"nested", {scene.outer, scene.inner}, scene.inB.face, true},
      {"nested, leaf one level up", {scene.outer, scene.inner}, scene.inA.face, false},
      {"skipping a level", {scene.inner}, nullptr, true},
      {"placements out of order", {scene.inner, scene.outer}, nullptr, false},
      {"a face among the instances", {scene.outer, scene.inA.face}, nullptr, false},
  };
  for (const Case& c : cases) {
    CInstancePath path;
    // Push keeps the face of the last case among the instances; Append would turn it into a leaf
    // and hide what that case tests.
    for (CEntity* entry : c.instances) path.Push(entry);
    path.Append(c.leaf);
    EXPECT_EQ(path.IsValid(), c.valid) << c.name;
  }
  // A first placement with no parent is not valid.
  CComponentInstance loose;
  CInstancePath path;
  path.Push(&loose);
  EXPECT_FALSE(path.IsValid());
}

TEST_F(InstancePathTest, PersistentIdText) {
  // Distinct ids show the order in the text: outer, inner, leaf.
  scene.outer->SetPersistentId(11);
  scene.inner->SetPersistentId(12);
  scene.inB.corners[0]->SetPersistentId(13);
  CInstancePath path;
  path.Append(scene.outer);
  path.Append(scene.inner);
  path.Append(scene.inB.corners[0]);
  // The vertex leaf counts although it is no drawing element.
  EXPECT_EQ(GetPersistentIdPath(path).ToUtf8(), "11.12.13");
  kestor_ustring text;
  EXPECT_EQ(ToPidPathText(path, text), kPidPathOk);
  EXPECT_EQ(text.ToUtf8(), "11.12.13");
  CInstancePath broken;
  broken.Push(scene.inner);
  broken.Push(scene.outer);
  // The placements are in the wrong order, so the path is invalid. The text still holds the
  // earlier result, and the failed call must empty it.
  EXPECT_EQ(ToPidPathText(broken, text), kPidPathNotPidPath);
  EXPECT_TRUE(text.empty());
}

TEST_F(InstancePathTest, AWatchedPathLetsGoOfADestroyedEntityAndStaysInvalid) {
  CInstancePath watched;
  watched.SetWatched(true);
  watched.Append(scene.outer);
  watched.Append(scene.inner);
  // The vertex belongs to no edge or component, so the test itself can delete it while the path
  // still names it.
  auto* loose = new CVertex(CPoint3d(1, 2, 3));
  watched.Append(loose);
  CInstancePath plain(watched);  // copies are not watched
  EXPECT_FALSE(plain.IsWatched());
  // An entity the path no longer names is not followed.
  auto* popped = new CVertex(CPoint3d(0, 0, 0));
  // Replaces the leaf and then puts the first vertex back, so deleting the replaced one must leave
  // the path unmarked.
  watched.Append(popped);
  watched.Append(loose);
  delete popped;
  EXPECT_EQ(watched.GetLeafEntity(), loose);
  EXPECT_FALSE(watched.HasLostEntity());
  delete loose;
  EXPECT_EQ(watched.GetLeafEntity(), nullptr);
  // Losing the leaf clears the leaf alone; both placements stay.
  EXPECT_EQ(watched.GetInstanceCount(), 2);
  EXPECT_TRUE(watched.HasLostEntity());
  EXPECT_FALSE(watched.IsValid()) << "two valid placements, but an entity was lost";
  CInstancePath copy(watched);
  EXPECT_FALSE(copy.IsValid()) << "the mark travels with a copy";
  watched.SetWatched(false);
  watched.Clear();
  // The counter is shared by all watched paths, so a value other than zero means an entry is still
  // being followed.
  EXPECT_EQ(instance_path_watch::g_watchedEntries, 0u);
}

TEST_F(InstancePathTest, AnErasedEntityThatUndoStillHoldsMakesThePathInvalid) {
  CInstancePath path;
  path.Append(scene.outer);
  path.Append(scene.inA.face);
  ASSERT_TRUE(path.IsValid());
  // The face is marked as destroyed but not deleted, so the path still points to a live object and
  // has to look at the mark. The leaf and then a placement are tried, each restored before the
  // next step.
  scene.inA.face->SetDestroyed();
  EXPECT_FALSE(path.IsValid());
  scene.inA.face->ClearDestroyed();
  scene.outer->SetDestroyed();
  EXPECT_FALSE(path.IsValid());
  scene.outer->ClearDestroyed();
  EXPECT_TRUE(path.IsValid());
}

}  // namespace instance_path_test
