#pragma once
// Pieces of the material tests: an undo manager that keeps saved states and erased entities so
// that a test can undo, a recorder of "Material Notification", byte helpers for records and
// small pictures.

#include "../../entities/tests/EntityTestSupport.h"
#include "Dib.h"
#include "ImageTestSupport.h"
#include "Material.h"
#include "MaterialNotification.h"
#include "NotificationCenter.h"
#include "Texture.h"

#include <cstring>
#include <map>
#include <memory>
#include <vector>

namespace material_test {

using archive_test::Bytes;
using archive_test::Concat;
using archive_test::Int32Bytes;
using archive_test::StringBytes;

inline Bytes DoubleBytes(double v) {
  Bytes b(8);
  std::memcpy(b.data(), &v, 8);
  return b;
}
inline Bytes BoolBytes(bool v) { return {static_cast<uint8_t>(v ? 1 : 0)}; }
inline Bytes ColorBytes(kestor::utils::CColor c) { return Int32Bytes(c.GetPacked()); }

// An open operation that keeps the first saved state of each changed entity and the erased
// entities, and can undo both.
class UndoableOperation final : public CUndoRecorder {
 public:
  ~UndoableOperation() override {
    for (auto& [entity, saved] : saved_) delete saved;
    for (CEntity* entity : erased_) delete entity;
  }
  void RecordCreate(CEntity*) override {}
  void RecordChange(CEntity* entity, bool takeClone) override {
    if (takeClone && saved_.count(entity) == 0) saved_[entity] = entity->Clone();
  }
  bool RecordErase(CEntity* entity) override {
    entity->SetDestroyed();
    erased_.push_back(entity);
    return true;
  }
  void RecordAdd(CEntity* entity, IEntityContainer*) override { added.push_back(entity); }
  void RecordRemove(CEntity* entity, IEntityContainer*) override { removed.push_back(entity); }
  bool HasRecordFor(const CEntity* entity) const override { return saved_.count(const_cast<CEntity*>(entity)) != 0; }
  bool IsDiscarded(const CEntity*) const override { return false; }

  // Brings the erased entities back and swaps every saved state in.
  void Undo() {
    UndoRecordingSuspendScope suspend;
    for (CEntity* entity : erased_) entity->ClearDestroyed();
    erased_.clear();
    for (auto& [entity, saved] : saved_) entity->CopyFrom(*saved);
  }
  bool WasErased(const CEntity* entity) const {
    for (const CEntity* e : erased_) {
      if (e == entity) return true;
    }
    return false;
  }

  std::vector<CEntity*> added;
  std::vector<CEntity*> removed;

 private:
  std::map<CEntity*, CEntity*> saved_;
  std::vector<CEntity*> erased_;
};

class UndoableManager final : public CUndoHistory {
 public:
  UndoableManager() { SetCurrentUndoManager(this); }
  ~UndoableManager() override { SetCurrentUndoManager(nullptr); }
  UndoableManager(const UndoableManager&) = delete;
  UndoableManager& operator=(const UndoableManager&) = delete;
  CUndoRecorder* GetOpenOperation() const override { return operation.get(); }
  void AddErasureListener(IErasureListener*) override {}
  void RemoveErasureListener(IErasureListener*) override {}
  std::unique_ptr<UndoableOperation> operation = std::make_unique<UndoableOperation>();
};

// Codes and materials of "Material Notification" in the order they are posted.
class MaterialNotices final : public kestor::IObserver {
 public:
  MaterialNotices() { CNotificationCenter::Instance().AddObserver(kMaterialNotification, this); }
  ~MaterialNotices() override { CNotificationCenter::Instance().RemoveObserver(this); }
  MaterialNotices(const MaterialNotices&) = delete;
  MaterialNotices& operator=(const MaterialNotices&) = delete;
  void OnNotification(const char*, void* data) override {
    const auto* info = static_cast<const MaterialNotificationInfo*>(data);
    codes.push_back(info->code);
    materials.push_back(info->material);
  }
  std::vector<int32_t> codes;
  std::vector<CMaterial*> materials;
};

// A new image holding a small encoded picture of the format.
inline CDib* PictureDib(int32_t type = kestor::imageutils::kImageTypePng, int32_t width = 4, int32_t height = 4) {
  const Bytes bytes = image_test::EncodedGradient(width, height, kestor::imageutils::kPixelRGB, type);
  auto* dib = new CDib;
  dib->SetBytes(static_cast<uint32_t>(bytes.size()), bytes.data(), false);
  return dib;
}

inline CTexture* PictureTexture(const char* name = "wood.png", double x = 24.0, double y = 12.0) {
  return new CTexture(name, PictureDib(), x, y);
}

// The map of 19000 with some classes at other versions.
inline kestor::mfc::CVersionMap* MapWith(std::initializer_list<std::pair<const char*, int32_t>> changes) {
  kestor::mfc::CVersionMap* map = entity_test::RegisteredMapCopy(19000);
  for (const auto& [name, version] : changes) map->SetVersion(name, version);
  return map;
}

}  // namespace material_test
