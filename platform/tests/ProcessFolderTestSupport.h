#pragma once
// Files that the tests of the support-file search put beside the test program, and the
// environment that keeps the product folders inside a temporary folder.

#include "SystemInfoTestSupport.h"

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include <unistd.h>

namespace kestor::testing {

// Creates a file (and its missing folders) below the folder of /proc/self/exe and removes
// exactly what it created.
class FileBesideProgram {
 public:
  explicit FileBesideProgram(const std::filesystem::path& relativePath, const std::string& content = "x") {
    std::error_code error;
    const std::filesystem::path folder = std::filesystem::read_symlink("/proc/self/exe", error).parent_path();
    if (error) return;
    m_path = folder / relativePath;
    for (std::filesystem::path part = m_path.parent_path(); part != folder; part = part.parent_path()) {
      if (!std::filesystem::exists(part)) m_createdFolders.push_back(part);
    }
    std::filesystem::create_directories(m_path.parent_path(), error);
    std::ofstream(m_path, std::ios::binary) << content;
    if (!std::filesystem::exists(m_path)) m_path.clear();
  }
  ~FileBesideProgram() {
    std::error_code ignored;
    if (!m_path.empty()) std::filesystem::remove(m_path, ignored);
    for (const std::filesystem::path& folder : m_createdFolders) std::filesystem::remove(folder, ignored);
  }
  FileBesideProgram(const FileBesideProgram&) = delete;
  FileBesideProgram& operator=(const FileBesideProgram&) = delete;

  // Empty when the file could not be made.
  const std::filesystem::path& Path() const { return m_path; }

 private:
  std::filesystem::path m_path;
  std::vector<std::filesystem::path> m_createdFolders;  // deepest first
};

// A name no other test program running at the same time uses.
inline std::string UniqueName(const std::string& stem) { return stem + std::to_string(::getpid()); }

// HOME, the XDG folders and the registry store inside one temporary folder.
class ProductEnvironment {
 public:
  ProductEnvironment()
      : m_home("HOME", Make("home").c_str()),
        m_config("XDG_CONFIG_HOME", Make("config").c_str()),
        m_data("XDG_DATA_HOME", Make("data").c_str()),
        m_dataDirs("XDG_DATA_DIRS", (Make("common") + ":/usr/share").c_str()),
        m_registry("PLANDRIX_REGISTRY_FILE", (m_temp.Path() / "registry.ini").c_str()),
        m_tmp("TMPDIR", Make("tmp").c_str()) {}

  const std::filesystem::path& Root() const { return m_temp.Path(); }
  std::filesystem::path Config() const { return Root() / "config"; }
  std::filesystem::path Data() const { return Root() / "data"; }
  std::filesystem::path Common() const { return Root() / "common"; }
  void WriteRegistry(const std::string& content) const {
    std::ofstream(Root() / "registry.ini", std::ios::binary) << content;
  }

 private:
  std::string Make(const char* name) {
    const std::filesystem::path path = m_temp.Path() / name;
    std::error_code ignored;
    std::filesystem::create_directories(path, ignored);
    return path.string();
  }

  TempFolder m_temp;
  ScopedVariable m_home, m_config, m_data, m_dataDirs, m_registry, m_tmp;
};

}  // namespace kestor::testing
