#pragma once
// GUIDs: the 16-byte record, its value operations and its three text forms (standard
// hexadecimal, 22-character compact, 20-character base-85).

#include "UString.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace kestor::utils {

struct GUID {
  uint32_t Data1;
  uint16_t Data2;
  uint16_t Data3;
  uint8_t Data4[8];
};

// What CreateGuid answers: 0 on success, else the generic failure code.
inline constexpr int32_t kGuidCreated = 0;
inline constexpr int32_t kGuidCreateFailed = static_cast<int32_t>(0x80004005u);

void ClearGuid(GUID& guid) noexcept;
bool IsNullGuid(const GUID& guid) noexcept;
bool GuidEquals(const GUID& a, const GUID& b) noexcept;
// A random (version 4) GUID; on failure the null GUID and kGuidCreateFailed. The bytes come from
// a per-thread pool filled by one getrandom call for many GUIDs: loading a model makes a GUID for
// every placement it reads.
int32_t CreateGuid(GUID& guid) noexcept;

// Fills `count` bytes and answers true, or answers false (the GUID is then the null GUID).
using GuidRandomSource = bool (*)(uint8_t* bytes, std::size_t count, void* context);
// Installs a source of random bytes for this thread (tests install a deterministic one); a null
// source puts the operating system's back. The pool is emptied either way.
void SetGuidRandomSource(GuidRandomSource source, void* context) noexcept;

// "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx", lower case, no braces.
kestor_ustring GuidToString(const GUID& guid);
std::string GuidToStandardText(const GUID& guid);
std::string GuidToCompactText(const GUID& guid);  // 22 characters
std::string GuidToBase85Text(const GUID& guid);   // 20 characters

// Each parser writes the GUID only on success. Narrow texts are NUL-terminated (null: false).
// The standard form is read as sscanf reads it: with or without braces, either case.
bool ParseStandardGuidText(const char* text, GUID& guid);
bool ParseCompactGuidText(const char* text, GUID& guid);
bool ParseBase85GuidText(const char* text, GUID& guid);
// Standard, then compact, then base-85.
bool ParseGuidText(const char* text, GUID& guid);
bool ParseStandardGuidText(const kestor_ustring& text, GUID& guid);
bool ParseCompactGuidText(const kestor_ustring& text, GUID& guid);
bool ParseBase85GuidText(const kestor_ustring& text, GUID& guid);
bool ParseGuid(const kestor_ustring& text, GUID& guid);
bool IsGuidText(const char* text);
bool IsGuidText(const kestor_ustring& text);

}  // namespace kestor::utils
