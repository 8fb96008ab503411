// Layers: name, visibility, colour material and dash pattern.
#include "ApiFrame.h"
#include "InterfaceStrings.h"
#include "Material.h"
#include "OperationScope.h"
#include "PresentationRefs.h"
#include "plandrix/PDLayer.h"


namespace plandrix::pdapi::layers_detail {

// Creates, erases, reads and edits CLayer objects through a PDLayerRef. CheckedLayer is the way in
// for the getters and setters, while creation and release check the reference in their own ways.
// Changes happen inside an OperationScope with this one number, opened after the layer has been
// checked; getters open none.
constexpr int32_t kLayerOperation = 29;

CLayer& CheckedLayer(PDLayerRef layer) {
  CheckSubject(layer);
  return *LayerOf(layer);
}

}  // namespace plandrix::pdapi::layers_detail

#define PD_LAYERS_USE_FRAME        \
  using namespace plandrix::pdapi; \
  using namespace plandrix::pdapi::layers_detail

extern "C" {

PDResult PDLayerCreate(PDLayerRef* layer) {
  PD_LAYERS_USE_FRAME;
  return Run([&] {
    CheckCreate(layer);
    // The scope is in place before the layer is constructed. The new layer is not put into a model
    // here, so PDLayerRelease accepts it for as long as it has no layer manager.
    OperationScope scope(kLayerOperation);
    *layer = LayerRef(new CLayer);
  });
}

PDResult PDLayerRelease(PDLayerRef* layer) {
  PD_LAYERS_USE_FRAME;
  return Run([&] {
    CheckRelease(layer);
    CLayer* own = LayerOf(*layer);
    // A model's layer list would keep pointing at an erased layer.
    if (own->GetLayerManager() != nullptr) Fail(PD_ERROR_INVALID_INPUT);
    {
      // The layer is erased, not deleted, inside the operation. The inner block ends the scope
      // before the caller's reference is cleared.
      OperationScope scope(kLayerOperation);
      own->Erase();
    }
    layer->ptr = nullptr;
  });
}

PDResult PDLayerGetName(PDLayerRef layer, PDStringRef* name) {
  PD_LAYERS_USE_FRAME;
  return Run([&] {
    const CLayer& l = CheckedLayer(layer);
    CheckInterfaceOutput(name);
    *ObjectOf<kestor::utils::kestor_ustring>(*name) = l.GetName();
  });
}

PDResult PDLayerSetName(PDLayerRef layer, const char* name) {
  PD_LAYERS_USE_FRAME;
  return Run([&] {
    CLayer& l = CheckedLayer(layer);
    CheckInput(name);
    OperationScope scope = OperationScope::ForEntity(kLayerOperation, &l);
    l.SetName(TextFromUtf8(name));
  });
}

PDResult PDLayerGetVisibility(PDLayerRef layer, bool* visible) {
  PD_LAYERS_USE_FRAME;
  return Run([&] {
    const CLayer& l = CheckedLayer(layer);
    // The interface speaks of visible and the layer stores hidden, so the flag is inverted here
    // and again in PDLayerSetVisibility.
    CheckOutput(visible);
    *visible = !l.IsHidden();
  });
}

PDResult PDLayerSetVisibility(PDLayerRef layer, bool visible) {
  PD_LAYERS_USE_FRAME;
  return Run([&] {
    CLayer& l = CheckedLayer(layer);
    OperationScope scope = OperationScope::ForEntity(kLayerOperation, &l);
    l.SetHidden(!visible);
  });
}

PDResult PDLayerGetMaterial(PDLayerRef layer, PDMaterialRef* material) {
  PD_LAYERS_USE_FRAME;
  return Run([&] {
    const CLayer& l = CheckedLayer(layer);
    CheckOutput(material);
    const CMaterial* own = l.GetColorMaterial();
    // Without a colour material the caller's reference is left as it was; PDLayerGetLineStyle
    // differs in this.
    if (own == nullptr) Fail(PD_ERROR_NO_DATA);
    *material = EntityRef<PDMaterialRef>(own);
  });
}

PDResult PDLayerGetLineStyle(PDLayerRef layer, PDLineStyleRef* line_style) {
  PD_LAYERS_USE_FRAME;
  // When the layer has no line style, the output is still overwritten with a reference made from
  // null, and the result is PD_ERROR_NO_DATA.
  return Run([&]() -> PDResult {
    const CLayer& l = CheckedLayer(layer);
    CheckOutput(line_style);
    const CCustomLineStyle* style = l.GetLineStyle();
    *line_style = LineStyleRef(style);
    return style != nullptr ? PD_ERROR_NONE : PD_ERROR_NO_DATA;
  });
}

PDResult PDLayerSetLineStyle(PDLayerRef layer, PDLineStyleRef line_style) {
  PD_LAYERS_USE_FRAME;
  return Run([&] {
    CLayer& l = CheckedLayer(layer);
    // A line style is required here; taking one away is left to PDLayerClearLineStyle.
    CheckSubject(line_style);
    OperationScope scope = OperationScope::ForEntity(kLayerOperation, &l);
    l.SetLineStyle(LineStyleOf(line_style));
  });
}

PDResult PDLayerClearLineStyle(PDLayerRef layer) {
  PD_LAYERS_USE_FRAME;
  return Run([&] {
    CLayer& l = CheckedLayer(layer);
    OperationScope scope = OperationScope::ForEntity(kLayerOperation, &l);
    // A null style is what PDLayerGetLineStyle reports as no data. Clearing a layer that has no
    // style still opens an operation and succeeds.
    l.SetLineStyle(nullptr);
  });
}

}  // extern "C"

#undef PD_LAYERS_USE_FRAME
