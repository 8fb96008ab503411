// The model document: its parts and default camera, the active model around creation, reset and
// deletion, reference counting, the active edit path, the options cloned per model, the class
// record, and the interfaces of the lower layers reached through their own calls.
#include "ModelFileTestSupport.h"
#include "../../../presentation/tests/StyleTestSupport.h"

#include "Attribute.h"
#include "Component.h"
#include "ComponentBehavior.h"
#include "ComponentCS.h"
#include "ComponentDefinition.h"
#include "ComponentInstance.h"
#include "ConstructionGeometry.h"
#include "ContributorManager.h"
#include "DefinitionList.h"
#include "Dib.h"
#include "OrderedSet.h"
#include "FileFormatVersion.h"
#include "FileLogger.h"
#include "FontManager.h"
#include "Layer.h"
#include "LayerManager.h"
#include "LineStyleManager.h"
#include "Material.h"
#include "MaterialManager.h"
#include "OptionsManager.h"
#include "OperationScope.h"
#include "OptionsProvider.h"
#include "PIDManager.h"
#include "PageList.h"
#include "ScopedEnvironment.h"
#include "Validity.h"
#include "ViewPage.h"
#include "PlmStyleManager.h"
#include "RenderingOptions.h"
#include "SectionPlane.h"
#include "ShadowInfo.h"
#include "SketchCS.h"
#include "TextStyle.h"
#include "Texture.h"
#include "UndoManager.h"
#include "UndoOperation.h"
#include "UnitsOptions.h"
#include "VersionMap.h"
#include "VertexNormals.h"
#include "DrawingHelper.h"
#include "Edge.h"
#include "Thumbnail.h"
#include "UndoRecording.h"
#include "Vertex.h"
#include "Watermark.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

#include <unistd.h>

