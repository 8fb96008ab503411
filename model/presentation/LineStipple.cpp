/*
 * Keeps a line's dash pattern as bits, as signed lengths and as text, and converts between them. A
 * definition string is parsed into lengths, where negative means gap, and these are laid out as
 * bits starting at the lowest bit of the first byte. Bits given directly go the other way, into a
 * definition that is then parsed again, so both routes fill the same fields of the stipple.
 * Patterns set with exactly 16 bits live in the code alone; other sizes own a byte array and the
 * code repeats its first two bytes.
 */
#include "LineStipple.h"

#include "ImageRep.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

using kestor::utils::kestor_ustring;

// --- CStippleBits ------------------------------------------------------------------------------------

namespace {

uint64_t ByteCount(uint64_t bits) { return (bits + 7) / 8; }

}  // namespace

CStippleBits::CStippleBits(const CStippleBits& other) : m_count(other.m_count), m_code(other.m_code) {
  if (other.m_bits != nullptr) {
    const uint64_t n = ByteCount(m_count);
    m_bits = std::make_unique<uint8_t[]>(n);
    std::memcpy(m_bits.get(), other.m_bits.get(), n);
  }
}

// The source's count and code are zeroed along with its array; with a count left over and no
// array, GetBit would answer from the code.
CStippleBits::CStippleBits(CStippleBits&& other) noexcept
    : m_bits(std::move(other.m_bits)), m_count(std::exchange(other.m_count, 0)), m_code(std::exchange(other.m_code, 0)) {}

CStippleBits& CStippleBits::operator=(const CStippleBits& other) {
  if (this != &other) {
    // The copy is made first, so a failed allocation leaves this pattern as it was.
    CStippleBits copy(other);
    *this = std::move(copy);
  }
  return *this;
}

CStippleBits& CStippleBits::operator=(CStippleBits&& other) noexcept {
  if (this != &other) {
    m_bits = std::move(other.m_bits);
    m_count = std::exchange(other.m_count, 0);
    m_code = std::exchange(other.m_code, 0);
  }
  return *this;
}

// The old array is freed before the bytes are read, so they must not point into it, and they must
// cover the count rounded up to whole bytes. The first byte becomes the low half of the code:
// 0x47, 0x1C gives 0x1C47.
void CStippleBits::SetBits(const uint8_t* bytes, uint64_t count) {
  m_bits.reset();
  if (count > kMaxStippleBits) count = kMaxStippleBits;
  if (count == 0 || bytes == nullptr) {
    m_count = 0;
    m_code = 0;
    return;
  }
  const uint64_t n = ByteCount(count);
  m_count = count;
  m_code = static_cast<uint16_t>(bytes[0] | (n >= 2 ? bytes[1] << 8 : 0));
  if (count == 16) return;
  m_bits = std::make_unique<uint8_t[]>(n);
  std::memcpy(m_bits.get(), bytes, n);
}

uint8_t CStippleBits::GetBit(uint64_t index) const noexcept {
  // Neither 0 nor 1, so a test against 1 treats an index past the end as no dash.
  if (index >= m_count) return 0xFF;
  if (m_bits == nullptr) return static_cast<uint8_t>(m_code >> index & 1);
  return static_cast<uint8_t>(m_bits[index / 8] >> (index % 8) & 1);
}

bool CStippleBits::operator==(const CStippleBits& other) const noexcept {
  if (m_count == 16 && other.m_count == 16) return m_code == other.m_code;
  if (m_code != other.m_code || m_count != other.m_count) return false;
  if (m_bits == nullptr || other.m_bits == nullptr) return m_bits == other.m_bits;
  return std::memcmp(m_bits.get(), other.m_bits.get(), ByteCount(m_count)) == 0;
}

