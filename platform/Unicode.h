#pragma once
// Conversions between UTF-8, UTF-16 and UTF-32 with the library's surrogate rules: an encoded
// surrogate (0xED 0xA0 0x80 .. 0xED 0xBF 0xBF) is well-formed UTF-8, and lenient mode carries
// unpaired surrogates through by their value, so such text survives any round trip.
//
// Every converter advances the source and target positions it is given by reference and leaves
// them just after what it converted (or at the offending input, see UtfConversionResult).
// Nothing here allocates or throws.

#include <cstdint>

namespace kestor::utils {

enum class UtfConversionResult : int32_t {
  Ok = 0,               // the whole input was converted
  SourceExhausted = 1,  // input ends inside a sequence; source stays at the sequence start
  TargetExhausted = 2,  // no room for the next code point; source moved back to its start
  SourceIllegal = 3,    // ill-formed input or a value the mode does not allow
};

enum class UtfConversionMode : int32_t { Strict = 0, Lenient = 1 };

inline constexpr char32_t kReplacementCharacter = 0xFFFD;

UtfConversionResult ConvertUtf8ToUtf16(const char*& source, const char* sourceEnd, char16_t*& target,
                                       char16_t* targetEnd, UtfConversionMode mode);
UtfConversionResult ConvertUtf16ToUtf8(const char16_t*& source, const char16_t* sourceEnd, char*& target,
                                       char* targetEnd, UtfConversionMode mode);
// Decoded values are written unchanged, surrogates included.
UtfConversionResult ConvertUtf8ToUtf32(const char*& source, const char* sourceEnd, char32_t*& target,
                                       char32_t* targetEnd);
UtfConversionResult ConvertUtf16ToUtf32(const char16_t*& source, const char16_t* sourceEnd, char32_t*& target,
                                        char32_t* targetEnd, UtfConversionMode mode);
UtfConversionResult ConvertUtf32ToUtf16(const char32_t*& source, const char32_t* sourceEnd, char16_t*& target,
                                        char16_t* targetEnd, UtfConversionMode mode);
UtfConversionResult ConvertUtf32ToUtf8(const char32_t*& source, const char32_t* sourceEnd, char*& target,
                                       char* targetEnd, UtfConversionMode mode);

// Exact output sizes, agreeing with the converters of the same mode.
// -1: a sequence runs past the end; -3: ill-formed input (or, in strict mode, a value it rejects).
// A count that does not fit in 32 bits is reported as -3.
int32_t CountUtf8AsUtf16(const char* start, const char* end, UtfConversionMode mode);
int32_t CountUtf16AsUtf8(const char16_t* start, const char16_t* end, UtfConversionMode mode);
int32_t CountUtf32AsUtf16(const char32_t* start, const char32_t* end, UtfConversionMode mode);

// The sequence of exactly `length` bytes is well-formed (1 to 4 bytes, encoded surrogates allowed).
bool IsLegalUtf8(const char* bytes, int32_t length);
// The sequence announced by the lead byte at `start` lies inside [start, end) and is well-formed.
bool IsLegalUtf8Sequence(const char* start, const char* end);

}  // namespace kestor::utils
