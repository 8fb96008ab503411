/*
 * Tests how a placement of a component definition is stored, loaded, changed and checked. Scene
 * builds a root, a definition in its list and one placement with a known transformation, name and
 * guid. The record tests write that placement with StoreFor, lay out the expected or older record
 * by hand beside it, and load such records through LoadWith with a version map whose class
 * versions they lower. The remaining tests act on the placement directly, each step starting from
 * the state the previous one left. A placement that is read or made on its own must be released
 * before the definition it is linked to.
 */
#include "Attribute.h"
#include "ComponentBehavior.h"
#include "ComponentNotification.h"
#include "ComponentTestSupport.h"
#include "FixedKeyDictionaryRegistry.h"
#include "GuidArchive.h"
#include "Edge.h"
#include "Material.h"
#include "MaterialManager.h"
#include "NotificationCenter.h"
#include "PIDManager.h"
#include "Relationship.h"
#include "TopologyInterfaces.h"
#include "Vertex.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace component_instance_test {

using namespace entity_test;
using namespace component_test;
using archive_test::Concat;
using archive_test::Int32Bytes;
using kestor::geometry::CBoundingBox3d;
using kestor::geometry::CPlane3d;
using kestor::geometry::CPoint3d;
using kestor::geometry::CTransformation3d;
using kestor::geometry::CUnitVector3d;
using kestor::geometry::CVector3d;
using kestor::mfc::CArchive;
using kestor::utils::GUID;

class InstanceTest : public EntityTest {
 protected:
  // Keeps the edits made by Scene and by the tests unrecorded. The test that counts changes turns
  // recording on for its name block alone and off again.
  InstanceTest() { DisableUndoRecording(); }
};

kestor_ustring U(const char* text) { return kestor_ustring::FromUtf8(text); }

bool HasInstanceSet(const CEntity* entity) {
  // The dictionary is looked up by class and name together, so another named attribute on the
  // entity does not count.
  return entity->FindAttribute(kClassAttributeNamed, kestor_ustring(kInstanceSetName)) != nullptr;
}

// Counts "Component Notification" code 4.
class ComponentNoticeCount final : public kestor::IObserver {
 public:
  // The center holds the address of this object, so the destructor has to take it out again before
  // the object goes.
  ComponentNoticeCount() { CNotificationCenter::Instance().AddObserver(kComponentNotification, this); }
  ~ComponentNoticeCount() override { CNotificationCenter::Instance().RemoveObserver(this); }
  void OnNotification(const char*, void* data) override {
    // The cast has no check of its own: it holds because the observer is registered for
    // kComponentNotification and nothing else.
    if (static_cast<ComponentNotificationInfo*>(data)->code == kInstanceAdded) ++added;
  }
  int added = 0;
};

// The parts differ from one another, so fields written or read in the wrong order would show in
// the comparisons.
const GUID kGuid{0xA1B2C3D4u, 0x1111, 0x2222, {9, 8, 7, 6, 5, 4, 3, 2}};

// Takes the guid by value because GuidArchive wants one it may change. The bytes are made for
// 19000 yet are compared with records from 14000 on, so the guid's form must be the same for all
// of those.
Bytes GuidBytes(GUID guid) {
  return StoreFor(19000, [&](CArchive& ar) { kestor::mfc::GuidArchive(guid, ar); });
}

// Rotation and translation together, so a record that loses either part fails. Every call computes
// the same values, which lets the load test compare with == instead of a tolerance.
CTransformation3d Moved() {
  return CTransformation3d::Rotation(CPoint3d(0, 0, 0), CUnitVector3d(0, 0, 1), 0.5) *
         CTransformation3d::Translation(CVector3d(3, 4, 5));
}

// A definition in a root, and one placement of it that the test fills.
struct Scene {
  // The root alone has an owner here. The other two are plain pointers to what is added to it, so
  // a test must not release them itself.
  Owned<CComponent> root{new CComponent};
  CComponentDefinition* definition = MakeDefinition("D");
  CComponentInstance* placement = nullptr;
  Scene() {
    root->GetDefinitionList()->Add(definition);
    placement = Place(definition, *root);
    placement->SetTransform(Moved());
    placement->SetName(U("Front door"));
    placement->SetGuid(kGuid);
  }
};

