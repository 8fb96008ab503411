#pragma once
// CUnitsOptions, the "UnitsOptions" provider: how a model shows lengths, areas, volumes and
// angles and how lengths and angles snap. Its first eight fields are the settings block of a
// LengthFormatter, which is how dimensions and the C interface get a model's length texts:
//
//   kestor::utils::LengthFormatter formatter = GetModelUnitsInfo(model);   // or null: active model
//   text = formatter.FormatLength(inches);
//
// The AngleFormatter writes and parses angle texts with the model's angle precision.

#include "LengthFormatter.h"
#include "OptionsProvider.h"

#include <cstdint>

class CModelContext;

// Inches per length unit: 0 inch, 1 foot, 2 mm, 3 cm, 4 m; any other number counts as inches.
double InchesPerUnit(int32_t unit) noexcept;
// (1 for 0 decimals, else 1 / 10^decimals) x InchesPerUnit(unit).
double PrecisionStep(int32_t decimals, int32_t unit) noexcept;

class CUnitsOptions final : public COptionsProvider {
 public:
  CUnitsOptions() = default;
  CUnitsOptions(const CUnitsOptions& other) = default;
  CUnitsOptions& operator=(const CUnitsOptions&) = delete;

  kestor_ustring GetName() const override { return u"UnitsOptions"; }
  int32_t GetKeyCount() const override;
  kestor_ustring GetKeyAt(int32_t index) const override;
  // No range checks: every converted value is stored.
  bool SetValue(const kestor_ustring& key, const CTypedValue& value) override;
  CTypedValue GetValue(const kestor_ustring& key) const override;
  bool IsKeySaved(const kestor_ustring&) const override { return true; }
  bool QueryFlag() const override { return false; }
  // Every field from the "UnitsOptions" prototype; nothing without one.
  void ResetToDefaults() override;
  COptionsProvider* Clone() const override { return new CUnitsOptions(*this); }
  void MakeCurrent() override {}
  // The keys become the prototype's (new models start from them).
  bool StoreAsDefaults() const { return SaveAsDefaults(); }

  int32_t GetLengthPrecision() const noexcept { return m_lengthPrecision; }
  int32_t GetLengthFormat() const noexcept { return m_lengthFormat; }
  int32_t GetLengthUnit() const noexcept { return m_lengthUnit; }
  int32_t GetAreaUnit() const noexcept { return m_areaUnit; }
  int32_t GetVolumeUnit() const noexcept { return m_volumeUnit; }
  bool GetSuppressUnitsDisplay() const noexcept { return m_suppressUnitsDisplay; }
  bool GetForceInchDisplay() const noexcept { return m_forceInchDisplay; }
  uint8_t GetThirdFormatterFlag() const noexcept { return m_thirdFormatterFlag; }
  int32_t GetAnglePrecision() const noexcept { return m_anglePrecision; }
  double GetLengthSnapLength() const noexcept { return m_lengthSnapLength; }
  double GetSnapAngle() const noexcept { return m_snapAngle; }
  bool GetLengthSnapEnabled() const noexcept { return m_lengthSnapEnabled; }
  bool GetAngleSnapEnabled() const noexcept { return m_angleSnapEnabled; }
  void SetThirdFormatterFlag(uint8_t flag) noexcept { m_thirdFormatterFlag = flag; }

  // 0 for format 1, 1 for format 2, else the length unit.
  int32_t GetEffectiveLengthUnit() const noexcept;
  // 1 for formats 1 and 2, else the area (volume) unit.
  int32_t GetEffectiveAreaUnit() const noexcept;
  int32_t GetEffectiveVolumeUnit() const noexcept;
  double GetInchesPerUnit() const noexcept { return InchesPerUnit(GetEffectiveLengthUnit()); }
  double GetDisplayStep() const noexcept { return PrecisionStep(m_lengthPrecision, GetEffectiveLengthUnit()); }
  // The snap length in whole display steps (rounded up unless within 0.01 step above one); the
  // display step when snapping is off or the snap length is below a step.
  double GetSnapLength() const noexcept;

  // The formatter block copied into a formatter.
  void CopyInto(kestor::utils::LengthFormatter& formatter) const noexcept;

 private:
  // The LengthFormatter block, in the formatter's order.
  int32_t m_lengthPrecision = 4;
  int32_t m_lengthFormat = 1;
  int32_t m_lengthUnit = 0;
  int32_t m_areaUnit = 0;
  int32_t m_volumeUnit = 0;
  bool m_suppressUnitsDisplay = false;
  bool m_forceInchDisplay = false;
  uint8_t m_thirdFormatterFlag = 0;
  // The rest.
  int32_t m_anglePrecision = 1;
  double m_lengthSnapLength = 0.0625;
  double m_snapAngle = 15.0;
  bool m_lengthSnapEnabled = true;
  bool m_angleSnapEnabled = true;
};

// Angle texts with a number of decimals.
class AngleFormatter {
 public:
  AngleFormatter() noexcept = default;
  explicit AngleFormatter(int32_t precision) noexcept : m_precision(precision) {}
  AngleFormatter(const AngleFormatter&) noexcept = default;
  AngleFormatter& operator=(const AngleFormatter&) noexcept = default;

  int32_t GetPrecision() const noexcept { return m_precision; }
  // "~ " leads a rounded text.
  kestor::utils::kestor_ustring FormatDegrees(double degrees) const;
  kestor::utils::kestor_ustring FormatRadians(double radians) const;
  // Degrees in the user's locale after an optional "~", or a slope "rise:run"; the angle in
  // radians. False when no number is read.
  bool Parse(const kestor::utils::kestor_ustring& text, double& radians) const;

 private:
  int32_t m_precision = 1;
};

// The "UnitsOptions" provider of the model (the active model for null); null without one.
CUnitsOptions* GetModelUnitsOptions(CModelContext* model);
// The length formatter of a model: the formatter defaults overwritten with the block of the
// model's units provider (the active model's for null); the defaults when there is none.
kestor::utils::LengthFormatter GetModelUnitsInfo(CModelContext* model = nullptr);
kestor::utils::LengthFormatter GetUnitsInfoOf(const CUnitsOptions* options);
// The angle formatter with the angle precision of the model's units provider, else precision 1.
AngleFormatter GetModelAngleFormatter(CModelContext* model = nullptr);
AngleFormatter GetAngleFormatterOf(const CUnitsOptions* options);
