#pragma once
// Model files made and read back through the model library the converter binds (loaded from the
// build folder when it is not, and left loaded), and what its binding table holds.

#include "ModelLibrary.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace converter_test {

// The names of the binding table whose entries are null, in binding order.
inline std::vector<std::string_view> NullEntries() {
  std::vector<std::string_view> names;
  pdcvt::model_library::ForEachEntry(pdcvt::model_library::g_entries, [&](std::string_view name, auto entry) {
    if (entry == nullptr) names.push_back(name);
  });
  return names;
}

// Names one a line, for a failure message that can be read at a glance.
inline std::string Lines(const std::vector<std::string_view>& names) {
  std::string text;
  for (std::string_view name : names) text.append("  ").append(name).append("\n");
  return text;
}

// An empty model written at the path.
inline void WriteModel(const std::string& path) {
  ASSERT_NE(pdcvt::LoadModelLibraryFrom(PDCVT_TEST_LIBRARY_FOLDER), nullptr);
  pdcvt::BindModelLibrary();
  PDModelRef model{nullptr};
  ASSERT_EQ(PDCVT_BOUND(PDModelCreate)(&model), PD_ERROR_NONE);
  ASSERT_EQ(PDCVT_BOUND(PDModelSaveToFile)(model, path.c_str()), PD_ERROR_NONE);
  PDCVT_BOUND(PDModelRelease)(&model);
}

// The model file at `path` with the first occurrence of the text `from` (stored as UTF-16, as
// the archive stores texts) replaced by `to` of the same length, written at `out`; false when
// the text is not found.
inline bool WritePatchedModel(const std::string& path, const std::string& from, const std::string& to,
                              const std::string& out) {
  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto wide = [](const std::string& text) {
    std::string units;
    for (char c : text) units.append({c, '\0'});
    return units;
  };
  const std::size_t at = bytes.find(wide(from));
  if (at == std::string::npos || from.size() != to.size()) return false;
  bytes.replace(at, 2 * to.size(), wide(to));
  std::ofstream(out, std::ios::binary) << bytes;
  return true;
}

// A model written by a newer major version, one whose head text is another's, and one cut in
// the middle, made from the model at `path`.
inline bool WriteNewerModel(const std::string& path, const std::string& out) {
  return WritePatchedModel(path, "{19.2.222}", "{20.2.222}", out);
}
inline bool WriteForeignModel(const std::string& path, const std::string& out) {
  return WritePatchedModel(path, "Plandrix Model", "Plandrix Mode!", out);
}
inline void WriteTruncatedModel(const std::string& path, const std::string& out) {
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::ofstream(out, std::ios::binary) << bytes.substr(0, bytes.size() / 2);
}

// The version record of a model file; -1s when it does not load.
inline std::array<int32_t, 3> VersionOf(const std::string& path) {
  std::array<int32_t, 3> version{-1, -1, -1};
  PDModelRef model{nullptr};
  if (PDCVT_BOUND(PDModelCreateFromFile)(&model, path.c_str()) != PD_ERROR_NONE) return version;
  PDCVT_BOUND(PDModelGetVersion)(model, &version[0], &version[1], &version[2]);
  PDCVT_BOUND(PDModelRelease)(&model);
  return version;
}

}  // namespace converter_test