// The snapshot is taken of the root, yet the edge inside the definition is numbered too. The
// placement's definition is handled before the placement: edge 1, its vertices 2 and 3, and then
// the placement 4.
TEST_F(InstanceTest, PersistentIdsAreRenumberedInsidePlacedDefinitions) {
  Scene scene;
  auto* inside = new CEdge(new CVertex(CPoint3d(0, 0, 0)), new CVertex(CPoint3d(1, 0, 0)), false);
  scene.definition->Add(inside);
  CPIDManager manager(nullptr);
  std::vector<CEntity*> content;
  scene.root->SnapshotEntities(content);
  MakePersistentIdsUnique(content, &manager, false);
  EXPECT_EQ(inside->GetPersistentId(), 1u) << "the definition's content first";
  EXPECT_EQ(inside->GetStartVertex()->GetPersistentId(), 2u);
  EXPECT_EQ(inside->GetEndVertex()->GetPersistentId(), 3u);
  EXPECT_EQ(scene.placement->GetPersistentId(), 4u);
}

// --- records ---------------------------------------------------------------------------------------

TEST_F(InstanceTest, RecordsPerTarget) {
  Scene scene;
  CComponentInstance& p = *scene.placement;
  // Gives the placement the fixed dictionary, so that there is something for the records below
  // 18000 to leave out.
  p.AddAttribute(FixedKeyDictionaryRegistry::Get().CreateDictionaries(kClassComponentInstance)->front());
  // The targets lie on both sides of each change in the record: the name comes in between 4000 and
  // 5000, the guid between 13000 and 14000, the dictionary between 17000 and 18000.
  for (int32_t target : {3000, 4000, 5000, 13000, 14000, 17000, 18000, 19000}) {
    SCOPED_TRACE(target);
    const Bytes bytes = StoreFor(target, [&](CArchive& ar) {
      // An MFC archive stores an object in full once and as a reference after that. Writing the
      // definition first makes the placement's link a reference, in this stream and in the
      // expected one alike.
      ar.WriteObject(scene.definition);
      p.Serialize(ar);
    });
    Bytes expected;
    {
      // The drawing-element part without the fixed dictionary below 18000.
      if (target < 18000) p.FindAttribute(kClassAttributeNamed, kestor_ustring(kInstanceSetName))->SetSaveFlag(false);
      expected = StoreFor(target, [&](CArchive& ar) {
        ar.WriteObject(scene.definition);
        p.CDrawingElement::Serialize(ar);
        ar.WriteObject(scene.definition);
        ar.WriteTransform(p.GetTransform());
        if (target >= 5000) ar.WriteString(U("Front door"));
      });
      // Switched back on for the next target: the placement must drop the dictionary by itself
      // there, not because the flag was left off.
      p.FindAttribute(kClassAttributeNamed, kestor_ustring(kInstanceSetName))->SetSaveFlag(true);
    }
    // The guid is the last field of the record, so its bytes can be made in a stream of their own
    // and appended.
    if (target >= 14000) expected = Concat({expected, GuidBytes(kGuid)});
    EXPECT_EQ(bytes, expected);
    // The name is encoded for the same target as the record, so that the search uses the string
    // form that record would hold.
    EXPECT_EQ(Holds(bytes, StoreFor(target, [](CArchive& ar) { ar.WriteString(kestor_ustring(kInstanceSetName)); })),
              target >= 18000);
  }
}

