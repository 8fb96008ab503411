// The copier: topology kept among the copies, shared objects referenced and not copied,
// relationships only with both ends, partial curves dissolved, detached anchors, new GUIDs, and
// the faces that share a ring of edges.
#include "Copier.h"
#include "EditingTestSupport.h"
#include "GridBox.h"

#include "FileFormatVersion.h"
#include "Layer.h"
#include "LayerManager.h"
#include "EdgeUse.h"
#include "Loop.h"
#include "Material.h"
#include "MemFile.h"
#include "Archive.h"
#include "MaterialManager.h"
#include "Relationship.h"
#include "VersionMap.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace copier_test {

using namespace editing_test;

// Checks the copier by building small geometry in the fixture's root component, handing a list of
// sources to CopyEntities, and reading back the list, which then holds the copies in place of the
// sources. GetCopyOf and GetIndexMap are then asked how sources, shared objects and stored
// entities relate to that run. Copies come out without a parent, so the tests that keep them add
// them to root before ending. The remaining tests cover related helpers that work on live
// geometry: faces around a ring of edges, the face or placement something is glued to, and folding
// spikes out of a loop.
class CopierTest : public EditingTest {
 protected:
  CMaterial* Brick() {
    auto* material = new CMaterial;
    material->SetName(kestor_ustring(u"Brick"));
    root->GetMaterialManager()->AddMaterial(material);
    return material;
  }
  CLayer* Walls() { return static_cast<CLayerManager*>(root->GetLayerManager())->AddLayer(kestor_ustring(u"Walls")); }
};

TEST_F(CopierTest, TwoFacesSharingAnEdgeCopyWithOneEdgeAndTheVeryMaterialAndLayer) {
  TwoSquares squares = Squares(*root);
  CMaterial* brick = Brick();
  CLayer* walls = Walls();
  squares.left->SetMaterial(brick);
  squares.right->SetLayer(walls);

  CCopier copier(model);
  // The list goes in as sources and comes back as copies in the same order, which is why the
  // material is looked for on list[0] and the layer on list[1].
  std::vector<CEntity*> list{squares.left, squares.right};
  ASSERT_EQ(copier.CopyEntities(list), 2);
  ASSERT_EQ(list.size(), 2u);
  auto* left = dynamic_cast<CFace*>(list[0]);
  auto* right = dynamic_cast<CFace*>(list[1]);
  ASSERT_NE(left, nullptr);
  ASSERT_NE(right, nullptr);
  EXPECT_NE(left, squares.left);
  EXPECT_EQ(left->GetParent(), nullptr) << "copies belong to no component";
  EXPECT_EQ(left->GetMaterial(), brick);
  EXPECT_EQ(right->GetLayerField(), walls);

  // One copied edge between the two copies, with the copied vertices.
  auto* sharedCopy = dynamic_cast<CEdge*>(copier.GetCopyOf(squares.shared));
  ASSERT_NE(sharedCopy, nullptr);
  EXPECT_NE(sharedCopy, squares.shared);
  // Two is the proof of kept topology: had each face been copied with an edge of its own, this
  // edge would count one face.
  EXPECT_EQ(sharedCopy->GetNumFaces(), 2);
  EXPECT_TRUE(sharedCopy->IsUsedByFace(left));
  EXPECT_TRUE(sharedCopy->IsUsedByFace(right));
  EXPECT_EQ(copier.GetCopyOf(squares.shared->GetStartVertex()), sharedCopy->GetStartVertex());
  EXPECT_EQ(copier.GetCopyOf(brick), brick) << "shared objects map to themselves";
  EXPECT_EQ(squares.shared->GetNumFaces(), 2) << "the sources are untouched";

  // A second load makes new copies and points the map at them.
  std::vector<CEntity*> again;
  // Load reads the last store again without a new CopyEntities, so the sources need not be listed
  // a second time.
  EXPECT_EQ(copier.Load(again), 2);
  EXPECT_NE(copier.GetCopyOf(squares.shared), sharedCopy);
  Adopt(*root, list);
  Adopt(*root, again);
}

