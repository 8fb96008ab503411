// The installation folder (from the registry) and the product's application-data folders.

#include "SystemInfo.h"

#include "FileSystem.h"
#include "Path.h"
#include "host/Registry.h"
#include "host/KnownFolders.h"

#include <algorithm>
#include <optional>

namespace kestor::utils {

namespace {

constexpr const char16_t* kProductFolderFormat = u"Plandrix/Plandrix 20%d";
// The maker's model-viewing product, the folder of release 0.
constexpr const char* kViewerProductFolder = "Plandrix/Plandrix Viewer";

kestor_ustring ProductFolderName(int32_t version) {
  kestor_ustring name;
  name.FormatMessage(kProductFolderFormat, version);
  return name;
}

// The local application-data folder is a sibling of the roaming one on Windows; here it is the
// XDG data folder.
kestor_ustring LocalAppDataFolder() {
  return NormalizePath(kestor_ustring::FromUtf8String(host::GetSpecialFolderPath(host::SpecialFolder::LocalAppData)));
}

// An unknown base folder gives no folder: a relative one would land in the working folder.
kestor_ustring ProductDataFolderText(const kestor_ustring& subfolder, int32_t version, bool roaming) {
  const kestor_ustring base = roaming ? GetAppDataFolder() : LocalAppDataFolder();
  if (base.empty()) return {};
  if (version == 0) return AppendPath(base, kestor_ustring(kViewerProductFolder));  // no subfolder
  return AppendPath(AppendPath(base, ProductFolderName(version)), subfolder);
}

// The folder in normal form, created when missing; returned all the same when that fails.
kestor_ustring CreatedFolder(const kestor_ustring& folder) {
  if (folder.empty()) return folder;
  if (!FolderExists(folder)) CreateFolder(folder);
  return NormalizePath(folder);
}

}  // namespace

kestor_ustring GetInstallFolder() {
  kestor_ustring key;
  key.FormatMessage(u"Software\\Plandrix\\Plandrix 20%d\\InstallLocation", kProductVersion);
  const std::optional<std::string> text = host::QueryRegistryText(host::RegistryRoot::LocalMachine, key, u"");
  if (!text) return {};
  kestor_ustring value = kestor_ustring::FromUtf8String(*text);
  value.resize(std::min(value.size(), value.find(u'\0')));
  return NormalizePath(value);
}

kestor_ustring GetFoliumFolder() {
  const kestor_ustring install = GetInstallFolder();
  return install.empty() ? install : AppendPath(install, kestor_ustring("Folium"));
}

kestor_ustring GetProductDataFolder(const kestor_ustring& subfolder, int32_t version, bool roaming) {
  return CreatedFolder(ProductDataFolderText(subfolder, version, roaming));
}

bool ProductDataFolderExists(const kestor_ustring& subfolder, int32_t version, bool roaming) {
  return FileExists(ProductDataFolderText(subfolder, version, roaming));
}

kestor_ustring GetRoamingProductFolder(const kestor_ustring& subfolder) {
  return GetProductDataFolder(subfolder, kProductVersion, true);
}

void GetLocalWorkingFolder(const kestor_ustring& subfolder, kestor_ustring& folder) {
  const kestor_ustring local = GetProductDataFolder(subfolder, kProductVersion, false);
  folder = local.empty() ? local : CreatedFolder(AppendPath(local, kestor_ustring("working")));
}

kestor_ustring GetCommonProductFolder(const kestor_ustring& subfolder) {
  const kestor_ustring base = GetCommonAppDataFolder();
  if (base.empty()) return {};
  return CreatedFolder(AppendPath(AppendPath(base, ProductFolderName(kProductVersion)), subfolder));
}

}  // namespace kestor::utils
