#pragma once
// CEntity: the base of every object that lives in a model. It carries the run-time entity id,
// the parent, the persistent id and the attribute container, reports changes and erasures to
// undo and to observers, and writes the first part of every entity's archive record.

#include "Object.h"
#include "UString.h"
#include "UndoRecording.h"
#include "Validity.h"

#include <cstdint>
#include <vector>

namespace kestor::geometry {
class CTransformation3d;
}

class CAttribute;
class CAttributeContainer;
class CEntitySet;
class CRelationship;
class CComponentBase;
class CModelContext;
class CUndoRecorder;

// Names of the notifications that entities post; the data is the entity.
inline constexpr const char* kEntityChangedNotification = "EntityChanged";
inline constexpr const char* kEntityDeletedNotification = "EntityDeleted";

// Back-reference notice codes (the code of CEntity::OnReferencedEntityChanged).
enum BackReferenceCode : int32_t {
  kBackRefErased = 2,
  kBackRefMerged = 3,
  kBackRefFaceSplit = 4,
  kBackRefCurveChanged = 5,
  kBackRefFaceTriangulated = 6,
  kBackRefFaceReversed = 7,
};

// Fixed class ids of the entity classes (CEntity::GetClassId).
enum EntityClassId : int32_t {
  kClassEntity = 0,
  kClassArcCurve = 1,
  kClassComponent = 2,
  kClassComponentBehavior = 3,
  kClassComponentDefinition = 4,
  kClassComponentInstance = 5,
  kClassConstructionGeometry = 6,
  kClassConstructionLine = 7,
  kClassConstructionPoint = 8,
  kClassCurve = 9,
  kClassDefinitionList = 10,
  kClassDib = 11,
  kClassDimension = 12,
  kClassDimensionLinear = 13,
  kClassDimensionRadial = 14,
  kClassDrawingElement = 15,
  kClassEdge = 16,
  kClassEdgeUse = 17,
  kClassFace = 18,
  kClassPdFont = 19,
  kClassGroup = 20,
  kClassImage = 21,
  kClassLayer = 22,
  kClassLayerManager = 23,
  kClassLoop = 24,
  kClassMaterial = 25,
  kClassMaterialManager = 26,
  kClassPolyline3d = 27,
  kClassRelationship = 28,
  kClassRelationshipMap = 29,
  kClassRenderingOptions = 30,
  kClassSectionPlane = 31,
  kClassShadowInfo = 32,
  kClassSketchCS = 33,
  kClassPlandrixModel = 34,
  kClassPlandrixPage = 35,
  kClassText = 36,
  kClassTexture = 37,
  kClassThumbnail = 38,
  kClassVertex = 39,
  kClassViewPage = 40,
  kClassWatermark = 41,
  kClassFontManager = 42,
  kClassDimensionStyle = 43,
  kClassTextStyle = 44,
  kClassCamera = 45,
  kClassAttribute = 46,
  kClassAttributeNamed = 47,
  kClassAttributeContainer = 48,
  kClassPageList = 49,
  kClassFaceTextureCoords = 50,
  kClassBackgroundImage = 52,
  kClassPlmStyle = 53,
  kClassPlmStyleManager = 54,
  kClassWatermarkManager = 55,
  kClassSchemaFile = 56,
  kClassSchemaFilterFile = 57,
  kClassSchemaZipFile = 58,
  kClassCustomLineStyle = 59,
  kClassLineStyleManager = 60,
};

class CEntity : public kestor::mfc::CObject {
  PD_DECLARE_PERSISTENT_CLASS(CEntity)

 public:
  // Records the creation in the open undo operation (before the id is taken), then takes the
  // next id while id assignment is on.
  CEntity();
  // Id 0, no parent, persistent id copied, attribute container shared (not cloned).
  CEntity(const CEntity& other);
  CEntity& operator=(const CEntity&) = delete;
  // Does not touch the attribute container: only Erase and RemoveAttribute release it.
  ~CEntity() override;

  void Serialize(kestor::mfc::CArchive& archive) override;
  // What Serialize does, inline (EntityRecord.h) for the records of the entities a model holds
  // millions of, which begin with these fields: nearly all have neither attributes nor an id.
  void SerializeEntityFields(kestor::mfc::CArchive& archive);

