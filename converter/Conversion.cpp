/*
 * Converts a model file to another file version through library entries looked up at run time, and
 * reports the outcome both as a bool and as a finer result code. A conversion checks its arguments
 * and the entries first, then loads, reads the source version for the usage counts, saves and
 * releases the model. Only after a successful save can the target's folder be opened, through a
 * replaceable launcher shared by the whole process.
 */
#include "PdConvert.h"

#include "ModelLibrary.h"
#include "ProcessLauncher.h"
#include "UsageStats.h"
#include "Utility.h"

#include <utility>

namespace pdcvt {

namespace conversion_detail {

// Empty by default, in which case the program is really launched; a launcher set here receives the
// arguments instead.
FileManagerLauncher g_launcher;

// The folder that holds the target, made explicit so that no folder name can read as an
// option of the file manager.
std::string FolderOf(const std::string& target) {
  const std::size_t slash = target.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  // The slash is past position 0 here, so the folder is never empty and front() is valid. A
  // relative "-x/a" becomes "./-x", while "/tmp/a" stays "/tmp".
  std::string folder = target.substr(0, slash);
  return folder.front() == '/' ? folder : "./" + folder;
}

void OpenFileManagerAt(const std::string& target) {
  const std::vector<std::string> arguments = {"xdg-open", FolderOf(target)};
  if (g_launcher) {
    g_launcher(arguments);
  } else {
    kestor::host::LaunchProgram(arguments);
  }
}

ConversionResult LoadFailure(PDResult loaded) {
  switch (loaded) {
    case PD_ERROR_SERIALIZATION: return ConversionResult::kCannotRead;
    case PD_ERROR_MODEL_INVALID: return ConversionResult::kNotAModel;
    case PD_ERROR_MODEL_VERSION: return ConversionResult::kNewerVersion;
    // Codes without a result of their own end as the general failure.
    default: return ConversionResult::kFailed;
  }
}

}  // namespace conversion_detail

void SetFileManagerLauncher(FileManagerLauncher launcher) { conversion_detail::g_launcher = std::move(launcher); }

const char* cPdConvert::GetVersionName(int row) const {
  return row >= 0 && row < kVersionCount ? kVersionTable[row].name : nullptr;
}

bool cPdConvert::ConvertModel(const char* source, const char* target, int row, bool openExplorer,
                              ConversionResult* result) {
  ConversionResult ignored = ConversionResult::kFailed;
  // Later code can write the outcome unconditionally: without a result pointer it lands in the
  // local. It is set to failure first, so rejected arguments report that too.
  ConversionResult& outcome = result != nullptr ? *result : ignored;
  outcome = ConversionResult::kFailed;
  if (source == nullptr || target == nullptr || row < 0 || row >= kVersionCount) return false;
  // A missing library or entry fails as a failed load does: nothing is called through null.
  const auto createFromFile = PDCVT_BOUND(PDModelCreateFromFile);
  const auto getVersion = PDCVT_BOUND(PDModelGetVersion);
  const auto saveWithVersion = PDCVT_BOUND(PDModelSaveToFileWithVersion);
  const auto release = PDCVT_BOUND(PDModelRelease);
  // All four entries are checked before the first call, so a model is never loaded that could not
  // be saved or released.
  if (createFromFile == nullptr || getVersion == nullptr || saveWithVersion == nullptr || release == nullptr) {
    outcome = ConversionResult::kNoLibrary;
    return false;
  }

  const std::string sourceUtf8 = AnsiToUtf8(source);
  const std::string targetUtf8 = AnsiToUtf8(target);
  PDModelRef model{nullptr};
  const PDResult loaded = createFromFile(&model, sourceUtf8.c_str());
  if (loaded != PD_ERROR_NONE) {
    outcome = conversion_detail::LoadFailure(loaded);
    return false;
  }

  int32_t major = 0;
  int32_t minor = 0;
  int32_t build = 0;
  // The version serves the usage count only, so failing to read it does not stop the conversion.
  // Just the major number is compared, and one missing from the table counts nothing.
  if (getVersion(model, &major, &minor, &build) == PD_ERROR_NONE) {
    for (int at = 0; at < kVersionCount; ++at) {
      if (kVersionTable[at].major == major) {
        CountUsageEvent(kEventSourceVersionBase + at, 1);
        break;
      }
    }
  }
  // The row is cast directly to the library's version value, so the order of the version table
  // must match that enumeration.
  const PDResult saved = saveWithVersion(model, targetUtf8.c_str(), static_cast<PDModelVersion>(row));
  CountUsageEvent(kEventTargetVersionBase + row, 1);
  release(&model);
  AddRecentFile(source);
  outcome = saved == PD_ERROR_NONE ? ConversionResult::kConverted : ConversionResult::kCannotWrite;
  if (openExplorer && saved == PD_ERROR_NONE) conversion_detail::OpenFileManagerAt(target);
  return saved == PD_ERROR_NONE;
}

}  // namespace pdcvt
