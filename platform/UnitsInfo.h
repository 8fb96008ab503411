#pragma once
// UnitsInfo: the abstract base of a units description (the in-memory form of the length-format
// element). The format, unit and precision setters announce changes through the notification
// centre, with the object as data; the five display flags post nothing.

#include <cstdint>

namespace kestor::utils {

class UnitsInfo {
 public:
  static constexpr const char* kFormatChanged = "kestor::utils::UnitsInfo::kFormatChanged";
  static constexpr const char* kUnitsChanged = "kestor::utils::UnitsInfo::kUnitsChanged";
  static constexpr const char* kPrecisionChanged = "kestor::utils::UnitsInfo::kPrecisionChanged";

  UnitsInfo() = default;
  UnitsInfo(const UnitsInfo&) = default;
  UnitsInfo& operator=(const UnitsInfo&) = default;
  virtual ~UnitsInfo() = default;

  virtual int32_t GetFormat() const { return m_format; }
  // Posts kFormatChanged when `notify` is set.
  virtual void SetFormat(int32_t format, bool notify);
  virtual void SetFormat(int32_t format) { SetFormat(format, true); }
  virtual int32_t GetUnits() const { return m_units; }
  // Posts kUnitsChanged when `notify` is set.
  virtual void SetUnits(int32_t units, bool notify);
  virtual void SetUnits(int32_t units) { SetUnits(units, true); }

  // The precision a concrete description wants for `value`.
  virtual int32_t ComputePrecisionFor(double value) const = 0;
  virtual int32_t GetMaxPrecision() const = 0;
  // A further numeric query of concrete descriptions; the base has none.
  virtual double QueryValue() const { return 0.0; }

  // The stored precision, at most GetMaxPrecision().
  int32_t GetPrecision() const;
  // ComputePrecisionFor (value), at most GetMaxPrecision().
  int32_t GetPrecisionFor(double value) const;
  // Posts kPrecisionChanged (always in the one-argument form, else when `notify` is set).
  void SetPrecision(int32_t precision) { SetPrecision(precision, true); }
  void SetPrecision(int32_t precision, bool notify);

  bool GetSuppressUnitDisplay() const noexcept { return m_suppressUnitDisplay; }
  void SetSuppressUnitDisplay(bool value) noexcept { m_suppressUnitDisplay = value; }
  bool GetSuppressDashesDisplay() const noexcept { return m_suppressDashesDisplay; }
  void SetSuppressDashesDisplay(bool value) noexcept { m_suppressDashesDisplay = value; }
  bool GetForceInchDisplay() const noexcept { return m_forceInchDisplay; }
  void SetForceInchDisplay(bool value) noexcept { m_forceInchDisplay = value; }
  bool GetShowFraction() const noexcept { return m_showFraction; }
  void SetShowFraction(bool value) noexcept { m_showFraction = value; }
  bool GetSuppressApproximateDisplay() const noexcept { return m_suppressApproximateDisplay; }
  void SetSuppressApproximateDisplay(bool value) noexcept { m_suppressApproximateDisplay = value; }

 private:
  int32_t m_format = 0;
  int32_t m_units = 6;
  int32_t m_precision = -1;
  bool m_suppressUnitDisplay = false;
  bool m_suppressDashesDisplay = false;
  bool m_forceInchDisplay = false;
  bool m_showFraction = false;
  bool m_suppressApproximateDisplay = false;
};

}  // namespace kestor::utils
