#pragma once
// Shared pieces of the entity tests: a fixture that puts every process-wide switch back, a fake
// undo manager whose open operation records what it is told, a recorder of the entity
// notifications, a probe entity and archive helpers under a chosen class-version map.

#include "../../../platform/tests/ArchiveTestSupport.h"
#include "Attribute.h"
#include "Entity.h"
#include "FileFormatVersion.h"
#include "ModelContext.h"
#include "NotificationCenter.h"
#include "UndoRecording.h"
#include "Validity.h"
#include "VersionMap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace entity_test {

using archive_test::Bytes;
using kestor::utils::kestor_ustring;

// An open undo operation that records the calls it gets. Like a real operation it takes erased
// entities (marked destroyed) and frees them when it ends.
class FakeUndoOperation final : public CUndoRecorder {
 public:
  struct Change {
    CEntity* entity;
    bool takeClone;
  };

  FakeUndoOperation() = default;
  FakeUndoOperation(const FakeUndoOperation&) = delete;
  FakeUndoOperation& operator=(const FakeUndoOperation&) = delete;
  ~FakeUndoOperation() override {
    for (CEntity* entity : erased) delete entity;
  }

  void RecordCreate(CEntity* entity) override {
    created.push_back(entity);
    idsAtCreate.push_back(entity->GetEntityId());
  }
  void RecordChange(CEntity* entity, bool takeClone) override { changes.push_back({entity, takeClone}); }
  bool RecordErase(CEntity* entity) override {
    entity->SetDestroyed();
    erased.push_back(entity);
    return true;
  }
  void RecordAdd(CEntity* entity, IEntityContainer*) override { added.push_back(entity); }
  void RecordRemove(CEntity* entity, IEntityContainer*) override { removed.push_back(entity); }
  // An entity created in the operation has its record from the start.
  bool HasRecordFor(const CEntity* entity) const override {
    return WasCreated(entity) ||
           std::any_of(changes.begin(), changes.end(), [&](const Change& c) { return c.entity == entity; });
  }
  bool IsDiscarded(const CEntity*) const override { return false; }

  int ChangesOf(const CEntity* entity) const {
    return static_cast<int>(
        std::count_if(changes.begin(), changes.end(), [&](const Change& c) { return c.entity == entity; }));
  }
  bool WasCreated(const CEntity* entity) const {
    return std::find(created.begin(), created.end(), entity) != created.end();
  }
  bool WasErased(const CEntity* entity) const {
    return std::find(erased.begin(), erased.end(), entity) != erased.end();
  }

  std::vector<CEntity*> created;
  std::vector<int32_t> idsAtCreate;
  std::vector<Change> changes;
  std::vector<CEntity*> erased;
  std::vector<CEntity*> added;
  std::vector<CEntity*> removed;
};

// The current undo manager for the lifetime of the object, with one operation open.
class FakeUndoManager final : public CUndoHistory {
 public:
  FakeUndoManager() { SetCurrentUndoManager(this); }
  FakeUndoManager(const FakeUndoManager&) = delete;
  FakeUndoManager& operator=(const FakeUndoManager&) = delete;
  ~FakeUndoManager() override { SetCurrentUndoManager(nullptr); }

  CUndoRecorder* GetOpenOperation() const override { return m_open.get(); }
  void AddErasureListener(IErasureListener* listener) override { erasureListeners.push_back(listener); }
  void RemoveErasureListener(IErasureListener* listener) override {
    erasureListeners.erase(std::remove(erasureListeners.begin(), erasureListeners.end(), listener),
                           erasureListeners.end());
  }
  FakeUndoOperation& Operation() { return *m_open; }
  std::vector<IErasureListener*> erasureListeners;
  // Ends the open operation (freeing what it took); no operation is open afterwards.
  void Close() { m_open.reset(); }

 private:
  std::unique_ptr<FakeUndoOperation> m_open = std::make_unique<FakeUndoOperation>();
};

// Records "EntityChanged" and "EntityDeleted" in the order they are posted.
class NotificationRecorder final : public kestor::IObserver {
 public:
  NotificationRecorder() {
    CNotificationCenter::Instance().AddObserver(kEntityChangedNotification, this);
    CNotificationCenter::Instance().AddObserver(kEntityDeletedNotification, this);
  }
  NotificationRecorder(const NotificationRecorder&) = delete;
  NotificationRecorder& operator=(const NotificationRecorder&) = delete;
  ~NotificationRecorder() override { CNotificationCenter::Instance().RemoveObserver(this); }

  void OnNotification(const char* name, void* data) override { posts.emplace_back(name, data); }

  std::vector<const void*> Of(const char* name) const {
    std::vector<const void*> data;
    for (const auto& [posted, entity] : posts) {
      if (posted == name) data.push_back(entity);
    }
    return data;
  }
  std::vector<const void*> Changed() const { return Of(kEntityChangedNotification); }
  std::vector<const void*> Deleted() const { return Of(kEntityDeletedNotification); }
  void Clear() { posts.clear(); }

  std::vector<std::pair<std::string, const void*>> posts;
};

// An entity whose class answers are chosen by the test, and which counts its reference calls and
// keeps the back-reference notices it receives.
class ProbeEntity : public CEntity {
 public:
  struct Notice {
    int32_t code;
    CEntity* target;
    void* data;
  };