  // Releases the attribute container, detaches references, tells the referrers, then hands the
  // entity to the open undo operation or deletes it. With recording on and no open operation the
  // entity stays allocated and the answer is false. Does not remove the entity from its parent.
  virtual bool Erase();
  // The open operation of the current undo manager; null without one.
  virtual CUndoRecorder* GetUndoRecorder() const;
  // Collects the entity and what must travel with it; false when the set already held it.
  virtual bool GatherRelated(CEntitySet& set);
  virtual void Transform(const kestor::geometry::CTransformation3d& transformation);
  // A new copy (copy construction); null for the base.
  virtual CEntity* Clone() const;
  // Exchanges the attribute containers, copies the persistent id and posts "EntityChanged".
  virtual void CopyFrom(CEntity& other);
  // "CFace"
  virtual kestor::utils::kestor_ustring GetClassName() const;
  // "Face": the class name without a leading "C".
  virtual kestor::utils::kestor_ustring GetTypeName() const;
  virtual bool SupportsPersistentId() const;
  // The parent's model; null without a parent. Components answer for their model.
  virtual CModelContext* GetModel() const;
  virtual CEntity* GetParent() const;
  // The nearest ancestor that is a component or a component definition.
  virtual CEntity* GetParentComponent() const;
  // The entity as a component base, else null: what a dynamic cast answers, without the search
  // through the class tree (walks over millions of loops ask it).
  virtual CComponentBase* AsComponentBase() noexcept;
  virtual void OnReferencedEntityChanged(int32_t code, CEntity* target, void* data);
  // 1 attaches, 2 detaches the references; other kinds do nothing.
  virtual void UpdateReferences(int32_t kind);
  virtual void AttachReferences();
  virtual void DetachReferences();
  virtual int32_t CheckValidity(int32_t mode, ValidityCache* cache);
  virtual bool IsDrawingElement() const;
  virtual int32_t GetClassId() const;

  // --- identity --------------------------------------------------------------------------------
  int32_t GetEntityId() const noexcept { return static_cast<int32_t>(m_entityId); }
  uint32_t* GetArchiveIndexSlot() const noexcept override { return &m_archiveIndex; }
  // Takes the next id from the counter and clears the destroyed flag.
  void AssignNewId() noexcept;
  bool IsDestroyed() const noexcept { return m_destroyed; }
  void SetDestroyed() noexcept { m_destroyed = true; }
  void ClearDestroyed() noexcept { m_destroyed = false; }
  // An edge's curve gets the same parent.
  void SetParent(CEntity* parent) noexcept;
  uint64_t GetPersistentId() const noexcept { return m_persistentId; }
  // Stores the id only when the class supports persistent ids.
  bool SetPersistentId(uint64_t id);
  // "CEdge (42)"; "(Garbage)" when the text cannot be built.
  kestor::utils::kestor_ustring GetDisplayName() const;

  // --- ancestry --------------------------------------------------------------------------------
  // The topmost ancestor; the entity itself without a parent.
  CEntity* GetRoot();
  // The entity occurs on this entity's parent chain.
  bool IsDescendantOf(const CEntity* entity) const;
  bool IsAncestorOf(const CEntity* entity) const;
  // The ancestor of `entity` (or `entity` itself) whose parent is this entity's parent; null when
  // the chain has none.
  CEntity* GetSiblingAncestor(CEntity* entity) const;
  // The nearest entity on a's parent chain (a included) that is b's parent or an ancestor of it.
  static CEntity* GetCommonAncestor(CEntity* a, CEntity* b);

  // --- changes ---------------------------------------------------------------------------------
  // Called before every modification: the open undo operation records the change (a copy of the
  // old state when `recordState`), and "EntityChanged" is posted unless the active model
  // suppresses notifications.
  void SetChanged(bool recordState = true);
  // Whether a change made now by the reading of an entity only moves the change generation, as
  // SetChanged does when no undo operation records and nobody listens: a record read then makes
  // its changes with NoteQuietChange instead of asking undo and the listeners per change.
  static bool ReadChangesAreQuiet() noexcept;
  static void NoteQuietChange() noexcept;

  // --- relationships ----------------------------------------------------------------------------
  // From the maps of the enclosing components, innermost first: the relationships in which this
  // entity is driven (driving); answers how many were appended.
  int32_t GetDrivingEntities(std::vector<CRelationship*>& out) const;
  int32_t GetDrivenEntities(std::vector<CRelationship*>& out) const;
  // In the parent component's map, this entity's place goes to `replacement`.
  void ReplaceInRelationships(CEntity* replacement);

  // --- attributes ------------------------------------------------------------------------------
  CAttributeContainer* GetAttributeContainer() const noexcept { return m_attributes; }
  // Creates the container on first use (marking the entity changed), then adds the attribute.
  void AddAttribute(CAttribute* attribute);
  // Erases the container when it becomes empty.
  void RemoveAttribute(CAttribute* attribute);
  // Adds every attribute of the other entity: duplicates, or the same objects when `share`.
  void CopyAttributesFrom(const CEntity& other, bool share);
  // After CopyFrom took the other entity's container: the other container lets go of the shared
  // attributes and is emptied, and this container's attributes get it as parent.
  void AdoptAttributesFrom(CEntity& other);
  CAttribute* FindAttribute(int32_t classId, const kestor::utils::kestor_ustring& name) const;
  CAttribute* FindAttributeByClassId(int32_t classId) const;

