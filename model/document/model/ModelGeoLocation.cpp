/*
 * Stores where a model sits on the earth as entries in a named attribute dictionary on its root
 * component, and mirrors the position and north angle into the model's shadow info when it has
 * one. Two writers fill the dictionary: SetModelGeoLocation, reached through the CPlandrixModel
 * setters, and WriteManualGeoReference, reached through SetLocationFromUtm. Both store
 * translations as negated coordinates and drop the saved view entries, so view data has to be
 * written after the location. The readers work on the same dictionary and report missing entries
 * through their return values. MakeModelOrigin uses the terrain height above the origin to shift
 * the model vertically.
 */
#include "ModelGeoLocation.h"

#include "Attribute.h"
#include "BoundedLine3d.h"
#include "Component.h"
#include "EntitySet.h"
#include "InstancePath.h"
#include "Layer.h"
#include "LayerManager.h"
#include "Localization.h"
#include "NotificationCenter.h"
#include "PlandrixModel.h"
#include "ShadowInfo.h"
#include "SunPosition.h"
#include "TypedValue.h"
#include "UndoManager.h"
#include "host/HostTime.h"

#include <cmath>

using kestor::geometry::CBoundedLine3d;
using kestor::geometry::CLine3d;
using kestor::geometry::CPoint3d;
using kestor::geometry::CTransformation3d;
using kestor::geometry::CUnitVector3d;
using kestor::geometry::CVector3d;
using kestor::geoutils::UTMReference;
using kestor::utils::CTypedValue;
using kestor::utils::kestor_ustring;

namespace model_geo_location_detail {

constexpr const char16_t* kGeoReference = u"GeoReference";
constexpr const char16_t* kUsesGeoReferencing = u"UsesGeoReferencing";
constexpr const char16_t* kLocationSource = u"LocationSource";
constexpr const char16_t* kLatitude = u"Latitude";
constexpr const char16_t* kLongitude = u"Longitude";
constexpr const char16_t* kNorthAngle = u"GeoReferenceNorthAngle";
constexpr const char16_t* kTimeStamp = u"TimeStamp";
constexpr const char16_t* kTranslationX = u"ModelTranslationX";
constexpr const char16_t* kTranslationY = u"ModelTranslationY";
constexpr const char16_t* kTranslationZ = u"ModelTranslationZ";
// Both the presence of this entry and its value carry meaning: GetGeoZValueCentered tests that a
// number is there, while WriteManualGeoReference also needs it to be nonzero.
constexpr const char16_t* kZValueCentered = u"ZValueCentered";
// Reads like a flag but holds the negated height as a double.
constexpr const char16_t* kOnOceanFloor = u"onOceanFloor";
constexpr const char16_t* kModelHereZoom = u"ModelHereZoom";
constexpr const char16_t* kModelHereState = u"ModelHereState";
constexpr const char16_t* kNotAvailable = u"N/A";
// Equals 1 / 0.0254. It scales eastings and northings, which arrive in metres; z values are stored
// without scaling, so callers pass them in the unit the dictionary keeps.
constexpr double kInchesPerMetre = 39.3700787401575;

void SetDouble(CAttributeNamed& dictionary, const char16_t* key, double value) {
  dictionary.SetValue(key, CTypedValue(value));
}

// Zoom and state describe the view of the previous location, so both location writers clear them
// as their last step.
void RemoveImportedView(CAttributeNamed& dictionary) {
  dictionary.RemoveValue(kModelHereZoom);
  dictionary.RemoveValue(kModelHereState);
}

void WriteLatLong(CAttributeNamed& dictionary, const UTMReference& r) {
  SetDouble(dictionary, kLatitude, r.latitude);
  SetDouble(dictionary, kLongitude, r.longitude);
}

}  // namespace model_geo_location_detail

namespace mgl = model_geo_location_detail;

// Returns null when there is no model or no root component to attach to, so callers must check the
// result. An existing dictionary is reused, which keeps entries the caller does not overwrite.
CAttributeNamed* GetOrCreateGeoReference(CPlandrixModel* model) {
  if (model == nullptr) return nullptr;
  if (CAttributeNamed* existing = model->GetGeoReference()) return existing;
  CComponent* root = model->GetRoot();
  if (root == nullptr) return nullptr;
  auto* dictionary = new CAttributeNamed(mgl::kGeoReference);
  root->AddAttribute(dictionary);
  return dictionary;
}

