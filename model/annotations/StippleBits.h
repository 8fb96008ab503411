#pragma once
// CStippleBits: a dash pattern as bits, one per unit of length along a line, set for dash and
// clear for gap (bit i in byte i / 8, lowest bit first). A 16-bit pattern, the common case, lives
// in its code alone, so copying one allocates nothing.

#include "UString.h"

#include <cstdint>

class CStippleBits {
 public:
  // Patterns are cut to this many bits when they are set.
  static constexpr uint64_t kMaxBitCount = 65535;

  constexpr CStippleBits() noexcept = default;
  constexpr explicit CStippleBits(uint16_t code) noexcept : m_count(16), m_code(code) {}
  CStippleBits(const CStippleBits& other);
  CStippleBits(CStippleBits&& other) noexcept;
  CStippleBits& operator=(const CStippleBits& other);
  CStippleBits& operator=(CStippleBits&& other) noexcept;
  constexpr ~CStippleBits() { delete[] m_bits; }

  // A count of 0 or no bytes gives the empty pattern; 16 bits keep only the code; the code
  // mirrors the first two bytes.
  void SetBits(const uint8_t* bytes, uint64_t count);

  constexpr uint16_t GetCode() const noexcept { return m_code; }
  constexpr uint64_t GetCount() const noexcept { return m_count; }
  // 0 or 1; 255 past the end of the pattern.
  uint8_t GetBit(uint64_t index) const noexcept;
  bool IsSet() const noexcept { return m_count == 16 || (m_count != 0 && m_bits != nullptr); }

  // 16-bit patterns compare by code; others by code, count and bytes.
  bool operator==(const CStippleBits& other) const noexcept;
  bool Compare(const CStippleBits& other) const noexcept { return !(*this == other); }

  // The shortest run of set bits after the leading clear ones; the count when none is set.
  uint64_t ShortestDashRun() const noexcept;
  // The 16-bit pattern that a text of one to four characters names; solid for any other text.
  static CStippleBits FromShortText(const kestor::utils::kestor_ustring& text);
  // FNV-1a over the pattern and two numbers; 0 for a pattern that is not set.
  uint64_t Hash(double a, double b) const;

 private:
  uint64_t ByteCount() const noexcept { return (m_count + 7) / 8; }

  uint8_t* m_bits = nullptr;  // owned; only for counts other than 0 and 16
  uint64_t m_count = 0;
  uint16_t m_code = 0;
};

inline constexpr CStippleBits STIPPLE_NONE{0x0000};
inline constexpr CStippleBits STIPPLE_SOLID{0xFFFF};
inline constexpr CStippleBits STIPPLE_DASHED{0x3333};
inline constexpr CStippleBits STIPPLE_DOTTED{0x8888};
inline constexpr CStippleBits STIPPLE_DASH_DOT{0x1C47};
