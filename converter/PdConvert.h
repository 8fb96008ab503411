#pragma once
// The converter object: the program's state (command-line options, settings, recent files, the
// bound model library) and the conversion. One per process, made by the main window's first
// GetInstance and released by main after the event loop.

#include "Setting.h"
#include "Singleton.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace pdcvt {

// One target of the version list: the row is the PDModelVersion index of the save.
struct VersionEntry {
  int major;
  const char* name;
};
inline constexpr VersionEntry kVersionTable[] = {
    {3, "PD3"},     {4, "PD4"},     {5, "PD5"},     {6, "PD6"},     {7, "PD7"},
    {8, "PD8"},     {13, "PD2013"}, {14, "PD2014"}, {15, "PD2015"}, {16, "PD2016"},
    {17, "PD2017"}, {18, "PD2018"}, {19, "PD2019"},
};
inline constexpr int kVersionCount = static_cast<int>(sizeof kVersionTable / sizeof kVersionTable[0]);
inline constexpr int kDefaultVersionRow = 12;

// <local application-data folder>/vexil/pdcvt/pdcvt.xml, and the lock file beside it; empty
// when the folder is unknown (no home), so that nothing lands at the root of the file system.
std::string SettingsFilePath();
std::string LockFilePath();

// True when another process holds the lock on pdcvt.lock: one instance per user data folder.
// Otherwise the lock is taken (the file made when missing, closed on exec) and held until the
// process ends. A lock file that cannot be made does not count as another instance.
bool IsAlreadyRunning();

// How the file manager is started on a converted file's folder: an argument vector, never a
// command text. Tests replace it; an empty function puts the host's launcher back.
using FileManagerLauncher = std::function<bool(const std::vector<std::string>& arguments)>;
void SetFileManagerLauncher(FileManagerLauncher launcher);

// Where the converter object reads its options from: the process's own arguments unless tests
// give a list (element 0 is the program). An empty function puts the process's back.
using ArgumentSource = std::function<std::vector<std::string>()>;
void SetArgumentSource(ArgumentSource source);

// The folder the first-run installation copies from and the program file name it installs: the
// running program's unless tests name others. An empty folder puts the program's back.
void SetInstallSource(std::string folder, std::string programName);

// What the first-run installation puts in place, under the local application-data folder.
inline constexpr const char* kInstallFolder = "vexil/pdcvt";
inline constexpr const char* kMimePackageFile = "mime/packages/pdcvt-plm.xml";
inline constexpr const char* kDesktopEntryFile = "applications/pdcvt.desktop";
inline constexpr const char* kModelMimeType = "application/x-plandrix-plm";
inline constexpr const char* kProgramIconFile = "pdcvt.png";
inline constexpr const char* kVerbName = "PD版本转换器-2019";

// The "-file" command of the desktop entry for an installed program: the path quoted by the
// Desktop Entry rules (then escaped as a string value), so that any path stays one argument.
// Empty when the path is not UTF-8 or holds a NUL, which no entry can carry.
std::string DesktopEntryCommand(const std::string& programPath);

// What a conversion came to, in the words the window shows: the library's result for the load
// (cannot be read, not a model file, written by a newer version) or the save (cannot be
// written); no library to call; or a failure of another kind (a bad argument, a fault inside
// the library).
enum class ConversionResult { kConverted, kNoLibrary, kCannotRead, kNotAModel, kNewerVersion, kCannotWrite, kFailed };

class cPdConvert : public cSetting, public cSingleton<cPdConvert> {
 public:
  ~cPdConvert() override;

  // The options of an argument list from element 1 on: an argument that begins with "-" takes
  // the next one as its value (a later one replaces an earlier), other arguments are ignored,
  // and a last "-" argument without a value gives no option.
  static std::map<std::string, std::string> ReadOptions(const std::vector<std::string>& arguments);

  // The option's value, or null when the command line did not give it.
  const char* GetOption(const char* name) const;
  bool SetMainWindow(std::uintptr_t handle);

  // Puts the path at the head of the recent files.
  void AddRecentFile(const char* path);
  int GetRecentCount() const { return m_recentFiles.Count(); }
  // Null for an index outside the list.
  const char* GetRecentFile(int index) const { return m_recentFiles.Get(index); }

  int GetVersionCount() const { return kVersionCount; }
  // Null for a row outside the table.
  const char* GetVersionName(int row) const;

  // Loads the source through the model library and saves it at the target in the version of
  // the row; true when the save succeeded. A source that loads goes to the head of the recent
  // files whatever the save gives; the file manager opens on the target's folder after a
  // successful save when asked. Nothing is shown here; `result`, when given, receives what the
  // conversion came to, for the window to say.
  bool ConvertModel(const char* source, const char* target, int row, bool openExplorer,
                    ConversionResult* result = nullptr);

  // First run: unless "version" is 2, copies the program, the model library, the program icon
  // and the outside stand-ins that exist beside the program into <data>/vexil/pdcvt/, writes the
  // shell verb and updates the desktop's databases; "version" becomes 2 only when the copies and
  // the verb were all written, so a failed installation is tried again at the next start.
  void InstallShellVerb();
  // Removes the MIME package and the desktop entry; true when neither is left (a file that was
  // not there counts as removed).
  bool DeleteShellVerb();
  // Writes the MIME package, then the desktop entry; false at the first one not written.
  bool RegisterShellVerb();

 private:
  friend class cSingleton<cPdConvert>;
  cPdConvert();

  std::uintptr_t m_mainWindow = 0;
  cRecentFiles m_recentFiles;
  std::map<std::string, std::string> m_options;  // by option name
};

}  // namespace pdcvt
