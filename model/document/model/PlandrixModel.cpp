/*
 * Builds, resets, activates and tears down a model and ties its root component, managers, styles
 * and undo manager together. The constructor calls EnsureParts, which makes just what is missing;
 * the destructor and FreeParts take things down in an order set by who still points at whom. Work
 * that must not be undoable runs inside an UndoRecordingSuspendScope. OpenForEditing and
 * CloseForEditing move a definition into and out of placed coordinates and keep m_activePath in
 * step, and the active component, the section cuts and added elements follow that path.
 */
#include "PlandrixModel.h"

#include "Attribute.h"
#include "BackgroundImage.h"
#include "Component.h"
#include "ComponentBehavior.h"
#include "ComponentCS.h"
#include "ComponentDefinition.h"
#include "ComponentInstance.h"
#include "ContributorManager.h"
#include "DefinitionList.h"
#include "Dib.h"
#include "DrawingElement.h"
#include "Edge.h"
#include "Face.h"
#include "Material.h"
#include "FileLogger.h"
#include "Layer.h"
#include "LayerManager.h"
#include "MaterialManager.h"
#include "LineStyleManager.h"
#include "ModelValidity.h"
#include "NotificationCenter.h"
#include "OptionsManager.h"
#include "OptionsProvider.h"
#include "OrderedSet.h"
#include "PIDManager.h"
#include "PageList.h"
#include "PlandrixPage.h"
#include "PlmStyleManager.h"
#include "RenderingOptions.h"
#include "SectionCutPlanes.h"
#include "ShadowInfo.h"
#include "SketchCS.h"
#include "TextStyle.h"
#include "DimensionStyle.h"
#include "UndoManager.h"
#include "UndoOperation.h"
#include "UnitsOptions.h"
#include "VertexNormals.h"
#include "ViewPage.h"
#include "Watermark.h"
#include "host/DebuggerOutput.h"

#include <utility>

using kestor::geometry::CPoint3d;
using kestor::geometry::CTransformation3d;
using kestor::geometry::CVector3d;
using kestor::utils::kestor_ustring;

PD_IMPLEMENT_PERSISTENT_CLASS(CPlandrixModel, kestor::mfc::CObject, kestor::mfc::VersionableSchema(29))

namespace plandrix_model_detail {

// Linux has no message box: the container warnings go to the logger and the debugger channel.
void WarnToLogAndConsole(const kestor_ustring& text) {
  // The text is passed as an argument and not as the format, so a percent sign in it is printed as
  // it stands.
  kestor::utils::CFileLogger::Log(u"%s", text.c_str());
  kestor::host::WriteDebugOutput(text.ToUtf8());
}

// Installed once by the first model; later models find it in place.
void InstallWarningSink() {
  // The initializer of a function-local static runs once, so later constructions do not set the
  // sink again and leave one that was installed in the meantime in place.
  static const bool installed = [] {
    ordered_set_detail::SetMessageSink(&WarnToLogAndConsole);
    return true;
  }();
  (void)installed;
}

// Opening and closing instances for the undo steps that recorded them.
void SwitchEditContext(CPlandrixModel* model, CComponentInstance* instance, bool open) {
  if (model == nullptr || instance == nullptr) return;
  if (open) {
    model->OpenForEditing(instance);
  } else {
    model->CloseForEditing(instance);
  }
}

// Runs during static initialization and gives the undo layer a function pointer to OpenForEditing
// and CloseForEditing. The bool is there so that the lambda has something to initialize.
const bool s_editContextInstalled = [] {
  SetEditContextSwitch(&SwitchEditContext);
  return true;
}();

// The member is set to null before Erase is called, so code that Erase reaches and that looks at
// the model finds no part instead of a half-erased one. A null member is left alone, which makes a
// second call harmless.
template <class T>
void EraseEntity(T*& part) {
  if (part == nullptr) return;
  T* entity = std::exchange(part, nullptr);
  entity->Erase();
}

bool IsNullText(const kestor_ustring& text) { return text.size() == 4 && text.CompareNoCase(u"NULL") == 0; }

CComponent* AsComponent(CComponentBase* base) noexcept { return dynamic_cast<CComponent*>(base); }

}  // namespace plandrix_model_detail

namespace pmd = plandrix_model_detail;

// --- the active model ----------------------------------------------------------------------------

CPlandrixModel* GetActivePlandrixModel() noexcept { return dynamic_cast<CPlandrixModel*>(GetActiveModel()); }

namespace plandrix_model_detail {

// Any model context: a scope restores whatever was active, a document or not.
CModelContext* Switch(CModelContext* model) {
  CModelContext* previous = GetActiveModel();
  // Switching to the context that is already active posts nothing, so nested scopes for one model
  // stay silent.
  if (model == previous) return previous;
  ::SetActiveModel(model);
  // A context that is not a document shows up as null in the notification. The struct lives in
  // this stack frame, so a listener must not keep its address.
  ModelSwitch change{dynamic_cast<CPlandrixModel*>(previous), dynamic_cast<CPlandrixModel*>(model)};
  CNotificationCenter::Instance().PostNotification(kModelSwitchedNotification, &change);
  // The current undo manager changes just when the new model has one. Switching to null or to an
  // imported model leaves the former one current.
  if (change.current != nullptr && change.current->GetUndoManager() != nullptr) {
    SetCurrentUndoManager(change.current->GetUndoManager());
  }
  return previous;
}

}  // namespace plandrix_model_detail

// The result is null when the former context was null or no document. To restore such a context
// use ActiveModelScope, which keeps the CModelContext pointer itself.
CPlandrixModel* SetActiveModel(CPlandrixModel* model) {
  return dynamic_cast<CPlandrixModel*>(pmd::Switch(model));
}

ActiveModelScope::ActiveModelScope(CPlandrixModel* model) : m_previous(pmd::Switch(model)) {}

ActiveModelScope::~ActiveModelScope() { pmd::Switch(m_previous); }

// --- listeners of the presentation classes -------------------------------------------------------

class CPlandrixModel::ChangeListenerForwarder final : public CDBListener {
 public:
  explicit ChangeListenerForwarder(IModelChangeListener* listener) noexcept : target(listener) {}
  void OnErased(CEntity* entity) override {
    if (target != nullptr) target->OnErased(entity);
  }
  void OnModelEvent(CPlandrixModel*) override {
    if (target != nullptr) target->OnModelReset();
  }
  // Null marks the forwarder as idle. RemoveModelChangeListener clears the pointer and keeps the
  // object, and AddModelChangeListener fills an idle one before it makes another.
  IModelChangeListener* target;
};

