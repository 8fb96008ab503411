/*
 * Converts between geographic degrees and metres on a zoned transverse Mercator grid, and from
 * there to model space in inches. Setting a point fixes zone and band first, because both
 * conversions take their central meridian from the zone and the inverse takes its hemisphere from
 * the band. Easting and northing act as a shared origin: the forward conversion subtracts them and
 * the inverse adds them back. Once they are computed, UTMReference measures model coordinates,
 * distances and its north angle from its own position.
 */
#include "Utm.h"

#include <climits>
#include <cmath>
#include <cstdio>

namespace kestor::geoutils {

namespace {

// WGS84 and the UTM projection, as the stored series expect them.
constexpr double kA = 6378137.0;
constexpr double kE2 = 0.00669438;
// Several constants here derive from others and must change with them: this is 1 - kE2, kEp2 is
// kE2 / kOneMinusE2, kRectifyingRadius is kA * kM1, and k58Ep2 is 58 * kEp2.
constexpr double kOneMinusE2 = 0.99330562;
constexpr double kEp2 = 0.006739496752268451;
constexpr double kK0 = 0.9996;
constexpr double kFalseEasting = 500000.0;
constexpr double kFalseNorthingSouth = 10000000.0;
constexpr double kDegToRad = 0.017453292519943295;
constexpr double kRadToDeg = 57.29577951308232;
constexpr double kInchesPerMetre = 39.3700787401575;
constexpr double kM1 = 0.9983242984503243;
constexpr double kM2 = 0.002514607064228144;
constexpr double kM3 = 2.639046602129982e-6;
constexpr double kM4 = 3.418046101696858e-9;
constexpr double kRectifyingRadius = 6367449.145945056;
constexpr double kAOneMinusE2 = 6335439.32722994;
constexpr double k58Ep2 = 0.39089081163157013;
constexpr double k330Ep2 = 2.2240339282485886;
constexpr double k9Ep2 = 0.06065547077041606;
constexpr double k252Ep2 = 1.6983531815716497;
constexpr double k8Ep2 = 0.05391597401814761;
constexpr double kOneArcMinute = 0.016666666666666666;

// Into [-180, 180) for longitudes from -180 up to 540.
double NormalizeLongitude(double longitude)
{
  // Shifted so that whole turns can be cut off from zero: 190 becomes 370, loses one turn, and
  // ends as 10 - 180 = -170. An input of 180 comes out as -180.
  double l = longitude + 180.0;
  return l - std::trunc(l / 360.0) * 360.0 - 180.0;
}

// Zone 1 is centred on -177, zone 31 on 3 and zone 60 on 177.
double CentralMeridian(int32_t zone) { return 6.0 * zone - 183.0; }

bool IsAsciiSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The number read as a C "%d" conversion, saturated instead of overflowing; false without digits.
bool ReadInt(const char*& s, int32_t& value)
{
  const char* p = s;
  while (IsAsciiSpace(*p)) ++p;
  const bool negative = *p == '-';
  if (*p == '-' || *p == '+') ++p;
  if (*p < '0' || *p > '9') return false;
  long long v = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    // Past INT_MAX the remaining digits are consumed but no longer added, so v cannot overflow and
    // the caller's pointer still ends up behind the whole number.
    if (v <= INT_MAX) v = v * 10 + (*p - '0');
  }
  if (negative) v = -v;
  value = static_cast<int32_t>(v > INT_MAX ? INT_MAX : (v < INT_MIN ? INT_MIN : v));
  s = p;
  return true;
}

}  // namespace

char UTMLatitudeBand(double latitude)
{
  if (latitude >= 72.0 && latitude <= 84.0) return 'X';
  static constexpr char kBands[] = "CDEFGHJKLMNPQRSTUVW";  // from -80 upward, 8 degrees each
  // Negating the range test sends NaN to 'Z' as well, before the cast to int below.
  if (!(latitude >= -80.0 && latitude < 72.0)) return 'Z';
  // Latitude 49 gives 129 / 8 = 16.125, so index 16, the letter 'U'.
  int i = static_cast<int>(std::floor((latitude + 80.0) / 8.0));
  i = i < 0 ? 0 : (i > 18 ? 18 : i);
  // Just below a band's lower end, latitude + 80 can round up onto it.
  if (latitude < -80.0 + 8.0 * i) --i;
  return kBands[i];
}

