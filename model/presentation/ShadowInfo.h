#pragma once
// CShadowInfo: where a model stands on the earth (city, country, longitude, latitude, time zone,
// the model direction of north), the date and time shadows are shown for, the shadow switches
// and light levels, and the sun data derived from them (sun direction, sunrise, sunset). The
// model owns one (which knows its model); scenes with their own shadow settings own others.
//
// Times are local wall-clock readings (CLocalTime): the UTC breakdown of the value gives the
// location's local date and time. The derived data are never read from a file: they follow
// every change of an input. Setters post "ShadowNotification" with a change code; none of them
// marks the entity changed for undo (a caller that needs undo does that first).

#include "AccessorMethods.h"
#include "Entity.h"
#include "SceneParts.h"
#include "UString.h"
#include "UnitVector3d.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

inline constexpr const char* kShadowNotification = "ShadowNotification";

class CShadowInfo;

// The data of "ShadowNotification".
struct ShadowChange {
  int32_t code;
  CShadowInfo* settings;
};

enum ShadowChangeCode : int32_t {
  kShadowTimeChanged = 0,       // shadow time, daylight saving or time zone
  kShadowDisplayChanged = 1,
  kShadowLightChanged = 2,      // light or dark
  kShadowLocationChanged = 3,   // longitude, latitude, location, and the undo exchange
  kShadowNorthChanged = 4,
  kShadowDisplayNorthChanged = 5,
  kShadowReplaced = 6,          // posted by the model when its settings are replaced
  kShadowUseSunChanged = 7,
  kShadowEdgesCastChanged = 8,
  kShadowGroundPlaneChanged = 9,
  kShadowAllFacesChanged = 10,
};

// A local wall-clock reading in seconds since 1970-01-01 00:00, counted as if local time were UTC.
class CLocalTime {
 public:
  constexpr CLocalTime() noexcept = default;
  constexpr explicit CLocalTime(int64_t time) noexcept : m_time(time) {}
  constexpr int64_t GetTime() const noexcept { return m_time; }
  friend constexpr bool operator==(CLocalTime a, CLocalTime b) noexcept { return a.m_time == b.m_time; }

 private:
  int64_t m_time = 0;
};

class CShadowInfo : public CEntity, public ISceneShadowSettings {
  PD_DECLARE_PERSISTENT_CLASS(CShadowInfo)

 public:
  using kestor_ustring = kestor::utils::kestor_ustring;
  using CUnitVector3d = kestor::geometry::CUnitVector3d;

  // The defaults, with the shadow time at 21 June 13:30 of the current local year.
  CShadowInfo();
  // Every field but the owner model.
  CShadowInfo(const CShadowInfo& other);
  CShadowInfo& operator=(const CShadowInfo&) = delete;
  ~CShadowInfo() override;

  // --- entity slots -------------------------------------------------------------------------------
  // The same fields for every target; the holder writes the record inline.
  void Serialize(kestor::mfc::CArchive& archive) override;
  CEntity* Clone() const override;
  // The undo exchange: after the entity part, every field but the owner model swaps with the
  // other shadow settings; then code 3. Reached through a CEntity reference only: a CShadowInfo
  // argument selects the settings copy below.
  void CopyFrom(CEntity& other) override;
  CModelContext* GetModel() const override;
  int32_t CheckValidity(int32_t mode, ValidityCache* cache) override;
  int32_t GetClassId() const override;
  bool IsDisplayShadows() const override { return m_displayShadows; }

  // --- copies (no notification; the model posts code 6) -------------------------------------------
  // City, country, longitude, latitude and time zone, then CopyState.
  void CopyFrom(const CShadowInfo& other);
  // A scene's copy: CopyFrom of other shadow settings, nothing for another class.
  void CopySettingsFrom(const CEntity& other) override;
  // A scene's copy of another scene's: CopyState of other shadow settings.
  void CopyStateFrom(const CEntity& other) override;
  // Time, daylight saving, sun data, north, switches and levels; then the sun data are recomputed
  // for this object's own place and zone.
  void CopyState(const CShadowInfo& other);
  // Every default (owner model untouched) and the sun data for them.
  void SetDefaults();

  void SetOwningModel(CModelContext* model) noexcept { m_model = model; }
  CModelContext* GetOwningModel() const noexcept { return m_model; }

