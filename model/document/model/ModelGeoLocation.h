#pragma once
// Placing a model on the earth. The place lives in the model's shadow settings (longitude,
// latitude, zone, north, city, country) and in the "GeoReference" dictionary of the root
// component; these operations keep the two in step and move the model origin to the terrain.

#include "Point2d.h"
#include "UString.h"
#include "Utm.h"

class CAttributeNamed;
class CEntity;
class CPlandrixModel;
class IModelView;

namespace kestor::geoutils {

// x the longitude, y the latitude, in degrees.
class GeoPoint2d : public geometry::CPoint2d {
 public:
  GeoPoint2d() = default;
  GeoPoint2d(double latitude, double longitude) : geometry::CPoint2d(longitude, latitude) {}
  virtual ~GeoPoint2d() = default;
  GeoPoint2d(const GeoPoint2d&) = default;
  GeoPoint2d& operator=(const GeoPoint2d&) = default;
};

}  // namespace kestor::geoutils

// The root component's dictionary, made (empty) when missing; null for a null model.
CAttributeNamed* GetOrCreateGeoReference(CPlandrixModel* model);
// Writes the place of r into the shadow settings and the dictionary; z is the model origin's
// height in inches.
void SetModelGeoLocation(CPlandrixModel* model, const kestor::geoutils::UTMReference& r, double z, bool centred);
// False when the model is not geo-referenced; else whether the height is centred, with `height`
// minus "ModelTranslationZ" when that is set.
bool GetGeoZValueCentered(const CPlandrixModel* model, double& height);
// From a zone text such as "33T" and grid offsets in metres.
void SetLocationFromUtm(CPlandrixModel* model, const char* zoneText, double easting, double northing);
void WriteManualGeoReference(CAttributeNamed& dictionary, const kestor::geoutils::UTMReference& r, double z);
kestor::utils::kestor_ustring GetModelHereState(const CPlandrixModel* model);
bool SetModelHereState(CPlandrixModel* model, const kestor::utils::kestor_ustring& text);
// The entity's "GeoReference" dictionary; null without one.
CAttributeNamed* GetGeoReferenceOf(const CEntity* entity);
bool GetGeoPoint(const CAttributeNamed& dictionary, kestor::geoutils::GeoPoint2d& point);
// The height of the first "Location Terrain" snapshot hit by the vertical line through the
// origin; 0 when none is hit.
double TerrainHeightAtOrigin(CPlandrixModel* model);
// Moves the model down (or up) onto the terrain at its origin when that lies more than an inch
// away; true when the terrain height is not 0.
bool MakeModelOrigin(CPlandrixModel* model, IModelView* view);
