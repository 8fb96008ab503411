// Counting a model's entities by kind: nested content counted once per placement from one walk
// of each definition, images not entered, entries per definition sorted by name, and counts held
// to 32 bits on deep nesting.
#include "ApiTestSupport.h"
#include "Attribute.h"
#include "Component.h"
#include "ComponentDefinition.h"
#include "ComponentInstance.h"
#include "ComponentStatistics.h"
#include "DefinitionList.h"
#include "Edge.h"
#include "EntitySet.h"
#include "Models.h"
#include "PlandrixModel.h"
#include "TypedValue.h"
#include "Vertex.h"

#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace model_statistics_test {

using kestor::geometry::CPoint3d;
using kestor::utils::CTypedValue;
using kestor::utils::kestor_ustring;
using plandrix::pdapi::ModelRef;

class ModelStatisticsTest : public api_test::ApiTest {
 protected:
  ModelStatisticsTest() : model(std::make_unique<CPlandrixModel>()) { DisableUndoRecording(); }
  ~ModelStatisticsTest() override {
    model.reset();
    EnableUndoRecording();
  }

  static void AddEdges(CComponent& component, int count) {
    for (int i = 0; i < count; ++i) {
      component.AddEntity(new CEdge(new CVertex(CPoint3d(i, 0, 0)), new CVertex(CPoint3d(i, 1, 0)), false));
    }
  }
  CComponentDefinition* Definition(const char16_t* name, int edges, uint32_t type = 0) {
    CComponentDefinition* definition = model->CreateDefinition(kestor_ustring(name), type);
    AddEdges(*definition, edges);
    return definition;
  }
  static void Place(CComponentDefinition* definition, CComponent& in, int times) {
    for (int i = 0; i < times; ++i) in.AddEntity(definition->CreateInstance());
  }
  PDModelStatistics Statistics() {
    PDModelStatistics statistics{};
    EXPECT_EQ(PDModelGetStatistics(ModelRef(model.get()), &statistics), PD_ERROR_NONE);
    return statistics;
  }

  std::unique_ptr<CPlandrixModel> model;
};

std::string Describe(const PDModelStatistics& s) {
  return std::to_string(s.edges) + " " + std::to_string(s.faces) + " " + std::to_string(s.component_instances) + " " +
         std::to_string(s.groups) + " " + std::to_string(s.images) + " " + std::to_string(s.component_definitions) +
         " " + std::to_string(s.layers) + " " + std::to_string(s.materials);
}

TEST_F(ModelStatisticsTest, PlacementsMultiplyTheirContentAndImagesAreNotEntered) {
  // edges faces instances groups images definitions layers materials
  EXPECT_EQ(Describe(Statistics()), "0 0 0 0 0 0 1 0") << "a new model";

  // A definition of 4 edges placed twice, beside one loose edge.
  CComponentDefinition* door = Definition(u"Door", 4);
  Place(door, *model->GetRoot(), 2);
  AddEdges(*model->GetRoot(), 1);
  EXPECT_EQ(Describe(Statistics()), "9 0 2 0 0 1 1 0");

  // A group of 2 edges inside a definition placed 3 times.
  CComponentDefinition* frame = Definition(u"Frame", 0);
  CComponentDefinition* group = Definition(u"Group#1", 2, CComponentDefinitionBase::kGroupDefinition);
  Place(group, *frame, 1);
  Place(frame, *model->GetRoot(), 3);
  EXPECT_EQ(Describe(Statistics()), "15 0 5 3 0 2 1 0") << "the group's definition is no component definition";

  // An image placed once: counted, its definition's content not.
  CComponentDefinition* picture = Definition(u"Picture", 5, CComponentDefinitionBase::kImageDefinition);
  CComponentInstance* image = picture->CreateInstance();
  ASSERT_NE(image, nullptr);
  model->GetRoot()->AddEntity(image);
  EXPECT_EQ(Describe(Statistics()), "15 0 5 3 1 2 1 0");

  PDModelStatistics untouched{};
  EXPECT_EQ(PDModelGetStatistics(PDModelRef{nullptr}, nullptr), PD_ERROR_INVALID_INPUT);
  EXPECT_EQ(PDModelGetStatistics(ModelRef(model.get()), nullptr), PD_ERROR_NULL_POINTER_OUTPUT);
  EXPECT_EQ(PDModelGetStatistics(PDModelRef{nullptr}, &untouched), PD_ERROR_INVALID_INPUT);
}

