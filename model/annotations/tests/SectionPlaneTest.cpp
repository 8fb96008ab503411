/*
 * Checks the section plane entity from two sides: its own state (plane, name, symbol, record,
 * bounds, validity) and the way it hands activation to whatever holds it. SectionHost plays the
 * component: a plane whose parent it is takes bounds from it and passes activation requests to it,
 * and host.active says which plane is active. A second group removes planes through a component
 * that erases them, beside a model that tracks the active plane. Both fixtures turn undo recording
 * off; a test that counts changes switches it on and creates a FakeUndoManager before the edits it
 * measures.
 */
#include "AnnotationTestSupport.h"

#include "Archive.h"
#include "Material.h"
#include "ComponentBase.h"
#include "RuntimeClassTable.h"
#include "SectionPlane.h"
#include "Transformation3d.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace annotation_test {
namespace section_plane_test {

using archive_test::Concat;
using archive_test::StringBytes;
using kestor::geometry::CBoundingBox3d;
using kestor::geometry::CPlane3d;
using kestor::geometry::CPoint3d;
using kestor::geometry::CTransformation3d;
using kestor::mfc::CArchive;

class SectionPlaneTest : public EntityTest {
 protected:
  SectionPlaneTest() { DisableUndoRecording(); }
};

// A component as its section planes see it.
class SectionHost final : public CEntity, public ISectionPlaneHost {
 public:
  CSectionPlane* GetActiveSectionPlane() const override { return active; }
  // Asking for the plane that is already active does nothing. A real change empties the slice
  // caches of both the outgoing and the incoming plane before the switch; null is allowed, leaves
  // no plane active and still counts as a change.
  void SetActiveSectionPlane(CSectionPlane* plane) override {
    if (plane == active) return;
    if (active != nullptr) active->ClearSliceCache();
    if (plane != nullptr) plane->ClearSliceCache();
    active = plane;
    ++activations;
  }
  CBoundingBox3d GetBounds() override { return bounds; }

