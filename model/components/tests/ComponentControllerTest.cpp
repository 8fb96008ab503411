/*
 * Checks that a placement can be given its own copy of its definition while other placements keep
 * the old one. The controller makes its copier through a factory, so the fixture installs
 * FakeCopier there and reads what happened from its static members. One test looks at the copy
 * itself: its name, GUID, persistent ids and attributes. The other looks at the surroundings: the
 * second placement of the shared definition and an annotation whose references must be detached,
 * replaced and attached again in that order.
 */
#include "Attribute.h"
#include "ComponentController.h"
#include "AttachedAnnotation.h"
#include "EntitySet.h"
#include "InstancePath.h"
#include "MaterialManager.h"
#include "NestedSceneSupport.h"
#include "PIDManager.h"
#include "PidInterfaces.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>

namespace component_controller_test {

using namespace entity_test;
using namespace component_test;
using kestor::geometry::CBoundingBox3d;

// Copies a definition and its box elements; remembers what it was told to share.
class FakeCopier final : public IEntityCopier {
 public:
  // Static because the copier is created behind the factory and the tests never hold a pointer to
  // it. The fixture resets both members before each test, so that counts do not carry over.
  static inline int made = 0;
  static inline std::set<CEntity*> shared;

  FakeCopier() { ++made; }
  void AddSharedIterator(IEntityIterator* iterator) override {
    // The copier takes ownership of the iterator. It is drained and deleted within this call, and
    // only the entities are remembered.
    std::unique_ptr<IEntityIterator> owned(iterator);
    CEntity* entity = nullptr;
    while (owned->Next(entity)) shared.insert(entity);
  }
  CEntity* CopyInstance(CEntity* entity) override {
    auto* source = dynamic_cast<CComponentDefinition*>(entity);
    // Anything but a definition gives null. Content that is not a box is skipped further down and
    // gets no entry in `copies`.
    if (source == nullptr) return nullptr;
    CComponentDefinition* copy = MakeDefinition("copy");
    copy->SetName(source->GetName());
    copy->CopyAttributesFrom(*source, false);
    std::vector<CEntity*> content;
    source->SnapshotEntities(content);
    for (CEntity* inner : content) {
      auto* box = dynamic_cast<BoxElement*>(inner);
      if (box == nullptr) continue;
      auto* boxCopy = new BoxElement(box->box);
      // The copy starts with the id of its source, so the fresh ids checked in the first test must
      // have been given out by the controller.
      boxCopy->SetPersistentId(box->GetPersistentId());
      copy->Add(boxCopy);
      copies[inner] = boxCopy;
    }
    copies[entity] = copy;
    return copy;
  }
  // Null means the entity was not part of the copy, which lets a caller tell a reference to be
  // replaced from one to be left alone.
  CEntity* GetCopyOf(const CEntity* entity) const override {
    const auto found = copies.find(entity);
    return found != copies.end() ? found->second : nullptr;
  }

 private:
  std::map<const CEntity*, CEntity*> copies;
};

std::unique_ptr<IEntityCopier> MakeFakeCopier() { return std::make_unique<FakeCopier>(); }

// Refers to the entities it holds, through the placement it names.
class Annotation final : public CDrawingElement, public IAttachedAnnotation {
 public:
  bool RefersIntoPlacement(const CEntity* p) const override { return p == placement; }
  void GatherReferencedEntities(CEntitySet& set, bool recursive) const override {
    EXPECT_TRUE(recursive);
    for (CEntity* target : targets) set.Insert(target);
  }
  // Replacing is allowed only between DetachReferences and AttachReferences, when `detached` is
  // one ahead: 1 against 0 the first time round.
  void ReplaceReferencedEntity(CEntity* old, CEntity* replacement) override {
    EXPECT_EQ(detached, attached + 1) << "replaced between detach and attach";
    std::replace(targets.begin(), targets.end(), old, replacement);
  }
  void ReplaceReference(CEntity*, const EntityCopyMap*) override {}
  void OnEntitiesErased(const CEntitySet&, bool) override {}
  void TransformFollowing(const kestor::geometry::CTransformation3d&, const kestor::geometry::CTransformation3d&, int32_t,
                          int32_t, const CInstancePath*) override {}
  void AttachReferences() override { ++attached; }
  void DetachReferences() override { ++detached; }

  const CEntity* placement = nullptr;
  std::vector<CEntity*> targets;
  int attached = 0;
  int detached = 0;
};

class Model final : public TestModel, public IPidManagerModel, public IComponentControllerModel {
 public:
  CPIDManager* GetPIDManager() const override { return const_cast<CPIDManager*>(&pids); }
  IEntityIterator* NewFontIterator() const override { return nullptr; }
  const CInstancePath& GetActiveEditPath() const override { return activePath; }
  CPIDManager pids{this};
  CInstancePath activePath;
};

class ComponentControllerTest : public EntityTest {
 protected:
  ComponentControllerTest() {
    DisableUndoRecording();
    SetEntityCopierFactory(&MakeFakeCopier);
    FakeCopier::made = 0;
    FakeCopier::shared.clear();
    model.root = scene.root.get();
    model.materials = scene.root->GetMaterialManager();
    // Far from the ids 7 and 3 below, so a fresh id cannot be mistaken for an old one. The box
    // added first has the higher id, which makes id order differ from content order.
    model.pids.SetNextId(100);
    first = new BoxElement(CBoundingBox3d());
    first->SetPersistentId(7);
    second = new BoxElement(CBoundingBox3d());
    second->SetPersistentId(3);
    scene.b->Add(first);
    scene.b->Add(second);
    // Two keys, so that the test can see one removed and the other kept.
    auto* depot = new CAttributeNamed(kestor_ustring(u"ModelDepot"));
    depot->SetValue(kestor_ustring(u"ModelID"), kestor::utils::CTypedValue(true));
    depot->SetValue(kestor_ustring(u"Other"), kestor::utils::CTypedValue(true));
    scene.b->AddAttribute(depot);
  }
  // The factory is global state and would otherwise outlive the fixture.
  ~ComponentControllerTest() override { SetEntityCopierFactory(nullptr); }

