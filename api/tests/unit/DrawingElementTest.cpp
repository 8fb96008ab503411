// Drawing elements at the interface, on elements of a model document and on free ones: bounds,
// flags, layers, and the material an element takes with its adoption into the model.
#include <memory>

#include "ApiTestSupport.h"
#include "Component.h"
#include "Edge.h"
#include "Layer.h"
#include "Material.h"
#include "MaterialManager.h"
#include "PlandrixModel.h"
#include "Vertex.h"

namespace drawing_element_test {

using kestor::geometry::CPoint3d;
using kestor::utils::kestor_ustring;

// The overloads wrap the CEntity address, because the references hold untyped pointers and are
// unwrapped as CEntity.
PDDrawingElementRef RefOf(CDrawingElement* element) { return PDDrawingElementRef{static_cast<CEntity*>(element)}; }
PDMaterialRef RefOf(CMaterial* material) { return PDMaterialRef{static_cast<CEntity*>(material)}; }
PDLayerRef RefOf(CLayerBase* layer) { return PDLayerRef{static_cast<CEntity*>(layer)}; }

CEdge* NewEdge(const CPoint3d& from, const CPoint3d& to) {
  return new CEdge(new CVertex(from), new CVertex(to), false);
}

// The material has no parent yet. A test either lets a model adopt it or hands it to Loose;
// otherwise nobody would erase it.
CMaterial* NewMaterial(const char16_t* name) {
  auto* material = new CMaterial;
  material->SetName(name);
  return material;
}

class DrawingElementTest : public api_test::ApiTest {
 protected:
  DrawingElementTest() {
    model = std::make_unique<CPlandrixModel>();
    materials = static_cast<CMaterialManager*>(model->GetMaterialManager());
    edge = NewEdge(CPoint3d(0, 0, 0), CPoint3d(1, 2, 3));
    model->GetRoot()->AddEntity(edge);
  }
  // The model and its elements go first, so no element of the model is left that could still refer
  // to one of the loose entities when these are erased.
  ~DrawingElementTest() override {
    model.reset();
    for (CEntity* entity : loose) entity_test::EraseNow(entity);
  }
  // Free entities the test erases after the model is gone.
  template <class T>
  T* Loose(T* entity) {
    // Only for entities that stay outside a model to the end. One that a model has adopted would
    // be erased twice.
    loose.push_back(entity);
    return entity;
  }