void SetModelGeoLocation(CPlandrixModel* model, const UTMReference& r, double z, bool centred) {
  if (model == nullptr) return;
  // The shadow info is updated before the dictionary is fetched, so it receives the new location
  // even if no dictionary can be created.
  if (CShadowInfo* shadow = model->GetShadowInfo()) {
    shadow->SetChanged();
    shadow->SetLocation(mgl::kNotAvailable, mgl::kNotAvailable, r.longitude, r.latitude);
    shadow->SetNorthAngle(r.northAngle);
  }
  CAttributeNamed* dictionary = GetOrCreateGeoReference(model);
  if (dictionary == nullptr) return;
  mgl::SetDouble(*dictionary, mgl::kLatitude, r.latitude);
  mgl::SetDouble(*dictionary, mgl::kLongitude, r.longitude);
  dictionary->SetValue(mgl::kLocationSource, CTypedValue::FromString(u"Globexa"));
  dictionary->SetValue(mgl::kUsesGeoReferencing, CTypedValue(true));
  mgl::SetDouble(*dictionary, mgl::kNorthAngle, r.northAngle);
  const auto now = static_cast<int64_t>(kestor::host::GetHostClock().GetWallSeconds());
  // Wall seconds are narrowed through uint32_t to fit a 32-bit signed value. From 2147483648
  // onwards the stored number is negative (that value becomes -2147483648), so a reader must cast
  // back to uint32_t to recover the seconds.
  dictionary->SetValue(mgl::kTimeStamp, CTypedValue(static_cast<int32_t>(static_cast<uint32_t>(now))));
  // The sign is flipped because the entry is an offset rather than a position: an easting of
  // 500000 m is stored as about -19685039.37.
  mgl::SetDouble(*dictionary, mgl::kTranslationX, -r.easting * mgl::kInchesPerMetre);
  mgl::SetDouble(*dictionary, mgl::kTranslationY, -r.northing * mgl::kInchesPerMetre);
  mgl::SetDouble(*dictionary, mgl::kTranslationZ, -z);
  if (centred) mgl::SetDouble(*dictionary, mgl::kZValueCentered, -z);
  mgl::RemoveImportedView(*dictionary);
}

void CPlandrixModel::SetGeoReference(const UTMReference& r, double z, bool centred, bool onOceanFloor) {
  SetModelGeoLocation(this, r, z, centred);
  // A centred height takes precedence: the ocean floor entry is written only when centred is
  // false.
  if (!centred && onOceanFloor) {
    if (CAttributeNamed* dictionary = GetGeoReference()) mgl::SetDouble(*dictionary, mgl::kOnOceanFloor, -z);
  }
}

void CPlandrixModel::SetGeoReferenceWithView(const UTMReference& r, double z, bool centred, bool onOceanFloor,
                                             int32_t zoom, const kestor_ustring& city, const kestor_ustring& country) {
  SetGeoReference(r, z, centred, onOceanFloor);
  // Must follow SetGeoReference, which removes the zoom entry while writing the location.
  if (CAttributeNamed* dictionary = GetGeoReference()) dictionary->SetValue(mgl::kModelHereZoom, CTypedValue(zoom));
  if (m_shadowInfo != nullptr) {
    m_shadowInfo->SetCity(city);
    m_shadowInfo->SetCountry(country);
  }
}

// The result and the output are independent. True means a numeric ZValueCentered entry exists,
// even if it is zero; height is filled from the Z translation whenever that is present, also when
// the result is false, and is otherwise left as the caller set it.
bool GetGeoZValueCentered(const CPlandrixModel* model, double& height) {
  if (model == nullptr || !model->UsesGeoReferencing()) return false;
  const CAttributeNamed* dictionary = model->GetGeoReference();
  double translation = 0.0;
  // Undoes the negation applied on writing, so a stored -120 gives a height of 120.
  if (dictionary->GetValue(mgl::kTranslationZ).GetDouble(translation)) height = -translation;
  double centred = 0.0;
  return dictionary->GetValue(mgl::kZValueCentered).GetDouble(centred);
}

void WriteManualGeoReference(CAttributeNamed& dictionary, const UTMReference& r, double z) {
  dictionary.SetValue(mgl::kLocationSource, CTypedValue::FromString(u"Manual"));
  // Reads the flag and writes it back, so the entry always exists afterwards: a previous true is
  // kept, and a missing value becomes false.
  bool uses = false;
  dictionary.GetValue(mgl::kUsesGeoReferencing).GetBool(uses);
  dictionary.SetValue(mgl::kUsesGeoReferencing, CTypedValue(uses));
  mgl::WriteLatLong(dictionary, r);
  mgl::SetDouble(dictionary, mgl::kNorthAngle, r.northAngle);
  mgl::SetDouble(dictionary, mgl::kTranslationX, -r.easting * mgl::kInchesPerMetre);
  mgl::SetDouble(dictionary, mgl::kTranslationY, -r.northing * mgl::kInchesPerMetre);
  double centred = 0.0;
  // Height is replaced only if a nonzero centred value was already stored; otherwise z is ignored
  // and the existing Z translation stays.
  if (dictionary.GetValue(mgl::kZValueCentered).GetDouble(centred) && centred != 0.0) {
    mgl::SetDouble(dictionary, mgl::kZValueCentered, -z);
    mgl::SetDouble(dictionary, mgl::kTranslationZ, -z);
  }
  mgl::RemoveImportedView(dictionary);
}

