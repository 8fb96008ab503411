#include "PdConvert.h"

#include "LibraryModelFiles.h"
#include "ModelLibrary.h"
#include "ScopedEnvironment.h"
#include "TempFolderTest.h"
#include "UsageStats.h"
#include "Utility.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <map>
#include <memory>
#include <fstream>
#include <set>
#include <string>
#include <vector>

extern char** environ;

namespace pd_convert_test {

using namespace pdcvt;
using converter_test::VersionOf;
using converter_test::WriteModel;
namespace fs = std::filesystem;
using kestor::testing::ScopedVariable;

constexpr const char* kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

// The counts of the version events, to compare before and after.
std::map<int, int> VersionCounts() {
  std::map<int, int> counts;
  for (int row = 0; row < kVersionCount; ++row) {
    counts[kEventSourceVersionBase + row] = cSingleton<cUsageStats>::GetInstance()->CountOf(kEventSourceVersionBase + row);
    counts[kEventTargetVersionBase + row] = cSingleton<cUsageStats>::GetInstance()->CountOf(kEventTargetVersionBase + row);
  }
  return counts;
}

// Every test has its own home and XDG folders, so none reads or locks another's settings.
class ConverterProgram : public converter_test::TempFolderTest {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    for (const char* folder : {"home", "data", "config", "cache", "runtime"}) fs::create_directory(P(folder));
    ::chmod(P("runtime").c_str(), 0700);
    m_variables.push_back(std::make_unique<ScopedVariable>("HOME", P("home").c_str()));
    m_variables.push_back(std::make_unique<ScopedVariable>("XDG_DATA_HOME", P("data").c_str()));
    m_variables.push_back(std::make_unique<ScopedVariable>("XDG_CONFIG_HOME", P("config").c_str()));
    m_variables.push_back(std::make_unique<ScopedVariable>("XDG_CACHE_HOME", P("cache").c_str()));
    m_variables.push_back(std::make_unique<ScopedVariable>("XDG_RUNTIME_DIR", P("runtime").c_str()));
    SetFileManagerLauncher([this](const std::vector<std::string>& arguments) {
      m_launches.push_back(arguments);
      return true;
    });
  }
  void TearDown() override {
    cSingleton<cPdConvert>::ReleaseInstance();
    FreeModelLibrary();
    BindModelLibrary();  // every entry back to null
    SetFileManagerLauncher({});
    m_variables.clear();
    TempFolderTest::TearDown();
  }

  std::string SettingsFile() const { return P("data/vexil/pdcvt/pdcvt.xml"); }



  std::vector<std::unique_ptr<ScopedVariable>> m_variables;
  std::vector<std::vector<std::string>> m_launches;
};

