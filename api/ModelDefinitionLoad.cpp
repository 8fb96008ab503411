// Another model file brought into a model as one component definition.
#include "ApiFrame.h"
#include "ComponentDefinition.h"
#include "ComponentFileLoad.h"
#include "Models.h"
#include "PlandrixModel.h"
#include "plandrix/PDModel.h"

extern "C" {

// Passes a component file and the target model to LoadComponentFile while that model is the active
// one, and hands the resulting definition back through the caller's reference.
PDResult PDModelLoadDefinition(PDModelRef model, const char* file_path, PDComponentDefinitionRef* definition) {
  using namespace plandrix::pdapi;
  return Run([&] {
    CheckSubject(model);
    CheckInput(file_path);
    CheckCreate(definition);
    CPlandrixModel* target = ModelOf(model);
    const ActiveModelScope active(target);
    ComponentFileRequest request;
    request.source = kestor::utils::kestor_ustring::FromUtf8(file_path);
    request.path = request.source;
    request.target = target;
    const ComponentFileResult loaded = LoadComponentFile(request);
    // A definition that came back with any status other than loaded is refused too, so the
    // assignment below needs both.
    if (loaded.definition == nullptr || loaded.status != kComponentFileLoaded) Fail(PD_ERROR_SERIALIZATION);
    *definition = EntityRef<PDComponentDefinitionRef>(loaded.definition);
  });
}

}  // extern "C"
