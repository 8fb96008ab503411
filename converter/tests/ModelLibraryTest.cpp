#include "ModelLibrary.h"

#include "LibraryModelFiles.h"
#include "TempFolderTest.h"
#include "Utility.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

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

std::vector<std::string> ReadLines(const char* path) {
  std::vector<std::string> lines;
  std::ifstream file(path);
  for (std::string line; std::getline(file, line);) lines.push_back(line);
  return lines;
}

TEST(ConverterModelLibraryTable, TheInterfaceLessTheUnboundNamesEachTypedFromItsDeclaration) {
  using namespace model_library;
  const std::vector<std::string> names = ReadLines(PDCVT_TEST_NAMES_FILE);
  const std::vector<std::string> unbound = ReadLines(PDCVT_TEST_UNBOUND_FILE);
  ASSERT_EQ(names.size(), 960u);
  ASSERT_EQ(unbound.size(), 17u);
  std::vector<std::string_view> expected;
  for (const std::string& name : names) {
    if (std::find(unbound.begin(), unbound.end(), name) == unbound.end()) expected.push_back(name);
  }
  EXPECT_EQ(names.size() - expected.size(), unbound.size());  // every unbound name is one of the interface
  EXPECT_EQ(std::vector<std::string_view>(std::begin(kBoundNames), std::end(kBoundNames)), expected);
  EXPECT_TRUE(std::is_sorted(std::begin(kBoundNames), std::end(kBoundNames)));

  // Every entry is a pointer to a function, as the header declares it.
  std::size_t entries = 0;
  ForEachEntry(g_entries, [&](std::string_view, [[maybe_unused]] auto entry) {
    static_assert(std::is_function_v<std::remove_pointer_t<decltype(entry)>>);
    ++entries;
  });
  EXPECT_EQ(entries, 943u);
}

TEST_F(ConverterModelLibrary, MissingLibraryLeavesEveryEntryNull) {
  EXPECT_EQ(LoadModelLibraryFrom(m_root), nullptr);
  EXPECT_TRUE(BindModelLibrary());
  EXPECT_EQ(converter_test::NullEntries().size(), model_library::kBoundCount);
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
  EXPECT_EQ(converter_test::NullEntries().size(), model_library::kBoundCount);
  EXPECT_EQ(PDCVT_BOUND(PDModelRelease), nullptr);
}

TEST_F(ConverterModelLibrary, BindsTheBuiltLibraryOnceAndFreesIt) {
  const std::string folder = BuiltLibraryFolder();
  void* handle = LoadModelLibraryFrom(folder);
  ASSERT_NE(handle, nullptr) << dlerror();
  EXPECT_EQ(LoadModelLibraryFrom(m_root), handle);  // a second call loads nothing
  EXPECT_TRUE(BindModelLibrary());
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
