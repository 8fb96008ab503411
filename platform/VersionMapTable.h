#pragma once
// The class version of every persistent class in each of the thirteen file-format versions: the
// reference that the registered class-version maps start from and are held against.

#include <cstdint>
#include <span>

namespace kestor::mfc {

struct ClassVersionRow {
  // Absent from the map of that file-format version (files of that version lack the class).
  static constexpr int16_t kAbsent = -1;

  const char* className;
  // One per file-format version, in the order of WritableFileFormatVersions().
  int16_t versions[13];
};

// Sixty rows, sorted by class name.
std::span<const ClassVersionRow> ClassVersionTable() noexcept;

}  // namespace kestor::mfc