// Each class version's record, read into an instance and into a group (which reads by the
// instance's class version).
TEST_F(InstanceTest, ReadsEveryClassVersionForInstancesAndGroups) {
  // Three definition types, six versions and two classes make 36 loads, each with its own map,
  // definition and reader.
  Scene scene;
  auto* material = new CMaterial;
  // A definition type out of range is one the check makes plain: its placements read as a plain one's.
  for (uint32_t type : {0u, 1u, 7u}) {
    for (int32_t v = 1; v <= 6; ++v) {
      for (bool group : {false, true}) {
        SCOPED_TRACE(testing::Message() << "v " << v << (group ? " group" : "") << " definition type " << type);
        scene.definition->SetType(type);
        const Bytes bytes = StoreFor(19000, [&](CArchive& ar) {
          ar.WriteObject(scene.definition);
          // The qualified call writes the drawing-element part and nothing of the placement's own.
          // The fields after it are laid out by hand: version 1 has a number and a 0, version 2 a
          // 1 and a material, version 3 nothing extra, version 4 adds the name and version 5 the
          // guid.
          scene.placement->CDrawingElement::Serialize(ar);
          ar.WriteObject(scene.definition);
          ar.WriteTransform(Moved());
          if (v < 2) ar.WriteInt32(0xDEADBEEFu);
          if (v == 1 || v == 2) {
            ar.WriteInt32(v == 2 ? 1 : 0);
            if (v == 2) ar.WriteObject(material);
          }
          if (v >= 4) ar.WriteString(U("  Named\t"));
          if (v >= 5) kestor::mfc::GuidArchive(const_cast<GUID&>(kGuid), ar);
        });
        auto* map = RegisteredMapCopy(19000);
        map->SetVersion("CComponentInstance", v);
        // The group's own version stays 1 whatever v is, so a group reading by it would take the
        // wrong layout from v 2 on.
        map->SetVersion("CGroup", 1);
        CComponentDefinition* definition = nullptr;
        Owned<CComponentInstance> read(group ? new CGroup : new CComponentInstance);
        // The guid the constructor gave, taken before the load. Records below version 5 hold none
        // and must leave it as it is.
        const GUID made = read->GetGuid();
        ComponentNoticeCount notices;
        LoadWith(map, bytes, [&](CArchive& ar) {
          definition = static_cast<CComponentDefinition*>(ar.ReadObject(&CComponentDefinition::s_runtimeClass));
          read->Serialize(ar);
        });
        Owned<CComponentDefinition> ownedDefinition(definition);
        ASSERT_NE(definition, nullptr);
        EXPECT_EQ(read->GetDefinition(), definition) << "linked through AddInstance";
        EXPECT_EQ(definition->GetInstances(), std::vector<CComponentInstance*>{read.get()});
        EXPECT_EQ(notices.added, 1);
        EXPECT_TRUE(read->GetTransform() == Moved());
        // The stored name has spaces and a tab around it, so reading trims just as SetName does.
        EXPECT_EQ(Utf8(read->GetName()), v >= 4 ? "Named" : "");
        EXPECT_EQ(kestor::utils::GuidEquals(read->GetGuid(), v >= 5 ? kGuid : made), true)
            << "older records keep their own";
        // The material of version 2 belongs to nothing else: freed when the load ends (the
        // sanitizers see it leak otherwise), the placement letting go of it.
        EXPECT_EQ(read->GetMaterial(), nullptr);
        // Loading adds the dictionary to records below version 6 unless the definition's type is
        // 1. So v 5 with type 7 gets it, while v 6 with type 0 and v 3 with type 1 do not.
        EXPECT_EQ(HasInstanceSet(read.get()), v < 6 && type != 1);
        // ownedDefinition is declared after read and would be destroyed first, leaving the
        // placement linked to a definition that is gone.
        read.reset();
      }
    }
  }
  EraseNow(material);
}

