// Moving content into another model: layers, materials, fonts and line styles found or made in
// the receiver and the moving entities re-pointed; the well-known dictionaries of a component.
#include "AttachedAnnotation.h"
#include "Attribute.h"
#include "Component.h"
#include "ComponentDefinition.h"
#include "ComponentInstance.h"
#include "CustomLineStyle.h"
#include "DefinitionList.h"
#include "Edge.h"
#include "EntitySet.h"
#include "Face.h"
#include "Layer.h"
#include "LayerManager.h"
#include "LineStyleManager.h"
#include "Material.h"
#include "MaterialManager.h"
#include "PresentationTestSupport.h"
#include "TypedValue.h"
#include "Vertex.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace content_transfer_test {

using kestor::geometry::CPlane3d;
using kestor::geometry::CPoint3d;
using kestor::utils::CTypedValue;
using kestor::utils::kestor_ustring;

class ContentTransferTest : public presentation_test::EntityTest {
 protected:
  // Recording is off before a test body makes its first entity. That is why the deleter below can
  // call Erase without a suspend scope; a test that turns recording on must turn it off again
  // before its components go.
  ContentTransferTest() { DisableUndoRecording(); }
};

struct Erased {
  void operator()(CComponent* component) const { component->Erase(); }
};

CLayerManager& Layers(CComponent& component) { return *static_cast<CLayerManager*>(component.GetLayerManager()); }

// The material is added to the component's manager but put on nothing. Tests rely on that
// difference between a material that is held and one that is used.
CMaterial* Material(CComponent& component, const char* name, uint32_t color) {
  auto* material = new CMaterial;
  material->SetName(kestor_ustring::FromUtf8(name));
  material->SetColor(kestor::utils::CColor(color));
  component.GetMaterialManager()->AddMaterial(material);
  return material;
}

// A triangle face with its edges in the component.
CFace* Triangle(CComponent& component) {
  std::vector<CVertex*> corners{new CVertex(CPoint3d(0, 0, 0)), new CVertex(CPoint3d(1, 0, 0)),
                                new CVertex(CPoint3d(0, 1, 0))};
  std::vector<CEdge*> edges;
  // The modulus closes the ring, so edge 2 runs from corner 2 back to corner 0. The edges go into
  // the component before the face that is built on them.
  for (size_t i = 0; i < corners.size(); ++i) {
    edges.push_back(new CEdge(corners[i], corners[(i + 1) % 3], false));
    component.Add(edges.back());
  }
  auto* face = new CFace(3, edges.data(), CPlane3d(0, 0, 1, 0));
  component.Add(face);
  return face;
}

// The definition is listed but has no instance, so it counts as unplaced until a test calls
// CreateInstance and adds the result somewhere.
CComponentDefinition* Listed(CComponent& component, const char* name) {
  CComponentDefinition* definition = CComponentDefinition::Create(kestor_ustring::FromUtf8(name), 0);
  component.GetDefinitionList()->Add(definition);
  return definition;
}

std::vector<std::string> LayerNames(CComponent& component) {
  std::vector<std::string> names;
  for (int32_t i = 0; i < Layers(component).GetCount(); ++i) {
    names.push_back(Layers(component).GetLayer(static_cast<uint32_t>(i))->GetName().ToUtf8());
  }
  return names;
}