namespace plandrix_model_test {

using Lines = std::vector<std::string>;
using kestor::geometry::CPoint3d;
using kestor::utils::kestor_ustring;

// Adds nothing of its own. NewModel and Forget come from the shared fixture, which also disposes
// of the models it made.
class PlandrixModelTest : public model_test::ModelTest {};

TEST_F(PlandrixModelTest, ANewModelHasEveryPartAndTheDefaultCamera) {
  CPlandrixModel* model = NewModel();
  ASSERT_NE(model->GetRoot(), nullptr);
  // The parts hold a pointer back to their model. It is compared with this very model, since a
  // part built while another model was active could point at the wrong one.
  EXPECT_EQ(model->GetRoot()->GetModel(), model);
  EXPECT_NE(model->GetBehavior(), nullptr);
  ASSERT_NE(model->GetAxes(), nullptr);
  EXPECT_EQ(model->GetAxes()->GetOwningModel(), model);
  ASSERT_NE(model->GetModelRenderingOptions(), nullptr);
  EXPECT_EQ(model->GetModelRenderingOptions()->GetOwningModel(), model);
  ASSERT_NE(model->GetShadowInfo(), nullptr);
  EXPECT_EQ(model->GetShadowInfo()->GetOwningModel(), model);
  EXPECT_NE(model->GetOptionsManager(), nullptr);
  EXPECT_NE(model->GetSceneList(), nullptr);
  EXPECT_NE(model->GetWatermarkManager(), nullptr);
  EXPECT_NE(model->GetStyleManager(), nullptr);
  ASSERT_NE(model->GetSchemaManager(), nullptr);
  EXPECT_EQ(model->GetSchemaManager()->GetSchemaModel(), model);
  EXPECT_NE(model->GetFonts(), nullptr);
  ASSERT_NE(model->GetTextStyleObject(), nullptr);
  EXPECT_NE(model->GetTextStyleObject()->PeekFont(), nullptr) << "the text style made its fonts through the model";
  EXPECT_NE(model->GetDimensionStyle(), nullptr);
  EXPECT_NE(model->GetContributorManager(), nullptr);
  ASSERT_NE(model->GetPIDManager(), nullptr);
  // Still 1 after the parts are made, which is also the value a reset goes back to.
  EXPECT_EQ(model->GetPIDManager()->GetNextId(), 1u);
  ASSERT_NE(model->GetLineStyleManager(), nullptr);
  EXPECT_GT(model->GetLineStyleManager()->GetCount(), 0) << "the built-in dash patterns";
  ASSERT_NE(model->GetUndoManager(), nullptr);
  EXPECT_EQ(model->GetUndoManager()->GetMaximumDepth(), 100);
  EXPECT_EQ(model->GetUndoManager()->GetModel(), model);
  EXPECT_EQ(GetCurrentUndoManager(), model->GetUndoManager()) << "the first manager becomes the current one";
  EXPECT_TRUE(model->GetUndoManager()->ContainsListener(model->GetContributorManager()));
  EXPECT_TRUE(model->GetUndoManager()->ContainsListener(model));
  EXPECT_FALSE(model->GetSelection().NotificationsDisabled());
  EXPECT_EQ(model->GetAttributeContainer(), nullptr) << "made on first use";
  // A model starts with one reference, so a single Release deletes it.
  EXPECT_EQ(model->GetRefCount(), 1);

  const CComponentCS* axes = model->GetComponentAxes();
  ASSERT_NE(axes, nullptr);
  EXPECT_EQ(axes->GetValue(), 0);
  EXPECT_FALSE(axes->GetFlag1());
  EXPECT_TRUE(axes->GetFlag2());
  EXPECT_FALSE(axes->GetFlag3());
  EXPECT_FALSE(axes->GetFlag4());
  EXPECT_DOUBLE_EQ(axes->GetSize(), 1.0 / 15.0);
  // An empty box is held inside out, with the minimum at 1e30 and the maximum at -1e30. Any
  // ordinary point lies below the one and above the other.
  EXPECT_EQ(axes->GetBounds().xmin, 1e30);
  EXPECT_EQ(axes->GetBounds().xmax, -1e30);

  const CCamera& camera = *model->GetCamera();
  // The default eye stands 500 up the z axis and looks straight down at the origin, with y as the
  // up direction.
  EXPECT_DOUBLE_EQ(camera.GetEye().z, 500.0);
  EXPECT_DOUBLE_EQ(camera.GetEye().x, 0.0);
  EXPECT_DOUBLE_EQ(camera.GetTarget().z, 0.0);
  EXPECT_DOUBLE_EQ(camera.GetUp().y, 1.0);
  EXPECT_TRUE(camera.IsPerspective());
  EXPECT_DOUBLE_EQ(camera.GetFieldOfView(), 30.0);
  EXPECT_DOUBLE_EQ(camera.GetOrthographicHeight(), 133.0);
  EXPECT_DOUBLE_EQ(camera.GetNearClip(), 1.0);
  EXPECT_DOUBLE_EQ(camera.GetFarClip(), 1000.0);
  EXPECT_DOUBLE_EQ(camera.GetAspectRatio(), 0.0);
}

TEST_F(PlandrixModelTest, AnImportedModelKeepsNoUndoManagerAndStaysQuiet) {
  CPlandrixModel* imported = NewModel(true);
  EXPECT_TRUE(imported->IsImported());
  EXPECT_EQ(imported->GetUndoManager(), nullptr);
  // Callers that look up the undo manager of a model have to expect null, as an imported model has
  // none.
  EXPECT_EQ(GetModelUndoManager(imported), nullptr);
  EXPECT_EQ(GetCurrentUndoManager(), nullptr);
  EXPECT_TRUE(imported->GetSelection().NotificationsDisabled());
  auto* layers = dynamic_cast<CLayerManager*>(imported->GetLayerManager());
  ASSERT_NE(layers, nullptr);
  EXPECT_FALSE(layers->GetNotify());
  EXPECT_NE(imported->GetContributorManager(), nullptr);

  // The contrast: an ordinary model's layer manager does notify, so the silence above comes from
  // the import and not from a default.
  CPlandrixModel* ordinary = NewModel();
  EXPECT_TRUE(dynamic_cast<CLayerManager*>(ordinary->GetLayerManager())->GetNotify());
}

TEST_F(PlandrixModelTest, CreationMakesTheModelActiveOnlyWhileItBuildsItsParts) {
  model_test::ModelNotices notices;
  CPlandrixModel* first = NewModel();
  // Building made the model active for a while, and nothing was active before, so nothing is
  // active now. The two notices counted below are the switch to the model and the switch back.
  EXPECT_EQ(GetActiveModel(), nullptr);
  // The posts name the model by pointer; it is named once it exists.
  ASSERT_EQ(notices.lines.size(), 2u);
  notices.Name(first, "first");
  notices.lines.clear();

  first->Activate();
  EXPECT_EQ(GetActivePlandrixModel(), first);
  CPlandrixModel* second = NewModel();
  notices.Name(second, "second");
  EXPECT_EQ(GetActivePlandrixModel(), first) << "the previous active model is back";
  // The first entry is the activation. Building the second model switches from the first to it and
  // back again; "?" stands for the second because it had no name yet when the posts came.
  EXPECT_EQ(notices.lines, (Lines{"switch null first", "switch first ?", "switch ? first"}));
  EXPECT_EQ(GetCurrentUndoManager(), first->GetUndoManager()) << "restoring the active model restores its manager";

  notices.lines.clear();
  second->Reset();
  // Creation switches the active model for its duration, but a reset posts nothing at all.
  EXPECT_EQ(notices.lines, Lines{}) << "a reset keeps the active model";
  EXPECT_EQ(GetActivePlandrixModel(), first);

  // Deleting the active model: its deletion, then the switch to none.
  Forget(first);
  // Deleted directly, without Release. The fixture has to forget the model first, or it would
  // dispose of it a second time.
  delete first;
  EXPECT_EQ(notices.lines, (Lines{"delete first", "switch first null"}));
  EXPECT_EQ(GetActiveModel(), nullptr);
}

TEST_F(PlandrixModelTest, TheActiveModelScopeRestoresThePreviousModelWhenAConstructorThrows) {
  CPlandrixModel* model = NewModel();
  model->Activate();
  CPlandrixModel* other = NewModel();
  try {
    ActiveModelScope scope(other);
    EXPECT_EQ(GetActivePlandrixModel(), other);
    // Leaves the block the hard way, so only the destructor of the scope can bring the previous
    // model back.
    throw std::runtime_error("a part failed");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(GetActivePlandrixModel(), model);
}

TEST_F(PlandrixModelTest, ReleaseAtZeroDeletesAndTheRecordCreatesAnOrdinaryModel) {
  model_test::ModelNotices notices;
  const kestor::mfc::CRuntimeClass* record = kestor::mfc::FindRuntimeClass("CPlandrixModel");
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->m_wSchema, kestor::mfc::VersionableSchema(29));
  EXPECT_STREQ(record->m_pBaseClass->m_lpszClassName, "CObject");
  // This model does not come from NewModel, so the fixture does not know it and the test has to
  // release it.
  auto* model = dynamic_cast<CPlandrixModel*>(record->CreateObject());
  ASSERT_NE(model, nullptr);
  EXPECT_FALSE(model->IsImported());
  EXPECT_NE(model->GetUndoManager(), nullptr);
  notices.Name(model, "m");
  notices.lines.clear();
  // The count goes from 1 to 2, then back to 1 with no notice, and the last Release takes it to 0
  // and deletes the model. After that the pointer must not be used; the notices were given its
  // name beforehand.
  EXPECT_EQ(model->AddRef(), 2);
  EXPECT_EQ(model->Release(), 1);
  EXPECT_EQ(notices.lines, Lines{});
  const bool recording = IsUndoRecordingOn();
  EXPECT_EQ(model->Release(), 0);
  EXPECT_EQ(IsUndoRecordingOn(), recording) << "suspended only while the model goes";
  // Only the first notice is compared, since the deletion has to be told before anything else.
  EXPECT_EQ(notices.lines.front(), "delete m");

  const int32_t targets[] = {3000, 4000, 5000, 6000, 7000, 8000, 13000, 14000, 15000, 16000, 17000, 18000, 19000};
  // Read in pairs with the targets above: 6000 goes with version 18 and 19000 with version 29, the
  // one in the class record. A version may span several targets, as 22 does for 7000, 8000 and
  // 13000. The loop runs over the targets, so both arrays have to grow together.
  const int32_t versions[] = {10, 12, 12, 18, 22, 22, 22, 24, 24, 25, 26, 28, 29};
  for (std::size_t i = 0; i < std::size(targets); ++i) {
    const kestor::mfc::CVersionMap* map = kestor::mfc::GetRegisteredVersionMap(targets[i]);
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->GetVersion("CPlandrixModel"), versions[i]) << targets[i];
  }
}

// A presentation class that hears erasures and resets through the model's undo manager.
class ResetListener final : public IModelChangeListener {
 public:
  void OnErased(CEntity*) override { ++erased; }
  void OnModelReset() override { ++resets; }
  int erased = 0;
  int resets = 0;
};

