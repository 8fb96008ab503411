// Solid booleans on real boxes: volumes, closed results, placements, refusals and the fusion of an
// operand's separate pieces.
#include "BoolSolid.h"
#include "EditingTestSupport.h"
#include "EdgeUse.h"
#include "SolidOrientation.h"

#include <cmath>
#include <memory>

namespace bool_solid_test {

using namespace editing_test;

class BoolSolidTest : public EditingTest {
 protected:
  // The six faces of the box [lo, hi] into an empty component.
  static void BoxInto(CComponent& component, const CPoint3d& lo, const CPoint3d& hi) {
    std::vector<CPoint3d> points;
    for (int i = 0; i < 8; ++i) {
      points.emplace_back((i & 1) ? hi.x : lo.x, (i & 2) ? hi.y : lo.y, (i & 4) ? hi.z : lo.z);
    }
    std::vector<FaceBuildPolygon> polygons(6);
    const int32_t sides[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    for (int i = 0; i < 6; ++i) polygons[static_cast<std::size_t>(i)].corners.assign(sides[i], sides[i] + 4);
    ASSERT_TRUE(component.BuildFacesFromPoints(points, polygons, nullptr));
  }
  // A box in a component that already holds entities: built aside, then moved in.
  static void AddBox(CComponent& component, const CPoint3d& lo, const CPoint3d& hi) {
    auto* scratch = new CComponent;
    BoxInto(*scratch, lo, hi);
    std::vector<CEntity*> moved;
    scratch->SnapshotEntities(moved);
    for (CEntity* entity : moved) {
      scratch->RemoveEntity(static_cast<CDrawingElement*>(entity));
      component.Add(entity);
    }
    scratch->Erase();
  }
  CComponentInstance* Box(const CPoint3d& lo, const CPoint3d& hi, const char16_t* name = u"Box") {
    CComponentDefinition* definition = model->CreateDefinition(kestor_ustring(name), 0);
    AddBox(*definition, lo, hi);
    CComponentInstance* instance = definition->CreateInstance();
    root->AddEntity(instance);
    return instance;
  }
  // The enclosed volume of a placement's definition, as placed.
  static double Volume(const CComponentInstance* instance) {
    double volume = 0;
    EXPECT_TRUE(instance->ComputeVolume(volume));
    return std::fabs(volume);
  }
  // Every edge of the content is used by exactly two faces.
  static bool Closed(const CComponent& component) {
    int edges = 0;
    for (CDrawingElement* element : EntitySlots(component.GetEntities())) {
      if (element == OrderedSet<CDrawingElement*>::Marker()) continue;
      if (const CEdge* edge = AsEdge(element)) {
        ++edges;
        if (edge->GetNumFaces() != 2) return false;
      }
    }
    return edges > 0;
  }
  static int CountFaces(const CComponent& component) {
    int faces = 0;
    for (CDrawingElement* element : EntitySlots(component.GetEntities())) {
      if (element != OrderedSet<CDrawingElement*>::Marker() && AsFace(element) != nullptr) ++faces;
    }
    return faces;
  }
  int CountDefinitions() const { return static_cast<int>(root->GetDefinitionList()->GetCount()); }
  bool HasDefinitionNamed(const char16_t* prefix) const {
    for (CComponentDefinitionBase* definition : root->GetListedDefinitions()) {
      if (definition->GetName().Find(kestor_ustring(prefix)) == 0) return true;
    }
    return false;
  }
};

TEST_F(BoolSolidTest, TwoOverlappingBoxesCombineByEachCode) {
  struct Case {
    int32_t code;
    double volume;
    bool keepsFirstPlacement;
  };
  for (const Case& c : {Case{1, 4, false}, Case{2, 12, false}, Case{3, 4, true}, Case{4, 4, true}}) {
    SCOPED_TRACE(c.code);
    CComponentInstance* a = Box(CPoint3d(0, 0, 0), CPoint3d(2, 2, 2));
    CComponentInstance* b = Box(CPoint3d(1, 0, 0), CPoint3d(3, 2, 2));
    const int before = CountDefinitions();
    CBoolSolid boolean;
    CComponentInstance* result = boolean.Run(*model, kestor_ustring(u"Result"), {a, b}, c.code, nullptr);
    ASSERT_NE(result, nullptr);
    ASSERT_NE(result->GetDefinition(), nullptr);
    EXPECT_TRUE(Closed(*result->GetDefinition()));
    EXPECT_NEAR(Volume(result), c.volume, 1e-9);
    EXPECT_EQ(CountDefinitions(), before + 1) << "the operands' copies are gone; the result's definition stays";
    root->RemoveAndEraseEntity(result);
  }
}

}  // namespace bool_solid_test