TEST_F(ContentTransferTest, MergeFindsOrCopiesWhatTheSourceUsesAndEmptiesTheSourceManagers) {
  std::unique_ptr<CComponent, Erased> receiver(new CComponent);
  std::unique_ptr<CComponent, Erased> source(new CComponent);
  CLayer* walls = Layers(*receiver).AddLayer(kestor_ustring(u"Walls"));
  // Same name as the receiver's layer but another object, so the merge has to match by name and
  // not by pointer.
  CLayer* sourceWalls = Layers(*source).AddLayer(kestor_ustring(u"Walls"));
  CLayer* roof = Layers(*source).AddLayer(kestor_ustring(u"Roof"));
  Layers(*source).AddLayer(kestor_ustring(u"Unused"));
  CMaterial* brick = Material(*source, "Brick", 0xFF2040A0u);

  CFace* face = Triangle(*source);
  face->SetLayer(sourceWalls);
  face->SetMaterial(brick);
  // One material on both sides: the merge must make a single copy and point front and back at it,
  // which is checked below by comparing the two pointers.
  face->SetBackMaterial(brick);
  CComponentDefinition* inside = Listed(*source, "Chair");
  CFace* seat = Triangle(*inside);
  // Roof is used only by a face inside a definition, so it reaches the receiver only if the merge
  // also looks through the definition list.
  seat->SetLayer(roof);

  receiver->MergeFrom(*source);

  EXPECT_EQ(LayerNames(*receiver), (std::vector<std::string>{"Layer0", "Walls", "Roof"}))
      << "Walls found by name, Roof copied, Unused left behind";
  // Pointer equality shows that the receiver's existing layer was taken and no second "Walls" was
  // made.
  EXPECT_EQ(face->GetLayerField(), walls);
  ASSERT_NE(seat->GetLayerField(), nullptr);
  EXPECT_EQ(static_cast<CLayer*>(seat->GetLayerField())->GetLayerManager(), &Layers(*receiver));
  auto* copied = dynamic_cast<CMaterial*>(face->GetMaterial());
  ASSERT_NE(copied, nullptr);
  EXPECT_NE(copied, brick);
  EXPECT_TRUE(receiver->GetMaterialManager()->Holds(copied));
  EXPECT_EQ(face->GetBackMaterial(), copied);
  EXPECT_EQ(LayerNames(*source), std::vector<std::string>{"Layer0"});
  EXPECT_TRUE(source->GetMaterialManager()->IsEmpty());
  EXPECT_TRUE(receiver->GetDefinitionList()->Contains(inside)) << "the definitions came along";
  // The source is declared last and therefore erased first. Its definition list is emptied before
  // that, since the definition now stands in the receiver's list.
  source->GetDefinitionList()->RemoveAll();
  // Brick was copied and nothing of the source names it any more: the merge freed it (the leak
  // check of the sanitized build sees it otherwise).
}

TEST_F(ContentTransferTest, RemapsLeaveTheDefaultLayerAloneAndMapMissingKeysToNone) {
  std::unique_ptr<CComponent, Erased> root(new CComponent);
  CLayer* a = Layers(*root).AddLayer(kestor_ustring(u"A"));
  CLayer* b = Layers(*root).AddLayer(kestor_ustring(u"B"));
  CLayer* c = Layers(*root).AddLayer(kestor_ustring(u"C"));
  CFace* onDefault = Triangle(*root);
  CFace* onA = Triangle(*root);
  onA->SetLayer(a);
  CComponentDefinition* definition = Listed(*root, "Box");
  CFace* onC = Triangle(*definition);
  onC->SetLayer(c);

  // Only A has an entry. C is left out on purpose, and the face without a layer stands for the
  // default one.
  LayerMap layers{{a, b}};
  EXPECT_TRUE(root->RemapLayers(layers));
  EXPECT_EQ(onDefault->GetLayerField(), nullptr);
  EXPECT_EQ(onA->GetLayerField(), b);
  EXPECT_EQ(onC->GetLayerField(), nullptr) << "a layer missing from the map maps to none";
  // The map is changed by the call: a key it lacked is added with a null value. The count is
  // checked first because the index below would itself insert a missing key.
  ASSERT_EQ(layers.count(c), 1u);
  EXPECT_EQ(layers[c], nullptr);

  CMaterial* m = Material(*root, "M", 0xFF0000FFu);
  CMaterial* n = Material(*root, "N", 0xFF00FF00u);
  onA->SetMaterial(m);
  onA->SetBackMaterial(m);
  onC->SetMaterial(n);
  EXPECT_TRUE(root->ReplaceMaterial(m, n));
  EXPECT_EQ(onA->GetMaterial(), n);
  EXPECT_EQ(onA->GetBackMaterial(), n) << "front and back both";
  // After the replacement all three references name N, so this one entry must move both sides of
  // onA and the front of onC back to M.
  MaterialMap materials{{n, m}};
  root->RemapMaterials(materials);
  EXPECT_EQ(onA->GetMaterial(), m);
  EXPECT_EQ(onA->GetBackMaterial(), m);
  EXPECT_EQ(onC->GetMaterial(), m) << "definitions too";

  EXPECT_TRUE(root->ReplaceLayer(b, a));
  EXPECT_EQ(onA->GetLayerField(), a);
  // The faces let go of their materials before the root, whose manager holds them, is erased.
  onA->SetMaterial(nullptr);
  onA->SetBackMaterial(nullptr);
  onC->SetMaterial(nullptr);
}

