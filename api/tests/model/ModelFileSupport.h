/*
 * Gives model tests the library calls, files and instance paths they work with. ModelFunctions
 * holds the function pointers, which a test calls with file names it takes from a TempFolder. The
 * byte and text helpers read and write such files directly, so that a test can damage a model file
 * or compare it. PidPaths turns persistent-id texts into instance paths and back. TempFolder and
 * PidPaths clean up in their destructors, so they must outlive each use of the files and paths
 * they gave out.
 */
#pragma once
// The model functions of the opened library, a private folder for the files of one test, and
// file helpers.

#include "Entity.h"
#include "UString.h"
#include "ValueTables.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace model_file_support {

// Texts and persistent ids of the models the tests build through the layers.
inline kestor::utils::kestor_ustring U(const char* text) { return kestor::utils::kestor_ustring::FromUtf8(text); }
// The entity is dereferenced unchecked, so it must not be null.
inline std::string Pid(const CEntity* entity) { return std::to_string(entity->GetPersistentId()); }

// Each pointer takes its type from the declared function, so a changed signature shows up where a
// test calls it.
struct ModelFunctions {
  decltype(&PDModelCreate) create = PD_VALUE_FUNCTION(PDModelCreate);
  decltype(&PDModelCreateFromFile) fromFile = PD_VALUE_FUNCTION(PDModelCreateFromFile);
  decltype(&PDModelCreateFromBuffer) fromBuffer = PD_VALUE_FUNCTION(PDModelCreateFromBuffer);
  decltype(&PDModelGetVersion) version = PD_VALUE_FUNCTION(PDModelGetVersion);
  decltype(&PDModelSaveToFile) save = PD_VALUE_FUNCTION(PDModelSaveToFile);
  decltype(&PDModelSaveToFileWithVersion) saveWithVersion = PD_VALUE_FUNCTION(PDModelSaveToFileWithVersion);
  decltype(&PDModelRelease) release = PD_VALUE_FUNCTION(PDModelRelease);

  // "major.minor.build", or "code N" when the call fails.
  std::string Version(PDModelRef model) const {
    // A call that reported success without writing its outputs would give "-1.-1.-1", which equals
    // no version a test expects.
    int32_t major = -1, minor = -1, build = -1;
    const PDResult code = version(model, &major, &minor, &build);
    if (code != PD_ERROR_NONE) return "code " + std::to_string(code);
    return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(build);
  }
};

// A new folder under the temporary folder, removed with everything in it at the end.
class TempFolder {
 public:
  TempFolder() {
    const char* base = std::getenv("TMPDIR");
    // An unset and an empty TMPDIR both fall back to /tmp. mkdtemp replaces the six X in place, so
    // the pattern has to be a writable string.
    std::string pattern = std::string(base != nullptr && *base != 0 ? base : "/tmp") + "/pd-model-XXXXXX";
    // The path stays empty when no folder could be made, and the destructor then removes nothing.
    if (::mkdtemp(pattern.data()) != nullptr) m_path = pattern;
  }
  ~TempFolder() {
    if (!m_path.empty()) Remove(m_path);
  }
  // A copy would remove the same folder a second time, while the other object may still use it.
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::string& Path() const noexcept { return m_path; }
  std::string operator/(const std::string& name) const { return m_path + "/" + name; }

 private:
  static void Remove(const std::string& path) {
    struct stat status {};
    // lstat does not follow symbolic links, so a link is unlinked itself and the folder it points
    // to keeps its content.
    if (::lstat(path.c_str(), &status) != 0) return;
    if (S_ISDIR(status.st_mode)) {
      ::chmod(path.c_str(), 0700);
      // rmdir takes only empty folders, so the entries go first. The mode is widened before that,
      // because a test may have left a folder that cannot be listed or changed.
      for (const std::string& name : Names(path)) Remove(path + "/" + name);
      ::rmdir(path.c_str());
    } else {
      ::unlink(path.c_str());
    }
  }

