/*
 * Drives the library loader and the support file search against real files: a counted handle on a
 * system library, module paths taken from addresses, and searches whose folders are filled step by
 * step. The search tests share a fixture that supplies a product environment and clears the extra
 * search folder afterwards, because that setting lives outside the fixture. Files are planted in
 * that environment or beside the running program, and a later file with the same name must win or
 * lose by its folder's rank. Lookups report failure as an empty path, a null handle, false or a
 * zero count.
 */
#include "DynamicLibrary.h"

#include "Path.h"
#include "ProcessFolderTestSupport.h"
#include "host/ModuleLoader.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace dynamic_library_test {

namespace fs = std::filesystem;
namespace ku = kestor::utils;
using kestor::testing::FileBesideProgram;
using kestor::testing::ProductEnvironment;
using kestor::testing::UniqueName;
using ku::kestor_ustring;

// A shared library that the test program does not link, so that its unloading can be seen.
constexpr const char* kSystemLibrary = "libz.so.1";

// RTLD_NOLOAD finds a library only if it is already in memory, but a hit still adds a reference.
// Without the dlclose this check would itself keep the library loaded and spoil the unload tests.
bool IsLoaded(const char* name) {
  void* module = dlopen(name, RTLD_NOW | RTLD_NOLOAD);
  if (module == nullptr) return false;
  dlclose(module);
  return true;
}

kestor_ustring U(const fs::path& path) { return kestor_ustring::FromUtf8String(path.string()); }
// Readable failure messages.
std::string S(const kestor_ustring& text) { return text.ToUtf8(); }

// Creates the parent folders as well, so a test can name a place that does not exist yet.
void Touch(const fs::path& path) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << "x";
}

TEST(DynamicLibraryHandle, CountsAndUnloadsWithTheLastRelease) {
  ASSERT_FALSE(IsLoaded(kSystemLibrary)) << "the test needs a library the program does not link";
  // A new handle starts at a count of zero, not one: the first Retain below returns 1. A caller
  // has to retain it before Release can free it.
  OSUtils::LibraryHandle* handle = OSUtils::LoadLibraryHandle(kSystemLibrary);
  ASSERT_NE(handle, nullptr);
  // A handle never retained is not freed by Release.
  EXPECT_EQ(handle->Release(), 0);
  EXPECT_TRUE(IsLoaded(kSystemLibrary));

  EXPECT_EQ(handle->Retain(), 1);
  EXPECT_EQ(handle->Retain(), 2);
  using VersionFunction = const char* (*)();
  // GetSymbol gives an untyped address, so the cast must match zlib's own signature: no arguments,
  // a C string returned.
  const auto version = reinterpret_cast<VersionFunction>(handle->GetSymbol(u"zlibVersion"));
  ASSERT_NE(version, nullptr);
  EXPECT_EQ(version()[0], '1');
  // An unknown name and one of 260 characters both give null rather than an error.
  EXPECT_EQ(handle->GetSymbol(u"noSuchSymbol"), nullptr);
  EXPECT_EQ(handle->GetSymbol(kestor_ustring(260, u'a')), nullptr);
  EXPECT_EQ(handle->Release(), 1);
  // One of the two references is left, and that is enough to keep the library in memory.
  EXPECT_TRUE(IsLoaded(kSystemLibrary));
  EXPECT_EQ(handle->Release(), 0);  // deletes the handle (the sanitizers see a leak or a double free)
  // The handle is gone from here on and must not be touched; only the library's state can still be
  // asked for.
  EXPECT_FALSE(IsLoaded(kSystemLibrary));
}

TEST(DynamicLibraryHandle, FailuresGiveNull) {
  kestor::testing::TempFolder temp;
  const fs::path notALibrary = temp.Path() / "libfake.so";
  Touch(notALibrary);
  // Three different failures with one result: an empty name, a path with no file, and a file whose
  // content is the single letter x.
  EXPECT_EQ(OSUtils::LoadLibraryHandle(u""), nullptr);
  EXPECT_EQ(OSUtils::LoadLibraryHandle(U(temp.Path() / "missing.so")), nullptr);
  EXPECT_EQ(OSUtils::LoadLibraryHandle(U(notALibrary)), nullptr);
}

TEST(DynamicLibraryModules, PathOfAnAddress) {
  const fs::path program = fs::read_symlink("/proc/self/exe");
  // IsLoaded serves only as an address inside the test program, which must lead back to the
  // program's own file.
  EXPECT_EQ(kestor::host::GetModulePathOfAddress(reinterpret_cast<const void*>(&IsLoaded)), program.string());
  EXPECT_EQ(OSUtils::GetProcessFolder(), U(program.parent_path()));
  // getpid belongs to the C library, so its address leads to another module. Only part of the name
  // is compared, since the folder differs between systems.
  const std::string libc = kestor::host::GetModulePathOfAddress(reinterpret_cast<const void*>(&::getpid));
  EXPECT_NE(libc.find("libc.so"), std::string::npos) << libc;
  EXPECT_EQ(kestor::host::GetModulePathOfAddress(nullptr), "");
}