// False for a null listener and for a model without an undo manager, since events reach the
// forwarder through that manager. A listener added twice gets two forwarders.
bool CPlandrixModel::AddModelChangeListener(IModelChangeListener* listener) {
  if (listener == nullptr || !m_undoManager) return false;
  ChangeListenerForwarder* forwarder = nullptr;
  for (auto& idle : m_changeForwarders) {
    if (idle->target == nullptr) {
      forwarder = idle.get();
      break;
    }
  }
  if (forwarder == nullptr) {
    m_changeForwarders.push_back(std::make_unique<ChangeListenerForwarder>(listener));
    forwarder = m_changeForwarders.back().get();
  }
  forwarder->target = listener;
  m_undoManager->AddListener(forwarder);
  return true;
}

// The loop does not stop at the first match, so a listener that was added twice loses both
// forwarders. They stay in m_changeForwarders for reuse.
void CPlandrixModel::RemoveModelChangeListener(IModelChangeListener* listener) {
  for (auto& forwarder : m_changeForwarders) {
    if (forwarder->target != listener) continue;
    if (m_undoManager) m_undoManager->RemoveListener(forwarder.get());
    forwarder->target = nullptr;
  }
}

// --- construction --------------------------------------------------------------------------------

CPlandrixModel::CPlandrixModel(bool imported) : m_imported(imported) {
  pmd::InstallWarningSink();
  // The undo layer below cannot reach the model check itself.
  SetOperationValidityCheck(&CheckOperationValidity);
  // Runs before the undo manager exists, so the AddListener call for the watermark manager inside
  // it is passed over here and made up for further down.
  EnsureParts();
  SetDefaultCamera();
  // Until this manager exists AssignPersistentId does nothing, so the parts built by EnsureParts
  // get no id that way.
  m_pidManager = std::make_unique<CPIDManager>(this);
  m_lineStyleManager = new CLineStyleManager;
  m_lineStyleManager->CreateDefaultLineStyles();
  if (!m_imported) {
    // An imported model gets no undo manager. Change listeners are then refused, IsUndoModified
    // gives false, and code that uses m_undoManager has to test it first.
    m_undoManager = std::make_unique<CUndoManager>(this, GetUndoDepthSetting());
    if (GetCurrentUndoManager() == nullptr) SetCurrentUndoManager(m_undoManager.get());
    if (auto* layers = dynamic_cast<CLayerManager*>(GetLayerManager())) layers->SetNotify(true);
    m_selection.EnableNotifications(false);
  }
  if (m_undoManager) {
    // The undo manager is given raw pointers. FreeParts must take each of these listeners off
    // again before the object behind it goes.
    if (m_contributors) m_undoManager->AddListener(m_contributors.get());
    // The screen-image manager hears erasures and undo replays of its images.
    if (m_watermarkManager != nullptr) m_undoManager->AddListener(m_watermarkManager);
    m_undoManager->AddListener(this);
  }
}

// Makes no parts and no managers and installs no hook. Code that uses such a model must fill the
// members itself; EnsureParts adds the missing parts but not the id manager, the line styles or
// the undo manager.
CPlandrixModel::CPlandrixModel(BareTag) : m_imported(false) {}

// Replaces a manager that is already there and destroys it, so one that is registered with the
// undo manager has to be removed from its listeners first. The returned pointer stays owned by the
// model.
CContributorManager* CPlandrixModel::MakeContributors() {
  m_contributors = std::make_unique<CContributorManager>(this);
  return m_contributors.get();
}

// May be called on a model that is partly filled: a part is made where its pointer is null and
// kept where it is not. The owner links are set on each call, so kept parts point at this model as
// well.
void CPlandrixModel::EnsureParts() {
  // A part that asks for the active model while it is being made gets this one and not the
  // document that was active before.
  ActiveModelScope active(this);
  if (m_rootComponent == nullptr) m_rootComponent = new CComponent;
  m_rootComponent->SetModel(this);
  if (m_behavior == nullptr) m_behavior = new CComponentBehavior(this);
  if (m_axes == nullptr) m_axes = new CSketchCS;
  if (!m_componentAxes) m_componentAxes = std::make_unique<CComponentCS>(0, false, true, false, CComponentCS::kDefaultSize);
  if (m_renderingOptions == nullptr) m_renderingOptions = new CRenderingOptions;
  if (m_shadowInfo == nullptr) m_shadowInfo = new CShadowInfo;
  if (!m_optionsManager) m_optionsManager.reset(CreateOptionsManager());
  if (m_pages == nullptr) m_pages = new CPageList(this);
  if (m_watermarkManager == nullptr) {
    m_watermarkManager = new CWatermarkManager(this);
    // Parts made again after a failed load: the new manager hears the model as the first did.
    if (m_undoManager) m_undoManager->AddListener(m_watermarkManager);
  }
  if (m_styleManager == nullptr) m_styleManager = new CPlmStyleManager(this);
  if (m_schemaManager == nullptr) m_schemaManager = new CSchemaManager(this);
  if (m_fontManager == nullptr) {
    m_fontManager = new CFontManager;
    m_fontManager->SetFontModel(this);
  }
  if (m_dimensionStyle == nullptr) m_dimensionStyle = new CDimensionStyle(this);
  if (m_textStyle == nullptr) m_textStyle = new CTextStyle(this);
  // The dimension style's font is made with the model, as a load makes it: a new model and the
  // same model read back hold the same fonts.
  EnsureDimensionStyleFont();
  if (!m_contributors) MakeContributors();
  m_shadowInfo->SetOwningModel(this);
  m_renderingOptions->SetOwningModel(this);
  m_axes->SetOwningModel(this);
}

void CPlandrixModel::SetDefaultCamera() {
  m_camera.Set(CPoint3d(0, 0, 500), CPoint3d(0, 0, 0), CVector3d(0, 1, 0), 1.0, 1000.0, true, 30.0, 133.0);
  m_camera.Set2D(false, 1.0, 0.0, 0.0);
  m_camera.SetAspectRatio(0.0);
}

