// Guides, section planes and polylines of the opened library together with components built
// through the layers of this program: the active plane of a component, the changed mark of a
// plane, elements that a container holds, and the casts over entities of every other class.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ArcCurve.h"
#include "Attribute.h"
#include "Component.h"
#include "ComponentDefinition.h"
#include "ComponentInstance.h"
#include "ConstructionGeometry.h"
#include "Curve.h"
#include "DimensionLinear.h"
#include "Edge.h"
#include "Entity.h"
#include "Face.h"
#include "Image.h"
#include "Layer.h"
#include "Material.h"
#include "Polyline3d.h"
#include "SectionPlane.h"
#include "SectionPlaneSlice.h"
#include "SketchCS.h"
#include "Text.h"
#include "UndoRecording.h"
#include "ValueTables.h"
#include "Vertex.h"
#include "ViewPage.h"

namespace held_element_test {

using namespace value_tables;

// Erased with this program's recording off, so that it goes at once.
struct EraseAtOnce {
  // Erase is the only clean-up asked for here; the deleter issues no delete of its own. The
  // suspend scope is a named local, so it lasts until the erase has returned. As a temporary it
  // would end before Erase runs.
  void operator()(CEntity* entity) const {
    UndoRecordingSuspendScope suspend;
    entity->Erase();
  }
};
// The deleter takes a CEntity*, so T can be any class that converts to it. Locals of this type go
// in reverse order of declaration: a component declared before a plane outlives that plane.
template <class T>
using Owned = std::unique_ptr<T, EraseAtOnce>;

// Ref must be an aggregate whose first member takes a pointer. The argument is converted to
// CEntity* before it is stored, and EntityOf relies on that when it casts the stored pointer back.
template <class Ref>
Ref RefOf(CEntity* entity) {
  return Ref{entity};
}
// A static_cast from void* is right only when the pointer was stored as a CEntity*; a pointer to
// another base of the same object could have a different address. The const is dropped so that
// references held in const variables can be passed too.
CEntity* EntityOf(const void* pointer) { return static_cast<CEntity*>(const_cast<void*>(pointer)); }

// The function pointers below are looked up when the fixture object is built. That happens once
// per test and after SetUpTestSuite, so the lookups come after the suite's own set-up and
// PDInitialize.
class HeldElementTest : public LibrarySuite {
 protected:
  // The library's recording off, as a host that initialises it has it: the erases the
  // containers of this program ask of the library's elements then delete at once.
  static void SetUpTestSuite() {
    // The base set-up goes first, PDInitialize second. TearDownTestSuite undoes the two in the
    // opposite order, and a new step should be added to both in the same mirrored way.
    LibrarySuite::SetUpTestSuite();
    PD_VALUE_FUNCTION(PDInitialize)();
  }
  static void TearDownTestSuite() {
    // PDTerminate comes before the base tear-down, because it is still a call into the library
    // that LibrarySuite deals with.
    PD_VALUE_FUNCTION(PDTerminate)();
    LibrarySuite::TearDownTestSuite();
  }

  // EXPECT is used because ASSERT needs a function that returns void. When the creation fails the
  // caller gets a null reference and the test goes on. The plane belongs to the caller until it is
  // added to a component.
  PDSectionPlaneRef NewPlane() {
    PDSectionPlaneRef plane{nullptr};
    EXPECT_EQ(createPlane(&plane), kOk);
    return plane;
  }
  // The flag starts as false, so a failed query reads as inactive; the EXPECT still reports the
  // failure on its own, even where the test wanted false.
  bool Active(PDSectionPlaneRef plane) {
    bool active = false;
    EXPECT_EQ(isActive(plane, &active), kOk);
    return active;
  }

