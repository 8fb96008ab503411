#include "FuzzTargets.h"

#include "plandrix/PDModel.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace kestor::fuzz {

namespace model_interface_target_detail {

namespace fs = std::filesystem;

// One folder per process for the files the target saves; the library's temporary files go
// beside them. It goes when the process ends.
fs::path g_saveFolder;

void RemoveSaveFolder() {
  std::error_code error;
  fs::remove_all(g_saveFolder, error);
}

const fs::path& SaveFolder() {
  static const bool made = [] {
    const char* base = std::getenv("TMPDIR");
    std::string pattern =
        std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/pd_fuzz_model_interface_XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) Fail("no temporary folder");
    g_saveFolder = pattern;
    std::atexit(RemoveSaveFolder);
    return true;
  }();
  (void)made;
  return g_saveFolder;
}

// What a load may answer for any input.
bool IsLoadResult(PDResult result) {
  return result == PD_ERROR_NONE || result == PD_ERROR_SERIALIZATION || result == PD_ERROR_MODEL_INVALID ||
         result == PD_ERROR_MODEL_VERSION;
}

}  // namespace model_interface_target_detail

void LoadModelThroughInterface(const uint8_t* data, std::size_t size) {
  namespace detail = model_interface_target_detail;
  // The caller's bytes are read in place; an empty input still needs an address.
  static const uint8_t kNoByte = 0;
  PDModelRef model{nullptr};
  const PDResult loaded = PDModelCreateFromBuffer(&model, size == 0 ? &kNoByte : data, size);
  if (!detail::IsLoadResult(loaded)) Fail("a load answered a code no input may cause");
  if (loaded != PD_ERROR_NONE) {
    if (model.ptr != nullptr) Fail("a refused load handed out a model");
    return;
  }
  if (model.ptr == nullptr) Fail("a load reported success without a model");
  // What the library read it must write in every version, and read back.
  const std::string path = (detail::SaveFolder() / "saved.plm").string();
  for (uint32_t index = PDModelVersion_PD3; index <= PDModelVersion_PD2019; ++index) {
    if (PDModelSaveToFileWithVersion(model, path.c_str(), static_cast<PDModelVersion>(index)) != PD_ERROR_NONE) {
      Fail("a loaded model could not be saved");
    }
    PDModelRef again{nullptr};
    if (PDModelCreateFromFile(&again, path.c_str()) != PD_ERROR_NONE) Fail("a saved model did not load again");
    int32_t major = 0, minor = 0, build = 0;
    if (PDModelGetVersion(again, &major, &minor, &build) != PD_ERROR_NONE) Fail("no version record");
    const int32_t expected = index < PDModelVersion_PD2013 ? static_cast<int32_t>(index) + 3
                                                           : static_cast<int32_t>(index) + 7;
    if (major != expected) Fail("the saved file carries another version");
    if (PDModelRelease(&again) != PD_ERROR_NONE) Fail("a release failed");
  }
  if (PDModelRelease(&model) != PD_ERROR_NONE) Fail("a release failed");
  std::error_code error;
  std::filesystem::remove(path, error);
  if (!std::filesystem::is_empty(detail::SaveFolder(), error)) Fail("a save left a file behind");
}

}  // namespace kestor::fuzz
