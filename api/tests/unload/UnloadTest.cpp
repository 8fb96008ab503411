// A host that loads the library, works with a model and unloads it, again and again (as a plug-in
// host may): each unload gives back the memory of the models released in it. A program of its
// own, so that the library is loaded by nothing else in the process.
#include "LoadedLibrary.h"
#include "MappedBytes.h"

#include <gtest/gtest.h>

namespace unload_test {

bool IsLoaded() {
  void* handle = dlopen(PD_API_LIBRARY, RTLD_NOW | RTLD_NOLOAD);
  if (handle != nullptr) dlclose(handle);
  return handle != nullptr;
}

using kestor::testing::MappedBytes;

// A model of a grid of n x n squares made in the loaded library, and released.
void MakeAndReleaseModel(const loaded_library::LoadedLibrary& library, int n) {
  auto create = PD_FUNCTION(library, PDModelCreate);
  auto entities = PD_FUNCTION(library, PDModelGetEntities);
  auto inputCreate = PD_FUNCTION(library, PDGeometryInputCreate);
  auto addVertex = PD_FUNCTION(library, PDGeometryInputAddVertex);
  auto addFace = PD_FUNCTION(library, PDGeometryInputAddFace);
  auto loopCreate = PD_FUNCTION(library, PDLoopInputCreate);
  auto loopAdd = PD_FUNCTION(library, PDLoopInputAddVertexIndex);
  auto fill = PD_FUNCTION(library, PDEntitiesFill);
  auto inputRelease = PD_FUNCTION(library, PDGeometryInputRelease);
  auto release = PD_FUNCTION(library, PDModelRelease);
  ASSERT_TRUE(create && entities && inputCreate && addVertex && addFace && loopCreate && loopAdd && fill &&
              inputRelease && release);
  PDModelRef model{nullptr};
  ASSERT_EQ(create(&model), PD_ERROR_NONE);
  PDEntitiesRef root{nullptr};
  ASSERT_EQ(entities(model, &root), PD_ERROR_NONE);
  PDGeometryInputRef input{nullptr};
  ASSERT_EQ(inputCreate(&input), PD_ERROR_NONE);
  for (int y = 0; y <= n; ++y) {
    for (int x = 0; x <= n; ++x) {
      const PDPoint3D point{static_cast<double>(x), static_cast<double>(y), 0};
      addVertex(input, &point);
    }
  }
  for (int y = 0; y < n; ++y) {
    for (int x = 0; x < n; ++x) {
      const auto corner = static_cast<size_t>(y * (n + 1) + x);
      PDLoopInputRef loop{nullptr};
      ASSERT_EQ(loopCreate(&loop), PD_ERROR_NONE);
      for (const size_t index : {corner, corner + 1, corner + n + 2, corner + n + 1}) loopAdd(loop, index);
      size_t face = 0;
      ASSERT_EQ(addFace(input, &loop, &face), PD_ERROR_NONE);
    }
  }
  EXPECT_EQ(fill(root, input, true), PD_ERROR_NONE);
  inputRelease(&input);
  EXPECT_EQ(release(&model), PD_ERROR_NONE);
}

TEST(UnloadTest, AnUnloadedLibraryKeepsNoMemoryOfItsReleasedModels) {
  ASSERT_FALSE(IsLoaded()) << "nothing else holds the library";
  std::size_t afterFirst = 0;
  for (int round = 0; round < 4; ++round) {
    {
      const loaded_library::LoadedLibrary library;
      ASSERT_NE(library.Handle(), nullptr) << dlerror();
      MakeAndReleaseModel(library, 10);
    }
    ASSERT_FALSE(IsLoaded());
    if (round == 0) afterFirst = MappedBytes();
    EXPECT_LE(MappedBytes(), afterFirst + (std::size_t{2} << 20)) << "round " << round;
  }
}

}  // namespace unload_test