TEST_F(PlandrixModelTest, ResetEmptiesTheModelAndKeepsItsParts) {
  CPlandrixModel* model = NewModel();
  ResetListener listener;
  ASSERT_TRUE(model->AddModelChangeListener(&listener));
  // The addresses of two parts are kept to show later that the reset empties the parts and does
  // not replace them.
  CComponent* root = model->GetRoot();
  CTextStyle* textStyle = model->GetTextStyleObject();
  // From here to the commit each value is moved away from its default, so that the checks after
  // the reset cannot pass by accident.
  root->AddEntity(new CConstructionPoint(CPoint3d(1, 2, 3)));
  model->SetName(u"Before");
  model->SetGuid(kestor::utils::GUID{1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}});
  model->GetPIDManager()->SetNextId(50);
  model->GetCamera()->SetFieldOfView(60.0);
  model->GetComponentAxes()->SetValue(7);
  CUndoManager* undo = model->GetUndoManager();
  undo->Start(7, u"Edit", false, false);
  undo->Commit(0x400, false);
  EXPECT_EQ(model->GetOperationCount(), 1) << "the model's own listener counts commits";

  model->Reset();
  EXPECT_EQ(listener.resets, 1);
  // The committed edit above is gone from the history. Its records would refer to content the
  // reset has dropped.
  EXPECT_EQ(undo->GetUndoCount(), 0);
  EXPECT_EQ(model->GetOperationCount(), 0);
  EXPECT_EQ(model->GetRoot(), root);
  EXPECT_EQ(model->GetTextStyleObject(), textStyle);
  EXPECT_EQ(root->GetEntityCount(), 0);
  EXPECT_EQ(model->GetName(), kestor_ustring());
  EXPECT_EQ(model->GetGuid().Data1, 0u);
  EXPECT_EQ(model->GetPIDManager()->GetNextId(), 1u);
  EXPECT_DOUBLE_EQ(model->GetCamera()->GetFieldOfView(), 30.0);
  EXPECT_EQ(model->GetComponentAxes()->GetValue(), 0);
  EXPECT_TRUE(model->GetContributorManager()->IsEnabled()) << "switched off only for the reset";
  // The listener lives on the stack, so it has to be taken off before the test ends. The second
  // reset proves that this worked: the count stays at 1.
  model->RemoveModelChangeListener(&listener);
  model->Reset();
  EXPECT_EQ(listener.resets, 1) << "a removed listener hears nothing";
}

TEST_F(PlandrixModelTest, ActivationTracesTheTitleWithItsPercentSignsKept) {
  CPlandrixModel* model = NewModel();
  // Used as a format string, this title would break: "% d" in "50% done" reads as a conversion.
  // The title has to be passed on as an argument.
  model->SetTitle(u"50% done");
  // The process id in the name keeps test processes that run side by side out of each other's log.
  kestor::utils::CFileLogger::Instance().Start(
      kestor_ustring::FromUtf8String("model-activate-test-" + std::to_string(getpid())));
  model->Activate();
  const std::string path = kestor::utils::CFileLogger::Instance().GetFilePath().ToUtf8();
  std::stringstream text;
  {
    // Read while the logger is still running, so the line has to be in the file by the time
    // Activate returns.
    std::ifstream in(path, std::ios::binary);
    text << in.rdbuf();
  }
  kestor::utils::CFileLogger::Instance().Stop();
  EXPECT_NE(text.str().find("Activate document: 50% done\n"), std::string::npos) << text.str();
  EXPECT_EQ(GetActivePlandrixModel(), model);
}

TEST_F(PlandrixModelTest, TheActivePathEndsInALeafOrAnInstance) {
  CPlandrixModel* model = NewModel();
  CComponentDefinition* definition = model->CreateDefinitionNamed(u"Box");
  ASSERT_NE(definition, nullptr);
  EXPECT_EQ(model->CreateDefinitionNamed(u"Box")->GetName(), kestor_ustring(u"Box#1")) << "names are made unique";
  CComponentInstance* instance = definition->CreateInstance();
  model->GetRoot()->AddEntity(instance);
  // The point belongs to the test and is not added to the model. A path takes it all the same, as
  // its last element.
  entity_test::Owned<CConstructionPoint> leaf(new CConstructionPoint(CPoint3d(0, 0, 0)));

  EXPECT_EQ(model->GetActiveComponent(), model->GetRoot()) << "an empty path is the root";
  EXPECT_EQ(model->GetActiveInstance(), nullptr);
  model->PushActivePath(instance);
  EXPECT_EQ(model->GetActiveInstance(), instance);
  // With an instance last in the path, the component being edited is the definition it places, not
  // the instance itself.
  EXPECT_EQ(model->GetActiveComponent(), definition);
  model->PushActivePath(leaf.get());
  EXPECT_EQ(model->GetActiveEditPath().GetFullDepth(), 2);
  EXPECT_EQ(model->GetActiveInstance(), nullptr) << "the last element is a leaf, not an instance";
  // With a leaf last there is no active instance, so the active component falls back to the root.
  // The definition is still on the path, as the next line shows, because that question looks at
  // the whole path and not just at its end.
  EXPECT_EQ(model->GetActiveComponent(), model->GetRoot());
  EXPECT_TRUE(model->IsOnActivePath(definition));
  model->PopActivePath();
  EXPECT_EQ(model->GetActiveInstance(), instance) << "the leaf goes first";
  // The path is asked for through the base class, the only view of the model that the lower layers
  // have.
  const IActiveEditPath* path = GetActiveEditPath(static_cast<CModelContext*>(model));
  ASSERT_NE(path, nullptr);
  EXPECT_EQ(path->GetActiveComponent(), definition);
  EXPECT_TRUE(path->IsOnActivePath(definition)) << "the annotation layer asks through the path";
  model->ClearActivePath();
  EXPECT_FALSE(model->IsOnActivePath(definition));
  EXPECT_FALSE(path->IsOnActivePath(definition));
  EXPECT_EQ(model->GetActiveComponent(), model->GetRoot());
}

TEST_F(PlandrixModelTest, EachModelClonesTheOptionsPrototypes) {
  CPlandrixModel* first = NewModel();
  CPlandrixModel* second = NewModel();
  const COptionsManager* prototypes = GetOptionsPrototype();
  ASSERT_NE(prototypes, nullptr);
  ASSERT_NE(first->GetOptionsManager(), second->GetOptionsManager());
  ASSERT_EQ(first->GetOptionsManager()->GetCount(), prototypes->GetCount());
  // For each option the name has to agree and the object has to differ. A shared object would let
  // a change in one model reach the prototypes and the models made later.
  for (int32_t i = 0; i < prototypes->GetCount(); ++i) {
    EXPECT_EQ(first->GetOptionsManager()->GetAt(i)->GetName(), prototypes->GetAt(i)->GetName());
    EXPECT_NE(first->GetOptionsManager()->GetAt(i), prototypes->GetAt(i));
  }
  ASSERT_NE(first->GetUnitsOptions(), nullptr);
  EXPECT_NE(first->GetUnitsOptions(), second->GetUnitsOptions());
  ASSERT_NE(first->GetNamedOptions(), nullptr);
  // Set by name through the manager, the value is read back through the typed getter. Both have to
  // lead to the same object, and the second model has to stay without the key.
  first->GetOptionsManager()->SetOption(u"NamedOptions", u"Key", kestor::utils::CTypedValue(int32_t{5}));
  EXPECT_EQ(first->GetNamedOptions()->GetValue(u"Key").ToInt(), 5);
  EXPECT_EQ(second->GetNamedOptions()->GetValue(u"Key").GetType(), kestor::utils::CTypedValue::kEmpty);
}

