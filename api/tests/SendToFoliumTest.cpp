// Sending a file to the page-design application through the opened library: a small script
// stands in for the program and records the arguments it was started with.
#include "HostEnvironment.h"
#include "ValueTables.h"

#include <chrono>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace send_to_folium_test {

namespace fs = std::filesystem;
using host_environment::HostEnvironment;
using namespace value_tables;

constexpr PDResult kUnsupported = PD_ERROR_UNSUPPORTED;

// Writes its argument count and then each argument, each ended by a zero byte; the record
// appears whole, by a rename.
constexpr const char* kRecorder =
    "#!/bin/sh\n"
    "{ printf '%s\\0' \"$#\"; for a in \"$@\"; do printf '%s\\0' \"$a\"; done; } > \"$PD_FOLIUM_RECORD.part\"\n"
    "mv \"$PD_FOLIUM_RECORD.part\" \"$PD_FOLIUM_RECORD\"\n";

class SendToFoliumTest : public LibrarySuite {
 protected:
  void SetUp() override {
    ASSERT_FALSE(environment.Root().empty());
    send = PD_VALUE_FUNCTION(PDSendToFolium);
    record = environment.Root() / "record";
    environment.Set("PD_FOLIUM_RECORD", record);
  }
  // The registry names an installation folder whose Folium/Folium is the recorder.
  void Install() {
    const fs::path install = environment.Root() / "install";
    HostEnvironment::Write(environment.Registry(),
                           "[HKEY_LOCAL_MACHINE\\Software\\Plandrix\\Plandrix 2019\\InstallLocation]\n@ = " +
                               install.string() + "\n");
    HostEnvironment::Write(install / "Folium/Folium", kRecorder);
    fs::permissions(install / "Folium/Folium", fs::perms::owner_all);
  }
  fs::path Model(const std::string& name) {
    const fs::path path = environment.Root() / "models" / name;
    HostEnvironment::Write(path, "model");
    return path;
  }
  // The arguments the recorder was started with; empty when it never wrote its record.
  std::vector<std::string> RecordedArguments() {
    for (int i = 0; i < 1000 && !fs::exists(record); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::vector<std::string> arguments;
    const std::string bytes = HostEnvironment::Read(record);
    for (std::size_t start = 0, end; (end = bytes.find('\0', start)) != std::string::npos; start = end + 1) {
      arguments.push_back(bytes.substr(start, end - start));
    }
    return arguments;
  }

  HostEnvironment environment;
  fs::path record;
  decltype(&PDSendToFolium) send = nullptr;
};

TEST_F(SendToFoliumTest, RefusedPathsAndAMissingInstallation) {
  EXPECT_EQ(send(nullptr), kNullIn);
  const fs::path model = Model("a.plm");
  EXPECT_EQ(send(model.c_str()), kUnsupported) << "no registry file";
  Install();
  EXPECT_EQ(send((environment.Root() / "models/missing.plm").c_str()), PD_ERROR_INVALID_INPUT);
  EXPECT_EQ(send(""), PD_ERROR_INVALID_INPUT);
  EXPECT_EQ(send("\xFF"), PD_ERROR_INVALID_INPUT) << "ill-formed UTF-8 is the empty path";
}

TEST_F(SendToFoliumTest, TheProgramGetsThePathAsItsOneArgument) {
  Install();
  const fs::path model = Model("a.plm");
  ASSERT_EQ(send(model.c_str()), kOk);
  EXPECT_EQ(RecordedArguments(), (std::vector<std::string>{"1", model.string()})) << "\"/\" kept, no quotes added";
}

TEST_F(SendToFoliumTest, BlanksQuotesAndALeadingDashArriveUnchanged) {
  Install();
  const fs::path model = Model("-rf it's \"my\" $(model) ; x.plm");
  ASSERT_EQ(send(model.c_str()), kOk);
  EXPECT_EQ(RecordedArguments(), (std::vector<std::string>{"1", model.string()}));
}

}  // namespace send_to_folium_test
