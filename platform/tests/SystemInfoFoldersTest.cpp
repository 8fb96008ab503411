/*
 * Checks how the install, data, working and common product folders are derived from a registry
 * store and from base folders, and when asking for a folder also creates it. The tests construct a
 * ProductEnvironment first, and the lookups then answer from its base folders and registry text.
 * Returned paths are compared as UTF-8 text while the disk is checked separately, because a path
 * can be returned for a folder that could not be made.
 */
#include "SystemInfo.h"

#include "Path.h"
#include "ProcessFolderTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace system_info_folders_test {

namespace fs = std::filesystem;
namespace ku = kestor::utils;
using kestor::testing::ProductEnvironment;
using kestor::testing::ScopedVariable;

std::string S(const ku::kestor_ustring& text) { return text.ToUtf8(); }

// Ends in a newline so that value lines can be appended directly under the key. A line starting
// with @ gives the key's default value, which is the one the install folder is read from.
constexpr const char* kInstallSection = "[HKEY_LOCAL_MACHINE\\Software\\Plandrix\\Plandrix 2019\\InstallLocation]\n";

TEST(SystemInfoFolders, InstallAndFoliumFoldersFromTheRegistry) {
  ProductEnvironment environment;
  EXPECT_EQ(S(ku::GetInstallFolder()), "");  // no store at all
  EXPECT_EQ(S(ku::GetFoliumFolder()), "");
  environment.WriteRegistry(std::string(kInstallSection) + "Other = /opt/x\n");
  EXPECT_EQ(S(ku::GetInstallFolder()), "");  // no default value
  // The doubled and the trailing slash are deliberate: the folder must come back as
  // /opt/plandrix/2019, and the Folium folder is that result plus one component.
  environment.WriteRegistry(std::string(kInstallSection) + "@ = /opt/plandrix//2019/\n");
  EXPECT_EQ(S(ku::GetInstallFolder()), "/opt/plandrix/2019");
  EXPECT_EQ(S(ku::GetFoliumFolder()), "/opt/plandrix/2019/Folium");
}

TEST(SystemInfoFolders, ProductFoldersAreMadeWhenAskedFor) {
  ProductEnvironment environment;
  const fs::path roaming = environment.Config() / "Plandrix/Plandrix 2019/Models";
  // The existence check has to come before the first getter, since the getter creates the folder
  // and would hide a check that did the same.
  EXPECT_FALSE(ku::ProductDataFolderExists(u"Models", 19, true));
  EXPECT_FALSE(fs::exists(roaming));  // asking whether it exists creates nothing
  EXPECT_EQ(S(ku::GetRoamingProductFolder(u"Models")), roaming.string());
  EXPECT_TRUE(fs::is_directory(roaming));
  EXPECT_TRUE(ku::ProductDataFolderExists(u"Models", 19, true));

  // Release 20 maps to the folder of 2020, and the last argument picks the base: true for the
  // configuration folder, false for the data folder.
  EXPECT_EQ(S(ku::GetProductDataFolder(u"Models", 20, false)), (environment.Data() / "Plandrix/Plandrix 2020/Models").string());
  // Release 0 is the viewer's folder; the subfolder does not apply.
  EXPECT_EQ(S(ku::GetProductDataFolder(u"Models", 0, true)), (environment.Config() / "Plandrix/Plandrix Viewer").string());

  ku::kestor_ustring working;
  ku::GetLocalWorkingFolder(u"Models", working);
  EXPECT_EQ(S(working), (environment.Data() / "Plandrix/Plandrix 2019/Models/working").string());
  EXPECT_TRUE(fs::is_directory(environment.Data() / "Plandrix/Plandrix 2019/Models/working"));

  EXPECT_EQ(S(ku::GetCommonProductFolder(u"Models")), (environment.Common() / "Plandrix/Plandrix 2019/Models").string());
  EXPECT_TRUE(fs::is_directory(environment.Common() / "Plandrix/Plandrix 2019/Models"));
}

TEST(SystemInfoFolders, FolderThatCannotBeMadeIsReturnedAllTheSame) {
  ProductEnvironment environment;
  // A regular file takes the name of the parent folder, so making the subfolder fails whatever
  // rights the test runs with.
  std::ofstream(environment.Config() / "Plandrix") << "a file where the folder belongs";
  EXPECT_EQ(S(ku::GetRoamingProductFolder(u"Models")), (environment.Config() / "Plandrix/Plandrix 2019/Models").string());
  EXPECT_FALSE(ku::ProductDataFolderExists(u"Models", 19, true));
}

TEST(SystemInfoFolders, UnknownHomeGivesNoFolderRatherThanARelativeOne) {
  ProductEnvironment environment;
  const fs::path working = environment.Root() / "cwd";
  fs::create_directories(working);
  const ku::kestor_ustring previous = ku::GetWorkingFolder();
  ASSERT_TRUE(ku::SetWorkingFolder(ku::kestor_ustring::FromUtf8String(working.string())));
  {
    // With no home and a relative data folder there is no absolute base left. Joining the names
    // regardless would create folders below the current folder, which is why the test moves into
    // an empty one first.
    ScopedVariable home("HOME", nullptr);
    ScopedVariable config("XDG_CONFIG_HOME", nullptr);
    ScopedVariable data("XDG_DATA_HOME", "relative");
    EXPECT_EQ(S(ku::GetRoamingProductFolder(u"Models")), "");
    // Filled beforehand so that a call that merely returns without clearing its output is noticed.
    ku::kestor_ustring folder = u"stale";
    ku::GetLocalWorkingFolder(u"Models", folder);
    EXPECT_EQ(S(folder), "");
  }
  EXPECT_TRUE(fs::is_empty(working));
  // The working folder belongs to the whole process, so later tests would otherwise start in this
  // one's folder.
  EXPECT_TRUE(ku::SetWorkingFolder(previous));
}

}  // namespace system_info_folders_test