TEST_F(PlandrixModelTest, TheLowerLayersReachTheModelThroughTheirOwnCalls) {
  CPlandrixModel* model = NewModel();
  auto* context = static_cast<CModelContext*>(model);
  EXPECT_EQ(AsPresentationModel(context), model);
  // The model is held as a context here, and the cast goes sideways to another interface of the
  // same object. This works only as long as the model class implements both.
  EXPECT_EQ(dynamic_cast<IPageListModel*>(context)->GetPageList(), model->GetSceneList());
  EXPECT_EQ(dynamic_cast<IPidManagerModel*>(context)->GetPIDManager(), model->GetPIDManager());
  EXPECT_EQ(dynamic_cast<IPidModel*>(context)->GetRootContent(), model->GetRoot());
  EXPECT_EQ(GetModelUndoManager(context), model->GetUndoManager());
  ASSERT_NE(model->GetUndoManager(), nullptr);
  model->Activate();

  // Fonts: the active model's manager and text style, and the references its styles hold.
  EXPECT_EQ(GetActiveFontManager(), model->GetFonts());
  EXPECT_EQ(GetActiveTextStyle(), model->GetTextStyleObject());
  EXPECT_EQ(dynamic_cast<IFontModel*>(context)->GetDimensionStyle(), model->GetDimensionStyle());
  CFontManager::FontCounts counts;
  CFontManager::CountFontReferences(*model, CFontManager::kCountLevelCheck, counts);
  EXPECT_EQ(counts.count(model->GetTextStyleObject()->PeekFont()), 1u);
  EXPECT_EQ(model->GetComponentCount(), 1) << "the root, no definitions";

  // Schemas: another model's manager imports from this one as its model.
  CPlandrixModel* other = NewModel();
  // The source has no schemas, so the import succeeds and brings nothing.
  EXPECT_TRUE(other->GetSchemaManager()->ImportSchemasFrom(model));
  EXPECT_EQ(other->GetSchemaManager()->GetCount(), 0);

  // Section planes: activated through the model, dropped by the plane's own removal.
  auto* plane = new CSectionPlane;
  CComponent* root = model->GetRoot();
  // The plane is placed in the root before it is made active, and the root is where the active
  // plane is then found.
  root->AddEntity(plane);
  model->SetActiveSectionPlane(plane);
  EXPECT_EQ(root->GetActiveSectionPlane(), plane);
  EXPECT_EQ(model->GetActiveSectionPlane(), plane);
  std::vector<CDrawingElement*> planes;
  model->GetActiveSectionPlanes(planes);
  EXPECT_EQ(planes, std::vector<CDrawingElement*>{plane});
  {
    UndoRecordingSuspendScope quiet;
    // Removing the plane has to clear the root's pointer to it, which would otherwise name a plane
    // that is no longer there.
    plane->RemoveFromComponent(root);
  }
  EXPECT_EQ(root->GetActiveSectionPlane(), nullptr);

  // Layers: hiding one drops what is selected on it.
  auto* layers = dynamic_cast<CLayerManager*>(model->GetLayerManager());
  CLayer* layer = layers->AddLayer(u"Hidden soon");
  auto* point = new CConstructionPoint(CPoint3d(1, 1, 1));
  root->AddEntity(point);
  point->SetLayer(layer);
  // The id comes from adding the point to the root; the test has not set one.
  EXPECT_NE(point->GetPersistentId(), 0u) << "the model gave the element an id";
  model->GetSelection().Add(point, true);
  ASSERT_TRUE(point->IsSelected());
  // A hidden element must not stay selected, so both sides are checked below: the selection is
  // empty and the point no longer counts itself as selected.
  layers->SetLayerHidden(layer, true);
  EXPECT_TRUE(model->GetSelection().IsEmpty());
  EXPECT_FALSE(point->IsSelected());
}

TEST_F(PlandrixModelTest, PurgeDropsWhatNothingUsesInOneOperation) {
  CPlandrixModel* model = NewModel();
  CComponentDefinition* placed = model->CreateDefinitionNamed(u"Placed");
  model->CreateDefinitionNamed(u"Unused");
  // This instance is the only thing that sets the two definitions apart, and it is what saves
  // "Placed" from the purge.
  model->GetRoot()->AddEntity(placed->CreateInstance());
  const CDefinitionList* list = model->GetRoot()->GetDefinitionList();
  ASSERT_EQ(list->GetCount(), 2);
  EXPECT_TRUE(model->HasPurgeableItems());
  model->Purge(true);
  ASSERT_EQ(list->GetCount(), 1);
  EXPECT_EQ(list->GetAt(0), placed);
  EXPECT_FALSE(model->HasPurgeableItems());
  CUndoManager* undo = model->GetUndoManager();
  // However much a purge drops, the user takes it back in one step.
  ASSERT_EQ(undo->GetUndoCount(), 1);
  EXPECT_EQ(undo->GetLastOperation()->GetName(), kestor_ustring(u"Purge"));
  EXPECT_EQ(undo->GetLastOperationId(), 2);

  // Undone, the erased definition comes back with its own behaviour; redone, both go again.
  undo->Undo(true);
  ASSERT_EQ(list->GetCount(), 2);
  // The place in which the erased definition comes back is not part of the test, so it is found as
  // the one that is not "Placed".
  auto* revived = static_cast<CComponentDefinition*>(list->GetAt(0) == placed ? list->GetAt(1) : list->GetAt(0));
  ASSERT_NE(revived->GetBehavior(), nullptr);
  EXPECT_FALSE(revived->GetBehavior()->IsDestroyed());
  EXPECT_EQ(revived->GetBehavior()->GetParent(), revived);
  undo->Redo();
  ASSERT_EQ(list->GetCount(), 1);
  // The definition can still be asked after it was erased, because the operation in the history
  // holds it. Its behavior has to go and come back with it.
  EXPECT_TRUE(revived->IsDestroyed());
  EXPECT_TRUE(revived->GetBehavior()->IsDestroyed());
}

TEST_F(PlandrixModelTest, ContainerWarningsGoToTheDebugOutput) {
  // Made before the capture starts, so nothing that its creation may print ends up in the compared
  // text.
  NewModel();
  const kestor::testing::ScopedVariable debugOutput("PD_DEBUG_OUTPUT", "stderr");
  testing::internal::CaptureStderr();
  ordered_set_detail::ShowWarningOnce(2);
  const std::string text = testing::internal::GetCapturedStderr();
  EXPECT_EQ(text, ordered_set_detail::WarningText(2));
}

