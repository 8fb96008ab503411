/*
 * Classifies entities for the C interface by exact class id and reports each one's PDRefType. The
 * kind tests share one template that compares GetClassId with a fixed set of ids, so a derived
 * class passes only if its own id is listed. EntityRefType hands drawing elements to
 * DrawingElementRefType and maps the remaining kinds itself. The exported functions at the end
 * wrap these two, and a table-driven macro builds conversions between reference types out of the
 * kind tests. Nothing here keeps state, and a null entity gives false or PDRefType_Invalid.
 */
#include "EntityKinds.h"

#include "ApiFrame.h"
#include "Entity.h"
#include "plandrix/PDEntityKinds.h"

namespace plandrix::pdapi {

namespace entity_kinds_detail {

int32_t ClassIdOf(const CEntity* entity) noexcept { return entity != nullptr ? entity->GetClassId() : -1; }

// The fold expression joins one comparison per listed id: HasClassId<kClassCurve, kClassArcCurve>
// becomes id == kClassCurve || id == kClassArcCurve. The null test has to come first because the
// id is read through the pointer.
template <EntityClassId... Ids>
bool HasClassId(const CEntity* entity) noexcept {
  if (entity == nullptr) return false;
  const int32_t id = entity->GetClassId();
  return ((id == Ids) || ...);
}

}  // namespace entity_kinds_detail

using entity_kinds_detail::HasClassId;

bool IsArcCurve(const CEntity* e) noexcept { return HasClassId<kClassArcCurve>(e); }
bool IsAttributeDictionary(const CEntity* e) noexcept { return HasClassId<kClassAttributeNamed>(e); }
bool IsAxes(const CEntity* e) noexcept { return HasClassId<kClassSketchCS>(e); }
// The arc id is listed because ids match exactly. An arc curve therefore passes both this and
// IsArcCurve, while EntityRefType still reports it as PDRefType_ArcCurve.
bool IsCurve(const CEntity* e) noexcept { return HasClassId<kClassCurve, kClassArcCurve>(e); }
// kClassComponent has no case in the type switches below, so this can be true for an entity whose
// reported type is not PDRefType_ComponentDefinition.
bool IsComponentDefinition(const CEntity* e) noexcept {
  return HasClassId<kClassComponentDefinition, kClassComponent>(e);
}
bool IsPlainInstance(const CEntity* e) noexcept { return HasClassId<kClassComponentInstance>(e); }
// Null is reported as PDRefType_Invalid, takes the second branch and fails there.
bool IsInstanceOrGroup(const CEntity* e) noexcept {
  // A group is tested as a group, everything else as a plain instance; an image passes neither.
  return EntityRefType(e) == PDRefType_Group ? IsGroup(e) : IsPlainInstance(e);
}
bool IsDimension(const CEntity* e) noexcept {
  return HasClassId<kClassDimension, kClassDimensionLinear, kClassDimensionRadial>(e);
}
bool IsDimensionLinear(const CEntity* e) noexcept { return HasClassId<kClassDimensionLinear>(e); }
bool IsDimensionRadial(const CEntity* e) noexcept { return HasClassId<kClassDimensionRadial>(e); }
// Asks the entity itself instead of comparing ids, so it also covers drawing elements that have no
// case of their own in DrawingElementRefType.
bool IsDrawingElement(const CEntity* e) noexcept { return e != nullptr && e->IsDrawingElement(); }
bool IsEdge(const CEntity* e) noexcept { return HasClassId<kClassEdge>(e); }
bool IsEdgeUse(const CEntity* e) noexcept { return HasClassId<kClassEdgeUse>(e); }
bool IsFace(const CEntity* e) noexcept { return HasClassId<kClassFace>(e); }
bool IsFont(const CEntity* e) noexcept { return HasClassId<kClassPdFont>(e); }
bool IsGroup(const CEntity* e) noexcept { return HasClassId<kClassGroup>(e); }
bool IsGuideLine(const CEntity* e) noexcept { return HasClassId<kClassConstructionLine>(e); }
bool IsGuidePoint(const CEntity* e) noexcept { return HasClassId<kClassConstructionPoint>(e); }
bool IsImage(const CEntity* e) noexcept { return HasClassId<kClassImage>(e); }
bool IsLayer(const CEntity* e) noexcept { return HasClassId<kClassLayer>(e); }
bool IsLoop(const CEntity* e) noexcept { return HasClassId<kClassLoop>(e); }
bool IsMaterial(const CEntity* e) noexcept { return HasClassId<kClassMaterial>(e); }
bool IsPolyline3d(const CEntity* e) noexcept { return HasClassId<kClassPolyline3d>(e); }
bool IsScene(const CEntity* e) noexcept { return HasClassId<kClassViewPage>(e); }
bool IsSectionPlane(const CEntity* e) noexcept { return HasClassId<kClassSectionPlane>(e); }
bool IsStyle(const CEntity* e) noexcept { return HasClassId<kClassPlmStyle>(e); }
bool IsText(const CEntity* e) noexcept { return HasClassId<kClassText>(e); }
bool IsTexture(const CEntity* e) noexcept { return HasClassId<kClassTexture>(e); }
bool IsVertex(const CEntity* e) noexcept { return HasClassId<kClassVertex>(e); }

// Takes a CObject because the object may not be an entity at all, in which case there would be no
// class id to read.
bool IsEntityObject(const kestor::mfc::CObject* object) noexcept {
  return kestor::mfc::IsKindOf<CEntity>(object);
}

PDRefType DrawingElementRefType(const CEntity* entity) noexcept {
  if (entity == nullptr || !entity->IsDrawingElement()) return PDRefType_Invalid;
  switch (entity->GetClassId()) {
    case kClassComponentDefinition: return PDRefType_ComponentDefinition;
    case kClassComponentInstance: return PDRefType_ComponentInstance;
    case kClassConstructionLine: return PDRefType_GuideLine;
    case kClassConstructionPoint: return PDRefType_GuidePoint;
    // The three dimension classes share one reported type; only IsDimensionLinear and
    // IsDimensionRadial tell them apart.
    case kClassDimension:
    case kClassDimensionLinear:
    case kClassDimensionRadial: return PDRefType_Dimension;
    case kClassEdge: return PDRefType_Edge;
    case kClassFace: return PDRefType_Face;
    case kClassGroup: return PDRefType_Group;
    case kClassImage: return PDRefType_Image;
    case kClassPolyline3d: return PDRefType_Polyline3d;
    case kClassSectionPlane: return PDRefType_SectionPlane;
    case kClassSketchCS: return PDRefType_Axes;
    case kClassText: return PDRefType_Text;
    // Without this case an id of -1 would reach the default and be reported as an ordinary drawing
    // element.
    case -1: return PDRefType_Invalid;
    default: return PDRefType_DrawingElement;
  }
}

PDRefType EntityRefType(const CEntity* entity) noexcept {
  if (entity == nullptr) return PDRefType_Invalid;
  // Drawing elements leave here, so the switch below needs cases only for the other kinds. One
  // without a case, such as kClassPdFont, is reported as plain PDRefType_Entity.
  if (entity->IsDrawingElement()) return DrawingElementRefType(entity);
  switch (entity->GetClassId()) {
    case kClassAttributeNamed: return PDRefType_AttributeDictionary;
    case kClassArcCurve: return PDRefType_ArcCurve;
    case kClassCurve: return PDRefType_Curve;
    case kClassEdgeUse: return PDRefType_EdgeUse;
    case kClassLayer: return PDRefType_Layer;
    case kClassLoop: return PDRefType_Loop;
    case kClassMaterial: return PDRefType_Material;
    case kClassRenderingOptions: return PDRefType_RenderingOptions;
    case kClassShadowInfo: return PDRefType_ShadowInfo;
    case kClassTexture: return PDRefType_Texture;
    case kClassVertex: return PDRefType_Vertex;
    case kClassViewPage: return PDRefType_Scene;
    case kClassPlmStyle: return PDRefType_Style;
    case -1: return PDRefType_Invalid;
    default: return PDRefType_Entity;
  }
}

}  // namespace plandrix::pdapi

