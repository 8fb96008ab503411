#pragma once
// Lengths, areas and volumes (kept in inches) as the texts a user reads, and back.
// Also the plain decimal-number formatter and the cached locale separators both use.

#include "UString.h"

#include <cstdint>

namespace kestor::utils {

// Length formats.
inline constexpr int32_t kLengthFormatDecimal = 0;
inline constexpr int32_t kLengthFormatArchitectural = 1;  // feet and inches with fractions
inline constexpr int32_t kLengthFormatEngineering = 2;    // feet with decimals
inline constexpr int32_t kLengthFormatFractional = 3;     // inches with fractions

// Unit codes of lengths; areas and volumes use the same codes squared and cubed.
inline constexpr int32_t kLengthUnitInches = 0;
inline constexpr int32_t kLengthUnitFeet = 1;
inline constexpr int32_t kLengthUnitMillimeters = 2;
inline constexpr int32_t kLengthUnitCentimeters = 3;
inline constexpr int32_t kLengthUnitMeters = 4;

// The process-wide unit names of area and volume texts: "Inches", "Feet", "Millimeters",
// "Centimeters", "Meters" until UseShortLengthUnitNames() switches them, for good, to
// "in", "ft", "mm", "cm", "m". Codes outside 0..4 give the inch name.
const char16_t* GetLengthUnitName(int32_t unit) noexcept;
void UseShortLengthUnitNames() noexcept;

// The user's decimal and list separators, looked up once per process.
char16_t GetDecimalSeparator();
char16_t GetListSeparator();

// Settings record of the length texts; a plain value, copied freely.
class LengthFormatter {
 public:
  LengthFormatter() noexcept = default;

  kestor_ustring FormatLength(double inches) const;
  kestor_ustring FormatLengthAs(double inches, int32_t format, int32_t precision, int32_t unit) const;
  // Without a leading "~" and without trailing zeros after the decimal separator.
  kestor_ustring FormatLengthTrimmed(double inches, int32_t format, int32_t precision, int32_t unit,
                                     bool keepUnit) const;
  kestor_ustring FormatArea(double squareInches, bool appendUnit) const;
  kestor_ustring FormatVolume(double cubicInches, bool appendUnit) const;

  // On failure `inches` holds whatever had been read; the caller must not use it.
  bool ParseLength(const kestor_ustring& text, double& inches) const;
  // Pieces split at the list separator into values[0..count); returns the number of pieces
  // handled (empty ones included) plus 1 when the text ends with a separator.
  int32_t ParseLengthList(const kestor_ustring& text, int32_t count, double* values) const;
  bool ParseNumberPart(kestor_ustring text, double& inches) const;

  double GetRoundingStep() const noexcept;
  int32_t GetParseUnit() const noexcept;

  int32_t GetPrecision() const noexcept { return m_precision; }
  void SetPrecision(int32_t precision) noexcept { m_precision = precision; }
  int32_t GetFormat() const noexcept { return m_format; }
  void SetFormat(int32_t format) noexcept { m_format = format; }
  int32_t GetUnits() const noexcept { return m_units; }
  void SetUnits(int32_t unit) noexcept { m_units = unit; }
  int32_t GetAreaUnits() const noexcept { return m_areaUnits; }
  void SetAreaUnits(int32_t unit) noexcept { m_areaUnits = unit; }
  int32_t GetVolumeUnits() const noexcept { return m_volumeUnits; }
  void SetVolumeUnits(int32_t unit) noexcept { m_volumeUnits = unit; }
  bool GetSuppressUnits() const noexcept { return m_suppressUnits; }
  void SetSuppressUnits(bool suppress) noexcept { m_suppressUnits = suppress; }
  bool GetForceInchDisplay() const noexcept { return m_forceInchDisplay; }
  void SetForceInchDisplay(bool force) noexcept { m_forceInchDisplay = force; }
  bool GetShowZeroFraction() const noexcept { return m_showZeroFraction; }
  void SetShowZeroFraction(bool show) noexcept { m_showZeroFraction = show; }
  // Texts with "." and numbers read as the "C" locale reads them, whatever the user's locale: for
  // callers whose texts must not change with the environment of the process. Off by default.
  bool GetFixedDecimalPoint() const noexcept { return m_fixedDecimalPoint; }
  void SetFixedDecimalPoint(bool fixed) noexcept { m_fixedDecimalPoint = fixed; }

 private:
  // Appends the number part of a length (with its unit mark where the format has one).
  void AppendLengthNumber(kestor_ustring& text, double value, int32_t format, int32_t precision,
                          int32_t unit) const;
  kestor_ustring FormatQuantity(double value, int dimension, bool appendUnit) const;
  // The unit handed to the parser: the length unit for the decimal format, else inches.
  int32_t GetParseUnitOfDecimal() const noexcept;

  int32_t m_precision = 4;
  int32_t m_format = kLengthFormatArchitectural;
  int32_t m_units = kLengthUnitInches;
  int32_t m_areaUnits = kLengthUnitInches;
  int32_t m_volumeUnits = kLengthUnitInches;
  bool m_suppressUnits = false;
  bool m_forceInchDisplay = false;
  bool m_showZeroFraction = false;  // nothing sets it; no text depends on it
  bool m_fixedDecimalPoint = false;
};

// Rounding step of a format and precision: inches, except for the decimal format, whose step
// is in its display unit.
double GetRoundingStep(int32_t format, int32_t precision) noexcept;
double RoundToStep(double value, int32_t format, int32_t precision) noexcept;
// Display value per inch (1 for unknown codes) and the decimal format's suffix.
double GetUnitsPerInch(int32_t unit) noexcept;
const char16_t* GetLengthUnitSuffix(int32_t unit) noexcept;

// A length text ("5' 6 1/2\"", "12.5 cm", "~ -3'") in inches. The unit is the default of the
// decimal format; the other formats have their own.
bool ParseLengthText(const kestor_ustring& text, int32_t format, int32_t unit, double& inches);
// The part after the feet: a number, a fraction or a mixed number, with an optional suffix.
bool ParseLengthNumber(const kestor_ustring& text, int32_t format, int32_t unit, double& inches);

// Plain numbers with a number of decimal places.
class DecimalFormatter {
 public:
  explicit DecimalFormatter(int32_t places) noexcept : m_places(places) {}
  void SetPlaces(int32_t places) noexcept { m_places = places; }
  int32_t GetPlaces() const noexcept { return m_places; }

  kestor_ustring Format(double value) const;
  double Round(double value) const noexcept;

 private:
  int32_t m_places;
};

// "~ " in front when rounding changed the value by more than 1e-7.
kestor_ustring FormatDecimal(double value, int32_t places);
// Half away from zero.
double RoundToDecimals(double value, int32_t places) noexcept;
// Number in the user's locale after an optional leading "~"; trailing text is not examined.
bool ParseNumberText(const kestor_ustring& text, double& value);
// As far as the text reads as a number in the user's locale; 0 when it does not.
double ParseLocaleDouble(const kestor_ustring& text);

int32_t ReplaceDecimalSeparator(kestor_ustring& text, char16_t from, char16_t to) noexcept;
int64_t FindCharacter(const kestor_ustring& text, char16_t character) noexcept;

}  // namespace kestor::utils