TEST_F(PlandrixModelTest, TheRootsCheckTakesInTheModelsScenes) {
  CPlandrixModel* model = NewModel();
  auto* scene = new CViewPage(u"Scene", u"", CViewPage::kUseCamera);
  model->GetSceneList()->AddPage(scene, -1);
  // Cleared after the scene was added, so an id found later can only come from the repair.
  scene->SetPersistentId(0);
  ValidityCache cache;
  // The root is asked directly, without the model-wide check. It still has to reach the scenes,
  // which the model holds.
  model->GetRoot()->CheckValidity(kValidityRepair, &cache);
  EXPECT_NE(scene->GetPersistentId(), 0u) << "the repair gave the model's scene an id";
}

TEST_F(PlandrixModelTest, MipmappingPostsOnlyAChange) {
  model_test::ModelNotices notices;
  CPlandrixModel* model = NewModel();
  notices.Name(model, "m");
  notices.lines.clear();
  // A new model already has this value, so setting it changes nothing and no notice goes out. Only
  // the step to 0 below is posted.
  model->SetMipmapping(1);
  EXPECT_EQ(notices.lines, Lines{});
  model->SetMipmapping(0);
  EXPECT_EQ(notices.lines, Lines{"mipmap m"});
}

// A textured material changed under an operation leaves its saved state (which shares the
// texture) in the undo history; the model frees that history before the material and texture.
TEST_F(PlandrixModelTest, UndoRecordsGoBeforeThePartsTheyPointAt) {
  uint8_t saved = 0;
  // Undo needs recording on. The earlier state goes into saved and is put back on the last line of
  // the test.
  SaveAndEnableUndoRecording(saved);
  // Made without the fixture, because the test itself ends the model's life with Release.
  auto* model = new CPlandrixModel;
  auto* picture = new CDib;
  // Two by two pixels at 24 bits are 4 times 3, or 12 bytes, so the rows follow each other without
  // padding.
  const std::vector<uint8_t> pixels(12, 0x40);
  ASSERT_TRUE(picture->SetPixels(2, 2, 24, pixels.data(), 1.0));
  auto* material = new CMaterial;
  material->SetTexture(new CTexture(kestor_ustring(u"a.png"), picture, 1.0, 1.0));
  model->GetRoot()->GetMaterialManager()->AddMaterial(material);
  CUndoManager* undo = model->GetUndoManager();
  ASSERT_NE(undo, nullptr);
  ASSERT_NE(undo->Start(45, kestor_ustring(u"Macro"), false, false), nullptr);
  // The change makes the operation save the material's earlier state, which points at the same
  // texture as the live material.
  material->SetColor(kestor::utils::CColor::FromRGBA(1, 2, 3, 255));
  undo->Commit(0x400, true);
  EXPECT_TRUE(undo->HasUndo());
  // The history still holds that operation when the last reference goes. Freed in the wrong order,
  // its record would point at a texture that is already gone.
  EXPECT_EQ(model->Release(), 0);
  RestoreDisabledUndoRecording(saved);
}

// A definition placed away from the origin is opened and closed: its geometry comes to the
// placement and back, the normals made for it where it stood go each time, and a thumbnail
// flagged stale loses its old picture on the way out.
TEST_F(PlandrixModelTest, OpeningAndClosingAnInstanceDropsItsNormalsAndRemakesAStaleThumbnail) {
  CPlandrixModel* model = NewModel();
  UndoRecordingSuspendScope quiet;
  CComponentDefinition* definition = model->CreateDefinitionNamed(u"Box");
  auto* edge = new CEdge(new CVertex(CPoint3d(0, 0, 0)), new CVertex(CPoint3d(1, 0, 0)), false);
  definition->AddEntity(edge);
  CComponentInstance* instance = definition->CreateInstance();
  // The placement: what lies at x = 0 in the definition stands at x = 10 in the root.
  instance->SetTransform(kestor::geometry::CTransformation3d::Translation(kestor::geometry::CVector3d(10, 0, 0)));
  model->GetRoot()->AddEntity(instance);
  ASSERT_NE(definition->GetThumbnail(), nullptr);
  // Asking for the normals builds the cache. It is confirmed as valid here, so that a later "not
  // valid" means it was emptied and not that it was never filled.
  const auto normalsBuilt = [&] {
    definition->GetVertexNormals();
    ASSERT_TRUE(definition->GetVertexNormalCache()->valid);
  };
  const auto withPicture = [&] {
    auto* picture = new CDib;
    const std::vector<uint8_t> pixels(12, 0x40);
    ASSERT_TRUE(picture->SetPixels(2, 2, 24, pixels.data(), 1.0));
    definition->GetThumbnail()->SetImage(picture);
  };

  normalsBuilt();
  model->OpenForEditing(instance);
  EXPECT_EQ(model->GetActiveInstance(), instance);
  // While open, the definition's own content is moved to where the instance stands, so its start
  // goes from (0, 0, 0) to (10, 0, 0). The bounds follow, from xmin 0 to 10.
  EXPECT_TRUE(edge->GetStartVertex()->GetPosition().IsEqual(CPoint3d(10, 0, 0), 1e-12));
  EXPECT_FALSE(definition->GetVertexNormalCache()->valid) << "opening empties the normals";
  EXPECT_DOUBLE_EQ(definition->GetBounds().xmin, 10.0);

  // Built again at the placement, so that closing has normals to empty. They would be wrong once
  // the content is moved back.
  normalsBuilt();
  withPicture();
  model->CloseForEditing(instance);
  EXPECT_EQ(model->GetActiveInstance(), nullptr);
  EXPECT_TRUE(edge->GetStartVertex()->GetPosition().IsEqual(CPoint3d(0, 0, 0), 1e-12));
  EXPECT_FALSE(definition->GetVertexNormalCache()->valid) << "closing empties the normals";
  EXPECT_NE(definition->GetThumbnail()->GetImage(), nullptr) << "a thumbnail not flagged stale is kept";

  model->OpenForEditing(instance);
  // The same round as before with one difference, the stale flag. It decides whether the picture
  // survives the closing, and the closing clears it.
  definition->SetThumbnailStale(true);
  model->CloseForEditing(instance);
  EXPECT_EQ(definition->GetThumbnail()->GetImage(), nullptr) << "the stale picture goes, to be made again";
  EXPECT_FALSE(definition->IsThumbnailStale());
  // After two rounds of opening and closing the content is back at its own origin, with no shift
  // left over.
  EXPECT_DOUBLE_EQ(definition->GetBounds().xmin, 0.0);
}

// Hears the edit-context steps.
class EditContextLog final : public CDBListener {
 public:
  // The steps are strung together in one text, so a single comparison covers their number and
  // their order.
  void OnEditContextChanged(CPlandrixModel*, CComponentInstance*, bool opened) override {
    steps += opened ? "open " : "close ";
  }
  std::string steps;
};

