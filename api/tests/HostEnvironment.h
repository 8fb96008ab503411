#pragma once
// A temporary HOME with its XDG folders and the library's own files (registry, preferences) for
// one test; every variable is put back and the folder removed afterwards.

#include "../../platform/tests/support/ScopedEnvironment.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include <stdlib.h>

namespace host_environment {

using kestor::testing::ScopedVariable;

class HostEnvironment {
 public:
  HostEnvironment() {
    std::string pattern = (std::filesystem::temp_directory_path() / "pd-host-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) return;
    m_root = pattern;
    Set("HOME", m_root / "home");
    Set("XDG_CONFIG_HOME", m_root / "config");
    Set("XDG_DATA_HOME", m_root / "data");
    Set("PLANDRIX_REGISTRY_FILE", Registry());
    Set("PLANDRIX_PREFERENCES_FILE", Preferences());
  }
  ~HostEnvironment() {
    while (!m_variables.empty()) m_variables.pop_back();  // the latest first, so the first value returns
    std::error_code ignored;
    if (!m_root.empty()) std::filesystem::remove_all(m_root, ignored);
  }
  HostEnvironment(const HostEnvironment&) = delete;
  HostEnvironment& operator=(const HostEnvironment&) = delete;

  // Empty when no folder could be made.
  const std::filesystem::path& Root() const { return m_root; }
  std::filesystem::path Registry() const { return m_root / "registry.ini"; }
  std::filesystem::path Preferences() const { return m_root / "preferences.ini"; }

  void Set(const char* name, const std::filesystem::path& value) {
    m_variables.push_back(std::make_unique<ScopedVariable>(name, value.c_str()));
  }

  static void Write(const std::filesystem::path& file, const std::string& content) {
    std::error_code ignored;
    std::filesystem::create_directories(file.parent_path(), ignored);
    std::ofstream(file, std::ios::binary) << content;
  }
  // The file's bytes; empty when it cannot be read.
  static std::string Read(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }

 private:
  std::filesystem::path m_root;
  std::vector<std::unique_ptr<ScopedVariable>> m_variables;
};

}  // namespace host_environment
