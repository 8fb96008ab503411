#pragma once
// Finding support files and dynamic libraries in the product's folders, loading a library into
// a reference-counted handle, the process's folder, the system window colours, and starting a
// program with administrator rights. Nothing throws: failures answer null, false or empty.

#include "Color.h"
#include "UString.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kestor::utils {

// Reference counting through the interface.
class IRefCountObject {
 public:
  virtual ~IRefCountObject() = default;
  // Adds one; answers the new count.
  virtual int32_t Retain() = 0;
  // Nothing at 0; otherwise subtracts one and deletes the object when the count reaches 0.
  // Answers the new count.
  virtual int32_t Release() = 0;
};

// The count for a class that leaves Retain and Release to its subclass. A plain integer: one
// thread uses an object at a time.
template <class Base>
class RefCountObjectImpl : public Base {
 public:
  using Base::Base;

  int32_t Retain() override { return ++m_count; }
  int32_t Release() override {
    if (m_count == 0) return 0;
    const int32_t count = --m_count;
    if (count == 0) delete this;
    return count;
  }

 private:
  int32_t m_count = 0;
};

}  // namespace kestor::utils

namespace OSUtils {

using kestor::utils::kestor_ustring;

// A loaded library.
class LibraryHandle : public kestor::utils::IRefCountObject {
 public:
  // The address of an exported symbol; null when there is none.
  virtual void* GetSymbol(const kestor_ustring& name) = 0;
};

// A library loaded by the system loader; unloaded with the handle.
class WinLibraryHandle : public LibraryHandle {
 public:
  explicit WinLibraryHandle(void* module) noexcept : m_module(module) {}
  ~WinLibraryHandle() override;
  WinLibraryHandle(const WinLibraryHandle&) = delete;
  WinLibraryHandle& operator=(const WinLibraryHandle&) = delete;

  // Names of 260 UTF-8 bytes or more give null.
  void* GetSymbol(const kestor_ustring& name) override;

 private:
  void* m_module;
};

// A new handle with the count 0, or null when the library cannot be loaded. The receiver
// retains it before sharing and releases it when done; a handle never retained is never freed.
LibraryHandle* LoadLibraryHandle(const kestor_ustring& path);
// LoadLibraryHandle of FindLibraryFile, searched from the caller's module.
LibraryHandle* LoadNamedLibrary(const kestor_ustring& name, const kestor_ustring& subfolder);
// The file of the library called `name` (a library "name.dll" of the Windows design is
// "libname.so" here): first beside the module (executable or shared library) of the caller,
// then where FindSupportFile looks. Empty when there is none.
kestor_ustring FindLibraryFile(const kestor_ustring& name, const kestor_ustring& subfolder);
// The first existing candidate in the search folder (when set), the process folder, the roaming
// and common product folders (created when missing), the process folder's parent and the
// installation folder; in each, the file name first and then the subfolder and the file name.
// Empty when there is none. The working folder is never searched.
kestor_ustring FindSupportFile(const kestor_ustring& fileName, const kestor_ustring& subfolder);
// `path` receives folder/fileName when it exists, else folder/subfolder/fileName when the
// subfolder is given and that exists, else the empty text. An empty folder finds nothing.
void FindFileInFolder(kestor_ustring& path, const kestor_ustring& fileName, const kestor_ustring& folder,
                      const kestor_ustring& subfolder);
kestor_ustring GetExtraSearchFolder();
void SetExtraSearchFolder(const kestor_ustring& folder);

// The folder of the host process's executable (not of this library), in normal form; empty
// when the system does not tell.
kestor_ustring GetProcessFolder();
// `folder` receives the subfolder's path (empty when its parent is unknown); true when it is an
// existing folder. The product folders are created when missing.
bool ProcessSubfolderExists(const kestor_ustring& name, kestor_ustring& folder);
bool RoamingProductSubfolderExists(const kestor_ustring& name, kestor_ustring& folder);
bool CommonProductSubfolderExists(const kestor_ustring& name, kestor_ustring& folder);
// Appends the existing folders called `name` in the process, roaming and common product
// folders; answers the vector's size.
std::size_t GetSupportFolders(const kestor_ustring& name, std::vector<kestor_ustring>& folders);
// Appends the files with the extension (ignoring case) of each of those folders, in order;
// answers the vector's size.
std::size_t ListSupportFiles(const kestor_ustring& name, const kestor_ustring& extension,
                             std::vector<kestor_ustring>& paths);
// ListSupportFiles of the shared libraries (".so").
std::size_t ListSupportLibraries(const kestor_ustring& name, std::vector<kestor_ustring>& paths);

// The system's window and window-text colours, opaque.
kestor::utils::CColor GetWindowColor();
kestor::utils::CColor GetWindowTextColor();
// Nothing can raise a program's rights here: always false, nothing is started.
bool RunElevated(const kestor_ustring& programPath, const kestor_ustring& parameters);

}  // namespace OSUtils