  // decltype takes just the type from the header's declaration and does not evaluate the name, so
  // these lines need no link to the function itself. The pointer called at run time is what
  // PD_VALUE_FUNCTION returns.
  decltype(&PDSectionPlaneCreate) createPlane = PD_VALUE_FUNCTION(PDSectionPlaneCreate);
  decltype(&PDSectionPlaneRelease) releasePlane = PD_VALUE_FUNCTION(PDSectionPlaneRelease);
  decltype(&PDSectionPlaneSetPlane) setPlane = PD_VALUE_FUNCTION(PDSectionPlaneSetPlane);
  decltype(&PDSectionPlaneGetPlane) getPlane = PD_VALUE_FUNCTION(PDSectionPlaneGetPlane);
  decltype(&PDSectionPlaneIsActive) isActive = PD_VALUE_FUNCTION(PDSectionPlaneIsActive);
  decltype(&PDGuideLineCreateFinite) createLine = PD_VALUE_FUNCTION(PDGuideLineCreateFinite);
  decltype(&PDGuideLineRelease) releaseLine = PD_VALUE_FUNCTION(PDGuideLineRelease);
  decltype(&PDGuidePointCreate) createPoint = PD_VALUE_FUNCTION(PDGuidePointCreate);
  decltype(&PDGuidePointRelease) releasePoint = PD_VALUE_FUNCTION(PDGuidePointRelease);
  decltype(&PDPolyline3dCreate) createPolyline = PD_VALUE_FUNCTION(PDPolyline3dCreate);
  decltype(&PDPolyline3dRelease) releasePolyline = PD_VALUE_FUNCTION(PDPolyline3dRelease);
  decltype(&PDPolyline3dAddPoints) addPoints = PD_VALUE_FUNCTION(PDPolyline3dAddPoints);
  decltype(&PDPolyline3dGetNumPoints) numPoints = PD_VALUE_FUNCTION(PDPolyline3dGetNumPoints);
};

TEST_F(HeldElementTest, APlaneIsActiveOnlyAsItsComponentsActivePlane) {
  Owned<CComponent> component(new CComponent);
  Owned<CComponentDefinition> definition(new CComponentDefinition);
  // Four planes for four situations: two in one component, one in a definition, and one that stays
  // outside. The last must be released by hand, since no container will erase it.
  const PDSectionPlaneRef first = NewPlane(), second = NewPlane(), inDefinition = NewPlane(), free = NewPlane();
  auto* firstPlane = static_cast<CSectionPlane*>(EntityOf(first.ptr));
  auto* secondPlane = static_cast<CSectionPlane*>(EntityOf(second.ptr));
  auto* definitionPlane = static_cast<CSectionPlane*>(EntityOf(inDefinition.ptr));
  component->AddEntity(firstPlane);
  component->AddEntity(secondPlane);
  definition->AddEntity(definitionPlane);
  EXPECT_FALSE(Active(first)) << "in a component without an active plane";

  // Each container names its own plane, so two planes are active at the same time. Active is a
  // relation between a plane and the component that holds it, not one choice for the whole
  // program.
  component->SetActiveSectionPlane(firstPlane);
  definition->SetActiveSectionPlane(definitionPlane);
  EXPECT_TRUE(Active(first));
  EXPECT_FALSE(Active(second)) << "another plane of the same component";
  EXPECT_TRUE(Active(inDefinition)) << "a definition is a component";
  EXPECT_FALSE(Active(free)) << "outside any component";

  // The first plane turns inactive although nothing is called on it: the answer must come from the
  // component's field, not from a flag kept in the plane.
  component->SetActiveSectionPlane(secondPlane);
  EXPECT_FALSE(Active(first));
  EXPECT_TRUE(Active(second));

  // A plane that has left its component is no longer its active one, though the field is kept.
  component->RemoveEntity(secondPlane);
  EXPECT_FALSE(Active(second));
  // The references are const, and a release sets the reference it is given to null, so copies are
  // handed in. The second plane can be released since it has left its component; the first and the
  // definition's plane stay with their containers.
  PDSectionPlaneRef released = second;
  EXPECT_EQ(releasePlane(&released), kOk);
  PDSectionPlaneRef freeRef = free;
  EXPECT_EQ(releasePlane(&freeRef), kOk);
}

TEST_F(HeldElementTest, APlaneWithinTheToleranceIsNotMarkedChangedAndKeepsItsSlice) {
  Owned<CComponent> component(new CComponent);
  // Made here, so that the mark is this program's to read.
  Owned<CSectionPlane> plane(new CSectionPlane);
  const PDSectionPlaneRef ref = RefOf<PDSectionPlaneRef>(plane.get());
  // The slice refers to the component, which is declared first and therefore destroyed last. The
  // local shared pointer keeps the slice alive after the plane drops it, so its address cannot be
  // reused by a new slice during the comparisons.
  auto slice = std::make_shared<CSectionPlaneSlice>(component.get());
  plane->SetCachedSlice(slice);

  // The counter is read before both calls. An equal value afterwards means that nothing at all was
  // marked in between, not just that this plane was left alone.
  const uint64_t before = GetEntityChangeGeneration();
  const PDPlane3D near{0, 0, 1, 0.0009};
  ASSERT_EQ(setPlane(ref, &near), kOk);
  EXPECT_EQ(GetEntityChangeGeneration(), before) << "not marked changed";
  EXPECT_EQ(plane->GetCachedSlice(), slice.get()) << "the slice is kept";
  // An exact comparison on purpose: d stays 0.0 and does not become 0.0009. A change within the
  // tolerance is dropped as a whole, so many small steps cannot creep into the stored plane
  // unmarked.
  EXPECT_EQ(plane->GetPlane().d, 0.0);

  const PDPlane3D other{0, 1, 0, -2};
  ASSERT_EQ(setPlane(ref, &other), kOk);
  // Greater, not one more: the test does not fix how many marks a single change makes.
  EXPECT_GT(GetEntityChangeGeneration(), before) << "marked changed";
  EXPECT_EQ(plane->GetCachedSlice(), nullptr) << "the slice is dropped";
  // The output is filled by Pattern first, because the expected plane has zeros in it. A getter
  // that skipped one of those fields would go unnoticed with a zeroed output.
  PDPlane3D got = Pattern<PDPlane3D>();
  ASSERT_EQ(getPlane(ref, &got), kOk);
  EXPECT_TRUE(Matches(got, PDPlane3D{0, 1, 0, -2}, kSame)) << Describe(got);
}

TEST_F(HeldElementTest, ElementsThatAContainerHoldsAreNotReleasedAndTheContainerErasesThemCleanly) {
  Owned<CComponent> component(new CComponent);
  const PDPoint3D a{0, 0, 0}, b{1, 2, 3};
  PDPolyline3dRef polyline{nullptr};
  PDGuideLineRef line{nullptr};
  PDGuidePointRef point{nullptr};
  ASSERT_EQ(createPolyline(&polyline), kOk);
  // One point is added so that the count read after the refused release has a known value, 1,
  // which an empty polyline would not give.
  ASSERT_EQ(addPoints(polyline, 1, &b), kOk);
  ASSERT_EQ(createLine(&line, &a, &b), kOk);
  ASSERT_EQ(createPoint(&point, &b), kOk);
  const PDSectionPlaneRef plane = NewPlane();

  // The reference is kept as the address of the ptr member, not as its value, so that the loops
  // below see what a release did to it. The std::function hides that the four release functions
  // take different reference types.
  struct Case {
    const char* what;
    void** reference;
    std::function<PDResult()> release;
  };
  const Case cases[] = {
      {"polyline", &polyline.ptr, [&] { return releasePolyline(&polyline); }},
      {"guide line", &line.ptr, [&] { return releaseLine(&line); }},
      {"guide point", &point.ptr, [&] { return releasePoint(&point); }},
      {"section plane", const_cast<void**>(&plane.ptr), [&] { return releasePlane(const_cast<PDSectionPlaneRef*>(&plane)); }},
  };
  // From here on the component holds the four elements, and a release must be refused until they
  // have left it again.
  for (const Case& c : cases) component->AddEntity(static_cast<CDrawingElement*>(EntityOf(*c.reference)));
  // The plane is made active as well, so that its refusal and its later removal are tried on the
  // component's active plane, not just on a listed one.
  component->SetActiveSectionPlane(static_cast<CDrawingElement*>(EntityOf(plane.ptr)));

  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The pointer is copied before the call. Comparing the reference with itself afterwards would
    // prove nothing.
    void* const held = *c.reference;
    EXPECT_EQ(c.release(), PD_ERROR_INVALID_INPUT);
    EXPECT_EQ(*c.reference, held) << "the reference stays";
    EXPECT_TRUE(component->Contains(EntityOf(held))) << "still listed";
  }
  // Calling the library on the polyline is a stronger check than comparing pointers: it has to
  // read the object, which a refused release must have left whole.
  size_t count = 0;
  ASSERT_EQ(numPoints(polyline, &count), kOk);
  EXPECT_EQ(count, 1u) << "the refused polyline lives";

