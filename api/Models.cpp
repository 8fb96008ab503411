// Models: creation, loading from a file or a buffer, the version record, saving in a chosen
// file-format version and release.
#include "Models.h"

#include "ApiFrame.h"
#include "Component.h"
#include "ComponentDefinitionBase.h"
#include "FileFormatVersion.h"
#include "FileSystem.h"
#include "Guid.h"
#include "MemFile.h"
#include "ModelContext.h"
#include "NotificationCenter.h"
#include "Path.h"
#include "PlandrixModel.h"
#include "StateManager.h"
#include "UndoRecording.h"
#include "Validity.h"
#include "VertexNormals.h"
#include "plandrix/PDModel.h"

#include <cstring>
#include <limits>
#include <memory>
#include <utility>

namespace plandrix::pdapi {

using kestor::utils::kestor_ustring;

namespace models_detail {

// Operation number of the creation of an empty model.
constexpr int32_t kCreateModelOperation = 92;

// Destroys a model that is not handed out, through its own release (undo recording suspended).
struct ModelReleaser {
  void operator()(CPlandrixModel* model) const noexcept { model->Release(); }
};
using OwnedModel = std::unique_ptr<CPlandrixModel, ModelReleaser>;

// The validity check runs for the loader only; the switch is put back however the loader ends.
class ValidityCheckScope {
 public:
  ValidityCheckScope() noexcept : m_wasSkipped(IsValiditySkipped()) { SetValiditySkipped(false); }
  ~ValidityCheckScope() { SetValiditySkipped(m_wasSkipped); }
  ValidityCheckScope(const ValidityCheckScope&) = delete;
  ValidityCheckScope& operator=(const ValidityCheckScope&) = delete;

 private:
  bool m_wasSkipped;
};

// The loading flag is cleared however the loader ends.
class InterfaceLoadScope {
 public:
  explicit InterfaceLoadScope(CPlandrixModel& model) noexcept : m_model(model) { m_model.SetLoadingThroughInterface(true); }
  ~InterfaceLoadScope() { m_model.SetLoadingThroughInterface(false); }
  InterfaceLoadScope(const InterfaceLoadScope&) = delete;
  InterfaceLoadScope& operator=(const InterfaceLoadScope&) = delete;

 private:
  CPlandrixModel& m_model;
};

// Puts the model's version record back unless the file was written.
struct VersionRecordScope {
  explicit VersionRecordScope(CPlandrixModel& m) noexcept : model(m), previous(m.GetVersion()) {}
  ~VersionRecordScope() {
    if (!written) model.SetVersion(previous);
  }
  VersionRecordScope(const VersionRecordScope&) = delete;
  VersionRecordScope& operator=(const VersionRecordScope&) = delete;

  CPlandrixModel& model;
  kestor::mfc::CVersionInfo previous;
  bool written = false;
};

bool LoadFromPath(CPlandrixModel& model, const kestor_ustring& path) { return model.LoadFromPath(path); }
bool LoadFromFile(CPlandrixModel& model, kestor::mfc::CFile& file) { return model.LoadFromFile(file); }

}  // namespace models_detail

PDModelRef ModelRef(CPlandrixModel* model) noexcept { return PDModelRef{static_cast<CModelContext*>(model)}; }

CPlandrixModel* ModelOf(PDModelRef reference) noexcept {
  return static_cast<CPlandrixModel*>(static_cast<CModelContext*>(reference.ptr));
}

int32_t ToFileFormatVersion(uint32_t version) noexcept {
  static constexpr int32_t kVersions[] = {3000, 4000, 5000, 6000, 7000, 8000, 13000, 14000, 15000, 16000, 17000, 18000};
  return version < std::size(kVersions) ? kVersions[version] : kestor::mfc::kCurrentFileFormatVersion;
}

void SetModelNameFromPath(CPlandrixModel& model) {
  model.SetTitle(model.GetPath().empty() ? kestor_ustring() : kestor::utils::GetPathFileName(model.GetPath(), false));
}

void RebuildVertexNormals(CComponent& component) {
  VertexNormalCache* cache = component.GetVertexNormalCache();
  cache->valid = false;
  cache->normals.clear();
  BuildVertexNormals(*cache, component);
}

PDResult CreateModelWithLoader(PDModelRef* model, ModelLoader loader) noexcept {
  // The loader goes on every return, after the scopes have closed.
  ModelLoader owned = std::move(loader);
  return Run([&]() -> PDResult {
    CheckCreate(model);
    StateManager lock(StateManager::kWrite);
    NotificationSuspendScope quiet;
    UndoRecordingSuspendScope noUndo;
    models_detail::OwnedModel created(new CPlandrixModel(false));
    bool read = false;
    {
      models_detail::InterfaceLoadScope loading(*created);
      models_detail::ValidityCheckScope checked;
      read = owned(*created);
    }
    if (!read) return PD_ERROR_SERIALIZATION;
    if (created->GetLoadStatus() == CPlandrixModel::kNotAModel) return PD_ERROR_MODEL_INVALID;
    if (created->GetLoadStatus() == CPlandrixModel::kNewerFile) return PD_ERROR_MODEL_VERSION;
    if (CComponent* root = created->GetRoot()) {
      RebuildVertexNormals(*root);
      for (CComponentDefinitionBase* definition : root->GetListedDefinitions()) {
        if (definition != nullptr) RebuildVertexNormals(*definition);
      }
    }
    SetModelNameFromPath(*created);
    *model = ModelRef(created.release());
    return PD_ERROR_NONE;
  });
}

bool SaveModelToPath(CPlandrixModel& model, const kestor_ustring& path) { return model.SaveToPath(path); }

PDResult SaveModelWithVersion(CPlandrixModel& model, const char* utf8Path, uint32_t version,
                              const ModelSaver& saver) {
  StateManager lock(StateManager::kWrite);
  kestor::utils::GUID guid{};
  kestor::utils::CreateGuid(guid);
  model.SetGuid(guid);
  // The writer takes the record of the version it writes; a save that did not write the file
  // leaves the model with the record it had.
  models_detail::VersionRecordScope record(model);
  {
    // A save that fails or throws must not leave an old target in force for later saves, loads
    // and new models.
    kestor::mfc::FileFormatVersionScope target(ToFileFormatVersion(version));
    record.written = saver(model, kestor_ustring::FromUtf8(utf8Path));
  }
  if (!record.written) return PD_ERROR_SERIALIZATION;
  model.SetPath(kestor_ustring::FromUtf8(utf8Path));
  SetModelNameFromPath(model);
  return PD_ERROR_NONE;
}

}  // namespace plandrix::pdapi

