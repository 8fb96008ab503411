#pragma once
// A stand-in for the layer manager of a later layer, registered under its real class name so
// that records find it, and helpers that make definitions and placements.

#include "../../entities/tests/EntityTestSupport.h"
#include "Archive.h"
#include "Component.h"
#include "ComponentDefinition.h"
#include "ComponentInstance.h"
#include "DefinitionList.h"
#include "LayerBase.h"
#include "SectionPlaneBase.h"

#include <algorithm>
#include <vector>

namespace component_test {

// A root component of a test, erased at once when the test lets go.
using ComponentPtr = entity_test::Owned<CComponent>;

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
  void CreateDefaultLayer() override {}
  CLayerBase* FindOrAddLayer(CLayerBase*) override { return nullptr; }
  void RemoveAllButDefault() override {}
  void CollectLayersUsedIn(CComponentBase*, std::unordered_set<const CLayerBase*>&) const override {}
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

// A non-default layer that writes nothing of its own.
class CLayer : public CLayerBase {
  PD_DECLARE_PERSISTENT_CLASS(CLayer)

 public:
  void Serialize(kestor::mfc::CArchive&) override {}
  bool IsHidden() const override { return false; }
  bool IsDefaultLayer() const override { return false; }
  CMaterialBase* GetMaterial() const override { return nullptr; }
  CCustomLineStyle* GetLineStyle() const override { return nullptr; }
  void SetLineStyle(CCustomLineStyle*) override {}
};

// A named definition of the given type, made with recording off.
CComponentDefinition* MakeDefinition(const char* name, int32_t type = CComponentDefinitionBase::kPlainComponent);

// An element with a chosen box and class id.
class BoxElement : public CDrawingElement {
 public:
  BoxElement(const kestor::geometry::CBoundingBox3d& b, int32_t id = kClassDrawingElement) : box(b), classId(id) {}
  void AccumulateBounds(kestor::geometry::CBoundingBox3d& out) const override {
    ++calls;
    out.AddBox(box);
  }
  void AccumulateBoundsTransformed(const kestor::geometry::CTransformation3d& t,
                                   kestor::geometry::CBoundingBox3d& out) const override {
    out.AddBox(t.TransformedBox(box));
  }
  int32_t GetClassId() const override { return classId; }
  kestor::geometry::CBoundingBox3d box;
  int32_t classId;
  mutable int calls = 0;
};

// A plane that counts the drops of its slice and the refreshes of its extent; its extent is the
// parent's box as it was asked.
class CSectionPlane : public CSectionPlaneBase {
  PD_DECLARE_PERSISTENT_CLASS(CSectionPlane)

 public:
  int32_t GetClassId() const override { return kClassSectionPlane; }
  const kestor::geometry::CPlane3d& GetPlane() const override { return plane; }
  void SetPlane(const kestor::geometry::CPlane3d& p) override { plane = p; }
  void ClearSliceCache() override { ++slicesCleared; }
  void UpdateFrameRect() override {
    extent = kestor::geometry::CBoundingBox3d();
    if (const auto* component = dynamic_cast<const CComponentBase*>(GetParent())) component->AccumulateBounds(extent);
  }

  kestor::geometry::CPlane3d plane{0.0, 0.0, 1.0, 0.0};
  kestor::geometry::CBoundingBox3d extent;
  int slicesCleared = 0;
};

// Places `definition` into `holder` (recording off): a group for a group definition, else an
// instance, linked without the fixed dictionaries.
CComponentInstance* Place(CComponentDefinition* definition, CComponent& holder);
// Unlinks the placement from its definition.
void Unplace(CComponentInstance* instance);

}  // namespace component_test
