#pragma once
// Model files made and read back through the model library the converter binds (loaded from the
// build folder when it is not, and left loaded).

#include "ModelLibrary.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>

namespace converter_test {

// An empty model written at the path.
inline void WriteModel(const std::string& path) {
  ASSERT_NE(pdcvt::LoadModelLibraryFrom(PDCVT_TEST_LIBRARY_FOLDER), nullptr);
  pdcvt::BindModelLibrary();
  PDModelRef model{nullptr};
  ASSERT_EQ(PDCVT_BOUND(PDModelCreate)(&model), PD_ERROR_NONE);
  ASSERT_EQ(PDCVT_BOUND(PDModelSaveToFile)(model, path.c_str()), PD_ERROR_NONE);
  PDCVT_BOUND(PDModelRelease)(&model);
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
