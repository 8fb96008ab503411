#pragma once
// Dash patterns in their three forms kept in step: a bit pattern (one bit per unit of length,
// set for dash), a list of dash lengths (positive dash, negative gap) and two texts, the
// definition ("12.0, -6.0, 1.0, -6.0") and a display text ("[ 12 6 1 6 ] 0").

#include "UString.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace kestor::imageutils {
class ImageRep;
}

inline constexpr uint64_t kMaxStippleBits = 65535;

class CStippleBits {
 public:
  CStippleBits() noexcept = default;
  // A 16-bit pattern, kept in the code alone.
  explicit CStippleBits(uint16_t code) noexcept : m_count(16), m_code(code) {}
  CStippleBits(const CStippleBits& other);
  CStippleBits(CStippleBits&& other) noexcept;
  CStippleBits& operator=(const CStippleBits& other);
  CStippleBits& operator=(CStippleBits&& other) noexcept;
  ~CStippleBits() = default;

  // Count cut to 65535; no bytes or no bits give the empty pattern.
  void SetBits(const uint8_t* bytes, uint64_t count);

  uint16_t GetCode() const noexcept { return m_code; }
  uint64_t GetCount() const noexcept { return m_count; }
  // 0 or 1; 0xFF past the end.
  uint8_t GetBit(uint64_t index) const noexcept;
  bool IsSet() const noexcept { return m_count == 16 || (m_count != 0 && m_bits != nullptr); }

  bool operator==(const CStippleBits& other) const noexcept;
  bool Compare(const CStippleBits& other) const noexcept { return !(*this == other); }

  // The shortest run of set bits; the count when no bit is set.
  uint64_t ShortestDashRun() const noexcept;
  // One to four characters select a 16-bit pattern; anything else is solid.
  static CStippleBits FromShortText(const kestor::utils::kestor_ustring& text);
  // Null for a length of 0 or a height below 2. Otherwise length x height RGBA pixels, white and
  // transparent, with the pattern in black along the two middle rows, repeated unless `once`.
  std::unique_ptr<kestor::imageutils::ImageRep> ToImage(int32_t length, int32_t height, bool once) const;
  // 0 for a pattern that is not set; otherwise the 64-bit FNV-1a hash of the pattern's text and
  // the two numbers.
  uint64_t Hash(double a, double b) const;

 private:
  std::unique_ptr<uint8_t[]> m_bits;
  uint64_t m_count = 0;
  uint16_t m_code = 0;
};

inline const CStippleBits STIPPLE_NONE{static_cast<uint16_t>(0x0000)};
inline const CStippleBits STIPPLE_SOLID{static_cast<uint16_t>(0xFFFF)};
inline const CStippleBits STIPPLE_DASHED{static_cast<uint16_t>(0x3333)};
inline const CStippleBits STIPPLE_DOTTED{static_cast<uint16_t>(0x8888)};
inline const CStippleBits STIPPLE_DASH_DOT{static_cast<uint16_t>(0x1C47)};

// --- dash lengths ------------------------------------------------------------------------------------

// Comma-separated lengths; "A" and "[...]" pieces are skipped; a blank, non-numeric or non-finite
// piece empties the list; a single number gives a solid line (1, 0).
std::vector<float> ParseDashDefinition(const kestor::utils::kestor_ustring& definition);
// The bit pattern of the lengths; false when it has no bit or no dash. At most 65535 bits.
bool StippleBitsFromDashLengths(const std::vector<float>& lengths, std::unique_ptr<uint8_t[]>& bytes,
                                uint64_t& count);
// "[ 12 6 1 6 ] 0"
kestor::utils::kestor_ustring DashLengthsToText(const std::vector<float>& lengths);
// One number per run of equal bits: "2.0,-2.0"; empty for an empty pattern.
kestor::utils::kestor_ustring StippleBitsToDefinition(const CStippleBits& bits);
void ScaleDashLengths(std::vector<float>& lengths, float factor);
void ClampDashLengths(std::vector<float>& lengths, float minimum);

class CLineStipple {
 public:
  CLineStipple();
  explicit CLineStipple(const kestor::utils::kestor_ustring& definition);
  explicit CLineStipple(const CStippleBits& bits);
  // A code of 0 leaves the empty pattern.
  explicit CLineStipple(uint16_t code);
  CLineStipple(const CLineStipple& other) = default;
  CLineStipple& operator=(const CLineStipple& other) = default;
  CLineStipple(CLineStipple&& other) noexcept = default;
  CLineStipple& operator=(CLineStipple&& other) noexcept = default;
  virtual ~CLineStipple();

  void Swap(CLineStipple& other) noexcept;

  // The other forms follow the bits.
  void SetBits(const CStippleBits& bits);
  // Nothing for a code of 0.
  void SetCode(uint16_t code);

  CStippleBits GetBits() const { return m_bits; }
  const CStippleBits& Bits() const noexcept { return m_bits; }
  kestor::utils::kestor_ustring GetText() const { return m_text; }
  std::vector<float> GetDashLengths() const { return m_dashLengths; }
  kestor::utils::kestor_ustring GetDefinition() const { return m_definition; }

  bool HasPattern() const noexcept { return !(m_bits == STIPPLE_NONE); }
  bool IsValid() const noexcept { return !m_definition.empty(); }
  // The display text is not compared.
  bool operator==(const CLineStipple& other) const noexcept;

 private:
  CStippleBits m_bits;
  std::vector<float> m_dashLengths;
  kestor::utils::kestor_ustring m_text;
  kestor::utils::kestor_ustring m_definition;
};