class DynamicLibrarySearch : public ::testing::Test {
 protected:
  void TearDown() override { OSUtils::SetExtraSearchFolder(u""); }

  // Product folders as the tests expect them below the environment's roots; the searched code has
  // to arrive at the same paths by itself.
  fs::path Roaming() const { return m_environment.Config() / "Plandrix/Plandrix 2019/Plandrix"; }
  fs::path Common() const { return m_environment.Common() / "Plandrix/Plandrix 2019/Plandrix"; }
  // These two are only names until a test puts a file there.
  fs::path Extra() const { return m_environment.Root() / "extra"; }
  fs::path Install() const { return m_environment.Root() / "install"; }

  ProductEnvironment m_environment;
};

TEST_F(DynamicLibrarySearch, FoldersInOrderEachNameBeforeSubfolder) {
  // In registry text @ stands for a key's default value, which here holds the install folder.
  m_environment.WriteRegistry("[HKEY_LOCAL_MACHINE\\Software\\Plandrix\\Plandrix 2019\\InstallLocation]\n@=" +
                              Install().string() + "\n");
  OSUtils::SetExtraSearchFolder(U(Extra()));
  const kestor_ustring name = u"support.dat";
  EXPECT_EQ(S(OSUtils::FindSupportFile(name, u"sub")), "");
  // Building the list of folders creates the product folders.
  EXPECT_TRUE(fs::is_directory(Roaming()));
  EXPECT_TRUE(fs::is_directory(Common()));

  // Each file added wins over the ones before it.
  const fs::path candidates[] = {Install() / "sub" / name.ToUtf8(), Install() / name.ToUtf8(),
                                 Common() / "sub" / name.ToUtf8(), Roaming() / name.ToUtf8(),
                                 Extra() / "sub" / name.ToUtf8(),  Extra() / name.ToUtf8()};
  // The list runs from weakest to strongest and nothing is removed, so at each step all earlier
  // files are still present. The third file, in the common "sub" folder, beats both install files;
  // the fifth, in the extra "sub" folder, beats the plain name in the roaming folder. So the
  // folder's rank counts before the name-then-subfolder order.
  for (const fs::path& candidate : candidates) {
    Touch(candidate);
    EXPECT_EQ(S(OSUtils::FindSupportFile(name, u"sub")), candidate.string());
  }
  // Without a subfolder only the names themselves count.
  fs::remove(Extra() / name.ToUtf8());
  // The copy in the extra "sub" folder still exists but is passed over, so the answer moves on to
  // the roaming folder.
  EXPECT_EQ(S(OSUtils::FindSupportFile(name, u"")), (Roaming() / name.ToUtf8()).string());
}

TEST_F(DynamicLibrarySearch, NeverInTheWorkingFolder) {
  const fs::path working = m_environment.Root() / "working";
  Touch(working / "only-here.dat");
  // The working folder belongs to the whole process, so it is kept here and put back at the end.
  const kestor_ustring previous = ku::GetWorkingFolder();
  ASSERT_TRUE(ku::SetWorkingFolder(U(working)));
  kestor_ustring path = u"stale";
  // With both last arguments empty, a bare relative name would be found in the working folder. The
  // result must be emptied instead, not left at "stale".
  OSUtils::FindFileInFolder(path, u"only-here.dat", u"", u"");
  EXPECT_EQ(S(path), "");
  EXPECT_EQ(S(OSUtils::FindSupportFile(u"only-here.dat", u"")), "");
  EXPECT_TRUE(ku::SetWorkingFolder(previous));
}

TEST_F(DynamicLibrarySearch, ProcessFolderThenItsParent) {
  const std::string parentName = UniqueName("pd-parent-");
  // The ".." is taken from the program's folder, which puts the file one level up.
  FileBesideProgram inParent(fs::path("..") / parentName);
  ASSERT_FALSE(inParent.Path().empty());
  // The expected path has no ".." in it, so the search must return the parent folder's plain path.
  EXPECT_EQ(S(OSUtils::FindSupportFile(kestor_ustring::FromUtf8String(parentName), u"")),
            (fs::read_symlink("/proc/self/exe").parent_path().parent_path() / parentName).string());
  // Now both files exist under one name, and the one beside the program must win.
  FileBesideProgram beside(parentName);
  ASSERT_FALSE(beside.Path().empty());
  EXPECT_EQ(S(OSUtils::FindSupportFile(kestor_ustring::FromUtf8String(parentName), u"")), beside.Path().string());
}

