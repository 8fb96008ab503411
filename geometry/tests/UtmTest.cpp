/*
 * Checks the conversion between latitude and longitude and UTM coordinates: zones and bands, their
 * text form, the projection in both directions, and the link to a model measured in inches. A
 * point built from an angle pair gets its zone and band; a further argument of true also computes
 * easting and northing. The local methods measure from that stored position, so the round trips
 * add it back. An independent projection written in the test supplies reference values.
 */
#include "Utm.h"

#include <gtest/gtest.h>

#include <cmath>

namespace kestor::geoutils {
namespace utm_test {

// Krueger's series to the fourth power of the third flattening on the full WGS84 flattening: a
// different, nanometre-accurate form of the projection to check the stored series against.
void KruegerForward(double latitude, double longitude, int zone, double& east, double& north)
{
  const double a = 6378137.0;
  const double f = 1.0 / 298.257223563;
  // The third flattening n, about 0.00168, is the small quantity that the series below are
  // expanded in.
  const double n = f / (2.0 - f);
  const double n2 = n * n, n3 = n2 * n, n4 = n3 * n;
  const double rectifying = a / (1.0 + n) * (1.0 + n2 / 4.0 + n4 / 64.0);
  // Entry j - 1 belongs to the term with 2 * j in the loop below.
  const double alpha[4] = {n / 2.0 - 2.0 * n2 / 3.0 + 5.0 * n3 / 16.0 + 41.0 * n4 / 180.0,
                           13.0 * n2 / 48.0 - 3.0 * n3 / 5.0 + 557.0 * n4 / 1440.0,
                           61.0 * n3 / 240.0 - 103.0 * n4 / 140.0, 49561.0 * n4 / 161280.0};
  const double e = 2.0 * std::sqrt(n) / (1.0 + n);
  const double deg = 3.141592653589793 / 180.0;
  const double phi = latitude * deg;
  // The central meridian of a zone is 6 * zone - 183 degrees, so zone 31 gives 3 and zone 33 gives
  // 15.
  const double lambda = (longitude - (6.0 * zone - 183.0)) * deg;
  // The tangent of the conformal latitude, which carries the ellipsoid over to a sphere; xi and
  // eta are then the transverse Mercator coordinates on that sphere.
  const double t = std::sinh(std::atanh(std::sin(phi)) - e * std::atanh(e * std::sin(phi)));
  const double xi = std::atan(t / std::cos(lambda));
  const double eta = std::atanh(std::sin(lambda) / std::sqrt(1.0 + t * t));
  double sumE = eta, sumN = xi;
  // Each term corrects the spherical result towards the ellipsoid.
  for (int j = 1; j <= 4; ++j) {
    sumE += alpha[j - 1] * std::cos(2.0 * j * xi) * std::sinh(2.0 * j * eta);
    sumN += alpha[j - 1] * std::sin(2.0 * j * xi) * std::cosh(2.0 * j * eta);
  }
  // UTM shrinks the grid by 0.9996, puts the central meridian at 500000 m, and adds 10000000 m in
  // the south so that northings stay positive.
  east = 500000.0 + 0.9996 * rectifying * sumE;
  north = 0.9996 * rectifying * sumN + (latitude < 0.0 ? 10000000.0 : 0.0);
}

TEST(GeometryUtm, ZonesAndBands)
{
  struct Case {
    double lat, lon;
    int zone;
    char band;
  };
  // The regular grid is floor((lon + 180) / 6) + 1, with longitudes wrapped, so 180 gives zone 1
  // and 363 acts as 3. Around Norway, (60, 5) moves from zone 31 to 32, but (64, 5) does not, as
  // band V ends at 64. Around Svalbard, (75, 10) moves from 32 to 33, while latitude 84 keeps the
  // regular zone.
  const Case cases[] = {
      {0, 3, 31, 'N'},       {-0.0001, 3, 31, 'M'}, {10, 180, 1, 'P'},     {10, -180, 1, 'P'},
      {10, 179.9, 60, 'P'},  {60, 5, 32, 'V'},      {60, 2.9, 31, 'V'},    {64, 5, 31, 'W'},
      {75, 10, 33, 'X'},     {75, 8.9, 31, 'X'},    {75, 42, 38, 'X'},     {75, 41.9, 37, 'X'},
      {84, 10, 32, 'X'},     {45, 9, 32, 'T'},      {-33.9, 18.4, 34, 'H'}, {10, 363, 31, 'P'},
      {10, 539, 60, 'P'},
  };
  for (const Case& c : cases) {
    const UTMPoint p(c.lat, c.lon);
    EXPECT_EQ(p.zone, c.zone) << c.lat << ", " << c.lon;
    EXPECT_EQ(p.band, c.band) << c.lat << ", " << c.lon;
    // Without the third constructor argument no projection is run and the position stays at zero.
    EXPECT_EQ(p.easting, 0.0);
    EXPECT_EQ(p.northing, 0.0);
  }
  EXPECT_EQ(UTMLatitudeBand(84.0), 'X');
  // Z stands for a latitude outside the range from -80 to 84, both ends of which still have a
  // band; NaN gets it too.
  EXPECT_EQ(UTMLatitudeBand(84.0001), 'Z');
  EXPECT_EQ(UTMLatitudeBand(72.0), 'X');
  EXPECT_EQ(UTMLatitudeBand(71.999), 'W');
  EXPECT_EQ(UTMLatitudeBand(-80.0), 'C');
  EXPECT_EQ(UTMLatitudeBand(-80.0001), 'Z');
  EXPECT_EQ(UTMLatitudeBand(-8.0), 'M');
  EXPECT_EQ(UTMLatitudeBand(-7.9), 'M');
  EXPECT_EQ(UTMLatitudeBand(-8.1), 'L');
  EXPECT_EQ(UTMLatitudeBand(std::nan("")), 'Z');
  // The last double below a band's lower end still belongs to the band beneath.
  EXPECT_EQ(UTMLatitudeBand(std::nextafter(64.0, 0.0)), 'V');
  EXPECT_EQ(UTMLatitudeBand(std::nextafter(72.0, 0.0)), 'W');
  EXPECT_EQ(UTMLatitudeBand(std::nextafter(8.0, 0.0)), 'N');
  EXPECT_EQ(UTMPoint(std::nan(""), std::nan("")).zone, 0);
}

TEST(GeometryUtm, ZoneText)
{
  const UTMPoint t("33T");
  EXPECT_EQ(t.zone, 33);
  EXPECT_EQ(t.band, 'T');
  // Digits without a letter leave both fields at their defaults, 0 and I. A surplus character
  // after the letter resets the zone but keeps the band.
  const UTMPoint bare("33");
  EXPECT_EQ(bare.zone, 0);
  EXPECT_EQ(bare.band, 'I');
  const UTMPoint extra("33TX");
  EXPECT_EQ(extra.zone, 0);
  EXPECT_EQ(extra.band, 'T');
  EXPECT_EQ(UTMPoint(" 7N").zone, 7);
  EXPECT_EQ(UTMPoint("T33").band, 'I');
  // A number too large for an int is held at the largest 32-bit value instead of wrapping.
  EXPECT_EQ(UTMPoint("99999999999999999999T").zone, 2147483647);
  EXPECT_EQ(UTMPoint(static_cast<const char*>(nullptr)).zone, 0);
  EXPECT_EQ(UTMPoint(33, 'T').ZoneText(), "33T");
  EXPECT_EQ(UTMPoint().ZoneText(), "0I");
}

TEST(GeometryUtm, ForwardSeriesOnTheCentralMeridianAndAtTheEquator)
{
  const UTMPoint p(0.0, 3.0, true);
  EXPECT_NEAR(p.easting, 500000.0, 1e-9);
  EXPECT_NEAR(p.northing, 0.0, 1e-9);

  const UTMPoint south(-0.0001, 3.0, true);
  EXPECT_EQ(south.band, 'M');
  EXPECT_LT(south.northing, 10000000.0);
  // A ten-thousandth of a degree of latitude is about 11 m, so the northing lies just below the
  // southern offset.
  EXPECT_GT(south.northing, 10000000.0 - 12.0);
  double lat = 0, lon = 0;
  // Local offsets of zero stand for the stored position, so this must return the angles the point
  // was built from.
  south.LocalToLatLong(0.0, 0.0, lat, lon);
  EXPECT_NEAR(lat, -0.0001, 1e-9);
  EXPECT_NEAR(lon, 3.0, 1e-9);

  // The local forms measure from the stored position.
  double e = 0, n = 0;
  south.LatLongToLocal(-0.0001, 3.0, e, n);
  EXPECT_NEAR(e, 0.0, 1e-9);
  EXPECT_NEAR(n, 0.0, 1e-9);
}

TEST(GeometryUtm, AgreesWithAnIndependentFormWithinOneCentimetre)
{
  const struct {
    double lat, lon;
  } points[] = {{45.0, 9.0},   {45.0, 11.5},   {45.0, 6.5},     {51.4779, -0.0015}, {-33.8568, 151.2153},
                {40.6892, -74.0445}, {-22.9519, -43.2105}, {64.1466, -21.9426}, {1.3521, 103.8198},
                {-54.8019, -68.3030}, {78.2232, 15.6267}, {0.0, 5.9}};
  for (const auto& q : points) {
    const UTMPoint p(q.lat, q.lon, true);
    double e = 0, n = 0;
    // The zone found by the point is passed on, so both projections use the same central meridian.
    KruegerForward(q.lat, q.lon, p.zone, e, n);
    EXPECT_NEAR(p.easting, e, 0.01) << q.lat << ", " << q.lon;
    EXPECT_NEAR(p.northing, n, 0.01) << q.lat << ", " << q.lon;
  }
}

TEST(GeometryUtm, RoundTrip)
{
  for (double lat = -79.0; lat <= 83.0; lat += 9.5) {
    for (double dl = -2.9; dl <= 2.9; dl += 0.725) {
      const double lon = 15.0 + dl;  // zone 33 around its central meridian
      UTMPoint p(lat, lon, true);
      p.zone = 33;
      double e = 0, n = 0;
      // The point measures from itself, so these offsets are close to zero, and adding its easting
      // and northing gives the full coordinates.
      p.LatLongToLocal(lat, lon, e, n);
      double lat2 = 0, lon2 = 0;
      // Built from zone and band alone, with no position of its own, so full coordinates can be
      // given as local ones. The band tells the hemisphere.
      UTMPoint absolute(33, p.band);
      absolute.LocalToLatLong(e + p.easting, n + p.northing, lat2, lon2);
      // 1e-7 degrees is about a centimetre.
      EXPECT_NEAR(lat2, lat, 1e-7) << lat << ", " << lon;
      EXPECT_NEAR(lon2, lon, 1e-7) << lat << ", " << lon;
    }
  }
}

TEST(GeometryUtm, ReferenceNorthAngleAndModelConversion)
{
  // The angle is in degrees from 0 to 360. It is roughly the distance from the central meridian
  // times the sine of the latitude: 2 * 0.7071 = 1.414 to the west, and 360 minus that to the
  // east.
  EXPECT_NEAR(UTMReference(45.0, 9.0, true).northAngle, 0.0, 1e-9);
  EXPECT_NEAR(UTMReference(45.0, 7.0, true).northAngle, 1.4147, 1e-4);
  EXPECT_NEAR(UTMReference(45.0, 11.0, true).northAngle, 358.5853, 1e-4);

  const UTMReference ref(45.0, 7.0, true);
  geometry::CPoint3d geo;
  EXPECT_TRUE(ref.ModelToLatLong(geometry::CPoint3d(), geo));
  // The inverse series returns the reference within a fraction of a millimetre.
  EXPECT_NEAR(geo.x, 7.0, 1e-8);
  EXPECT_NEAR(geo.y, 45.0, 1e-8);
  EXPECT_EQ(geo.z, 0.0);

  // 100 m east and 10 m up, in inches, and back.
  geometry::CPoint3d model(3937.00787401575, 0.0, 393.700787401575);
  EXPECT_TRUE(ref.ModelToLatLong(model, geo));
  EXPECT_NEAR(geo.z, 10.0, 1e-9);
  // The geographic point holds longitude in x and latitude in y, while DistanceTo takes the
  // latitude first.
  EXPECT_NEAR(ref.DistanceTo(geo.y, geo.x), 100.0, 0.01);
  geometry::CPoint3d back;
  EXPECT_TRUE(ref.LatLongToModel(geo, back));
  EXPECT_NEAR(back.x, model.x, 0.4);  // the series' round trip, within a centimetre
  EXPECT_NEAR(back.y, model.y, 0.4);
  EXPECT_NEAR(back.z, model.z, 1e-9);
  EXPECT_EQ(ref.DistanceTo(45.0, 7.0), 0.0);
}

}  // namespace utm_test
}  // namespace kestor::geoutils
