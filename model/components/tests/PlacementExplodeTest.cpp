/*
 * Checks what exploding a component placement does to its content, its container and the things
 * attached to it. Scene supplies a root and a definition holding one square; a test places that
 * definition, installs the editing operations, explodes the placement and then compares the output
 * set with the raw pointers Scene kept. Whether an output entity is the same object as the source
 * or a different one at the same place is how moving is told from copying. The operations have to
 * be installed before the explode call, since without them it refuses. The last test also swaps in
 * its own perimeter finder, whose size comes from a global set before each run.
 */
#include "../../entities/tests/DrawingTestSupport.h"
#include "AttachedAnnotation.h"
#include "BackReferenceTable.h"
#include "ComponentBehavior.h"
#include "ComponentTestSupport.h"
#include "ExplodeTestSupport.h"
#include "Material.h"
#include "MaterialManager.h"
#include "PIDManager.h"
#include "PidInterfaces.h"
#include "Relationship.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace placement_explode_test {

using component_test::MakeDefinition;
using component_test::Place;
using entity_test::EraseNow;
using entity_test::Erased;
using explode_test::TestText;
using kestor::geometry::CPlane3d;
using kestor::geometry::CPoint3d;
using kestor::geometry::CTransformation3d;
using kestor::geometry::CVector3d;

class PlacementExplodeTest : public entity_test::EntityTest {
 protected:
  // gtest constructs a fresh fixture for each test, so recording is already off when a test body
  // starts building its scene.
  PlacementExplodeTest() { DisableUndoRecording(); }
};

class PidModel final : public entity_test::TestModel, public IPidManagerModel {
 public:
  // The interface's getter is const but returns a mutable manager, so the member's constness has
  // to be cast away. Writing through the pointer stays defined as long as the model object itself
  // is not declared const, as with the local in the persistent id test.
  CPIDManager* GetPIDManager() const override { return const_cast<CPIDManager*>(&pids); }
  CPIDManager pids{this};
};

// A root with a definition whose content is the unit square face with its four edges.
struct Scene {
  // The only owning member. Scene frees none of the raw pointers below, and after an explode in
  // place they point at entities that now sit in another container.
  std::unique_ptr<CComponent, Erased> root{new CComponent};
  CComponentDefinition* definition;
  CFace* face = nullptr;
  std::vector<CEdge*> edges;

  // The type decides what a placement becomes: a group definition yields a CGroup. The size is the
  // side of the square, so 10 gives a wall large enough to hold a unit opening.
  explicit Scene(int32_t type = CComponentDefinitionBase::kPlainComponent, double size = 1)
      : definition(MakeDefinition("Content", type)) {
    root->GetDefinitionList()->Add(definition);
    std::vector<CVertex*> corners{new CVertex(CPoint3d(0, 0, 0)), new CVertex(CPoint3d(size, 0, 0)),
                                  new CVertex(CPoint3d(size, size, 0)), new CVertex(CPoint3d(0, size, 0))};
    for (size_t i = 0; i < corners.size(); ++i) {
      // Edge i runs from corner i to the next one, and the modulo closes the ring: edge 3 joins
      // corner 3 to corner 0. Tests rely on this order, for instance on edge 0 starting at the
      // origin.
      edges.push_back(new CEdge(corners[i], corners[(i + 1) % corners.size()], false));
      definition->Add(edges.back());
    }
    face = new CFace(static_cast<int32_t>(edges.size()), edges.data(), CPlane3d(0, 0, 1, 0));
    definition->Add(face);
  }
  // Places the content in the root by a pure translation, so an expected position is the content's
  // own coordinates plus (x, y).
  CComponentInstance* PlaceAt(double x, double y) {
    CComponentInstance* placement = Place(definition, *root);
    placement->SetTransform(CTransformation3d::Translation(CVector3d(x, y, 0)));
    return placement;
  }
};

// Compares start with start and end with end, so an edge running the other way between the same
// points does not match.
bool SameEdgePlace(const CEdge* a, const CEdge* b) {
  return a->GetStartVertex()->GetPosition().IsEqual(b->GetStartVertex()->GetPosition(), 1e-9) &&
         a->GetEndVertex()->GetPosition().IsEqual(b->GetEndVertex()->GetPosition(), 1e-9);
}

// Gives the first face in the set's own order, or null when there is none; one is enough because
// the definition holds a single face.
CFace* FirstFace(const CEntitySet& set) {
  for (CEntity* entity : set) {
    if (entity->GetClassId() == kClassFace) return static_cast<CFace*>(entity);
  }
  return nullptr;
}