UTMPoint::UTMPoint(const char* zoneText)
{
  if (zoneText == nullptr) return;
  const char* p = zoneText;
  int32_t number = 0;
  if (!ReadInt(p, number)) return;
  int fields = 1;
  if (*p != '\0') {
    band = *p++;
    ++fields;
    // Anything after the band counts as a third field and voids the zone: "33T" sets 33, "33TX"
    // leaves 0. The band is kept in both cases.
    if (*p != '\0') ++fields;
  }
  if (fields == 2) zone = number;
}

void UTMPoint::Set(double latitude, double longitude, bool compute)
{
  const double l = NormalizeLongitude(longitude);
  // Longitude 15 gives 195 / -6 = -32.5, truncated to -32, hence zone 33; -180 gives zone 1.
  const double strip = 1.0 - std::trunc((l + 180.0) / -6.0);
  zone = std::fabs(strip) < 1e9 ? static_cast<int32_t>(strip) : 0;  // NaN and absurd longitudes: unset
  // The regular six-degree strips are overridden here and below: zone 32 also takes in 3 to 6
  // degrees, and further north zones 31, 33, 35 and 37 absorb 32, 34 and 36.
  if (latitude >= 56.0 && latitude < 64.0 && l >= 3.0 && l < 12.0) zone = 32;
  if (latitude >= 72.0 && latitude < 84.0) {
    if (l >= 0.0 && l < 9.0)
      zone = 31;
    else if (l >= 9.0 && l < 21.0)
      zone = 33;
    else if (l >= 21.0 && l < 33.0)
      zone = 35;
    else if (l >= 33.0 && l < 42.0)
      zone = 37;
  }
  band = UTMLatitudeBand(latitude);
  // LatLongToLocal subtracts the current offset, so it must be zero here, or a repeated Set would
  // yield the difference from the previous position.
  easting = 0.0;
  northing = 0.0;
  if (compute) {
    double e = 0.0, n = 0.0;
    LatLongToLocal(latitude, longitude, e, n);
    easting = e;
    northing = n;
  }
}

void UTMPoint::LatLongToLocal(double latitude, double longitude, double& east, double& north) const
{
  const double phi = latitude * kDegToRad;
  const double s = std::sin(phi);
  const double c = std::cos(phi);
  const double tanPhi = std::tan(phi);
  const double nu = std::sqrt(1.0 - s * kE2 * s);
  const double n = kA / nu;
  const double t = tanPhi * tanPhi;
  const double cc = kEp2 * c * c;
  // Angular distance from the central meridian, shrunk by the cosine of the latitude. Its odd
  // powers feed the easting and its even powers the northing, so at a = 0 the absolute easting is
  // exactly 500000.
  const double a = (NormalizeLongitude(longitude) - CentralMeridian(zone)) * kDegToRad * c;
  const double a2 = a * a;
  const double a3 = a2 * a;
  const double a4 = a3 * a;
  const double a5 = a4 * a;
  const double a6 = a5 * a;

  const double e = kK0 * n *
                       (a + (1.0 - t + cc) * a3 / 6.0 +
                        (5.0 - 18.0 * t + t * t + 72.0 * cc - k58Ep2) * a5 / 120.0) +
                   kFalseEasting;

  // Arc along the meridian from the equator to phi. It is negative in the south, where the false
  // northing added below keeps grid values positive.
  const double m = kA * (kM1 * phi - kM2 * std::sin(2.0 * phi) + kM3 * std::sin(4.0 * phi) -
                         kM4 * std::sin(6.0 * phi));
  double nn = kK0 * (m + n * tanPhi *
                             (a2 / 2.0 + (5.0 - t + 9.0 * cc + 4.0 * cc * cc) * a4 / 24.0 +
                              (61.0 - 58.0 * t + t * t + 600.0 * cc - k330Ep2) * a6 / 720.0));
  if (latitude < 0.0) nn += kFalseNorthingSouth;

  east = e - easting;
  north = nn - northing;
}