// The plain recursive walk, to compare against.
void WalkAndCount(const CComponent& component, bool top, std::map<std::string, int64_t>& counts) {
  for (CDrawingElement* element : EntitySlots(component.GetEntities())) {
    if (element == OrderedSet<CDrawingElement*>::Marker()) continue;
    const int32_t id = element->GetClassId();
    counts[std::to_string(id) + (top ? " top" : " nested")] += 1;
    if (id == kClassComponentInstance || id == kClassGroup) {
      const CComponentDefinition* definition = static_cast<CComponentInstance*>(element)->GetDefinition();
      if (id == kClassComponentInstance) counts[definition->GetName().ToUtf8() + (top ? " top" : " nested")] += 1;
      WalkAndCount(*definition, false, counts);
    }
  }
}

TEST_F(ModelStatisticsTest, TheCountsEqualThoseOfWalkingEveryPlacement) {
  // root: 2 A, 1 B, 1 edge; A: 3 C, 1 group G, 2 edges; B: 1 C, 1 A; C: 4 edges; G: 1 C.
  CComponentDefinition* c = Definition(u"C", 4);
  CComponentDefinition* g = Definition(u"G", 0, CComponentDefinitionBase::kGroupDefinition);
  Place(c, *g, 1);
  CComponentDefinition* a = Definition(u"A", 2);
  Place(c, *a, 3);
  Place(g, *a, 1);
  CComponentDefinition* b = Definition(u"B", 0);
  Place(c, *b, 1);
  Place(a, *b, 1);
  Place(a, *model->GetRoot(), 2);
  Place(b, *model->GetRoot(), 1);
  AddEdges(*model->GetRoot(), 1);
  // A and C classified by the same type: one type text, their placements counted.
  for (CComponentDefinition* classified : {a, c}) {
    auto* applied = new CAttributeNamed(kestor_ustring(u"AppliedSchemaTypes"));
    applied->SetValue(kestor_ustring(u"Build"), CTypedValue::FromString(u"urn:b:Wall"));
    classified->AddAttribute(applied);
  }

  std::map<std::string, int64_t> walked;
  WalkAndCount(*model->GetRoot(), true, walked);
  CComponentStatistics statistics(true);
  statistics.Compute(model->GetRoot(), true);
  const auto check = [&](int32_t kind, int32_t classId) {
    const std::string key = std::to_string(classId);
    EXPECT_EQ(statistics.GetCount(kind, false), walked[key + " top"]) << key;
    EXPECT_EQ(statistics.GetCount(kind, true), walked[key + " top"] + walked[key + " nested"]) << key;
  };
  check(CComponentStatistics::kEdges, kClassEdge);
  check(CComponentStatistics::kComponentInstances, kClassComponentInstance);
  check(CComponentStatistics::kGroups, kClassGroup);
  EXPECT_EQ(statistics.GetCount(CComponentStatistics::kEdges, true), 1 + 3 * (2 + 16) + 4) << "by hand";

  // Entries by name: A, B, C (G is only grouped).
  ASSERT_EQ(statistics.GetDefinitionEntryCount(), 3);
  for (int32_t i = 0; i < 3; ++i) {
    const std::string name = statistics.GetDefinitionName(i).ToUtf8();
    EXPECT_EQ(name, std::string(1, static_cast<char>('A' + i)));
    EXPECT_EQ(statistics.GetDefinitionCount(i, false), walked[name + " top"]) << name;
    EXPECT_EQ(statistics.GetDefinitionCount(i, true), walked[name + " top"] + walked[name + " nested"]) << name;
  }
  EXPECT_EQ(statistics.GetDefinitionName(3).ToUtf8(), "");
  EXPECT_EQ(statistics.GetDefinitionCount(3, true), 0);

  EXPECT_EQ(statistics.GetCount(CComponentStatistics::kClassificationTypes, true), 1);
  EXPECT_EQ(statistics.GetCount(CComponentStatistics::kClassifiedEntities, true),
            a->CountOccurrences() + c->CountOccurrences());
  EXPECT_EQ(statistics.GetCount(CComponentStatistics::kComponentDefinitions, true), 3);
  EXPECT_EQ(statistics.GetKindName(CComponentStatistics::kPolylines).ToUtf8(), "3d Polylines");
  EXPECT_EQ(statistics.GetCount(17, true), 0);
  EXPECT_EQ(statistics.GetKindName(17).ToUtf8(), "");

  // Component mode: 13 kinds, nothing of the model.
  CComponentStatistics component(false);
  component.Compute(a, false);
  EXPECT_EQ(component.GetKindCount(), 13);
  EXPECT_EQ(component.GetCount(CComponentStatistics::kComponentDefinitions, true), 0);
  EXPECT_EQ(component.GetCount(CComponentStatistics::kEdges, false), 2);
  EXPECT_EQ(component.GetCount(CComponentStatistics::kEdges, true), 2 + 12 + 4);

  // A selection of one A and one B: their definitions' entities at the top level.
  CEntitySet selection;
  for (CDrawingElement* element : EntitySlots(model->GetRoot()->GetEntities())) {
    if (element != OrderedSet<CDrawingElement*>::Marker() && element->GetClassId() == kClassComponentInstance) {
      selection.Insert(element);
    }
  }
  component.ComputeForSelection(selection);
  EXPECT_EQ(component.GetCount(CComponentStatistics::kEdges, false), 2 + 2);
  EXPECT_EQ(component.GetCount(CComponentStatistics::kEdges, true), 2 * (2 + 16) + (4 + 18)) << "A twice, B once";
}