// The order matters: borrowed parts go back, listeners are told while the model is still whole,
// the undo records are dropped, and then the parts are freed. The undo manager outlives the parts
// because FreeParts still removes listeners from it.
CPlandrixModel::~CPlandrixModel() {
  // A model over a definition never erases what it shares with the definition or borrows.
  if (m_borrowed) ReturnEverythingBorrowed();
  CNotificationCenter::Instance().PostNotification(kDeleteModelNotification, this);
  if (m_undoManager) m_undoManager->GetListeners().BroadcastModelDeleted(this);
  // The undo records go first: the saved states and erased entities they hold still point at
  // the parts (a material's saved state at its texture), which must be alive when they go.
  if (m_undoManager) m_undoManager->Reset();
  FreeParts();
  delete std::exchange(m_thumbnail, nullptr);
  delete std::exchange(m_secondaryImage, nullptr);
  // Forwarders first: the manager's list names them.
  if (m_undoManager) {
    for (auto& forwarder : m_changeForwarders) m_undoManager->RemoveListener(forwarder.get());
  }
  m_undoManager.reset();
  ResetBackReferenceTable();
  // Left in place, the pointer would hand a dead model to the next caller of GetActiveModel.
  // Listeners of the notification must not reach for the model's parts, which are gone by now.
  if (GetActiveModel() == this) {
    ::SetActiveModel(static_cast<CModelContext*>(nullptr));
    ModelSwitch change{this, nullptr};
    CNotificationCenter::Instance().PostNotification(kModelSwitchedNotification, &change);
  }
}

void CPlandrixModel::FreeParts() {
  ActiveModelScope active(this);
  // Parts go at once; nothing of this is undoable.
  UndoRecordingSuspendScope quiet;
  pmd::EraseEntity(m_attributes);
  if (m_pages != nullptr) {
    // The switch is static and shared by the models of the process, so the value found is put back
    // after the pages of an imported model are erased.
    const bool previous = m_imported ? CPlandrixPage::SetSuppressNotifications(true) : false;
    pmd::EraseEntity(m_pages);
    if (m_imported) CPlandrixPage::SetSuppressNotifications(previous);
  }
  pmd::EraseEntity(m_styleManager);
  // Taken off the list before it is erased; otherwise the next event of the undo manager would
  // call into a dead object.
  if (m_undoManager && m_watermarkManager != nullptr) m_undoManager->RemoveListener(m_watermarkManager);
  pmd::EraseEntity(m_watermarkManager);
  pmd::EraseEntity(m_shadowInfo);
  pmd::EraseEntity(m_renderingOptions);
  m_optionsManager.reset();
  m_componentAxes.reset();
  pmd::EraseEntity(m_axes);
  pmd::EraseEntity(m_behavior);
  if (m_dimensionStyle != nullptr) {
    // The styles let go of their fonts while the font manager is still alive. It is erased further
    // down, after both styles and the root component.
    m_dimensionStyle->SetFont(nullptr, false);
    pmd::EraseEntity(m_dimensionStyle);
  }
  if (m_textStyle != nullptr) {
    m_textStyle->SetFont(nullptr, false);
    m_textStyle->SetSecondFont(nullptr, false);
    pmd::EraseEntity(m_textStyle);
  }
  // The layer manager, the material manager and the definition list are reached through the root,
  // so the model's getters for them give null from here on, even while the root is being erased.
  pmd::EraseEntity(m_rootComponent);
  pmd::EraseEntity(m_fontManager);
  if (m_background != nullptr) {
    CBackgroundImage* background = std::exchange(m_background, nullptr);
    background->RemoveUse();  // erases it at its last use
  }
  pmd::EraseEntity(m_schemaManager);
  FreeKeptPackages();
  pmd::EraseEntity(m_lineStyleManager);
  if (m_contributors) {
    if (m_undoManager) m_undoManager->RemoveListener(m_contributors.get());
    m_contributors.reset();
  }
  if (m_undoManager) m_undoManager->RemoveListener(this);
  // Kept until the parts are gone, so that a part which turns to the model for an id while it is
  // erased still finds the manager.
  m_pidManager.reset();
}

// --- reset and reference counting ----------------------------------------------------------------

void CPlandrixModel::Reset() {
  // Listeners hear of the reset while the contents are still there. The undo records are dropped
  // next, because they may point at entities that are erased below.
  if (m_undoManager) {
    m_undoManager->BroadcastEntity(kDBModelReset, this, nullptr);
    m_undoManager->Reset();
  }
  // Switched off so that clearing the model does not reach the contributors as edits. What they
  // still have pending is dropped at the end, before their former state returns.
  const bool contributorsWereEnabled = m_contributors ? m_contributors->SetEnabled(false) : false;
  // The path names instances that EraseContents is about to erase, so it is emptied beforehand.
  ClearActivePath();
  if (!m_imported) ResetEntityIdCounter();
  {
    UndoRecordingSuspendScope quiet;
    if (m_pages != nullptr) m_pages->RemoveAllPages();
    if (m_styleManager != nullptr) m_styleManager->Clear();
    if (m_watermarkManager != nullptr) m_watermarkManager->Clear();
    if (m_lineStyleManager != nullptr) {
      m_lineStyleManager->RemoveAll();
      // RemoveAll takes the default line styles too. Making them again gives a reset model the
      // ones that the constructor makes.
      m_lineStyleManager->CreateDefaultLineStyles();
    }
    if (m_shadowInfo != nullptr) m_shadowInfo->SetDefaults();
    if (m_renderingOptions != nullptr) m_renderingOptions->SetDefaults();
    if (m_componentAxes) m_componentAxes->Reset();
    if (m_axes != nullptr) m_axes->Reset();
    if (m_behavior != nullptr) m_behavior->Reset();
    if (m_styleManager != nullptr) m_styleManager->BuildStylesFromScenes();
    if (m_rootComponent != nullptr) m_rootComponent->EraseContents();
    // Set back after the contents are erased; done earlier, new ids could coincide with those of
    // entities that are still there.
    if (m_pidManager) m_pidManager->SetNextId(1);
    m_guid = kestor::utils::GUID{};
    if (m_attributes != nullptr) m_attributes->ReleaseAll();
    delete std::exchange(m_thumbnail, nullptr);
    delete std::exchange(m_secondaryImage, nullptr);
    ResetBackReferenceTable();
    if (m_background != nullptr) {
      CBackgroundImage* background = std::exchange(m_background, nullptr);
      background->RemoveUse();  // erases it at its last use
    }
  }
  SetDefaultCamera();
  if (m_contributors) {
    m_contributors->ResetPendingChanges();
    m_contributors->SetEnabled(contributorsWereEnabled);
  }
  if (m_schemaManager != nullptr) {
    UndoRecordingSuspendScope quiet;
    m_schemaManager->RemoveAll();
  }
  FreeKeptPackages();
  // The undo stack was emptied above, so no counted operation is left that could be undone.
  m_operationCount = 0;
}

