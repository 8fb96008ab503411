// Which layers a model uses: its root component, the definitions its instances and groups place
// (however deep) and the definitions of its list; purging removes the others but the default.
#include "Component.h"
#include "ComponentDefinitionBase.h"
#include "ComponentPlacementBase.h"
#include "DefinitionList.h"
#include "Layer.h"
#include "LayerManager.h"
#include "PresentationTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace layer_use_test {

using kestor::utils::kestor_ustring;
using presentation_test::EntityTest;

class Definition final : public CComponentDefinitionBase {
 public:
  int32_t GetClassId() const override { return kClassComponentDefinition; }
  int32_t GetDefinitionType() const override { return kPlainComponent; }
  kestor_ustring GetName() const override { return {}; }
  void SetName(const kestor_ustring&) override {}
  kestor_ustring GetPath() const override { return {}; }
  uint32_t GetPlacementCount() const override { return 0; }
  CComponentPlacementBase* GetPlacement(uint32_t) const override { return nullptr; }
  const kestor::utils::GUID& GetGuid() const override { return guid; }
  kestor::utils::GUID guid{};
  void ClearInsertPoint() override {}
  CComponentBehavior* GetBehavior() const override { return nullptr; }
};

class Placement final : public CComponentPlacementBase {
 public:
  Placement(CComponentDefinitionBase* placed, int32_t classId) : definition(placed), id(classId) {}
  int32_t GetClassId() const override { return id; }
  CComponentDefinitionBase* GetDefinition() const override { return definition; }
  kestor::geometry::CTransformation3d GetTransform() const override { return {}; }
  CComponentDefinitionBase* definition;
  int32_t id;
};

struct Erased {
  void operator()(CComponent* component) const {
    UndoRecordingSuspendScope suspend;
    component->Erase();
  }
};

CDrawingElement* On(CLayer* layer) {
  auto* element = new CDrawingElement;
  element->SetLayer(layer);
  return element;
}

using LayerUseTest = EntityTest;

TEST_F(LayerUseTest, UseReachesPlacedAndListedDefinitionsAndPurgeKeepsTheDefault) {
  UndoRecordingSuspendScope suspend;
  std::unique_ptr<CComponent, Erased> root(new CComponent);
  auto* layers = static_cast<CLayerManager*>(root->GetLayerManager());
  CLayer* layer0 = layers->GetLayer(0);
  CLayer* walls = layers->AddLayer(kestor_ustring(u"Walls"));
  CLayer* roof = layers->AddLayer(kestor_ustring(u"Roof"));
  CLayer* door = layers->AddLayer(kestor_ustring(u"Door"));
  CLayer* image = layers->AddLayer(kestor_ustring(u"Image"));
  CLayer* spare = layers->AddLayer(kestor_ustring(u"Spare"));
  CLayer* own = layers->AddLayer(kestor_ustring(u"Own"));

  // The root holds an element on Walls and an element on the default layer; its list holds a
  // definition with an element on Roof, which places (through a group) a definition outside the
  // list with an element on Door, and which places itself (a cycle the walk must end). An image's
  // definition does not count.
  root->Add(On(walls));
  root->Add(On(layer0));
  auto* listed = new Definition;
  root->GetDefinitionList()->Add(listed);
  listed->Add(On(roof));
  auto* nested = new Definition;
  nested->Add(On(door));
  nested->SetLayer(nullptr);
  listed->Add(new Placement(nested, kClassGroup));
  listed->Add(new Placement(listed, kClassComponentInstance));
  auto* pictured = new Definition;
  pictured->Add(On(image));
  root->Add(new Placement(pictured, kClassImage));
  root->SetLayer(own);

  for (CLayer* layer : {walls, roof, door, own}) {
    EXPECT_TRUE(CLayerManager::IsLayerUsedIn(layer, root.get())) << layer->GetName().ToUtf8();
  }
  for (CLayer* layer : {layer0, spare, image}) {
    EXPECT_FALSE(CLayerManager::IsLayerUsedIn(layer, root.get())) << layer->GetName().ToUtf8();
  }

  presentation_test::PresentationTestModel model;
  model.root = root.get();
  EXPECT_EQ(layers->PurgeUnusedLayers(&model), 2);
  std::vector<std::string> kept;
  for (int32_t i = 0; i < layers->GetCount(); ++i) kept.push_back(layers->GetLayer(static_cast<uint32_t>(i))->GetName().ToUtf8());
  EXPECT_EQ(kept, (std::vector<std::string>{"Layer0", "Walls", "Roof", "Door", "Own"}));
  EXPECT_EQ(layers->PurgeUnusedLayers(&model), 0);

  root->SetLayer(nullptr);
  for (CComponent* definition : std::vector<CComponent*>{nested, pictured}) {
    definition->Erase();
  }
}

}  // namespace layer_use_test
