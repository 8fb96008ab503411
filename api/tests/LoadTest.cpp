// The library loads, works, unloads and loads again in one process.
#include "LoadedLibrary.h"

#include <gtest/gtest.h>

namespace load_test {

// One round: open, make and read a string, close.
void UseOnce() {
  loaded_library::StringFunctions api;
  ASSERT_TRUE(api.AllFound()) << dlerror();
  auto version = PD_FUNCTION(api.library, PDGetAPIVersion);
  auto initialize = PD_FUNCTION(api.library, PDInitialize);
  auto terminate = PD_FUNCTION(api.library, PDTerminate);
  ASSERT_TRUE(version && initialize && terminate);
  size_t major = 0, minor = 0;
  version(&major, &minor);
  EXPECT_EQ(major, 7u);
  EXPECT_EQ(minor, 1u);
  initialize();
  PDStringRef string{nullptr};
  ASSERT_EQ(api.createFromUtf8(&string, "model"), PD_ERROR_NONE);
  size_t length = 0;
  EXPECT_EQ(api.utf8Length(string, &length), PD_ERROR_NONE);
  EXPECT_EQ(length, 5u);
  EXPECT_EQ(api.release(&string), PD_ERROR_NONE);
  terminate();
}

bool IsLoaded() {
  void* handle = dlopen(PD_API_LIBRARY, RTLD_NOW | RTLD_NOLOAD);
  if (handle != nullptr) dlclose(handle);
  return handle != nullptr;
}

TEST(LoadTest, LoadUseUnloadAndLoadAgain) {
  ASSERT_FALSE(IsLoaded()) << "no other test holds the library";
  UseOnce();
  EXPECT_FALSE(IsLoaded()) << "the last handle closed unloads it";
  UseOnce();
  loaded_library::LoadedLibrary first;
  {
    loaded_library::LoadedLibrary second;  // a second handle on the loaded library
    EXPECT_EQ(second.Handle(), first.Handle());
  }
  EXPECT_NE(first.Find("PDGetAPIVersion"), nullptr) << "closing one handle leaves the library loaded";
}

}  // namespace load_test