// Gives the count that remains. At 0 the model deletes itself, so it must live on the heap and the
// caller must not touch it afterwards. A count that is 0 already stays 0 and brings a debug line,
// not a second delete.
int32_t CPlandrixModel::Release() {
  if (m_refCount == 0) {
    kestor::host::WriteDebugOutput("CPlandrixModel::Release called with reference count == 0\n");
    return 0;
  }
  const int32_t count = --m_refCount;
  if (count == 0) {
    // Covers the whole destructor, whereas the scope in FreeParts covers the freeing of the parts
    // alone. The value returned below is a local, since m_refCount is gone after the delete.
    UndoRecordingSuspendScope quiet;
    delete this;
  }
  return count;
}

void CPlandrixModel::Activate() {
  SetActiveModel(this);
  if (!m_title.empty()) {
    kestor_ustring title = m_title;
    // The finished text is itself the format for Log, so percent signs are doubled: the title "50%
    // plan" becomes "50%% plan" and is logged as "50% plan" again.
    title.Replace(u"%", u"%%");
    const kestor_ustring format = kestor_ustring(u"Activate document: ") + title + kestor_ustring(u"\n");
    kestor::utils::CFileLogger::Log(format.c_str());
  }
  if (m_optionsManager) m_optionsManager->ActivateProviders();
}

// Called by the undo manager, where the constructor registers the model. Keeps m_operationCount in
// step with the stack: done and redone add 1, undone takes 1 away but not below 0, dropped changes
// nothing. Three operations done and one undone give 2.
void CPlandrixModel::OnEndOperation(int32_t kind, int32_t, uint32_t) {
  if (kind == kDBOperationDone || kind == kDBOperationRedone) {
    ++m_operationCount;
  } else if (kind == kDBOperationUndone && m_operationCount > 0) {
    --m_operationCount;
  }
  if (kind == kDBOperationDropped || !m_undoManager) return;
  // Committed, the operation is on top of the undo stack; undone or redone, it is current while
  // the end is told.
  const CUndoOperation* operation =
      kind == kDBOperationDone ? m_undoManager->GetLastOperation() : m_undoManager->GetCurrentOperation();
  if (operation == nullptr) return;
  // Whatever changed a definition's content, or gave it back, leaves its thumbnail stale.
  CEntitySet touched;
  operation->GetTouchedComponents(touched);
  std::vector<CComponentDefinition*> changed;
  for (CEntity* component : touched) {
    // Thumbnails are kept per definition, so a plain component such as the root made by
    // EnsureParts fails the cast and is passed over.
    if (auto* definition = kestor::mfc::DynamicDowncast<CComponentDefinition>(component)) changed.push_back(definition);
  }
  if (!changed.empty()) CComponentDefinition::MarkThumbnailsStale(changed);
}

// --- accessors and setters -----------------------------------------------------------------------

CUnitsOptions* CPlandrixModel::GetUnitsOptions() const {
  if (!m_optionsManager) return nullptr;
  return dynamic_cast<CUnitsOptions*>(m_optionsManager->GetProvider(u"UnitsOptions"));
}

CNamedOptions* CPlandrixModel::GetNamedOptions() const {
  if (!m_optionsManager) return nullptr;
  return dynamic_cast<CNamedOptions*>(m_optionsManager->GetProvider(u"NamedOptions"));
}

// Ownership goes to the caller: the member becomes null, a second call gives null and the
// destructor has nothing left to delete.
CDib* CPlandrixModel::TakeThumbnail() noexcept { return std::exchange(m_thumbnail, nullptr); }
// Takes the image out of the model in spite of its name. As with TakeThumbnail the caller owns it,
// and the next call gives null.
CDib* CPlandrixModel::GetSecondaryImage() noexcept { return std::exchange(m_secondaryImage, nullptr); }

// The model takes ownership and deletes the image it held. Without the comparison, setting the
// image that is already held would delete it and then keep the dead pointer.
void CPlandrixModel::SetThumbnail(CDib* image) {
  if (image != m_thumbnail) delete m_thumbnail;
  m_thumbnail = image;
}

void CPlandrixModel::SetSecondaryImage(CDib* image) {
  if (image != m_secondaryImage) delete m_secondaryImage;
  m_secondaryImage = image;
}

void CPlandrixModel::SetCamera(const CCamera& camera) { m_camera = camera; }

void CPlandrixModel::SetAxes(const CSketchCS& axes) {
  if (m_axes == nullptr) return;
  // The frame is copied into the existing object, so pointers to the model's axes stay good.
  m_axes->Set(axes.GetOrigin(), axes.GetXAxis(), axes.GetYAxis(), axes.GetZAxis());
}

// The new image gains its use before the old one loses its own. When both are the same image with
// one use, the count goes from 1 to 2 and back to 1; the other way round it would reach 0 and the
// image would be erased before it is stored.
void CPlandrixModel::SetBackground(CBackgroundImage* image) {
  if (image != nullptr) image->AddUse();
  if (m_background != nullptr) {
    CBackgroundImage* old = std::exchange(m_background, nullptr);
    old->RemoveUse();  // erases it at its last use
  }
  m_background = image;
}

void CPlandrixModel::SetRenderingOptions(const CRenderingOptions& options) {
  if (m_renderingOptions != nullptr && m_renderingOptions != &options) m_renderingOptions->Assign(options);
}

namespace plandrix_model_detail {
void PostShadowLocation(CShadowInfo* info) {
  ShadowChange change{6, info};
  CNotificationCenter::Instance().PostNotification(kShadowNotification, &change);
}
}  // namespace plandrix_model_detail

void CPlandrixModel::SetShadowInfo(const CShadowInfo& settings) {
  if (m_shadowInfo == nullptr) return;
  if (m_shadowInfo != &settings) m_shadowInfo->CopyFrom(settings);
  // Posted even when settings is the model's own shadow info. The copy is skipped then, but
  // listeners still hear of a change made in place.
  pmd::PostShadowLocation(m_shadowInfo);
}

void CPlandrixModel::SetShadowInfoAlt(const CShadowInfo& info) {
  if (m_shadowInfo == nullptr) return;
  if (m_shadowInfo != &info) m_shadowInfo->CopySettingsFrom(info);
  pmd::PostShadowLocation(m_shadowInfo);
}

