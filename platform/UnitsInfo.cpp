/*
 * Stores each setting before any notification goes out, so an observer that queries the object
 * sees the new value; precision is capped on reading, not on storing.
 */
#include "UnitsInfo.h"

#include "NotificationCenter.h"

#include <algorithm>

namespace kestor::utils {

void UnitsInfo::SetFormat(int32_t format, bool notify) {
  m_format = format;
  if (notify) CNotificationCenter::Instance().PostNotification(kFormatChanged, this);
}

void UnitsInfo::SetUnits(int32_t units, bool notify) {
  m_units = units;
  if (notify) CNotificationCenter::Instance().PostNotification(kUnitsChanged, this);
}

void UnitsInfo::SetPrecision(int32_t precision, bool notify) {
  m_precision = precision;
  if (notify) CNotificationCenter::Instance().PostNotification(kPrecisionChanged, this);
}

// With a maximum of 4, a stored 6 reads as 4.
int32_t UnitsInfo::GetPrecision() const { return std::min(GetMaxPrecision(), m_precision); }

int32_t UnitsInfo::GetPrecisionFor(double value) const {
  return std::min(GetMaxPrecision(), ComputePrecisionFor(value));
}

}  // namespace kestor::utils
