#pragma once
// The part of a model document that the content layers reach through the active model or an
// entity's model: the notification-suppression flag, the back-reference table and the managers
// of the root component. The model document derives from it.

#include "VersionInfo.h"

#include <memory>

class CBackReferenceTable;
class CComponentBase;
class IRenderingSettings;
class CEntity;
class CLayerManagerBase;
class CMaterialManagerBase;
class CPlacementBase;
namespace kestor::geometry {
class CTransformation3d;
}  // namespace kestor::geometry

class CModelContext {
 public:
  CModelContext() noexcept;
  virtual ~CModelContext();
  CModelContext(const CModelContext&) = delete;
  CModelContext& operator=(const CModelContext&) = delete;

  // While set, CEntity::SetChanged and PostEntityChanged post nothing.
  bool AreNotificationsSuppressed() const noexcept { return m_suppressNotifications; }
  void SetNotificationsSuppressed(bool suppressed) noexcept { m_suppressNotifications = suppressed; }

  // Made, empty and enabled, on first use.
  CBackReferenceTable& GetBackReferenceTable();
  // Null until something asked for the table.
  CBackReferenceTable* FindBackReferenceTable() const noexcept { return m_backReferences.get(); }
  // Frees the table (the model's reset).
  void ResetBackReferenceTable() noexcept;

  // The managers of the root component, which serve the whole model; null while it has none.
  virtual CMaterialManagerBase* GetMaterialManager() const = 0;
  virtual CLayerManagerBase* GetLayerManager() const = 0;
  // The model's rendering options; null while it has none.
  virtual const IRenderingSettings* GetRenderingOptions() const = 0;
  // The model's root component; null while it has none.
  virtual CComponentBase* GetRootComponent() const = 0;
  // The persistent-id manager gives the entity an id when it has none.
  virtual void AssignPersistentId(CEntity* entity) = 0;

 private:
  bool m_suppressNotifications = false;
  std::unique_ptr<CBackReferenceTable> m_backReferences;
};

// The model's active edit path: the chain of nested instances being edited. The model document
// implements it beside CModelContext; a model that does not is edited at its root.
class IActiveEditPath {
 public:
  // The definition of the innermost instance on the path, else the root component.
  virtual CComponentBase* GetActiveComponent() const = 0;
  // The innermost instance on the path; null at the root.
  virtual CPlacementBase* GetActiveInstance() const = 0;
  // The axes transformation of the innermost definition on the path, else of the root.
  virtual kestor::geometry::CTransformation3d GetActiveAxesTransform() const = 0;
  // The definition is one of those on the active edit path (instance origins of annotations are
  // then seen in its axes).
  virtual bool IsOnActivePath(const CComponentBase* definition) const {
    (void)definition;
    return false;
  }

 protected:
  ~IActiveEditPath() = default;
};

// The model's edit path; null for no model or one that keeps none.
const IActiveEditPath* GetActiveEditPath(const CModelContext* model) noexcept;

// The process-wide active model (not owned); null when none.
CModelContext* GetActiveModel() noexcept;
void SetActiveModel(CModelContext* model) noexcept;

// The version record of the model file being read, kept by the model load before the parts are
// read (records of old applications are read with their quirks); null outside a load.
const kestor::mfc::CVersionInfo* GetReadingFileVersion() noexcept;
void SetReadingFileVersion(const kestor::mfc::CVersionInfo* version) noexcept;

// Keeps the record for the reading of a model's parts and drops it afterwards, also when an
// exception ends the reading.
class ReadingFileVersionScope {
 public:
  explicit ReadingFileVersionScope(const kestor::mfc::CVersionInfo& version) noexcept {
    SetReadingFileVersion(&version);
  }
  ~ReadingFileVersionScope() { SetReadingFileVersion(nullptr); }
  ReadingFileVersionScope(const ReadingFileVersionScope&) = delete;
  ReadingFileVersionScope& operator=(const ReadingFileVersionScope&) = delete;
};