  NestedScene scene;
  Model model;
  BoxElement* first = nullptr;
  BoxElement* second = nullptr;
};

TEST_F(ComponentControllerTest, OnlyPlacementCopiesOnlyWhenForced) {
  CComponentInstance* p = scene.inner;
  // `inner` is the only placement of `b`, so nothing is shared and no copier is even made.
  // MakeUnique below copies regardless, but refuses a null model.
  EXPECT_FALSE(CComponentController::MakeUniqueIfShared(&model, p));
  EXPECT_EQ(FakeCopier::made, 0);
  EXPECT_EQ(p->GetDefinition(), scene.b);
  EXPECT_FALSE(CComponentController::MakeUnique(nullptr, p));

  ASSERT_TRUE(CComponentController::MakeUnique(&model, p));
  CComponentDefinition* copy = p->GetDefinition();
  ASSERT_NE(copy, scene.b);
  // Both ends of the link have to move: the old definition drops the placement from its list and
  // the new one takes it in.
  EXPECT_FALSE(scene.b->HasInstance(p));
  EXPECT_TRUE(copy->HasInstance(p));
  const auto& definitions = scene.root->GetDefinitionList()->GetDefinitions();
  EXPECT_NE(std::find(definitions.begin(), definitions.end(), copy), definitions.end());
  // The copier gave the copy its source's name, so these comparisons hold only if the controller
  // renamed it.
  for (CComponentDefinitionBase* d : definitions) {
    if (d != copy) {
      EXPECT_NE(d->GetName().ToUtf8(), copy->GetName().ToUtf8());
    }
  }
  EXPECT_NE(std::memcmp(&copy->GetGuid(), &scene.b->GetGuid(), sizeof(kestor::utils::GUID)), 0);
  auto* depot = dynamic_cast<CAttributeNamed*>(copy->FindAttribute(kClassAttributeNamed, kestor_ustring(u"ModelDepot")));
  ASSERT_NE(depot, nullptr);
  EXPECT_EQ(depot->GetKeyCount(), 1u) << "only the model id goes";

  // Every definition but the copied one, and the materials, are shared.
  EXPECT_EQ(FakeCopier::shared.count(scene.b), 0u);
  EXPECT_EQ(FakeCopier::shared.count(scene.a), 1u);

  // Fresh ids in the order of the old ones: the copy of id 3 first.
  std::vector<CEntity*> content;
  copy->SnapshotEntities(content);
  ASSERT_EQ(content.size(), 2u);
  // content[1] had id 3 and is numbered first, as 100; content[0] had id 7 and gets 101. The
  // source boxes keep their ids.
  EXPECT_EQ(content[1]->GetPersistentId(), 100u);
  EXPECT_EQ(content[0]->GetPersistentId(), 101u);
  EXPECT_EQ(first->GetPersistentId(), 7u);
}

TEST_F(ComponentControllerTest, SharedDefinitionIsCopiedAndAnnotationsFollow) {
  // A second placement of `b` makes it shared. The copy then takes `inner` away, so the count goes
  // from 2 to 1.
  CComponentInstance* other = Place(scene.b, *scene.root);
  auto* annotation = new Annotation;
  annotation->placement = scene.inner;
  // `first` lies inside the definition to be copied and the face lies in A, so only the first
  // reference has a copy to move to.
  annotation->targets = {first, scene.inA.face};
  // In A, which the active edit path enters.
  scene.a->Add(annotation);
  model.activePath.Append(scene.outer);

  ASSERT_TRUE(CComponentController::MakeUniqueIfShared(&model, scene.inner));
  CComponentDefinition* copy = scene.inner->GetDefinition();
  EXPECT_NE(copy, scene.b);
  EXPECT_EQ(other->GetDefinition(), scene.b);
  EXPECT_EQ(scene.b->GetInstanceCount(), 1u);
  std::vector<CEntity*> content;
  // The copier adds copies in the order of the source's content, so content[0] is the copy of
  // `first`.
  copy->SnapshotEntities(content);
  ASSERT_EQ(content.size(), 2u);
  EXPECT_EQ(annotation->targets, (std::vector<CEntity*>{content[0], scene.inA.face}))
      << "the copied entity is replaced, the other reference stays";
  EXPECT_EQ(annotation->detached, 1);
  EXPECT_EQ(annotation->attached, 1);

  // Without a copier nothing happens.
  SetEntityCopierFactory(nullptr);
  EXPECT_FALSE(CComponentController::MakeUnique(&model, other));
  EXPECT_EQ(other->GetDefinition(), scene.b);
}

}  // namespace component_controller_test
