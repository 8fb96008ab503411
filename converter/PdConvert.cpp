/*
 * Ties the program's state to its start and end. Construction reads the command line, loads the
 * settings tree and takes the recent files out of its "recent" attribute, then loads and binds the
 * model library; destruction puts the list back into that attribute before the tree is saved. An
 * argument source must be set before the object is made, because the options are read once, there.
 * The single-instance lock lives in a namespace-level descriptor and needs no converter object.
 */
#include "PdConvert.h"

#include "ModelLibrary.h"
#include "UsageStats.h"
#include "Utility.h"

#include <sys/file.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace pdcvt {

namespace pd_convert_detail {

// The statistics service the counters are configured for; nothing ever connects to it.
constexpr const char* kStatisticsHost = "stats.pdcvt.invalid";
constexpr int kStatisticsPort = 80;

std::string DataFile(const char* name) {
  const std::string folder = GetLocalAppDataFolder();
  return folder.empty() ? std::string() : folder + "/vexil/pdcvt/" + name;
}

ArgumentSource g_argumentSource;

// The descriptor that holds the single-instance lock; open until the process ends.
int g_lockDescriptor = -1;

}  // namespace pd_convert_detail

std::string SettingsFilePath() { return pd_convert_detail::DataFile("pdcvt.xml"); }
std::string LockFilePath() { return pd_convert_detail::DataFile("pdcvt.lock"); }

void SetArgumentSource(ArgumentSource source) { pd_convert_detail::g_argumentSource = std::move(source); }

bool IsAlreadyRunning() {
  // A second open and flock in this process would conflict with its own first lock and look like
  // another instance.
  if (pd_convert_detail::g_lockDescriptor >= 0) return false;  // this process holds it
  const std::string path = LockFilePath();
  if (path.empty() || !MakeSurePathExists(path)) return false;
  // Read-only is enough for flock, so a lock file without write permission still locks.
  const int descriptor = ::open(path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0600);
  if (descriptor < 0) return false;
  // LOCK_NB answers at once instead of waiting for the holder. The descriptor stays open because
  // closing it would drop the lock.
  if (::flock(descriptor, LOCK_EX | LOCK_NB) == 0) {
    pd_convert_detail::g_lockDescriptor = descriptor;
    return false;
  }
  // errno is read before close can change it; other flock failures do not count as another
  // instance.
  const bool heldElsewhere = errno == EWOULDBLOCK;
  ::close(descriptor);
  return heldElsewhere;
}

cPdConvert::cPdConvert() {
  m_options = ReadOptions(pd_convert_detail::g_argumentSource ? pd_convert_detail::g_argumentSource()
                                                              : GetProcessArguments());
  const std::string settings = SettingsFilePath();
  // A failed load leaves the default tree, so "recent" then reads as empty.
  if (!settings.empty()) Load(settings);
  m_recentFiles.LoadFrom(GetString("recent", ""));
  cSingleton<cUsageStats>::GetInstance()->Configure(1, 2, "", pd_convert_detail::kStatisticsHost,
                                                    pd_convert_detail::kStatisticsPort);
  LoadModelLibrary();
  BindModelLibrary();
}

cPdConvert::~cPdConvert() {
  FreeModelLibrary();
  if (!m_recentFiles.Empty()) SetString("recent", m_recentFiles.JoinForSave().c_str());
  const std::string settings = SettingsFilePath();
  if (!settings.empty()) Save(settings);  // makes the missing folders; a failure is not reported
}

// For {"pdcvt", "-a", "-b", "c"} the result is "-a" = "-b": a value may itself begin with "-", and
// "c" is then skipped.
std::map<std::string, std::string> cPdConvert::ReadOptions(const std::vector<std::string>& arguments) {
  std::map<std::string, std::string> options;
  for (std::size_t at = 1; at < arguments.size(); ++at) {
    const std::string& argument = arguments[at];
    if (argument.empty() || argument[0] != '-') continue;
    if (at + 1 == arguments.size()) break;  // no value follows
    options[argument] = arguments[at + 1];
    ++at;
  }
  return options;
}

// The pointer reaches into m_options and lasts only as long as that entry.
const char* cPdConvert::GetOption(const char* name) const {
  if (name == nullptr) return nullptr;
  const auto found = m_options.find(name);
  return found != m_options.end() ? found->second.c_str() : nullptr;
}

bool cPdConvert::SetMainWindow(std::uintptr_t handle) {
  m_mainWindow = handle;
  return true;
}

void cPdConvert::AddRecentFile(const char* path) {
  if (path != nullptr) m_recentFiles.Add(path);
}

}  // namespace pdcvt