void CPlandrixModel::SetMipmapping(uint8_t mipmapping) {
  const bool on = mipmapping != 0;
  // Compared as booleans: 1 and 2 both mean on, so going from one to the other posts nothing.
  if (on == m_mipmapping) return;
  m_mipmapping = on;
  CNotificationCenter::Instance().PostNotification(kModelMipmapChangedNotification, this);
}

void CPlandrixModel::RemoveSelectedEntitiesOnLayer(CLayer* layer) {
  m_selection.DeselectOnLayer(layer);
}

void CPlandrixModel::RequestViewRefresh() {
  if (m_view != nullptr) m_view->Refresh();
}

// --- CModelContext -------------------------------------------------------------------------------

CMaterialManagerBase* CPlandrixModel::GetMaterialManager() const {
  return m_rootComponent != nullptr ? m_rootComponent->GetMaterialManager() : nullptr;
}

CLayerManagerBase* CPlandrixModel::GetLayerManager() const {
  return m_rootComponent != nullptr ? m_rootComponent->GetLayerManager() : nullptr;
}

CComponentBase* CPlandrixModel::GetRootComponent() const { return m_rootComponent; }

void CPlandrixModel::AssignPersistentId(CEntity* entity) {
  if (m_pidManager) m_pidManager->AssignPid(entity);
}

IPidContent* CPlandrixModel::GetRootContent() const { return m_rootComponent; }

IEntityContainer* CPlandrixModel::GetPageList() const { return m_pages; }

IEntityIterator* CPlandrixModel::NewFontIterator() const {
  return m_fontManager != nullptr ? m_fontManager->NewIterator() : nullptr;
}

// --- schemas -------------------------------------------------------------------------------------

void CPlandrixModel::GetDefinitionsForSchemas(std::vector<CEntity*>& definitions) const {
  if (m_rootComponent == nullptr) return;
  for (CComponentDefinitionBase* definition : m_rootComponent->GetListedDefinitions()) definitions.push_back(definition);
}

CUndoHistory* CPlandrixModel::GetUndoHistoryForSchemas() const { return m_undoManager.get(); }

// --- fonts ---------------------------------------------------------------------------------------

// The fonts the styles hold, as they are: the font counts of the check and of a save ask for them,
// and neither may make a font (a report changes nothing).
CPdFont* CPlandrixModel::GetTextStyleFont() { return m_textStyle != nullptr ? m_textStyle->PeekFont() : nullptr; }

CPdFont* CPlandrixModel::GetTextStyleSecondFont() {
  return m_textStyle != nullptr ? m_textStyle->PeekSecondFont() : nullptr;
}

CPdFont* CPlandrixModel::GetDimensionStyleFont() {
  return m_dimensionStyle != nullptr ? m_dimensionStyle->PeekFont() : nullptr;
}

// Goes together with GetComponentAt: index 0 is the root, and entry i of the definition list has
// index i + 1. With three definitions the count is 4 and the indexes run from 0 to 3.
int32_t CPlandrixModel::GetComponentCount() {
  if (m_rootComponent == nullptr) return 0;
  const CDefinitionList* list = m_rootComponent->GetDefinitionList();
  return 1 + (list != nullptr ? list->GetCount() : 0);
}

IEntityContainer* CPlandrixModel::GetComponentAt(int32_t index) {
  if (m_rootComponent == nullptr || index < 0) return nullptr;
  if (index == 0) return m_rootComponent;
  const CDefinitionList* list = m_rootComponent->GetDefinitionList();
  // GetAt takes an unsigned index, so the range is tested here. With three definitions index 3
  // reads entry 2, while index 4 gives 3 >= 3 and therefore null.
  if (list == nullptr || index - 1 >= list->GetCount()) return nullptr;
  return dynamic_cast<IEntityContainer*>(list->GetAt(static_cast<uint32_t>(index - 1)));
}

void CPlandrixModel::EnsureTextStyleFonts() {
  if (m_textStyle == nullptr) return;
  UndoRecordingSuspendScope quiet;
  m_textStyle->EnsureFonts();
}

void CPlandrixModel::EnsureDimensionStyleFont() {
  if (m_dimensionStyle == nullptr) return;
  UndoRecordingSuspendScope quiet;
  // Called for its effect: GetFont makes a missing font, unlike PeekFont in the getters above. The
  // suspend scope keeps that out of an operation that happens to be open.
  m_dimensionStyle->GetFont();
}

void CPlandrixModel::PrepareForDrawing(kestor::gl::IDrawingHelper* drawing) {
  if (m_rootComponent == nullptr || m_rootComponent->GetMaterialManager() == nullptr) return;
  if (m_styleManager != nullptr) m_styleManager->PrepareActiveStyleForDrawing(drawing);
  // The result is not used; the call is made so that the normals are there before the drawing
  // starts.
  m_rootComponent->GetVertexNormals();
  if (m_watermarkManager != nullptr) m_watermarkManager->PrepareForDrawing(drawing);
  if (m_background != nullptr) m_background->RefreshGL(drawing);
  if (m_pages == nullptr) return;
  for (int32_t i = 0; i < m_pages->GetCount(); ++i) {
    const auto* scene = dynamic_cast<const CViewPage*>(m_pages->GetPage(i));
    if (CBackgroundImage* image = scene != nullptr ? scene->GetBackgroundImage() : nullptr) image->RefreshGL(drawing);
  }
}

// --- active edit path ----------------------------------------------------------------------------

void CPlandrixModel::PushActivePath(CEntity* instance) { m_activePath.Append(instance); }

void CPlandrixModel::PopActivePath() { m_activePath.Pop(); }

void CPlandrixModel::ClearActivePath() {
  while (!m_activePath.IsEmpty()) m_activePath.Pop();
}

CPlacementBase* CPlandrixModel::GetActiveInstance() const {
  if (m_activePath.IsEmpty()) return nullptr;
  // The last entry is the instance opened most recently. The test for an empty path keeps the
  // index from becoming -1.
  CEntity* last = m_activePath.GetAt(m_activePath.GetFullDepth() - 1);
  return dynamic_cast<CComponentInstance*>(last);
}

// Falls back to the root when the path is empty, when its last entry is no component instance and
// when that instance has no definition. The result is null just when the model has no root.
CComponent* CPlandrixModel::GetActiveComponentObject() const {
  if (const auto* instance = dynamic_cast<const CComponentInstance*>(GetActiveInstance())) {
    if (CComponentDefinition* definition = instance->GetDefinition()) return definition;
  }
  return m_rootComponent;
}