  // --- getters ------------------------------------------------------------------------------------
  int64_t GetShadowTime() const noexcept { return m_shadowTime.GetTime(); }
  int32_t GetShadowTime_time_t() const noexcept { return static_cast<int32_t>(static_cast<uint32_t>(GetShadowTime())); }
  bool GetDaylightSavings() const noexcept { return m_daylightSaving; }
  const kestor_ustring& GetCity() const noexcept { return m_city; }
  const kestor_ustring& GetCountry() const noexcept { return m_country; }
  double GetLongitude() const noexcept { return m_longitude; }
  double GetLatitude() const noexcept { return m_latitude; }
  double GetTZOffset() const noexcept { return m_timeZone; }
  const CUnitVector3d& GetNorthDirection() const noexcept { return m_north; }
  bool GetDisplayShadows() const noexcept { return m_displayShadows; }
  bool GetDisplayNorth() const noexcept { return m_displayNorth; }
  bool GetDisplayOnAllFaces() const noexcept { return m_displayOnAllFaces; }
  bool GetDisplayOnGroundPlane() const noexcept { return m_displayOnGroundPlane; }
  bool GetEdgesCastShadows() const noexcept { return m_edgesCastShadows; }
  int32_t GetLight() const noexcept { return m_light; }
  int32_t GetDark() const noexcept { return m_dark; }
  bool GetUseSunForAllShading() const noexcept { return m_useSunForAllShading; }
  const CUnitVector3d& GetSunDirection() const noexcept { return m_sunDirection; }
  int64_t GetSunRise() const noexcept { return m_sunrise.GetTime(); }
  int32_t GetSunRise_time_t() const noexcept { return static_cast<int32_t>(static_cast<uint32_t>(GetSunRise())); }
  int64_t GetSunSet() const noexcept { return m_sunset.GetTime(); }
  int32_t GetSunSet_time_t() const noexcept { return static_cast<int32_t>(static_cast<uint32_t>(GetSunSet())); }
  // Degrees from the model's +y toward +x, in [0, 360).
  double GetNorthAngle() const;
  int32_t GetDayOfYear() const;
  // The five process-wide default location values (ignoring case for the texts, within 0.001).
  bool IsDefaultLocation() const;

  // --- setters (codes as in ShadowChangeCode) -----------------------------------------------------
  void SetDaylightSavings(bool on);
  void SetShadowTime(int64_t time);
  void SetShadowTime_time_t(int32_t time);
  // Keeps the shadow time between the new sunrise and sunset.
  void SetTZOffset(double hours);
  void SetDisplayShadows(bool on);
  // 0 to 100; anything above 100 as an unsigned number (so every negative one) is ignored.
  void SetLight(int32_t level);
  void SetDark(int32_t level);
  // Always store and post, compared with nothing.
  void SetLatitude(double degrees);
  void SetLongitude(double degrees);
  // Also sets the time zone to the nominal zone of the longitude.
  void SetLocation(const kestor_ustring& country, const kestor_ustring& city, double longitude, double latitude);
  void SetNorthAngle(double degrees);
  void SetNorthDirection(const CUnitVector3d& north);
  void SetDisplayNorth(bool on);
  void SetUseSunForAllShading(bool on);
  void SetEdgesCastShadows(bool on);
  void SetDisplayOnGroundPlane(bool on);
  void SetDisplayOnAllFaces(bool on);
  // Store only.
  void SetCity(const kestor_ustring& city) { m_city = city; }
  void SetCountry(const kestor_ustring& country) { m_country = country; }
  // The offset of a row of the zone list.
  void SetTimeZoneByIndex(int32_t row);

  // Loaders' setters: store, nothing else.
  void SetDisplayShadowsQuiet(bool on) noexcept override { m_displayShadows = on; }
  void SetDisplayNorthQuiet(bool on) noexcept { m_displayNorth = on; }
  void SetDisplayOnAllFacesQuiet(bool on) noexcept { m_displayOnAllFaces = on; }
  void SetDisplayOnGroundPlaneQuiet(bool on) noexcept { m_displayOnGroundPlane = on; }
  void SetEdgesCastShadowsQuiet(bool on) noexcept { m_edgesCastShadows = on; }
  void SetLightQuiet(int32_t level) noexcept { m_light = level; }
  void SetDarkQuiet(int32_t level) noexcept { m_dark = level; }
  void SetUseSunForAllShadingQuiet(bool on) noexcept { m_useSunForAllShading = on; }

  void PostNotification(int32_t code);

  // --- keyed access ---------------------------------------------------------------------------------
  // The 23 keys, filled once on first use; the table is ordered by the keys' bytes.
  static void RegisterAccessors();
  static kestor::utils::CTypedValue GetValueByKey(const CShadowInfo& owner, std::string_view key);
  // False for an unknown or read-only key and for a value that does not convert.
  static bool SetValueByKey(CShadowInfo& owner, std::string_view key, kestor::utils::CTypedValue value);
  static std::size_t GetKeyCount();
  static std::vector<std::string> GetKeys();

 private:
  // Value getters for the key table.
  kestor_ustring GetCityCopy() const { return m_city; }
  kestor_ustring GetCountryCopy() const { return m_country; }
  CUnitVector3d GetSunDirectionCopy() const { return m_sunDirection; }

  int64_t UtcShadowTime() const;
  void RecomputeSunDirection();
  void RecomputeSunriseAndSunset();
  void KeepShadowTimeInsideDay();
  void Read(kestor::mfc::CArchive& archive);

  CLocalTime m_shadowTime;
  bool m_daylightSaving = false;
  kestor_ustring m_city;
  kestor_ustring m_country;
  double m_longitude = 0.0;
  double m_latitude = 0.0;
  double m_timeZone = 0.0;
  CUnitVector3d m_north{0.0, 1.0, 0.0};
  bool m_displayShadows = false;
  bool m_displayNorth = false;
  bool m_displayOnAllFaces = true;
  bool m_displayOnGroundPlane = true;
  bool m_edgesCastShadows = false;
  int32_t m_light = 80;
  int32_t m_dark = 20;
  bool m_useSunForAllShading = false;
  CModelContext* m_model = nullptr;
  CUnitVector3d m_sunDirection{0.0, 0.0, 1.0};
  CLocalTime m_sunrise;
  CLocalTime m_sunset;
};