 public:
  // The entries of a folder, without "." and "..".
  static std::set<std::string> Names(const std::string& folder) {
    // The set sorts the names, so a comparison does not depend on the order readdir returns. A
    // folder that cannot be opened gives an empty set, the same as an empty folder.
    std::set<std::string> names;
    if (DIR* dir = ::opendir(folder.c_str())) {
      while (dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.insert(name);
      }
      ::closedir(dir);
    }
    return names;
  }

 private:
  std::string m_path;
};

using Bytes = std::vector<uint8_t>;

inline Bytes ReadBytes(const std::string& path) {
  // A file that cannot be opened gives no bytes, the same as a file of zero length.
  std::ifstream file(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

inline bool WriteBytes(const std::string& path, const Bytes& bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(file);
}

inline bool WriteText(const std::string& path, const std::string& text) {
  return WriteBytes(path, Bytes(text.begin(), text.end()));
}

inline mode_t ModeOf(const std::string& path) {
  struct stat status {};
  // 0 means that stat failed; an existing file has at least its type bits set. The type bits are
  // returned too, so callers mask with 0777 to compare permissions.
  return ::stat(path.c_str(), &status) == 0 ? status.st_mode : 0;
}

// Instance paths of an opened model, resolved from persistent-id texts ("12.40.7"); every path
// made or kept here is released at the end.
class PidPaths {
 public:
  PidPaths() = default;
  ~PidPaths() {
    for (PDInstancePathRef& path : m_paths) EXPECT_EQ(PD_VALUE_FUNCTION(PDInstancePathRelease)(&path), PD_ERROR_NONE);
  }
  // Two owners of the same handles would release each path twice.
  PidPaths(const PidPaths&) = delete;
  PidPaths& operator=(const PidPaths&) = delete;

  PDInstancePathRef New() {
    PDInstancePathRef path{nullptr};
    EXPECT_EQ(PD_VALUE_FUNCTION(PDInstancePathCreate)(&path), PD_ERROR_NONE);
    return Keep(path);
  }
  // Takes over the release of the path, so the caller must not release it as well.
  PDInstancePathRef Keep(PDInstancePathRef path) {
    m_paths.push_back(path);
    return path;
  }
  PDInstancePathRef Of(PDModelRef model, const std::string& text) {
    // The path is kept before the lookup, so it is released even when the text resolves to
    // nothing.
    PDInstancePathRef path = New();
    PDStringRef string{nullptr};
    EXPECT_EQ(PD_VALUE_FUNCTION(PDStringCreateFromUTF8)(&string, text.c_str()), PD_ERROR_NONE);
    EXPECT_EQ(PD_VALUE_FUNCTION(PDModelGetInstancePathByPid)(model, string, &path), PD_ERROR_NONE) << text;
    PD_VALUE_FUNCTION(PDStringRelease)(&string);
    return path;
  }
  // The path's persistent-id text (cut to a depth when one is given), or "code N".
  static std::string Text(PDInstancePathRef path, int depth = -1) {
    PDStringRef string{nullptr};
    EXPECT_EQ(PD_VALUE_FUNCTION(PDStringCreate)(&string), PD_ERROR_NONE);
    // Any negative depth asks for the whole path; 0 and above go to the call that takes a depth.
    const PDResult code = depth < 0 ? PD_VALUE_FUNCTION(PDInstancePathGetPersistentID)(path, &string)
                                    : PD_VALUE_FUNCTION(PDInstancePathGetPersistentIDAtDepth)(
                                          path, static_cast<size_t>(depth), &string);
    std::string text = code == PD_ERROR_NONE ? value_tables::Utf8Of(string) : "code " + std::to_string(code);
    PD_VALUE_FUNCTION(PDStringRelease)(&string);
    return text;
  }

 private:
  std::vector<PDInstancePathRef> m_paths;
};

}  // namespace model_file_support
