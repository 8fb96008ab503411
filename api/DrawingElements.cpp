// What every drawn entity has in common: bounds, flags, layer and own material.
#include "ApiFrame.h"
#include "DrawingElement.h"
#include "EntityRoutines.h"
#include "LayerBase.h"
#include "Material.h"
#include "MaterialManager.h"
#include "ModelContext.h"
#include "StateManager.h"
#include "ValueConversion.h"
#include "plandrix/PDDrawingElement.h"

namespace plandrix::pdapi::drawing_elements_detail {

// The undo operation of a property change.
constexpr int32_t kElementPropertyOperation = 45;

CDrawingElement* ElementOf(PDDrawingElementRef element) noexcept {
  return static_cast<CDrawingElement*>(EntityOf(element));
}

// element 2, out 3; then *out = read(element).
template <class Out, class Read>
PDResult GetOfElement(PDDrawingElementRef element, Out* out, Read&& read) noexcept {
  return ReadOfEntity<CDrawingElement>(element, out, read);
}

// element 2; then the change.
template <class Change>
PDResult SetOfElement(PDDrawingElementRef element, Change&& change) noexcept {
  return Run([&] {
    CheckSubject(element);
    change(*ElementOf(element));
  });
}

// A material in a model lives in that model's manager only: an element of one model cannot take
// another model's material, which its model could not adopt.
bool IsHeldByAnotherModel(const CDrawingElement& element, const CMaterialBase* material) {
  const CModelContext* model = element.GetModel();
  if (model == nullptr) return false;
  const CEntity* holder = material->GetParent();
  return holder != nullptr && holder != ModelMaterialManager(model);
}

}  // namespace plandrix::pdapi::drawing_elements_detail

#define PD_DRAWING_ELEMENTS_USE_FRAME \
  using namespace plandrix::pdapi;    \
  using namespace plandrix::pdapi::drawing_elements_detail

extern "C" {

PDResult PDDrawingElementGetBoundingBox(PDDrawingElementRef element, PDBoundingBox3D* box) {
  PD_DRAWING_ELEMENTS_USE_FRAME;
  return GetOfElement(element, box, [](const CDrawingElement& e) { return FromCore(e.GetBoundingBox()); });
}

PDResult PDDrawingElementGetHidden(PDDrawingElementRef element, bool* hidden) {
  PD_DRAWING_ELEMENTS_USE_FRAME;
  return GetOfElement(element, hidden, [](const CDrawingElement& e) { return e.IsHidden(); });
}

PDResult PDDrawingElementGetCastsShadows(PDDrawingElementRef element, bool* casts_shadows) {
  PD_DRAWING_ELEMENTS_USE_FRAME;
  return GetOfElement(element, casts_shadows, [](const CDrawingElement& e) { return e.CastsShadows(); });
}

PDResult PDDrawingElementGetReceivesShadows(PDDrawingElementRef element, bool* receives_shadows) {
  PD_DRAWING_ELEMENTS_USE_FRAME;
  return GetOfElement(element, receives_shadows, [](const CDrawingElement& e) { return e.ReceivesShadows(); });
}

PDResult PDDrawingElementSetHidden(PDDrawingElementRef element, bool hidden) {
  PD_DRAWING_ELEMENTS_USE_FRAME;
  return SetOfElement(element, [&](CDrawingElement& e) { e.SetHidden(hidden); });
}

PDResult PDDrawingElementSetCastsShadows(PDDrawingElementRef element, bool casts_shadows) {
  PD_DRAWING_ELEMENTS_USE_FRAME;
  return SetOfElement(element, [&](CDrawingElement& e) { e.SetCastsShadows(casts_shadows); });
}

PDResult PDDrawingElementSetReceivesShadows(PDDrawingElementRef element, bool receives_shadows) {
  PD_DRAWING_ELEMENTS_USE_FRAME;
  return SetOfElement(element, [&](CDrawingElement& e) { e.SetReceivesShadows(receives_shadows); });
}

PDResult PDDrawingElementGetLayer(PDDrawingElementRef element, PDLayerRef* layer) {
  PD_DRAWING_ELEMENTS_USE_FRAME;
  return Run([&] {
    CheckSubject(element);
    CheckOutput(layer);
    const CLayerBase* found = ElementOf(element)->GetLayer();
    if (found == nullptr) Fail(PD_ERROR_NO_DATA);
    *layer = EntityRef<PDLayerRef>(found);
  });
}

PDResult PDDrawingElementSetLayer(PDDrawingElementRef element, PDLayerRef layer) {
  PD_DRAWING_ELEMENTS_USE_FRAME;
  return Run([&] {
    CheckSubject(element);
    CheckSubject(layer);
    CDrawingElement* target = ElementOf(element);
    ModifyScope scope(kElementPropertyOperation, target);
    target->SetLayer(static_cast<CLayerBase*>(EntityOf(layer)));
  });
}

PDResult PDDrawingElementGetMaterial(PDDrawingElementRef element, PDMaterialRef* material) {
  PD_DRAWING_ELEMENTS_USE_FRAME;
  return Run([&] {
    CheckSubject(element);
    CheckOutput(material);
    const CMaterialBase* own = ElementOf(element)->GetMaterial();
    if (own == nullptr) Fail(PD_ERROR_NO_DATA);
    *material = EntityRef<PDMaterialRef>(own);
  });
}

PDResult PDDrawingElementSetMaterial(PDDrawingElementRef element, PDMaterialRef material) {
  PD_DRAWING_ELEMENTS_USE_FRAME;
  return Run([&] {
    CheckSubject(element);
    CDrawingElement* target = ElementOf(element);
    auto* chosen = static_cast<CMaterialBase*>(EntityOf(material));
    if (chosen != nullptr && (IsEntityOwnedMaterial(chosen) || IsHeldByAnotherModel(*target, chosen))) {
      Fail(PD_ERROR_INVALID_ARGUMENT);
    }
    target->SetMaterial(chosen);
    if (chosen != nullptr) AdoptElementMaterial(target, chosen);
  });
}

}  // extern "C"

#undef PD_DRAWING_ELEMENTS_USE_FRAME
