// The add batches of a model with free layers, materials, scenes and definitions made here, and
// the removals under an open undo operation: an aborted operation brings back what was removed,
// whole and usable; without one the removed objects are freed at once.
#include "ApiTestSupport.h"
#include "Component.h"
#include "ComponentDefinition.h"
#include "DefinitionList.h"
#include "Edge.h"
#include "Face.h"
#include "Layer.h"
#include "LayerManager.h"
#include "Material.h"
#include "MaterialManager.h"
#include "PageList.h"
#include "PlandrixModel.h"
#include "Validity.h"
#include "Vertex.h"
#include "ViewPage.h"

#include <cstdio>
#include <memory>
#include <string>

#include <unistd.h>
#include <vector>

namespace model_batch_test {

using kestor::geometry::CPlane3d;
using kestor::geometry::CPoint3d;
using kestor::utils::kestor_ustring;

// The cast to the context base comes before the pointer loses its type in the reference: a base
// part may lie at another address than the whole object.
PDModelRef RefOf(CPlandrixModel* model) { return PDModelRef{static_cast<CModelContext*>(model)}; }
template <class Ref>
Ref RefOf(CEntity* entity) {
  // The parameter does the conversion to the entity base, for the same reason. A null entity gives
  // a reference whose pointer is null, which the tests use as the invalid entry.
  return Ref{entity};
}

// Builds a painted unit square at z = 0 out of free vertices, edges and a face, and adds it to the
// holder. The edges go in before the face that is bounded by them, and the face is painted when it
// already has its place.
CFace* AddSquare(CComponent& holder, CMaterial* material) {
  std::vector<CVertex*> corners{new CVertex(CPoint3d(0, 0, 0)), new CVertex(CPoint3d(1, 0, 0)),
                                new CVertex(CPoint3d(1, 1, 0)), new CVertex(CPoint3d(0, 1, 0))};
  std::vector<CEdge*> edges;
  // The remainder closes the ring: for i = 3 the edge runs from corner 3 to corner (3 + 1) % 4 =
  // 0. Neighbouring edges share a vertex object instead of two equal points.
  for (size_t i = 0; i < corners.size(); ++i) edges.push_back(new CEdge(corners[i], corners[(i + 1) % 4], false));
  // The normal points up, which fits the corners running counterclockwise as seen from above.
  auto* face = new CFace(4, edges.data(), CPlane3d(0, 0, 1, 0));
  for (CEdge* edge : edges) holder.Add(edge);
  holder.Add(face);
  face->SetMaterial(material);
  return face;
}

// A scene that uses every part of the model's state.
CViewPage* NewScene(const char* name) {
  return new CViewPage(kestor_ustring::FromUtf8(name), kestor_ustring(), 0xFF);
}

// Each test starts with a new model. What joins the model is left to it; what is meant to stay
// outside is registered with Loose, so that the leak check of the run finds nothing left over.
class ModelBatchTest : public api_test::ApiTest {
 protected:
  ModelBatchTest() : model(std::make_unique<CPlandrixModel>()) {}
  // The model goes first, then the entities it never took. An entity that joined the model must be
  // off the list by now, or it would be destroyed a second time here.
  ~ModelBatchTest() override {
    model.reset();
    for (CEntity* entity : loose) entity_test::EraseNow(entity);
  }
  // Returns the pointer with its own type, so that a new expression can be wrapped in place. The
  // order of the calls is the order in the list, and the scene batch test counts on that.
  template <class T>
  T* Loose(T* entity) {
    loose.push_back(entity);
    return entity;
  }
  // Looks the manager up through the model at each call, so it follows when a test replaces the
  // model.
  CLayerManager& Layers() { return *static_cast<CLayerManager*>(model->GetLayerManager()); }
  CMaterialManager& Materials() { return *model->GetRoot()->GetMaterialManager(); }
  CPageList& Scenes() { return *model->GetPages(); }
  // The names in list order with one blank between them, such as "Old A B", and "" for no scenes.
  // One comparison thus covers number, order and names.
  std::string SceneNames() {
    std::string names;
    for (const CPlandrixPage* page : Scenes().GetPages()) names += (names.empty() ? "" : " ") + page->GetName().ToUtf8();
    return names;
  }

