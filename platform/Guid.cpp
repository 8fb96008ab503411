/*
 * Makes, compares, prints and parses 16-byte GUIDs. CreateGuid cuts each new one from a per-thread
 * pool of random bytes and refills the pool from the thread's source when it runs out. The compact
 * and base-85 forms split the record into 32-bit numbers and share EncodeDigits and DecodeDigits,
 * so a writer and its parser must split the record the same way. The kestor_ustring overloads
 * convert to UTF-8 and pass the result to the narrow parsers.
 */
#include "Guid.h"

#include "host/SystemRandom.h"

#include <pthread.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace kestor::utils {

namespace {

constexpr char kCompactAlphabet[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz_$";
constexpr char kBase85Alphabet[] =
    "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz!#$%&^|*+,-./:;<=>?~`@_";
// 64 and 85 digits plus the terminating NUL. The callers pass these bases as plain numbers, so an
// alphabet of another length would break the indexing.
static_assert(sizeof kCompactAlphabet == 65 && sizeof kBase85Alphabet == 86);

constexpr int8_t kNoDigit = -1;

// Digit values by byte, kNoDigit outside the alphabet.
template <std::size_t N>
constexpr std::array<int8_t, 256> DigitTable(const char (&alphabet)[N]) {
  std::array<int8_t, 256> table{};
  table.fill(kNoDigit);
  // Stopping at i + 1 < N leaves out the NUL, so byte 0 keeps kNoDigit. The cast keeps the index
  // from going negative where char is signed.
  for (std::size_t i = 0; i + 1 < N; ++i) table[static_cast<unsigned char>(alphabet[i])] = static_cast<int8_t>(i);
  return table;
}

constexpr std::array<int8_t, 256> kCompactDigits = DigitTable(kCompactAlphabet);
constexpr std::array<int8_t, 256> kBase85Digits = DigitTable(kBase85Alphabet);

// Writes `value` as exactly `width` digits, most significant first; false when it needs more.
bool EncodeDigits(uint32_t value, int width, uint32_t base, const char* alphabet, std::string& out) {
  // Room for `width` up to 8; the callers here use 2, 4 and 5.
  char digits[8];
  // The remainder yields the least significant digit first, so the buffer fills from its end: 255
  // in base 64 with width 2 gives 63, then 3, which reads "3$".
  for (int i = width - 1; i >= 0; --i) {
    digits[i] = alphabet[value % base];
    value /= base;
  }
  if (value != 0) return false;
  // Appended only after the check for a remainder, so a value that is too large leaves `out` as it
  // was.
  out.append(digits, static_cast<std::size_t>(width));
  return true;
}

// Reads `width` digits, most significant first, in unsigned 32-bit arithmetic.
bool DecodeDigits(const char* text, int width, uint32_t base, const std::array<int8_t, 256>& table,
                  uint32_t& value) {
  uint32_t result = 0;
  for (int i = 0; i < width; ++i) {
    const int8_t digit = table[static_cast<unsigned char>(text[i])];
    if (digit == kNoDigit) return false;
    result = result * base + static_cast<uint32_t>(digit);
  }
  // Stored only once every digit has proved valid; a bad digit leaves the caller's value
  // untouched.
  value = result;
  return true;
}

std::string ToNarrow(const kestor_ustring& text) { return text.ToUtf8(); }

}  // namespace

void ClearGuid(GUID& guid) noexcept { std::memset(&guid, 0, sizeof guid); }

bool IsNullGuid(const GUID& guid) noexcept {
  if (guid.Data1 != 0 || guid.Data2 != 0 || guid.Data3 != 0) return false;
  for (const uint8_t byte : guid.Data4) {
    if (byte != 0) return false;
  }
  return true;
}

bool GuidEquals(const GUID& a, const GUID& b) noexcept {
  // The fields add up to 4 + 2 + 2 + 8 = 16, so there is no padding whose stray bytes could make
  // equal GUIDs differ. The copies avoid reading the record through a pointer of another type or
  // alignment.
  static_assert(sizeof(GUID) == 16);
  uint64_t halvesA[2];
  uint64_t halvesB[2];
  std::memcpy(halvesA, &a, sizeof halvesA);
  std::memcpy(halvesB, &b, sizeof halvesB);
  return halvesA[0] == halvesB[0] && halvesA[1] == halvesB[1];
}

namespace {

bool SystemRandomBytes(uint8_t* bytes, std::size_t count, void*) { return host::SystemRandomBytes(bytes, count); }

// 256 GUIDs per refill.
constexpr std::size_t kGuidPoolBytes = 256 * sizeof(GUID);

// `next` is the byte offset of the first unused GUID and moves in steps of 16. At kGuidPoolBytes
// the pool is empty, so `bytes` is not read before the first refill.
struct GuidPool {
  GuidRandomSource source = &SystemRandomBytes;
  void* context = nullptr;
  std::size_t next = kGuidPoolBytes;  // empty
  uint8_t bytes[kGuidPoolBytes];
};

GuidPool& ThreadGuidPool() noexcept {
  thread_local GuidPool pool;
  return pool;
}

// A forked child must not hand out the GUIDs its parent hands out too.
void EmptyPoolInChild() noexcept { ThreadGuidPool().next = kGuidPoolBytes; }
// The child starts with a copy of the forking thread's pool and with that thread alone, so
// emptying this one pool is enough.
[[maybe_unused]] const int g_forkHandler = pthread_atfork(nullptr, nullptr, &EmptyPoolInChild);

}  // namespace

void SetGuidRandomSource(GuidRandomSource source, void* context) noexcept {
  GuidPool& pool = ThreadGuidPool();
  pool.source = source != nullptr ? source : &SystemRandomBytes;
  pool.context = source != nullptr ? context : nullptr;
  std::memset(pool.bytes, 0, sizeof pool.bytes);  // no random bytes outlive the source
  pool.next = kGuidPoolBytes;
}

int32_t CreateGuid(GUID& guid) noexcept {
  GuidPool& pool = ThreadGuidPool();
  // The last GUID starts at 4080, and 4080 + 16 is not above 4096, so it is still served; the call
  // after it refills.
  if (pool.next + sizeof guid > kGuidPoolBytes) {
    // On failure `next` stays at the end, so the following call asks the source again.
    if (!pool.source(pool.bytes, kGuidPoolBytes, pool.context)) {
      ClearGuid(guid);
      return kGuidCreateFailed;
    }
    pool.next = 0;
  }
  std::memcpy(&guid, pool.bytes + pool.next, sizeof guid);
  std::memset(pool.bytes + pool.next, 0, sizeof guid);  // each GUID's bytes are handed out once
  pool.next += sizeof guid;
  // Only the top four bits change: 0xABCD becomes 0x4BCD.
  guid.Data3 = static_cast<uint16_t>((guid.Data3 & 0x0FFF) | 0x4000);     // version 4: random
  guid.Data4[0] = static_cast<uint8_t>((guid.Data4[0] & 0x3F) | 0x80);  // the RFC 4122 variant
  return kGuidCreated;
}

kestor_ustring GuidToString(const GUID& guid) { return kestor_ustring(GuidToStandardText(guid).c_str()); }

std::string GuidToStandardText(const GUID& guid) {
  static constexpr char kHex[] = "0123456789abcdef";
  // The dashes are in place from the start; each bare ++at below steps over one.
  std::string text(36, '-');
  std::size_t at = 0;
  const auto put = [&](uint32_t value, int digits) {
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) text[at++] = kHex[(value >> shift) & 15];
  };
  put(guid.Data1, 8);
  ++at;
  put(guid.Data2, 4);
  ++at;
  put(guid.Data3, 4);
  ++at;
  put(guid.Data4[0], 2);
  put(guid.Data4[1], 2);
  ++at;
  for (int i = 2; i < 8; ++i) put(guid.Data4[i], 2);
  return text;
}

