// The parts of a model handed out as references, its texts and identity, its units and its
// geographic reference.
#include "ApiFrame.h"
#include "Camera.h"
#include "Component.h"
#include "DimensionStyle.h"
#include "Guid.h"
#include "GuidText.h"
#include "InstancePath.h"
#include "InterfaceStrings.h"
#include "LayerManager.h"
#include "LengthFormatter.h"
#include "LineStyleManager.h"
#include "Models.h"
#include "OptionsManager.h"
#include "OptionsProvider.h"
#include "PageList.h"
#include "PlandrixModel.h"
#include "PlmStyleManager.h"
#include "PresentationRefs.h"
#include "RenderingOptions.h"
#include "SchemaManager.h"
#include "ShadowInfo.h"
#include "SketchCS.h"
#include "StateManager.h"
#include "TypedValue.h"
#include "UnitsOptions.h"
#include "Utm.h"
#include "ValueConversion.h"
#include "ViewPage.h"
#include "plandrix/PDModelContents.h"

#include <memory>

namespace plandrix::pdapi::model_contents_detail {

using kestor::utils::kestor_ustring;

// Gives the text object behind a caller's string reference. The reference must have been checked
// before, as GetText does.
kestor_ustring* TextAt(PDStringRef string) noexcept { return ObjectOf<kestor_ustring>(string); }

// model 2, output 3; then *output = part(model).
template <class Ref, class Part>
PDResult GetPart(PDModelRef model, Ref* output, Part&& part) noexcept {
  // The output is assigned only after part has returned, so a part that fails leaves the caller's
  // value as it was.
  return Run([&] {
    CheckSubject(model);
    CheckOutput(output);
    *output = part(*ModelOf(model));
  });
}

// model 2, output 3 / 4; then the text into the caller's string.
template <class Text>
PDResult GetText(PDModelRef model, PDStringRef* output, Text&& text) noexcept {
  // Needs a string the caller has already made: the text is assigned to that object and the
  // reference itself does not change.
  return Run([&] {
    CheckSubject(model);
    CheckInterfaceOutput(output);
    *TextAt(*output) = text(*ModelOf(model));
  });
}

// Callers must allow for null, which the checked downcast can give; PDModelGetDefaultLayer turns
// it into a failure.
CLayerManager* LayerManagerOf(const CPlandrixModel& model) noexcept {
  return kestor::mfc::DynamicDowncast<CLayerManager>(model.GetLayerManager());
}

// Both ends included; NaN is outside every range.
bool IsWithin(double value, double low, double high) noexcept { return value >= low && value <= high; }

// The units of a length unit and a length format: fractional and architectural lengths are
// written in inches, engineering lengths in feet.
PDModelUnits UnitsOf(int32_t unit, int32_t format) noexcept {
  // The range is tested before the cast, so that a stored number outside Inches to Meters becomes
  // inches and not an unnamed enum value.
  PDModelUnits units = unit >= PDModelUnits_Inches && unit <= PDModelUnits_Meters ? static_cast<PDModelUnits>(unit)
                                                                                  : PDModelUnits_Inches;
  // The format outranks the unit. Meters with the architectural format gives inches and with the
  // engineering format feet; with any other format it stays meters.
  if (format == kestor::utils::kLengthFormatArchitectural || format == kestor::utils::kLengthFormatFractional) {
    units = PDModelUnits_Inches;
  } else if (format == kestor::utils::kLengthFormatEngineering) {
    units = PDModelUnits_Feet;
  }
  return units;
}

// An option that can't be read as an integer ends the call. No default takes its place, since a
// wrong unit would go unnoticed by the caller.
int32_t ReadUnitsOption(const COptionsProvider& provider, const char16_t* key) {
  int32_t value = 0;
  if (!provider.GetValue(kestor_ustring(key)).GetInt(value)) Fail(PD_ERROR_GENERIC);
  return value;
}

}  // namespace plandrix::pdapi::model_contents_detail

// Opens the API functions below, which stand outside the namespaces because of their C linkage.
// The directives hold for one function body only, and the place of use adds the last semicolon.
#define PD_MODEL_CONTENTS_USE_FRAME \
  using namespace plandrix::pdapi;  \
  using namespace plandrix::pdapi::model_contents_detail; \
  using plandrix::StateManager