TEST_F(CopierTest, ACopyMadeWhileAnotherArchiveStoresFindsItsCopiesThroughTheStoreMap) {
  TwoSquares squares = Squares(*root);
  kestor::mfc::CMemFile saving(1024);
  kestor::mfc::CArchive outer(&saving, kestor::mfc::CArchive::kStore, 4096, nullptr);
  // From here until outer.Close() two stores overlap, and squares.left and what was written with
  // it already carry an index belonging to the outer archive. The copier must not take those for
  // its own.
  outer.WriteObject(squares.left);  // the outer archive keeps its indexes in the entities
  CCopier copier(model);
  std::vector<CEntity*> list{squares.left, squares.right};
  ASSERT_EQ(copier.CopyEntities(list), 2);
  auto* sharedCopy = dynamic_cast<CEdge*>(copier.GetCopyOf(squares.shared));
  ASSERT_NE(sharedCopy, nullptr);
  EXPECT_TRUE(sharedCopy->IsUsedByFace(dynamic_cast<CFace*>(list[0])));
  EXPECT_TRUE(sharedCopy->IsUsedByFace(dynamic_cast<CFace*>(list[1])));
  // Closed only after the copy has been checked, so the outer archive stays open through the whole
  // of CopyEntities.
  outer.Close();
  Adopt(*root, list);
}

TEST_F(CopierTest, TheIndexMapNumbersWhatTheLastStoreWrote) {
  TwoSquares squares = Squares(*root);
  CCopier copier(model);
  std::vector<CEntity*> list{squares.left};
  ASSERT_EQ(copier.CopyEntities(list), 1);
  uintptr_t face = 0;
  uintptr_t edge = 0;
  uintptr_t unused = 0;
  ASSERT_TRUE(copier.GetIndexMap().Lookup(squares.left, face));
  ASSERT_TRUE(copier.GetIndexMap().Lookup(squares.shared, edge));
  // The variables start at zero, so a nonzero value also shows that Lookup filled them in.
  EXPECT_NE(face, 0u);
  EXPECT_NE(edge, face);
  EXPECT_FALSE(copier.GetIndexMap().Lookup(squares.right, unused)) << "the other square was not stored";

  // The next store numbers its own entities only.
  std::vector<CEntity*> second{squares.right};
  // The same copier is used again on purpose: the entry for squares.left has to go when
  // squares.right is stored, or the map would mix the numbers of two stores.
  ASSERT_EQ(copier.CopyEntities(second), 1);
  EXPECT_TRUE(copier.GetIndexMap().Lookup(squares.right, unused));
  EXPECT_FALSE(copier.GetIndexMap().Lookup(squares.left, unused));
  // Clears the numbering only as far as the test looks: the copies in list and second outlive it
  // and are still adopted below.
  copier.Reset(false);
  EXPECT_TRUE(copier.GetIndexMap().IsEmpty());
  Adopt(*root, list);
  Adopt(*root, second);
}

TEST_F(CopierTest, RelationshipsComeAlongOnlyWithBothEnds) {
  TwoSquares squares = Squares(*root);
  CVertex* far = V(9, 9);
  CVertex* farther = V(9, 10);
  // An edge apart from both squares that is never put in the list, so a relationship ending on it
  // has just one end copied.
  auto* loose = new CEdge(far, farther, false);
  root->Add(loose);
  auto* kept = new CRelationship;
  kept->SetDriving(squares.left);
  kept->SetDriven(squares.right);
  auto* dropped = new CRelationship;
  dropped->SetDriving(squares.left);
  dropped->SetDriven(loose);
  root->GetRelationshipMap()->AddRelationship(kept);
  root->GetRelationshipMap()->AddRelationship(dropped);

  CCopier copier(model);
  // Neither relationship is listed, so the copier has to bring in the kept one by itself; it is
  // appended behind the faces, as list[2].
  std::vector<CEntity*> list{squares.left, squares.right};
  copier.CopyEntities(list);
  ASSERT_EQ(list.size(), 3u) << "two faces and one relationship";
  auto* relationship = dynamic_cast<CRelationship*>(list[2]);
  ASSERT_NE(relationship, nullptr);
  EXPECT_EQ(relationship->GetDriving(), list[0]);
  EXPECT_EQ(relationship->GetDriven(), list[1]);
  EXPECT_EQ(copier.GetCopyOf(dropped), nullptr);
  EXPECT_EQ(copier.GetCopyOf(loose), nullptr);
  Adopt(*root, list);
  // The copied relationship is entered in the map like its source, after its two end faces have
  // been adopted.
  root->GetRelationshipMap()->AddRelationship(relationship);
}