 protected:
  // CEntity's own tests, for a derived class's check that passed the skip switch, the cache and
  // its class test (RunBaseValidityTests). Inline for the entity without attributes and with a
  // sound id, as nearly every one is.
  int32_t CheckEntityTests(int32_t mode, ValidityCache* cache) {
    if (m_attributes == nullptr && (mode == kValidityReportForSave || (GetEntityId() > 0 && !m_destroyed))) return kValid;
    return CheckEntityTestsInFull(mode, cache);
  }
  int32_t CheckEntityTestsInFull(int32_t mode, ValidityCache* cache);
  // Exchanges the container pointers with another entity (CopyFrom and undo).
  void SwapAttributeContainer(CEntity& other) noexcept;
  void SetAttributeContainer(CAttributeContainer* container) noexcept { m_attributes = container; }

 private:
  CAttributeContainer* m_attributes = nullptr;
  CEntity* m_parent = nullptr;
  uint64_t m_persistentId = 0;
  // Ids are positive (or 0 before the first): 31 bits hold them, the flag takes the last one.
  uint32_t m_entityId : 31 = 0;
  uint32_t m_destroyed : 1 = 0;
  // The index a storing archive gave this entity: models of millions of entities are stored
  // without a table entry per object. Written through const references while storing.
  mutable uint32_t m_archiveIndex = 0;
};

// --- process-wide id assignment ------------------------------------------------------------------
// The next entity takes id 1 (the model's reset).
void ResetEntityIdCounter() noexcept;
// The id the next entity takes (a value below 1 sets 1); for imports that continue a numbering.
void SetNextEntityId(int32_t id) noexcept;
int32_t GetNextEntityId() noexcept;
void EnableEntityIdAssignment(bool enable) noexcept;
bool IsEntityIdAssignmentEnabled() noexcept;
// Answers the old value and switches assignment off.
bool SaveAndDisableEntityIdAssignment() noexcept;
void RestoreEntityIdAssignment(bool saved) noexcept;

// Moves on with every CEntity::SetChanged: what was computed from entities holds while it stays.
// Inline: the model check compares it at every entity.
namespace entity_change_detail {
inline uint64_t g_changeGeneration = 0;
}  // namespace entity_change_detail
inline uint64_t GetEntityChangeGeneration() noexcept { return entity_change_detail::g_changeGeneration; }
inline void CEntity::NoteQuietChange() noexcept { ++entity_change_detail::g_changeGeneration; }

// Single-threaded by contract: plain process-wide variables. Inline, with the constructor, for the
// millions of entities a read makes.
namespace entity_construction_detail {
inline int32_t g_nextEntityId = 1;
inline bool g_assignEntityIds = true;
// Within an EntityReadScope that found no recording operation.
inline bool g_readWithoutRecording = false;
}  // namespace entity_construction_detail

inline CEntity::CEntity() {
  using namespace entity_construction_detail;
  if (!g_readWithoutRecording) {
    if (CUndoRecorder* operation = GetRecordingUndoOperation()) operation->RecordCreate(this);
  }
  if (IEntityLifeListener* listener = GetEntityLifeListener()) listener->OnEntityMade(this);
  if (g_assignEntityIds) AssignNewId();
}

inline void CEntity::AssignNewId() noexcept {
  using entity_construction_detail::g_nextEntityId;
  // Both fields before the counter moves on, so that they are stored together (every entity
  // made comes here).
  const int32_t id = g_nextEntityId;
  m_entityId = static_cast<uint32_t>(id);
  m_destroyed = false;
  // Past the largest id the counter starts again at 1: ids stay positive, so a live entity never
  // reads as invalid to the validity check.
  g_nextEntityId = id == INT32_MAX ? 1 : id + 1;
}

// While a component reads its entity list: whether an undo operation records is asked once, when
// the scope opens, instead of by every entity made and every change of the reading (a read opens
// no operation). Scopes nest; each restores what it found.
class EntityReadScope {
 public:
  EntityReadScope() noexcept;
  ~EntityReadScope();
  EntityReadScope(const EntityReadScope&) = delete;
  EntityReadScope& operator=(const EntityReadScope&) = delete;

 private:
  bool m_saved;
};

// Erases an entity that nothing holds any more (one a refused or failed call made, or one taken
// out of every container). With recording on but no operation open, `CEntity::Erase` leaves the
// entity allocated; here it is then erased with recording off, so that it is freed. An open
// operation takes it as `CEntity::Erase` gives it.
bool EraseUnheld(CEntity* entity);

// --- notifications -------------------------------------------------------------------------------
// "EntityChanged" unless the active model suppresses notifications; undo hears nothing.
void PostEntityChanged(CEntity* entity);
// "EntityDeleted" unless undo recording is on.
void PostEntityDeleted(CEntity* entity);

// --- back references of the active model (nothing without one) ------------------------------------
void NotifyBackReferences(CEntity* target, int32_t code, void* data);
void AddBackReference(CEntity* target, CEntity* referrer);
void RemoveBackReference(CEntity* target, CEntity* referrer);