std::string GuidToCompactText(const GUID& guid) {
  const uint8_t* d = guid.Data4;
  // Cuts the 128 bits into one number of 8 bits and five of 24, most significant first. Two digits
  // hold the first and four hold each other one exactly (64^4 = 2^24), which makes 2 + 5 * 4 = 22.
  // A Data1 of 0x12345678 gives 0x12 and 0x345678.
  const uint32_t numbers[6] = {
      guid.Data1 >> 24,
      guid.Data1 & 0xFFFFFFu,
      (static_cast<uint32_t>(guid.Data2) << 8) | (guid.Data3 >> 8u),
      (static_cast<uint32_t>(guid.Data3 & 0xFFu) << 16) | (static_cast<uint32_t>(d[0]) << 8) | d[1],
      (static_cast<uint32_t>(d[2]) << 16) | (static_cast<uint32_t>(d[3]) << 8) | d[4],
      (static_cast<uint32_t>(d[5]) << 16) | (static_cast<uint32_t>(d[6]) << 8) | d[7],
  };
  std::string text;
  text.reserve(22);
  for (int i = 0; i < 6; ++i) {
    if (!EncodeDigits(numbers[i], i == 0 ? 2 : 4, 64, kCompactAlphabet, text)) return {};
  }
  return text;
}