extern "C" {

// --- parts -----------------------------------------------------------------------------------------

PDResult PDModelGetEntities(PDModelRef model, PDEntitiesRef* entities) {
  PD_MODEL_CONTENTS_USE_FRAME;
  return GetPart(model, entities, [](CPlandrixModel& m) { return EntityRef<PDEntitiesRef>(m.GetRoot()); });
}

PDResult PDModelGetAxes(PDModelRef model, PDAxesRef* axes) {
  PD_MODEL_CONTENTS_USE_FRAME;
  return GetPart(model, axes, [](CPlandrixModel& m) { return EntityRef<PDAxesRef>(m.GetAxes()); });
}

PDResult PDModelGetCamera(PDModelRef model, PDCameraRef* camera) {
  PD_MODEL_CONTENTS_USE_FRAME;
  // The camera has its own reference maker, CameraRef, where most parts here use EntityRef.
  // PDModelSetCamera compares against this same camera.
  return GetPart(model, camera, [](CPlandrixModel& m) { return CameraRef(m.GetCamera()); });
}

PDResult PDModelSetCamera(PDModelRef model, PDCameraRef* camera) {
  PD_MODEL_CONTENTS_USE_FRAME;
  return Run([&] {
    CheckSubject(model);
    CheckRelease(camera);
    CPlandrixModel& m = *ModelOf(model);
    CCamera* given = CameraOf(*camera);
    // The model's own camera, as handed out by PDModelGetCamera, needs no copy and must not be
    // destroyed. In that case only the caller's reference is cleared.
    if (given != m.GetCamera()) {
      // Only a camera made for the caller is destroyed, even when the copy throws; a scene's or
      // another model's camera is copied and stays with its owner.
      std::unique_ptr<CCamera> taken = TakeCallerCamera(*camera);
      // Cleared before the copy: if SetCamera throws, the caller is not left with a reference to a
      // camera that is destroyed on the way out. The given pointer stays valid until the block
      // ends, because taken holds the camera for that long.
      camera->ptr = nullptr;
      m.SetCamera(*given);
    }
    // Covers the case in which the block was skipped, so the caller's reference is null after
    // every successful call.
    camera->ptr = nullptr;
  });
}

PDResult PDModelGetClassifications(PDModelRef model, PDClassificationsRef* classifications) {
  PD_MODEL_CONTENTS_USE_FRAME;
  return GetPart(model, classifications,
                 [](CPlandrixModel& m) { return EntityRef<PDClassificationsRef>(m.GetSchemaManager()); });
}

PDResult PDModelGetDimensionStyle(PDModelRef model, PDDimensionStyleRef* style) {
  PD_MODEL_CONTENTS_USE_FRAME;
  return GetPart(model, style, [](CPlandrixModel& m) { return EntityRef<PDDimensionStyleRef>(m.GetDimensionStyle()); });
}

PDResult PDModelGetLineStyles(PDModelRef model, PDLineStylesRef* line_styles) {
  PD_MODEL_CONTENTS_USE_FRAME;
  return GetPart(model, line_styles,
                 [](CPlandrixModel& m) { return EntityRef<PDLineStylesRef>(m.GetLineStyleManager()); });
}

PDResult PDModelGetOptionsManager(PDModelRef model, PDOptionsManagerRef* options_manager) {
  PD_MODEL_CONTENTS_USE_FRAME;
  return GetPart(model, options_manager, [](CPlandrixModel& m) {
    COptionsManager* manager = m.GetOptionsManager();
    // Tested here so that the caller gets an error and not a reference to nothing.
    if (manager == nullptr) Fail(PD_ERROR_GENERIC);
    return OptionsManagerRef(manager);
  });
}

PDResult PDModelGetRenderingOptions(PDModelRef model, PDRenderingOptionsRef* rendering_options) {
  PD_MODEL_CONTENTS_USE_FRAME;
  return GetPart(model, rendering_options,
                 [](CPlandrixModel& m) { return EntityRef<PDRenderingOptionsRef>(m.GetModelRenderingOptions()); });
}

PDResult PDModelGetShadowInfo(PDModelRef model, PDShadowInfoRef* shadow_info) {
  PD_MODEL_CONTENTS_USE_FRAME;
  return GetPart(model, shadow_info, [](CPlandrixModel& m) { return EntityRef<PDShadowInfoRef>(m.GetShadowInfo()); });
}

PDResult PDModelGetLocation(PDModelRef model, PDLocationRef* location) {
  PD_MODEL_CONTENTS_USE_FRAME;
  return Run([&] {
    CheckSubject(model);
    // The location is built on the shadow info object, the same one that PDModelGetShadowInfo
    // hands out under another reference type.
    CheckCreate(location);
    *location = EntityRef<PDLocationRef>(ModelOf(model)->GetShadowInfo());
  });
}

PDResult PDModelGetStyles(PDModelRef model, PDStylesRef* styles) {
  PD_MODEL_CONTENTS_USE_FRAME;
  return GetPart(model, styles, [](CPlandrixModel& m) { return EntityRef<PDStylesRef>(m.GetStyleManager()); });
}

PDResult PDModelGetDefaultLayer(PDModelRef model, PDLayerRef* layer) {
  PD_MODEL_CONTENTS_USE_FRAME;
  return Run([&] {
    CheckSubject(model);
    CheckOutput(layer);
    StateManager lock(StateManager::kWrite);
    CLayerManager* layers = LayerManagerOf(*ModelOf(model));
    // The default layer is simply the first in the manager. It is also the one that
    // PDModelRemoveLayers refuses to remove.
    CLayer* first = layers != nullptr ? layers->GetFirstLayer() : nullptr;
    if (first == nullptr) Fail(PD_ERROR_GENERIC);
    *layer = EntityRef<PDLayerRef>(first);
  });
}

PDResult PDModelGetActiveScene(PDModelRef model, PDSceneRef* scene) {
  PD_MODEL_CONTENTS_USE_FRAME;
  return Run([&] {
    CheckSubject(model);
    CheckCreate(scene);
    const CPageList* pages = ModelOf(model)->GetPages();
    CPlandrixPage* selected = pages != nullptr ? pages->GetSelectedPage() : nullptr;
    // A model without a page list and one with no scene selected give the same answer.
    if (selected == nullptr) Fail(PD_ERROR_NO_DATA);
    *scene = EntityRef<PDSceneRef>(selected);
  });
}

PDResult PDModelGetSceneWithName(PDModelRef model, const char* name, PDSceneRef* scene) {
  PD_MODEL_CONTENTS_USE_FRAME;
  return Run([&] {
    CheckSubject(model);
    CheckOutput(scene);
    // A null name clears the output before the call fails, so the caller doesn't keep an older
    // scene by mistake. That is why the output is checked ahead of the name.
    if (name == nullptr) {
      *scene = PDSceneRef{nullptr};
      Fail(PD_ERROR_NULL_POINTER_INPUT);
    }
    const CPageList* pages = ModelOf(model)->GetPages();
    CPlandrixPage* found = pages != nullptr ? pages->FindPageByName(TextFromUtf8(name)) : nullptr;
    *scene = EntityRef<PDSceneRef>(found);
    // Comes after the output is written, so a failed search also replaces what the caller had
    // there.
    if (found == nullptr) Fail(PD_ERROR_NO_DATA);
  });
}

PDResult PDModelSetActiveScene(PDModelRef model, PDSceneRef scene) {
  PD_MODEL_CONTENTS_USE_FRAME;
  return Run([&] {
    CheckSubject(model);
    CheckSubject(scene);
    CPageList* pages = ModelOf(model)->GetPages();
    auto* page = static_cast<CPlandrixPage*>(EntityOf(scene));
    // The scene must be in this model's own list; one that belongs to another model, or to none,
    // is refused before the selection changes.
    if (pages == nullptr || pages->IndexOfPage(page) < 0) Fail(PD_ERROR_GENERIC);
    pages->SetSelectedPage(page);
  });
}

// Wraps the pointer as it is, without any check or change of owner. Null gives a null reference.
PDModelRef PDModelFromExisting(void* model) { return PDModelRef{model}; }

// --- texts and identity ----------------------------------------------------------------------------

PDResult PDModelGetName(PDModelRef model, PDStringRef* name) {
  PD_MODEL_CONTENTS_USE_FRAME;
  return GetText(model, name, [](CPlandrixModel& m) { return m.GetName(); });
}

PDResult PDModelSetName(PDModelRef model, const char* name) {
  PD_MODEL_CONTENTS_USE_FRAME;
  return Run([&] {
    CheckSubject(model);
    CheckInput(name);
    ModelOf(model)->SetName(TextFromUtf8(name));
  });
}

PDResult PDModelGetDescription(PDModelRef model, PDStringRef* description) {
  PD_MODEL_CONTENTS_USE_FRAME;
  return GetText(model, description, [](CPlandrixModel& m) { return m.GetDescription(); });
}

PDResult PDModelSetDescription(PDModelRef model, const char* description) {
  PD_MODEL_CONTENTS_USE_FRAME;
  return Run([&] {
    // The text is checked before the model, the other way round from PDModelSetName, so with both
    // missing the error for the text is returned.
    CheckInput(description);
    CheckSubject(model);
    ModelOf(model)->SetDescription(TextFromUtf8(description));
  });
}

PDResult PDModelGetTitle(PDModelRef model, PDStringRef* title) {
  PD_MODEL_CONTENTS_USE_FRAME;
  return GetText(model, title, [](CPlandrixModel& m) { return m.GetTitle(); });
}

PDResult PDModelGetPath(PDModelRef model, PDStringRef* path) {
  PD_MODEL_CONTENTS_USE_FRAME;
  return GetText(model, path, [](CPlandrixModel& m) { return m.GetPath(); });
}

PDResult PDModelGetGuid(PDModelRef model, PDStringRef* guid) {
  PD_MODEL_CONTENTS_USE_FRAME;
  return GetText(model, guid, [](CPlandrixModel& m) {
    // A model without an identity gets one on the first request and keeps it, so later calls
    // return the same text. This getter may therefore change the model.
    if (kestor::utils::IsNullGuid(m.GetGuid())) {
      kestor::utils::GUID fresh{};
      if (kestor::utils::CreateGuid(fresh) != 0) Fail(PD_ERROR_GENERIC);
      m.SetGuid(fresh);
    }
    return GetGuidText(m.GetGuid());
  });
}

// --- units and geographic reference ----------------------------------------------------------------

PDResult PDModelGetUnits(PDModelRef model, PDModelUnits* units) {
  PD_MODEL_CONTENTS_USE_FRAME;
  return GetPart(model, units, [](CPlandrixModel& m) {
    const COptionsManager* options = m.GetOptionsManager();
    const COptionsProvider* provider = options != nullptr ? options->GetProvider(u"UnitsOptions") : nullptr;
    if (provider == nullptr) Fail(PD_ERROR_GENERIC);
    // Read in its own statement so that the unit is always read ahead of the format. Both options
    // must be readable, even where the format alone decides the answer.
    const int32_t unit = ReadUnitsOption(*provider, u"LengthUnit");
    return UnitsOf(unit, ReadUnitsOption(*provider, u"LengthFormat"));
  });
}

PDResult PDModelGetLengthFormatter(PDModelRef model, PDLengthFormatterRef* formatter) {
  PD_MODEL_CONTENTS_USE_FRAME;
  return Run([&] {
    CheckSubject(model);
    CheckInterfaceOutput(formatter);
    *ObjectOf<kestor::utils::LengthFormatter>(*formatter) = GetModelUnitsInfo(ModelOf(model));
  });
}

PDResult PDModelIsGeoReferenced(PDModelRef model, bool* is_geo_ref) {
  PD_MODEL_CONTENTS_USE_FRAME;
  return GetPart(model, is_geo_ref, [](CPlandrixModel& m) { return m.UsesGeoReferencing(); });
}

PDResult PDModelSetGeoReference(PDModelRef model, double latitude, double longitude, double z_value,
                                bool is_z_value_centered, bool is_on_ocean_floor) {
  PD_MODEL_CONTENTS_USE_FRAME;
  return Run([&] {
    CheckSubject(model);
    // Both bounds are allowed, so a latitude of 90 and a longitude of -180 pass. NaN fails the
    // comparison and is refused. The test must come before the place is built from the numbers.
    if (!IsWithin(latitude, -90.0, 90.0) || !IsWithin(longitude, -180.0, 180.0)) Fail(PD_ERROR_INVALID_INPUT);
    const kestor::geoutils::UTMReference place(latitude, longitude, true);
    ModelOf(model)->SetGeoReference(place, z_value, is_z_value_centered, is_on_ocean_floor);
  });
}

PDResult PDModelGetNorthCorrection(PDModelRef model, double* north_correction) {
  PD_MODEL_CONTENTS_USE_FRAME;
  return GetPart(model, north_correction, [](CPlandrixModel& m) {
    const CShadowInfo* shadow = m.GetShadowInfo();
    if (shadow == nullptr) Fail(PD_ERROR_GENERIC);
    // The correction is the north angle turned the other way and brought above zero. An angle of
    // 30 gives -30 and so 330, while an angle of -30 gives 30 directly. One full turn is added at
    // most once.
    const double correction = -shadow->GetNorthAngle();
    return correction < 0.0 ? correction + 360.0 : correction;
  });
}

PDResult PDModelGetInstancePathByPid(PDModelRef model, PDStringRef pid_path, PDInstancePathRef* instance_path) {
  PD_MODEL_CONTENTS_USE_FRAME;
  return Run([&] {
    CheckSubject(model);
    CheckSubject(pid_path);
    CheckInterfaceOutput(instance_path);
    // Parses straight into the caller's path object, before the result code is looked at, so
    // callers should not rely on its earlier content after a failure.
    const int32_t resolved = ModelOf(model)->ParsePidPath(*TextAt(pid_path), *ObjectOf<CInstancePath>(*instance_path));
    // The parser's codes become API results: -4 means no data, -1 partial success, 0 success, and
    // any other value a generic error.
    if (resolved == -4) Fail(PD_ERROR_NO_DATA);
    if (resolved == -1) Fail(PD_ERROR_PARTIAL_SUCCESS);
    if (resolved != 0) Fail(PD_ERROR_GENERIC);
  });
}

}  // extern "C"

#undef PD_MODEL_CONTENTS_USE_FRAME