// The loop runs one step past the last bit to close a dash that reaches the end. 0xE4E4 has runs
// of 1, 3, 1 and 3, so the answer is 1; with no dash at all it is the full count.
uint64_t CStippleBits::ShortestDashRun() const noexcept {
  uint64_t shortest = m_count;
  uint64_t run = 0;
  for (uint64_t i = 0; i <= m_count; ++i) {
    if (i < m_count && GetBit(i) == 1) {
      ++run;
    } else if (run != 0) {
      if (run < shortest) shortest = run;
      run = 0;
    }
  }
  return shortest;
}

CStippleBits CStippleBits::FromShortText(const kestor_ustring& text) {
  struct Entry {
    const char16_t* text;
    uint16_t code;
  };
  static constexpr Entry kTable[] = {
      {u"-", 0x3333},    {u"--", 0x3333},   {u"---", 0x3333},  {u"----", 0x3333}, {u".", 0x8888},
      {u"..", 0x8888},   {u"...", 0x8888},  {u"....", 0x8888}, {u"_", 0xF0F0},    {u"__", 0xFF00},
      {u"___", 0xFFF0},  {u"____", 0xFFFF}, {u"-.", 0xE4E4},   {u"-.-.", 0xE4E4}, {u"_.", 0xF840},
      {u"_._.", 0xF840}, {u"- -", 0xC0C0},  {u". .", 0x8080},  {u"-.-", 0x1C47},
  };
  // Only an exact match of up to four characters picks a code; all other text, empty included,
  // gives the solid pattern.
  if (!text.empty() && text.size() <= 4) {
    for (const Entry& e : kTable) {
      if (text == e.text) return CStippleBits(e.code);
    }
  }
  return STIPPLE_SOLID;
}

std::unique_ptr<kestor::imageutils::ImageRep> CStippleBits::ToImage(int32_t length, int32_t height, bool once) const {
  using kestor::imageutils::ImageRep;
  // The dashes fill the two middle rows, 3 and 4 for a height of 8; a height of 1 would put the
  // first at row -1.
  if (length <= 0 || height < 2) return nullptr;
  auto image = std::make_unique<ImageRep>();
  if (!image->Create(length, height, kestor::imageutils::kPixelRGBA)) return nullptr;
  const int32_t stride = image->GetRowStride();
  uint8_t* pixels = image->GetData();
  for (int32_t row = 0; row < height; ++row) {
    uint8_t* p = pixels + static_cast<std::ptrdiff_t>(row) * stride;
    for (int32_t x = 0; x < length; ++x, p += 4) {
      p[0] = p[1] = p[2] = 255;
      p[3] = 0;
    }
  }
  // An empty pattern leaves the image fully transparent, and must stop here because the index is
  // taken modulo the count below.
  if (m_count == 0) return image;
  for (const int32_t row : {height / 2 - 1, height / 2}) {
    uint8_t* p = pixels + static_cast<std::ptrdiff_t>(row) * stride;
    for (int32_t x = 0; x < length; ++x, p += 4) {
      const auto index = static_cast<uint64_t>(x);
      if (once && index >= m_count) break;
      if (GetBit(index % m_count) != 1) continue;
      p[0] = p[1] = p[2] = 0;
      p[3] = 255;
    }
  }
  return image;
}

uint64_t CStippleBits::Hash(double a, double b) const {
  if (!IsSet()) return 0;
  std::string text;
  if (m_count > 16 && m_bits != nullptr) {
    text.assign(reinterpret_cast<const char*>(m_bits.get()), ByteCount(m_count));
  } else {
    text = std::to_string(m_code);
  }
  for (double v : {a, b}) {
    // Room for the largest double in fixed form: 309 digits before the point, six after it, the
    // point and a sign. Values that round to the same six decimals hash alike.
    char buffer[400];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::fixed, 6);
    text.append(buffer, result.ptr);
  }
  uint64_t hash = 14695981039346656037ull;
  for (const char c : text) {
    // The cast keeps bytes above 127 from being sign-extended where char is signed, which would
    // change the hash between platforms.
    hash ^= static_cast<uint8_t>(c);
    hash *= 1099511628211ull;
  }
  return hash;
}