// Converts the zone-local coordinates to latitude and longitude first, then builds the reference
// from those. The translations written later therefore come from the easting and northing held by
// that reference, not directly from the arguments.
void SetLocationFromUtm(CPlandrixModel* model, const char* zoneText, double easting, double northing) {
  if (model == nullptr || zoneText == nullptr) return;
  const kestor::geoutils::UTMPoint point(zoneText);
  double latitude = 0.0;
  double longitude = 0.0;
  point.LocalToLatLong(easting, northing, latitude, longitude);
  const UTMReference r(latitude, longitude, true);
  if (CShadowInfo* shadow = model->GetShadowInfo()) {
    shadow->SetLatitude(latitude);
    shadow->SetLongitude(longitude);
    shadow->SetCity(mgl::kNotAvailable);
    shadow->SetCountry(mgl::kNotAvailable);
    shadow->SetTZOffset(NominalZone(longitude));
    shadow->SetNorthAngle(r.northAngle);
  }
  CAttributeNamed* dictionary = GetOrCreateGeoReference(model);
  if (dictionary == nullptr) return;
  WriteManualGeoReference(*dictionary, r, 0.0);
  // These two writes must come after WriteManualGeoReference, which sets the source to "Manual"
  // and merely preserves the old usage flag.
  dictionary->SetValue(mgl::kLocationSource, CTypedValue::FromString(u"Globexa"));
  dictionary->SetValue(mgl::kUsesGeoReferencing, CTypedValue(true));
}

// An empty result covers a null model, georeferencing being off, and a missing or non-text entry
// alike.
kestor_ustring GetModelHereState(const CPlandrixModel* model) {
  if (model == nullptr || !model->UsesGeoReferencing()) return kestor_ustring();
  kestor_ustring text;
  if (!model->GetGeoReference()->GetValue(mgl::kModelHereState).GetText(text)) return kestor_ustring();
  return text;
}

// Refuses to store anything unless georeferencing is on. The text lasts until the next location
// write, which removes it.
bool SetModelHereState(CPlandrixModel* model, const kestor_ustring& text) {
  if (model == nullptr || !model->UsesGeoReferencing()) return false;
  model->GetGeoReference()->SetValue(mgl::kModelHereState, CTypedValue::FromString(text));
  return true;
}

CAttributeNamed* GetGeoReferenceOf(const CEntity* entity) {
  if (entity == nullptr) return nullptr;
  return dynamic_cast<CAttributeNamed*>(entity->FindAttribute(kClassAttributeNamed, mgl::kGeoReference));
}

// Assigns point only after both coordinates have been read, so a false result leaves the caller's
// value untouched.
bool GetGeoPoint(const CAttributeNamed& dictionary, kestor::geoutils::GeoPoint2d& point) {
  double longitude = 0.0;
  double latitude = 0.0;
  if (!dictionary.GetValue(mgl::kLongitude).GetDouble(longitude)) return false;
  if (!dictionary.GetValue(mgl::kLatitude).GetDouble(latitude)) return false;
  point = kestor::geoutils::GeoPoint2d(latitude, longitude);
  return true;
}

// Intersects a vertical line through the model origin with the snapshot elements on the terrain
// layer. A result of 0.0 is ambiguous: it can mean no layer, no hit, or terrain exactly at zero.
double TerrainHeightAtOrigin(CPlandrixModel* model) {
  if (model == nullptr) return 0.0;
  CEntitySet snapshots;
  model->CollectLocationSnapshots(nullptr, snapshots);
  auto* layers = dynamic_cast<CLayerManager*>(model->GetLayerManager());
  CLayer* terrain = layers != nullptr ? layers->FindLayerByName(u"Location Terrain") : nullptr;
  if (terrain == nullptr) return 0.0;
  const CBoundedLine3d vertical =
      CBoundedLine3d::FromLine(CLine3d(CPoint3d(0, 0, 0), CUnitVector3d(0, 0, 1)), true, true);
  for (CEntity* entity : snapshots) {
    auto* element = dynamic_cast<CDrawingElement*>(entity);
    if (element == nullptr || element->GetLayer() != terrain) continue;
    CPoint3d hit;
    CInstancePath path;
    // The first element hit in set order decides the height; later elements are not compared, so
    // this need not be the highest surface.
    if (element->IntersectRay(vertical, 1.0, hit, path, false)) return hit.z;
  }
  return 0.0;
}

bool MakeModelOrigin(CPlandrixModel* model, IModelView* view) {
  if (model == nullptr) return false;
  const double h = TerrainHeightAtOrigin(model);
  // Offsets of up to one unit either way are left alone. A height of 120 moves the model by -120,
  // while 0.5 causes no move.
  if (std::fabs(h) > 1.0) {
    const CTransformation3d down = CTransformation3d::Translation(CVector3d(0, 0, -h));
    CUndoManager* undo = model->GetUndoManager();
    // Records whether an undo operation was really started, so that Commit is called only for one
    // opened here. The transform runs either way.
    const bool operation =
        undo != nullptr &&
        undo->Start(kMakeModelOriginOperation, kestor::utils::GetLocalizedString("Make Model Origin"), false, false) !=
            nullptr;
    model->TransformWithGeoLocation(down, view);
    if (operation) undo->Commit(0, false);
    CNotificationCenter::Instance().PostNotification("Resynch UI Notification", model);
  }
  // Reports that terrain was found off zero, not that the model moved: a height of 0.5 returns
  // true without a shift.
  return h != 0.0;
}
