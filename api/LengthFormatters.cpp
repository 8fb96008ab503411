// Length formatters: a caller-owned copy of the platform's settings record, which also makes and
// reads the texts. The interface's texts keep "." whatever the locale: every text and parse
// works on a copy with a fixed decimal point, so a model's formatter behaves the same.
#include "ApiFrame.h"
#include "InterfaceStrings.h"
#include "LengthFormatter.h"
#include "ValueConversion.h"
#include "plandrix/PDLengthFormatter.h"
#include "plandrix/PDString.h"

// Defined inside this file's namespace (a C name is the same function wherever it is defined);
// PD_EXPORT is repeated because the global declaration's visibility does not reach them here.
namespace plandrix::pdapi::length_formatters_detail {

using kestor::utils::kestor_ustring;
using kestor::utils::LengthFormatter;

// This does only the handle-to-object step and no checking, so a caller has to run CheckSubject on
// the handle first.
LengthFormatter* FormatterOf(PDLengthFormatterRef formatter) noexcept { return ObjectOf<LengthFormatter>(formatter); }

// The caller's formatter is taken by const reference and copied, so forcing the point here never
// changes the setting in the record the caller owns.
LengthFormatter WithFixedPoint(const LengthFormatter& formatter) noexcept {
  LengthFormatter copy = formatter;
  copy.SetFixedDecimalPoint(true);
  return copy;
}

// The test treats the format constants as one unbroken range. A format added before the first or
// after the last would be refused until these bounds move.
bool IsFormat(int format) noexcept {
  return format >= kestor::utils::kLengthFormatDecimal && format <= kestor::utils::kLengthFormatFractional;
}
// As with the formats, the five units must stay consecutive for this to hold. The stored-value
// check in GetUnit and the argument check in SetUnit both rest on it.
bool IsUnit(int unit) noexcept {
  return unit >= kestor::utils::kLengthUnitInches && unit <= kestor::utils::kLengthUnitMeters;
}

// formatter 2, output 3; *out = read(formatter).
template <class Out, class Read>
PDResult Get(PDLengthFormatterRef formatter, Out* out, Read&& read) noexcept {
  return Run([&] {
    // The subject is checked before the output, so a call with both wrong reports the formatter
    // (2) and not the output (3).
    CheckSubject(formatter);
    CheckOutput(out);
    *out = read(*FormatterOf(formatter));
  });
}

// formatter 2, output 3; a stored unit outside 0 to 4 writes 0 and gives 8.
template <class Read>
PDResult GetUnit(PDLengthFormatterRef formatter, int* unit, Read&& read) noexcept {
  return Run([&] {
    CheckSubject(formatter);
    CheckOutput(unit);
    // The value is read once, so the range test and the write below cannot see different units.
    const int32_t stored = read(*FormatterOf(formatter));
    *unit = IsUnit(stored) ? stored : 0;
    // The write comes before the failure so that the caller finds 0 and not an old value: a stored
    // 7 writes 0 and gives 8. Since 0 is also a real unit, only the result tells the two cases
    // apart.
    if (!IsUnit(stored)) Fail(PD_ERROR_OUT_OF_RANGE);
  });
}

// formatter 2; then the change.
template <class Change>
PDResult Set(PDLengthFormatterRef formatter, Change&& change) noexcept {
  return Run([&] {
    CheckSubject(formatter);
    // The change works on the caller's own record, not on a copy as in MakeText, so it lasts for
    // later calls. Nothing here looks at the new value; setters that have a range use SetUnit or
    // test it themselves.
    change(*FormatterOf(formatter));
  });
}

// formatter 2; a unit outside 0 to 4 gives 8, the setting unchanged.
template <class Change>
PDResult SetUnit(PDLengthFormatterRef formatter, int unit, Change&& change) noexcept {
  return Run([&] {
    CheckSubject(formatter);
    // The refusal has to come before the change, as nothing afterwards would put the old unit
    // back.
    if (!IsUnit(unit)) Fail(PD_ERROR_OUT_OF_RANGE);
    change(*FormatterOf(formatter), unit);
  });
}

// formatter 2, address 3, string 4; the string's content becomes make(formatter).
template <class Make>
PDResult MakeText(PDLengthFormatterRef formatter, PDStringRef* text, Make&& make) noexcept {
  return Run([&] {
    CheckSubject(formatter);
    CheckInterfaceOutput(text);
    // The whole text is made in a local before the caller's string is touched. If making it fails,
    // the string keeps its former content.
    kestor_ustring made = make(WithFixedPoint(*FormatterOf(formatter)));
    // The string object behind the handle stays the same and only its content is replaced, so the
    // caller still has one string to release.
    ObjectOf<kestor_ustring>(*text)->MoveAssign(std::move(made));
  });
}

extern "C" {

// --- creation and release ---------------------------------------------------------------------------

PD_EXPORT PDResult PDLengthFormatterCreate(PDLengthFormatterRef* formatter) {
  return Run([&] {
    // A refused argument leaves before the allocation, so no formatter is made that nobody owns.
    CheckCreate(formatter);
    formatter->ptr = new LengthFormatter();
  });
}

// Takes the address of the handle, not the handle itself, so that the caller's variable can be
// cleared once the object is gone. Other copies of the handle are not cleared and must not be used
// afterwards.
PD_EXPORT PDResult PDLengthFormatterRelease(PDLengthFormatterRef* formatter) {
  return Run([&] {
    CheckRelease(formatter);
    delete FormatterOf(*formatter);
    formatter->ptr = nullptr;
  });
}

// --- settings ---------------------------------------------------------------------------------------

PD_EXPORT PDResult PDLengthFormatterGetPrecision(PDLengthFormatterRef formatter, size_t* precision) {
  return Get(formatter, precision, [](const LengthFormatter& f) { return CountFromCore(f.GetPrecision()); });
}

PD_EXPORT PDResult PDLengthFormatterSetPrecision(PDLengthFormatterRef formatter, size_t precision) {
  return Set(formatter, [precision](LengthFormatter& f) {
    // Only the low 32 bits of the count are kept, and no value is refused: 4294967298, which is
    // 2^32 + 2, is stored as 2.
    f.SetPrecision(static_cast<int32_t>(static_cast<uint32_t>(precision)));
  });
}

PD_EXPORT PDResult PDLengthFormatterGetFormat(PDLengthFormatterRef formatter, int* format) {
  return Get(formatter, format, [](const LengthFormatter& f) {
    const int32_t stored = f.GetFormat();
    // An unknown stored format reads as decimal and the call succeeds, unlike the unit getters,
    // which report an unknown unit with 8.
    return IsFormat(stored) ? stored : kestor::utils::kLengthFormatDecimal;
  });
}

PD_EXPORT PDResult PDLengthFormatterSetFormat(PDLengthFormatterRef formatter, int format) {
  return Run([&] {
    CheckSubject(formatter);
    // Formats have their own range, so this does the steps of SetUnit by hand. A refused format
    // leaves the setting as it was.
    if (!IsFormat(format)) Fail(PD_ERROR_OUT_OF_RANGE);
    FormatterOf(formatter)->SetFormat(format);
  });
}

PD_EXPORT PDResult PDLengthFormatterGetUnits(PDLengthFormatterRef formatter, int* unit) {
  // Length, area and volume units are read through separate calls. Each goes through GetUnit, so
  // the three treat a stored unit out of range alike.
  return GetUnit(formatter, unit, [](const LengthFormatter& f) { return f.GetUnits(); });
}

PD_EXPORT PDResult PDLengthFormatterGetAreaUnits(PDLengthFormatterRef formatter, int* unit) {
  return GetUnit(formatter, unit, [](const LengthFormatter& f) { return f.GetAreaUnits(); });
}

PD_EXPORT PDResult PDLengthFormatterGetVolumeUnits(PDLengthFormatterRef formatter, int* unit) {
  return GetUnit(formatter, unit, [](const LengthFormatter& f) { return f.GetVolumeUnits(); });
}

PD_EXPORT PDResult PDLengthFormatterSetUnits(PDLengthFormatterRef formatter, int unit) {
  // The unit arrives as the second parameter, after SetUnit has tested it, so the setter is not
  // reached with a unit outside the range.
  return SetUnit(formatter, unit, [](LengthFormatter& f, int u) { f.SetUnits(u); });
}

PD_EXPORT PDResult PDLengthFormatterSetAreaUnits(PDLengthFormatterRef formatter, int unit) {
  return SetUnit(formatter, unit, [](LengthFormatter& f, int u) { f.SetAreaUnits(u); });
}

PD_EXPORT PDResult PDLengthFormatterSetVolumeUnits(PDLengthFormatterRef formatter, int unit) {
  return SetUnit(formatter, unit, [](LengthFormatter& f, int u) { f.SetVolumeUnits(u); });
}

PD_EXPORT PDResult PDLengthFormatterGetSuppressUnits(PDLengthFormatterRef formatter, bool* suppress) {
  return Get(formatter, suppress, [](const LengthFormatter& f) { return f.GetSuppressUnits(); });
}

PD_EXPORT PDResult PDLengthFormatterGetForceInchDisplay(PDLengthFormatterRef formatter, bool* force) {
  return Get(formatter, force, [](const LengthFormatter& f) { return f.GetForceInchDisplay(); });
}

PD_EXPORT PDResult PDLengthFormatterSetSuppressUnits(PDLengthFormatterRef formatter, bool suppress) {
  return Set(formatter, [suppress](LengthFormatter& f) { f.SetSuppressUnits(suppress); });
}

PD_EXPORT PDResult PDLengthFormatterSetForceInchDisplay(PDLengthFormatterRef formatter, bool force) {
  return Set(formatter, [force](LengthFormatter& f) { f.SetForceInchDisplay(force); });
}

// --- texts ------------------------------------------------------------------------------------------

PD_EXPORT PDResult PDLengthFormatterGetLengthString(PDLengthFormatterRef formatter, double length, bool strip,
                                                    PDStringRef* text) {
  return MakeText(formatter, text, [length, strip](const LengthFormatter& f) {
    // Without stripping, the formatter applies its own settings.
    if (!strip) return f.FormatLength(length);
    // The trimming call takes its settings as arguments, so they are read back from the same copy.
    // That keeps format, precision and unit equal to those of the unstripped text.
    return f.FormatLengthTrimmed(length, f.GetFormat(), f.GetPrecision(), f.GetUnits(), true);
  });
}

PD_EXPORT PDResult PDLengthFormatterGetAreaString(PDLengthFormatterRef formatter, double area, PDStringRef* text) {
  // An area has no strip choice here, unlike a length; the caller's number goes to the core
  // unchanged.
  return MakeText(formatter, text, [area](const LengthFormatter& f) { return f.FormatArea(area, true); });
}

PD_EXPORT PDResult PDLengthFormatterGetVolumeString(PDLengthFormatterRef formatter, double volume,
                                                    PDStringRef* text) {
  return MakeText(formatter, text, [volume](const LengthFormatter& f) { return f.FormatVolume(volume, true); });
}

PD_EXPORT PDResult PDLengthFormatterParseString(PDLengthFormatterRef formatter, PDStringRef text, double* length) {
  return Run([&] {
    CheckSubject(formatter);
    CheckSubject(text);
    CheckOutput(length);
    // The parser writes to a local, so a text it cannot read gives the error and leaves *length as
    // it was.
    double inches = 0.0;
    if (!WithFixedPoint(*FormatterOf(formatter)).ParseLength(*ObjectOf<kestor_ustring>(text), inches)) {
      Fail(PD_ERROR_INVALID_ARGUMENT);
    }
    *length = inches;
  });
}

}  // extern "C"

}  // namespace plandrix::pdapi::length_formatters_detail