// A later record of the same load that takes the material keeps it for the placement.
TEST_F(InstanceTest, AnOldPlacementsMaterialStaysWhenALaterManagerTakesIt) {
  Scene scene;
  auto* material = new CMaterial;
  Owned<CMaterialManager> manager(new CMaterialManager);
  manager->AddMaterial(material);
  const Bytes bytes = StoreFor(19000, [&](CArchive& ar) {
    ar.WriteObject(scene.definition);
    scene.placement->CDrawingElement::Serialize(ar);
    ar.WriteObject(scene.definition);
    ar.WriteTransform(Moved());
    ar.WriteInt32(1);
    ar.WriteObject(material);
    // The material was already written with the placement, so the manager's record refers to that
    // same object, and one material comes out of the load for both.
    ar.WriteObject(manager.get());
  });
  auto* map = RegisteredMapCopy(19000);
  map->SetVersion("CComponentInstance", 2);
  CComponentDefinition* definition = nullptr;
  CMaterialManager* readManager = nullptr;
  Owned<CComponentInstance> read(new CComponentInstance);
  LoadWith(map, bytes, [&](CArchive& ar) {
    definition = static_cast<CComponentDefinition*>(ar.ReadObject(&CComponentDefinition::s_runtimeClass));
    read->Serialize(ar);
    readManager = static_cast<CMaterialManager*>(ar.ReadObject(&CMaterialManager::s_runtimeClass));
  });
  Owned<CComponentDefinition> ownedDefinition(definition);
  Owned<CMaterialManager> ownedManager(readManager);
  ASSERT_NE(read->GetMaterial(), nullptr);
  EXPECT_EQ(read->GetMaterial()->GetParent(), readManager);
  // The material is the manager's now. The placement lets go of it and is released while manager
  // and definition still exist, since both owners are declared after it.
  read->SetMaterial(nullptr);
  read.reset();  // before its definition
}

TEST_F(InstanceTest, OldDetachedPlacementsGetGuidsOfTheirOwnAndNoDictionary) {
  Scene scene;
  // A version 4 record, with a name and no guid. All three loads read equal bytes, so guids that
  // differ can come from the new placements alone.
  auto build = [&] {
    return StoreFor(19000, [&](CArchive& ar) {
      scene.placement->CDrawingElement::Serialize(ar);
      ar.WriteObject(nullptr);
      ar.WriteTransform(CTransformation3d());
      ar.WriteString(U("x"));
    });
  };
  std::vector<GUID> guids;
  for (int i = 0; i < 3; ++i) {
    Owned<CComponentInstance> read(new CComponentInstance);
    auto* map = RegisteredMapCopy(19000);
    map->SetVersion("CComponentInstance", 4);
    LoadWith(map, build(), [&](CArchive& ar) { read->Serialize(ar); });
    EXPECT_EQ(read->GetDefinition(), nullptr) << "a null reference leaves the placement detached";
    EXPECT_FALSE(HasInstanceSet(read.get())) << "no definition, no dictionary";
    for (const GUID& other : guids) EXPECT_FALSE(kestor::utils::GuidEquals(other, read->GetGuid()));
    guids.push_back(read->GetGuid());
  }
}

// --- operations ------------------------------------------------------------------------------------

TEST_F(InstanceTest, NamesAreTrimmedAndTransformationsStayOrthonormal) {
  Scene scene;
  CComponentInstance& p = *scene.placement;
  EnableUndoRecording();
  FakeUndoManager undo;
  p.SetName(U(" \tFront door \t"));
  EXPECT_EQ(undo.Operation().ChangesOf(&p), 0) << "the same name after trimming";
  p.SetName(U("  Back "));
  EXPECT_EQ(Utf8(p.GetName()), "Back");
  EXPECT_EQ(undo.Operation().ChangesOf(&p), 1);
  DisableUndoRecording();

  const CPoint3d origin = p.GetTransform().Origin();
  p.Transform(CTransformation3d::Translation(CVector3d(1, 2, 3)));
  EXPECT_TRUE(p.GetTransform().Origin().IsEqual(CPoint3d(origin.x + 1, origin.y + 2, origin.z + 3), 1e-9));
  EXPECT_TRUE(p.GetTransform().IsOrthonormal());

  // Sets the lengths of the axes and leaves the origin where the move before put it.
  p.SetScale(2, 3, 4);
  const CVector3d scales = p.GetTransform().Scales();
  EXPECT_NEAR(scales.x, 2, 1e-9);
  EXPECT_NEAR(scales.y, 3, 1e-9);
  EXPECT_NEAR(scales.z, 4, 1e-9);
  EXPECT_TRUE(p.GetTransform().Origin().IsEqual(CPoint3d(origin.x + 1, origin.y + 2, origin.z + 3), 1e-9));

  p.SetTransform(CTransformation3d::Scaling(-1, 1, 1));
  EXPECT_TRUE(p.GetTransform().IsMirrored());
  p.RemoveMirroring();
  EXPECT_FALSE(p.GetTransform().IsMirrored());
  EXPECT_NEAR(p.GetTransform().Column(0).x, 1, 1e-9);

  // A sheared transformation gets perpendicular axes, keeping x and the scales.
  CTransformation3d sheared;
  // The y axis becomes (0.5, 1, 0), whose length is sqrt(0.25 + 1), the scale expected below.
  // Writing a cell directly leaves the flags as they were, so UpdateFlags has to follow.
  sheared.m[0][1] = 0.5;
  sheared.UpdateFlags();
  p.SetTransform(sheared);
  p.OrthogonalizeAxes();
  EXPECT_NEAR(p.GetTransform().Column(0).Dot(p.GetTransform().Column(1)), 0, 1e-9);
  EXPECT_NEAR(p.GetTransform().Column(0).x, 1, 1e-9);
  EXPECT_NEAR(p.GetTransform().YScale(), std::sqrt(1.25), 1e-9);

  EXPECT_TRUE(p.IsDefinitionUnique());
  EXPECT_FALSE(p.IsEditableSolid(true)) << "an empty definition is no solid";
  EXPECT_TRUE(p.CanExplode());
  std::unique_ptr<CComponentInstance> snapshot(static_cast<CComponentInstance*>(p.Clone()));
  EXPECT_EQ(snapshot->GetDefinition(), scene.definition);
  EXPECT_TRUE(kestor::utils::GuidEquals(snapshot->GetGuid(), kGuid));
  // The clone lets go of the definition before it is deleted, so its end does not touch a
  // definition that still has the real placement.
  snapshot->SetDefinition(nullptr);
}