std::string GuidToBase85Text(const GUID& guid) {
  const uint8_t* d = guid.Data4;
  // Builds the word from its bytes, lowest first, so the text does not depend on the machine's
  // byte order.
  const auto word = [](const uint8_t* bytes) {
    return static_cast<uint32_t>(bytes[0]) | (static_cast<uint32_t>(bytes[1]) << 8) |
           (static_cast<uint32_t>(bytes[2]) << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
  };
  const uint32_t numbers[4] = {guid.Data1, (static_cast<uint32_t>(guid.Data2) << 16) | guid.Data3, word(d),
                               word(d + 4)};
  std::string text;
  text.reserve(20);
  for (const uint32_t number : numbers) EncodeDigits(number, 5, 85, kBase85Alphabet, text);  // 85^5 > 2^32
  return text;
}

bool ParseStandardGuidText(const char* text, GUID& guid) {
  if (text == nullptr) return false;
  // %x stores an unsigned int, so the narrower fields are read here first and cut down afterwards.
  // All eleven must convert before the GUID is touched.
  unsigned int f[11];
  if (std::sscanf(text, "%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x", &f[0], &f[1], &f[2], &f[3], &f[4], &f[5],
                  &f[6], &f[7], &f[8], &f[9], &f[10]) != 11 &&
      std::sscanf(text, "{%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x}", &f[0], &f[1], &f[2], &f[3], &f[4],
                  &f[5], &f[6], &f[7], &f[8], &f[9], &f[10]) != 11) {
    return false;
  }
  guid.Data1 = f[0];
  guid.Data2 = static_cast<uint16_t>(f[1]);
  guid.Data3 = static_cast<uint16_t>(f[2]);
  for (int i = 0; i < 8; ++i) guid.Data4[i] = static_cast<uint8_t>(f[3 + i]);
  return true;
}

bool ParseCompactGuidText(const char* text, GUID& guid) {
  if (text == nullptr || std::strlen(text) != 22) return false;
  uint32_t n[6];
  // `at` advances before `i` does, giving the offsets 0, 2, 6, 10, 14 and 18.
  for (int i = 0, at = 0; i < 6; at += (i == 0 ? 2 : 4), ++i) {
    if (!DecodeDigits(text + at, i == 0 ? 2 : 4, 64, kCompactDigits, n[i])) return false;
  }
  guid.Data1 = (n[0] << 24) + n[1];
  guid.Data2 = static_cast<uint16_t>(n[2] >> 8);
  // Data3 straddles two numbers: its high byte ends n[2] and its low byte starts n[3].
  guid.Data3 = static_cast<uint16_t>(((n[2] & 0xFFu) << 8) | (n[3] >> 16));
  guid.Data4[0] = static_cast<uint8_t>(n[3] >> 8);
  guid.Data4[1] = static_cast<uint8_t>(n[3]);
  // Shifts of 16, 8 and 0 take the three bytes of each number, highest first.
  for (int i = 0; i < 3; ++i) {
    guid.Data4[2 + i] = static_cast<uint8_t>(n[4] >> (16 - 8 * i));
    guid.Data4[5 + i] = static_cast<uint8_t>(n[5] >> (16 - 8 * i));
  }
  return true;
}

bool ParseBase85GuidText(const char* text, GUID& guid) {
  if (text == nullptr || std::strlen(text) != 20) return false;
  uint32_t n[4];
  for (int i = 0; i < 4; ++i) {
    if (!DecodeDigits(text + 5 * i, 5, 85, kBase85Digits, n[i])) return false;
  }
  guid.Data1 = n[0];
  guid.Data2 = static_cast<uint16_t>(n[1] >> 16);
  guid.Data3 = static_cast<uint16_t>(n[1]);
  // Shifts of 0, 8, 16 and 24 undo the lowest-first words of GuidToBase85Text.
  for (int i = 0; i < 4; ++i) {
    guid.Data4[i] = static_cast<uint8_t>(n[2] >> (8 * i));
    guid.Data4[4 + i] = static_cast<uint8_t>(n[3] >> (8 * i));
  }
  return true;
}

bool ParseGuidText(const char* text, GUID& guid) {
  // The compact and base-85 parsers demand 22 and 20 characters, so no text can pass both.
  return ParseStandardGuidText(text, guid) || ParseCompactGuidText(text, guid) || ParseBase85GuidText(text, guid);
}

bool ParseStandardGuidText(const kestor_ustring& text, GUID& guid) {
  // The temporary string lives until the full expression ends, so its c_str() stays valid
  // throughout the parse.
  return ParseStandardGuidText(ToNarrow(text).c_str(), guid);
}
bool ParseCompactGuidText(const kestor_ustring& text, GUID& guid) {
  return ParseCompactGuidText(ToNarrow(text).c_str(), guid);
}
bool ParseBase85GuidText(const kestor_ustring& text, GUID& guid) {
  return ParseBase85GuidText(ToNarrow(text).c_str(), guid);
}
bool ParseGuid(const kestor_ustring& text, GUID& guid) { return ParseGuidText(ToNarrow(text).c_str(), guid); }

bool IsGuidText(const char* text) {
  GUID scratch;
  return ParseGuidText(text, scratch);
}

bool IsGuidText(const kestor_ustring& text) { return IsGuidText(ToNarrow(text).c_str()); }

}  // namespace kestor::utils
