// Writing a component definition as a model file of its own: what the file holds (in every
// version), the source model left with the same objects and owners, the GUID rules, and targets
// that cannot be written leaving the definition as it was.
#include "ModelFileTestSupport.h"

#include "Attribute.h"
#include "ComponentBehavior.h"
#include "CustomLineStyle.h"
#include "DefinitionSaveAs.h"
#include "FontManager.h"
#include "LineStipple.h"
#include "LineStyleManager.h"
#include "PdFont.h"
#include "RenderingOptions.h"
#include "ShadowInfo.h"
#include "Text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <map>
#include <string>
#include <vector>

namespace definition_save_as_test {

using namespace model_file_support;
using kestor::utils::kestor_ustring;

// The tests snapshot who owns what in a source model, write one of its definitions with
// SaveDefinitionAsModelFile, and compare a second snapshot with the first. OwnershipOf takes the
// snapshot by object pointer and ExpectSame compares two of them, so an object replaced by an
// equal copy counts as a change. The fixture builds the source model and makes it the active one,
// and the save takes its source from that shared state. Tests that change the active model
// therefore set it themselves before going on. What a file holds is checked by loading it into a
// second model or by reading only its head.
bool SameGuid(const kestor::utils::GUID& a, const kestor::utils::GUID& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Who owns what in a model, by object: compared before and after a save-as.
struct Ownership {
  std::vector<CComponentDefinitionBase*> definitions;
  std::vector<CEntity*> materials, layers, lineStyles, fonts;
  // Holds the parent each entity reports itself, for the listed definitions, materials, layers,
  // line styles and fonts, and for the parts and drawing elements of the one definition under
  // test.
  std::map<const CEntity*, const CEntity*> parents;
  // A layer with a line style reads like "Doors/Dashes"; one without keeps the bare slash, as in
  // "Walls/", so losing or gaining a style changes the text.
  std::map<const CEntity*, std::string> layerTexts;  // name and line style
  std::vector<CAttribute*> definitionAttributes;
  CComponentBehavior* behavior = nullptr;
  int64_t definitionEntities = 0;
};

// The lists are compared in order, so an object handed back at another position fails too. The
// checks are EXPECTs, so one run reports each difference rather than the first.
void ExpectSame(const Ownership& now, const Ownership& before) {
  EXPECT_EQ(now.definitions, before.definitions);
  EXPECT_EQ(now.materials, before.materials);
  EXPECT_EQ(now.layers, before.layers);
  EXPECT_EQ(now.lineStyles, before.lineStyles);
  EXPECT_EQ(now.fonts, before.fonts);
  // The loop below walks only the earlier snapshot; the size check is what catches an entity that
  // has been added since.
  EXPECT_EQ(now.parents.size(), before.parents.size());
  for (const auto& [entity, parent] : before.parents) {
    const auto found = now.parents.find(entity);
    EXPECT_TRUE(found != now.parents.end() && found->second == parent) << "owner of a " << entity->GetRuntimeClass()->m_lpszClassName;
  }
  EXPECT_EQ(now.layerTexts, before.layerTexts);
  EXPECT_EQ(now.definitionAttributes, before.definitionAttributes);
  EXPECT_EQ(now.behavior, before.behavior);
  EXPECT_EQ(now.definitionEntities, before.definitionEntities);
}

// Records what the item reports as its parent, not the container it was found in, so an item still
// listed here but owned elsewhere shows up. A null container adds nothing.
void TakeItems(IEntityContainer* container, std::vector<CEntity*>& items, Ownership& o) {
  for (int32_t i = 0; container != nullptr && i < container->GetCount(); ++i) {
    CEntity* item = container->GetAt(static_cast<uint32_t>(i));
    items.push_back(item);
    o.parents[item] = item->GetParent();
  }
}

Ownership OwnershipOf(CPlandrixModel& model, CComponentDefinition& definition) {
  Ownership o;
  CComponent& root = *model.GetRoot();
  o.definitions = root.GetListedDefinitions();
  for (CComponentDefinitionBase* d : o.definitions) o.parents[d] = d->GetParent();
  TakeItems(root.GetMaterialManager(), o.materials, o);
  auto* layers = static_cast<CLayerManager*>(root.GetLayerManager());
  TakeItems(layers, o.layers, o);
  for (CEntity* entity : o.layers) {
    auto* layer = static_cast<CLayer*>(entity);
    o.layerTexts[layer] = layer->GetName().ToUtf8() + "/" + (layer->GetLineStyle() ? layer->GetLineStyle()->Name().ToUtf8() : "");
  }
  TakeItems(model.GetLineStyleManager(), o.lineStyles, o);
  TakeItems(model.GetFonts(), o.fonts, o);
  // The definition's own list and managers are entities with parents as well; they are recorded so
  // that a part left with another owner after a save is noticed.
  for (CEntity* part : {static_cast<CEntity*>(definition.GetDefinitionList()),
                        static_cast<CEntity*>(definition.GetMaterialManager()),
                        dynamic_cast<CEntity*>(definition.GetLayerManager())}) {
    o.parents[part] = part->GetParent();
  }
  for (CDrawingElement* element : EntitySlots(definition.GetEntities())) {
    // The slots of the ordered set can hold its marker value, which is no element; it has to be
    // skipped before GetParent is called on it.
    if (element != OrderedSet<CDrawingElement*>::Marker()) o.parents[element] = element->GetParent();
  }
  // A definition without an attribute container leaves the list empty, which compares equal to
  // another empty one.
  if (const CAttributeContainer* attributes = definition.GetAttributeContainer()) {
    o.definitionAttributes.assign(attributes->begin(), attributes->end());
  }
  o.behavior = definition.GetBehavior();
  o.definitionEntities = definition.GetEntityCount();
  return o;
}

class DefinitionSaveAsTest : public model_test::ModelTest {
 protected:
  // Root: a face on "Walls" in brick, a cabinet placed. The cabinet: an oak face on "Doors"
  // (dashed), a note in its own font, a handle placed; the handle: a steel face. Unused: a spare
  // definition, glass, a "Hidden" layer.
  void SetUp() override {
    const UndoRecordingSuspendScope quiet;
    source = NewModel();
    CComponent& root = *source->GetRoot();
    auto* layers = static_cast<CLayerManager*>(root.GetLayerManager());
    CMaterial* brick = AddMaterial(u"Brick");
    oak = AddMaterial(u"Oak");
    CMaterial* steel = AddMaterial(u"Steel");
    // Brick is used only by the root and Glass by nothing, so neither may appear in the saved
    // file, whose expected materials are Oak and Steel.
    AddMaterial(u"Glass");
    AddSquare(root, 0, brick)->SetLayer(layers->AddLayer(u"Walls"));
    CLayer* doors = layers->AddLayer(u"Doors");
    layers->AddLayer(u"Hidden");
    dashes = new CCustomLineStyle(kestor_ustring(u"Dashes"), STIPPLE_DOTTED);
    source->GetLineStyleManager()->AddLineStyle(dashes);
    doors->SetLineStyle(dashes);

    cabinet = AddDefinition(u"Cabinet");
    cabinet->SetDescription(u"Two doors");
    cabinet->RegenerateGuid();
    AddSquare(*cabinet, 0, oak)->SetLayer(doors);
    auto* note = new CText(u"note", 0.25, 0.75);
    // The font comes from the source's font manager, so the note in the cabinet refers to an
    // object that the source model owns.
    font = source->GetFonts()->FindOrCreateFont(u"Arial", false, true, 12, 0, false, 0.0);
    note->SetFont(font, false);
    cabinet->Add(note);
    auto* info = new CAttributeNamed(u"Info");
    info->SetValue(u"maker", kestor::utils::CTypedValue::FromString(u"Joinery"));
    cabinet->AddAttribute(info);
    CComponentDefinition* handle = AddDefinition(u"Handle");
    // Steel is used only inside the handle, so finding it in the file shows that materials are
    // also gathered from nested definitions.
    AddSquare(*handle, 0, steel);
    Place(*cabinet, *handle, 0.5);
    AddDefinition(u"Spare");
    Place(root, *cabinet, 10);

    // The width 7 and the latitude 47.5 are read back from the written file in the first test;
    // change them in both places.
    source->GetModelRenderingOptions()->SetSilhouetteWidth(7);
    source->GetShadowInfo()->SetLatitude(47.5);
    source->SetCamera(CCamera());  // anything but the default camera
    SetActiveModel(source);
  }
  void TearDown() override { SetActiveModel(nullptr); }

  CMaterial* AddMaterial(const char16_t* name) {
    auto* material = new CMaterial;
    material->SetName(kestor_ustring(name));
    source->GetRoot()->GetMaterialManager()->AddMaterial(material);
    return material;
  }
  CComponentDefinition* AddDefinition(const char16_t* name) {
    auto* definition = new CComponentDefinition;
    definition->SetName(kestor_ustring(name));
    source->GetRoot()->GetDefinitionList()->Add(definition);
    return definition;
  }
  // A placement is linked twice: to its definition as one of its instances, and to the holder as
  // an entity in its content. The cabinet's handle is placed with x = 0.5, a shift along the x
  // axis only.
  static void Place(CComponent& holder, CComponentDefinition& definition, double x) {
    auto* placement = new CComponentInstance;
    placement->SetTransform(kestor::geometry::CTransformation3d::Translation(kestor::geometry::CVector3d(x, 0, 0)));
    definition.AddInstance(placement);
    holder.Add(placement);
  }

  CPlandrixModel* source = nullptr;
  CComponentDefinition* cabinet = nullptr;
  CMaterial* oak = nullptr;
  CCustomLineStyle* dashes = nullptr;
  CPdFont* font = nullptr;
  TempFolder folder;
};

// Sorting makes the result independent of the order in the file, so expected lists must be written
// in sorted order. Items that are neither materials nor layers are dropped.
std::vector<std::string> Names(const std::vector<CEntity*>& items) {
  std::vector<std::string> names;
  for (CEntity* item : items) {
    if (auto* material = dynamic_cast<CMaterial*>(item)) names.push_back(material->GetName().ToUtf8());
    if (auto* layer = dynamic_cast<CLayer*>(item)) names.push_back(layer->GetName().ToUtf8());
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<CEntity*> Items(IEntityContainer* container) {
  std::vector<CEntity*> items;
  for (int32_t i = 0; container != nullptr && i < container->GetCount(); ++i) {
    items.push_back(container->GetAt(static_cast<uint32_t>(i)));
  }
  return items;
}

// In every version the file holds the definition's content as the root, the nested definition,
// only the materials and layers used, the source's settings and the default camera; the source
// keeps every object with its owner.
TEST_F(DefinitionSaveAsTest, WritesTheDefinitionAloneAndLeavesTheSourceAsItWas) {
  // Taken once, before the loop, so each version is compared with the untouched state and changes
  // cannot build up unseen from one save to the next.
  const Ownership before = OwnershipOf(*source, *cabinet);
  for (const int32_t version : kestor::mfc::WritableFileFormatVersions()) {
    SCOPED_TRACE(version);
    const kestor_ustring path = folder.File("cabinet-" + std::to_string(version) + ".plm");
    // The save is expected to put the version back to the current one, as checked below, so it has
    // to be set again on each turn.
    kestor::mfc::SetFileFormatVersion(version);
    ASSERT_TRUE(SaveDefinitionAsModelFile(cabinet, path));
    EXPECT_EQ(kestor::mfc::GetFileFormatVersion(), kestor::mfc::kCurrentFileFormatVersion);
    EXPECT_EQ(GetActiveModel(), source);
    ExpectSame(OwnershipOf(*source, *cabinet), before);
    EXPECT_EQ(cabinet->GetPath(), path);

    CPlandrixModel* saved = NewModel();
    ASSERT_TRUE(saved->LoadFromPath(path));
    ASSERT_EQ(saved->GetLoadStatus(), CPlandrixModel::kLoaded);
    // The next turn saves from the active model and expects it to be the source, so the source is
    // made active again after the load.
    SetActiveModel(source);
    CComponent& root = *saved->GetRoot();
    EXPECT_EQ(root.GetEntityCount(), cabinet->GetEntityCount());
    const std::vector<CComponentDefinitionBase*> nested = root.GetListedDefinitions();
    // Only the handle may be listed: the cabinet has become the root itself, and Spare is not
    // placed in it. The ASSERT also guards the index below.
    ASSERT_EQ(nested.size(), 1u);
    EXPECT_EQ(nested[0]->GetName(), kestor_ustring(u"Handle"));
    EXPECT_EQ(Names(Items(root.GetMaterialManager())), (std::vector<std::string>{"Oak", "Steel"}));
    // Doors is there because the oak face lies on it, while Walls and Hidden are left out. Layer0
    // is expected although the fixture puts nothing on it by name.
    EXPECT_EQ(Names(Items(static_cast<CLayerManager*>(root.GetLayerManager()))),
              (std::vector<std::string>{"Doors", "Layer0"}));
    EXPECT_EQ(saved->GetModelRenderingOptions()->GetSilhouetteWidth(), 7);
    EXPECT_DOUBLE_EQ(saved->GetShadowInfo()->GetLatitude(), 47.5);
    const kestor::geometry::CPoint3d eye = saved->GetCamera()->GetEye();
    EXPECT_EQ(std::vector<double>({eye.x, eye.y, eye.z}), std::vector<double>({0, 0, 500}));
    // The three version conditions are independent: a version from 4000 to 6999 has its attributes
    // checked but not its name, and the description and fonts are checked only from 19000.
    if (version >= 7000) {
      EXPECT_EQ(saved->GetName(), kestor_ustring(u"Cabinet"));
    }
    if (version >= 4000) {
      const CAttributeContainer* attributes = root.GetAttributeContainer();
      ASSERT_NE(attributes, nullptr);
      EXPECT_NE(attributes->Find(kClassAttributeNamed, kestor_ustring(u"Info")), nullptr);
    }
    if (version >= 19000) {
      EXPECT_EQ(saved->GetDescription(), kestor_ustring(u"Two doors"));
      EXPECT_GE(saved->GetFonts()->GetCount(), 1);
    }
  }
}

// Without a path the file takes the definition's GUID; once it has a path, each save-as gives
// the definition a new GUID, which the file carries.
TEST_F(DefinitionSaveAsTest, GuidRules) {
  const kestor::utils::GUID original = cabinet->GetGuid();
  const kestor_ustring first = folder.File("first.plm");
  ASSERT_TRUE(SaveDefinitionAsModelFile(cabinet, first));
  kestor::utils::GUID inFile{};
  ASSERT_EQ(CPlandrixModel::ReadHeadOnly(first, inFile), 0);
  EXPECT_TRUE(SameGuid(inFile, original));
  EXPECT_TRUE(SameGuid(cabinet->GetGuid(), original));
  // The save stamps the current time in seconds; five seconds of slack allow for a slow run.
  EXPECT_GE(cabinet->GetCreationTime(), static_cast<int64_t>(std::time(nullptr)) - 5);

  const kestor_ustring second = folder.File("second.plm");
  ASSERT_TRUE(SaveDefinitionAsModelFile(cabinet, second));
  // inFile still holds the GUID of the first file, so a failed read has to stop the test here
  // before the comparisons.
  ASSERT_EQ(CPlandrixModel::ReadHeadOnly(second, inFile), 0);
  EXPECT_FALSE(SameGuid(cabinet->GetGuid(), original));
  EXPECT_TRUE(SameGuid(inFile, cabinet->GetGuid()));
  EXPECT_EQ(cabinet->GetPath(), second);
}

// A target that cannot be written leaves the definition (path, time, GUID, axes flag) and the
// source as they were, and any file there untouched.
TEST_F(DefinitionSaveAsTest, AFailedWriteChangesNothing) {
  const kestor_ustring earlier = folder.File("earlier.plm");
  // This save gives the cabinet a path, so the failing saves below fall under the rule that renews
  // the GUID, and a GUID renewed too early would show.
  ASSERT_TRUE(SaveDefinitionAsModelFile(cabinet, earlier));
  {
    const UndoRecordingSuspendScope quiet;
    // 1000 is far from the current time a successful save stores, so a time written before the
    // failure would be noticed; the flag is set for the same reason.
    cabinet->SetCreationTime(1000);
    cabinet->SetAxesModified(true);
  }
  WriteFileBytes(folder.Path() / "plain", Bytes{'x'});
  std::filesystem::create_directory(folder.Path() / "folder.plm");
  const Ownership before = OwnershipOf(*source, *cabinet);
  const kestor::utils::GUID guid = cabinet->GetGuid();
  // Three ways to fail: a parent that is a plain file, a target that is a directory, and an empty
  // path.
  for (const std::string& target : {std::string("plain/inside.plm"), std::string("folder.plm"), std::string()}) {
    SCOPED_TRACE(target);
    const kestor_ustring path = target.empty() ? kestor_ustring() : folder.File(target);
    EXPECT_FALSE(SaveDefinitionAsModelFile(cabinet, path));
    EXPECT_EQ(cabinet->GetPath(), earlier);
    EXPECT_EQ(cabinet->GetCreationTime(), 1000);
    EXPECT_TRUE(SameGuid(cabinet->GetGuid(), guid));
    EXPECT_TRUE(cabinet->GetAxesModified());
    ExpectSame(OwnershipOf(*source, *cabinet), before);
  }
  EXPECT_EQ(ReadFileBytes(folder.Path() / "plain"), Bytes{'x'});
  EXPECT_TRUE(std::filesystem::is_empty(folder.Path() / "folder.plm"));
}

// Without an active model the definition's own model serves and is active only for the call;
// a definition in no model cannot be written.
TEST_F(DefinitionSaveAsTest, SourceModel) {
  SetActiveModel(nullptr);
  EXPECT_TRUE(SaveDefinitionAsModelFile(cabinet, folder.File("own.plm")));
  EXPECT_EQ(GetActiveModel(), nullptr);
  auto* loose = new CComponentDefinition;
  EXPECT_FALSE(SaveDefinitionAsModelFile(loose, folder.File("loose.plm")));
  EXPECT_FALSE(std::filesystem::exists(folder.Path() / "loose.plm"));
  EXPECT_FALSE(SaveDefinitionAsModelFile(nullptr, folder.File("none.plm")));
  const UndoRecordingSuspendScope quiet;
  // The loose definition was never added to a list, so the test disposes of it itself.
  loose->Erase();
}

// A model over a definition that goes away while it still borrows hands everything back first.
TEST_F(DefinitionSaveAsTest, DestroyingTheTemporaryModelHandsBack) {
  const Ownership before = OwnershipOf(*source, *cabinet);
  {
    const UndoRecordingSuspendScope quiet;
    auto* borrowing = new CPlandrixModel(*cabinet);
    borrowing->BorrowPartsFrom(*source);
    // While the model borrows, its root shows the cabinet's content, with the handle as the one
    // listed definition.
    EXPECT_EQ(borrowing->GetRoot()->GetEntityCount(), cabinet->GetEntityCount());
    EXPECT_EQ(borrowing->GetRoot()->GetListedDefinitions().size(), 1u);
    // The handing back happens on destruction, so the comparison with the earlier snapshot must
    // come after this line.
    delete borrowing;
    delete new CPlandrixModel(*cabinet);  // built, never lent anything
  }
  SetActiveModel(source);
  ExpectSame(OwnershipOf(*source, *cabinet), before);
  // The snapshots only prove that nothing changed; these two name the expected owners outright.
  EXPECT_EQ(oak->GetParent(), source->GetRoot()->GetMaterialManager());
  EXPECT_EQ(font->GetParent(), source->GetFonts());
}

TEST(DefinitionSaveAsPath, ModelFileExtension) {
  // The extension is matched without regard to case and only at the end of the path. Otherwise it
  // is appended, never swapped: "box.txt" becomes "box.txt.plm" and "box." becomes "box..plm". A
  // dot in a folder name does not count, and a bare ".plm" is kept.
  const std::vector<std::pair<std::u16string, std::u16string>> cases = {
      {u"/out/box.plm", u"/out/box.plm"},          {u"/out/box.PLM", u"/out/box.PLM"},
      {u"/out/box.txt", u"/out/box.txt.plm"},      {u"/out/box", u"/out/box.plm"},
      {u"/out.d/box", u"/out.d/box.plm"},          {u"box.", u"box..plm"},
      {u"/out/.plm", u"/out/.plm"},                {u"/out/box.plmx", u"/out/box.plmx.plm"},
  };
  for (const auto& [path, expected] : cases) {
    EXPECT_EQ(WithModelFileExtension(kestor_ustring(path.c_str())), kestor_ustring(expected.c_str()))
        << kestor_ustring(path.c_str()).ToUtf8();
  }
}

}  // namespace definition_save_as_test