TEST_F(ContentTransferTest, UsedMaterialsAreListedOnceExceptEachComponentsOwn) {
  std::unique_ptr<CComponent, Erased> root(new CComponent);
  CMaterial* own = Material(*root, "Own", 0xFF000001u);
  CMaterial* both = Material(*root, "Both", 0xFF000002u);
  root->SetMaterial(own);
  std::vector<CMaterialBase*> found;
  root->CollectUsedMaterials(found);
  // "Both" is in the manager but on no entity yet, so it is absent: the list comes from use, not
  // from what the manager holds.
  EXPECT_EQ(found, std::vector<CMaterialBase*>{own});

  CFace* face = Triangle(*root);
  face->SetMaterial(both);
  face->SetBackMaterial(both);
  CComponentDefinition* definition = Listed(*root, "Box");
  definition->SetMaterial(own);
  Triangle(*definition)->SetMaterial(both);
  found.clear();
  root->CollectUsedMaterials(found);
  // Traced in order: the root's own material, then "Both" from its face, once for two sides, then
  // the definition's own. The definition's face adds nothing, as "Both" is already listed.
  EXPECT_EQ(found, (std::vector<CMaterialBase*>{own, both, own})) << "a definition's own material again";
  root->SetMaterial(nullptr);
  definition->SetMaterial(nullptr);
}

TEST_F(ContentTransferTest, DefinitionsArePlacedOnesOptionallyAllTheWayDown) {
  std::unique_ptr<CComponent, Erased> root(new CComponent);
  CComponentDefinition* outer = Listed(*root, "Outer");
  CComponentDefinition* inner = Listed(*root, "Inner");
  CComponentDefinition* unplaced = Listed(*root, "Unplaced");
  CComponentInstance* placement = outer->CreateInstance();
  root->Add(placement);
  // Inner is placed only inside Outer, never directly in the root, so it separates the flat
  // collection from the deep one.
  CComponentInstance* nested = inner->CreateInstance();
  outer->Add(nested);
  // An instance without a definition must add nothing to either set; the sizes of 1 and 2 below
  // would show an extra entry.
  auto* orphan = new CComponentInstance;
  root->Add(orphan);
  CEntitySet flat;
  root->CollectDefinitions(flat, false);
  EXPECT_EQ(flat.GetSize(), 1u);
  EXPECT_TRUE(flat.Contains(outer));
  CEntitySet deep;
  root->CollectDefinitions(deep, true);
  EXPECT_EQ(deep.GetSize(), 2u);
  EXPECT_TRUE(deep.Contains(inner));
  EXPECT_FALSE(deep.Contains(unplaced));
}

TEST_F(ContentTransferTest, LayersTakeTheManagersStyleByNameOrBitsElseACopy) {
  std::unique_ptr<CComponent, Erased> root(new CComponent);
  CLineStyleManager manager;
  auto* named = new CCustomLineStyle(kestor_ustring(u"Dash"), CStippleBits(0x00FFu));
  auto* dotted = new CCustomLineStyle(kestor_ustring(u"Dot"), CStippleBits(0x3333u));
  ASSERT_EQ(manager.AddLineStyle(named), 1);
  ASSERT_EQ(manager.AddLineStyle(dotted), 1);
  struct Case {
    const char* name;
    uint16_t bits;
    CCustomLineStyle* taken;  // null for a new copy
  };
  // "Dash" matches by name although its bits differ, "Fine dots" matches the style "Dot" through
  // the equal bits 0x3333, and "Long dash" matches neither and is copied.
  const Case cases[] = {{"Dash", 0x0F0Fu, named}, {"Fine dots", 0x3333u, dotted}, {"Long dash", 0x0FFFu, nullptr}};
  std::vector<CCustomLineStyle*> offered;
  for (const Case& c : cases) {
    CLayer* layer = Layers(*root).AddLayer(kestor_ustring::FromUtf8(c.name));
    offered.push_back(new CCustomLineStyle(kestor_ustring::FromUtf8(c.name), CStippleBits(c.bits)));
    layer->SetLineStyle(offered.back());
  }
  root->CopyLineStylesTo(manager);
  // Two styles from the start plus the one copy; the two matched cases must not add any.
  EXPECT_EQ(manager.GetCount(), 3);
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    // Index 0 is the default layer, so the layer of case i stands at i + 1.
    CLayer* layer = Layers(*root).GetLayer(static_cast<uint32_t>(i + 1));
    if (cases[i].taken != nullptr) {
      EXPECT_EQ(layer->GetLineStyle(), cases[i].taken);
    } else {
      ASSERT_NE(layer->GetLineStyle(), nullptr);
      EXPECT_NE(layer->GetLineStyle(), offered[i]) << "a copy";
      EXPECT_TRUE(manager.Contains(layer->GetLineStyle()));
      EXPECT_EQ(layer->GetLineStyle()->GetName(), offered[i]->GetName());
    }
    // The layer drops its style first, so that no layer refers to the offered style when it is
    // erased or to the manager's styles when they are removed at the end.
    layer->SetLineStyle(nullptr);
    offered[i]->Erase();
  }
  manager.RemoveAll();
}

