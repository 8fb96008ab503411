// The kind queries and the To and From conversions on real entities.
#include "ApiFrame.h"
#include "ApiTestSupport.h"
#include "EntityKinds.h"
#include "ArcCurve.h"
#include "Component.h"
#include "ComponentDefinition.h"
#include "ComponentInstance.h"
#include "ConstructionGeometry.h"
#include "Curve.h"
#include "Edge.h"
#include "EdgeUse.h"
#include "Face.h"
#include "Image.h"
#include "Layer.h"
#include "Loop.h"
#include "Material.h"
#include "PdFont.h"
#include "Polyline3d.h"
#include "RenderingOptions.h"
#include "SectionPlane.h"
#include "ShadowInfo.h"
#include "SketchCS.h"
#include "Text.h"
#include "Texture.h"
#include "Vertex.h"
#include "ViewPage.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <set>

namespace kind_test {

using kestor::geometry::CPlane3d;
using kestor::geometry::CPoint3d;
using Names = std::set<std::string>;

// Every conversion of the interface, by name, applied to an entity.
struct Conversion {
  // Built by the macro as Narrow, "From", Broad, for example "EdgeFromEntity". The accepted sets
  // of the test cases hold these same strings, so both spellings must match.
  const char* name;
  // Wraps the entity as the broad reference and asks for the narrow one; null means the conversion
  // refused it.
  std::function<void*(CEntity*)> from;  // the From function's answer
  // Wraps the entity as the narrow reference whatever its real kind, so the widening direction can
  // be tried on each entity.
  std::function<void*(CEntity*)> to;    // the To function's answer
};

// The list comes from the rows of EntityKindTable.h, so a conversion added there is tested here
// without another edit, apart from the count and the accepted sets below.
const std::vector<Conversion>& AllConversions() {
// A row with Edge and Entity becomes the name "EdgeFromEntity" and calls to PDEdgeFromEntity and
// PDEdgeToEntity. The third argument of a row is not used here. The macro must be defined before
// the include and is undefined after it, so that it does not leak into later code.
#define PD_KIND_CONVERSION(Narrow, Broad, Test)                                                       \
  Conversion{#Narrow "From" #Broad, [](CEntity* e) { return PD##Narrow##From##Broad(PD##Broad##Ref{e}).ptr; }, \
             [](CEntity* e) { return PD##Narrow##To##Broad(PD##Narrow##Ref{e}).ptr; }},
  // The table is included inside the initializer, which is why the macro ends in a comma. Being
  // static, the list is built on the first call and shared by the later ones.
  static const std::vector<Conversion> all = {
#include "EntityKindTable.h"
  };
#undef PD_KIND_CONVERSION
  return all;
}

// A drawing element whose class id the test chooses: the classes not built yet.
class ProbeElement : public CDrawingElement {
 public:
  explicit ProbeElement(int32_t id) : classId(id) {}
  // The expected kinds follow this id, not the C++ type: the same class passes as a dimension with
  // kClassDimensionLinear and has no kind with -1.
  int32_t GetClassId() const override { return classId; }
  int32_t classId;
};

class KindTest : public api_test::ApiTest {
 public:
  KindTest() { DisableUndoRecording(); }  // erasures delete at once
  // Popped one by one because the vector's own destructor promises no order. The face is kept
  // after its three edges, so it is deleted before them.
  ~KindTest() override {
    while (!owned.empty()) owned.pop_back();  // the last made goes first
  }

  // Takes over the entity and returns the same pointer with its concrete type, so a case can
  // create, keep and return it in one expression.
  template <class T>
  T* Keep(T* entity) {
    owned.emplace_back(entity);
    return entity;
  }
  // In order of creation, which the destructor walks backwards; an entity must be kept after those
  // it depends on.
  std::vector<entity_test::Owned<CEntity>> owned;
};

// One row of the test: how to get an entity, and what PDEntityGetType and PDDrawingElementGetType
// answer for it. The element type is Invalid for entities that are not drawing elements, such as a
// vertex or a material.
struct KindCase {
  const char* what;
  std::function<CEntity*(KindTest&)> make;
  PDRefType entityType;
  PDRefType elementType;
  Names accepted;  // the From conversions that keep it
};

// Runs the complete conversion list over each case and compares the set of accepted names for
// equality, so a conversion that wrongly accepts fails the test just as one that wrongly refuses.
TEST_F(KindTest, EachEntityHasItsKindAndPassesExactlyItsConversions) {
  // A triangle: its face, loop and edge use come from real topology.
  // The edges take their vertices with them; the face goes first.
  auto* a = new CVertex(CPoint3d(0, 0, 0));
  auto* b = new CVertex(CPoint3d(1, 0, 0));
  auto* c = new CVertex(CPoint3d(0, 1, 0));
  // The edges run a to b, b to c and c to a, closing the outline the face needs. The vertices are
  // not kept separately, as that would delete them twice.
  CEdge* edges[] = {Keep(new CEdge(a, b, false)), Keep(new CEdge(b, c, false)), Keep(new CEdge(c, a, false))};
  // The plane (0, 0, 1, 0) is z = 0, which holds all three vertices.
  auto* face = Keep(new CFace(3, edges, CPlane3d(0, 0, 1, 0)));
  const Names element = {"DrawingElementFromEntity"};
  // Adds the conversion that drawing elements share. The edge row's two names thus become three:
  // EdgeFromEntity, EdgeFromDrawingElement and DrawingElementFromEntity.
  auto with = [&](Names names, bool drawing) {
    if (drawing) names.insert(element.begin(), element.end());
    return names;
  };
  // The makers run later, in the loop. Those for the vertex, edge, face, loop and edge use return
  // parts of the triangle and must not keep them again. Some expectations are uneven: the root
  // component has the type DrawingElement yet converts to a definition, a group converts to an
  // instance from an entity but not from a drawing element, and rendering options have a type but
  // no conversion.
  const std::vector<KindCase> cases = {
      {"vertex", [&](KindTest&) { return a; }, PDRefType_Vertex, PDRefType_Invalid, {"VertexFromEntity"}},
      {"edge", [&](KindTest&) { return edges[0]; }, PDRefType_Edge, PDRefType_Edge,
       with({"EdgeFromEntity", "EdgeFromDrawingElement"}, true)},
      {"face", [&](KindTest&) { return face; }, PDRefType_Face, PDRefType_Face,
       with({"FaceFromEntity", "FaceFromDrawingElement"}, true)},
      {"loop", [&](KindTest&) { return face->GetOuterLoop(); }, PDRefType_Loop, PDRefType_Invalid, {"LoopFromEntity"}},
      {"edge use", [&](KindTest&) { return face->GetOuterLoop()->GetFirstUse(); }, PDRefType_EdgeUse,
       PDRefType_Invalid, {"EdgeUseFromEntity"}},
      {"root component", [](KindTest& t) { return t.Keep(new CComponent); }, PDRefType_DrawingElement,
       PDRefType_DrawingElement, with({"ComponentDefinitionFromEntity", "ComponentDefinitionFromDrawingElement"}, true)},
      {"definition", [](KindTest& t) { return t.Keep(new CComponentDefinition); }, PDRefType_ComponentDefinition,
       PDRefType_ComponentDefinition,
       with({"ComponentDefinitionFromEntity", "ComponentDefinitionFromDrawingElement"}, true)},
      {"instance", [](KindTest& t) { return t.Keep(new CComponentInstance); }, PDRefType_ComponentInstance,
       PDRefType_ComponentInstance,
       with({"ComponentInstanceFromEntity", "ComponentInstanceFromDrawingElement"}, true)},
      {"group", [](KindTest& t) { return t.Keep(new CGroup); }, PDRefType_Group, PDRefType_Group,
       with({"ComponentInstanceFromEntity", "GroupFromEntity", "GroupFromDrawingElement", "GroupFromComponentInstance"},
            true)},
      {"image", [](KindTest& t) { return t.Keep(new CImage); }, PDRefType_Image, PDRefType_Image,
       with({"ImageFromEntity", "ImageFromDrawingElement"}, true)},
      {"font", [](KindTest& t) { return t.Keep(new CPdFont); }, PDRefType_Entity, PDRefType_Invalid, {"FontFromEntity"}},
      {"curve", [](KindTest& t) { return t.Keep(new CCurve); }, PDRefType_Curve, PDRefType_Invalid, {"CurveFromEntity"}},
      {"arc curve", [](KindTest& t) { return t.Keep(new CArcCurve); }, PDRefType_ArcCurve, PDRefType_Invalid,
       {"CurveFromEntity", "ArcCurveFromEntity", "ArcCurveFromCurve"}},
      {"material", [](KindTest& t) { return t.Keep(new CMaterial); }, PDRefType_Material, PDRefType_Invalid,
       {"MaterialFromEntity"}},
      {"layer", [](KindTest& t) { return t.Keep(new CLayer); }, PDRefType_Layer, PDRefType_Invalid, {"LayerFromEntity"}},
      {"dictionary", [](KindTest& t) { return t.Keep(new CAttributeNamed(u"d")); }, PDRefType_AttributeDictionary,
       PDRefType_Invalid, {"AttributeDictionaryFromEntity"}},
      {"texture", [](KindTest& t) { return t.Keep(new CTexture); }, PDRefType_Texture, PDRefType_Invalid,
       {"TextureFromEntity"}},
      {"scene", [](KindTest& t) { return t.Keep(new CViewPage); }, PDRefType_Scene, PDRefType_Invalid,
       {"SceneFromEntity"}},
      {"rendering options", [](KindTest& t) { return t.Keep(new CRenderingOptions); }, PDRefType_RenderingOptions,
       PDRefType_Invalid, {}},
      {"shadow info", [](KindTest& t) { return t.Keep(new CShadowInfo); }, PDRefType_ShadowInfo, PDRefType_Invalid, {}},
      {"axes", [](KindTest& t) { return t.Keep(new CSketchCS); }, PDRefType_Axes, PDRefType_Axes,
       with({"AxesFromEntity", "AxesFromDrawingElement"}, true)},
      {"guide line", [](KindTest& t) { return t.Keep(new CConstructionLine); }, PDRefType_GuideLine,
       PDRefType_GuideLine, with({"GuideLineFromEntity", "GuideLineFromDrawingElement"}, true)},
      {"guide point", [](KindTest& t) { return t.Keep(new CConstructionPoint); }, PDRefType_GuidePoint,
       PDRefType_GuidePoint, with({"GuidePointFromEntity", "GuidePointFromDrawingElement"}, true)},
      {"text", [](KindTest& t) { return t.Keep(new CText); }, PDRefType_Text, PDRefType_Text,
       with({"TextFromEntity", "TextFromDrawingElement"}, true)},
      {"polyline", [](KindTest& t) { return t.Keep(new CPolyline3d(2)); }, PDRefType_Polyline3d, PDRefType_Polyline3d,
       with({"Polyline3dFromEntity", "Polyline3dFromDrawingElement"}, true)},
      {"section plane", [](KindTest& t) { return t.Keep(new CSectionPlane); }, PDRefType_SectionPlane,
       PDRefType_SectionPlane, with({"SectionPlaneFromEntity", "SectionPlaneFromDrawingElement"}, true)},
      {"linear dimension", [](KindTest& t) { return t.Keep(new ProbeElement(kClassDimensionLinear)); },
       PDRefType_Dimension, PDRefType_Dimension,
       with({"DimensionFromEntity", "DimensionFromDrawingElement", "DimensionLinearFromDimension"}, true)},
      {"radial dimension", [](KindTest& t) { return t.Keep(new ProbeElement(kClassDimensionRadial)); },
       PDRefType_Dimension, PDRefType_Dimension,
       with({"DimensionFromEntity", "DimensionFromDrawingElement", "DimensionRadialFromDimension"}, true)},
      {"style", [](KindTest& t) {
         // The probe stands for a style only through its class id, which has to be set before the
         // queries see it.
         auto* style = t.Keep(new entity_test::ProbeEntity);
         style->classId = kClassPlmStyle;
         return style;
       }, PDRefType_Style, PDRefType_Invalid, {"StyleFromEntity"}},
      {"element without a class", [](KindTest& t) { return t.Keep(new ProbeElement(-1)); }, PDRefType_Invalid,
       PDRefType_Invalid, element},
      {"other element", [](KindTest& t) { return t.Keep(new ProbeElement(kClassDrawingElement)); },
       PDRefType_DrawingElement, PDRefType_DrawingElement, element},
  };
  for (const KindCase& kind : cases) {
    SCOPED_TRACE(kind.what);
    // Called once per case, so the type queries and the conversions all look at the same object.
    CEntity* entity = kind.make(*this);
    EXPECT_EQ(PDEntityGetType(PDEntityRef{entity}), kind.entityType);
    // The reference is filled in directly, without a conversion, so the query itself has to answer
    // Invalid for an entity that is no drawing element.
    EXPECT_EQ(PDDrawingElementGetType(PDDrawingElementRef{entity}), kind.elementType);
    Names accepted;
    for (const Conversion& conversion : AllConversions()) {
      void* from = conversion.from(entity);
      if (from != nullptr) {
        accepted.insert(conversion.name);
        EXPECT_EQ(from, entity) << conversion.name << " keeps the pointer";
      }
      // Widening does not check the kind: even a conversion whose From function refused this
      // entity gives the pointer back.
      EXPECT_EQ(conversion.to(entity), entity) << conversion.name;
    }
    EXPECT_EQ(accepted, kind.accepted);
  }
}

TEST_F(KindTest, TheInvalidReferenceStaysInvalid) {
  // Pins the size of the table; a row added to or removed from EntityKindTable.h has to change
  // this number too.
  EXPECT_EQ(AllConversions().size(), 43u);
  for (const Conversion& conversion : AllConversions()) {
    EXPECT_EQ(conversion.from(nullptr), nullptr) << conversion.name;
    EXPECT_EQ(conversion.to(nullptr), nullptr) << conversion.name;
  }
  EXPECT_EQ(PDEntityGetType(PDEntityRef{nullptr}), PDRefType_Invalid);
  EXPECT_EQ(PDDrawingElementGetType(PDDrawingElementRef{nullptr}), PDRefType_Invalid);
}

// Plain shares the CObject base with the entities but is not one of them, so deriving from CObject
// is not enough; null is answered with false.
TEST_F(KindTest, OnlyObjectsOfTheEntityClassesAreEntities) {
  struct Plain : kestor::mfc::CObject {};
  CAttributeNamed dictionary(u"d");
  Plain plain;
  EXPECT_TRUE(plandrix::pdapi::IsEntityObject(&dictionary));
  EXPECT_FALSE(plandrix::pdapi::IsEntityObject(&plain));
  EXPECT_FALSE(plandrix::pdapi::IsEntityObject(nullptr));
}

}  // namespace kind_test
