/*
 * Loads a model from memory and, when that succeeds, stores it at each writable version and loads
 * every result into a new model. The first load must also leave the process-wide state in order:
 * no active model, no file path, no current class-version map, and undo recording as it was. The
 * temporary folder is set up before any of this, because loading may already use it.
 */
#include "Archive.h"
#include "DebugOutput.h"
#include "FileFormatVersion.h"
#include "FuzzTargets.h"
#include "MemFile.h"
#include "PlandrixModel.h"
#include "UndoRecording.h"

#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace kestor::fuzz {

namespace model_target_detail {

// Schemas rebuilt from stored packages pass through temporary files: one folder per process.
void UseOwnTemporaryFolder() {
  // The initialiser runs once; repeated for each input, it would nest every new folder in the one
  // before, since TMPDIR is replaced.
  static const bool made = [] {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/pd_fuzz_model_XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) Fail("no temporary folder");
    ::setenv("TMPDIR", pattern.c_str(), 1);
    return true;
  }();
  (void)made;
}

// The model written at a version through its own Serialize, as a save writes it; empty when the
// store threw.
bool Store(CPlandrixModel& model, int32_t version, std::vector<uint8_t>& bytes) {
  // The version is process-wide. This function does not set it back itself, but checks after the
  // store that it is the current one again.
  mfc::SetFileFormatVersion(version);
  mfc::CMemFile file;
  try {
    mfc::CArchive archive(&file, mfc::CArchive::kStore);
    model.Serialize(archive);
    // Closing flushes what the archive still buffers, so it comes before the length is taken, and
    // inside the try because the flush can throw too.
    archive.Close();
  } catch (mfc::CException* e) {
    e->Delete();
    return false;
  }
  if (mfc::GetFileFormatVersion() != mfc::kCurrentFileFormatVersion) Fail("a store left the target version behind");
  bytes.resize(file.GetLength());
  // Storing leaves the position at the end, where a read would give nothing.
  file.Seek(0, mfc::CFile::kBegin);
  if (file.Read(bytes.data(), static_cast<uint32_t>(bytes.size())) != bytes.size()) Fail("a stored model cannot be read back from memory");
  return true;
}

bool Load(CPlandrixModel& model, std::vector<uint8_t>& bytes) {
  mfc::CMemFile file(bytes.data(), bytes.size());
  return model.LoadFromFile(file);
}

}  // namespace model_target_detail

void LoadModel(const uint8_t* data, std::size_t size) {
  namespace detail = model_target_detail;
  detail::UseOwnTemporaryFolder();
  utils::SetTraceSilent(true);
  std::vector<uint8_t> input(data, data + size);
  auto* model = new CPlandrixModel;
  const bool recording = IsUndoRecordingOn();
  const bool loaded = detail::Load(*model, input);
  if (GetActivePlandrixModel() != nullptr) Fail("a load left its model active");
  if (IsUndoRecordingOn() != recording) Fail("a load left undo recording changed");
  if (!CurrentModelFilePath().empty()) Fail("a load left the model file path set");
  if (mfc::GetCurrentVersionMap() != nullptr) Fail("a load left the file's class-version map current");
  // The result and the status must both report success; otherwise the model is only released.
  if (loaded && model->GetLoadStatus() == CPlandrixModel::kLoaded) {
    for (const int32_t version : mfc::WritableFileFormatVersions()) {
      std::vector<uint8_t> written;
      if (!detail::Store(*model, version, written)) Fail("a model that loaded cannot be saved");
      auto* back = new CPlandrixModel;
      if (!detail::Load(*back, written) || back->GetLoadStatus() != CPlandrixModel::kLoaded) {
        Fail("a file the library wrote does not read back");
      }
      back->Release();
    }
  }
  model->Release();
}

}  // namespace kestor::fuzz
