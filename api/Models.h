#pragma once
// The model family's shared routines: the creator that every loading function goes through, the
// save of one file-format version, and the model reference.

#include "plandrix/PDTypes.h"

#include "UString.h"

#include <cstdint>
#include <functional>

class CComponent;
class CModelContext;
class CPlandrixModel;

namespace plandrix::pdapi {

// A model reference holds the address of the model's CModelContext part, as the host's active
// model does.
PDModelRef ModelRef(CPlandrixModel* model) noexcept;
CPlandrixModel* ModelOf(PDModelRef reference) noexcept;

// Receives the new, empty model and answers whether it was read.
using ModelLoader = std::function<bool(CPlandrixModel&)>;

// Checks the output (3, 5); then, under the write lock, with notifications suspended and undo
// recording off, makes a model, sets its loadingThroughInterface flag and runs the loader with
// the validity check enabled. A false loader gives 7, load status 1 gives 12, status 2 gives 13,
// and each destroys the model; otherwise the vertex normals of the root and of every definition
// are rebuilt, the title is taken from the path and the model is handed out. Every switch is put
// back on every return, an exception's too; the loader is destroyed before the call returns.
PDResult CreateModelWithLoader(PDModelRef* model, ModelLoader loader) noexcept;

// Writes the model at the target version, to be read by the save below.
using ModelSaver = std::function<bool(CPlandrixModel&, const kestor::utils::kestor_ustring&)>;
// The model file's own save to a path.
bool SaveModelToPath(CPlandrixModel& model, const kestor::utils::kestor_ustring& path);

// The save after its argument checks: under the write lock the model gets a new GUID, the target
// version is set for the saver and set back to 19000 however the saver ends; on success the
// model takes the target's path and title. 0 when written, else 7.
PDResult SaveModelWithVersion(CPlandrixModel& model, const char* utf8Path, uint32_t version,
                              const ModelSaver& saver);

// Index 0 to 11 by the version table; every other value 19000.
int32_t ToFileFormatVersion(uint32_t version) noexcept;

// The title becomes the file name of the model's path without its extension.
void SetModelNameFromPath(CPlandrixModel& model);

// Discards the component's smoothed vertex normals and computes them again.
void RebuildVertexNormals(CComponent& component);

}  // namespace plandrix::pdapi