TEST_F(ModelStatisticsTest, DeepNestingIsHeldTo32Bits) {
  // Ten levels of ten placements over one edge: 1e10 edges and 1.1e10 instances. Built from the
  // top, so that each placement is added while its definition is still empty.
  std::vector<CComponentDefinition*> levels;
  for (int i = 0; i <= 10; ++i) levels.push_back(Definition(kestor_ustring::FromUtf8(("L" + std::to_string(i)).c_str()).c_str(), 0));
  Place(levels[10], *model->GetRoot(), 1);
  for (int i = 10; i > 0; --i) Place(levels[i - 1], *levels[i], 10);
  AddEdges(*levels[0], 1);
  const PDModelStatistics statistics = Statistics();
  EXPECT_EQ(statistics.edges, std::numeric_limits<int32_t>::max());
  EXPECT_EQ(statistics.component_instances, std::numeric_limits<int32_t>::max());
  EXPECT_EQ(statistics.component_definitions, 11);
}

// An applied type whose value has no text form (a damaged file) counts by its key, instead of
// failing the whole count.
TEST_F(ModelStatisticsTest, AnAppliedTypeWithoutTextFormCountsByItsKey) {
  CComponentDefinition* odd = Definition(u"Odd", 1);
  auto* applied = new CAttributeNamed(kestor_ustring(u"AppliedSchemaTypes"));
  applied->SetValue(kestor_ustring(u"Build"), CTypedValue::FromArray({CTypedValue(1.0)}));
  odd->AddAttribute(applied);
  Place(odd, *model->GetRoot(), 2);
  CComponentStatistics statistics(true);
  statistics.Compute(model->GetRoot(), true);
  EXPECT_EQ(statistics.GetCount(CComponentStatistics::kClassificationTypes, true), 1);
  EXPECT_EQ(statistics.GetCount(CComponentStatistics::kClassifiedEntities, true), 2);
  EXPECT_EQ(Describe(Statistics()), "2 0 2 0 0 1 1 0");
}

// A damaged file can hold a definition that places itself: the walk does not follow it again.
TEST_F(ModelStatisticsTest, ADefinitionThatPlacesItselfIsWalkedOnce) {
  CComponentDefinition* loop = Definition(u"Loop", 2);
  CComponentInstance* inner = loop->CreateInstance();
  loop->AddEntity(inner);
  Place(loop, *model->GetRoot(), 1);
  EXPECT_EQ(Describe(Statistics()), "2 0 2 0 0 1 1 0");
  // The model's teardown does not undo such a loop itself.
  loop->RemoveAndEraseEntity(inner);
}

}  // namespace model_statistics_test