  std::unique_ptr<CPlandrixModel> model;
  std::vector<CEntity*> loose;
};

// The batch is worked through entry by entry: layers before a null entry stay added although the
// call reports an error, and those after it are not reached.
TEST_F(ModelBatchTest, LayersJoinInOrderUpToANullEntry) {
  struct Case {
    const char* what;
    std::vector<int> entries;  // index into the new layers, -1 the invalid reference
    PDResult code;
    int added;
  };
  // In the middle case, entries 0, -1, 1, layer 0 joins, the null stops the batch and layer 1
  // stays out: one added, together with the error code.
  const Case cases[] = {
      {"all", {0, 1, 2}, PD_ERROR_NONE, 3},
      {"null first", {-1, 0, 1}, PD_ERROR_INVALID_INPUT, 0},
      {"null in the middle", {0, -1, 1}, PD_ERROR_INVALID_INPUT, 1},
      {"null last", {0, 1, -1}, PD_ERROR_INVALID_INPUT, 2},
      {"none", {}, PD_ERROR_NONE, 0},
  };
  for (const Case& c : cases) {
    // A new model for each case keeps the counts apart; the old one is destroyed together with the
    // layers that joined it.
    model = std::make_unique<CPlandrixModel>();
    std::vector<CLayer*> made{new CLayer, new CLayer, new CLayer};
    std::vector<PDLayerRef> batch;
    for (int entry : c.entries) batch.push_back(RefOf<PDLayerRef>(entry < 0 ? nullptr : made[static_cast<size_t>(entry)]));
    // Lies beyond the count that is passed. It gives the empty case an array to point to, and a
    // batch that read one entry too far would meet a null and return the error code.
    batch.push_back(PDLayerRef{nullptr});
    // A new model already has a layer of its own, so the growth is compared and not the count.
    const int32_t before = Layers().GetCount();
    EXPECT_EQ(PDModelAddLayers(RefOf(model.get()), c.entries.size(), batch.data()), c.code) << c.what;
    EXPECT_EQ(Layers().GetCount() - before, c.added) << c.what;
    for (CLayer* layer : made) {
      // Layers that joined belong to the model. The rest have no owner: with the null first, all
      // three are freed here.
      if (!Layers().Contains(layer)) entity_test::EraseNow(layer);
    }
  }
  // A layer of another model stays there: two managers would both destroy it.
  CPlandrixModel other;
  CLayer* theirs = static_cast<CLayerManager*>(other.GetLayerManager())->AddLayer(kestor_ustring(u"Theirs"));
  const PDLayerRef foreign[] = {RefOf<PDLayerRef>(theirs)};
  EXPECT_EQ(PDModelAddLayers(RefOf(model.get()), 1, foreign), PD_ERROR_INVALID_ARGUMENT);
  EXPECT_FALSE(Layers().Contains(theirs));
}

TEST_F(ModelBatchTest, OnlyFreeMaterialsJoinAndTheOthersMakeThePartialCode) {
  auto* free = new CMaterial;
  free->SetName(kestor_ustring(u"Stone"));
  auto* unnamed = new CMaterial;
  // Registered because the model must refuse it, so nobody else would free it.
  auto* kept = Loose(new CMaterial);  // an image's own material
  kept->SetEntityOwned(true);
  CLayer* layer = Layers().AddLayer(kestor_ustring(u"Walls"));
  CPlandrixModel other;
  auto* theirs = new CMaterial;
  other.GetRoot()->GetMaterialManager()->AddMaterial(theirs);

  // Unlike the layer batch, the null in the middle does not end the work: the unnamed material
  // after it still joins.
  const PDMaterialRef good[] = {RefOf<PDMaterialRef>(free), PDMaterialRef{nullptr}, RefOf<PDMaterialRef>(unnamed)};
  ASSERT_EQ(PDModelAddMaterials(RefOf(model.get()), 3, good), PD_ERROR_NONE) << "invalid entries are ignored";
  EXPECT_TRUE(Materials().Holds(free));
  EXPECT_TRUE(Materials().Holds(unnamed));
  EXPECT_FALSE(unnamed->GetName().empty()) << "named on the way in";
  // Four ways of not being free: owned by an entity, held by another model's manager, belonging to
  // a layer, and already in this very model.
  const PDMaterialRef refused[] = {RefOf<PDMaterialRef>(kept), RefOf<PDMaterialRef>(theirs),
                                   RefOf<PDMaterialRef>(layer->GetMaterial()), RefOf<PDMaterialRef>(free)};
  const int32_t before = Materials().GetCount();
  EXPECT_EQ(PDModelAddMaterials(RefOf(model.get()), 4, refused), PD_ERROR_PARTIAL_SUCCESS);
  // None of the four joined, and still the code is the one for partial success; a caller can't
  // conclude from it that something was added.
  EXPECT_EQ(Materials().GetCount(), before);
  EXPECT_EQ(theirs->GetParent(), other.GetRoot()->GetMaterialManager());
}

// Here a refused batch adds nothing, wherever the bad entry stands. The layer batch differs: it
// keeps what came before the error.
TEST_F(ModelBatchTest, ScenesAreCheckedAsABatchBeforeAnyIsAdded) {
  Scenes().AddPage(NewScene("Old"), -1);
  // The first two on the list on purpose: they stay free through the refused batches and are taken
  // off once the last batch has added them.
  CViewPage* a = Loose(NewScene("A"));
  CViewPage* b = Loose(NewScene("B"));
  CViewPage* twin = Loose(NewScene("A"));
  CViewPage* old = Loose(NewScene("Old"));
  const PDSceneRef none{nullptr};
  struct Case {
    const char* what;
    std::vector<PDSceneRef> batch;
    PDResult code;
  };
  // The third case clashes within the batch, A against its twin, and not with the model; the
  // fourth clashes with the scene Old that the model already has.
  const Case refused[] = {
      {"null first", {none, RefOf<PDSceneRef>(a)}, PD_ERROR_NULL_POINTER_INPUT},
      {"null last", {RefOf<PDSceneRef>(a), RefOf<PDSceneRef>(b), none}, PD_ERROR_NULL_POINTER_INPUT},
      {"two of one name", {RefOf<PDSceneRef>(a), RefOf<PDSceneRef>(b), RefOf<PDSceneRef>(twin)}, PD_ERROR_INVALID_ARGUMENT},
      {"a name in use", {RefOf<PDSceneRef>(a), RefOf<PDSceneRef>(old)}, PD_ERROR_INVALID_ARGUMENT},
  };
  for (const Case& c : refused) {
    EXPECT_EQ(PDModelAddScenes(RefOf(model.get()), c.batch.size(), c.batch.data()), c.code) << c.what;
    EXPECT_EQ(SceneNames(), "Old") << c.what;
  }
  // Appended as they are: no state of the model is taken.
  model->GetCamera()->SetFieldOfView(20.0);
  // Read after the model's camera was changed and before the call, so that a batch that filled its
  // scenes from the model would show as a difference.
  const double field = a->GetCamera().GetFieldOfView();
  const PDSceneRef batch[] = {RefOf<PDSceneRef>(a), RefOf<PDSceneRef>(b)};
  ASSERT_EQ(PDModelAddScenes(RefOf(model.get()), 2, batch), PD_ERROR_NONE);
  // A and B belong to the model now. Left on the list, they would be erased again after the model
  // destroyed them.
  loose.erase(loose.begin(), loose.begin() + 2);
  EXPECT_EQ(SceneNames(), "Old A B");
  EXPECT_EQ(a->GetCamera().GetFieldOfView(), field);
}

TEST_F(ModelBatchTest, ASingleSceneIsFilledFromTheModelAndInsertedAtItsIndex) {
  Scenes().AddPage(NewScene("First"), -1);
  Scenes().AddPage(NewScene("Last"), -1);
  model->GetCamera()->SetFieldOfView(20.0);
  CViewPage* middle = NewScene("Middle");
  int used = -1;
  // Index 1 lies between First at 0 and Last at 1, so Last moves to 2. The index really used comes
  // back through the last argument.
  ASSERT_EQ(PDModelAddScene(RefOf(model.get()), 1, RefOf<PDSceneRef>(middle), &used), PD_ERROR_NONE);
  EXPECT_EQ(used, 1);
  EXPECT_EQ(SceneNames(), "First Middle Last");
  EXPECT_DOUBLE_EQ(middle->GetCamera().GetFieldOfView(), 20.0) << "the model's camera";
  // An index of -1 appends, and the output for the index may be null.
  ASSERT_EQ(PDModelAddScene(RefOf(model.get()), -1, RefOf<PDSceneRef>(NewScene("End")), nullptr), PD_ERROR_NONE);
  EXPECT_EQ(SceneNames(), "First Middle Last End");
  // Takes the name of a scene in the list, so the call refuses it and it remains the test's to
  // free.
  CViewPage* clash = Loose(NewScene("Last"));
  EXPECT_EQ(PDModelAddScene(RefOf(model.get()), 0, RefOf<PDSceneRef>(clash), &used), PD_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(SceneNames(), "First Middle Last End");
  // The code for a null scene differs from that of the batch, which answers with
  // PD_ERROR_NULL_POINTER_INPUT.
  EXPECT_EQ(PDModelAddScene(RefOf(model.get()), 0, PDSceneRef{nullptr}, &used), PD_ERROR_INVALID_INPUT);
}

TEST_F(ModelBatchTest, ADefinitionWhoseNameIsTakenJoinsRenamed) {
  model->CreateDefinition(kestor_ustring(u"Door"), 0);
  CComponentDefinition* free = CComponentDefinition::Create(kestor_ustring(u"door"), 0);
  // The null entry and the model's own root are passed over without touching the result; only the
  // middle entry joins.
  const PDComponentDefinitionRef batch[] = {PDComponentDefinitionRef{nullptr}, RefOf<PDComponentDefinitionRef>(free),
                                            RefOf<PDComponentDefinitionRef>(model->GetRoot())};
  ASSERT_EQ(PDModelAddComponentDefinitions(RefOf(model.get()), 3, batch), PD_ERROR_NONE);
  EXPECT_TRUE(model->GetRoot()->GetDefinitionList()->Contains(free));
  // "door" clashes with "Door", so the comparison of names ignores case. The new name keeps the
  // spelling given and gets a number.
  EXPECT_EQ(free->GetName().ToUtf8(), "door1");
  EXPECT_EQ(PDModelAddComponentDefinitions(RefOf(model.get()), 1, nullptr), PD_ERROR_NULL_POINTER_INPUT);
}

// A scene added alone takes the layers' visibility for new scenes: a shown layer that new scenes
// hide is listed as one the scene hides.
TEST_F(ModelBatchTest, ASingleSceneTakesTheLayersDefaultsForNewScenes) {
  CLayer* layer = Layers().AddLayer(kestor_ustring(u"Hidden in new scenes"));
  // Set before the scene is added, since the hidden layers are worked out during that call.
  layer->SetBehavior(LAYER_HIDDEN_IN_NEW_SCENES);
  CViewPage* scene = NewScene("New");
  ASSERT_EQ(PDModelAddScene(RefOf(model.get()), -1, RefOf<PDSceneRef>(scene), nullptr), PD_ERROR_NONE);
  EXPECT_EQ(scene->GetHiddenLayers(), std::vector<CLayer*>{layer});
}

// A definition made apart joins with what it uses: the material of its painted face and its layer
// become the model's, and everything it holds has a persistent id; saved and loaded with the
// check on, nothing is missing or repaired.
TEST_F(ModelBatchTest, AnAddedDefinitionBringsItsMaterialsAndLayersAndGetsPersistentIds) {
  CComponentDefinition* free = CComponentDefinition::Create(kestor_ustring(u"Painted"), 0);
  auto* red = new CMaterial;
  red->SetName(kestor_ustring(u"Red"));
  red->SetColor(kestor::utils::CColor::FromRGBA(255, 0, 0, 255));
  // Material and layer first go to the definition's own managers, as it has no model yet whose
  // managers could hold them.
  free->GetMaterialManager()->AddMaterial(red);
  CLayer* own = static_cast<CLayerManager*>(free->GetLayerManager())->AddLayer(kestor_ustring(u"Trim"));
  CFace* face = AddSquare(*free, red);
  face->SetLayer(own);
  const PDComponentDefinitionRef batch[] = {RefOf<PDComponentDefinitionRef>(free)};
  ASSERT_EQ(PDModelAddComponentDefinitions(RefOf(model.get()), 1, batch), PD_ERROR_NONE);

  ASSERT_NE(face->GetMaterial(), nullptr);
  // Asks for membership and name and not for the pointer red, which leaves open whether the object
  // moved or one of the same name took its place.
  EXPECT_TRUE(Materials().ContainsMaterial(static_cast<CMaterial*>(face->GetMaterial())));
  EXPECT_EQ(static_cast<CMaterial*>(face->GetMaterial())->GetName().ToUtf8(), "Red");
  ASSERT_NE(face->GetLayer(), nullptr);
  EXPECT_EQ(Layers().FindLayerByName(kestor_ustring(u"Trim")), face->GetLayer());
  EXPECT_EQ(free->GetMaterialManager()->GetCount(), 0);
  EXPECT_NE(free->GetPersistentId(), 0u);
  // The walk goes over raw slots, and a slot can hold the marker in place of an element. It must
  // be skipped before anything is read through the pointer.
  for (CDrawingElement* element : EntitySlots(free->GetEntities())) {
    if (element == OrderedSet<CDrawingElement*>::Marker()) continue;
    EXPECT_NE(element->GetPersistentId(), 0u);
    // Vertices are reached through their edges. The four edges form a ring, so their start
    // vertices are all four corners.
    if (auto* edge = dynamic_cast<CEdge*>(element)) {
      EXPECT_NE(edge->GetStartVertex()->GetPersistentId(), 0u);
    }
  }

  // The problem text is shared by all checks and has to be emptied first, or it could show what an
  // earlier one found.
  ClearValidityProblems();
  EXPECT_EQ(model->CheckModelValidity(kValidityReport, true), 0);
  EXPECT_EQ(GetValidityProblems().ToUtf8(), "");
  // The process id keeps test runs going on at the same time from writing to one file.
  const std::string path = ::testing::TempDir() + "adopted-definition-" + std::to_string(::getpid()) + ".plm";
  ASSERT_TRUE(model->SaveToPath(kestor_ustring::FromUtf8(path.c_str())));
  EXPECT_TRUE(model->IsValid());
  auto loaded = std::make_unique<CPlandrixModel>();
  ClearValidityProblems();
  ASSERT_TRUE(loaded->LoadFromPath(kestor_ustring::FromUtf8(path.c_str())));
  std::remove(path.c_str());
  EXPECT_EQ(loaded->CheckModelValidity(kValidityReport, true), 0);
  EXPECT_EQ(GetValidityProblems().ToUtf8(), "");
  const auto* red2 = static_cast<const CMaterial*>(
      loaded->GetRoot()->GetMaterialManager()->FindMaterialByName(kestor_ustring(u"Red")));
  ASSERT_NE(red2, nullptr);
  EXPECT_EQ(red2->GetColor(), kestor::utils::CColor::FromRGBA(255, 0, 0, 255));
}

// --- removals and undo ---------------------------------------------------------------------------

TEST_F(ModelBatchTest, AnAbortedOperationBringsARemovedMaterialBackWholeAndInUse) {
  auto* brick = new CMaterial;
  brick->SetName(kestor_ustring(u"Brick"));
  Materials().AddMaterial(brick);
  CFace* face = AddSquare(*model->GetRoot(), brick);
  // Makes sure that the face really uses the material; otherwise the null material after the
  // removal would prove nothing.
  ASSERT_GT(brick->GetUseCount(), 0);

  CUndoManager& undo = *model->GetUndoManager();
  // The model's manager is made the current one before the operation starts, so that the removal
  // is recorded where Abort looks for it.
  SetCurrentUndoManager(&undo);
  ASSERT_NE(undo.Start(200, kestor_ustring(u"Caller"), false, false), nullptr);
  PDMaterialRef batch[] = {RefOf<PDMaterialRef>(brick)};
  ASSERT_EQ(PDModelRemoveMaterials(RefOf(model.get()), 1, batch), PD_ERROR_NONE);
  EXPECT_FALSE(Materials().Holds(brick));
  EXPECT_EQ(face->GetMaterial(), nullptr);
  undo.Abort(0, true);

  // Stops the test on failure, because the lines below read through brick, which might no longer
  // exist.
  ASSERT_TRUE(Materials().Holds(brick)) << "back in the manager";
  EXPECT_EQ(brick->GetName().ToUtf8(), "Brick");
  EXPECT_EQ(face->GetMaterial(), brick);
  // The lookup by name must find it as well, not just the list of held materials.
  EXPECT_EQ(Materials().FindMaterialByName(kestor_ustring(u"Brick")), brick);
}

TEST_F(ModelBatchTest, AnAbortedOperationBringsARemovedSceneBackIntoTheList) {
  CViewPage* scene = NewScene("Kept");
  Scenes().AddPage(scene, -1);
  CUndoManager& undo = *model->GetUndoManager();
  SetCurrentUndoManager(&undo);
  ASSERT_NE(undo.Start(200, kestor_ustring(u"Caller"), false, false), nullptr);
  PDSceneRef batch[] = {RefOf<PDSceneRef>(scene)};
  ASSERT_EQ(PDModelRemoveScenes(RefOf(model.get()), 1, batch), PD_ERROR_NONE);
  EXPECT_EQ(SceneNames(), "");
  undo.Abort(0, true);
  EXPECT_EQ(SceneNames(), "Kept");
  // Read through the old pointer: the same object is back, not a copy of it.
  EXPECT_EQ(scene->GetName().ToUtf8(), "Kept");
}

// With recording on and no operation open, nothing would ever delete what the batches erase: the
// leak check of the test run fails unless they are freed at once.
TEST_F(ModelBatchTest, WithoutAnOpenOperationRemovedObjectsAreFreed) {
  // The case needs recording on with no operation started; with recording off it would show
  // nothing about what the batches do here.
  ASSERT_TRUE(IsUndoRecordingOn());
  auto* brick = new CMaterial;
  Materials().AddMaterial(brick);
  // The material is in use when it is removed, and so is the definition below through its placed
  // instance.
  AddSquare(*model->GetRoot(), brick);
  Scenes().AddPage(NewScene("Gone"), -1);
  CLayer* walls = Layers().AddLayer(kestor_ustring(u"Walls"));
  CComponentDefinition* door = model->CreateDefinition(kestor_ustring(u"Door"), 0);
  model->GetRoot()->Add(door->CreateInstance());

  const PDMaterialRef materials[] = {RefOf<PDMaterialRef>(brick)};
  const PDSceneRef scenes[] = {RefOf<PDSceneRef>(Scenes().GetPage(0))};
  PDLayerRef layers[] = {RefOf<PDLayerRef>(walls)};
  PDComponentDefinitionRef definitions[] = {RefOf<PDComponentDefinitionRef>(door)};
  // The removals take arrays that are not const, hence the casts.
  EXPECT_EQ(PDModelRemoveMaterials(RefOf(model.get()), 1, const_cast<PDMaterialRef*>(materials)), PD_ERROR_NONE);
  EXPECT_EQ(PDModelRemoveScenes(RefOf(model.get()), 1, const_cast<PDSceneRef*>(scenes)), PD_ERROR_NONE);
  EXPECT_EQ(PDModelRemoveLayers(RefOf(model.get()), 1, layers), PD_ERROR_NONE);
  EXPECT_EQ(PDModelRemoveComponentDefinitions(RefOf(model.get()), 1, definitions), PD_ERROR_NONE);
  EXPECT_TRUE(IsUndoRecordingOn()) << "switched on again";
  EXPECT_EQ(Scenes().GetCount(), 0);
  // Walls is gone; the one left is the layer the model had from the start.
  EXPECT_EQ(Layers().GetCount(), 1);
  EXPECT_EQ(model->GetRoot()->GetDefinitionList()->GetCount(), 0);
}

}  // namespace model_batch_test

