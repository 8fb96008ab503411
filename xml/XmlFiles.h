#pragma once
// File access of the XML writer and reader.

#include "UString.h"

#include <cstdio>
#include <functional>

namespace kestor {

// Prints through `print` (false on failure) and puts the result at `path`; a failure leaves an
// existing file as it was. False when the file could not be written.
bool WriteXmlFile(const utils::kestor_ustring& path, const std::function<bool(FILE*)>& print);

// The file opened for binary reading, or null; the caller closes it.
FILE* OpenXmlFileForReading(const utils::kestor_ustring& path);

}  // namespace kestor
