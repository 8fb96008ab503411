/*
 * Checks how a material manager names, finds, holds, stores and gives up materials. Names are
 * matched without regard to case through an index, which has to follow each add, remove and
 * rename. AddMaterial and Add differ in that Add takes duplicate names as they are, which the
 * loading case uses to make a record with clashing names. Materials are raw heap pointers: the
 * Manager wrapper erases those still held at the end of a case, while one that was removed has to
 * be erased by the case itself.
 */
#include "Archive.h"
#include "DrawingElement.h"
#include "MaterialManager.h"
#include "ModelContext.h"
#include "ModelImages.h"
#include "MaterialTestSupport.h"
#include "TextureProjection.h"

#include <gtest/gtest.h>

#include <memory>

namespace material_manager_test {

using namespace material_test;
using entity_test::LoadWith;
using entity_test::StoreFor;
using kestor::mfc::CArchive;
using kestor::utils::CColor;
using kestor::utils::kestor_ustring;

// The caller gets a heap object and has to give it to a manager or erase it.
CMaterial* Named(const char* name) {
  auto* m = new CMaterial;
  m->SetName(name);
  return m;
}

// A manager whose materials are erased with recording off when it goes.
struct Manager {
  Manager() = default;
  Manager(const Manager&) = delete;
  Manager& operator=(const Manager&) = delete;
  ~Manager() {
    // The scope has to be in force before RemoveAll, so that the erasing at the end of a case is
    // not recorded for undo.
    UndoRecordingSuspendScope suspend;
    manager.RemoveAll();
  }
  CMaterialManager* operator->() { return &manager; }
  CMaterialManager manager;
};

// A taken name loses its trailing digits and gets the lowest free number from 1 up. With wood and
// Wood7 held, asking for Wood7 gives Wood1, and once WOOD1 is held too it gives Wood2. The answer
// keeps the letter case that was asked for.
TEST(MaterialManager, UniqueNames) {
  Manager m;
  EXPECT_EQ(m->MakeUniqueName("Wood7"), u"Wood7");  // free names stay, digits and all
  m->AddMaterial(Named("wood"));
  EXPECT_EQ(m->MakeUniqueName("Wood"), u"Wood1");
  m->AddMaterial(Named("Wood7"));
  EXPECT_EQ(m->MakeUniqueName("Wood7"), u"Wood1");
  m->AddMaterial(Named("WOOD1"));
  EXPECT_EQ(m->MakeUniqueName("Wood7"), u"Wood2");
  EXPECT_EQ(m->MakeUniqueName("123"), u"123");
  m->AddMaterial(Named("123"));
  EXPECT_EQ(m->MakeUniqueName("123"), u"1");  // digits only: an empty base

  // Automatic colour materials: "*", then "*1", "*2" ...
  CMaterial* red = m->GetMaterialForColor(CColor::FromRGBA(255, 0, 0, 255));
  CMaterial* green = m->GetMaterialForColor(CColor::FromRGBA(0, 255, 0, 255));
  CMaterial* blue = m->GetMaterialForColor(CColor::FromRGBA(0, 0, 255, 255));
  EXPECT_EQ(red->GetName(), u"*");
  EXPECT_EQ(green->GetName(), u"*1");
  EXPECT_EQ(blue->GetName(), u"*2");
  // Asking again for a known colour gives the material already made for it, not another numbered
  // one.
  EXPECT_EQ(m->GetMaterialForColor(CColor::FromRGBA(0, 255, 0, 255)), green);

  // A freed suffix is found again.
  ASSERT_TRUE(m->RemoveMaterial(green));
  // After RemoveMaterial the wrapper no longer erases this material, so it is done here.
  entity_test::EraseNow(green);
  EXPECT_EQ(m->MakeUniqueName("*"), u"*1");
}

TEST(MaterialManager, ManyNamesStayFast) {
  Manager m;
  // The names run Paint, Paint1 up to Paint2999. Trying every number from 1 for each new name
  // would add up to about 4.5 million lookups, so the manager must not work that way if this loop
  // is to stay quick.
  for (int i = 0; i < 3000; ++i) m->AddMaterial(Named(kestor_ustring(m->MakeUniqueName("Paint")).ToUtf8().c_str()));
  EXPECT_EQ(m->GetCount(), 3000);
  EXPECT_NE(m->FindMaterialByName("PAINT2999"), nullptr);
  EXPECT_EQ(m->MakeUniqueName("paint"), u"paint3000");
}

TEST(MaterialManager, IndexKeysAndRenaming) {
  Manager m;
  CMaterial* first = Named("Red");
  CMaterial* second = Named("RED");
  m->Add(first);
  m->Add(second);  // the container takes both; the key now names the second
  EXPECT_EQ(m->FindMaterialByName("red"), second);
  // Removing a material may drop its key only if the key still points to that material; otherwise
  // the second one could no longer be found by name.
  ASSERT_TRUE(m->Remove(first));
  EXPECT_EQ(m->FindMaterialByName("red"), second);  // the key of another material stays
  entity_test::EraseNow(first);

  CMaterial* blue = Named("Blue");
  m->AddMaterial(blue);
  EXPECT_FALSE(CMaterial::Rename(blue, "red"));
  EXPECT_FALSE(CMaterial::Rename(blue, "BLUE"));  // only the case: taken by itself
  // The exact present name is accepted as no change, although the index already holds it.
  EXPECT_TRUE(CMaterial::Rename(blue, "Blue"));
  // A rename moves the key, so the new name finds the material at once and the old one finds
  // nothing.
  EXPECT_TRUE(CMaterial::Rename(blue, "Navy"));
  EXPECT_EQ(m->FindMaterialByName("navy"), blue);
  EXPECT_EQ(m->FindMaterialByName("blue"), nullptr);
  EXPECT_EQ(m->FindMaterialByName(""), nullptr);
}

TEST(MaterialManager, AddingRemovingAndTheCurrentMaterial) {
  Manager m;
  CMaterial* a = Named("A");
  // Notices are collected from here on, so the second AddMaterial would show up as a second code.
  MaterialNotices notices;
  m->AddMaterial(a);
  m->AddMaterial(a);  // held already: nothing but the parent
  EXPECT_EQ(notices.codes, (std::vector<int32_t>{kMaterialAdded}));
  EXPECT_EQ(a->GetParent(), &m.manager);
  EXPECT_TRUE(m->Contains(a));

  TextureProjection placement;
  placement.SetMatrix(kestor::geometry::CMatrix3x3::Translation(1, 2));
  placement.pins.push_back({});
  m->SetCurrentMaterial(a, &placement);
  ASSERT_NE(m->GetCurrentPlacement(), nullptr);
  // The manager keeps its own version of the placement, without the pins that were set on the one
  // passed in.
  EXPECT_TRUE(m->GetCurrentPlacement()->pins.empty());
  notices.codes.clear();
  notices.materials.clear();
  ASSERT_TRUE(m->RemoveMaterial(a));
  // Removing the current material first clears the current one, announced with a null material,
  // and only then reports the removal. Listeners therefore do not see a removed material that is
  // still current.
  EXPECT_EQ(notices.codes, (std::vector<int32_t>{kMaterialCurrentSet, kMaterialRemoved}));
  EXPECT_EQ(notices.materials.front(), nullptr);
  EXPECT_EQ(m->GetCurrentMaterial(false), nullptr);
  EXPECT_EQ(m->GetCurrentPlacement(), nullptr);
  EXPECT_EQ(a->GetParent(), nullptr);
  EXPECT_FALSE(m->RemoveMaterial(a));
  entity_test::EraseNow(a);

  // A current material the manager does not hold becomes held on request.
  CMaterial* loose = Named("A");
  m->AddMaterial(Named("A"));
  m->SetCurrentMaterial(loose, nullptr);
  CMaterial* held = m->GetCurrentMaterial(true);
  EXPECT_TRUE(m->Holds(held));
  EXPECT_NE(held, loose);  // the equivalent held one
  EXPECT_EQ(m->GetCount(), 1);

  CMaterial* owned = Named("Picture");
  // Materials owned by an entity are held like others but are left out of the iterator and of the
  // count unless true is passed.
  owned->SetEntityOwned(true);
  m->AddMaterial(owned);
  EXPECT_EQ(m->GetMaterialCount(true), 2);
  EXPECT_EQ(m->GetMaterialCount(false), 1);
  EXPECT_TRUE(owned->IsOwnedInManager());
  std::unique_ptr<IEntityIterator> visible(m->NewIterator());
  int count = 0;
  for (CEntity* e = nullptr; visible->Next(e);) ++count;
  EXPECT_EQ(count, 1);
}

TEST(MaterialManager, PurgeAndCopies) {
  UndoableManager undo;
  Manager m;
  CMaterial* used = Named("Used");
  CMaterial* unused = Named("Unused");
  m->AddMaterial(used);
  m->AddMaterial(unused);
  // One use is enough to keep the material from being purged.
  used->AddUse(false);
  EXPECT_TRUE(m->HasUnusedMaterials());
  m->PurgeUnused();
  EXPECT_EQ(m->GetCount(), 1);
  // Purging goes through undo: the operation knows the erased material, and only that one was
  // removed.
  EXPECT_TRUE(undo.operation->WasErased(unused));
  EXPECT_EQ(undo.operation->removed.size(), 1u);

  CMaterial outside;
  outside.SetName("used");
  EXPECT_EQ(m->FindOrAddCopy(outside), used);  // equivalent: Used and used
  outside.SetColor(CColor::FromRGBA(9, 9, 9, 255));
  // The source lives on the stack, so the manager has to hold a heap copy. The new colour makes it
  // differ from Used, and as that name is taken the copy becomes used1.
  CMaterial* copy = m->AddCopy(&outside, true);
  EXPECT_NE(copy, &outside);
  EXPECT_EQ(copy->GetName(), u"used1");
  EXPECT_EQ(m->AddCopy(copy, false), copy);
  // The operation has to go before the manager does. Locals are destroyed in reverse order, so
  // without this line it would outlive the manager.
  undo.operation.reset();
}

TEST(MaterialManager, LoadingKeepsNamesUnique) {
  Manager source;
  source->Add(Named("Red"));
  source->Add(Named("RED"));  // as a damaged or older file may hold them
  CMaterial* stray = Named("Stray");
  source->SetCurrentMaterial(stray, nullptr);
  const Bytes bytes = StoreFor(19000, [&](CArchive& ar) { source->Serialize(ar); });

  Manager loaded;
  LoadWith(entity_test::RegisteredMapCopy(19000), bytes, [&](CArchive& ar) { loaded->Serialize(ar); });
  ASSERT_EQ(loaded->GetCount(), 2);
  EXPECT_EQ(static_cast<CMaterial*>(loaded->GetAt(0))->GetName(), u"Red");
  // Loading keeps the first name and numbers the later duplicate, so both materials can be found
  // by name afterwards.
  EXPECT_EQ(static_cast<CMaterial*>(loaded->GetAt(1))->GetName(), u"RED1");
  EXPECT_EQ(loaded->GetCurrentMaterial(false), nullptr);  // not held: not stored

  // A current material that no list holds is taken out of the model.
  const Bytes withStray = StoreFor(19000, [&](CArchive& ar) {
    // A record made by hand: the entity part alone, a count of zero materials, then a current
    // material. Serialize of the manager would not write this one, since it leaves out a current
    // material it does not hold.
    source->CEntity::Serialize(ar);
    ar.WriteInt32(0);
    ar.WriteObject(stray);
  });
  Manager other;
  LoadWith(entity_test::RegisteredMapCopy(19000), withStray, [&](CArchive& ar) { other->Serialize(ar); });
  EXPECT_EQ(other->GetCurrentMaterial(false), nullptr);
  EXPECT_EQ(other->GetCount(), 0);
}

TEST(MaterialManager, DrawingElementsCountTheirUses) {
  UndoRecordingSuspendScope suspend;
  CMaterial material;
  EXPECT_EQ(MaterialRuntimeClass(), &CMaterial::s_runtimeClass);
  EXPECT_EQ(MaterialManagerRuntimeClass(), &CMaterialManager::s_runtimeClass);
  CDrawingElement element;
  // Setting a material adds a use and setting null gives it back; PurgeUnused relies on this
  // count.
  element.SetMaterial(&material);
  EXPECT_EQ(material.GetUseCount(), 1);
  EXPECT_EQ(element.GetMaterialColor(), material.GetColor());
  element.SetMaterial(nullptr);
  EXPECT_EQ(material.GetUseCount(), 0);
}

TEST(MaterialManager, FindersAndSharingAnotherManagersList) {
  Manager m;
  CMaterial* wood = Named("Wood");
  CTexture* texture = PictureTexture("C:/tex/Oak.png");
  wood->SetTexture(texture);
  wood->SetType(kMaterialTextured);
  m->AddMaterial(wood);
  EXPECT_EQ(m->FindMaterialByImage(texture->GetDib()), wood);
  // A separate picture with equal content must be found too, so comparing pointers is not enough.
  std::unique_ptr<CDib> equal(new CDib(*texture->GetDib()));
  EXPECT_EQ(m->FindMaterialByImage(equal.get()), wood);
  EXPECT_EQ(m->FindMaterialByTextureFile("c:/TEX/oak.png"), wood);
  EXPECT_EQ(m->FindMaterialByEntityText(wood->CEntity::GetDisplayName()), wood);
  EXPECT_EQ(m->FindMaterialByTextureFile("other.png"), nullptr);

  CMaterialManager other;
  // Only pointers are taken over: both managers now list the same wood object. Calling RemoveAll
  // on the second one would erase a material that the first still holds.
  other.CopyMaterialsFrom(m.manager);
  EXPECT_EQ(other.GetCount(), 1);
  EXPECT_EQ(other.GetAt(0), wood);
  other.Clear();  // the materials stay the first manager's to erase
  // The first manager still holds wood, so its parent is set back to it.
  wood->SetParent(&m.manager);
}

// An active model with a root material manager and images to share.
class ImageModel final : public CModelContext, public IModelImages {
 public:
  CMaterialManagerBase* GetMaterialManager() const override { return &manager; }
  CLayerManagerBase* GetLayerManager() const override { return nullptr; }
  const IRenderingSettings* GetRenderingOptions() const override { return nullptr; }
  CComponentBase* GetRootComponent() const override { return nullptr; }
  void AssignPersistentId(CEntity*) override {}
  // Answers with the model's own picture when the content is equal, so that a copied texture can
  // refer to it instead of the source's picture.
  CDib* FindEqualImage(const CDib& image) override {
    return shared != nullptr && shared->IsSameImage(&image) ? shared : nullptr;
  }
  void NoteDroppedCurrentMaterial() override { ++dropped; }
  // Mutable because GetMaterialManager is const but hands out a pointer through which the manager
  // can be changed.
  mutable CMaterialManager manager;
  CDib* shared = nullptr;
  int dropped = 0;
};

TEST(MaterialManager, TheActiveModelSharesImagesAndColourMaterials) {
  UndoRecordingSuspendScope suspend;
  ImageModel model;
  SetActiveModel(&model);
  CMaterial source;
  source.SetTexture(PictureTexture());
  // Equal in content to the source's picture but a different object, so the check below can tell
  // which of them the copy uses. The reference added here is given back by Release at the end.
  model.shared = new CDib(*source.GetTexture()->GetDib());
  model.shared->AddRef();
  CMaterial copy;
  copy = source;
  EXPECT_EQ(copy.GetTexture()->GetDib(), model.shared);  // the model's equal image

  CDrawingElement element;
  element.SetMaterialColor(CColor::FromRGBA(1, 2, 3, 255), true);
  ASSERT_NE(element.GetMaterial(), nullptr);
  EXPECT_EQ(static_cast<CMaterial*>(element.GetMaterial())->GetName(), u"*");
  // Gives up the use before the manager erases the colour material.
  element.SetMaterial(nullptr);

  model.manager.SetCurrentMaterial(new CMaterial, nullptr);
  model.manager.SetCurrentMaterial(nullptr, nullptr);  // one it did not hold is dropped
  EXPECT_EQ(model.dropped, 1);
  // The active model is a global pointer to a local object, so it is cleared before the model goes
  // out of scope.
  SetActiveModel(nullptr);
  model.manager.RemoveAll();
  model.shared->Release();
}

}  // namespace material_manager_test
