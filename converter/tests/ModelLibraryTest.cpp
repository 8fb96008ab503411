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

  // Only the names of families not built yet may lack a declaration, and each of them must.
  const std::vector<std::string> unbuilt = ReadLines(PDCVT_TEST_UNBUILT_FILE);
  std::vector<std::string_view> untyped;
  std::vector<std::string_view> typedUnbuilt;
  ForEachEntry(g_entries, [&](std::string_view name, auto entry) {
    const bool isUnbuilt = std::find(unbuilt.begin(), unbuilt.end(), name) != unbuilt.end();
    const bool isUntyped = std::is_same_v<decltype(entry), Undeclared*>;
    if (isUntyped && !isUnbuilt) untyped.push_back(name);
    if (!isUntyped && isUnbuilt) typedUnbuilt.push_back(name);
  });
  EXPECT_TRUE(untyped.empty()) << untyped.size() << " entries no public header declares:\n"
                               << converter_test::Lines(untyped);
  EXPECT_TRUE(typedUnbuilt.empty()) << typedUnbuilt.size() << " declared entries still listed as unbuilt:\n"
                                    << converter_test::Lines(typedUnbuilt);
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
