#pragma once
// CPlandrixModel: the model document. One object per open model owns every part of it (the root
// component with all entities and definitions, the managers of fonts, line styles, styles,
// screen images and contributors, the scenes, the settings, the camera, the undo manager and the
// selection) and implements what the content layers declared of a model. It also carries the
// process-wide active model and the model's active edit path, from which the active component
// follows.

#include "Camera.h"
#include "DBListener.h"
#include "FontManager.h"
#include "Guid.h"
#include "InstancePath.h"
#include "ModelContext.h"
#include "ModelImages.h"
#include "OperationScope.h"
#include "Object.h"
#include "PageListModel.h"
#include "PidInterfaces.h"
#include "PresentationModel.h"
#include "RenderingOptions.h"
#include "SchemaManager.h"
#include "SectionPlane.h"
#include "SelectionSet.h"
#include "TypedValue.h"
#include "UString.h"
#include "Utm.h"
#include "VersionInfo.h"
#include "ComponentController.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace kestor::mfc {
class CArchive;
class CFile;
}  // namespace kestor::mfc
namespace kestor::gl {
class IDrawingHelper;
}  // namespace kestor::gl

class CAttributeContainer;
class CAttributeNamed;
class CBackgroundImage;
class CComponent;
class CComponentBehavior;
class CComponentCS;
class CComponentDefinition;
class CComponentInstance;
class CContributorManager;
class CDib;
class CDrawingElement;
class CEntity;
class CFontManager;
class CLayer;
class CLayerManager;
class CLineStyleManager;
class COptionsManager;
class CPageList;
class CPIDManager;
class CPlmStyleManager;
class CRenderingOptions;
class CSectionCutPlanes;
class CSchemaZipFile;
class CShadowInfo;
class CSketchCS;
class CTextStyle;
class CDimensionStyle;
class CUndoManager;
class CUnitsOptions;
class CViewPage;
class CWatermarkManager;
class CNamedOptions;
class COptionsProvider;

inline constexpr const char* kModelSwitchedNotification = "ModelSwitchedNotification";
inline constexpr const char* kDeleteModelNotification = "DeleteModelNotification";
inline constexpr const char* kModelMipmapChangedNotification = "ModelMipmapChangedNotification";
inline constexpr const char16_t* kModelPropertiesName = u"ModelProperties";
inline constexpr const char16_t* kModelContributorsKey = u"Contributors";

// The data of "ModelSwitchedNotification".
struct ModelSwitch {
  CPlandrixModel* previous;
  CPlandrixModel* current;
};

// The parts the model-wide validity check asks, in its order; null for a missing part.
struct ModelValidityParts {
  CEntity* layers = nullptr;
  CEntity* materials = nullptr;
  CEntity* lineStyles = nullptr;
  CEntity* fonts = nullptr;
  CEntity* renderingOptions = nullptr;
  CEntity* shadowInfo = nullptr;
  CEntity* axes = nullptr;
  CEntity* definitions = nullptr;
  CEntity* root = nullptr;
  CEntity* pages = nullptr;
  CEntity* watermarks = nullptr;
  CEntity* background = nullptr;
};

// The model-wide check over these parts (CPlandrixModel::CheckModelValidity over the model's own).
int32_t CheckModelPartsValidity(const ModelValidityParts& parts, int32_t mode, bool memo);

// A new selected image scene of the model: the image file as its background, the camera's view
// (or the model's for null), the name (the file name without extension when empty, then "#2",
// "#3" ...). Resolution mode -1 takes the model's. Null when the file is missing or not an image.
CViewPage* CreateImageScene(CPlandrixModel& model, const kestor::utils::kestor_ustring& path, const CCamera* camera,
                            const kestor::utils::kestor_ustring& name, int32_t resolutionMode, double x, double y,
                            double focal, int32_t unitsMode, double scale, int32_t displayMode);

// The host's view of a model, as far as moving the model origin needs it.
class IModelView {
 public:
  virtual ~IModelView() = default;
  virtual void TransformCamera(const kestor::geometry::CTransformation3d& transformation) = 0;
  virtual void Refresh() = 0;
};