  std::unique_ptr<CPlandrixModel> model;
  CMaterialManager* materials = nullptr;
  CEdge* edge = nullptr;
  std::vector<CEntity*> loose;
};

TEST_F(DrawingElementTest, BoundsAreTheElementsOwnAndAnElementWithoutExtentGivesTheEmptyBox) {
  PDBoundingBox3D box{};
  ASSERT_EQ(PDDrawingElementGetBoundingBox(RefOf(edge), &box), PD_ERROR_NONE);
  EXPECT_EQ(box.minimum.x, 0.0);
  EXPECT_EQ(box.minimum.y, 0.0);
  EXPECT_EQ(box.minimum.z, 0.0);
  EXPECT_EQ(box.maximum.x, 1.0);
  EXPECT_EQ(box.maximum.y, 2.0);
  EXPECT_EQ(box.maximum.z, 3.0);

  // A far larger edge beside the first one widens what the root contains, while the first edge
  // must keep reporting its own 0 to 3.
  model->GetRoot()->AddEntity(NewEdge(CPoint3d(-5, -5, -5), CPoint3d(9, 9, 9)));
  ASSERT_EQ(PDDrawingElementGetBoundingBox(RefOf(edge), &box), PD_ERROR_NONE);
  EXPECT_EQ(box.minimum.x, 0.0) << "not the container's box";
  EXPECT_EQ(box.maximum.z, 3.0);

  // An element without extent reports its minimum at 1e30 and its maximum at -1e30. Minimum above
  // maximum marks the box as empty, and the call still succeeds, so callers have to test for that
  // themselves.
  CDrawingElement* bare = Loose(new CDrawingElement);
  ASSERT_EQ(PDDrawingElementGetBoundingBox(RefOf(bare), &box), PD_ERROR_NONE);
  EXPECT_EQ(box.minimum.x, 1e30);
  EXPECT_EQ(box.minimum.z, 1e30);
  EXPECT_EQ(box.maximum.y, -1e30);
}

TEST_F(DrawingElementTest, EachFlagIsItsOwnBit) {
  using Getter = PDResult (*)(PDDrawingElementRef, bool*);
  using Setter = PDResult (*)(PDDrawingElementRef, bool);
  struct Case {
    const char* what;
    Getter get;
    Setter set;
    uint32_t bit;
    bool initially;
  };
  // The starting states differ: a new edge is not hidden, but casts and receives shadows.
  const Case cases[] = {
      {"hidden", PDDrawingElementGetHidden, PDDrawingElementSetHidden, CDrawingElement::kHidden, false},
      {"casts", PDDrawingElementGetCastsShadows, PDDrawingElementSetCastsShadows, CDrawingElement::kCastsShadows, true},
      {"receives", PDDrawingElementGetReceivesShadows, PDDrawingElementSetReceivesShadows,
       CDrawingElement::kReceivesShadows, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Starts as the opposite of what is expected, so a getter that wrote nothing would be noticed.
    bool value = !c.initially;
    ASSERT_EQ(c.get(RefOf(edge), &value), PD_ERROR_NONE);
    EXPECT_EQ(value, c.initially);
    // The other bits as they are now, compared again after the setter to show that it changed its
    // own bit alone.
    const uint32_t others = edge->GetFlags() & ~c.bit;
    ASSERT_EQ(c.set(RefOf(edge), !c.initially), PD_ERROR_NONE);
    EXPECT_EQ((edge->GetFlags() & c.bit) != 0, !c.initially);
    EXPECT_EQ(edge->GetFlags() & ~c.bit, others) << "no other bit moves";
    ASSERT_EQ(c.get(RefOf(edge), &value), PD_ERROR_NONE);
    EXPECT_EQ(value, !c.initially);
    // Put back, so the next case finds the edge in its initial state.
    ASSERT_EQ(c.set(RefOf(edge), c.initially), PD_ERROR_NONE);
    EXPECT_EQ(c.set(PDDrawingElementRef{nullptr}, true), PD_ERROR_INVALID_INPUT);
    // Both arguments are bad here, and the element is the one reported.
    EXPECT_EQ(c.get(PDDrawingElementRef{nullptr}, nullptr), PD_ERROR_INVALID_INPUT);
    EXPECT_EQ(c.get(RefOf(edge), nullptr), PD_ERROR_NULL_POINTER_OUTPUT);
  }
}

TEST_F(DrawingElementTest, TheLayerIsSetAsOneMergedUndoStepAndIsNotAdoptedByTheModel) {
  CLayerBase* defaultLayer = model->GetLayerManager()->GetDefaultLayer();
  ASSERT_NE(defaultLayer, nullptr);
  PDLayerRef layer{nullptr};
  ASSERT_EQ(PDDrawingElementGetLayer(RefOf(edge), &layer), PD_ERROR_NONE);
  EXPECT_EQ(layer.ptr, static_cast<CEntity*>(defaultLayer)) << "an element on no layer of its own";

  CLayerBase* walls = model->GetLayerManager()->FindOrAddLayerNamed(u"Walls");
  CUndoManager& undo = *model->GetUndoManager();
  // Taken after the layer "Walls" was made, so a step from adding it would not be counted.
  const int32_t steps = undo.GetUndoCount();
  // Three calls with changing layers, so the merging does not depend on equal values: the count
  // rises by one, and the last layer set is the one that stays.
  ASSERT_EQ(PDDrawingElementSetLayer(RefOf(edge), RefOf(walls)), PD_ERROR_NONE);
  ASSERT_EQ(PDDrawingElementSetLayer(RefOf(edge), RefOf(defaultLayer)), PD_ERROR_NONE);
  ASSERT_EQ(PDDrawingElementSetLayer(RefOf(edge), RefOf(walls)), PD_ERROR_NONE);
  EXPECT_EQ(undo.GetLastOperationId(), 45);
  EXPECT_EQ(undo.GetUndoCount(), steps + 1) << "calls in a row merge";
  ASSERT_EQ(PDDrawingElementGetLayer(RefOf(edge), &layer), PD_ERROR_NONE);
  EXPECT_EQ(layer.ptr, static_cast<CEntity*>(walls));

  auto* outside = Loose(new CLayer);
  const int32_t layers = model->GetLayerManager()->GetCount();
  // A layer no manager holds is accepted as it is: the edge refers to it, but the manager's count
  // does not move. A material is treated differently and joins the model.
  ASSERT_EQ(PDDrawingElementSetLayer(RefOf(edge), RefOf(outside)), PD_ERROR_NONE);
  EXPECT_EQ(edge->GetLayerField(), outside);
  EXPECT_EQ(model->GetLayerManager()->GetCount(), layers);
  EXPECT_FALSE(model->GetLayerManager()->Contains(outside));
  // Takes the edge off the loose layer again and sets the value that the refused calls below must
  // leave in place.
  ASSERT_EQ(PDDrawingElementSetLayer(RefOf(edge), RefOf(walls)), PD_ERROR_NONE);

  // A null layer is refused, whereas a null material is a valid way to clear the material.
  EXPECT_EQ(PDDrawingElementSetLayer(RefOf(edge), PDLayerRef{nullptr}), PD_ERROR_INVALID_INPUT);
  EXPECT_EQ(PDDrawingElementSetLayer(PDDrawingElementRef{nullptr}, RefOf(walls)), PD_ERROR_INVALID_INPUT);
  EXPECT_EQ(edge->GetLayerField(), walls);
}

TEST_F(DrawingElementTest, AnElementOutsideAnyModelMayHaveNoLayerAndNoMaterial) {
  CEdge* free = Loose(NewEdge(CPoint3d(0, 0, 0), CPoint3d(1, 0, 0)));
  // A non-null pattern that is only compared. PD_ERROR_NO_DATA must leave it as it was, so callers
  // cannot rely on a null reference to recognise the missing layer.
  PDLayerRef layer{reinterpret_cast<void*>(0x5A)};
  EXPECT_EQ(PDDrawingElementGetLayer(RefOf(free), &layer), PD_ERROR_NO_DATA);
  EXPECT_EQ(layer.ptr, reinterpret_cast<void*>(0x5A));
  PDMaterialRef material{reinterpret_cast<void*>(0x5A)};
  EXPECT_EQ(PDDrawingElementGetMaterial(RefOf(free), &material), PD_ERROR_NO_DATA);
  EXPECT_EQ(material.ptr, reinterpret_cast<void*>(0x5A));
  EXPECT_EQ(PDDrawingElementGetLayer(RefOf(free), nullptr), PD_ERROR_NULL_POINTER_OUTPUT);
  EXPECT_EQ(PDDrawingElementGetMaterial(PDDrawingElementRef{nullptr}, nullptr), PD_ERROR_INVALID_INPUT);

  // A free element takes a free material without any model to adopt it.
  CMaterial* own = Loose(NewMaterial(u"Own"));
  ASSERT_EQ(PDDrawingElementSetMaterial(RefOf(free), RefOf(own)), PD_ERROR_NONE);
  ASSERT_EQ(PDDrawingElementGetMaterial(RefOf(free), &material), PD_ERROR_NONE);
  EXPECT_EQ(material.ptr, static_cast<CEntity*>(own));
  EXPECT_EQ(own->GetParent(), nullptr);
  // The element counts as one user of the material although neither has a model; setting null
  // takes the count back to 0.
  EXPECT_EQ(own->GetUseCount(), 1);
  ASSERT_EQ(PDDrawingElementSetMaterial(RefOf(free), PDMaterialRef{nullptr}), PD_ERROR_NONE);
  EXPECT_EQ(own->GetUseCount(), 0);
}

TEST_F(DrawingElementTest, AFreeMaterialJoinsTheModelOnceUnderAUniqueName) {
  CMaterial* red = NewMaterial(u"Red");
  materials->AddMaterial(red);
  const int32_t count = materials->GetMaterialCount(true);

  // Differs from the held "Red" only in case. Names are compared by their key, so the two clash
  // and the newcomer has to get another name on adoption.
  CMaterial* clash = NewMaterial(u"red");
  ASSERT_EQ(PDDrawingElementSetMaterial(RefOf(edge), RefOf(clash)), PD_ERROR_NONE);
  EXPECT_TRUE(materials->ContainsMaterial(clash));
  EXPECT_EQ(materials->GetMaterialCount(true), count + 1);
  const kestor_ustring adopted = clash->GetName();
  EXPECT_NE(MaterialNameKey(adopted), MaterialNameKey(u"Red")) << adopted.ToUtf8();
  // The manager finds the material under its new name, so the renaming and the lookup agree.
  EXPECT_EQ(materials->FindMaterialByName(adopted), clash);
  EXPECT_EQ(red->GetName(), kestor_ustring(u"Red")) << "the held material keeps its name";

  // Again, and on a second element: nothing more joins and nothing is renamed.
  CEdge* other = NewEdge(CPoint3d(0, 0, 1), CPoint3d(1, 0, 1));
  model->GetRoot()->AddEntity(other);
  // The edge has this material already, so setting it again adds no use. With the second element
  // the count is 2, one for each element.
  ASSERT_EQ(PDDrawingElementSetMaterial(RefOf(edge), RefOf(clash)), PD_ERROR_NONE);
  ASSERT_EQ(PDDrawingElementSetMaterial(RefOf(other), RefOf(clash)), PD_ERROR_NONE);
  EXPECT_EQ(materials->GetMaterialCount(true), count + 1);
  EXPECT_EQ(clash->GetName(), adopted);
  EXPECT_EQ(clash->GetUseCount(), 2);

  // A free material whose name is free keeps it.
  CMaterial* fresh = NewMaterial(u"Brick");
  // The second element moves from `clash` to `fresh`, which lowers the use count of `clash` from 2
  // to 1; the edge is the remaining user.
  ASSERT_EQ(PDDrawingElementSetMaterial(RefOf(other), RefOf(fresh)), PD_ERROR_NONE);
  EXPECT_EQ(fresh->GetName(), kestor_ustring(u"Brick"));
  EXPECT_TRUE(materials->ContainsMaterial(fresh));
  EXPECT_EQ(clash->GetUseCount(), 1);

  // Null gives the default material back; the model keeps the material.
  ASSERT_EQ(PDDrawingElementSetMaterial(RefOf(edge), PDMaterialRef{nullptr}), PD_ERROR_NONE);
  EXPECT_EQ(edge->GetMaterial(), nullptr);
  // No element uses it any more, yet it stays in the manager: adoption does not end with the last
  // use.
  EXPECT_EQ(clash->GetUseCount(), 0);
  EXPECT_TRUE(materials->ContainsMaterial(clash));
}

TEST_F(DrawingElementTest, MaterialsAnElementMayNotTakeAreRefusedAndNothingChanges) {
  CMaterial* held = NewMaterial(u"Held");
  materials->AddMaterial(held);
  // The edge starts with a material of its own, so a refusal that cleared or replaced it would
  // show.
  ASSERT_EQ(PDDrawingElementSetMaterial(RefOf(edge), RefOf(held)), PD_ERROR_NONE);
  const int32_t count = materials->GetMaterialCount(true);

  auto* layer = Loose(new CLayer);
  auto* layerMaterial = static_cast<CMaterial*>(layer->GetMaterial());
  ASSERT_NE(layerMaterial, nullptr);
  CMaterial* imageLike = Loose(NewMaterial(u"Image"));
  // This flag is what gets the material refused; a plain free material would be adopted.
  imageLike->SetEntityOwned(true);
  CPlandrixModel elsewhere;
  CMaterial* foreign = NewMaterial(u"Foreign");
  static_cast<CMaterialManager*>(elsewhere.GetMaterialManager())->AddMaterial(foreign);

  struct Case {
    const char* what;
    CMaterial* material;
  };
  for (const Case& c : {Case{"a layer's colour material", layerMaterial}, Case{"an image's material", imageLike},
                        Case{"another model's material", foreign}}) {
    SCOPED_TRACE(c.what);
    // Read for each case instead of assuming 0, because the layer's own material may already count
    // a user.
    const int32_t uses = c.material->GetUseCount();
    EXPECT_EQ(PDDrawingElementSetMaterial(RefOf(edge), RefOf(c.material)), PD_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(edge->GetMaterial(), held);
    EXPECT_EQ(c.material->GetUseCount(), uses);
    // A refused material must not have been adopted along the way either.
    EXPECT_EQ(materials->GetMaterialCount(true), count);
  }
  // The foreign material stays with its own model, so the refused call did not move it over.
  EXPECT_TRUE(static_cast<CMaterialManager*>(elsewhere.GetMaterialManager())->ContainsMaterial(foreign));
  EXPECT_EQ(PDDrawingElementSetMaterial(PDDrawingElementRef{nullptr}, RefOf(held)), PD_ERROR_INVALID_INPUT);
  model.reset();  // before `elsewhere`, whose destruction makes nothing current
}

}  // namespace drawing_element_test
