/*
 * Stores a dash pattern in one of two forms and derives values from it. SetBits picks the form: 16
 * bits live in m_code alone, while other non-empty counts also get an owned byte buffer. A null
 * m_bits is how GetBit and Hash know to fall back on the code, and the copy and move members carry
 * that state over unchanged. ShortestDashRun reads through GetBit, so it works for both forms.
 */
#include "StippleBits.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <string>
#include <utility>

using kestor::utils::kestor_ustring;

CStippleBits::CStippleBits(const CStippleBits& other) : m_count(other.m_count), m_code(other.m_code) {
  if (other.m_bits != nullptr) {
    m_bits = new uint8_t[other.ByteCount()];
    std::memcpy(m_bits, other.m_bits, other.ByteCount());
  }
}

CStippleBits::CStippleBits(CStippleBits&& other) noexcept
    : m_bits(std::exchange(other.m_bits, nullptr)), m_count(std::exchange(other.m_count, 0)),
      m_code(std::exchange(other.m_code, 0)) {}

CStippleBits& CStippleBits::operator=(const CStippleBits& other) {
  // The copy is built in a temporary and then moved in, so a failed allocation leaves the old
  // pattern intact.
  if (this != &other) *this = CStippleBits(other);
  return *this;
}

CStippleBits& CStippleBits::operator=(CStippleBits&& other) noexcept {
  if (this != &other) {
    delete[] m_bits;
    m_bits = std::exchange(other.m_bits, nullptr);
    m_count = std::exchange(other.m_count, 0);
    m_code = std::exchange(other.m_code, 0);
  }
  return *this;
}

void CStippleBits::SetBits(const uint8_t* bytes, uint64_t count) {
  delete[] m_bits;
  m_bits = nullptr;
  count = std::min(count, kMaxBitCount);
  if (count == 0 || bytes == nullptr) {
    m_count = 0;
    m_code = 0;
    return;
  }
  m_count = count;
  const uint64_t n = ByteCount();
  // The second byte is read only when the count reaches into it: 8 bits read one byte, 9 bits read
  // two. Bytes 0x47, 0x1C give 0x1C47.
  m_code = static_cast<uint16_t>(bytes[0] | (n >= 2 ? bytes[1] << 8 : 0));
  if (count == 16) return;
  m_bits = new uint8_t[n];
  std::memcpy(m_bits, bytes, n);
}

uint8_t CStippleBits::GetBit(uint64_t index) const noexcept {
  if (index >= m_count) return 0xFF;
  if (m_bits == nullptr) return static_cast<uint8_t>(index < 16 ? (m_code >> index) & 1 : 0);
  return static_cast<uint8_t>((m_bits[index / 8] >> (index % 8)) & 1);
}

bool CStippleBits::operator==(const CStippleBits& other) const noexcept {
  if (m_count == 16 && other.m_count == 16) return m_code == other.m_code;
  if (m_code != other.m_code || m_count != other.m_count) return false;
  if (m_bits == nullptr || other.m_bits == nullptr) return m_bits == other.m_bits;
  return std::memcmp(m_bits, other.m_bits, ByteCount()) == 0;
}

uint64_t CStippleBits::ShortestDashRun() const noexcept {
  uint64_t i = 0;
  while (i < m_count && GetBit(i) == 0) ++i;
  if (i == m_count) return m_count;
  // Runs are counted from the lowest bit: 0x1C47 reads 111 000 1 000 111 000, so its dash runs are
  // 3, 1 and 3 and the result is 1. The pattern is not joined end to start; a run cut off by the
  // end counts as it stands.
  uint64_t shortest = m_count;
  while (i < m_count) {
    uint64_t run = 0;
    while (i < m_count && GetBit(i) == 1) {
      ++run;
      ++i;
    }
    if (run != 0) shortest = std::min(shortest, run);
    while (i < m_count && GetBit(i) == 0) ++i;
  }
  return shortest;
}

CStippleBits CStippleBits::FromShortText(const kestor_ustring& text) {
  const std::size_t n = text.size();
  if (n < 1 || n > 4) return STIPPLE_SOLID;
  const auto all = [&](char16_t c) { return std::all_of(text.begin(), text.end(), [c](char16_t u) { return u == c; }); };
  if (all(u'-')) return CStippleBits(0x3333);
  if (all(u'.')) return CStippleBits(0x8888);
  if (all(u'_')) {
    // The dash grows by four bits with each underscore: 4, 8, 12, then all 16, which is solid.
    constexpr uint16_t kLowLines[] = {0xF0F0, 0xFF00, 0xFFF0, 0xFFFF};
    return CStippleBits(kLowLines[n - 1]);
  }
  struct Named {
    const char16_t* text;
    uint16_t code;
  };
  static constexpr Named kNamed[] = {
      {u"-.", 0xE4E4}, {u"-.-.", 0xE4E4}, {u"_.", 0xF840}, {u"_._.", 0xF840},
      {u"- -", 0xC0C0}, {u". .", 0x8080}, {u"-.-", 0x1C47},
  };
  for (const Named& named : kNamed) {
    if (text == named.text) return CStippleBits(named.code);
  }
  return STIPPLE_SOLID;
}

uint64_t CStippleBits::Hash(double a, double b) const {
  if (!IsSet()) return 0;
  std::string text;
  if (m_count > 16 && m_bits != nullptr) {
    text.assign(reinterpret_cast<const char*>(m_bits), ByteCount());
  } else {
    text = std::to_string(m_code);
  }
  // "%f" of each number, whatever the process locale.
  for (const double v : {a, b}) {
    // The largest finite double has 309 digits before the point; with sign, point and six decimals
    // that is 317 characters. For 0x3333 with 1 and 0.5 the hashed text is 131071.0000000.500000.
    char number[400];
    const auto end = std::to_chars(number, number + sizeof number, v, std::chars_format::fixed, 6).ptr;
    text.append(number, end);
  }
  uint64_t hash = 14695981039346656037ull;
  for (const char c : text) {
    hash ^= static_cast<uint8_t>(c);
    hash *= 1099511628211ull;
  }
  return hash;
}
