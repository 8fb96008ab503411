// Angle units and the comparison of lengths under the model's length tolerance. Plain numbers:
// nothing to check and nothing that can throw.
#include <cmath>

#include "Tolerance.h"
#include "plandrix/PDUnits.h"

// Defined inside this file's namespace (a C name is the same function wherever it is defined);
// PD_EXPORT is repeated because the global declaration's visibility does not reach them here.
namespace plandrix::pdapi::units_detail {

constexpr double kTolerance = kestor::geometry::LengthTolerance;
// Multiplied, never divided by 180: the model converts with these two numbers.
constexpr double kRadiansPerDegree = 0.0174532925199433;
constexpr double kDegreesPerRadian = 57.29577951308232;

extern "C" {

PD_EXPORT double PDDegreesToRadians(double degrees) { return degrees * kRadiansPerDegree; }
PD_EXPORT double PDRadiansToDegrees(double radians) { return radians * kDegreesPerRadian; }

// Each compares the difference once, so that a NaN answers false everywhere.
PD_EXPORT bool PDEquals(double a, double b) { return std::fabs(a - b) < kTolerance; }
PD_EXPORT bool PDLessThan(double a, double b) { return a - b <= -kTolerance; }
PD_EXPORT bool PDLessThanOrEqual(double a, double b) { return a - b < kTolerance; }
PD_EXPORT bool PDGreaterThan(double a, double b) { return a - b >= kTolerance; }
PD_EXPORT bool PDGreaterThanOrEqual(double a, double b) { return a - b > -kTolerance; }

}  // extern "C"

}  // namespace plandrix::pdapi::units_detail