// The box spans x 1 to 2, y 0 to 1 and z 0 to 3. Moved by 10 it covers x 11 to 12. Facing the
// camera it may turn about z, so it fills a cylinder through its farthest corner (2, 1): the
// radius is sqrt(5), about 2.236, x starts at 7.764 and the height stays 3.
TEST_F(InstanceTest, BoundsFollowTheTransformationAndTheFacingCylinder) {
  Scene scene;
  scene.definition->Add(new BoxElement(CBoundingBox3d(1, 2, 0, 1, 0, 3)));
  scene.placement->SetTransform(CTransformation3d::Translation(CVector3d(10, 0, 0)));
  CBoundingBox3d box;
  scene.placement->AccumulateBounds(box);
  EXPECT_EQ(box.xmin, 11);
  EXPECT_EQ(box.xmax, 12);
  scene.definition->GetBehavior()->SetAlwaysFaceCamera(true);
  CBoundingBox3d facing;
  scene.placement->AccumulateBounds(facing);
  const double r = std::sqrt(4.0 + 1.0);
  EXPECT_NEAR(facing.xmin, 10 - r, 1e-9);
  EXPECT_NEAR(facing.ymax, r, 1e-9);
  EXPECT_EQ(facing.zmax, 3);
  CBoundingBox3d moved;
  scene.placement->AccumulateBoundsTransformed(CTransformation3d::Translation(CVector3d(0, 0, 100)), moved);
  EXPECT_EQ(moved.zmin, 100);
}

// --- validity --------------------------------------------------------------------------------------

// A face that answers a chosen plane.
class PlaneFace : public CFaceBase {
 public:
  explicit PlaneFace(const CPlane3d& p) : plane(p) {}
  const CPlane3d& GetPlane() const override { return plane; }
  void ResetBounds() override {}
  int32_t GetClassId() const override { return kClassFace; }
  CPlane3d plane;
};

// The target drives and the placement is driven, the direction in which the placement looks for
// what it is glued to.
CRelationship* Glue(CComponent& root, CEntity* target, CComponentInstance* placement) {
  auto* relationship = new CRelationship;
  relationship->SetDriving(target);
  relationship->SetDriven(placement);
  root.GetRelationshipMap()->Add(relationship);
  return relationship;
}