// The active model as a document; null when there is none or it is not one.
CPlandrixModel* GetActivePlandrixModel() noexcept;
// Makes the model active (posting the switch and taking its undo manager as the current one)
// and answers the previous one; nothing when it is active already.
CPlandrixModel* SetActiveModel(CPlandrixModel* model);
// An edge between exactly two coplanar faces of one orientation is removed and erased.
void EraseEdgeBetweenCoplanarFaces(CEntity* entity);
// Numbers the pending section planes of the component and of its definitions, recursively, from
// the counter; answers the next counter.
int32_t CountSectionPlanes(const CComponent& component, int32_t counter);
// The path of the model file being read or written; empty outside a load or store.
const kestor::utils::kestor_ustring& CurrentModelFilePath() noexcept;
// "Plandrix Model" and the older "Tolvard page".
bool IsModelHeadText(const kestor::utils::kestor_ustring& text);
kestor::mfc::CArchive& operator>>(kestor::mfc::CArchive& archive, CPlandrixModel*& model);
inline CPlandrixModel* SetActiveModel(std::nullptr_t) { return SetActiveModel(static_cast<CPlandrixModel*>(nullptr)); }

// Makes a model active for a scope and restores the previous active model, also on an exception.
class ActiveModelScope {
 public:
  explicit ActiveModelScope(CPlandrixModel* model);
  ~ActiveModelScope();
  ActiveModelScope(const ActiveModelScope&) = delete;
  ActiveModelScope& operator=(const ActiveModelScope&) = delete;

 private:
  CModelContext* m_previous;
};