// A definition holding one edge from the origin to (1, 0, 0), placed at x = 10 in the root.
struct PlacedEdge {
  explicit PlacedEdge(CPlandrixModel& model) {
    // Nothing of the setup is recorded, so the first operation of a test is also the first one in
    // the history.
    UndoRecordingSuspendScope quiet;
    definition = model.CreateDefinitionNamed(u"Box");
    edge = new CEdge(new CVertex(CPoint3d(0, 0, 0)), new CVertex(CPoint3d(1, 0, 0)), false);
    definition->AddEntity(edge);
    instance = definition->CreateInstance();
    instance->SetTransform(kestor::geometry::CTransformation3d::Translation(kestor::geometry::CVector3d(10, 0, 0)));
    model.GetRoot()->AddEntity(instance);
  }
  // The transform there and back is done in floating point, so positions are compared with a small
  // tolerance.
  bool StartsAt(const CPoint3d& point) const { return edge->GetStartVertex()->GetPosition().IsEqual(point, 1e-12); }
  CComponentDefinition* definition = nullptr;
  CEdge* edge = nullptr;
  CComponentInstance* instance = nullptr;
};

// Opening and closing inside an operation are steps of it: the listeners hear each, undo takes it
// back and redo makes it again, the content moving with it.
TEST_F(PlandrixModelTest, OpeningAndClosingInsideAnOperationAreUndoneAndRedone) {
  uint8_t saved = 0;
  SaveAndEnableUndoRecording(saved);
  CPlandrixModel* model = NewModel();
  // Makes this model's undo manager the current one.
  SetActiveModel(model);
  PlacedEdge placed(*model);
  CUndoManager* undo = model->GetUndoManager();
  EditContextLog heard;
  // The listener is on the stack while the model belongs to the fixture and lives longer, so the
  // listener has to be removed before the test returns.
  undo->AddListener(&heard);

  ASSERT_NE(undo->Start(1, kestor_ustring(u"Edit Component"), false, false), nullptr);
  EXPECT_TRUE(model->OpenForEditing(placed.instance));
  undo->Commit(0, true);
  EXPECT_EQ(heard.steps, "open ");
  ASSERT_NE(undo->Start(2, kestor_ustring(u"Close Component"), false, false), nullptr);
  EXPECT_TRUE(model->CloseForEditing(placed.instance));
  undo->Commit(0, true);
  EXPECT_EQ(heard.steps, "open close ");
  EXPECT_EQ(model->GetActiveInstance(), nullptr);

  undo->Undo(true);  // the closing
  // Taking back the closing opens the instance again, and the content moves to x = 10 with it.
  EXPECT_EQ(model->GetActiveInstance(), placed.instance);
  EXPECT_TRUE(placed.StartsAt(CPoint3d(10, 0, 0)));
  undo->Undo(true);  // the opening
  EXPECT_EQ(model->GetActiveInstance(), nullptr);
  EXPECT_TRUE(placed.StartsAt(CPoint3d(0, 0, 0)));
  // Undo is heard as the opposite step: taking back the closing adds "open " and taking back the
  // opening adds "close ".
  EXPECT_EQ(heard.steps, "open close open close ");
  undo->Redo();
  EXPECT_EQ(model->GetActiveInstance(), placed.instance);
  EXPECT_TRUE(placed.StartsAt(CPoint3d(10, 0, 0)));
  undo->Redo();
  EXPECT_EQ(model->GetActiveInstance(), nullptr);

  // With no operation open nothing is recorded, and nobody is told.
  EXPECT_TRUE(model->OpenForEditing(placed.instance));
  EXPECT_TRUE(model->CloseForEditing(placed.instance));
  // The third pair comes from the two redos above. The opening and closing just done without an
  // operation added nothing, though they did move the content out and back.
  EXPECT_EQ(heard.steps, "open close open close open close ");
  EXPECT_TRUE(placed.StartsAt(CPoint3d(0, 0, 0)));
  undo->RemoveListener(&heard);
  RestoreDisabledUndoRecording(saved);
}

// An edit inside an open instance leaves the thumbnails of its definition and of the definitions
// placing it stale, once committed, undone or redone; closing makes a stale one again. An
// operation that changed the content cannot close it: undo would give the saved content back in
// the other coordinates.
TEST_F(PlandrixModelTest, EditsLeaveTheThumbnailStaleAndClosingMakesItAgain) {
  uint8_t saved = 0;
  SaveAndEnableUndoRecording(saved);
  CPlandrixModel* model = NewModel();
  SetActiveModel(model);
  PlacedEdge placed(*model);
  CComponentDefinition* holder = nullptr;
  {
    UndoRecordingSuspendScope quiet;
    holder = model->CreateDefinitionNamed(u"Shelf");
    // The second definition contains an instance of the first, so its picture shows the first
    // one's content and goes out of date with it.
    holder->AddEntity(placed.definition->CreateInstance());
  }
  const auto withPicture = [](CComponentDefinition& definition) {
    auto* picture = new CDib;
    const std::vector<uint8_t> pixels(12, 0x40);
    ASSERT_TRUE(picture->SetPixels(2, 2, 24, pixels.data(), 1.0));
    definition.GetThumbnail()->SetImage(picture);
  };
  withPicture(*placed.definition);
  CUndoManager* undo = model->GetUndoManager();
  ASSERT_NE(undo->Start(1, kestor_ustring(u"Edit Component"), false, false), nullptr);
  ASSERT_TRUE(model->OpenForEditing(placed.instance));
  undo->Commit(0, true);
  EXPECT_FALSE(placed.definition->IsThumbnailStale()) << "opening changes no content";

  ASSERT_NE(undo->Start(2, kestor_ustring(u"Move"), false, false), nullptr);
  // The instance is open, so this position is in the coordinates of the root: the start goes from
  // (10, 0, 0) to (10, 2, 0).
  placed.edge->GetStartVertex()->SetPosition(CPoint3d(10, 2, 0));
  // Refused, and the instance stays open. The move has to be committed first and the closing done
  // in an operation of its own, as further down.
  EXPECT_FALSE(model->CloseForEditing(placed.instance)) << "the operation changed the content";
  EXPECT_EQ(model->GetActiveInstance(), placed.instance);
  undo->Commit(0, true);
  // The flags are looked at after the commit, which is when an edit marks the definition and those
  // that place it.
  EXPECT_TRUE(placed.definition->IsThumbnailStale());
  EXPECT_TRUE(holder->IsThumbnailStale()) << "the shelf shows the box";

  ASSERT_NE(undo->Start(3, kestor_ustring(u"Close Component"), false, false), nullptr);
  ASSERT_TRUE(model->CloseForEditing(placed.instance));
  undo->Commit(0, true);
  EXPECT_EQ(placed.definition->GetThumbnail()->GetImage(), nullptr) << "the stale picture goes, to be made again";
  EXPECT_FALSE(placed.definition->IsThumbnailStale());
  // Closing takes the 10 off again, and the edit remains: (10, 2, 0) becomes (0, 2, 0).
  EXPECT_TRUE(placed.StartsAt(CPoint3d(0, 2, 0)));

  // Back through all three: the content returns to where it was, in its own coordinates.
  withPicture(*placed.definition);
  // The first undo takes back the closing, the second the move. The instance is open again, and
  // its start is at (10, 0, 0).
  undo->Undo(true);
  undo->Undo(true);
  EXPECT_TRUE(placed.definition->IsThumbnailStale()) << "undo changed the content back";
  EXPECT_TRUE(placed.StartsAt(CPoint3d(10, 0, 0)));
  // Takes back the opening, which closes the instance. The definition is stale from the undone
  // move, so this closing drops the picture just as an ordinary one does.
  undo->Undo(true);
  EXPECT_EQ(model->GetActiveInstance(), nullptr);
  EXPECT_TRUE(placed.StartsAt(CPoint3d(0, 0, 0)));
  EXPECT_EQ(placed.definition->GetThumbnail()->GetImage(), nullptr) << "closed while stale";
  RestoreDisabledUndoRecording(saved);
}