// The exported functions name the frame through this one using-directive inside each body.
#define PD_MODELS_USE_FRAME \
  using namespace plandrix::pdapi; \
  using kestor::utils::kestor_ustring

extern "C" {

PDResult PDModelCreate(PDModelRef* model) {
  PD_MODELS_USE_FRAME;
  return Run([&] {
    CheckCreate(model);
    ModifyScope scope(models_detail::kCreateModelOperation);
    *model = ModelRef(new CPlandrixModel(false));
  });
}

PDResult PDModelCreateFromFile(PDModelRef* model, const char* file_path) {
  PD_MODELS_USE_FRAME;
  return Run([&]() -> PDResult {
    CheckInput(file_path);
    kestor_ustring path = kestor_ustring::FromUtf8(file_path);
    if (path.empty()) Fail(PD_ERROR_SERIALIZATION);
    return CreateModelWithLoader(model, [path = std::move(path)](CPlandrixModel& created) {
      return models_detail::LoadFromPath(created, path);
    });
  });
}

PDResult PDModelCreateFromBuffer(PDModelRef* model, const uint8_t* buffer, size_t buffer_size) {
  PD_MODELS_USE_FRAME;
  return Run([&]() -> PDResult {
    CheckInput(buffer);
    // The memory file counts in 32 bits: a larger buffer is refused, never cut.
    if (buffer_size == 0 || buffer_size > std::numeric_limits<uint32_t>::max()) Fail(PD_ERROR_SERIALIZATION);
    // Read in place: grow step 0 makes the caller's bytes the content, never grown or freed.
    auto file = std::make_shared<kestor::mfc::CMemFile>(const_cast<uint8_t*>(buffer), buffer_size, 0);
    if (file->GetLength() == 0) Fail(PD_ERROR_SERIALIZATION);
    return CreateModelWithLoader(model, [file](CPlandrixModel& created) {
      return models_detail::LoadFromFile(created, *file);
    });
  });
}

PDResult PDModelGetVersion(PDModelRef model, int32_t* major, int32_t* minor, int32_t* build) {
  PD_MODELS_USE_FRAME;
  return Run([&] {
    CheckSubject(model);
    CheckOutput(major);
    CheckOutput(minor);
    CheckOutput(build);
    const kestor::mfc::CVersionInfo& version = ModelOf(model)->GetVersion();
    *major = version.GetMajor();
    *minor = version.GetMinor();
    *build = version.GetBuild();
  });
}

PDResult PDModelSaveToFile(PDModelRef model, const char* file_path) {
  return PDModelSaveToFileWithVersion(model, file_path, PDModelVersion_PD2019);
}

PDResult PDModelSaveToFileWithVersion(PDModelRef model, const char* file_path, PDModelVersion version) {
  PD_MODELS_USE_FRAME;
  return Run([&] {
    CheckSubject(model);
    CheckInput(file_path);
    // The caller's 32 bits as they are: a C caller may pass any value, not only an enumerator.
    uint32_t index = 0;
    static_assert(sizeof index == sizeof version);
    std::memcpy(&index, &version, sizeof index);
    if (index > PDModelVersion_PD2019) Fail(PD_ERROR_MODEL_VERSION);
    // Read by its mode bits, so that a read-only file is refused whoever runs the save.
    const kestor_ustring target = kestor_ustring::FromUtf8(file_path);
    if (kestor::utils::FileExists(target) && !kestor::utils::IsWritable(target)) Fail(PD_ERROR_SERIALIZATION);
    return SaveModelWithVersion(*ModelOf(model), file_path, index, SaveModelToPath);
  });
}

PDResult PDModelRelease(PDModelRef* model) {
  PD_MODELS_USE_FRAME;
  return Run([&] {
    CheckRelease(model);
    plandrix::StateManager lock(plandrix::StateManager::kWrite);
    NotificationSuspendScope quiet;
    ModelOf(*model)->Release();
    model->ptr = nullptr;
  });
}

}  // extern "C"

#undef PD_MODELS_USE_FRAME
