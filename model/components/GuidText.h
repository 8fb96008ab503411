#pragma once
// The GUID helpers of definitions, placements and the model: text forms and copies. The archive
// form is GuidArchive.

#include "Guid.h"
#include "UString.h"

#include <cstddef>
#include <cstdint>

// "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx", lower case, no braces.
kestor::utils::kestor_ustring GetGuidText(const kestor::utils::GUID& guid);
// The same text and its terminating NUL in at most `size` bytes; the characters written (36), or
// -1 for a null or too small buffer.
int32_t FormatGuidText(const kestor::utils::GUID& guid, char* buffer, std::size_t size);
void CopyGuid(kestor::utils::GUID& destination, const kestor::utils::GUID& source) noexcept;
// Nothing when both are the same object.
void AssignGuid(kestor::utils::GUID& destination, const kestor::utils::GUID& source) noexcept;
bool ParseGuidText(const kestor::utils::kestor_ustring& text, kestor::utils::GUID& guid);