TEST_F(DynamicLibrarySearch, LibraryNamesBesideTheCallingModuleFirst) {
  const std::string name = UniqueName("pdtest");
  OSUtils::SetExtraSearchFolder(U(Extra()));
  Touch(Extra() / ("lib" + name + ".so"));
  // The plain name was turned into "lib", the name and ".so" before the search.
  EXPECT_EQ(S(OSUtils::FindLibraryFile(kestor_ustring::FromUtf8String(name), u"")), (Extra() / ("lib" + name + ".so")).string());
  FileBesideProgram beside("lib" + name + ".so");
  ASSERT_FALSE(beside.Path().empty());
  // The extra folder still holds its copy, so the folder of the calling module ranks even above
  // that one.
  EXPECT_EQ(S(OSUtils::FindLibraryFile(kestor_ustring::FromUtf8String(name), u"")), beside.Path().string());
  // The search finds this file, but its content cannot be loaded, so the result is null just as
  // for a name that is not found.
  EXPECT_EQ(OSUtils::LoadNamedLibrary(kestor_ustring::FromUtf8String(name), u""), nullptr);  // not a library
  EXPECT_EQ(OSUtils::LoadNamedLibrary(u"pd-no-such-library", u""), nullptr);
}

TEST_F(DynamicLibrarySearch, SupportFoldersAndTheirFiles) {
  std::vector<kestor_ustring> folders;
  EXPECT_EQ(OSUtils::GetSupportFolders(u"", folders), 0u);
  // A valid name counts for nothing while no such folder exists.
  EXPECT_EQ(OSUtils::GetSupportFolders(u"Plugins", folders), 0u);

  Touch(Roaming() / "Plugins" / "a.so");
  Touch(Roaming() / "Plugins" / "notes.txt");
  Touch(Common() / "Plugins" / "B.SO");
  kestor_ustring folder;
  EXPECT_TRUE(OSUtils::RoamingProductSubfolderExists(u"Plugins", folder));
  EXPECT_EQ(folder, U(Roaming() / "Plugins"));
  EXPECT_TRUE(OSUtils::CommonProductSubfolderExists(u"Plugins", folder));
  EXPECT_FALSE(OSUtils::ProcessSubfolderExists(u"pd-no-such-folder", folder));
  // Even when the answer is false, the path that was looked for is handed back.
  EXPECT_EQ(folder, OSUtils::GetProcessFolder() + u"/pd-no-such-folder");

  EXPECT_EQ(OSUtils::GetSupportFolders(u"Plugins", folders), 2u);
  // Roaming comes before common, and the file lists below keep that order.
  EXPECT_EQ(folders, (std::vector<kestor_ustring>{U(Roaming() / "Plugins"), U(Common() / "Plugins")}));
  std::vector<kestor_ustring> libraries;
  EXPECT_EQ(OSUtils::ListSupportLibraries(u"Plugins", libraries), 2u);
  // The extension is matched without regard to case, so "B.SO" counts, while "notes.txt" is left
  // out.
  EXPECT_EQ(libraries, (std::vector<kestor_ustring>{U(Roaming() / "Plugins" / "a.so"), U(Common() / "Plugins" / "B.SO")}));
  std::vector<kestor_ustring> texts;
  // The extension is given without its dot.
  EXPECT_EQ(OSUtils::ListSupportFiles(u"Plugins", u"txt", texts), 1u);
}

TEST_F(DynamicLibrarySearch, NoHomeMeansNoProductFolders) {
  // Both have to go: without XDG_CONFIG_HOME the usual place is below HOME. With neither there is
  // no path to build, so the result is emptied.
  kestor::testing::ScopedVariable home("HOME", nullptr);
  kestor::testing::ScopedVariable config("XDG_CONFIG_HOME", nullptr);
  kestor_ustring folder = u"stale";
  EXPECT_FALSE(OSUtils::RoamingProductSubfolderExists(u"Plugins", folder));
  EXPECT_EQ(S(folder), "");
}

TEST(DynamicLibrarySystem, ColoursAndElevation) {
  // Opaque white and opaque black: the top byte is FF in both.
  EXPECT_EQ(OSUtils::GetWindowColor().GetPacked(), 0xFFFFFFFFu);
  EXPECT_EQ(OSUtils::GetWindowTextColor().GetPacked(), 0xFF000000u);
  // /bin/true succeeds whenever it runs, so the false answer does not come from the program
  // itself.
  EXPECT_FALSE(OSUtils::RunElevated(u"/bin/true", u""));
}

}  // namespace dynamic_library_test