  // The container erases the polyline itself; the guides leave it and are then released.
  EXPECT_TRUE(component->RemoveAndEraseEntity(static_cast<CDrawingElement*>(EntityOf(polyline.ptr))));
  for (const Case& c : cases) {
    // The polyline was erased just above, so its pointer is stale and must not be passed on. The
    // row is recognised by the address of the reference, without looking at the entity.
    if (c.reference == &polyline.ptr) continue;
    SCOPED_TRACE(c.what);
    // Removal has to succeed before the release is tried, since an element that is still held
    // would be refused again with PD_ERROR_INVALID_INPUT.
    ASSERT_TRUE(component->RemoveEntity(static_cast<CDrawingElement*>(EntityOf(*c.reference))));
    EXPECT_EQ(c.release(), kOk) << "free again";
    EXPECT_EQ(*c.reference, nullptr);
  }
  // With the list empty, the erase of the component at the end of the test does not meet the
  // elements that were released here.
  EXPECT_EQ(component->GetEntityCount(), 0);
}

TEST_F(HeldElementTest, TheCastsAcceptTheirOwnClassAndRefuseEveryOther) {
  const PDPoint3D a{0, 0, 0}, b{1, 0, 0};
  PDGuideLineRef line{nullptr};
  PDGuidePointRef point{nullptr};
  PDPolyline3dRef polyline{nullptr};
  PDSectionPlaneRef plane = NewPlane();
  ASSERT_EQ(createLine(&line, &a, &b), kOk);
  ASSERT_EQ(createPoint(&point, &a), kOk);
  ASSERT_EQ(createPolyline(&polyline), kOk);

  // The edge erases its vertices with it.
  auto* start = new CVertex(kestor::geometry::CPoint3d(0, 0, 0));
  auto* end = new CVertex(kestor::geometry::CPoint3d(1, 0, 0));
  // Owns the entities made by this program. The four elements made by the library are kept out of
  // it and are released through the library's own functions at the end.
  std::vector<Owned<CEntity>> others;
  // The element type is spelled out because the pointers have different types and a plain braced
  // list could not deduce one. The last four are this program's versions of the tested families;
  // the other seventeen must be refused by each cast.
  for (CEntity* entity : std::initializer_list<CEntity*>{
           new CVertex, new CEdge(start, end, false), new CFace, new CCurve, new CArcCurve, new CComponent,
           new CComponentDefinition, new CComponentInstance, new CGroup, new CImage, new CText, new CSketchCS,
           new CMaterial, new CLayer, new CAttributeNamed, new CViewPage, new CDimensionLinear,
           new CConstructionLine, new CConstructionPoint, new CSectionPlane, new CPolyline3d}) {
    others.emplace_back(entity);
  }

  enum Family { kLine, kPoint, kPlane, kPolyline, kNone };
  struct Target {
    CEntity* entity;
    Family family;
  };
  // The four elements from the library get their family by hand, without a look at the class id.
  // The casts are thus tried on objects from both sides.
  std::vector<Target> targets = {{EntityOf(line.ptr), kLine},
                                 {EntityOf(point.ptr), kPoint},
                                 {EntityOf(plane.ptr), kPlane},
                                 {EntityOf(polyline.ptr), kPolyline}};
  for (const Owned<CEntity>& entity : others) {
    const int32_t id = entity->GetClassId();
    // The ids 7, 8, 31 and 27 stand for line, point, plane and polyline. An entity with any other
    // id falls to kNone, and then each cast is expected to answer null for it.
    const Family family = id == 7 ? kLine : id == 8 ? kPoint : id == 31 ? kPlane : id == 27 ? kPolyline : kNone;
    targets.push_back({entity.get(), family});
  }
  // Eight is four elements from the library plus four of this program's. Were one of the ids above
  // wrong, an entity would slip to kNone and the loop below would expect the wrong answer for it,
  // so the test stops here first.
  ASSERT_EQ(std::count_if(targets.begin(), targets.end(), [](const Target& t) { return t.family != kNone; }), 8)
      << "the class ids of the four families";

  using FromEntity = std::function<void*(CEntity*)>;
  const loaded_library::LoadedLibrary& library = Library::Get();
  // The casts return different reference types; taking .ptr brings them to one signature so that
  // they fit in a table. The function pointer is captured by value because the parameter is gone
  // once the wrapper is returned.
  const auto fromEntity = [&](auto* function) {
    return FromEntity([function](CEntity* e) { return function(PDEntityRef{e}).ptr; });
  };
  const auto fromElement = [&](auto* function) {
    return FromEntity([function](CEntity* e) { return function(PDDrawingElementRef{e}).ptr; });
  };
  struct Cast {
    const char* name;
    FromEntity from;
    Family family;
  };
  const Cast casts[] = {
      {"GuideLineFromEntity", fromEntity(PD_FUNCTION(library, PDGuideLineFromEntity)), kLine},
      {"GuideLineFromDrawingElement", fromElement(PD_FUNCTION(library, PDGuideLineFromDrawingElement)), kLine},
      {"GuidePointFromEntity", fromEntity(PD_FUNCTION(library, PDGuidePointFromEntity)), kPoint},
      {"GuidePointFromDrawingElement", fromElement(PD_FUNCTION(library, PDGuidePointFromDrawingElement)), kPoint},
      {"SectionPlaneFromEntity", fromEntity(PD_FUNCTION(library, PDSectionPlaneFromEntity)), kPlane},
      {"SectionPlaneFromDrawingElement", fromElement(PD_FUNCTION(library, PDSectionPlaneFromDrawingElement)), kPlane},
      {"Polyline3dFromEntity", fromEntity(PD_FUNCTION(library, PDPolyline3dFromEntity)), kPolyline},
      {"Polyline3dFromDrawingElement", fromElement(PD_FUNCTION(library, PDPolyline3dFromDrawingElement)), kPolyline},
  };
  for (const Cast& cast : casts) {
    EXPECT_EQ(cast.from(nullptr), nullptr) << cast.name << " of the invalid reference";
    for (const Target& target : targets) {
      // A cast that accepts must give back the very same address. The table thus covers 8 casts by
      // 25 entities: each accepts the two of its family and answers null for the other 23.
      void* const expected = target.family == cast.family ? target.entity : nullptr;
      EXPECT_EQ(cast.from(target.entity), expected) << cast.name << " of class " << target.entity->GetClassId();
    }
  }

  // The To functions keep the pointer, and the kinds are reported.
  const auto entityType = PD_VALUE_FUNCTION(PDEntityGetType);
  EXPECT_EQ(PD_VALUE_FUNCTION(PDGuideLineToEntity)(line).ptr, line.ptr);
  EXPECT_EQ(PD_VALUE_FUNCTION(PDGuidePointToDrawingElement)(point).ptr, point.ptr);
  EXPECT_EQ(PD_VALUE_FUNCTION(PDSectionPlaneToEntity)(plane).ptr, plane.ptr);
  EXPECT_EQ(PD_VALUE_FUNCTION(PDPolyline3dToDrawingElement)(polyline).ptr, polyline.ptr);
  EXPECT_EQ(entityType(PDEntityRef{line.ptr}), PDRefType_GuideLine);
  EXPECT_EQ(entityType(PDEntityRef{point.ptr}), PDRefType_GuidePoint);
  EXPECT_EQ(entityType(PDEntityRef{plane.ptr}), PDRefType_SectionPlane);
  EXPECT_EQ(entityType(PDEntityRef{polyline.ptr}), PDRefType_Polyline3d);

  // These releases can succeed because none of the four was put in a container. The entities in
  // others are erased afterwards, when the vector goes out of scope.
  EXPECT_EQ(releaseLine(&line), kOk);
  EXPECT_EQ(releasePoint(&point), kOk);
  EXPECT_EQ(releasePlane(&plane), kOk);
  EXPECT_EQ(releasePolyline(&polyline), kOk);
}

}  // namespace held_element_test