class CPlandrixModel : public kestor::mfc::CObject,
                       public CDBListener,
                       public CModelContext,
                       public IActiveEditPath,
                       public IPresentationModel,
                       public IFontModel,
                       public IActiveSectionPlaneModel,
                       public IPageListModel,
                       public IComponentControllerModel,
                       public IPidModel,
                       public IPidManagerModel,
                       public IModelImages,
                       public IModelUndoManager,
                       public ISchemaManagerModel {
  PD_DECLARE_PERSISTENT_CLASS(CPlandrixModel)

 public:
  static constexpr int32_t kClassId = 34;
  // Load status.
  enum LoadStatus : int32_t { kLoaded = 0, kNotAModel = 1, kNewerFile = 2 };

  // An ordinary model (the class record's create function), or an imported one: a container
  // that a file is loaded into only to copy it elsewhere, with no undo manager.
  explicit CPlandrixModel(bool imported = false);
  // A temporary model over a definition, for writing it as a model file of its own: its root
  // shares the definition's content and owned parts, and its behaviour is the definition's. No
  // undo manager. Its destruction hands back whatever it still borrows.
  explicit CPlandrixModel(CComponentDefinition& definition);
  ~CPlandrixModel() override;
  CPlandrixModel(const CPlandrixModel&) = delete;
  CPlandrixModel& operator=(const CPlandrixModel&) = delete;

  int32_t GetClassId() const noexcept { return kClassId; }
  // Empties the model, keeping its parts.
  virtual void Reset();

  // --- parts -------------------------------------------------------------------------------------
  // Creates each missing part in the fixed order, the model active for the duration.
  void EnsureParts();
  void SetDefaultCamera();
  // For a model over a definition: the definitions, materials, layers and fonts of the source
  // that its content uses go into its parts for a write (the objects, not copies), and go back
  // afterwards, each with the owner, name and line style it had. Returning twice is harmless.
  void BorrowPartsFrom(CPlandrixModel& source);
  void ReturnBorrowedParts(CPlandrixModel& source, CComponentDefinition& definition);
  // The own fonts of the component's texts and dimensions join this model's font manager.
  void UpdateTextFonts(const CComponent& component);
  bool IsImported() const noexcept { return m_imported; }

  // --- model files ----------------------------------------------------------------------------
  // Reads the whole model; false when the file cannot be opened or its reading fails (the model
  // is then empty). A file that is not a model, or is newer, answers true with the load status set.
  bool LoadFromPath(const kestor::utils::kestor_ustring& path);
  bool LoadFromFile(kestor::mfc::CFile& file);
  // Writes the model at the target file-format version (19000 again afterwards) to a temporary
  // file in the target's folder and renames it over the target; on failure the old file stays.
  bool SaveToPath(const kestor::utils::kestor_ustring& path);
  // The whole model file: the direction comes from the archive.
  void Serialize(kestor::mfc::CArchive& archive) override;
  // Loads with undo recording off; a model file of status 0 becomes a new, unsaved document.
  bool LoadAsTemplate(const kestor::utils::kestor_ustring& path);
  // Reads the source and writes it at the major version of its own version record.
  bool ResaveAtOwnVersion(const kestor::utils::kestor_ustring& source, const kestor::utils::kestor_ustring& target);
  // Whether a save may replace the file at the path: a missing file may be made; an existing one
  // needs the write bit that applies to this process in its mode (root too).
  static bool IsTargetWritable(const kestor::utils::kestor_ustring& path);
  // The GUID of a model file from its head alone: 0 read, 1 cannot open, 2 not a model file,
  // 3 reading failed (the GUID is then cleared). Leaves no class-version map current.
  static int32_t ReadHeadOnly(const kestor::utils::kestor_ustring& path, kestor::utils::GUID& guid);
  // Packages stored in the model whose schema could not be rebuilt, written back unchanged.
  const std::vector<CSchemaZipFile*>& GetKeptPackages() const noexcept { return m_keptPackages; }
  bool IsValid() const noexcept { return m_isValid; }
  void SetValidFlag(bool valid) noexcept { m_isValid = valid; }
  uint8_t GetValiditySaveOption() const noexcept { return m_validitySaveOption; }
  void SetValiditySaveOption(uint8_t option) noexcept { m_validitySaveOption = option; }
  int32_t GetImageResolutionMode() const noexcept { return m_imageResolutionMode; }
  void SetImageResolutionMode(int32_t mode) noexcept { m_imageResolutionMode = mode; }
  bool GetReloadLinkedImagesOnLoad() const noexcept { return m_reloadLinkedImagesOnLoad; }
  void SetReloadLinkedImagesOnLoad(bool on) noexcept { m_reloadLinkedImagesOnLoad = on; }
  bool IsSectionPlaneCounterStale() const noexcept { return m_sectionPlaneCounterStale; }
  void SetSectionPlaneCounterStale(bool stale) noexcept { m_sectionPlaneCounterStale = stale; }

  // --- reference counting ------------------------------------------------------------------------
  int32_t AddRef() noexcept { return ++m_refCount; }
  // Deletes the model at 0; on a count of 0 it only says so.
  int32_t Release();
  int32_t GetRefCount() const noexcept { return m_refCount; }

  // --- active model ------------------------------------------------------------------------------
  // Makes the model active, traces it by title and makes its providers the current ones.
  void Activate();

  // --- accessors ---------------------------------------------------------------------------------
  CComponent* GetRoot() const noexcept { return m_rootComponent; }
  CPageList* GetPages() const noexcept { return m_pages; }
  CTextStyle* GetTextStyleObject() const noexcept { return m_textStyle; }
  CFontManager* GetFonts() const noexcept { return m_fontManager; }
  CUndoManager* GetUndoManager() const noexcept override { return m_undoManager.get(); }
  CContributorManager* GetContributorManager() const noexcept { return m_contributors.get(); }
  CComponentCS* GetComponentAxes() const noexcept { return m_componentAxes.get(); }
  CComponentBehavior* GetBehavior() const noexcept { return m_behavior; }
  CSelectionSet& GetSelection() noexcept { return m_selection; }
  const CSelectionSet& GetSelection() const noexcept { return m_selection; }
  CAttributeContainer* GetAttributeContainer() const noexcept { return m_attributes; }
  CNamedOptions* GetNamedOptions() const;
  const kestor::mfc::CVersionInfo& GetVersion() const noexcept { return m_version; }
  void SetVersion(const kestor::mfc::CVersionInfo& version) noexcept { m_version = version; }
  const kestor::utils::GUID& GetGuid() const noexcept { return m_guid; }
  void SetGuid(const kestor::utils::GUID& guid) noexcept { m_guid = guid; }
  const kestor::utils::kestor_ustring& GetPath() const noexcept { return m_path; }
  void SetPath(const kestor::utils::kestor_ustring& path) { m_path = path; }
  const kestor::utils::kestor_ustring& GetTitle() const noexcept { return m_title; }
  void SetTitle(const kestor::utils::kestor_ustring& title) { m_title = title; }
  int32_t GetLoadStatus() const noexcept { return m_loadStatus; }
  void SetLoadStatus(int32_t status) noexcept { m_loadStatus = status; }
  int32_t GetOperationCount() const noexcept { return m_operationCount; }
  int32_t GetSectionPlaneCounter() const noexcept { return m_sectionPlaneCounter; }
  void SetSectionPlaneCounter(int32_t counter) noexcept { m_sectionPlaneCounter = counter; }
  bool GetMipmapping() const noexcept { return m_mipmapping; }
  bool GetThumbnailFlag() const noexcept { return m_thumbnailFlag; }
  void SetThumbnailFlag(bool flag) noexcept { m_thumbnailFlag = flag; }
  bool IsLoadingThroughInterface() const noexcept { return m_loadingThroughInterface; }
  void SetLoadingThroughInterface(bool on) noexcept { m_loadingThroughInterface = on; }
  // --- After reading a model file, and the validity check of a load and of a save ---
  // fileClassVersion: the file's class version of CPlandrixModel; pidManagerWasFresh: the
  // persistent-id manager had next id 1 when the load began.
  void RunPassesAfterReading(int32_t fileClassVersion, bool pidManagerWasFresh);
  void UpdateDimensionStyles();
  bool CheckValidityOnLoad(bool quiet);
  bool CheckValidityOnSave(bool noRepair);
  // Wall seconds of the last load's steps: reading the parts, the passes after reading, the
  // validity check. What a user waits for, told apart.
  struct LoadStepSeconds {
    double reading = 0;
    double passes = 0;
    double check = 0;
  };
  const LoadStepSeconds& GetLastLoadStepSeconds() const noexcept { return m_loadStepSeconds; }
  bool HasDroppedCurrentMaterial() const noexcept { return m_droppedCurrentMaterial; }
  // Hands the image over to the caller.
  CDib* TakeThumbnail() noexcept;
  CDib* GetSecondaryImage() noexcept;
  CDib* PeekThumbnail() const noexcept { return m_thumbnail; }
  void SetThumbnail(CDib* image);
  void SetSecondaryImage(CDib* image);
  void SetShadowInfoAlt(const CShadowInfo& info);

  // --- active edit path --------------------------------------------------------------------------
  void PushActivePath(CEntity* instance);
  // The leaf when there is one, else the last instance.
  void PopActivePath();
  void ClearActivePath();
  bool IsOnActivePath(const CComponentDefinition* definition) const;
  bool IsActivePath(const CInstancePath& path) const;
  void AddToActiveComponent(CDrawingElement* element);
  void RemoveFromActiveComponent(CDrawingElement* element);
  void AddEntityToActiveComponent(CEntity* element);
  // Only while the options show section cuts.
  void PushActiveSectionCuts(CSectionCutPlanes& cutPlanes, bool includeActive) const;
  void PopActiveSectionCuts(CSectionCutPlanes& cutPlanes, bool includeActive) const;
  // Opening an instance for editing, and closing it again. Inside an undo operation the step is
  // recorded, so that undo closes (opens) it again; refused (false) once the operation has changed
  // the definition's content, which undo could not then give back in place: commit first.
  bool OpenForEditing(CComponentInstance* instance);
  bool CloseForEditing(CComponentInstance* instance);

  // --- section planes ----------------------------------------------------------------------------
  // The root's active plane, then that of every definition placed in the root.
  std::vector<CDrawingElement*> GetSectionPlanes() const;
  void RecomputeSectionPlaneCounter();

  // --- validity ---------------------------------------------------------------------------------
  // Each part's own check in the fixed order, combined into the worst result; 3 for a missing part
  // (then nothing after it is asked). Mode 2 gives 0 unless the result is 3. With memo one result
  // cache serves the whole run. The skip switch is off for the run and restored afterwards.
  int32_t CheckModelValidity(int32_t mode, bool memo);
  // The parts the check asks, as the model holds them now.
  ModelValidityParts GetValidityParts() const;
  // The texts and dimensions of the root and of every definition, and the back-reference table.
  bool AllAnnotationsValid();
  bool IsValidModel() const noexcept { return m_isValid; }
  uint8_t GetCheckingValidity() const noexcept { return m_checkingValidity; }
  // Set for a run of the driver; answers the previous value.
  uint8_t SetCheckingValidity(uint8_t checking) noexcept { return std::exchange(m_checkingValidity, checking); }

  // --- images ------------------------------------------------------------------------------------
  // Null for an empty path or a file that is not an image; with share, an equal image the model
  // holds already is answered instead of the new one.
  CDib* LoadImageFile(const kestor::utils::kestor_ustring& path, bool share);
  // Every group of equal images of materials, layers, backgrounds, scenes and screen images ends
  // up sharing the image of its first member.
  void ShareDuplicateImages();
  struct ImageIndex;  // defined with the images
  // While a pass is open, FindEqualImage answers from hash buckets of the images the model holds,
  // built at the pass's first question, instead of walking every image owner per question. The
  // code that opens it hands images to owners meanwhile only through NoteImageHeld.
  class ImageLookupPass {
   public:
    explicit ImageLookupPass(CPlandrixModel& model);
    ~ImageLookupPass();
    ImageLookupPass(const ImageLookupPass&) = delete;
    ImageLookupPass& operator=(const ImageLookupPass&) = delete;
    // The background or scene image now holds another image (or none).
    void NoteImageHeld(CBackgroundImage* owner);

   private:
    CPlandrixModel& m_model;
    ImageIndex* m_previous;
    std::unique_ptr<ImageIndex> m_index;
  };
  // A new selected scene whose background is the image file; null when the file is missing or
  // not an image.
  CViewPage* AddImageScene(const kestor::utils::kestor_ustring& path, const CCamera* camera,
                           const kestor::utils::kestor_ustring& name);

  // --- passes after reading ----------------------------------------------------------------------
  // Scene images whose linked file changed on disk take its new time, and in reduced mode the
  // new image.
  void ReloadLinkedPageImages();
  // Unplaced definitions, then the root: missing persistent ids given, duplicates replaced.
  void MakeEntityPersistentIdsUnique();
  // Style thumbnails that are not valid are dropped.
  void FixStyles();
  // Completes the root's "GeoReference" dictionary, when there is one.
  void ApplyGeoLocationDefaults();
  // Bounds of the root and of every definition of its list, computed anew.
  void UpdateBoundsAndAxes();
  // Missing persistent ids of definitions, materials, layers, line styles, fonts, screen images,
  // styles and scene images.
  void AssignPersistentIds();

  // --- definitions and entities ------------------------------------------------------------------
  CComponentDefinition* CreateDefinition(const kestor::utils::kestor_ustring& name, uint32_t type);
  CComponentDefinition* CreateDefinitionNamed(const kestor::utils::kestor_ustring& name) {
    return CreateDefinition(name, 0);
  }
  bool DeleteEntity(CDrawingElement* element);
  // -4 without a persistent-id manager.
  int32_t ParsePidPath(const kestor::utils::kestor_ustring& text, CInstancePath& path) const;
  // Unused definitions, layers, materials and styles go; one "Purge" operation when undoable.
  void Purge(bool undoable);
  // Removes the unused materials on the way, as the question always did.
  bool HasPurgeableItems();
  // Every element of the tree uses the manager's layers (null: the root's component and manager).
  void RemapDefinitionLayers(CComponent* component, CLayerManager* layers);
  // -4 without a persistent-id manager.
  int32_t GetPidPathText(const CInstancePath& path, kestor::utils::kestor_ustring& text) const;
  bool IsUndoModified() const;

  // --- properties --------------------------------------------------------------------------------
  CAttributeNamed* GetOrCreateModelProperties();
  CAttributeNamed* FindModelProperties() const;
  static CAttributeNamed* FindModelPropertiesIn(const CAttributeContainer* container);
  // Empty for a missing dictionary or key and for a stored "NULL" in any case.
  kestor::utils::kestor_ustring GetModelPropertyText(const kestor::utils::kestor_ustring& key) const;
  kestor::utils::kestor_ustring GetName() const;
  kestor::utils::kestor_ustring GetDescription() const;
  kestor::utils::kestor_ustring GetTags() const;
  void SetModelProperty(const kestor::utils::kestor_ustring& key, const kestor::utils::kestor_ustring& text);
  void SetName(const kestor::utils::kestor_ustring& text);
  void SetDescription(const kestor::utils::kestor_ustring& text);
  void SetTags(const kestor::utils::kestor_ustring& text);
  // The "Contributors" array; null when missing or not an array.
  const std::vector<kestor::utils::CTypedValue>* GetContributorList() const;
  // "IsDynamic", "IsClassified" and the contributors, before a store.
  void WriteModelFlags();
  bool IsDynamic() const;
  bool IsClassified() const;
  bool AddContributor(const kestor::utils::kestor_ustring& userId, const kestor::utils::kestor_ustring& nickname);
  bool AddContributorToEntity(const kestor::utils::kestor_ustring& userId,
                              const kestor::utils::kestor_ustring& nickname, CEntity* entity);
  void ClearContributors();
  void SetLastModifiedBy(const kestor::utils::kestor_ustring& userId);
  void AddAttributeDictionary(CAttribute* dictionary);
  void RemoveAttributeDictionary(CAttribute* dictionary);
  CAttribute* GetAttributeAt(int32_t index) const;

  // --- geo-location ------------------------------------------------------------------------------
  CAttributeNamed* GetGeoReference() const;
  bool UsesGeoReferencing() const;
  // Also true without a "GeoReference" dictionary.
  bool IsLocationManual() const;
  // Moves the active component, every scene's camera and the view's camera; a geo-referenced
  // model keeps its place on the globe.
  void TransformWithGeoLocation(const kestor::geometry::CTransformation3d& transformation, IModelView* view);
  void CollectLocationSnapshots(CComponent* component, CEntitySet& set) const;
  void SetLocationSnapshotsLocked(bool locked);
  void CollectLocationLayers(std::vector<CLayer*>& layers) const;
  // The place of r with the origin at height z (inches); "onOceanFloor" for an uncentred one.
  void SetGeoReference(const kestor::geoutils::UTMReference& r, double z, bool centred, bool onOceanFloor);
  // The same, then the imported view's zoom and the place's names (posting nothing).
  void SetGeoReferenceWithView(const kestor::geoutils::UTMReference& r, double z, bool centred, bool onOceanFloor,
                               int32_t zoom, const kestor::utils::kestor_ustring& city,
                               const kestor::utils::kestor_ustring& country);

  // --- CDBListener -------------------------------------------------------------------------------
  void OnEndOperation(int32_t kind, int32_t operationId, uint32_t flags) override;

  // --- CModelContext -----------------------------------------------------------------------------
  CMaterialManagerBase* GetMaterialManager() const override;
  CLayerManagerBase* GetLayerManager() const override;
  const CRenderingOptions* GetRenderingOptions() const override { return m_renderingOptions; }
  CComponentBase* GetRootComponent() const override;
  void AssignPersistentId(CEntity* entity) override;

  // --- IActiveEditPath ---------------------------------------------------------------------------
  CComponentBase* GetActiveComponent() const override;
  CPlacementBase* GetActiveInstance() const override;
  kestor::geometry::CTransformation3d GetActiveAxesTransform() const override;
  bool IsOnActivePath(const CComponentBase* definition) const override;
  CComponent* GetActiveComponentObject() const;

  // --- IPresentationModel ------------------------------------------------------------------------
  CLineStyleManager* GetLineStyleManager() const override { return m_lineStyleManager; }
  void SetMipmapping(uint8_t mipmapping) override;
  void RemoveSelectedEntitiesOnLayer(CLayer* layer) override;
  COptionsManager* GetOptionsManager() const override { return m_optionsManager.get(); }
  CUnitsOptions* GetUnitsOptions() const override;
  CShadowInfo* GetShadowInfo() const override { return m_shadowInfo; }
  CRenderingOptions* GetModelRenderingOptions() const override { return m_renderingOptions; }
  CWatermarkManager* GetWatermarkManager() const override { return m_watermarkManager; }
  CPageList* GetSceneList() const override { return m_pages; }
  bool AddModelChangeListener(IModelChangeListener* listener) override;
  void RemoveModelChangeListener(IModelChangeListener* listener) override;
  void GetActiveSectionPlanes(std::vector<CDrawingElement*>& planes) const override;
  void SetActiveSectionPlanes(const std::vector<CDrawingElement*>& planes) override;
  CPlmStyleManager* GetStyleManager() const override { return m_styleManager; }
  CCamera* GetCamera() const override { return &m_camera; }
  CSketchCS* GetAxes() const override { return m_axes; }
  CBackgroundImage* GetBackgroundImage() const override { return m_background; }
  void SetCamera(const CCamera& camera) override;
  void SetAxes(const CSketchCS& axes) override;
  void SetBackground(CBackgroundImage* image) override;
  void SetRenderingOptions(const CRenderingOptions& options) override;
  void SetShadowInfo(const CShadowInfo& settings) override;
  void RequestViewRefresh() override;
  // The view that RequestViewRefresh asks; not owned, null by default.
  void SetView(IModelView* view) noexcept { m_view = view; }

  // --- IFontModel --------------------------------------------------------------------------------
  CFontManager* GetFontManager() override { return m_fontManager; }
  CTextStyle* GetTextStyle() override { return m_textStyle; }
  CDimensionStyle* GetDimensionStyle() override { return m_dimensionStyle; }
  CPdFont* GetTextStyleFont() override;
  CPdFont* GetTextStyleSecondFont() override;
  CPdFont* GetDimensionStyleFont() override;
  int32_t GetComponentCount() override;
  IEntityContainer* GetComponentAt(int32_t index) override;
  void EnsureTextStyleFonts();
  // The dimension style's font, made when it has none.
  void EnsureDimensionStyleFont();
  // Makes what the drawing needs before a frame: the active style's stroke textures, the root's
  // vertex normals, the screen images' textures and the tiles of the background and of every
  // scene's picture.
  void PrepareForDrawing(kestor::gl::IDrawingHelper* drawing);

  // --- IActiveSectionPlaneModel ------------------------------------------------------------------
  CSectionPlane* GetActiveSectionPlane() const override;
  void SetActiveSectionPlane(CSectionPlane* plane) override;

  // --- IPageListModel ----------------------------------------------------------------------------
  IEntityContainer* GetPageList() const override;

  // --- IComponentControllerModel -----------------------------------------------------------------
  IEntityIterator* NewFontIterator() const override;
  const CInstancePath& GetActiveEditPath() const override { return m_activePath; }

  // --- IPidModel and IPidManagerModel ------------------------------------------------------------
  IPidContent* GetRootContent() const override;
  CPIDManager* GetPIDManager() const override { return m_pidManager.get(); }

  // --- IModelImages ------------------------------------------------------------------------------
  CDib* FindEqualImage(const CDib& image) override;
  void NoteDroppedCurrentMaterial() override { m_droppedCurrentMaterial = true; }

  // --- ISchemaManagerModel -----------------------------------------------------------------------
  void GetDefinitionsForSchemas(std::vector<CEntity*>& definitions) const override;
  CUndoHistory* GetUndoHistoryForSchemas() const override;
  CSchemaManager* GetSchemaManager() const override { return m_schemaManager; }

 private:
  class ChangeListenerForwarder;
  // Disposes of every part, the model active for the duration.
  void FreeParts();
  CContributorManager* MakeContributors();
  // The model file's two directions and the parts a load replaces (ModelFile.cpp).
  struct ReplacedParts;
  void StoreFile(kestor::mfc::CArchive& archive);
  void LoadFile(kestor::mfc::CArchive& archive);
  void LoadHeadAndParts(kestor::mfc::CArchive& archive, ReplacedParts& replaced);
  void ReadParts(kestor::mfc::CArchive& archive, int32_t h, uint32_t n, ReplacedParts& replaced);
  void InstallFreshParts(kestor::mfc::CArchive& archive, ReplacedParts& replaced);
  void EnterMadeDuringLoad(kestor::mfc::CArchive& archive);
  void DisposeReplaced(ReplacedParts& replaced);
  void RestoreReplaced(ReplacedParts& replaced);
  void FreeKeptPackages();
  struct BorrowedParts;
  // Fields only: the model over a definition builds its parts itself.
  struct BareTag {};
  explicit CPlandrixModel(BareTag);
  void ReturnEverythingBorrowed() noexcept;
  struct BorrowedPartsDeleter {
    void operator()(BorrowedParts* parts) const noexcept;
  };

  bool m_imported;
  kestor::utils::kestor_ustring m_path;
  kestor::utils::kestor_ustring m_title;
  CAttributeContainer* m_attributes = nullptr;
  CComponent* m_rootComponent = nullptr;
  CSketchCS* m_axes = nullptr;
  mutable CCamera m_camera;
  CRenderingOptions* m_renderingOptions = nullptr;
  CShadowInfo* m_shadowInfo = nullptr;
  std::unique_ptr<COptionsManager> m_optionsManager;
  CPageList* m_pages = nullptr;
  CPlmStyleManager* m_styleManager = nullptr;
  CWatermarkManager* m_watermarkManager = nullptr;
  CSchemaManager* m_schemaManager = nullptr;
  kestor::utils::GUID m_guid{};
  CComponentBehavior* m_behavior = nullptr;
  CDib* m_thumbnail = nullptr;
  CDib* m_secondaryImage = nullptr;
  bool m_thumbnailFlag = true;
  CDimensionStyle* m_dimensionStyle = nullptr;
  CTextStyle* m_textStyle = nullptr;
  CFontManager* m_fontManager = nullptr;
  CBackgroundImage* m_background = nullptr;
  kestor::mfc::CVersionInfo m_version;
  uint32_t m_reservedWord = 0;
  int32_t m_imageResolutionMode = 0;
  std::unique_ptr<CContributorManager> m_contributors;
  std::unique_ptr<CComponentCS> m_componentAxes;
  int32_t m_loadStatus = kLoaded;
  CInstancePath m_activePath;
  CSelectionSet m_selection;
  std::unique_ptr<CUndoManager> m_undoManager;
  int32_t m_refCount = 1;
  bool m_isValid = false;
  uint8_t m_validitySaveOption = 0;
  uint8_t m_checkingValidity = 0;
  bool m_mipmapping = true;
  bool m_reloadLinkedImagesOnLoad = true;
  bool m_loadingThroughInterface = false;
  LoadStepSeconds m_loadStepSeconds;
  int32_t m_operationCount = 0;
  std::unique_ptr<CPIDManager> m_pidManager;
  CLineStyleManager* m_lineStyleManager = nullptr;
  int32_t m_sectionPlaneCounter = 1;
  bool m_sectionPlaneCounterStale = false;
  bool m_droppedCurrentMaterial = false;
  IModelView* m_view = nullptr;
  std::vector<std::unique_ptr<ChangeListenerForwarder>> m_changeForwarders;
  std::vector<CSchemaZipFile*> m_keptPackages;
  // Only for a model over a definition, until everything went back.
  std::unique_ptr<BorrowedParts, BorrowedPartsDeleter> m_borrowed;
  ImageIndex* m_imageIndex = nullptr;  // the open lookup pass's, else none
};