// --- dash lengths ------------------------------------------------------------------------------------

std::vector<float> ParseDashDefinition(const kestor_ustring& definition) {
  // One empty or non-numeric piece voids the whole definition, while "A" and bracketed pieces are
  // skipped: "A,5,-3,[x],0,-3" gives 5, -3, 0, -3.
  std::vector<float> lengths;
  const std::vector<kestor_ustring> pieces = definition.Split(u",");
  for (kestor_ustring piece : pieces) {
    piece.Trim();
    if (piece.empty()) return {};
    if (piece == u"A" || (piece.size() > 1 && piece.front() == u'[' && piece.back() == u']')) continue;
    if (!piece.IsDouble()) return {};
    const float value = piece.ToFloat();
    if (!std::isfinite(value)) return {};
    lengths.push_back(value);
  }
  // A single length has nothing to alternate with and becomes a solid line: 1 and 0 both count as
  // dashes and take one bit each.
  if (lengths.size() == 1) lengths = {1.0f, 0.0f};
  return lengths;
}

namespace {

// The bits a length takes: a dash at least one, a gap its truncated magnitude; capped so that no
// conversion overflows.
uint64_t BitsOf(float length) {
  const double magnitude = std::fabs(static_cast<double>(length));
  const uint64_t whole = magnitude >= static_cast<double>(kMaxStippleBits) ? kMaxStippleBits
                                                                           : static_cast<uint64_t>(magnitude);
  // Negative zero has its sign bit set but is still a dash, as in IsDash. The two must agree,
  // since this sizes the pattern and IsDash decides which bits are set.
  const bool dash = !std::signbit(length) || length == 0.0f;
  return dash && whole < 1 ? 1 : whole;
}

bool IsDash(float length) { return !(length < 0.0f); }

}  // namespace

// Sizes the pattern in a first pass and fills it in a second. 5, -3, 0, -3 takes 5 + 3 + 1 + 3 =
// 12 bits, with bits 0 to 4 and 8 set, so the bytes are 0x1F, 0x01. On false, bytes is null and
// count is 0.
bool StippleBitsFromDashLengths(const std::vector<float>& lengths, std::unique_ptr<uint8_t[]>& bytes,
                                uint64_t& count) {
  bytes.reset();
  count = 0;
  uint64_t total = 0;
  for (const float length : lengths) {
    if (!std::isfinite(length)) return false;
    total += BitsOf(length);
    if (total >= kMaxStippleBits) {
      total = kMaxStippleBits;
      break;
    }
  }
  if (total == 0) return false;
  auto pattern = std::make_unique<uint8_t[]>(ByteCount(total));
  uint64_t position = 0;
  bool anyDash = false;
  for (const float length : lengths) {
    if (position >= total) break;
    const uint64_t n = BitsOf(length);
    if (IsDash(length)) {
      anyDash = true;
      for (uint64_t i = 0; i < n && position < total; ++i, ++position) {
        pattern[position / 8] = static_cast<uint8_t>(pattern[position / 8] | 1u << (position % 8));
      }
    } else {
      // The array starts zeroed, so a gap only moves the position; it may pass a capped total,
      // which the check at the top of the loop catches.
      position += n;
    }
  }
  if (!anyDash) return false;
  bytes = std::move(pattern);
  count = total;
  return true;
}

// Signs are dropped and lengths rounded to whole numbers: 5, -3 becomes "[ 5 3 ] 0".
kestor_ustring DashLengthsToText(const std::vector<float>& lengths) {
  std::string text = "[";
  for (const float length : lengths) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, " %.0f", std::fabs(static_cast<double>(length)));
    text += buffer;
  }
  text += " ] 0";
  return kestor_ustring::FromUtf8String(text);
}

