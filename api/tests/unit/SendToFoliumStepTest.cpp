// Which setups start the page-design program, and with what: the host's launcher is replaced, so
// nothing is started.
#include "../HostEnvironment.h"
#include "host/ProcessLauncher.h"
#include "plandrix/PDSendToFolium.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace send_to_folium_step_test {

namespace fs = std::filesystem;
using host_environment::HostEnvironment;

// Runs the send call against a table of setups and checks its code and what it asks the launcher
// to start. The launcher here installs itself as the override on construction and removes itself
// on destruction, so it must be alive during the call. Each case builds its own environment, with
// a registry entry, a program and a model file, then makes the call and compares the recorded
// argument vectors. Checks that fail before the start must leave that record empty.
class RecordingLauncher : public kestor::host::IProgramLauncher {
 public:
  RecordingLauncher() { kestor::host::OverrideProgramLauncher(this); }
  ~RecordingLauncher() { kestor::host::OverrideProgramLauncher(nullptr); }
  bool Launch(const std::vector<std::string>& arguments) override {
    launches.push_back(arguments);
    return answer;
  }
  bool answer = true;
  std::vector<std::vector<std::string>> launches;
};

enum class Program { None, Folder, NotExecutable, Executable };

struct Case {
  const char* name;
  bool registered;  // the installation folder is in the registry
  Program program;
  bool launcherStarts;
  const char* file;  // below the root; null for an empty path
  PDResult code;
  // Tells whether the launcher was asked, not whether the program started: the failed start has
  // true here.
  bool launched;
};

TEST(SendToFoliumStep, ChecksBeforeTheStartAndTheArgumentVector) {
  const Case cases[] = {
      {"started", true, Program::Executable, true, "models/a.plm", PD_ERROR_NONE, true},
      {"a folder is sent too", true, Program::Executable, true, "models", PD_ERROR_NONE, true},
      {"the start failed", true, Program::Executable, false, "models/a.plm", PD_ERROR_UNSUPPORTED, true},
      {"missing file", true, Program::Executable, true, "models/b.plm", PD_ERROR_INVALID_INPUT, false},
      {"empty path", true, Program::Executable, true, nullptr, PD_ERROR_INVALID_INPUT, false},
      {"not registered", false, Program::Executable, true, "models/a.plm", PD_ERROR_UNSUPPORTED, false},
      {"no program", true, Program::None, true, "models/a.plm", PD_ERROR_UNSUPPORTED, false},
      {"program is a folder", true, Program::Folder, true, "models/a.plm", PD_ERROR_UNSUPPORTED, false},
      {"not executable", true, Program::NotExecutable, true, "models/a.plm", PD_ERROR_UNSUPPORTED, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HostEnvironment environment;
    ASSERT_FALSE(environment.Root().empty());
    const fs::path install = environment.Root() / "install";
    const fs::path program = install / "Folium/Folium";
    // An unregistered case still writes the key and the folder, but under another value name, so
    // only the lookup of the value can fail.
    HostEnvironment::Write(environment.Registry(),
                           "[HKEY_LOCAL_MACHINE\\Software\\Plandrix\\Plandrix 2019\\InstallLocation]\n" +
                               std::string(c.registered ? "@" : "Other") + " = " + install.string() + "\n");
    if (c.program == Program::Folder) fs::create_directories(program);
    if (c.program == Program::NotExecutable || c.program == Program::Executable) {
      HostEnvironment::Write(program, "#!/bin/sh\n");
      // The file has to exist before its permissions can be set. Without the execute right it is
      // still a regular file, which separates this case from the missing program.
      fs::permissions(program, c.program == Program::Executable ? fs::perms::owner_all
                                                                 : fs::perms::owner_read | fs::perms::owner_write);
    }
    HostEnvironment::Write(environment.Root() / "models/a.plm", "model");

    RecordingLauncher launcher;
    launcher.answer = c.launcherStarts;
    // A null entry gives an empty string, not the root folder, which exists and would be sent like
    // any other folder.
    const std::string path = c.file != nullptr ? (environment.Root() / c.file).string() : std::string();
    EXPECT_EQ(PDSendToFolium(path.c_str()), c.code);
    if (c.launched) {
      // One launch with two separate arguments, the program's full path and then the path exactly
      // as passed in.
      EXPECT_EQ(launcher.launches, (std::vector<std::vector<std::string>>{{program.string(), path}}));
    } else {
      EXPECT_TRUE(launcher.launches.empty());
    }
  }
}

}  // namespace send_to_folium_step_test