TEST(ConverterProgramOptions, WalkTakesTheNextArgumentAsTheValue) {
  using Options = std::map<std::string, std::string>;
  struct Case {
    std::vector<std::string> arguments;
    Options options;
  };
  const Case cases[] = {
      {{"pdcvt", "-x", "-file", "a.plm"}, {{"-x", "-file"}}},
      {{"pdcvt", "a.plm", "-file", "b.plm"}, {{"-file", "b.plm"}}},
      {{"pdcvt", "-file", "a.plm", "-x"}, {{"-file", "a.plm"}}},  // a last option has no value
      {{"pdcvt", "-file", "a", "-file", "/m/a b.plm"}, {{"-file", "/m/a b.plm"}}},
      {{"-file", "-file", "a.plm"}, {{"-file", "a.plm"}}},  // the program itself is no option
      {{"-x"}, {}},
      {{}, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(cPdConvert::ReadOptions(c.arguments), c.options) << c.arguments.size();
  const std::vector<std::string> own = GetProcessArguments();
  ASSERT_FALSE(own.empty());
  EXPECT_EQ(fs::path(own[0]).filename(), "pd_converter_tests");
}

TEST_F(ConverterProgram, SettingsFileAfterARunAndReadBack) {
  cPdConvert* convert = cSingleton<cPdConvert>::GetInstance();
  EXPECT_EQ(convert->GetOption("-file"), nullptr);
  EXPECT_EQ(convert->GetRecentCount(), 0);
  convert->SetInt("pdversion", 6);
  convert->AddRecentFile("/m/a.plm");
  convert->AddRecentFile("/m/b & \"c\".plm");
  convert->SetInt("version", 2);
  cSingleton<cPdConvert>::ReleaseInstance();
  const std::string expected = std::string(kDeclaration) +
                               "<Setting pdversion=\"6\" recent=\"/m/b &amp; &quot;c&quot;.plm;/m/a.plm\" version=\"2\"/>\r\n";
  EXPECT_EQ(Read(SettingsFile()), expected);

  convert = cSingleton<cPdConvert>::GetInstance();
  ASSERT_EQ(convert->GetRecentCount(), 2);
  EXPECT_STREQ(convert->GetRecentFile(0), "/m/b & \"c\".plm");
  EXPECT_STREQ(convert->GetRecentFile(1), "/m/a.plm");
  EXPECT_EQ(convert->GetRecentFile(2), nullptr);
  EXPECT_EQ(convert->GetInt("pdversion", 12), 6);
  EXPECT_EQ(convert->GetInt("version", -1), 2);
  cSingleton<cPdConvert>::ReleaseInstance();
  EXPECT_EQ(Read(SettingsFile()), expected);
}

TEST_F(ConverterProgram, ARunWithoutFilesWritesNoRecentAndKeepsAStoredOne) {
  // No settings file and no folder yet: both are made, and no "recent" appears.
  cSingleton<cPdConvert>::GetInstance();
  cSingleton<cPdConvert>::ReleaseInstance();
  EXPECT_EQ(Read(SettingsFile()), std::string(kDeclaration) + "<Setting/>\r\n");

  // An empty list leaves the stored text as it was, "a;;b" included.
  Write(SettingsFile(), "<Setting recent=\"a;;b\" pdversion=\"x\"/>");
  cPdConvert* convert = cSingleton<cPdConvert>::GetInstance();
  EXPECT_EQ(convert->GetRecentCount(), 3);
  EXPECT_EQ(convert->GetInt("pdversion", 12), 0);
  cSingleton<cPdConvert>::ReleaseInstance();
  EXPECT_EQ(Read(SettingsFile()), std::string(kDeclaration) + "<Setting pdversion=\"x\" recent=\"a;;b\"/>\r\n");
}

TEST_F(ConverterProgram, VersionTable) {
  cPdConvert* convert = cSingleton<cPdConvert>::GetInstance();
  ASSERT_EQ(convert->GetVersionCount(), 13);
  EXPECT_STREQ(convert->GetVersionName(0), "PD3");
  EXPECT_STREQ(convert->GetVersionName(5), "PD8");
  EXPECT_STREQ(convert->GetVersionName(6), "PD2013");
  EXPECT_STREQ(convert->GetVersionName(12), "PD2019");
  EXPECT_EQ(convert->GetVersionName(-1), nullptr);
  EXPECT_EQ(convert->GetVersionName(13), nullptr);
  EXPECT_STREQ(convert->GetVersionName(kDefaultVersionRow), "PD2019");
  const cUsageStats& stats = *cSingleton<cUsageStats>::GetInstance();
  EXPECT_EQ(stats.ApplicationId(), 1);
  EXPECT_EQ(stats.Version(), 2);
  EXPECT_EQ(stats.Port(), 80);
}

TEST_F(ConverterProgram, ConvertsToEveryRowThroughTheLibrary) {
  const std::string source = P("house.plm");
  WriteModel(source);
  cPdConvert* convert = cSingleton<cPdConvert>::GetInstance();  // binds the library loaded above
  std::map<int, int> before = VersionCounts();

  for (int row = 0; row < kVersionCount; ++row) {
    const std::string target = P(std::string("out/house_") + kVersionTable[row].name + ".plm");
    ASSERT_TRUE(convert->ConvertModel(source.c_str(), target.c_str(), row, true)) << row;
    const std::array<int32_t, 3> expected =
        row == 12 ? std::array<int32_t, 3>{19, 2, 222} : std::array<int32_t, 3>{kVersionTable[row].major, 0, 1};
    EXPECT_EQ(VersionOf(target), expected) << row;
  }
  std::map<int, int> after = VersionCounts();
  for (int row = 0; row < kVersionCount; ++row) {
    // The source was written by the current version: only its row counts a source event.
    const int sourceEvent = kEventSourceVersionBase + row;
    EXPECT_EQ(after[sourceEvent] - before[sourceEvent], row == 12 ? 13 : 0) << sourceEvent;
    EXPECT_EQ(after[kEventTargetVersionBase + row] - before[kEventTargetVersionBase + row], 1) << row;
  }
  ASSERT_EQ(convert->GetRecentCount(), 1);
  EXPECT_STREQ(convert->GetRecentFile(0), source.c_str());
  ASSERT_EQ(m_launches.size(), 13u);
  for (const auto& launch : m_launches) EXPECT_EQ(launch, (std::vector<std::string>{"xdg-open", P("out")}));

  // The oldest file to its own version again, without the file manager: both events count.
  const std::string oldest = P("out/house_PD3.plm");
  ConversionResult result = ConversionResult::kFailed;
  ASSERT_TRUE(convert->ConvertModel(oldest.c_str(), P("again.plm").c_str(), 0, false, &result));
  EXPECT_EQ(result, ConversionResult::kConverted);
  EXPECT_EQ(VersionOf(P("again.plm")), (std::array<int32_t, 3>{3, 0, 1}));
  const std::map<int, int> last = VersionCounts();
  EXPECT_EQ(last.at(kEventSourceVersionBase) - after[kEventSourceVersionBase], 1);
  EXPECT_EQ(last.at(kEventTargetVersionBase) - after[kEventTargetVersionBase], 1);
  EXPECT_EQ(m_launches.size(), 13u);
  ASSERT_EQ(convert->GetRecentCount(), 2);
  EXPECT_STREQ(convert->GetRecentFile(0), oldest.c_str());

  // A relative target opens the file manager on a folder that cannot read as an option.
  const fs::path previous = fs::current_path();
  fs::current_path(m_root);
  fs::create_directory(P("-x"));
  EXPECT_TRUE(convert->ConvertModel(source.c_str(), "-x/rel.plm", 12, true));
  EXPECT_TRUE(fs::exists(P("-x/rel.plm")));
  ASSERT_EQ(m_launches.size(), 14u);
  EXPECT_EQ(m_launches.back(), (std::vector<std::string>{"xdg-open", "./-x"}));
  fs::current_path(previous);
}

TEST_F(ConverterProgram, BindsEveryEntryOfTheBuiltLibrary) {
  ASSERT_NE(LoadModelLibraryFrom(PDCVT_TEST_LIBRARY_FOLDER), nullptr);
  cSingleton<cPdConvert>::GetInstance();  // the converter binds as it starts
  const std::vector<std::string_view> unbound = converter_test::NullEntries();
  EXPECT_TRUE(unbound.empty()) << unbound.size() << " entries the library does not export:\n"
                               << converter_test::Lines(unbound);
}

TEST_F(ConverterProgram, FailedConversionsCountOnlyWhatTheyReached) {
  const std::string source = P("house.plm");
  WriteModel(source);
  Write(P("junk.plm"), "not a model file at all");
  Write(P("readonly.plm"), "kept");
  ::chmod(P("readonly.plm").c_str(), 0444);

  // No library beside the program: nothing can be called, nothing changes.
  FreeModelLibrary();
  cPdConvert* convert = cSingleton<cPdConvert>::GetInstance();
  std::map<int, int> before = VersionCounts();
  ConversionResult result = ConversionResult::kConverted;
  EXPECT_FALSE(convert->ConvertModel(source.c_str(), P("t.plm").c_str(), 12, true, &result));
  EXPECT_EQ(result, ConversionResult::kNoLibrary);
  EXPECT_EQ(VersionCounts(), before);
  cSingleton<cPdConvert>::ReleaseInstance();

  ASSERT_NE(LoadModelLibraryFrom(PDCVT_TEST_LIBRARY_FOLDER), nullptr);
  convert = cSingleton<cPdConvert>::GetInstance();
  // Each of the four entries missing in turn, then loads that fail and rows outside the table.
  auto without = [&](auto& entry, const char* name) {
    entry = nullptr;
    ConversionResult missing = ConversionResult::kConverted;
    EXPECT_FALSE(convert->ConvertModel(source.c_str(), P("t.plm").c_str(), 12, true, &missing)) << name;
    EXPECT_EQ(missing, ConversionResult::kNoLibrary) << name;
    BindModelLibrary();
  };
  without(PDCVT_BOUND(PDModelCreateFromFile), "PDModelCreateFromFile");
  without(PDCVT_BOUND(PDModelGetVersion), "PDModelGetVersion");
  without(PDCVT_BOUND(PDModelSaveToFileWithVersion), "PDModelSaveToFileWithVersion");
  without(PDCVT_BOUND(PDModelRelease), "PDModelRelease");
  ASSERT_TRUE(converter_test::WriteNewerModel(source, P("newer.plm")));
  ASSERT_TRUE(converter_test::WriteForeignModel(source, P("foreign.plm")));
  converter_test::WriteTruncatedModel(source, P("cut.plm"));
  fs::create_directory(P("folder.plm"));
  struct Case {
    std::string source;
    int row;
    ConversionResult result;
  };
  const Case refused[] = {
      {P("missing.plm"), 12, ConversionResult::kCannotRead},   {P("folder.plm"), 12, ConversionResult::kCannotRead},
      {P("cut.plm"), 12, ConversionResult::kCannotRead},       {P("junk.plm"), 12, ConversionResult::kCannotRead},
      {P("foreign.plm"), 12, ConversionResult::kNotAModel},    {P("newer.plm"), 12, ConversionResult::kNewerVersion},
      {"", 12, ConversionResult::kCannotRead},                 {source, -1, ConversionResult::kFailed},
      {source, 13, ConversionResult::kFailed},
  };
  for (const Case& c : refused) {
    ConversionResult got = ConversionResult::kConverted;
    EXPECT_FALSE(convert->ConvertModel(c.source.c_str(), P("t.plm").c_str(), c.row, true, &got)) << c.source;
    EXPECT_EQ(got, c.result) << c.source << " row " << c.row;
  }
  EXPECT_FALSE(convert->ConvertModel(nullptr, P("t.plm").c_str(), 12, true, &result));
  EXPECT_EQ(result, ConversionResult::kFailed);
  EXPECT_FALSE(convert->ConvertModel(source.c_str(), nullptr, 12, true));
  EXPECT_EQ(VersionCounts(), before);
  EXPECT_EQ(convert->GetRecentCount(), 0);
  EXPECT_FALSE(fs::exists(P("t.plm")));

  // A save that fails still counts its attempt and records the loaded source.
  EXPECT_FALSE(convert->ConvertModel(source.c_str(), P("readonly.plm").c_str(), 6, true, &result));
  EXPECT_EQ(result, ConversionResult::kCannotWrite);
  std::map<int, int> after = VersionCounts();
  EXPECT_EQ(after[kEventTargetVersionBase + 6] - before[kEventTargetVersionBase + 6], 1);
  EXPECT_EQ(after[kEventSourceVersionBase + 12] - before[kEventSourceVersionBase + 12], 1);
  EXPECT_EQ(Read(P("readonly.plm")), "kept");
  ASSERT_EQ(convert->GetRecentCount(), 1);
  EXPECT_STREQ(convert->GetRecentFile(0), source.c_str());
  EXPECT_TRUE(m_launches.empty());
}

// True once the process catches SIGTERM (its status lists it): from then on the signal closes
// its window in order instead of killing it. False when it ended first or never got there.
bool CatchesTermination(pid_t child) {
  for (int attempt = 0; attempt < 6000; ++attempt) {
    std::ifstream status("/proc/" + std::to_string(child) + "/status");
    std::string line;
    while (std::getline(status, line)) {
      if (line.rfind("State:", 0) == 0 && line.find('Z') != std::string::npos) return false;
      if (line.rfind("SigCgt:", 0) == 0 && (std::stoull(line.substr(7), nullptr, 16) >> (SIGTERM - 1) & 1) != 0) return true;
    }
    ::usleep(10'000);
  }
  return false;
}

// The program as built, with the test's folders and the given arguments; its exit status (-1
// when it could not start or did not end normally). One that keeps its window open is ended
// as a session end does, with SIGTERM. The leak suppressions ctest gives this test reach the
// program through the environment.
int RunConverterProgram(const std::vector<std::string>& arguments, bool keepsRunning) {
  const std::string program = PDCVT_TEST_PROGRAM;
  std::vector<char*> argv = {const_cast<char*>(program.c_str())};
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  pid_t child = 0;
  if (::posix_spawn(&child, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return -1;
  if (keepsRunning && CatchesTermination(child)) ::kill(child, SIGTERM);
  int status = 0;
  if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

std::set<std::string> Listing(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

TEST_F(ConverterProgram, RealProgramEndsAtOnceWhileAnotherProcessHoldsTheLock) {
  const std::string folder = P("data/vexil/pdcvt");
  fs::create_directories(folder);
  const std::string stored = "<?xml version=\"1.0\" encoding=\"gb2312\"?><Setting recent=\"/m/a.plm\"  pdversion=\"7\" />";
  const std::string canonical =
      std::string(kDeclaration) + "<Setting pdversion=\"7\" recent=\"/m/b.plm;/m/a.plm\"/>\r\n";
  Write(folder + "/pdcvt.xml", stored);
  ASSERT_EQ(LockFilePath(), folder + "/pdcvt.lock");

  const int lock = ::open(LockFilePath().c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(lock, 0);
  ASSERT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0);
  EXPECT_EQ(RunConverterProgram({"-file", "/m/b.plm"}, false), 0);
  EXPECT_EQ(Read(folder + "/pdcvt.xml"), stored);
  EXPECT_EQ(Listing(folder), (std::set<std::string>{"pdcvt.lock", "pdcvt.xml"}));

  // Released: the program runs its window until the session ends it, then writes the settings
  // back in its own form with the file it was started with ("-file": nothing installed).
  ::close(lock);
  EXPECT_EQ(RunConverterProgram({"-file", "/m/b.plm"}, true), 0);
  EXPECT_EQ(Read(folder + "/pdcvt.xml"), canonical);
  EXPECT_EQ(Listing(folder), (std::set<std::string>{"pdcvt.lock", "pdcvt.xml"}));

  // A lock file that cannot be made does not stop it.
  fs::remove(folder + "/pdcvt.lock");
  fs::create_directory(folder + "/pdcvt.lock");
  Write(folder + "/pdcvt.xml", stored);
  EXPECT_EQ(RunConverterProgram({"-file", "/m/b.plm"}, true), 0);
  EXPECT_EQ(Read(folder + "/pdcvt.xml"), canonical);
}

}  // namespace pd_convert_test