CWatermark* ScreenImage(const char16_t* name) {
  auto* picture = new CDib;
  const std::vector<uint8_t> pixels(12, 0x40);
  // EXPECT and not ASSERT, because ASSERT returns without a value and this function has to return
  // the image.
  EXPECT_TRUE(picture->SetPixels(2, 2, 24, pixels.data(), 1.0));
  auto* image = new CWatermark;
  image->SetName(kestor_ustring(name));
  image->SetDib(picture);
  return image;
}

TEST_F(PlandrixModelTest, PreparingForDrawingMakesTheScreenImageTexturesAndTheRootsNormalsOnce) {
  CPlandrixModel* model = NewModel();
  UndoRecordingSuspendScope quiet;
  model->GetWatermarkManager()->AddWatermark(ScreenImage(u"Logo"));
  style_test::CountingDrawingHelper drawing;
  // Without a drawing interface the call has to come back without doing anything. The count below
  // would not show a texture made elsewhere, but it does show that the next call still had its
  // work to do.
  model->PrepareForDrawing(nullptr);  // nothing is made without a drawing interface
  model->PrepareForDrawing(&drawing);
  // One screen image, one texture.
  EXPECT_EQ(drawing.created.size(), 1u);
  EXPECT_TRUE(model->GetRoot()->GetVertexNormalCache()->valid);
  model->PrepareForDrawing(&drawing);
  EXPECT_EQ(drawing.created.size(), 1u) << "what is made stays until it goes stale";
}

// Screen-image notices, code first.
class WatermarkCodes final : public kestor::IObserver {
 public:
  // The notification center keeps the address of this object. The destructor therefore takes it
  // off again, and copying is ruled out.
  WatermarkCodes() { CNotificationCenter::Instance().AddObserver(kWatermarkNotification, this); }
  WatermarkCodes(const WatermarkCodes&) = delete;
  WatermarkCodes& operator=(const WatermarkCodes&) = delete;
  ~WatermarkCodes() override { CNotificationCenter::Instance().RemoveObserver(this); }
  // The cast holds only because this observer is registered for that one notification.
  void OnNotification(const char*, void* data) override { codes.push_back(static_cast<WatermarkNotice*>(data)->code); }
  bool Has(int32_t code) const { return std::find(codes.begin(), codes.end(), code) != codes.end(); }
  std::vector<int32_t> codes;
};

TEST_F(PlandrixModelTest, TheScreenImageManagerHearsErasuresAndReplaysOfItsModel) {
  uint8_t saved = 0;
  SaveAndEnableUndoRecording(saved);
  CPlandrixModel* model = NewModel();
  CWatermarkManager* manager = model->GetWatermarkManager();
  CWatermark* image = nullptr;
  {
    UndoRecordingSuspendScope quiet;
    image = ScreenImage(u"Logo");
    manager->AddWatermark(image);
  }
  CUndoManager* undo = model->GetUndoManager();
  // Created after the setup, so the notices of adding the image are not among the codes.
  WatermarkCodes heard;
  ASSERT_NE(undo->Start(45, kestor_ustring(u"Rename"), false, false), nullptr);
  image->SetName(kestor_ustring(u"Mark"));
  undo->Commit(0, true);
  // A commit is not a replay; this code comes only with the undo that follows.
  EXPECT_FALSE(heard.Has(kWatermarkReplayed));
  undo->Undo(true);
  EXPECT_TRUE(heard.Has(kWatermarkReplayed)) << "the undo replay changed a screen image";
  EXPECT_EQ(image->GetName(), kestor_ustring(u"Logo"));

  ASSERT_NE(undo->Start(45, kestor_ustring(u"Erase"), false, false), nullptr);
  manager->RemoveWatermark(image);  // its last use: it is erased
  undo->Commit(0, true);
  EXPECT_TRUE(heard.Has(kWatermarkErased));
  RestoreDisabledUndoRecording(saved);
}

// The manager's entries by name, "|" for the separator.
std::string ScreenImageNames(const CWatermarkManager& manager) {
  std::string names;
  // A null entry is the separator: background images stand before it and overlays after it. Sky in
  // the background with Logo and Mark over it reads "Sky | Logo Mark ", a lone overlay reads "|
  // Logo ", and an empty list gives an empty text, without a separator.
  for (const CWatermark* image : manager.GetEntries()) {
    names += image == nullptr ? std::string("|") : image->GetName().ToUtf8();
    names += ' ';
  }
  return names;
}

CWatermark* BackgroundScreenImage(const char16_t* name) {
  CWatermark* image = ScreenImage(name);
  // Marked as background before it is handed to the manager, which sorts it to the front of the
  // separator when it is added.
  image->SetBackground(true);
  return image;
}