CComponentBase* CPlandrixModel::GetActiveComponent() const { return GetActiveComponentObject(); }

CTransformation3d CPlandrixModel::GetActiveAxesTransform() const {
  const CComponent* component = GetActiveComponentObject();
  return component != nullptr ? component->GetAxesTransform() : CTransformation3d();
}

// Compares definitions and not instances, so another placement of an open definition counts as
// well. The search runs from the innermost entry outwards.
bool CPlandrixModel::IsOnActivePath(const CComponentDefinition* definition) const {
  if (definition == nullptr) return false;
  for (int32_t i = m_activePath.GetFullDepth() - 1; i >= 0; --i) {
    const auto* placement = dynamic_cast<const CComponentInstance*>(m_activePath.GetAt(i));
    if (placement != nullptr && placement->GetDefinition() == definition) return true;
  }
  return false;
}

bool CPlandrixModel::IsOnActivePath(const CComponentBase* definition) const {
  return IsOnActivePath(dynamic_cast<const CComponentDefinition*>(definition));
}

bool CPlandrixModel::IsActivePath(const CInstancePath& path) const { return path.Equals(m_activePath); }

// While an instance is open its definition stands in placed coordinates, so the element must be
// given in those. CloseForEditing takes it back together with the rest of the content.
void CPlandrixModel::AddToActiveComponent(CDrawingElement* element) {
  if (CComponent* component = GetActiveComponentObject()) component->AddEntity(element);
}

void CPlandrixModel::RemoveFromActiveComponent(CDrawingElement* element) {
  if (CComponent* component = GetActiveComponentObject()) component->RemoveEntity(element);
}

void CPlandrixModel::AddEntityToActiveComponent(CEntity* element) {
  if (CComponent* component = GetActiveComponentObject()) component->AddEntities({element});
}

namespace plandrix_model_detail {

const CSectionPlane* ActivePlaneOf(const CComponent* component) {
  return component != nullptr ? dynamic_cast<const CSectionPlane*>(component->GetActiveSectionPlane()) : nullptr;
}

// Visits the active planes of the definitions along the path from the outside in, then the plane
// of the active component if asked. Pushing and popping share this walk so that both take the same
// number of steps.
template <class Step>
void ForActiveCuts(const CInstancePath& path, const CComponent* active, bool includeActive, Step&& step) {
  for (int32_t i = 0; i < path.GetFullDepth(); ++i) {
    const auto* placement = dynamic_cast<const CComponentInstance*>(path.GetAt(i));
    if (placement == nullptr) continue;
    if (const CSectionPlane* plane = ActivePlaneOf(placement->GetDefinition())) step(plane);
  }
  if (includeActive) {
    if (const CSectionPlane* plane = ActivePlaneOf(active)) step(plane);
  }
}

}  // namespace plandrix_model_detail

void CPlandrixModel::PushActiveSectionCuts(CSectionCutPlanes& cutPlanes, bool includeActive) const {
  if (m_renderingOptions == nullptr || (m_renderingOptions->GetSectionDisplayBits() & 2) == 0) return;
  pmd::ForActiveCuts(m_activePath, GetActiveComponentObject(), includeActive,
                     [&](const CSectionPlane* plane) { cutPlanes.Push(plane); });
}

void CPlandrixModel::PopActiveSectionCuts(CSectionCutPlanes& cutPlanes, bool includeActive) const {
  // The same test as in PushActiveSectionCuts. The display bits, the path, the active planes and
  // includeActive must not change between the two calls, or the number of pops would differ from
  // the number of pushes.
  if (m_renderingOptions == nullptr || (m_renderingOptions->GetSectionDisplayBits() & 2) == 0) return;
  pmd::ForActiveCuts(m_activePath, GetActiveComponentObject(), includeActive,
                     [&](const CSectionPlane*) { cutPlanes.Pop(); });
}

namespace plandrix_model_detail {

// The smoothed normals and the openings were made for the content where it stood.
void DropDerivedData(CComponentDefinition& definition) {
  definition.ResetPerimeterFinder();
  if (VertexNormalCache* cache = definition.GetVertexNormalCache()) {
    cache->normals.clear();
    cache->valid = false;
  }
}

}  // namespace plandrix_model_detail

namespace plandrix_model_detail {

// The operation that records an opening or closing now; null outside one (and in a replay).
// Undo applies such a step before (redo) or after (undo) every change of its operation, so a step
// is refused once its operation has changed the definition: the changes were saved in the other
// coordinates, and undoing them there would move the content.
bool MayOpenOrClose(const CComponentDefinition* definition, CUndoOperation*& operation) {
  operation = dynamic_cast<CUndoOperation*>(GetRecordingUndoOperation());
  // Allowed outside an operation, without a definition, and while the operation has not touched
  // the definition. The operation is handed out in each case, so the caller can record the step
  // once it is done.
  return operation == nullptr || definition == nullptr || !operation->Touches(definition);
}

}  // namespace plandrix_model_detail

// Moves the definition's content to where the instance places it. For a placement shifted by (10,
// 0, 0) a point at (1, 0, 0) stands at (11, 0, 0) while open, and CloseForEditing brings it back.
// False, with nothing changed, for a null instance or a definition that the recording operation
// has already touched.
bool CPlandrixModel::OpenForEditing(CComponentInstance* instance) {
  if (instance == nullptr) return false;
  CComponentDefinition* definition = instance->GetDefinition();
  CUndoOperation* operation = nullptr;
  if (!pmd::MayOpenOrClose(definition, operation)) return false;
  {
    UndoRecordingSuspendScope quiet;
    PushActivePath(instance);
    if (definition != nullptr) {
      // The model's current axes are kept in the definition before the next line overwrites them;
      // CloseForEditing reads them back from there.
      if (m_axes != nullptr) definition->SetEditTransform(m_axes->GetTransformation());
      const CTransformation3d placed = instance->GetTransform();
      if (m_axes != nullptr) m_axes->SetFromTransformation(placed);
      definition->SetAxesTransform(placed);
      definition->Transform(placed);
      definition->InvalidateBounds();
      pmd::DropDerivedData(*definition);
    }
  }
  // The moves inside the scope are not recorded one by one. This single entry stands for them, and
  // undo and redo replay it through SwitchEditContext. In a replay operation is null, so the step
  // is not recorded again.
  if (operation != nullptr) operation->RecordOpen(this, instance);
  return true;
}