TEST_F(InstanceTest, ValidityRelinksReportsAndReseatsGluedPlacements) {
  ActiveModel model;
  Scene scene;
  model.root = scene.root.get();
  CComponentInstance& p = *scene.placement;
  ValidityCache cache;

  scene.definition->RemoveInstance(&p);
  // SetDefinition sets the placement's side of the link and does not enter it in the definition's
  // list, which gives the one-sided link that the check reports and the repair closes.
  p.SetDefinition(scene.definition);
  EXPECT_EQ(p.CheckValidity(kValidityReportForSave, &cache), kValid) << "mode 2 stops after the definition test";
  EXPECT_EQ(p.CheckValidity(kValidityReport, &cache), kRepairable);
  EXPECT_NE(Problems().find("was not found in"), std::string::npos);
  // Emptied between report and repair, so that the repair does not meet the result the report
  // left.
  cache.clear();
  EXPECT_EQ(p.CheckValidity(kValidityRepair, &cache), kValid);
  EXPECT_TRUE(scene.definition->HasInstance(&p));

  // A definition outside the root list joins it under a unique name.
  auto* stray = MakeDefinition("D");
  Owned<CComponentInstance> other(new CComponentInstance);
  stray->AddInstance(other.get());
  scene.root->Add(other.get());
  ClearValidityProblems();
  cache.clear();
  EXPECT_EQ(other->CheckValidity(kValidityReport, &cache), kRepairable);
  EXPECT_NE(Problems().find("is not in the definition list"), std::string::npos);
  cache.clear();
  EXPECT_EQ(other->CheckValidity(kValidityRepair, &cache), kValid);
  EXPECT_TRUE(scene.root->GetDefinitionList()->Contains(stray));
  EXPECT_EQ(Utf8(stray->GetName()), "D#1");
  // other has its owner in this test, so it leaves the root before that owner releases it.
  scene.root->Remove(other.get());

  // Glued to a face it is tilted against: reported, then re-seated on the face.
  auto* face = new PlaneFace(CPlane3d(0, 0, 1, -2));
  scene.root->Add(face);
  // The face lies in z = 2 and the placement is tilted by 0.3 about x with its origin at z = 0.
  // The repair turns its z axis to the face's normal and lifts the origin to z = 2.
  p.SetTransform(CTransformation3d::Rotation(CPoint3d(0, 0, 0), CUnitVector3d(1, 0, 0), 0.3) *
                 CTransformation3d::Translation(CVector3d(1, 1, 0)));
  Glue(*scene.root, face, &p);
  EXPECT_TRUE(p.IsGlued());
  ClearValidityProblems();
  cache.clear();
  EXPECT_EQ(p.CheckValidity(kValidityReport, &cache), kRepairable);
  EXPECT_NE(Problems().find("Glued CComponentInstance"), std::string::npos) << Problems();
  cache.clear();
  EXPECT_EQ(p.CheckValidity(kValidityRepair, &cache), kValid);
  EXPECT_NEAR(p.GetTransform().ZAxis().z, 1, 1e-9);
  EXPECT_NEAR(p.GetTransform().Origin().z, 2, 1e-9);
  CPlane3d plane;
  CEntity* target = nullptr;
  EXPECT_TRUE(p.GetGluePlane(plane, target));
  EXPECT_EQ(target, face);

  // A second relationship is redundant.
  Glue(*scene.root, face, &p);
  cache.clear();
  EXPECT_EQ(p.CheckValidity(kValidityRepair, &cache), kValid);
  EXPECT_NE(Problems().find("Detected redundant"), std::string::npos);
  EXPECT_EQ(scene.root->GetRelationshipMap()->GetCount(), 1);

  CTransformation3d broken;
  broken.t[0] = std::nan("");
  // The default transformation is an identity, and writing t does not change that flag, so it is
  // cleared by hand. A number that is not finite cannot be mended, and even the repairing mode
  // answers kInvalid.
  broken.isIdentity = false;
  p.SetTransform(broken);
  cache.clear();
  EXPECT_EQ(p.CheckValidity(kValidityRepair, &cache), kInvalid);

  Owned<CGroup> lonely(new CGroup);
  cache.clear();
  EXPECT_EQ(lonely->CheckValidity(kValidityReport, &cache), kSeverelyBroken) << "no definition";
  EXPECT_NE(Problems().find("The definition for"), std::string::npos);
}

}  // namespace component_instance_test
