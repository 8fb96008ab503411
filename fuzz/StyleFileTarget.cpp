#include "FuzzTargets.h"
#include "plandrix/PDStyle.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

namespace kestor::fuzz {

namespace style_file_target_detail {

namespace fs = std::filesystem;

// The temporary folder the process started with: other targets move TMPDIR into sandboxes of
// their own, which this one must not put anything into.
const std::string g_styleTargetBase = [] {
  const char* base = std::getenv("TMPDIR");
  return std::string(base != nullptr && *base != '\0' ? base : "/tmp");
}();

// One folder per process.
const fs::path& StyleSandbox() {
  static const fs::path root = [] {
    std::string pattern = g_styleTargetBase + "/pd_fuzz_style_XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) Fail("no temporary folder");
    return fs::path(pattern);
  }();
  return root;
}

// The reader's own temporary folders go inside the sandbox for the call.
class StyleTempFolder {
 public:
  StyleTempFolder() {
    const char* previous = std::getenv("TMPDIR");
    m_had = previous != nullptr;
    if (m_had) m_previous = previous;
    ::setenv("TMPDIR", StyleSandbox().c_str(), 1);
  }
  ~StyleTempFolder() {
    if (m_had) {
      ::setenv("TMPDIR", m_previous.c_str(), 1);
    } else {
      ::unsetenv("TMPDIR");
    }
  }
  StyleTempFolder(const StyleTempFolder&) = delete;
  StyleTempFolder& operator=(const StyleTempFolder&) = delete;

 private:
  bool m_had = false;
  std::string m_previous;
};

}  // namespace style_file_target_detail

void ReadStyleFile(const uint8_t* data, std::size_t size) {
  namespace fs = std::filesystem;
  const style_file_target_detail::StyleTempFolder temporary;
  const fs::path folder = style_file_target_detail::StyleSandbox() / "case";
  std::error_code error;
  fs::remove_all(folder, error);
  fs::create_directories(folder, error);
  const fs::path input = folder / "in.style";
  std::ofstream(input, std::ios::binary).write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));

  PDStyleRef style{nullptr};
  const PDResult read = PDStyleCreateFromFile(&style, input.string().c_str());
  if (read != PD_ERROR_NONE) {
    if (read != PD_ERROR_SERIALIZATION) Fail("a style file gave a code other than 0 or 7");
    if (style.ptr != nullptr) Fail("a refused style file left a style behind");
  } else {
    // A style that reads is written and must read again.
    const fs::path output = folder / "out.style";
    if (PDStyleSaveToFile(style, output.string().c_str()) != PD_ERROR_NONE) Fail("a read style was not written");
    PDStyleRef again{nullptr};
    if (PDStyleCreateFromFile(&again, output.string().c_str()) != PD_ERROR_NONE) Fail("a written style did not read");
    PDStyleRelease(&again);
    PDStyleRelease(&style);
  }
  // The reader writes nowhere but its own temporary folders inside the sandbox.
  for (const auto& entry : fs::directory_iterator(style_file_target_detail::StyleSandbox(), error)) {
    if (entry.path().filename() != "case" && !entry.is_directory()) Fail("the style reader left a file behind");
  }
  fs::remove_all(folder, error);
}

}  // namespace kestor::fuzz