TEST_F(PlacementExplodeTest, NothingExplodesWithoutTheEditingOperations) {
  Scene scene;
  CComponentInstance* placement = scene.PlaceAt(5, 0);
  EXPECT_FALSE(placement->Explode(nullptr, nullptr, false, true, true));
  // Four edges and the face. Vertices are not counted among a definition's entities, although an
  // exploded output set does list them.
  EXPECT_EQ(scene.definition->GetEntityCount(), 5);
  EXPECT_EQ(scene.root->GetEntityCount(), 1);
}

TEST_F(PlacementExplodeTest, AGroupAloneOnItsDefinitionMovesItsContentElseCopiesIt) {
  for (int placements : {1, 2}) {
    SCOPED_TRACE(placements);
    Scene scene(CComponentDefinitionBase::kGroupDefinition);
    // The cast doubles as a check that placing a group definition really creates a CGroup.
    auto* group = dynamic_cast<CGroup*>(scene.PlaceAt(5, 0));
    ASSERT_NE(group, nullptr);
    if (placements == 2) scene.PlaceAt(0, 5);
    // Declared after the scene, so it is destroyed before the scene is torn down.
    explode_test::InstalledOperations installed;
    CEntitySet out;
    group->ExplodeGroup(nullptr, &out, true);

    CFace* exploded = FirstFace(out);
    ASSERT_NE(exploded, nullptr);
    EXPECT_EQ(exploded->GetParent(), scene.root.get());
    EXPECT_TRUE(scene.root->Contains(exploded));
    // With one placement the output holds the very face of the definition, which is left with 0
    // entities. With two, the other placement still needs the content, so the output holds a copy
    // and all 5 stay.
    EXPECT_EQ(exploded == scene.face, placements == 1);
    EXPECT_EQ(scene.definition->GetEntityCount(), placements == 1 ? 0 : 5);
    EXPECT_EQ(out.GetSize(), 9u) << "the face, its edges and their vertices";
    EXPECT_NEAR(exploded->GetFirstVertexPosition().x, 5, 1e-9) << "moved by the placement";
    // Looks at the source edge, not the exploded one: it starts at x = 0 and reaches 5 if it was
    // moved, but must stay at 0 if it was copied.
    EXPECT_NEAR(scene.edges[0]->GetStartVertex()->GetPosition().x, placements == 1 ? 5 : 0, 1e-9);
    EXPECT_TRUE(group->IsDescendantOf(scene.root.get())) << "the placement stays for the caller";
    // The exploded entities are handed over for merging in a single call, naming the receiving
    // container and the placement they came from.
    ASSERT_EQ(installed.operations.merged.size(), 1u);
    EXPECT_EQ(installed.operations.merged[0].component, scene.root.get());
    EXPECT_EQ(installed.operations.merged[0].placement, group);
    EXPECT_EQ(installed.operations.merged[0].count, 9u);
  }
}

TEST_F(PlacementExplodeTest, ContentTakesThePlacementsMaterialAndLayerWhereItHasNone) {
  Scene scene;
  auto* own = new CMaterial;
  auto* given = new CMaterial;
  scene.root->GetMaterialManager()->AddMaterial(own);
  scene.root->GetMaterialManager()->AddMaterial(given);
  component_test::CLayer ownLayer;
  component_test::CLayer givenLayer;
  // Each of these two edges sets one property and leaves the other empty, so it must keep the
  // first and take the second from the placement.
  scene.edges[0]->SetMaterial(own);
  scene.edges[1]->SetLayer(&ownLayer);
  CComponentInstance* placement = scene.PlaceAt(0, 0);
  placement->SetMaterial(given);
  placement->SetLayer(&givenLayer);
  explode_test::InstalledOperations installed;
  CEntitySet out;
  placement->ExplodeSlot(nullptr, &out);

  CFace* face = FirstFace(out);
  ASSERT_NE(face, nullptr);
  // A face without any material takes the placement's on both its front and its back.
  EXPECT_EQ(face->GetMaterial(), given);
  EXPECT_EQ(face->GetBackMaterial(), given);
  EXPECT_EQ(face->GetLayerField(), &givenLayer);
  int kept = 0;
  for (CEntity* entity : out) {
    auto* edge = entity->GetClassId() == kClassEdge ? static_cast<CEdge*>(entity) : nullptr;
    // The output also lists the face and the vertices, which are passed over here.
    if (edge == nullptr) continue;
    if (edge->GetMaterial() == own) ++kept;
    if (edge->GetLayerField() == &ownLayer) ++kept;
    EXPECT_TRUE(edge->GetMaterial() == own || edge->GetMaterial() == given);
    EXPECT_TRUE(edge->GetLayerField() == &ownLayer || edge->GetLayerField() == &givenLayer);
  }
  // One edge with its own material plus one with its own layer makes 2. A higher count would mean
  // that these had spread to other edges.
  EXPECT_EQ(kept, 2) << "their own material and layer stay";

  // Not passed on: the group explode's flag.
  Scene groups(CComponentDefinitionBase::kGroupDefinition);
  auto* group = static_cast<CGroup*>(groups.PlaceAt(0, 0));
  group->SetLayer(&givenLayer);
  // This is the definition's sole placement, so the content moves and groups.face is itself the
  // exploded face; its layer can be read directly, without an output set.
  group->ExplodeGroup(nullptr, nullptr, false);
  EXPECT_EQ(groups.face->GetLayerField(), nullptr);
  group->SetLayer(nullptr);
  for (CEntity* entity : out) {
    if (auto* element = dynamic_cast<CDrawingElement*>(entity)) element->SetLayer(nullptr);
  }
}

