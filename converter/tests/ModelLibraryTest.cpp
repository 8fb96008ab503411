#include "ModelLibrary.h"

#include "TempFolderTest.h"
#include "Utility.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <set>
#include <string>

namespace model_library_test {

using namespace pdcvt;
namespace fs = std::filesystem;

// The shared object of the build tree (the program is built beside it).
std::string BuiltLibraryFolder() { return PDCVT_TEST_LIBRARY_FOLDER; }

class ConverterModelLibrary : public converter_test::TempFolderTest {
 protected:
  void TearDown() override {
    FreeModelLibrary();
    BindModelLibrary();  // no library: every entry back to null for the next test
    TempFolderTest::TearDown();
  }
};

TEST(ConverterModelLibraryTable, EveryDeclaredNameButTheUnboundOnes) {
  using namespace model_library;
  std::set<std::string_view> declared(std::begin(kDeclaredNames), std::end(kDeclaredNames));
  std::size_t unboundDeclared = 0;
  for (std::string_view name : kUnboundNames) unboundDeclared += declared.count(name);
  EXPECT_EQ(kBoundCount, declared.size() - unboundDeclared);
  EXPECT_TRUE(std::is_sorted(kBoundNames.begin(), kBoundNames.end()));
  for (std::string_view name : kBoundNames) EXPECT_FALSE(IsUnbound(name)) << name;
  EXPECT_EQ(IndexOf("PDModelStartOperation"), kBoundCount);
  EXPECT_LT(IndexOf("PDModelCreateFromFile"), kBoundCount);
}

TEST_F(ConverterModelLibrary, MissingLibraryLeavesEveryEntryNull) {
  EXPECT_EQ(LoadModelLibraryFrom(m_root), nullptr);
  EXPECT_TRUE(BindModelLibrary());
  for (auto entry : model_library::g_entries) EXPECT_EQ(entry, nullptr);
  EXPECT_EQ(PDCVT_BOUND(PDModelCreateFromFile), nullptr);
  FreeModelLibrary();  // nothing loaded: nothing freed
  EXPECT_EQ(ModelLibraryHandle(), nullptr);
}

TEST_F(ConverterModelLibrary, LibraryWithoutTheNamesBindsNothing) {
  // Any shared object under the library's file name: here a copy of the maths library.
  Dl_info info{};
  double (*cosine)(double) = &std::cos;
  ASSERT_NE(::dladdr(reinterpret_cast<void*>(cosine), &info), 0);
  fs::copy_file(info.dli_fname, m_root + "/" + kModelLibraryFile);
  ASSERT_NE(LoadModelLibraryFrom(m_root), nullptr);
  EXPECT_TRUE(BindModelLibrary());
  for (auto entry : model_library::g_entries) EXPECT_EQ(entry, nullptr);
  EXPECT_EQ(PDCVT_BOUND(PDModelRelease), nullptr);
}

TEST_F(ConverterModelLibrary, BindsTheBuiltLibraryOnceAndFreesIt) {
  const std::string folder = BuiltLibraryFolder();
  void* handle = LoadModelLibraryFrom(folder);
  ASSERT_NE(handle, nullptr) << dlerror();
  EXPECT_EQ(LoadModelLibraryFrom(m_root), handle);  // a second call loads nothing
  EXPECT_TRUE(BindModelLibrary());
  for (std::size_t i = 0; i < model_library::kBoundCount; ++i) {
    EXPECT_NE(model_library::g_entries[i], nullptr) << model_library::kBoundNames[i];
  }
  // Typed from the header: a real call through the bound entry.
  const auto create = PDCVT_BOUND(PDModelCreateFromFile);
  ASSERT_NE(create, nullptr);
  PDModelRef model{};
  EXPECT_NE(create(&model, (m_root + "/none.plm").c_str()), 0);
  EXPECT_EQ(reinterpret_cast<void*>(PDCVT_BOUND(PDModelRelease)), ::dlsym(handle, "PDModelRelease"));
  FreeModelLibrary();
  EXPECT_EQ(ModelLibraryHandle(), nullptr);
}

}  // namespace model_library_test
