// The routines the entity families share: colours and materials of elements, the release of an
// instance and the definition an instance places.
#include "ApiTestSupport.h"
#include "Component.h"
#include "ComponentDefinition.h"
#include "ComponentInstance.h"
#include "DefinitionList.h"
#include "EntityRoutines.h"
#include "Material.h"
#include "MaterialManager.h"

namespace routine_test {

using kestor::utils::CColor;
using plandrix::pdapi::ReleaseElementWithMaterial;
using plandrix::pdapi::SetElementColor;

// An element whose model the test chooses.
class ModelElement : public CDrawingElement {
 public:
  // The default null model stands for an element outside any model, which is the case where
  // SetElementColor gives it a material without a manager.
  explicit ModelElement(CModelContext* m = nullptr) : model(m) {}
  CModelContext* GetModel() const override { return model; }
  CModelContext* model;
};

class RoutineTest : public api_test::ApiTest {
 protected:
  RoutineTest() {
    DisableUndoRecording();  // erasures delete at once, so a left-over material shows as a leak
    materials = new CMaterialManager;
    // Elements built with &model lead the routines to this same manager, so the tests can ask it
    // directly what it holds.
    model.materials = materials;
  }
  // The manager is held by a raw pointer, so it has to be erased here.
  ~RoutineTest() override { entity_test::EraseNow(materials); }

  // Alpha is fixed at 255, so a colour set through Rgb compares equal to one built by Rgb again.
  static CColor Rgb(uint8_t r, uint8_t g, uint8_t b) { return CColor::FromRGBA(r, g, b, 255); }

  entity_test::TestModel model;
  CMaterialManager* materials;
  entity_test::TestModel elsewhere;  // the active model the routines must put back
};

TEST_F(RoutineTest, OutsideAnyModelAnElementGetsAMaterialOfItsOwnAndTheReplacedOneGoes) {
  // Makes a model active that the element does not belong to, so the check further down can tell a
  // restored active model from one left null or switched.
  SetActiveModel(&elsewhere);
  entity_test::Owned<ModelElement> element(new ModelElement);
  SetElementColor(element.get(), Rgb(10, 20, 30));
  CMaterialBase* first = element->GetMaterial();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->GetColor(), Rgb(10, 20, 30));
  EXPECT_EQ(first->GetParent(), nullptr) << "held by no manager";
  SetElementColor(element.get(), Rgb(40, 50, 60));  // the first material is erased, not leaked
  ASSERT_NE(element->GetMaterial(), nullptr);
  EXPECT_EQ(element->GetMaterial()->GetColor(), Rgb(40, 50, 60));
  EXPECT_EQ(GetActiveModel(), &elsewhere);
  // release() makes the holder give up its pointer first; otherwise the element would be erased a
  // second time at the end of the scope.
  ReleaseElementWithMaterial(element.release());  // and the second goes with the element
}

// Recolouring the first element replaces its material and lowers the shared one's use count from 2
// to 1. It has no manager, but that remaining use keeps it alive until the second element is
// released.
TEST_F(RoutineTest, AMaterialOfNoManagerThatAnotherElementUsesStays) {
  entity_test::Owned<ModelElement> first(new ModelElement), second(new ModelElement);
  auto* shared = new CMaterial;
  first->SetMaterial(shared);
  second->SetMaterial(shared);
  SetElementColor(first.get(), Rgb(1, 2, 3));
  EXPECT_EQ(second->GetMaterial(), shared);
  EXPECT_EQ(shared->GetUseCount(), 1);
  ReleaseElementWithMaterial(second.release());  // the last user: the shared material goes too
  ReleaseElementWithMaterial(first.release());
}

TEST_F(RoutineTest, InsideAModelTheElementSharesTheModelsMaterialOfThatColour) {
  ModelElement a(&model), b(&model);
  SetElementColor(&a, Rgb(200, 0, 0));
  SetElementColor(&b, Rgb(200, 0, 0));
  ASSERT_NE(a.GetMaterial(), nullptr);
  // Comparing pointers, not colours, proves that the second call found the material made by the
  // first instead of adding another red one.
  EXPECT_EQ(a.GetMaterial(), b.GetMaterial());
  EXPECT_TRUE(materials->Contains(a.GetMaterial()));
  CMaterialBase* red = a.GetMaterial();
  SetElementColor(&a, CColor());  // colour 0 changes nothing inside a model
  EXPECT_EQ(a.GetMaterial(), red);
  EXPECT_EQ(GetActiveModel(), nullptr) << "the previous active model is back";
  // Detaches both stack elements from the material, which stays with the manager.
  a.SetMaterial(nullptr);
  b.SetMaterial(nullptr);
}