// Takes back what OpenForEditing did, under the same refusal rule. PopInstance is not told which
// instance is meant, so the one passed in must be the innermost open one.
bool CPlandrixModel::CloseForEditing(CComponentInstance* instance) {
  if (instance == nullptr) return false;
  CComponentDefinition* definition = instance->GetDefinition();
  CUndoOperation* operation = nullptr;
  if (!pmd::MayOpenOrClose(definition, operation)) return false;
  {
    UndoRecordingSuspendScope quiet;
    if (definition != nullptr) {
      if (m_axes != nullptr) m_axes->SetFromTransformation(definition->GetEditTransform());
      definition->SetEditTransform(CTransformation3d());
      // The inverse of the transform stored at opening is used and not that of the instance's
      // present one, so the content returns to its own coordinates by the way it came. It has to
      // be read before ResetAxes.
      definition->Transform(definition->GetAxesTransform().Inverse());
      definition->ClearInsertPoint();
      definition->ResetAxes();
      definition->InvalidateBounds();
      // OnEndOperation marks the thumbnail stale, but the picture is made here, when the content
      // is back in its own coordinates.
      if (definition->IsThumbnailStale()) {
        definition->RefreshThumbnail();
        definition->SetThumbnailStale(false);
      }
      pmd::DropDerivedData(*definition);
    }
    m_activePath.PopInstance();
  }
  if (operation != nullptr) operation->RecordClose(this, instance);
  return true;
}

// --- section planes ------------------------------------------------------------------------------

std::vector<CDrawingElement*> CPlandrixModel::GetSectionPlanes() const {
  std::vector<CDrawingElement*> planes;
  if (m_rootComponent == nullptr) return planes;
  if (CDrawingElement* plane = m_rootComponent->GetActiveSectionPlane()) planes.push_back(plane);
  for (CComponentDefinitionBase* base : m_rootComponent->GetListedDefinitions()) {
    auto* definition = dynamic_cast<CComponentDefinition*>(base);
    // A definition that is listed but not placed under the root contributes no plane.
    if (definition == nullptr || !definition->IsPlacedIn(m_rootComponent, true)) continue;
    if (CDrawingElement* plane = definition->GetActiveSectionPlane()) planes.push_back(plane);
  }
  return planes;
}

void CPlandrixModel::GetActiveSectionPlanes(std::vector<CDrawingElement*>& planes) const { planes = GetSectionPlanes(); }

// Replaces the whole set. The loop over GetSectionPlanes runs on a returned copy, so clearing the
// owners does not disturb it. A component holds one active plane, so of two planes with the same
// parent the later one wins, and an empty vector just clears.
void CPlandrixModel::SetActiveSectionPlanes(const std::vector<CDrawingElement*>& planes) {
  for (CDrawingElement* plane : GetSectionPlanes()) {
    if (auto* owner = dynamic_cast<CComponent*>(plane->GetParent())) owner->SetActiveSectionPlane(nullptr);
  }
  for (CDrawingElement* plane : planes) {
    if (plane == nullptr) continue;
    if (auto* owner = dynamic_cast<CComponent*>(plane->GetParent())) owner->SetActiveSectionPlane(plane);
  }
}

CSectionPlane* CPlandrixModel::GetActiveSectionPlane() const {
  const CComponent* component = GetActiveComponentObject();
  return component != nullptr ? dynamic_cast<CSectionPlane*>(component->GetActiveSectionPlane()) : nullptr;
}

void CPlandrixModel::SetActiveSectionPlane(CSectionPlane* plane) {
  CComponent* component = GetActiveComponentObject();
  if (component == nullptr) return;
  // Both the outgoing and the incoming plane drop their cached slices before the switch.
  if (auto* current = dynamic_cast<CSectionPlane*>(component->GetActiveSectionPlane())) current->ClearSliceCache();
  if (plane != nullptr) plane->ClearSliceCache();
  component->SetActiveSectionPlane(plane);
}

namespace plandrix_model_detail {

// Numbers the pending planes among the component's entities, then those of its definitions.
int32_t NumberPlanes(const CComponent& component, int32_t counter, bool recurse) {
  // The counter goes into each call and comes out again, so the numbering runs on from plane to
  // plane and from component to component. With recurse false just the component's own entities
  // are looked at.
  std::vector<CEntity*> entities;
  component.SnapshotEntities(entities);
  for (CEntity* entity : entities) {
    if (auto* plane = dynamic_cast<CSectionPlane*>(entity)) counter = plane->AssignPendingName(counter);
  }
  if (!recurse) return counter;
  for (CComponentDefinitionBase* base : component.GetListedDefinitions()) {
    if (const auto* definition = dynamic_cast<const CComponent*>(base)) counter = NumberPlanes(*definition, counter, true);
  }
  return counter;
}

}  // namespace plandrix_model_detail

// Gives back the advanced counter, which is not a number of planes unless it started at 0. Pending
// planes receive their names on the way.
int32_t CountSectionPlanes(const CComponent& component, int32_t counter) {
  return pmd::NumberPlanes(component, counter, true);
}

void CPlandrixModel::RecomputeSectionPlaneCounter() {
  if (m_rootComponent == nullptr) return;
  for (CComponentDefinitionBase* base : m_rootComponent->GetListedDefinitions()) {
    const auto* definition = dynamic_cast<const CComponent*>(base);
    if (definition == nullptr) continue;
    // This level is numbered without recursion because the inner loop hands the nested definitions
    // to CountSectionPlanes, which goes all the way down. Recursion in both places would visit
    // their planes twice.
    m_sectionPlaneCounter = pmd::NumberPlanes(*definition, m_sectionPlaneCounter, false);
    for (CComponentDefinitionBase* inner : definition->GetListedDefinitions()) {
      if (const auto* nested = dynamic_cast<const CComponent*>(inner)) {
        m_sectionPlaneCounter = CountSectionPlanes(*nested, m_sectionPlaneCounter);
      }
    }
  }
}

// --- definitions and entities --------------------------------------------------------------------

CComponentDefinition* CPlandrixModel::CreateDefinition(const kestor_ustring& name, uint32_t type) {
  if (m_rootComponent == nullptr || m_rootComponent->GetDefinitionList() == nullptr) return nullptr;
  CDefinitionList* list = m_rootComponent->GetDefinitionList();
  // The name is made unique before the definition exists, so the result may carry another name
  // than the one asked for.
  const kestor_ustring unique = list->MakeUniqueName(name, false, nullptr);
  CComponentDefinition* definition = CComponentDefinition::Create(unique, type);
  list->AddDefinition(definition, false);
  return definition;
}