// A screen image erased with its last use inside an operation comes back to the list with undo,
// the same object with one use, and goes again with redo; a file written after the undo holds it.
// Each way of taking screen images out is recorded.
TEST_F(PlandrixModelTest, UndoGivesAnErasedScreenImageBackToTheManagerAndRedoTakesItAgain) {
  using TakeOut = void (*)(CWatermarkManager&, CWatermark&);
  const TakeOut remove = [](CWatermarkManager& manager, CWatermark& image) { manager.RemoveWatermark(&image); };
  const TakeOut replaceList = [](CWatermarkManager& manager, CWatermark& image) {
    // Works on a copy of the entries, so the manager's list changes only through SetWatermarks,
    // the way under test.
    std::vector<CWatermark*> others = manager.GetEntries();
    std::erase(others, &image);
    manager.SetWatermarks(others);
  };
  const TakeOut clear = [](CWatermarkManager& manager, CWatermark&) { manager.Clear(); };
  struct Case {
    const char* what;
    bool others;
    const char16_t* removed;
    TakeOut takeOut;
    bool erased;  // the active style still holds what the quiet ways take out
    std::string after;
    std::string undone;  // each comes back at the end of its side
  };
  // The full list starts as "Sky | Logo Mark ". Removing Logo leaves "Sky | Mark ", and undo gives
  // "Sky | Mark Logo ": it returns to the end of the overlays, not to its old place. Sky returns
  // to the background side. Without its only overlay the list is empty, and undo brings the
  // separator back too.
  const Case cases[] = {
      {"the only overlay", false, u"Logo", remove, true, "", "| Logo "},
      {"an overlay among others", true, u"Logo", remove, true, "Sky | Mark ", "Sky | Mark Logo "},
      {"a background image", true, u"Sky", remove, true, "| Logo Mark ", "Sky | Logo Mark "},
      {"a list set without it", true, u"Logo", replaceList, false, "Sky | Mark ", "Sky | Mark Logo "},
      {"the list cleared", true, u"Mark", clear, false, "", "Sky | Logo Mark "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    uint8_t saved = 0;
    SaveAndEnableUndoRecording(saved);
    CPlandrixModel* model = NewModel();
    SetActiveModel(model);  // its undo manager is the current one
    CWatermarkManager* manager = model->GetWatermarkManager();
    {
      UndoRecordingSuspendScope quiet;
      manager->AddWatermark(ScreenImage(u"Logo"));
      if (c.others) {
        // Added after Logo and yet listed before it, since the side comes from the background flag
        // and not from the order of adding.
        manager->AddWatermark(BackgroundScreenImage(u"Sky"));
        manager->AddWatermark(ScreenImage(u"Mark"));
      }
    }
    CWatermark* image = manager->FindByName(kestor_ustring(c.removed));
    ASSERT_NE(image, nullptr);
    CUndoManager* undo = model->GetUndoManager();
    ASSERT_NE(undo->Start(45, kestor_ustring(u"Erase"), false, false), nullptr);
    c.takeOut(*manager, *image);
    undo->Commit(0, true);
    // The pointer may still be read, because the operation in the history keeps the erased image.
    ASSERT_EQ(image->IsDestroyed(), c.erased) << "with its last use it is erased, held by the operation";
    EXPECT_EQ(ScreenImageNames(*manager), c.after);

    undo->Undo(true);
    EXPECT_EQ(ScreenImageNames(*manager), c.undone);
    EXPECT_FALSE(image->IsDestroyed());
    // At least one and not exactly one: in the cases where the image was not erased, something
    // besides the manager holds a use as well.
    EXPECT_GE(image->GetUseCount(), 1);

    undo->Redo();
    EXPECT_EQ(ScreenImageNames(*manager), c.after);
    EXPECT_EQ(image->IsDestroyed(), c.erased);

    // Goes back once more, so that the file is written with the image in the list after a full
    // round of undo, redo and undo.
    undo->Undo(true);
    const model_file_support::Bytes file = model_file_support::SaveToBytes(*model, 19000);
    CPlandrixModel* reloaded = NewModel();
    ASSERT_TRUE(model_file_support::LoadBytes(*reloaded, file));
    EXPECT_EQ(reloaded->GetLoadStatus(), CPlandrixModel::kLoaded);
    // The reloaded list has to match in order and separator too. An image that was back in memory
    // only by half would be missing here.
    EXPECT_EQ(ScreenImageNames(*reloaded->GetWatermarkManager()), c.undone);
    RestoreDisabledUndoRecording(saved);
  }
}

// A screen image added inside an operation leaves the list with undo and joins it again with redo;
// one the operation made goes to the operation with undo and is freed with it.
TEST_F(PlandrixModelTest, UndoAndRedoOfAddingAScreenImage) {
  uint8_t saved = 0;
  SaveAndEnableUndoRecording(saved);
  CPlandrixModel* model = NewModel();
  CWatermarkManager* manager = model->GetWatermarkManager();
  CUndoManager* undo = model->GetUndoManager();
  ASSERT_NE(undo->Start(45, kestor_ustring(u"Add"), false, false), nullptr);
  // Made inside the operation, unlike in the tests above, so undoing the operation also undoes its
  // creation and leaves it with no place but the history.
  CWatermark* image = ScreenImage(u"Logo");
  manager->AddWatermark(image);
  undo->Commit(0, true);
  EXPECT_EQ(ScreenImageNames(*manager), "| Logo ");

  undo->Undo(true);
  EXPECT_EQ(ScreenImageNames(*manager), "");
  // Off the list and erased, but still held by the operation, so that redo can bring back the same
  // object.
  EXPECT_TRUE(image->IsDestroyed());
  undo->Redo();
  EXPECT_EQ(ScreenImageNames(*manager), "| Logo ");
  EXPECT_FALSE(image->IsDestroyed());
  // Redo has to give back exactly one use. With a second one, a later removal would not free the
  // image.
  EXPECT_EQ(image->GetUseCount(), 1);
  // After this call the image pointer must not be used again, so only the list is checked.
  undo->Undo(false);  // not kept for redo: the operation and the image it made go
  EXPECT_EQ(ScreenImageNames(*manager), "");
  RestoreDisabledUndoRecording(saved);
}

// Hears which entities are deleted.
class DeletedEntities final : public kestor::IObserver {
 public:
  DeletedEntities() { CNotificationCenter::Instance().AddObserver(kEntityDeletedNotification, this); }
  DeletedEntities(const DeletedEntities&) = delete;
  DeletedEntities& operator=(const DeletedEntities&) = delete;
  ~DeletedEntities() override { CNotificationCenter::Instance().RemoveObserver(this); }
  // Only the address is kept. The entity is on its way out, so nothing may be read through this
  // pointer later.
  void OnNotification(const char*, void* data) override { deleted.push_back(data); }
  std::vector<const void*> deleted;
};

// Recording on and no operation open: the last use of a screen image frees it at once.
TEST_F(PlandrixModelTest, RemovingAScreenImageWithNoOperationOpenFreesIt) {
  CPlandrixModel* model = NewModel();
  // The precondition of the test: with recording off, the freeing would prove nothing about a
  // missing operation.
  ASSERT_TRUE(IsUndoRecordingOn());
  CWatermarkManager* manager = model->GetWatermarkManager();
  CWatermark* image = ScreenImage(u"Logo");
  manager->AddWatermark(image);
  // Listens from here on, so what it hears comes from the removal.
  DeletedEntities heard;
  manager->RemoveWatermark(image);
  EXPECT_EQ(ScreenImageNames(*manager), "");
  // Compares addresses without touching the freed image. Exactly one notice means that it was
  // deleted, and deleted once.
  EXPECT_EQ(std::count(heard.deleted.begin(), heard.deleted.end(), image), 1);
}

}  // namespace plandrix_model_test
