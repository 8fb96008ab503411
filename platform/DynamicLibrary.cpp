/*
 * Searches a fixed list of folders for support files and shared libraries, and wraps a loaded
 * library in a counted handle. A library name becomes a file name, is looked up beside the calling
 * module and then through FindSupportFile, and the path found goes to LoadLibraryHandle. An empty
 * path means "not found" at each step, and an unknown folder is skipped so that it never turns
 * into a relative path. The extra search folder is the one piece of state shared by the searches.
 */
#include "DynamicLibrary.h"

#include "FileSystem.h"
#include "Path.h"
#include "SystemInfo.h"
#include "host/ModuleLoader.h"
#include "host/SystemColors.h"

#include <string>
#include <utility>

namespace OSUtils {

using kestor::utils::AppendPath;
using kestor::utils::CColor;
using kestor::utils::FileExists;
using kestor::utils::FolderExists;

namespace {

// The process-wide search folder; constructed on first use.
kestor_ustring& ExtraSearchFolder() {
  // The language guards only the construction. Later assignments take no lock, so the folder must
  // not be set while another thread searches.
  static kestor_ustring folder;
  return folder;
}

// Counted in UTF-8 bytes and compared with >=, so 259 bytes is the longest name looked up; 130
// characters of two bytes each make 260 and are refused.
constexpr std::size_t kMaxSymbolBytes = 260;

constexpr const char* kProductSubfolder = "Plandrix";

// FindFileInFolder empties the path on a miss, so the empty text can serve as the result and
// nothing is left over from an earlier folder.
bool FindInFolder(kestor_ustring& path, const kestor_ustring& fileName, const kestor_ustring& folder,
                  const kestor_ustring& subfolder) {
  FindFileInFolder(path, fileName, folder, subfolder);
  return !path.empty();
}

// The folder's parent with its "/" kept: "/opt/app/bin" gives "/opt/app/"; "/" has none.
kestor_ustring ParentOfFolder(kestor_ustring folder) {
  while (!folder.empty() && folder.back() == u'/') folder.pop_back();
  // For "/opt/app/bin/" the loop drops the last slash, rfind gives 8 and substr keeps 9
  // characters. For "/" the loop leaves nothing, so the result is empty and the search skips it.
  const std::size_t slash = folder.rfind(u'/');
  return slash == kestor_ustring::npos ? kestor_ustring() : folder.substr(0, slash + 1);
}

// The name must come without prefix and extension: "render" gives "librender.so", while
// "librender" would give "liblibrender.so".
kestor_ustring LibraryFileName(const kestor_ustring& name) { return kestor_ustring("lib") + name + u".so"; }

// `caller` is a code address of the module that asks.
kestor_ustring FindLibraryFileFrom(const kestor_ustring& name, const kestor_ustring& subfolder, const void* caller) {
  const kestor_ustring fileName = LibraryFileName(name);
  const std::string module = kestor::host::GetModulePathOfAddress(caller);
  kestor_ustring path;
  if (!module.empty() &&
      FindInFolder(path, fileName, kestor::utils::GetPathFolder(kestor_ustring::FromUtf8String(module)), subfolder))
    return path;
  return FindSupportFile(fileName, subfolder);
}

// The subfolder of `parent`: empty (and false) when the parent is unknown, so that
// nothing is looked up relative to the working folder.
bool SubfolderExists(const kestor_ustring& parent, const kestor_ustring& name, kestor_ustring& folder) {
  // The folder is filled in before the existence test, so on false it can still hold the path that
  // was tried.
  folder = parent.empty() ? kestor_ustring() : AppendPath(parent, name);
  return !folder.empty() && FolderExists(folder);
}

}  // namespace

// --- library handles ----------------------------------------------------------------------------

WinLibraryHandle::~WinLibraryHandle() {
  // The public constructor also accepts null, so the destructor has to test for it. Addresses
  // obtained from GetSymbol must not be used after this point.
  if (m_module != nullptr) {
    kestor::host::CloseModule(m_module);
    m_module = nullptr;
  }
}

void* WinLibraryHandle::GetSymbol(const kestor_ustring& name) {
  const std::string utf8 = name.ToUtf8();
  if (utf8.size() >= kMaxSymbolBytes) return nullptr;
  return kestor::host::FindModuleSymbol(m_module, utf8.c_str());
}

LibraryHandle* LoadLibraryHandle(const kestor_ustring& path) {
  if (path.empty()) return nullptr;
  void* module = kestor::host::OpenModule(path.ToUtf8());
  if (module == nullptr) return nullptr;
  // RefCountObjectImpl supplies the Retain and Release that WinLibraryHandle leaves abstract; the
  // Release that reaches 0 deletes the object and so closes the module.
  return new kestor::utils::RefCountObjectImpl<WinLibraryHandle>(module);
}

// Not inlined, so that the return address lies in the caller's module.
[[gnu::noinline]] LibraryHandle* LoadNamedLibrary(const kestor_ustring& name, const kestor_ustring& subfolder) {
  // The return address has to be read in this function: inside the helper, or through a call to
  // FindLibraryFile, it would point into this library instead of the caller's module.
  return LoadLibraryHandle(FindLibraryFileFrom(name, subfolder, __builtin_return_address(0)));
}

[[gnu::noinline]] kestor_ustring FindLibraryFile(const kestor_ustring& name, const kestor_ustring& subfolder) {
  return FindLibraryFileFrom(name, subfolder, __builtin_return_address(0));
}

// --- finding files ------------------------------------------------------------------------------

void FindFileInFolder(kestor_ustring& path, const kestor_ustring& fileName, const kestor_ustring& folder,
                      const kestor_ustring& subfolder) {
  // An unknown folder would make the candidate relative to the working folder.
  if (folder.empty()) {
    path.clear();
    return;
  }
  // With folder "/opt/app", subfolder "plugins" and file "a.so", "/opt/app/a.so" is tried first
  // and "/opt/app/plugins/a.so" second.
  kestor_ustring candidate = AppendPath(folder, fileName);
  if (!FileExists(candidate)) {
    if (!subfolder.empty()) candidate = AppendPath(AppendPath(folder, subfolder), fileName);
    if (subfolder.empty() || !FileExists(candidate)) candidate.clear();
  }
  // The result is stored last, so the output may be the same object as one of the inputs.
  path = std::move(candidate);
}

kestor_ustring FindSupportFile(const kestor_ustring& fileName, const kestor_ustring& subfolder) {
  kestor_ustring path;
  // The extra folder overrides all the others, and a hit here returns before the product folders
  // are asked for and created.
  if (FindInFolder(path, fileName, ExtraSearchFolder(), subfolder)) return path;

  // Built before the search: asking for the product folders creates them.
  const kestor_ustring processFolder = GetProcessFolder();
  // The array order is the search order, so a file beside the program wins over one in the product
  // folders.
  const kestor_ustring folders[] = {processFolder, kestor::utils::GetRoamingProductFolder(kProductSubfolder),
                                    kestor::utils::GetCommonProductFolder(kProductSubfolder)};
  for (const kestor_ustring& folder : folders) {
    if (FindInFolder(path, fileName, folder, subfolder)) return path;
  }
  // Serves programs kept in a folder such as "/opt/app/bin": the subfolder "plugins" is then also
  // found as "/opt/app/plugins".
  if (FindInFolder(path, fileName, ParentOfFolder(processFolder), subfolder)) return path;
  if (FindInFolder(path, fileName, kestor::utils::GetInstallFolder(), subfolder)) return path;
  return {};
}

kestor_ustring GetExtraSearchFolder() { return ExtraSearchFolder(); }

// Setting the empty text switches this step of the search off.
void SetExtraSearchFolder(const kestor_ustring& folder) { ExtraSearchFolder() = folder; }

// --- folders ------------------------------------------------------------------------------------

kestor_ustring GetProcessFolder() {
  const std::string executable = kestor::host::GetExecutablePath();
  if (executable.empty()) return {};
  return kestor::utils::GetPathFolder(kestor_ustring::FromUtf8String(executable));
}

bool ProcessSubfolderExists(const kestor_ustring& name, kestor_ustring& folder) {
  const kestor_ustring processFolder = GetProcessFolder();
  // Without the test, an unknown process folder would give "/" and the name, a folder at the root
  // of the file system.
  folder = processFolder.empty() ? kestor_ustring() : processFolder + u"/" + name;
  return !folder.empty() && FolderExists(folder);
}

bool RoamingProductSubfolderExists(const kestor_ustring& name, kestor_ustring& folder) {
  return SubfolderExists(kestor::utils::GetRoamingProductFolder(kProductSubfolder), name, folder);
}

bool CommonProductSubfolderExists(const kestor_ustring& name, kestor_ustring& folder) {
  return SubfolderExists(kestor::utils::GetCommonProductFolder(kProductSubfolder), name, folder);
}

std::size_t GetSupportFolders(const kestor_ustring& name, std::vector<kestor_ustring>& folders) {
  // An empty name answers 0 whatever the vector holds. Otherwise older entries count too: 2
  // already there and 1 folder found give 3.
  if (name.empty()) return 0;
  kestor_ustring folder;
  if (SubfolderExists(GetProcessFolder(), name, folder)) folders.push_back(folder);
  if (RoamingProductSubfolderExists(name, folder)) folders.push_back(folder);
  if (CommonProductSubfolderExists(name, folder)) folders.push_back(folder);
  return folders.size();
}

std::size_t ListSupportFiles(const kestor_ustring& name, const kestor_ustring& extension,
                             std::vector<kestor_ustring>& paths) {
  std::vector<kestor_ustring> folders;
  // The folders go into a vector of their own, since the caller's vector may already hold paths
  // and must receive only files.
  GetSupportFolders(name, folders);
  for (const kestor_ustring& folder : folders) kestor::utils::FindFilesWithExtension(folder, extension, paths);
  return paths.size();
}

std::size_t ListSupportLibraries(const kestor_ustring& name, std::vector<kestor_ustring>& paths) {
  return ListSupportFiles(name, kestor_ustring("so"), paths);
}

// --- colours and programs -----------------------------------------------------------------------

CColor GetWindowColor() {
  CColor color = CColor::FromColorRef(kestor::host::GetWindowColorRef());
  // A colour reference holds only red, green and blue, so the alpha has to be set separately.
  color.SetAlpha(255);
  return color;
}

CColor GetWindowTextColor() {
  CColor color = CColor::FromColorRef(kestor::host::GetWindowTextColorRef());
  color.SetAlpha(255);
  return color;
}

// No service here can raise a program's rights, so nothing is started.
bool RunElevated(const kestor_ustring& /*programPath*/, const kestor_ustring& /*parameters*/) { return false; }

}  // namespace OSUtils