bool CPlandrixModel::DeleteEntity(CDrawingElement* element) {
  if (element == nullptr) return false;
  auto* component = dynamic_cast<CComponentBase*>(element->GetParent());
  return component != nullptr && element->RemoveFromComponent(component);
}

int32_t CPlandrixModel::ParsePidPath(const kestor_ustring& text, CInstancePath& path) const {
  // The answer -4 stands for a model without an id manager, here and in GetPidPathText; the path
  // is left as it was.
  if (!m_pidManager) return -4;
  return m_pidManager->ParsePidPath(text, path);
}

void CPlandrixModel::Purge(bool undoable) {
  // The result tells whether this call opened an operation of its own. If not, the purge still
  // runs, but Commit is left out at the end because it would close somebody else's operation.
  const bool operation = undoable && m_undoManager && m_undoManager->Start(kPurgeOperation, u"Purge", false, false);
  if (m_rootComponent != nullptr) {
    // Unused definitions go first, so the layers and materials that they alone used can be purged
    // in the same call.
    if (CDefinitionList* list = m_rootComponent->GetDefinitionList()) list->PurgeUnused(false);
    if (auto* layers = dynamic_cast<CLayerManager*>(GetLayerManager())) layers->PurgeUnusedLayers(this);
    {
      UndoRecordingSuspendScope quiet;
      m_rootComponent->CalculateMaterialUseCount(false);
    }
    if (CMaterialManager* materials = m_rootComponent->GetMaterialManager()) {
      CMaterial* current = materials->GetCurrentMaterial(false);
      // Collected first and removed afterwards, because removal shortens the list under the index.
      // With entries 3 and 4 both unused, removing 3 in the first loop would move the old 4 to 3
      // while i goes on to 4. The current material is kept even when nothing uses it.
      std::vector<CMaterial*> unused;
      for (int32_t i = 0; i < materials->GetCount(); ++i) {
        auto* material = dynamic_cast<CMaterial*>(materials->GetAt(static_cast<uint32_t>(i)));
        if (material != nullptr && material != current && material->GetUseCount() == 0) unused.push_back(material);
      }
      for (CMaterial* material : unused) {
        if (materials->RemoveMaterial(material)) EraseUnheld(material);
      }
    }
  }
  if (m_styleManager != nullptr) m_styleManager->PurgeUnusedStyles();
  if (operation) m_undoManager->Commit(0, false);
}

bool CPlandrixModel::HasPurgeableItems() {
  if (m_rootComponent == nullptr) return false;
  if (CMaterialManager* materials = m_rootComponent->GetMaterialManager()) {
    const int32_t before = materials->GetCount();
    materials->PurgeUnused();
    if (materials->GetCount() != before) return true;
  }
  const CDefinitionList* list = m_rootComponent->GetDefinitionList();
  if (list != nullptr && list->HasUnused()) return true;
  return m_styleManager != nullptr && m_styleManager->HasUnusedStyles();
}

namespace plandrix_model_detail {

// The element's layer, when it is not the default one and not the manager's, becomes the
// manager's layer of its name, or is added to the manager.
void RemapElementLayer(CDrawingElement& element, CLayerManager& layers) {
  CLayerBase* layer = element.GetLayerField();
  if (layer == nullptr || layer == layers.GetDefaultLayer()) return;
  // A layer of the same name that belongs to another manager does not pass this test and is
  // replaced below.
  if (const auto* entity = dynamic_cast<const CEntity*>(layer); entity != nullptr && layers.Contains(entity)) return;
  if (CLayerBase* held = layers.FindOrAddLayer(layer)) element.SetLayer(held);
}

void RemapComponentLayers(CComponent& component, CLayerManager& layers) {
  std::vector<CEntity*> entities;
  component.SnapshotEntities(entities);
  for (CEntity* entity : entities) {
    auto* element = dynamic_cast<CDrawingElement*>(entity);
    if (element == nullptr) continue;
    RemapElementLayer(*element, layers);
    // A component that lies among the entities brings entities of its own, so the pass descends
    // into it; the listed definitions follow in the second loop.
    if (auto* inner = dynamic_cast<CComponent*>(element)) RemapComponentLayers(*inner, layers);
  }
  for (CComponentDefinitionBase* base : component.GetListedDefinitions()) {
    auto* definition = dynamic_cast<CComponentDefinition*>(base);
    if (definition == nullptr) continue;
    RemapElementLayer(*definition, layers);
    RemapComponentLayers(*definition, layers);
    // Definitions end up without a layer of their own. The remapping above still has an effect,
    // since it can add that layer to the manager.
    definition->SetLayer(nullptr);
  }
}

}  // namespace plandrix_model_detail

void CPlandrixModel::RemapDefinitionLayers(CComponent* component, CLayerManager* layers) {
  // Null for either argument means the model's own root or layer manager. The root itself and the
  // sketch axes are remapped in the pass over the whole model alone; for a given component just
  // its contents and definitions are.
  CComponent* target = component != nullptr ? component : m_rootComponent;
  CLayerManager* manager = layers != nullptr ? layers : dynamic_cast<CLayerManager*>(GetLayerManager());
  if (target == nullptr || manager == nullptr) return;
  if (component == nullptr) {
    pmd::RemapElementLayer(*target, *manager);
    if (m_axes != nullptr) pmd::RemapElementLayer(*m_axes, *manager);
  }
  pmd::RemapComponentLayers(*target, *manager);
}

// Does nothing for null, for other entities and for an edge without exactly two faces. The two
// faces that the search finds are not used further; removing the edge from its component does the
// work.
void EraseEdgeBetweenCoplanarFaces(CEntity* entity) {
  auto* edge = dynamic_cast<CEdge*>(entity);
  if (edge == nullptr || edge->GetNumFaces() != 2) return;
  CFace* kept = nullptr;
  CFace* absorbed = nullptr;
  if (!edge->FindCoplanarFacePair(kept, absorbed, true)) return;
  if (auto* component = dynamic_cast<CComponentBase*>(edge->GetParent())) edge->RemoveFromComponent(component);
}

int32_t CPlandrixModel::GetPidPathText(const CInstancePath& path, kestor_ustring& text) const {
  if (!m_pidManager) return -4;
  return ToPidPathText(path, text);
}

// A model without an undo manager, such as an imported one, answers false.
bool CPlandrixModel::IsUndoModified() const { return m_undoManager && m_undoManager->IsModifiedSinceSave(); }
