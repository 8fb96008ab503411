#pragma once

#include "Point3d.h"

#include <cstdint>
#include <string>

namespace kestor::geoutils {

// The latitude band letter: 'X' for [72, 84], 8-degree bands below down to 'C' at -80, 'Z' otherwise.
char UTMLatitudeBand(double latitude);

// A position in one UTM zone of the WGS84 ellipsoid (metres). Easting and northing are an offset
// from which the local conversions measure; with zero they give absolute grid coordinates.
class UTMPoint {
public:
  int32_t zone = 0;  // 1 to 60, 0 when unset
  char band = 'I';   // 'I' is produced by no latitude: unset
  double easting = 0.0;
  double northing = 0.0;

  UTMPoint() = default;
  UTMPoint(int32_t zoneNumber, char bandLetter) : zone(zoneNumber), band(bandLetter) {}
  UTMPoint(double latitude, double longitude, bool compute = false) { Set(latitude, longitude, compute); }
  // Reads "<number><band>" such as "33T"; the zone is taken only when exactly these two fields are read.
  explicit UTMPoint(const char* zoneText);

  // Zone and band of the position; with compute also its absolute easting and northing.
  void Set(double latitude, double longitude, bool compute);

  // Grid position of the geographic point in this point's zone, minus easting and northing.
  void LatLongToLocal(double latitude, double longitude, double& east, double& north) const;
  // Geographic position of the grid point (easting + east, northing + north) of this zone and hemisphere.
  void LocalToLatLong(double east, double north, double& latitude, double& longitude) const;

  // Zone and band, for example "33T".
  std::string ZoneText() const;
};

// Anchors model space at a geographic position: the model origin sits at the UTM position, model x
// runs along grid east, y along grid north, and lengths are inches.
class UTMReference : public UTMPoint {
public:
  double northAngle = 0.0;  // grid bearing of true north, clockwise from grid north, in [0, 360)
  double longitude = 0.0;
  double latitude = 0.0;

  UTMReference(double lat, double lon, bool compute) { Set(lat, lon, compute); }

  void Set(double lat, double lon, bool compute);
  // Meaningful only when easting and northing were computed.
  double NorthAngle() const;

  // geo: x longitude, y latitude (degrees), z altitude (metres).
  bool LatLongToModel(const geometry::CPoint3d& geo, geometry::CPoint3d& model) const;
  bool ModelToLatLong(const geometry::CPoint3d& model, geometry::CPoint3d& geo) const;
  // Metres from the reference position.
  double DistanceTo(double lat, double lon) const;
};

}  // namespace kestor::geoutils