extern "C" {

PDRefType PDEntityGetType(PDEntityRef entity) { return plandrix::pdapi::EntityRefType(plandrix::pdapi::EntityOf(entity)); }

// Stricter than PDEntityGetType: an entity that is not a drawing element gives PDRefType_Invalid
// here, even if its kind is known there.
PDRefType PDDrawingElementGetType(PDDrawingElementRef element) {
  return plandrix::pdapi::DrawingElementRefType(plandrix::pdapi::EntityOf(element));
}

// A row (Face, Entity, IsFace) would define PDFaceToEntity and PDFaceFromEntity. Widening just
// rewraps the pointer, while narrowing runs the test and returns a null reference when it fails.
// Test is looked up in plandrix::pdapi, so a new row needs its predicate declared there.
#define PD_KIND_CONVERSION(Narrow, Broad, Test)                                           \
  PD##Broad##Ref PD##Narrow##To##Broad(PD##Narrow##Ref value) { return {value.ptr}; }    \
  PD##Narrow##Ref PD##Narrow##From##Broad(PD##Broad##Ref value) {                        \
    return {plandrix::pdapi::Test(plandrix::pdapi::EntityOf(value)) ? value.ptr : nullptr}; \
  }
#include "EntityKindTable.h"
#undef PD_KIND_CONVERSION

}  // extern "C"