// The use count falls to 0, as it does for an unmanaged material whose last user goes, but here
// the manager's hold keeps it from being erased.
TEST_F(RoutineTest, ReleasingAnElementKeepsAMaterialThatAManagerHolds) {
  auto* element = new ModelElement(&model);
  SetElementColor(element, Rgb(0, 0, 200));
  CMaterialBase* blue = element->GetMaterial();
  ReleaseElementWithMaterial(element);
  EXPECT_TRUE(materials->Contains(blue));
  EXPECT_EQ(blue->GetUseCount(), 0);
}

TEST_F(RoutineTest, ReleasingAnInstanceTakesItOutOfItsParentAndItsDefinition) {
  entity_test::Owned<CComponent> root(new CComponent);
  entity_test::Owned<CComponentDefinition> definition(new CComponentDefinition);
  // Not wrapped in an Owned holder, because the release call below disposes of the instance.
  auto* instance = new CComponentInstance;
  // The instance is linked twice, to the definition it places and to the parent that contains it.
  // Release must undo both links, which the two zero counts check.
  definition->AddInstance(instance);
  root->AddEntity(instance);
  CComponentDefinition* placed = nullptr;
  EXPECT_EQ(plandrix::pdapi::GetInstanceDefinition(instance, &placed), PD_ERROR_NONE);
  EXPECT_EQ(placed, definition.get());

  PDComponentInstanceRef reference{nullptr};
  // A null pointer to the reference and a reference that holds null give different codes.
  EXPECT_EQ(PDComponentInstanceRelease(nullptr), PD_ERROR_NULL_POINTER_INPUT);
  EXPECT_EQ(PDComponentInstanceRelease(&reference), PD_ERROR_INVALID_INPUT);
  // The reference carries the CEntity base address, so the cast comes before the pointer is
  // stored.
  reference.ptr = static_cast<CEntity*>(instance);
  ASSERT_EQ(PDComponentInstanceRelease(&reference), PD_ERROR_NONE);
  // Clearing the caller's reference is what lets the second release below be refused instead of
  // reaching a deleted instance.
  EXPECT_EQ(reference.ptr, nullptr);
  EXPECT_EQ(root->GetCount(), 0);
  EXPECT_EQ(definition->GetInstanceCount(), 0u);
  EXPECT_EQ(PDComponentInstanceRelease(&reference), PD_ERROR_INVALID_INPUT) << "a second release";
}

}  // namespace routine_test

namespace routine_test {

TEST_F(RoutineTest, AnAdoptedDefinitionIsRenamedWhenItsNameIsTaken) {
  entity_test::Owned<CComponent> root(new CComponent);
  // Puts a definition into the root's list under exactly the given name, to occupy names before
  // the adoption.
  auto add = [&](const char16_t* name) {
    auto* definition = new CComponentDefinition;
    definition->SetName(name);
    root->GetDefinitionList()->AddDefinition(definition, false);
    return definition;
  };
  add(u"Box");
  add(u"Box2");
  auto* adopted = new CComponentDefinition;
  // Worked through: "box" collides with "Box" ignoring case, the list's count of 2 is appended to
  // give "box2", that collides with "Box2", and the suffix "#1" makes it unique.
  adopted->SetName(u"box");
  kestor::utils::kestor_ustring name;
  ASSERT_TRUE(plandrix::pdapi::AdoptComponentDefinition(adopted, root.get(), &name));
  EXPECT_EQ(name, u"box2#1") << "the name and the count are taken (ignoring case): made unique";
  EXPECT_EQ(adopted->GetName(), u"box2#1");
  EXPECT_EQ(root->GetDefinitionList()->GetCount(), 3);
  // Adopting again must not see the definition's own name as taken, or it would be renamed a
  // second time.
  EXPECT_TRUE(plandrix::pdapi::AdoptComponentDefinition(adopted, root.get(), &name));
  EXPECT_EQ(name, u"box2#1") << "already held: nothing changes";
  EXPECT_EQ(root->GetDefinitionList()->GetCount(), 3);

  auto* free = new CComponentDefinition;
  free->SetName(u"Free");
  // A free name is kept as it is, and the output for the final name may be null.
  EXPECT_TRUE(plandrix::pdapi::AdoptComponentDefinition(free, root.get(), nullptr));
  EXPECT_EQ(free->GetName(), u"Free");
  EXPECT_FALSE(plandrix::pdapi::AdoptComponentDefinition(adopted, adopted, nullptr)) << "the target itself";
}

}  // namespace routine_test