TEST_F(PlacementExplodeTest, CopiedContentTakesNewPersistentIdsInTheOrderOfTheOldOnes) {
  struct Case {
    int32_t type;
    bool rootHoldsOthers;
    bool renumbered;
  };
  // A plain component exploded while the root has content gets new ids; a lone group moves its
  // content, which keeps its ids; and copies made while the root is empty keep the old ids as
  // well.
  for (const Case& c : {Case{CComponentDefinitionBase::kPlainComponent, true, true},
                        Case{CComponentDefinitionBase::kGroupDefinition, true, false},
                        Case{CComponentDefinitionBase::kPlainComponent, false, false}}) {
    SCOPED_TRACE(testing::Message() << c.type << c.rootHoldsOthers);
    // Declared before the scene so that it outlives the root that points to it.
    PidModel model;
    Scene scene(c.type);
    scene.root->SetModel(&model);
    model.root = scene.root.get();
    // Starting at 100 puts new ids clear of the old ones. The old ids are out of order along the
    // ring, so numbering by old id and numbering by edge position give different results.
    model.pids.SetNextId(100);
    const uint64_t ids[] = {30, 10, 20, 50};
    for (size_t i = 0; i < 4; ++i) scene.edges[i]->SetPersistentId(ids[i]);
    CComponentInstance* placement = scene.PlaceAt(0, 0);
    explode_test::InstalledOperations installed;
    if (!c.rootHoldsOthers) {
      // The placement leaves before it explodes: the root is empty then.
      scene.root->RemoveEntity(placement);
      auto* holder = MakeDefinition("Holder");
      scene.root->GetDefinitionList()->Add(holder);
      holder->Add(placement);
    }
    CEntitySet out;
    if (c.type == CComponentDefinitionBase::kGroupDefinition) {
      static_cast<CGroup*>(placement)->ExplodeGroup(nullptr, &out, true);
    } else {
      placement->ExplodeSlot(nullptr, &out);
    }
    std::vector<std::pair<uint64_t, uint64_t>> renumbered;  // old id to new id
    for (CEntity* entity : out) {
      if (entity->GetClassId() != kClassEdge) continue;
      const auto* edge = static_cast<CEdge*>(entity);
      // Source and copy can be matched by position because the placement sits at (0, 0), so
      // exploding does not shift the edges. The index found leads back to the old id.
      const auto source = std::find_if(scene.edges.begin(), scene.edges.end(),
                                       [&](const CEdge* e) { return SameEdgePlace(e, edge); });
      ASSERT_NE(source, scene.edges.end());
      renumbered.emplace_back(ids[source - scene.edges.begin()], edge->GetPersistentId());
    }
    ASSERT_EQ(renumbered.size(), 4u);
    // Sorting by old id makes the expected new id simply 100 + i: 10, 20, 30 and 50 become 100,
    // 101, 102 and 103, although the edge with id 30 comes first in the ring.
    std::sort(renumbered.begin(), renumbered.end());
    for (size_t i = 0; i < renumbered.size(); ++i) {
      EXPECT_EQ(renumbered[i].second, c.renumbered ? 100 + i : renumbered[i].first) << renumbered[i].first;
    }
    scene.root->SetModel(nullptr);
  }
}

