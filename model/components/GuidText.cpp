/*
 * Converts GUIDs to and from text through the utility library and copies them as raw bytes.
 */
#include "GuidText.h"

#include <cstring>
#include <string>

using kestor::utils::GUID;

kestor::utils::kestor_ustring GetGuidText(const GUID& guid) { return kestor::utils::GuidToString(guid); }

int32_t FormatGuidText(const GUID& guid, char* buffer, std::size_t size) {
  const std::string text = kestor::utils::GuidToStandardText(guid);
  // The NUL needs a byte too: 36 characters take 37, and a 36-byte buffer is refused untouched.
  if (buffer == nullptr || size < text.size() + 1) return -1;
  std::memcpy(buffer, text.c_str(), text.size() + 1);
  return static_cast<int32_t>(text.size());
}

void CopyGuid(GUID& destination, const GUID& source) noexcept { std::memmove(&destination, &source, sizeof(GUID)); }

// Unlike memmove in CopyGuid, memcpy must not be given overlapping objects.
void AssignGuid(GUID& destination, const GUID& source) noexcept {
  if (&destination != &source) std::memcpy(&destination, &source, sizeof(GUID));
}

bool ParseGuidText(const kestor::utils::kestor_ustring& text, GUID& guid) { return kestor::utils::ParseGuid(text, guid); }
