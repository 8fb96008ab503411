#pragma once
// The system's loader of shared libraries, and the files the process's code comes from.

#include <string>

namespace kestor::host {

// The loaded module, or null. A path with a "/" is opened as given; a bare name goes through the
// loader's own search (which never looks in the working folder).
void* OpenModule(const std::string& path) noexcept;
void* FindModuleSymbol(void* module, const char* name) noexcept;
void CloseModule(void* module) noexcept;

// The path of the process's executable (UTF-8); empty when the system does not tell.
std::string GetExecutablePath();
// The path of the loaded file (executable or shared library) that holds the code or data at
// `address` (UTF-8); empty when no loaded file holds it.
std::string GetModulePathOfAddress(const void* address);

}  // namespace kestor::host
