// Handing a model file to the page-design application: its program is started with the path as
// its one argument (never a command text), and not waited for.
#include "ApiFrame.h"
#include "FileSystem.h"
#include "InterfaceStrings.h"
#include "Path.h"
#include "SystemInfo.h"
#include "plandrix/PDSendToFolium.h"

#include <sys/stat.h>
#include <unistd.h>

// Defined inside this file's namespace (a C name is the same function wherever it is defined);
// PD_EXPORT is repeated because the global declaration's visibility does not reach them here.
namespace plandrix::pdapi::send_to_folium_detail {

using kestor::utils::kestor_ustring;

// A regular file this process may execute.
bool IsExecutableFile(const kestor_ustring& path) {
  const std::string native = path.ToUtf8();
  struct stat status {};
  return ::stat(native.c_str(), &status) == 0 && S_ISREG(status.st_mode) && ::access(native.c_str(), X_OK) == 0;
}

extern "C" {

PD_EXPORT PDResult PDSendToFolium(const char* path) {
  return Run([&] {
    CheckInput(path);
    const kestor_ustring file = TextFromUtf8(path);
    if (!kestor::utils::FileExists(file)) Fail(PD_ERROR_INVALID_INPUT);  // also the empty and ill-formed path
    const kestor_ustring folder = kestor::utils::GetFoliumFolder();
    if (folder.empty()) Fail(PD_ERROR_UNSUPPORTED);
    const kestor_ustring program = kestor::utils::AppendPath(folder, kestor_ustring("Folium"));
    if (!IsExecutableFile(program) || !kestor::utils::OpenWithProgram(file, program)) Fail(PD_ERROR_UNSUPPORTED);
  });
}

}  // extern "C"

}  // namespace plandrix::pdapi::send_to_folium_detail