TEST_F(CopierTest, APartlyCopiedCurveIsDissolvedAndItsEdgesStay) {
  auto* curve = new CCurve;
  // Five points make four edges, edges[0] to edges[3], all on the one curve.
  std::vector<CEdge*> edges = OpenCurve(*root, {{0, 0, 0}, {1, 0, 0}, {2, 1, 0}, {3, 3, 0}, {4, 6, 0}}, curve);
  CCopier copier(model);
  // Two of the four edges, one chain: still only part of the curve.
  std::vector<CEntity*> list{edges[1], edges[2]};
  ASSERT_EQ(copier.CopyEntities(list), 2);
  for (CEntity* copy : list) {
    auto* edge = dynamic_cast<CEdge*>(copy);
    ASSERT_NE(edge, nullptr);
    EXPECT_EQ(edge->GetCurve(), nullptr) << "a plain edge now";
  }
  // The curve does not pull its other edges into the copy: edges[0] was not listed and has none.
  EXPECT_EQ(copier.GetCopyOf(edges[0]), nullptr);
  EXPECT_EQ(edges[1]->GetCurve(), curve) << "the source keeps its curve";
  EXPECT_EQ(curve->GetEdgeCount(), 4);
  Adopt(*root, list);

  // All of them: the copy keeps one curve of four edges.
  std::vector<CEntity*> whole(edges.begin(), edges.end());
  ASSERT_EQ(copier.CopyEntities(whole), 4);
  auto* copiedCurve = dynamic_cast<CEdge*>(whole[0])->GetCurve();
  ASSERT_NE(copiedCurve, nullptr);
  EXPECT_NE(copiedCurve, curve);
  EXPECT_EQ(copiedCurve->GetEdgeCount(), 4);
  // The first and last copies are compared because a curve split on the way would show as two
  // different pointers here.
  EXPECT_EQ(dynamic_cast<CEdge*>(whole[3])->GetCurve(), copiedCurve);
  Adopt(*root, whole);
}

TEST_F(CopierTest, AnAttachmentLeftBehindIsMarkedForADetachedWriteAndItsSourceKeepsIt) {
  TwoSquares squares = Squares(*root);
  auto* behind = new TestAnnotation(squares.right);
  auto* along = new TestAnnotation(squares.left);
  root->Add(behind);
  root->Add(along);
  // The target of `behind`, squares.right, is missing from the list, while the target of `along`
  // is in it; that alone separates the two.
  std::vector<CEntity*> list{squares.left, behind, along};
  CCopier::CollectRelated(list);
  EXPECT_TRUE(behind->markedDetached);
  EXPECT_FALSE(along->markedDetached);
  // Only the mark changes. The source still points at its face, so collecting for a copy does not
  // detach anything in the model.
  EXPECT_EQ(behind->m_target, squares.right);
}

TEST_F(CopierTest, CopiedPlacementsPlaceTheSameDefinitionWithANewGuid) {
  CComponentDefinition* chair = CComponentDefinition::Create(kestor_ustring(u"Chair"), 0);
  root->GetDefinitionList()->Add(chair);
  Squares(*chair);
  auto* placement = new CComponentInstance;
  placement->SetDefinition(chair);
  chair->AddInstance(placement);
  root->Add(placement);

  // A save of an old version is under way: the copy still writes and reads the current form.
  kestor::mfc::SetFileFormatVersion(8000);
  CCopier copier(model);
  auto* copy = dynamic_cast<CComponentInstance*>(copier.CopyInstance(placement));
  EXPECT_EQ(kestor::mfc::GetFileFormatVersion(), 8000) << "put back";
  // The version is set through free functions, outside the copier, so it is restored before the
  // next ASSERT, which could leave the test early with 8000 still in force.
  kestor::mfc::SetFileFormatVersion(kestor::mfc::kCurrentFileFormatVersion);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->GetDefinition(), chair) << "definitions are shared";
  EXPECT_NE(std::memcmp(&copy->GetGuid(), &placement->GetGuid(), sizeof(kestor::utils::GUID)), 0);
  // Two squares with a common edge are 2 faces and 4 + 4 - 1 = 7 edges, 9 entities in all; a
  // copied definition content would raise the count.
  EXPECT_EQ(chair->GetEntityCount(), 9) << "nothing of the definition was copied";
  // The test called AddInstance for the source only, so the second instance was registered during
  // the copy.
  EXPECT_EQ(chair->GetInstanceCount(), 2) << "the copy placed itself";
  root->Add(copy);

  EXPECT_EQ(copier.CopyInstance(nullptr), nullptr);
  std::vector<CEntity*> none;
  EXPECT_EQ(CCopier(nullptr).Load(none), 0) << "nothing stored";
}

