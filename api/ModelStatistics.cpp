// The counts of a model's entities by kind.
#include "ApiFrame.h"
#include "ComponentStatistics.h"
#include "Models.h"
#include "PlandrixModel.h"
#include "plandrix/PDModel.h"

extern "C" {

// Runs one CComponentStatistics computation from the model's root component and copies eight of
// its counts into the caller's structure.
PDResult PDModelGetStatistics(PDModelRef model, PDModelStatistics* statistics) {
  using namespace plandrix::pdapi;
  return Run([&] {
    CheckSubject(model);
    CheckOutput(statistics);
    *statistics = PDModelStatistics{};
    CComponent* root = ModelOf(model)->GetRoot();
    // A model without a root is an error, not an empty model; the caller then has the zeros
    // written above.
    if (root == nullptr) Fail(PD_ERROR_GENERIC);
    CComponentStatistics counts(true);
    counts.Compute(root, true);
    const auto count = [&](int32_t kind) { return counts.GetCount(kind, true); };
    // Filled apart and copied out in one assignment, so a failure while counting cannot leave the
    // caller a partly filled record.
    PDModelStatistics filled{};
    filled.edges = count(CComponentStatistics::kEdges);
    filled.faces = count(CComponentStatistics::kFaces);
    filled.component_instances = count(CComponentStatistics::kComponentInstances);
    filled.groups = count(CComponentStatistics::kGroups);
    filled.images = count(CComponentStatistics::kImages);
    filled.component_definitions = count(CComponentStatistics::kComponentDefinitions);
    filled.layers = count(CComponentStatistics::kLayers);
    filled.materials = count(CComponentStatistics::kMaterials);
    *statistics = filled;
  });
}

}  // extern "C"