// A text of the test drawn with a font of its own.
class FontedText final : public CDrawingElement, public IFontedAnnotation {
 public:
  // Returns the text's own font; null stands for a text that has none and draws with its style's
  // font.
  CEntity* GetTransferFont() const override { return font; }
  // Besides taking the font it records the flag, so a test can tell a text that was re-pointed
  // with a change mark from one that was never touched.
  void SetFont(CEntity* replacement, bool markChanged) override {
    font = replacement;
    marked = markChanged;
  }
  CEntity* font = nullptr;
  bool marked = false;
};

TEST_F(ContentTransferTest, FontsAreRemappedWithAChangeMarkAndMissingOnesMapToNone) {
  std::unique_ptr<CComponent, Erased> root(new CComponent);
  CEntity oldFont;
  CEntity newFont;
  CEntity strayFont;
  auto* text = new FontedText;
  text->font = &oldFont;
  root->Add(text);
  auto* styled = new FontedText;
  root->Add(styled);
  auto* nested = new FontedText;
  nested->font = &strayFont;
  Listed(*root, "Sign")->Add(nested);
  // The stray font has no entry, and its text sits in a definition, so one call covers both the
  // missing key and the descent into definitions.
  FontMap fonts{{&oldFont, &newFont}};
  EXPECT_TRUE(root->RemapFonts(fonts));
  EXPECT_EQ(text->font, &newFont);
  EXPECT_TRUE(text->marked);
  EXPECT_EQ(styled->font, nullptr);
  EXPECT_FALSE(styled->marked) << "a text on its style's font is left alone";
  EXPECT_EQ(nested->font, nullptr);
  // As with layers, the missing key has been added to the caller's map.
  EXPECT_EQ(fonts.count(&strayFont), 1u);
}

TEST_F(ContentTransferTest, DictionariesTellClassifiedDynamicAndTheDepotModelId) {
  std::unique_ptr<CComponent, Erased> root(new CComponent);
  EXPECT_FALSE(root->IsClassified());
  EXPECT_FALSE(root->IsDynamic());
  EXPECT_TRUE(root->GetDepotModelId().empty());
  // The presence of this dictionary is enough to be classified; no value is set in it.
  root->AddAttribute(new CAttributeNamed(kestor_ustring(u"AppliedSchemaTypes")));
  EXPECT_TRUE(root->IsClassified());
  auto* dynamic = new CAttributeNamed(kestor_ustring(u"dynamic_attributes"));
  root->AddAttribute(dynamic);
  EXPECT_FALSE(root->IsDynamic()) << "without _hasbehaviors";
  dynamic->SetValue(kestor_ustring(u"_hasbehaviors"), CTypedValue(true));
  EXPECT_TRUE(root->IsDynamic());
  // The value decides, not the key: with the entry still there but false, the component is no
  // longer dynamic.
  dynamic->SetValue(kestor_ustring(u"_hasbehaviors"), CTypedValue(false));
  EXPECT_FALSE(root->IsDynamic());

  // The fixture turned recording off, so it is switched on here; otherwise the check after the
  // call could not show that the setter restores the state it found.
  EnableUndoRecording();
  root->SetDepotModelId(kestor_ustring(u"abc-123"));
  EXPECT_TRUE(IsUndoRecordingOn()) << "suspended only while it runs";
  DisableUndoRecording();
  EXPECT_EQ(root->GetDepotModelId(), kestor_ustring(u"abc-123"));
  // The test never added this dictionary, so setting the id must have created it.
  EXPECT_NE(root->FindAttribute(kClassAttributeNamed, kestor_ustring(u"ModelDepot")), nullptr);
  root->RemoveDepotModelId();
  EXPECT_TRUE(root->GetDepotModelId().empty());
  EXPECT_NE(root->FindAttribute(kClassAttributeNamed, kestor_ustring(u"ModelDepot")), nullptr)
      << "the dictionary stays";
}

}  // namespace content_transfer_test