TEST_F(PlacementExplodeTest, AnnotationsOnThePlacementFollowAndViewTextsTakeTheirScreenPlace) {
  for (bool inPlace : {false, true}) {
    SCOPED_TRACE(inPlace);
    entity_test::TestModel model;
    Scene scene;
    scene.root->SetModel(&model);
    auto* seen = new TestText;
    seen->viewFlag = true;
    seen->point = CPoint3d(1, 2, 0);
    scene.definition->Add(seen);
    CComponentInstance* placement = scene.PlaceAt(5, 0);
    auto* label = new TestText;
    scene.root->Add(label);
    // The label lies in the root, outside the definition. This entry in the back reference table
    // is what ties it to the placement and lets the explode reach it.
    model.GetBackReferenceTable().Add(placement, label);

    explode_test::InstalledOperations installed;
    entity_test::RecordingContext context;
    context.viewportWidth = 100;
    context.viewportHeight = 50;
    context.projects = true;
    CEntitySet out;
    ASSERT_TRUE(placement->Explode(&context, &out, inPlace, true, true));
    // The label must be told exactly once that its placement was replaced.
    ASSERT_EQ(label->replaced, std::vector<CEntity*>{placement});
    EXPECT_EQ(label->copyMaps[0] != nullptr, !inPlace) << "copies are handed on with their sources";

    TestText* text = nullptr;
    for (CEntity* entity : out) {
      if (auto* found = dynamic_cast<TestText*>(entity)) text = found;
    }
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text == seen, inPlace);
    // The text's point (1, 2) shifted by the placement is (6, 2). Screen places are fractions of
    // the viewport, so 6 of 100 across is 0.06 and 2 of 50 down the other axis is 0.04.
    EXPECT_NEAR(text->screen.x, 6.0 / 100, 1e-12);
    EXPECT_NEAR(text->screen.y, 2.0 / 50, 1e-12);
    EXPECT_EQ(text->leader, 0);
    EXPECT_FALSE(text->viewFlag);
    scene.root->SetModel(nullptr);
  }

  // Into a definition the text stays a model text.
  Scene scene;
  auto* seen = new TestText;
  seen->viewFlag = true;
  scene.definition->Add(seen);
  auto* holder = MakeDefinition("Holder");
  scene.root->GetDefinitionList()->Add(holder);
  // The placement goes into another definition instead of the root, with a context that could
  // project just as before, so the container alone accounts for the different outcome.
  CComponentInstance* placement = Place(scene.definition, *holder);
  explode_test::InstalledOperations installed;
  entity_test::RecordingContext context;
  context.viewportWidth = 100;
  context.viewportHeight = 50;
  context.projects = true;
  // Exploding in place moves the text itself, so seen can be examined without asking for an output
  // set.
  placement->Explode(&context, nullptr, true, true, true);
  EXPECT_TRUE(seen->viewFlag);
  EXPECT_EQ(seen->GetParent(), holder);
}

// Its one opening is a free-standing square of the given side at the origin: the definition's
// unit square, or an outline that the content does not have.
double g_openingSide = 1;
class SquareOpening final : public IPerimeterFinder {
 public:
  SquareOpening() {
    // The side is read once, at construction, so the global must hold the wanted value before a
    // finder is created.
    const double d = g_openingSide;
    std::vector<CVertex*> corners{new CVertex(CPoint3d(0, 0, 0)), new CVertex(CPoint3d(d, 0, 0)),
                                  new CVertex(CPoint3d(d, d, 0)), new CVertex(CPoint3d(0, d, 0))};
    for (size_t i = 0; i < corners.size(); ++i) edges.push_back(new CEdge(corners[i], corners[(i + 1) % 4], false));
    face = new CFace(4, edges.data(), CPlane3d(0, 0, -1, 0));
  }
  ~SquareOpening() override {
    // This geometry was added to no component, so the finder erases it itself, the face before the
    // edges it was built from.
    EraseNow(face);
    for (CEdge* edge : edges) EraseNow(edge);
  }
  int32_t GetNumOpenings() const override { return 1; }
  CFace* GetOpeningFace(int32_t index) const override { return index == 0 ? face : nullptr; }
  int32_t GetOpeningNumVertices(int32_t index) const override { return index == 0 ? 4 : 0; }
  // Writes three doubles for each of the four corners, so the buffer needs room for 12. Since the
  // edges run head to tail, their start vertices give each corner once. Any index but 0 leaves the
  // buffer untouched.
  void GetOpeningPoints(int32_t index, double* out, const CTransformation3d& transformation) const override {
    if (index != 0) return;
    for (CEdge* edge : edges) {
      const CPoint3d p = transformation.TransformedPoint(edge->GetStartVertex()->GetPosition());
      *out++ = p.x;
      *out++ = p.y;
      *out++ = p.z;
    }
  }
  int32_t GetNumInstances() const override { return 0; }
  CComponentInstance* GetInstance(int32_t) const override { return nullptr; }
  int32_t GetTotalNumOpenings() const override { return 1; }
  std::vector<CEdge*> edges;
  CFace* face = nullptr;
};