// Writes one signed length per run of equal bits, lowest bit first, so a pattern may begin with a
// gap: 0xF0F0 gives "-4.0,4.0,-4.0,4.0".
kestor_ustring StippleBitsToDefinition(const CStippleBits& bits) {
  std::string text;
  const uint64_t count = bits.GetCount();
  uint64_t i = 0;
  while (i < count) {
    const uint8_t bit = bits.GetBit(i);
    uint64_t run = 0;
    while (i < count && bits.GetBit(i) == bit) {
      ++run;
      ++i;
    }
    if (!text.empty()) text += ',';
    // A run is a whole number: "%3.1f" writes it with one zero decimal and never pads.
    if (bit == 0) text += '-';
    text += std::to_string(run);
    text += ".0";
  }
  return kestor_ustring::FromUtf8String(text);
}

void ScaleDashLengths(std::vector<float>& lengths, float factor) {
  // Also turns away NaN. A negative factor would swap dashes and gaps, and zero would turn gaps
  // into negative zero, which counts as a dash.
  if (!(factor > 0.0f)) return;
  for (float& length : lengths) length *= factor;
}

void ClampDashLengths(std::vector<float>& lengths, float minimum) {
  if (!(minimum > 0.0f)) return;
  for (float& length : lengths) {
    // Keeps the sign, so a gap stays a gap: with a minimum of 1, -0.2 becomes -1.
    if (std::fabs(length) < minimum) length = std::copysign(minimum, length);
  }
}

// --- CLineStipple ------------------------------------------------------------------------------------

CLineStipple::CLineStipple() : m_bits(STIPPLE_NONE) {}

CLineStipple::CLineStipple(const kestor_ustring& definition) : m_definition(definition) {
  m_dashLengths = ParseDashDefinition(m_definition);
  m_text = DashLengthsToText(m_dashLengths);
  std::unique_ptr<uint8_t[]> bytes;
  uint64_t count = 0;
  if (StippleBitsFromDashLengths(m_dashLengths, bytes, count)) {
    m_bits.SetBits(bytes.get(), count);
  } else {
    // A definition that yields no pattern is not kept: text and lengths are emptied and the bits
    // stay at their default.
    m_definition.clear();
    m_dashLengths.clear();
    m_text.clear();
  }
}

CLineStipple::CLineStipple(const CStippleBits& bits) { SetBits(bits); }

CLineStipple::CLineStipple(uint16_t code) { SetCode(code); }

CLineStipple::~CLineStipple() = default;

void CLineStipple::Swap(CLineStipple& other) noexcept {
  std::swap(m_bits, other.m_bits);
  m_dashLengths.swap(other.m_dashLengths);
  m_text.swap(other.m_text);
  m_definition.swap(other.m_definition);
}

// The order matters, as each field is derived from the one before. An all-dash 16-bit pattern
// gives "16.0", which parses to the lengths 1 and 0 while the bits remain 16.
void CLineStipple::SetBits(const CStippleBits& bits) {
  m_bits = bits;
  m_definition = StippleBitsToDefinition(m_bits);
  m_dashLengths = ParseDashDefinition(m_definition);
  m_text = DashLengthsToText(m_dashLengths);
}

void CLineStipple::SetCode(uint16_t code) {
  // Zero is ignored, so an existing pattern stays in place.
  if (code != 0) SetBits(CStippleBits(code));
}

// The text is left out because it follows from the lengths. The definition does count: "A,5,-3"
// and "5,-3" have equal bits and lengths but compare unequal.
bool CLineStipple::operator==(const CLineStipple& other) const noexcept {
  if (!(m_bits == other.m_bits) || m_dashLengths.size() != other.m_dashLengths.size()) return false;
  for (std::size_t i = 0; i < m_dashLengths.size(); ++i) {
    if (!(m_dashLengths[i] == other.m_dashLengths[i])) return false;
  }
  return m_definition == other.m_definition;
}