TEST_F(CopierTest, TheFacesUsingEveryEdgeOfARing) {
  TwoSquares squares = Squares(*root);
  std::vector<CEdge*> ring;
  std::unique_ptr<CEnumEdge> walk(squares.left->NewEdgeEnumerator());
  for (CEdge* edge = nullptr; walk->Next(edge);) ring.push_back(edge);
  std::vector<CFace*> faces;
  // All four sides are asked for at once. The right square uses just the shared one, so the left
  // face alone qualifies.
  EXPECT_EQ(CollectFaceEdgeLoop(static_cast<int32_t>(ring.size()), ring.data(), faces), 1);
  EXPECT_EQ(faces, std::vector<CFace*>{squares.left});
  // A ring of one edge is allowed, and both squares use this one.
  EXPECT_EQ(CollectFaceEdgeLoop(1, &squares.shared, faces), 2);

  CEdge* apart[] = {ring[0], nullptr};
  std::unique_ptr<CEnumEdge> other(squares.right->NewEdgeEnumerator());
  other->Next(apart[1]);
  // The shared edge belongs to the left square too and would give the pair a common face, so the
  // walk steps on to the next edge.
  if (apart[1] == squares.shared) other->Next(apart[1]);
  EXPECT_EQ(CollectFaceEdgeLoop(2, apart, faces), 0) << "no single face uses both";
  // A face is put in beforehand to show that a count of zero returns without clearing the output.
  faces = {squares.left};
  EXPECT_EQ(CollectFaceEdgeLoop(0, apart, faces), 0);
  EXPECT_EQ(faces.size(), 1u) << "left alone";
}

TEST_F(CopierTest, TheGlueFaceIsFoundThroughANestedPlacement) {
  CComponentDefinition* slab = CComponentDefinition::Create(kestor_ustring(u"Slab"), 0);
  root->GetDefinitionList()->Add(slab);
  Squares(*slab);
  auto* slabPlacement = new CComponentInstance;
  slabPlacement->SetDefinition(slab);
  slab->AddInstance(slabPlacement);
  slabPlacement->SetTransform(CTransformation3d::Translation(CVector3d(0, 0, 2)));
  root->Add(slabPlacement);

  CComponentDefinition* cup = CComponentDefinition::Create(kestor_ustring(u"Cup"), 0);
  root->GetDefinitionList()->Add(cup);
  Squares(*cup);
  auto* cupPlacement = new CComponentInstance;
  cupPlacement->SetDefinition(cup);
  cup->AddInstance(cupPlacement);
  // Both definitions hold the same squares and both placements sit at z = 2, so the cup's own
  // squares lie in the slab's plane.
  cupPlacement->SetTransform(CTransformation3d::Translation(CVector3d(0.2, 0.2, 2)));
  root->Add(cupPlacement);

  CEntitySet exclusion;
  // The cup is excluded from the search, since its own faces are at the same height and could
  // otherwise be found as its glue face.
  exclusion.Insert(cupPlacement);
  EXPECT_EQ(FindGlueFace(*cupPlacement, *root, exclusion, true), slabPlacement) << "the placement, not its face";
  EXPECT_TRUE(GetGluePoint(*cupPlacement, false).IsEqual(CPoint3d(0.2, 0.2, 2), 1e-9));
  // With the slab excluded as well, root has no other placement or face to offer, and the answer
  // is null.
  exclusion.Insert(slabPlacement);
  EXPECT_EQ(FindGlueFace(*cupPlacement, *root, exclusion, true), nullptr);
}

