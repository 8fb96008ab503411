#pragma once
// CPlmStyleManager: a model's styles in the order they were added, the selected style and the
// active style, a private copy of the selected one that follows every change of the model's own
// rendering options and screen images (the modified flag tells whether the two still agree). It
// applies styles to rendering options, builds styles from the scenes of files that hold none, and
// stores itself from 6000 on.

#include "CaseFoldedNameIndex.h"
#include "Entity.h"
#include "EntityInterfaces.h"
#include "Guid.h"
#include "NotificationCenter.h"
#include "UString.h"

#include <cstdint>
#include <unordered_set>
#include <vector>

namespace kestor::gl {
class IDrawingHelper;
}

class CModelContext;
class IPresentationModel;
class CPlmStyle;
class CRenderingOptions;
class CViewPage;
class CWatermarkManager;

inline constexpr const char* kPageActivationNotification = "Page Activation Notification";
inline constexpr const char* kAnimationNotification = "Animation Notification";

class CPlmStyleManager : public CEntity, public IEntityContainer, public kestor::IObserver {
  PD_DECLARE_PERSISTENT_CLASS(CPlmStyleManager)

 public:
  using kestor_ustring = kestor::utils::kestor_ustring;

  // Without a model: observes, builds nothing (the class record's create function).
  CPlmStyleManager();
  // Observes, then builds styles from the model's scenes with notifications off.
  explicit CPlmStyleManager(CModelContext* model);
  // Entity part, no styles, the same selected pointer, no active style, no model.
  CPlmStyleManager(const CPlmStyleManager& other);
  CPlmStyleManager& operator=(const CPlmStyleManager&) = delete;
  // Stops observing; frees the storage only (styles leave by erasing).
  ~CPlmStyleManager() override;

  // --- entity slots -------------------------------------------------------------------------------
  void Serialize(kestor::mfc::CArchive& archive) override;
  // Clear, then the entity's erase.
  bool Erase() override;
  CEntity* Clone() const override;
  // Undo's exchange: the entity part, then the selected pointers.
  void CopyFrom(CEntity& other) override;
  CModelContext* GetModel() const override { return m_model; }
  int32_t CheckValidity(int32_t mode, ValidityCache* cache) override;
  int32_t GetClassId() const override;
  virtual void Clear();
  virtual void BuildStylesFromScenes();

  // --- container ----------------------------------------------------------------------------------
  int32_t GetCount() const override { return static_cast<int32_t>(m_styles.size()); }
  bool IsEmpty() const override { return m_styles.empty(); }
  bool Contains(const CEntity* entity) const override;
  // Parents the style; inserts it and posts code 0 when new.
  void Add(CEntity* entity) override;
  bool Remove(CEntity* entity) override;
  // Posts code 1 for every style and erases it.
  void RemoveAll() override;
  CEntity* GetAt(uint32_t) const override { return nullptr; }
  IEntityIterator* NewIterator() override;

  // --- observer -----------------------------------------------------------------------------------
  void OnNotification(const char* name, void* data) override;

  // --- styles -------------------------------------------------------------------------------------
  void SetModel(CModelContext* model) noexcept { m_model = model; }
  const std::vector<CPlmStyle*>& GetStyles() const noexcept { return m_styles; }
  // Names an unnamed style, makes a taken name unique, records the addition for undo, adds it.
  void AddStyle(CPlmStyle* style);
  bool RemoveStyle(CPlmStyle* style);
  void SelectStyle(CPlmStyle* style, bool apply);
  void SelectStyleWithFirstName();
  void SetActiveStyleFrom(CPlmStyle* style);
  void UpdateSelectedStyle();
  void ApplyStyleToModel(CPlmStyle* style);
  void ApplyStyleToScene(CPlmStyle* style, CViewPage* scene, bool apply);
  void ApplyStyleToSceneOptions(CPlmStyle* style, CViewPage* scene, bool setStyle, bool withScreenImages);
  // Writes the style's properties into the options through their setters; the screen-image
  // manager (when given) takes the style's screen images.
  void ApplyStyleToRenderingOptions(const CPlmStyle* style, CRenderingOptions* options,
                                    CWatermarkManager* screenImages);
  // A new style of the options' settings (1001 stored as 0) and the manager's screen images.
  static CPlmStyle* StyleFromRenderingOptions(const CRenderingOptions& options, CWatermarkManager* screenImages);