  bool SupportsPersistentId() const override { return supportsPersistentId; }
  int32_t GetClassId() const override { return classId; }
  void AttachReferences() override { ++attached; }
  void DetachReferences() override { ++detached; }
  void OnReferencedEntityChanged(int32_t code, CEntity* target, void* data) override {
    notices.push_back({code, target, data});
    if (onNotice) onNotice(code, target);
  }

  CModelContext* GetModel() const override { return model != nullptr ? model : CEntity::GetModel(); }

  bool supportsPersistentId = true;
  int32_t classId = kClassEntity;
  CModelContext* model = nullptr;
  int attached = 0;
  int detached = 0;
  std::vector<Notice> notices;
  std::function<void(int32_t, CEntity*)> onNotice;
};

// Erases with recording off, so that the entity is deleted at once.
inline bool EraseNow(CEntity* entity) {
  UndoRecordingSuspendScope suspend;
  return entity->Erase();
}

// Owns an entity for a test and erases it at once when the test lets go.
struct Erased {
  void operator()(CEntity* entity) const { EraseNow(entity); }
};
template <class T>
using Owned = std::unique_ptr<T, Erased>;

// Removes with recording off, so that an emptied container and a released attribute go at once.
inline void RemoveNow(CEntity& entity, CAttribute* attribute) {
  UndoRecordingSuspendScope suspend;
  entity.RemoveAttribute(attribute);
}

// A fresh map with the entries of the registered map of a file-format version.
inline kestor::mfc::CVersionMap* RegisteredMapCopy(int32_t fileFormatVersion) {
  auto* map = new kestor::mfc::CVersionMap;
  for (const auto& [name, version] : kestor::mfc::GetRegisteredVersionMap(fileFormatVersion)->GetEntries()) {
    map->SetVersion(name, version);
  }
  return map;
}

inline kestor::mfc::CVersionMap* VersionMapOf(std::initializer_list<std::pair<const char*, int32_t>> entries) {
  auto* map = new kestor::mfc::CVersionMap;
  for (const auto& [name, version] : entries) map->SetVersion(name, version);
  return map;
}

// The bytes of `step` stored for a target file-format version.
inline Bytes StoreFor(int32_t target, const std::function<void(kestor::mfc::CArchive&)>& step) {
  kestor::mfc::FileFormatVersionScope version(target);
  return archive_test::Store(step);
}

// Loads the bytes with `map` (taken over) as the file's class-version map.
inline void LoadWith(kestor::mfc::CVersionMap* map, const Bytes& bytes,
                     const std::function<void(kestor::mfc::CArchive&)>& step) {
  kestor::mfc::CurrentVersionMapScope scope(map);
  archive_test::Load(bytes, step);
}

// The byte sequence occurs in the bytes.
inline bool Holds(const Bytes& bytes, const Bytes& part) {
  return std::search(bytes.begin(), bytes.end(), part.begin(), part.end()) != bytes.end();
}

inline std::string Utf8(const kestor_ustring& text) { return text.ToUtf8(); }
inline std::string Problems() { return GetValidityProblems().ToUtf8(); }

// Puts every process-wide switch of the entity layer back after each test, and starts each test
// with the id counter at 1, no undo manager, no active model, the validity skip switch off and an
// empty problem text.
class EntityTest : public testing::Test {
 protected:
  EntityTest() {
    SetCurrentUndoManager(nullptr);
    SetActiveModel(nullptr);
    ResetEntityIdCounter();
    EnableEntityIdAssignment(true);
    EnableUndoRecording();
    SetValiditySkipped(false);
    ClearValidityProblems();
  }
  ~EntityTest() override {
    SetCurrentUndoManager(m_undoManager);
    SetActiveModel(m_activeModel);
    if (m_recording) {
      EnableUndoRecording();
    } else {
      DisableUndoRecording();
    }
    EnableEntityIdAssignment(m_idAssignment);
    SetValiditySkipped(m_skipValidity);
    kestor::mfc::SetFileFormatVersion(m_fileFormatVersion);
    kestor::mfc::SetCurrentVersionMap(nullptr);
    ClearValidityProblems();
    ResetEntityIdCounter();
  }

 private:
  CUndoHistory* m_undoManager = GetCurrentUndoManager();
  CModelContext* m_activeModel = GetActiveModel();
  bool m_recording = IsUndoRecordingOn();
  bool m_idAssignment = IsEntityIdAssignmentEnabled();
  bool m_skipValidity = IsValiditySkipped();
  int32_t m_fileFormatVersion = kestor::mfc::GetFileFormatVersion();
};

// A model whose managers the test chooses (none by default).
class TestModel : public CModelContext {
 public:
  CMaterialManagerBase* GetMaterialManager() const override { return materials; }
  CLayerManagerBase* GetLayerManager() const override { return layers; }
  CComponentBase* GetRootComponent() const override { return root; }
  const IRenderingSettings* GetRenderingOptions() const override { return options; }
  void AssignPersistentId(CEntity* entity) override {
    if (entity->GetPersistentId() == 0) entity->SetPersistentId(nextPid++);
  }

  CMaterialManagerBase* materials = nullptr;
  CLayerManagerBase* layers = nullptr;
  CComponentBase* root = nullptr;
  const IRenderingSettings* options = nullptr;
  uint64_t nextPid = 1000;
};

// An active model for the lifetime of the object.
class ActiveModel final : public TestModel {
 public:
  ActiveModel() { SetActiveModel(this); }
  ~ActiveModel() override { SetActiveModel(nullptr); }
};

}  // namespace entity_test