  CSectionPlane* active = nullptr;
  CBoundingBox3d bounds;
  int activations = 0;
};

Bytes PlaneBytes(const CPlane3d& p) {
  return Concat({DoubleBytes(p.a), DoubleBytes(p.b), DoubleBytes(p.c), DoubleBytes(p.d)});
}

TEST_F(SectionPlaneTest, DefaultPlane) {
  CSectionPlane plane;
  EXPECT_EQ(plane.GetPlane().c, 1.0);
  EXPECT_EQ(plane.GetPlane().d, 0.0);
  EXPECT_TRUE(plane.GetName().empty());
  EXPECT_TRUE(plane.GetSymbol().empty());
  EXPECT_FALSE(plane.CanHaveMaterial());
  EXPECT_EQ(plane.GetClassId(), kClassSectionPlane);
  // The shifted plane lies 0.001 further along the normal: z = 0 becomes z = 0.001, so d goes from
  // 0 to -0.001.
  EXPECT_EQ(plane.GetShiftedPlane().d, -0.001);
}

TEST_F(SectionPlaneTest, RecordByTargetAndPendingNames) {
  CSectionPlane plane;
  plane.SetPlane(CPlane3d(1, 0, 0, -5));
  plane.SetName(u"Cut");
  // A four-character symbol returns false but is still kept whole: the getter shows the first
  // three characters, while the record below holds all of ABCD.
  EXPECT_FALSE(plane.SetSymbol(u"ABCD"));
  EXPECT_EQ(Utf8(plane.GetSymbol()), "ABC");
  for (int32_t target : {3000, 4000, 17000, 18000, 19000}) {
    SCOPED_TRACE(target);
    const Bytes record = StoreFor(target, [&](CArchive& ar) { plane.Serialize(ar); });
    const Bytes head = Concat({DrawingPartBytes(target), PlaneBytes(plane.GetPlane())});
    EXPECT_EQ(record, target >= 18000 ? Concat({head, StringBytes("Cut"), StringBytes("ABCD")}) : head);

    CSectionPlane read;
    LoadWith(RegisteredMapCopy(target), record, [&](CArchive& ar) { read.Serialize(ar); });
    EXPECT_EQ(read.GetPlane().a, 1.0);
    EXPECT_EQ(read.GetPlane().d, -5.0);
    // A record without names leaves the plane waiting for one. AssignPendingName(3) then uses up
    // the number, giving Section 3 with symbol 3 and returning 4 for the next plane; a plane read
    // with its name returns 3 unchanged.
    EXPECT_EQ(read.IsNamePending(), target < 18000);
    EXPECT_EQ(Utf8(read.GetName()), target >= 18000 ? "Cut" : "");
    EXPECT_EQ(read.AssignPendingName(3), target >= 18000 ? 3 : 4);
    EXPECT_EQ(Utf8(read.GetName()), target >= 18000 ? "Cut" : "Section 3");
    EXPECT_EQ(Utf8(read.GetSymbol()), target >= 18000 ? "ABC" : "3");
    EXPECT_FALSE(read.IsNamePending());
  }
}

TEST_F(SectionPlaneTest, SetPlaneComparesWithOrientation) {
  EnableUndoRecording();
  FakeUndoManager undo;
  CSectionPlane plane;
  // An int allocation behind a slice pointer is enough, since the test looks only at whether the
  // pointer is null; it must not be dereferenced. The deleter casts back to int so that delete
  // matches the new.
  auto slice = std::shared_ptr<CSectionPlaneSlice>(reinterpret_cast<CSectionPlaneSlice*>(new int(1)),
                                                   [](CSectionPlaneSlice* s) { delete reinterpret_cast<int*>(s); });
  plane.SetCachedSlice(slice);
  // The default plane is 0, 0, 1, 0, so d differs by only 0.0009 and counts as no change: nothing
  // is recorded and the cached slice survives.
  plane.SetPlane(CPlane3d(0, 0, 1, 0.0009));
  EXPECT_EQ(undo.Operation().ChangesOf(&plane), 0);
  EXPECT_NE(plane.GetCachedSlice(), nullptr);
  // The same points with the normal reversed make a different plane, so this records one change
  // and drops the slice.
  plane.SetPlane(CPlane3d(0, 0, -1, 0));
  EXPECT_EQ(undo.Operation().ChangesOf(&plane), 1);
  EXPECT_EQ(plane.GetCachedSlice(), nullptr);
}

TEST_F(SectionPlaneTest, ActivationGoesThroughTheComponent) {
  SectionHost host;
  CSectionPlane a;
  CSectionPlane b;
  a.SetParent(&host);
  b.SetParent(&host);
  EXPECT_FALSE(a.IsActive());
  a.Activate();
  EXPECT_TRUE(a.IsActive());
  b.ToggleActive();
  EXPECT_FALSE(a.IsActive());
  EXPECT_TRUE(b.IsActive());
  a.Deactivate();  // not the active one: nothing
  EXPECT_EQ(host.active, &b);
  b.ToggleActive();
  EXPECT_EQ(host.active, nullptr);
  // Three real changes: a on, b instead of a, then none. Deactivating the inactive plane added
  // nothing.
  EXPECT_EQ(host.activations, 3);
  CSectionPlane orphan;
  orphan.Activate();
  EXPECT_FALSE(orphan.IsActive());
}

TEST_F(SectionPlaneTest, FrameRectOfTheComponentsBounds) {
  SectionHost host;
  CSectionPlane plane;
  plane.SetParent(&host);
  plane.SetPlane(CPlane3d(0, 0, 1, -2));  // z = 2
  plane.UpdateFrameRect();
  // An empty component: the origin projected into the plane's frame.
  const auto& empty = plane.GetFrameRect();
  EXPECT_NEAR(empty.xmin, 0.0, 1e-12);
  EXPECT_NEAR(empty.xmax, 0.0, 1e-12);
  EXPECT_NEAR(empty.ymin, 0.0, 1e-12);

  // Limits come in pairs per axis, so the box spans x -1..3, y 0..2 and z -5..5. Along the normal
  // z only x and y count, giving a frame of 4 by 2 without a margin.
  host.bounds = CBoundingBox3d(-1, 3, 0, 2, -5, 5);
  plane.UpdateFrameRect();
  const auto& rect = plane.GetFrameRect();
  EXPECT_NEAR(rect.xmax - rect.xmin, 4.0, 1e-9);
  EXPECT_NEAR(rect.ymax - rect.ymin, 2.0, 1e-9);
}

TEST_F(SectionPlaneTest, BoundsAndTransform) {
  CSectionPlane plane;
  plane.SetPlane(CPlane3d(0, 0, 1, -2));
  CBoundingBox3d box;
  plane.AccumulateBounds(box);
  EXPECT_EQ(box.zmin, 2.0);
  EXPECT_EQ(box.xmin, 0.0);
  CBoundingBox3d around(4, 6, 4, 6, 0, 0);
  plane.AccumulateBounds(around);
  // A box that already holds something gets a point over its own footprint: adding the projected
  // origin (0, 0, 2) would have pulled xmin from 4 down to 0.
  EXPECT_EQ(around.zmax, 2.0);
  EXPECT_EQ(around.xmin, 4.0);

  CBoundingBox3d moved;
  plane.AccumulateBoundsTransformed(CTransformation3d::Translation({0, 0, 3}), moved);
  EXPECT_NEAR(moved.zmin, 5.0, 1e-12);

  EnableUndoRecording();
  FakeUndoManager undo;
  plane.Transform(CTransformation3d());
  EXPECT_EQ(undo.Operation().ChangesOf(&plane), 0);
  plane.Transform(CTransformation3d::Translation({0, 0, 1}));
  EXPECT_EQ(undo.Operation().ChangesOf(&plane), 1);
  EXPECT_NEAR(plane.GetPlane().d, -3.0, 1e-12);
}

TEST_F(SectionPlaneTest, CloneAndUndoExchange) {
  CSectionPlane plane;
  plane.SetPlane(CPlane3d(1, 0, 0, 0));
  plane.SetName(u"A");
  plane.SetSymbol(u"1");
  std::unique_ptr<CEntity> clone(plane.Clone());
  auto* copy = kestor::mfc::DynamicDowncast<CSectionPlane>(clone.get());
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(Utf8(copy->GetName()), "A");
  EXPECT_EQ(copy->GetPlane().a, 1.0);
  CSectionPlane other;
  other.SetName(u"B");
  // CopyFrom swaps the contents instead of copying one way: plane takes over B and the default
  // plane, while other ends up with the name A.
  plane.CopyFrom(other);
  EXPECT_EQ(Utf8(plane.GetName()), "B");
  EXPECT_EQ(plane.GetPlane().c, 1.0);
  EXPECT_EQ(Utf8(other.GetName()), "A");
}

TEST_F(SectionPlaneTest, ValidityOfPlaneAndFrame) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    bool badPlane;
    bool badFrame;
    int32_t mode;
    int32_t result;
    const char* problem;
  };
  // A NaN plane fails in both modes, but a frame that is out of range fails only in the plain
  // report; checking for a save lets it through without a message.
  const Case cases[] = {
      {false, false, kValidityReport, kValid, ""},
      {true, false, kValidityReport, kInvalid, "The plane for CSectionPlane (1) is not valid\n"},
      {true, false, kValidityReportForSave, kInvalid, "The plane for CSectionPlane (1) is not valid\n"},
      {false, true, kValidityReport, kInvalid, "The bounds rectangle for CSectionPlane (1) is not valid\n"},
      {false, true, kValidityReportForSave, kValid, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.problem);
    ResetEntityIdCounter();
    ClearValidityProblems();
    SectionHost host;
    host.AssignNewId();
    CSectionPlane plane;
    // The host has just taken an id, so the counter is reset again to give the plane id 1, the
    // number in the expected messages.
    ResetEntityIdCounter();
    plane.AssignNewId();
    plane.SetParent(&host);
    if (c.badPlane) {
      CPlane3d bad;
      bad.a = nan;
      bad.c = 1.0;
      plane.SetPlane(bad);
    }
    if (c.badFrame) {
      // Contents too far out for the frame's arithmetic.
      const double huge = std::numeric_limits<double>::max();
      // The normal lies between x and y, so a frame axis mixes both coordinates, and limits this
      // large then add up past what a double can hold.
      plane.SetPlane(CPlane3d(1, 1, 0, 0));
      host.bounds = CBoundingBox3d(-huge, huge, -huge, huge, 0, 1);
      plane.UpdateFrameRect();
    }
    EXPECT_EQ(plane.CheckValidity(c.mode, nullptr), c.result);
    EXPECT_EQ(Problems(), c.problem);
  }
}

}  // namespace section_plane_test
}  // namespace annotation_test