TEST_F(CopierTest, ASpikeInTheOuterLoopIsFoldedAway) {
  // A, B, C, M with M on BC: the use from C to M runs back along the one from B to C.
  CVertex* a = V(0, 0);
  CVertex* b = V(4, 0);
  CVertex* c = V(4, 4);
  CVertex* m = V(4, 2);
  std::vector<CEdge*> ring = Ring(*root, {a, b, c, m});
  CFace* face = Face(*root, ring, CPlane3d(0, 0, 1, 0));
  EXPECT_TRUE(RemoveLoopSpikes(*face, root));
  const CLoop* outer = face->GetOuterLoop();
  ASSERT_NE(outer, nullptr);
  // The four uses AB, BC, CM, MA become AB, BM, MA: the stretch between M and C was run both ways,
  // so C drops out and M stays as a corner.
  EXPECT_EQ(outer->GetNumEdgeUses(), 3);
  std::vector<CVertex*> corners;
  const CEdgeUse* use = outer->GetFirstUse();
  for (int i = 0; i < 3; ++i, use = use->GetNext()) corners.push_back(use->GetStartVertex());
  // Sorted by pointer because the test does not rely on which use the loop starts with after
  // folding.
  std::sort(corners.begin(), corners.end());
  std::vector<CVertex*> expected{a, b, m};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(corners, expected);
  EXPECT_TRUE(RemoveLoopSpikes(*face, root)) << "nothing more to fold";

  // A loop folded down to two uses answers false.
  CVertex* p = V(10, 0);
  CVertex* q = V(12, 0);
  CVertex* r = V(11, 0);
  // P to Q runs from x = 10 to 12, Q to R back to 11 and R to P back to 10. Folding Q away leaves
  // P to R and R to P, which enclose nothing.
  CFace* sliver = Face(*root, Ring(*root, {p, q, r}), CPlane3d(0, 0, 1, 0));
  EXPECT_FALSE(RemoveLoopSpikes(*sliver, root));
}

// A copy whose records fill megabytes, stored twice and loaded twice: each copy is the whole
// closed box again, also when the second store writes into the buffer the first one left.
TEST_F(CopierTest, ALargeDefinitionCopiesWholeAgainAndAgain) {
  constexpr int64_t m = 40;
  ASSERT_TRUE(BuildGridBox(*root, m, CPoint3d(0, 0, 0)));
  // Both lists are gathered once, before any copy exists, so copies adopted in the first round are
  // not taken as sources in the second.
  std::vector<CEntity*> faces;
  std::vector<CEdge*> edges;
  for (CDrawingElement* element : EntitySlots(root->GetEntities())) {
    // The slots of the ordered set can hold a marker instead of an element, and it must be skipped
    // before AsFace or AsEdge looks at it.
    if (element == OrderedSet<CDrawingElement*>::Marker()) continue;
    if (AsFace(element) != nullptr) faces.push_back(element);
    if (CEdge* edge = AsEdge(element)) edges.push_back(edge);
  }
  // With m = 40 that is 6 * 40 * 40 = 9600 faces.
  ASSERT_EQ(faces.size(), static_cast<std::size_t>(6 * m * m));
  for (int store = 0; store < 2; ++store) {
    CCopier copier(model);
    // CopyEntities overwrites the list it is given, so it gets a duplicate and `faces` keeps the
    // sources for the next round.
    std::vector<CEntity*> copies = faces;
    ASSERT_EQ(copier.CopyEntities(copies), static_cast<int32_t>(faces.size()));
    std::vector<CEntity*> again;
    ASSERT_EQ(copier.Load(again), static_cast<int32_t>(faces.size()));
    for (const std::vector<CEntity*>* each : {&copies, &again}) {
      double area = 0;
      for (CEntity* copy : *each) area += dynamic_cast<CFace*>(copy)->GetArea();
      // The 9600 faces of unit area must add up to 9600; a face lost or damaged in either load
      // changes the sum.
      EXPECT_DOUBLE_EQ(area, static_cast<double>(6 * m * m)) << store;
    }
    // The copier's map points at the last load: every copied edge is shared by two faces.
    std::size_t closed = 0;
    for (CEdge* edge : edges) {
      const auto* copy = dynamic_cast<CEdge*>(copier.GetCopyOf(edge));
      // An edge counts only if it has a real copy, not itself, with exactly two faces. One face
      // would mean a seam left open, more than two an edge shared between loads.
      closed += copy != nullptr && copy != edge && copy->GetNumFaces() == 2 ? 1 : 0;
    }
    EXPECT_EQ(closed, edges.size()) << store;
    Adopt(*root, copies);
    Adopt(*root, again);
  }
}

}  // namespace copier_test