TEST_F(PlacementExplodeTest, ACuttingPlacementGluedToAFaceLeavesAHoleInIt) {
  const PerimeterFinderFactory previous =
      SetPerimeterFinderFactory([](IEntityContainer&, const CTransformation3d&) -> IPerimeterFinder* {
        return new SquareOpening;
      });
  // Run 0 copies the content, run 1 explodes in place, and run 2 copies again with an opening of
  // side 0.5 that fits none of the content's edges.
  for (int run = 0; run < 3; ++run) {
    const bool inPlace = run == 1;
    const bool maps = run < 2;
    g_openingSide = maps ? 1 : 0.5;
    SCOPED_TRACE(run);
    Scene scene;
    scene.definition->GetBehavior()->SetCutsOpening(true);
    Scene wall(CComponentDefinitionBase::kPlainComponent, 10);
    // The wall's square, moved into the scene's root.
    std::vector<CEntity*> wallContent;
    // The entities are gathered first because removing them changes the set being walked. Its
    // slots may also hold a marker value, which is no element and must not be dereferenced.
    for (CDrawingElement* element : EntitySlots(wall.definition->GetEntities())) {
      if (element != OrderedSet<CDrawingElement*>::Marker()) wallContent.push_back(element);
    }
    for (CEntity* entity : wallContent) {
      wall.definition->Remove(entity);
      scene.root->Add(entity);
    }
    CFace* host = wall.face;
    // The unit square lands on x 2 to 3 and y 3 to 4, well inside the 10 by 10 wall.
    CComponentInstance* placement = scene.PlaceAt(2, 3);
    auto* glue = new CRelationship;
    // The wall's face drives and the placement is driven; once the relationship is in the root's
    // map, the placement reports itself as glued.
    glue->SetDriving(host);
    glue->SetDriven(placement);
    scene.root->GetRelationshipMap()->Add(glue);
    ASSERT_TRUE(placement->IsGlued());

    explode_test::InstalledOperations installed;
    CEntitySet out;
    ASSERT_TRUE(placement->Explode(nullptr, &out, inPlace, true, true));
    if (!maps) {
      EXPECT_EQ(host->GetNumLoops(), 1) << "an opening whose edges the content lacks is skipped";
      // The continue below skips the cleanup at the end of the loop body, so the same two steps
      // are done here.
      scene.root->RemoveRelationship(glue);
      scene.definition->ResetPerimeterFinder();
      continue;
    }
    ASSERT_EQ(host->GetNumLoops(), 2) << "the opening became a hole of the face";
    int faces = 0;
    for (CDrawingElement* element : EntitySlots(scene.root->GetEntities())) {
      if (element != OrderedSet<CDrawingElement*>::Marker() && element->GetClassId() == kClassFace) ++faces;
    }
    EXPECT_EQ(faces, 2) << "the wall and the content's own face, no face for the cut";
    // The host began with one loop, so the loop at index 1 is the new hole.
    CEnumEdgeLoop holeEdges(*host->GetLoop(1));
    for (CEdge* edge = nullptr; holeEdges.Next(edge);) {
      EXPECT_TRUE(out.Contains(edge)) << "the hole runs along the exploded edges";
      // The hole's corners lie at x = 2 or 3, whereas the wall's outline has corners at x = 0;
      // this confirms that the opening was placed by the placement's transformation.
      EXPECT_GE(edge->GetStartVertex()->GetPosition().x, 2 - 1e-9);
    }
    EXPECT_EQ(installed.operations.merged.size(), 1u);
    scene.root->RemoveRelationship(glue);
    scene.definition->ResetPerimeterFinder();
  }
  SetPerimeterFinderFactory(previous);
}

}  // namespace placement_explode_test
