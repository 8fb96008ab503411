/*
 * Converts text between UTF-8, UTF-16 and UTF-32 and counts the length some of these conversions
 * would give. UTF-8 input passes through a fixed chain: the length table, a test that the whole
 * sequence is present, IsLegalUtf8, then Decode, which checks nothing itself. UTF-16 input goes
 * through ReadUtf16, which joins surrogate pairs. The converters work on local copies of the
 * caller's source and target pointers and store them back at the end, so after a stop both show
 * how far the work got. Apart from constant tables there is no shared state.
 */
#include "Unicode.h"

#include "CharTables.h"

#include <limits>

namespace kestor::utils {
namespace {

using Result = UtfConversionResult;

// Continuation bytes announced by each lead byte (4 and 5 are the obsolete long forms).
constexpr uint8_t kTrailingBytes[256] = {
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
    2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5};

// Subtracted from the sum of the shifted bytes: removes the lead and continuation marks.
constexpr char32_t kOffsets[6] = {0x00000000, 0x00003080, 0x000E2080, 0x03C82080, 0xFA082080, 0x82082080};

// Lead-byte marks for one to four bytes.
constexpr uint8_t kFirstByteMark[5] = {0x00, 0x00, 0xC0, 0xE0, 0xF0};

constexpr char32_t kMaxBmp = 0xFFFF;
constexpr char32_t kMaxLegalUtf32 = 0x10FFFF;

// The cast matters where char is signed: a byte such as 0xE2 would otherwise become negative and
// index before the start of kTrailingBytes.
inline uint8_t Byte(const char* p) noexcept { return static_cast<uint8_t>(*p); }

// Decodes a sequence already known to be well-formed; `extra` continuation bytes.
inline char32_t Decode(const char* p, int extra) noexcept {
  // The bytes are summed with their mark bits still in place, and one subtraction removes all
  // marks together. For E2 82 AC the sum is 0xE412C, and minus 0xE2080 that gives U+20AC.
  char32_t ch = 0;
  switch (extra) {
    case 3: ch += Byte(p++); ch <<= 6; [[fallthrough]];
    case 2: ch += Byte(p++); ch <<= 6; [[fallthrough]];
    case 1: ch += Byte(p++); ch <<= 6; [[fallthrough]];
    case 0: ch += Byte(p++);
  }
  // `extra` must be 0 to 3. The switch has no case for the long forms 4 and 5; callers keep them
  // out because IsLegalUtf8 refuses lengths above four.
  return ch - kOffsets[extra];
}

// A surrogate value falls in the three-byte range, so an unpaired one that lenient mode lets
// through takes three bytes.
inline int Utf8Size(char32_t ch) noexcept {
  return ch < 0x80 ? 1 : ch < 0x800 ? 2 : ch < 0x10000 ? 3 : 4;
}

// Writes ch (below 0x200000) in `bytes` bytes.
inline void Encode(char32_t ch, int bytes, char*& target) noexcept {
  // Fills the sequence from its last byte to its first, because the low six bits are the ones at
  // hand; each step then shifts them away. U+20AC gives AC, then 82, then E2. The caller must have
  // checked that `bytes` places are free.
  char* end = target + bytes;
  switch (bytes) {
    case 4: *--end = static_cast<char>((ch | 0x80) & 0xBF); ch >>= 6; [[fallthrough]];
    case 3: *--end = static_cast<char>((ch | 0x80) & 0xBF); ch >>= 6; [[fallthrough]];
    case 2: *--end = static_cast<char>((ch | 0x80) & 0xBF); ch >>= 6; [[fallthrough]];
    // What is left of ch fits beside the lead mark. `bytes` still holds the full length here,
    // since falling through the cases does not change it, so the right mark is picked.
    case 1: *--end = static_cast<char>(ch | kFirstByteMark[bytes]);
  }
  target += bytes;
}

// Needs ch from 0x10000 to 0x10FFFF and two free places. U+1F600 becomes 0xF600 after the
// subtraction; its upper ten bits, 0x3D, give D83D and its lower ten, 0x200, give DE00.
inline void WritePair(char32_t ch, char16_t*& target) noexcept {
  ch -= 0x10000;
  *target++ = static_cast<char16_t>(0xD800 + (ch >> 10));
  *target++ = static_cast<char16_t>(0xDC00 + (ch & 0x3FF));
}

// One UTF-16 code point by the pairing rules; `end` unread. Returns false when strict mode rejects.
inline bool ReadUtf16(const char16_t*& p, const char16_t* end, UtfConversionMode mode, char32_t& ch) noexcept {
  // The caller must ensure p is below `end`. On a false return p has not moved, so the caller's
  // position stays at the rejected unit.
  ch = *p;
  if (IsHighSurrogateUnit(ch)) {
    if (p + 1 < end) {
      const char32_t next = p[1];
      if (IsLowSurrogateUnit(next)) {
        // Reverses WritePair: D83D DE00 gives (0x3D << 10) + 0x200 + 0x10000 = 0x1F600.
        ch = ((ch - 0xD800) << 10) + (next - 0xDC00) + 0x10000;
        p += 2;
        return true;
      }
      // In lenient mode the high surrogate is passed on alone as its own value, and the unit after
      // it is read separately by the next call.
      if (mode == UtfConversionMode::Strict) return false;
    }
  } else if (IsLowSurrogateUnit(ch) && mode == UtfConversionMode::Strict) {
    return false;
  }
  ++p;
  return true;
}

// Counts are summed in 64 bits and narrowed only here. A total above 2147483647 gives -3, the same
// code the counters use for illegal input, so callers cannot tell the two apart.
int32_t ToCount(int64_t count) noexcept {
  return count > std::numeric_limits<int32_t>::max() ? -3 : static_cast<int32_t>(count);
}

}  // namespace

// The caller must make sure that `length` bytes can be read. Checks run from the last byte back to
// the lead through the fallthrough cases, so a longer form also passes every test of the shorter
// ones.
bool IsLegalUtf8(const char* bytes, int32_t length) {
  if (length < 1 || length > 4) return false;
  const uint8_t lead = Byte(bytes);
  // The lead byte must announce exactly this length.
  if (kTrailingBytes[lead] + 1 != length) return false;
  switch (length) {
    case 4:
      if (Byte(bytes + 3) < 0x80 || Byte(bytes + 3) > 0xBF) return false;
      [[fallthrough]];
    case 3:
      if (Byte(bytes + 2) < 0x80 || Byte(bytes + 2) > 0xBF) return false;
      [[fallthrough]];
    case 2: {
      const uint8_t second = Byte(bytes + 1);
      if (second < 0x80 || second > 0xBF) return false;
      // Overlong three- and four-byte forms, and values above U+10FFFF. 0xED stays open, which
      // lets encoded surrogates through.
      if ((lead == 0xE0 && second < 0xA0) || (lead == 0xF0 && second < 0x90) || (lead == 0xF4 && second > 0x8F))
        return false;
      [[fallthrough]];
    }
    case 1:
      // Refuses stray continuation bytes (0x80 to 0xBF), which the table lists with no trailing
      // bytes and so arrive with length 1, and the leads C0 and C1, which could only start
      // overlong two-byte forms.
      if (lead >= 0x80 && lead < 0xC2) return false;
  }
  // Leads F5 to F7 announce three trailing bytes in the table and get this far, but would encode
  // values above U+10FFFF.
  return lead <= 0xF4;
}

bool IsLegalUtf8Sequence(const char* start, const char* end) {
  if (start >= end) return false;
  const int length = kTrailingBytes[Byte(start)] + 1;
  // Compared before IsLegalUtf8 runs, so that it does not read past `end`.
  if (length > end - start) return false;
  return IsLegalUtf8(start, length);
}

UtfConversionResult ConvertUtf8ToUtf16(const char*& source, const char* sourceEnd, char16_t*& target,
                                       char16_t* targetEnd, UtfConversionMode mode) {
  const char* src = source;
  char16_t* dst = target;
  Result result = Result::Ok;
  while (src < sourceEnd) {
    const uint8_t lead = Byte(src);
    if (lead < 0x80) {
      if (dst >= targetEnd) {
        result = Result::TargetExhausted;
        break;
      }
      *dst++ = lead;
      ++src;
      continue;
    }
    const int extra = kTrailingBytes[lead];
    // Must come before IsLegalUtf8, which reads the whole sequence. With E2 82 at the end of the
    // input, extra is 2 and two bytes remain, so the result is SourceExhausted and source stays at
    // E2; a caller can add bytes and resume there. A cut-off sequence is reported this way
    // whatever its present bytes are.
    if (extra >= sourceEnd - src) {
      result = Result::SourceExhausted;
      break;
    }
    if (!IsLegalUtf8(src, extra + 1)) {
      result = Result::SourceIllegal;
      break;
    }
    const char32_t ch = Decode(src, extra);
    if (dst >= targetEnd) {
      result = Result::TargetExhausted;
      break;
    }
    if (ch <= kMaxBmp) {
      // IsLegalUtf8 lets encoded surrogates through, so strict mode has to catch them after
      // decoding: ED A0 80 decodes to U+D800. Lenient mode stores the unit as it is.
      if (mode == UtfConversionMode::Strict && IsSurrogateUnit(ch)) {
        result = Result::SourceIllegal;
        break;
      }
      *dst++ = static_cast<char16_t>(ch);
    } else if (ch > kMaxLegalUtf32) {
      if (mode == UtfConversionMode::Strict) {
        result = Result::SourceIllegal;
        break;
      }
      *dst++ = static_cast<char16_t>(kReplacementCharacter);
    } else {
      // A pair is written whole or not at all. With one place left nothing is stored, and source
      // stays at the lead byte.
      if (targetEnd - dst < 2) {
        result = Result::TargetExhausted;
        break;
      }
      WritePair(ch, dst);
    }
    src += extra + 1;
  }
  source = src;
  target = dst;
  return result;
}

// Takes no mode, so encoded surrogates are stored as plain values. ASCII needs no branch of its
// own: the table gives it zero trailing bytes and Decode returns the byte unchanged.
UtfConversionResult ConvertUtf8ToUtf32(const char*& source, const char* sourceEnd, char32_t*& target,
                                       char32_t* targetEnd) {
  const char* src = source;
  char32_t* dst = target;
  Result result = Result::Ok;
  while (src < sourceEnd) {
    const int extra = kTrailingBytes[Byte(src)];
    if (extra >= sourceEnd - src) {
      result = Result::SourceExhausted;
      break;
    }
    if (!IsLegalUtf8(src, extra + 1)) {
      result = Result::SourceIllegal;
      break;
    }
    if (dst >= targetEnd) {
      result = Result::TargetExhausted;
      break;
    }
    *dst++ = Decode(src, extra);
    src += extra + 1;
  }
  source = src;
  target = dst;
  return result;
}

UtfConversionResult ConvertUtf16ToUtf8(const char16_t*& source, const char16_t* sourceEnd, char*& target,
                                       char* targetEnd, UtfConversionMode mode) {
  const char16_t* src = source;
  char* dst = target;
  Result result = Result::Ok;
  while (src < sourceEnd) {
    if (*src < 0x80) {
      if (dst >= targetEnd) {
        result = Result::TargetExhausted;
        break;
      }
      *dst++ = static_cast<char>(*src++);
      continue;
    }
    const char16_t* start = src;
    char32_t ch;
    if (!ReadUtf16(src, sourceEnd, mode, ch)) {
      result = Result::SourceIllegal;
      break;
    }
    const int bytes = Utf8Size(ch);
    if (targetEnd - dst < bytes) {
      // ReadUtf16 has already moved src past the code point. Without this step back, a caller
      // resuming with a fresh buffer would lose that character.
      src = start;
      result = Result::TargetExhausted;
      break;
    }
    Encode(ch, bytes, dst);
  }
  source = src;
  target = dst;
  return result;
}

UtfConversionResult ConvertUtf16ToUtf32(const char16_t*& source, const char16_t* sourceEnd, char32_t*& target,
                                        char32_t* targetEnd, UtfConversionMode mode) {
  const char16_t* src = source;
  char32_t* dst = target;
  Result result = Result::Ok;
  while (src < sourceEnd) {
    const char16_t* start = src;
    char32_t ch;
    if (!ReadUtf16(src, sourceEnd, mode, ch)) {
      result = Result::SourceIllegal;
      break;
    }
    if (dst >= targetEnd) {
      // Undoes the advance made by ReadUtf16, so the unwritten code point is read again on the
      // next call.
      src = start;
      result = Result::TargetExhausted;
      break;
    }
    *dst++ = ch;
  }
  source = src;
  target = dst;
  return result;
}

UtfConversionResult ConvertUtf32ToUtf16(const char32_t*& source, const char32_t* sourceEnd, char16_t*& target,
                                        char16_t* targetEnd, UtfConversionMode mode) {
  const char32_t* src = source;
  char16_t* dst = target;
  Result result = Result::Ok;
  while (src < sourceEnd) {
    // Tested before the value is looked at, so a full target ends the loop even when strict mode
    // would have skipped the next value without writing.
    if (dst >= targetEnd) {
      result = Result::TargetExhausted;
      break;
    }
    const char32_t ch = *src;
    if (ch <= kMaxBmp) {
      if (mode == UtfConversionMode::Strict && IsSurrogateUnit(ch)) {
        // Unlike a value above U+10FFFF, a surrogate stops the conversion, with source left
        // pointing at it.
        result = Result::SourceIllegal;
        break;
      }
      *dst++ = static_cast<char16_t>(ch);
    } else if (ch > kMaxLegalUtf32) {
      // Strict mode records the fault, skips the value and goes on.
      if (mode == UtfConversionMode::Strict)
        result = Result::SourceIllegal;
      else
        *dst++ = static_cast<char16_t>(kReplacementCharacter);
    } else {
      if (targetEnd - dst < 2) {
        result = Result::TargetExhausted;
        break;
      }
      WritePair(ch, dst);
    }
    ++src;
  }
  source = src;
  target = dst;
  return result;
}

UtfConversionResult ConvertUtf32ToUtf8(const char32_t*& source, const char32_t* sourceEnd, char*& target,
                                       char* targetEnd, UtfConversionMode mode) {
  const char32_t* src = source;
  char* dst = target;
  Result result = Result::Ok;
  while (src < sourceEnd) {
    char32_t ch = *src;
    if (mode == UtfConversionMode::Strict && IsSurrogateUnit(ch)) {
      result = Result::SourceIllegal;
      break;
    }
    if (ch > kMaxLegalUtf32) {
      // No well-formed UTF-8 exists for these: strict mode skips them as the UTF-16 converter does.
      if (mode == UtfConversionMode::Strict) {
        result = Result::SourceIllegal;
        // Skipping comes before the room check, so such a value needs no space in the target.
        // SourceIllegal can therefore be returned with the source fully consumed.
        ++src;
        continue;
      }
      ch = kReplacementCharacter;
    }
    // Measured after the replacement, so the room check applies to the character that is really
    // written.
    const int bytes = Utf8Size(ch);
    if (targetEnd - dst < bytes) {
      result = Result::TargetExhausted;
      break;
    }
    Encode(ch, bytes, dst);
    ++src;
  }
  source = src;
  target = dst;
  return result;
}

// Follows the same steps as ConvertUtf8ToUtf16 without writing, so the two must be changed
// together. Returns -1 for a cut-off sequence and -3 for an illegal one. The eight bytes of "a",
// U+20AC and U+1F600 count as 1 + 1 + 2 = 4 units.
int32_t CountUtf8AsUtf16(const char* start, const char* end, UtfConversionMode mode) {
  int64_t count = 0;
  const char* p = start;
  while (p < end) {
    const uint8_t lead = Byte(p);
    if (lead < 0x80) {
      ++count;
      ++p;
      continue;
    }
    const int extra = kTrailingBytes[lead];
    if (extra >= end - p) return -1;
    if (!IsLegalUtf8(p, extra + 1)) return -3;
    const char32_t ch = Decode(p, extra);
    if (ch <= kMaxBmp) {
      if (mode == UtfConversionMode::Strict && IsSurrogateUnit(ch)) return -3;
      ++count;
    } else if (ch > kMaxLegalUtf32) {
      if (mode == UtfConversionMode::Strict) return -3;
      ++count;
    } else {
      count += 2;
    }
    p += extra + 1;
  }
  return ToCount(count);
}

int32_t CountUtf16AsUtf8(const char16_t* start, const char16_t* end, UtfConversionMode mode) {
  int64_t count = 0;
  const char16_t* p = start;
  while (p < end) {
    if (*p < 0x80) {
      ++count;
      ++p;
      continue;
    }
    char32_t ch;
    // ReadUtf16 also advances p, by two units for a pair, so the loop has no step of its own here.
    // A pair adds four bytes, while an unpaired surrogate let through adds three.
    if (!ReadUtf16(p, end, mode, ch)) return -3;
    count += Utf8Size(ch);
  }
  return ToCount(count);
}

int32_t CountUtf32AsUtf16(const char32_t* start, const char32_t* end, UtfConversionMode mode) {
  int64_t count = 0;
  bool outOfRange = false;
  for (const char32_t* p = start; p < end; ++p) {
    const char32_t ch = *p;
    if (ch <= kMaxBmp) {
      if (mode == UtfConversionMode::Strict && IsSurrogateUnit(ch)) return -3;
      ++count;
    } else if (ch > kMaxLegalUtf32) {
      if (mode == UtfConversionMode::Strict)
        outOfRange = true;
      else
        ++count;
    } else {
      count += 2;
    }
  }
  return outOfRange ? -3 : ToCount(count);
}

}  // namespace kestor::utils