void UTMPoint::LocalToLatLong(double east, double north, double& latitude, double& longitude) const
{
  const double r = std::sqrt(kOneMinusE2);
  const double e1 = (1.0 - r) / (1.0 + r);
  const double e1_2 = e1 * e1;
  const double e1_3 = e1_2 * e1;
  const double e1_4 = e1_3 * e1;

  double y = north + northing;
  if (!(band > 'M')) y -= kFalseNorthingSouth;  // letters N to Z are northern; unset counts as southern
  // Undoes the scale and the leading arc term. The sine series then turns mu into phi1, the
  // latitude on the central meridian with this northing; the later terms correct it for the
  // distance d from that meridian.
  const double mu = y / kK0 / kRectifyingRadius;
  const double phi1 = mu + (3.0 * e1 / 2.0 - 27.0 * e1_3 / 32.0) * std::sin(2.0 * mu) +
                      (21.0 * e1_2 / 16.0 - 55.0 * e1_4 / 32.0) * std::sin(4.0 * mu) +
                      (151.0 * e1_3 / 96.0) * std::sin(6.0 * mu);

  const double s1 = std::sin(phi1);
  const double c1 = std::cos(phi1);
  const double tan1 = std::tan(phi1);
  const double q = 1.0 - kE2 * s1 * s1;
  const double n1 = kA / std::sqrt(q);
  const double t1 = tan1 * tan1;
  const double cc1 = kEp2 * c1 * c1;
  const double r1 = kAOneMinusE2 / std::pow(q, 1.5);
  // The counterpart of a in the forward conversion: the offset is added back and the false easting
  // removed before scaling to an angle.
  const double d = (east - kFalseEasting + easting) / (n1 * kK0);
  const double d2 = d * d;
  const double d3 = d2 * d;
  const double d4 = d3 * d;
  const double d5 = d4 * d;
  const double d6 = d5 * d;

  const double lat = phi1 - (n1 * tan1 / r1) *
                                (d2 / 2.0 - (5.0 + 3.0 * t1 + 10.0 * cc1 - 4.0 * cc1 * cc1 - k9Ep2) * d4 / 24.0 +
                                 (61.0 + 90.0 * t1 + 298.0 * cc1 + 45.0 * t1 * t1 - k252Ep2 - 3.0 * cc1 * cc1) *
                                     d6 / 720.0);
  latitude = lat * kRadToDeg;
  const double lon = (d - (1.0 + 2.0 * t1 + cc1) * d3 / 6.0 +
                      (5.0 - 2.0 * cc1 + 28.0 * t1 - 3.0 * cc1 * cc1 + k8Ep2 + 24.0 * t1 * t1) * d5 / 120.0) /
                     c1;
  // The sum is not wrapped, so a point beyond the eastern edge of zone 60 comes out above 180.
  longitude = CentralMeridian(zone) + lon * kRadToDeg;
}

std::string UTMPoint::ZoneText() const
{
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%u%c", static_cast<unsigned>(zone), band);
  return buffer;
}

void UTMReference::Set(double lat, double lon, bool compute)
{
  UTMPoint::Set(lat, lon, compute);
  latitude = lat;
  longitude = lon;
  // Must come last: NorthAngle reads the zone, the offset and the two coordinates stored above.
  northAngle = NorthAngle();
}

double UTMReference::NorthAngle() const
{
  double e = 0.0, n = 0.0;
  // A point one arc minute due north of the reference shows where true north lies on the grid.
  // With east as the first argument of atan2 the angle runs clockwise from grid north: e = -1, n =
  // 100 gives about -0.57, returned as 359.43.
  LatLongToLocal(latitude + kOneArcMinute, longitude, e, n);
  double angle = std::atan2(e, n) * kRadToDeg;
  if (angle < 0.0) angle += 360.0;
  return angle;
}

bool UTMReference::LatLongToModel(const geometry::CPoint3d& geo, geometry::CPoint3d& model) const
{
  double e = 0.0, n = 0.0;
  LatLongToLocal(geo.y, geo.x, e, n);
  // Altitude is only converted to inches; no reference height is subtracted.
  model = geometry::CPoint3d(e * kInchesPerMetre, n * kInchesPerMetre, geo.z * kInchesPerMetre);
  return true;
}

bool UTMReference::ModelToLatLong(const geometry::CPoint3d& model, geometry::CPoint3d& geo) const
{
  double lat = 0.0, lon = 0.0;
  // Expects inches, as LatLongToModel produces them; the offset and hemisphere are applied inside
  // the call.
  LocalToLatLong(model.x / kInchesPerMetre, model.y / kInchesPerMetre, lat, lon);
  geo = geometry::CPoint3d(lon, lat, model.z / kInchesPerMetre);
  return true;
}

double UTMReference::DistanceTo(double lat, double lon) const
{
  double e = 0.0, n = 0.0;
  LatLongToLocal(lat, lon, e, n);
  const double ee = e * kInchesPerMetre;
  const double nn = n * kInchesPerMetre;
  // A straight line on this zone's grid, not a path over the ellipsoid. The cutoff applies to
  // square inches, so separations up to 1e-10 inch answer 0, as does NaN.
  const double s = ee * ee + nn * nn;
  return s > 1e-20 ? std::sqrt(s) / kInchesPerMetre : 0.0;
}

}  // namespace kestor::geoutils
