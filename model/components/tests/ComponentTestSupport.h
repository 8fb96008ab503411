#pragma once
// Stand-ins for the classes that later layers build (layer manager, definition, instance),
// registered under their real class names so that records and class tests find them.

#include "../../entities/tests/EntityTestSupport.h"
#include "Archive.h"
#include "Component.h"
#include "ComponentDefinitionBase.h"
#include "ComponentPlacementBase.h"
#include "DefinitionList.h"
#include "LayerBase.h"

#include <algorithm>
#include <vector>

namespace component_test {

// Writes and reads one 32-bit word, so that its place in a record shows.
class CLayerManager : public CLayerManagerBase {
  PD_DECLARE_PERSISTENT_CLASS(CLayerManager)

 public:
  static constexpr uint32_t kWord = 0x4C41594Cu;
  void Serialize(kestor::mfc::CArchive& archive) override {
    if (archive.IsStoring()) {
      archive.WriteInt32(kWord);
    } else {
      archive.ReadInt32(read);
    }
  }
  CLayerBase* GetCurrentLayer() const override { return nullptr; }
  CLayerBase* GetDefaultLayer() const override { return nullptr; }
  int32_t GetCount() const override { return 0; }
  bool IsEmpty() const override { return true; }
  bool Contains(const CEntity*) const override { return false; }
  void Add(CEntity*) override {}
  bool Remove(CEntity*) override { return false; }
  void RemoveAll() override {}
  CEntity* GetAt(uint32_t) const override { return nullptr; }
  IEntityIterator* NewIterator() override { return nullptr; }

  uint32_t read = 0;
};

class CComponentDefinition;

// A placement of a definition; its box is the definition's box.
class CComponentInstance : public CComponentPlacementBase {
  PD_DECLARE_PERSISTENT_CLASS(CComponentInstance)

 public:
  CComponentInstance() = default;
  explicit CComponentInstance(CComponentDefinition* definition);
  ~CComponentInstance() override;
  void Serialize(kestor::mfc::CArchive& archive) override;
  int32_t GetClassId() const override { return kClassComponentInstance; }
  void AccumulateBounds(kestor::geometry::CBoundingBox3d& box) const override;
  CComponentDefinitionBase* GetDefinition() const override;
  kestor::geometry::CTransformation3d GetTransform() const override { return transform; }

  CComponentDefinition* definition = nullptr;
  kestor::geometry::CTransformation3d transform;
};

class CComponentDefinition : public CComponentDefinitionBase {
  PD_DECLARE_PERSISTENT_CLASS(CComponentDefinition)

 public:
  CComponentDefinition() = default;
  explicit CComponentDefinition(const char* text, int32_t kind = kPlainComponent)
      : name(kestor::utils::kestor_ustring::FromUtf8(text)), type(kind) {}
  void Serialize(kestor::mfc::CArchive& archive) override {
    CComponent::Serialize(archive);
    if (archive.IsStoring()) {
      archive.WriteString(name);
    } else {
      archive.ReadString(name);
    }
  }
  int32_t GetClassId() const override { return kClassComponentDefinition; }
  int32_t GetDefinitionType() const override { return type; }
  kestor::utils::kestor_ustring GetName() const override { return name; }
  void SetName(const kestor::utils::kestor_ustring& text) override { name = text; }
  kestor::utils::kestor_ustring GetPath() const override { return path; }
  uint32_t GetPlacementCount() const override { return static_cast<uint32_t>(placements.size()); }
  CComponentPlacementBase* GetPlacement(uint32_t index) const override { return placements[index]; }
  void ClearInsertPoint() override { ++insertPointClears; }

  kestor::utils::kestor_ustring name;
  kestor::utils::kestor_ustring path;
  int32_t type = kPlainComponent;
  std::vector<CComponentInstance*> placements;
  int insertPointClears = 0;
};

// An element with a chosen box and class id.
class BoxElement : public CDrawingElement {
 public:
  BoxElement(const kestor::geometry::CBoundingBox3d& b, int32_t id = kClassDrawingElement) : box(b), classId(id) {}
  void AccumulateBounds(kestor::geometry::CBoundingBox3d& out) const override {
    ++calls;
    out.AddBox(box);
  }
  int32_t GetClassId() const override { return classId; }
  kestor::geometry::CBoundingBox3d box;
  int32_t classId;
  mutable int calls = 0;
};

// Places `definition` into `holder` (recording off).
CComponentInstance* Place(CComponentDefinition* definition, CComponent& holder);

}  // namespace component_test