  // --- lookups ------------------------------------------------------------------------------------
  CPlmStyle* FindStyleByGuid(const kestor::utils::GUID& guid) const;
  CPlmStyle* FindStyleByDisplayName(const kestor_ustring& name) const;
  CPlmStyle* FindStyleWithSameProperties(const CPlmStyle* style) const;
  CPlmStyle* FindMatchingStyle(const CPlmStyle* style) const;
  CPlmStyle* GetOtherStyle(const CPlmStyle* style) const;
  bool IsStyleInManager(const CPlmStyle* style) const;

  CPlmStyle* GetSelectedStyle() const noexcept { return m_selected; }
  CPlmStyle* GetActiveStyle() const noexcept { return m_active; }
  bool IsActiveStyleModified() const noexcept { return m_modified; }
  void SetActiveStyleModified(bool modified) noexcept { m_modified = modified; }
  bool IsTrackingSuspended() const noexcept { return m_trackingSuspended; }
  // A new copy of the active style; null without one.
  CPlmStyle* CloneActiveStyle() const;

  // --- names --------------------------------------------------------------------------------------
  // The base without its trailing digits, numbered from 1 until no style's display name is the
  // candidate (ignoring case).
  kestor_ustring MakeUniqueName(const kestor_ustring& base);
  kestor_ustring MakeUniqueNameFor(const CPlmStyle* style) { return MakeUniqueName(NameOf(style)); }
  kestor_ustring MakeUniqueModifiedName() { return MakeUniqueName(kestor_ustring("*")); }

  // --- use counts ---------------------------------------------------------------------------------
  void ResetStyleUses();
  void RecountStyleUses();
  int32_t CountUsedStyles();
  bool HasUnusedStyles();
  void PurgeUnusedStyles();

  // --- the rest -----------------------------------------------------------------------------------
  template <class PidManager>
  void AssignPersistentIds(PidManager& pids) {
    for (CPlmStyle* style : m_styles) pids.AssignPid(style);
  }
  void AttachStyles();
  void ReleaseActiveStyleTextures(kestor::gl::IDrawingHelper* drawing);
  // The stroke textures of the active style are made through the drawing interface.
  void PrepareActiveStyleForDrawing(kestor::gl::IDrawingHelper* drawing);
  void DropActiveStyle();

  // The process-wide switch that stops every "Style Notification"; answers the previous value.
  static bool SetSuppressNotifications(bool on) noexcept;
  static bool AreNotificationsSuppressed() noexcept;

 private:
  friend class CPlmStyle;
  // A member style's name changed (the name index follows).
  void OnStyleRenamed(const CPlmStyle* style, const kestor_ustring& oldName, const kestor_ustring& newName);
  static kestor_ustring NameOf(const CPlmStyle* style);
  void Observe();
  void Insert(CPlmStyle* style);
  void Erase(std::size_t index);
  void EraseActive();
  // The model's presentation side, null without one.
  IPresentationModel* Presentation() const;
  void TrackRenderingChange(int32_t code, const CRenderingOptions* options);
  // False when the screen-image change leaves the active style alone.
  bool TrackScreenImageChange(int32_t code, const void* watermark);
  void MarkActiveDrift();

  std::vector<CPlmStyle*> m_styles;
  std::unordered_set<const CEntity*> m_members;
  // The display names of the members; renames through CPlmStyle keep it in step.
  CCaseFoldedNameIndex m_names;
  CPlmStyle* m_selected = nullptr;
  CPlmStyle* m_active = nullptr;
  bool m_modified = false;
  bool m_trackingSuspended = false;
  CModelContext* m_model = nullptr;
};

// The active model's style manager; null without one.
CPlmStyleManager* GetActiveStyleManager() noexcept;