namespace annotation_test {
namespace section_plane_test {

using kestor::mfc::CArchive;

class SectionPlaneModelTest : public EntityTest {
 protected:
  SectionPlaneModelTest() { DisableUndoRecording(); }
};

// A component that erases what it is asked to remove, and a model with an active plane.
class RemovingComponent final : public CComponentBase {
 public:
  bool RemoveAndEraseEntity(CDrawingElement* element) override {
    removed.push_back(element);
    return element->Erase();
  }
  CRelationshipMap* GetRelationshipMap() const override { return nullptr; }
  void AddEntity(CDrawingElement*) override {}
  int64_t GetEntityCount() const override { return 0; }
  IEntityIterator* NewIterator() override { return nullptr; }
  void GetComponentDefinitions(std::vector<CComponentBase*>&) const override {}
  CComponentBase* GetPlacedDefinition(const CDrawingElement*) const override { return nullptr; }
  std::vector<CDrawingElement*> removed;
};

class SectionModel final : public TestModel, public IActiveSectionPlaneModel {
 public:
  // Registers itself as the active model for as long as it lives: a plane being removed is handed
  // only its component and reaches the model through this registration.
  SectionModel() { SetActiveModel(this); }
  ~SectionModel() override { SetActiveModel(nullptr); }
  CSectionPlane* GetActiveSectionPlane() const override { return active; }
  void SetActiveSectionPlane(CSectionPlane* plane) override {
    active = plane;
    ++calls;
  }
  CSectionPlane* active = nullptr;
  int calls = 0;
};

TEST_F(SectionPlaneModelTest, RemovingTheActivePlaneDeactivatesItFirst) {
  SectionModel model;
  RemovingComponent component;
  auto* plane = new CSectionPlane;
  auto* other = new CSectionPlane;
  model.active = plane;
  EXPECT_TRUE(other->RemoveFromComponent(&component));
  EXPECT_EQ(model.calls, 0);
  EXPECT_EQ(model.active, plane);
  EXPECT_TRUE(plane->RemoveFromComponent(&component));
  EXPECT_EQ(model.calls, 1);
  EXPECT_EQ(model.active, nullptr);
  EXPECT_EQ(component.removed.size(), 2u);
}

TEST_F(SectionPlaneModelTest, ARecordedMaterialIsDropped) {
  // The materials layer is linked (through the components): its class reads the record.
  ::CMaterial red;
  CDrawingElement part;
  part.SetMaterial(&red);
  const Bytes record = StoreFor(19000, [&](CArchive& ar) {
    // The qualified call writes only the drawing element part. Plane, name and symbol follow by
    // hand in the order CSectionPlane reads them, which gives a section plane record that carries
    // a material.
    part.CDrawingElement::Serialize(ar);
    ar.WritePlane(kestor::geometry::CPlane3d(0, 1, 0, 0));
    ar.WriteString(u"Named").WriteString(u"N");
  });
  CSectionPlane read;
  ::CMaterial* loaded = nullptr;
  LoadWith(RegisteredMapCopy(19000), record, [&](CArchive& ar) {
    read.Serialize(ar);
    for (uint64_t i = 1; i < ar.GetMapCount(); ++i) {
      if (auto* m = dynamic_cast<::CMaterial*>(ar.GetLoadedObject(i))) loaded = m;
    }
  });
  EXPECT_EQ(read.GetMaterial(), nullptr);
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->GetUseCount(), 0);
  EXPECT_EQ(Utf8(read.GetName()), "Named");
  // No element uses the loaded material, so the test has to free it.
  delete loaded;
  part.SetMaterial(nullptr);
}

TEST(AnnotationClasses, RegisteredWithTheirBasesAndClassVersions) {
  // A problem text starts with the class name and a colon; rfind with position 0 matches at the
  // start only, so problems reported for other classes do not fail this test.
  const std::vector<std::string> problems = kestor::mfc::CheckRuntimeClassRegistry(false);
  for (const char* name : {"CPdFont", "CFontManager", "CConstructionGeometry", "CConstructionLine",
                           "CConstructionPoint", "CPolyline3d", "CSectionPlane"}) {
    SCOPED_TRACE(name);
    EXPECT_NE(kestor::mfc::FindRuntimeClass(name), nullptr);
    for (const std::string& problem : problems) EXPECT_NE(problem.rfind(std::string(name) + ":", 0), 0u) << problem;
  }
}

}  // namespace section_plane_test
}  // namespace annotation_test
