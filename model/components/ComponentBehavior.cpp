/*
 * Holds the placement settings of one component definition as a persistent entity, and marks the
 * entity changed when a setter alters one. Undo exchanges the whole state through
 * CopyFrom(CEntity&), while CopyFrom(const CComponentBehavior&) copies the settings through the
 * setters. Serialize writes a layout chosen by the target file format and reads one chosen by the
 * class version found in the file, so both halves have to change together. CheckValidity can put
 * an out-of-range snap type back to 0.
 */
#include "ComponentBehavior.h"

#include "Archive.h"
#include "FileFormatVersion.h"
#include "ModelContext.h"
#include "Validity.h"
#include "VersionMap.h"

#include <utility>

using kestor::mfc::CArchive;

PD_IMPLEMENT_PERSISTENT_CLASS(CComponentBehavior, CEntity, kestor::mfc::VersionableSchema(5))

namespace {
const kestor::mfc::ClassVersionRegistrar s_componentBehaviorVersions{&CComponentBehavior::s_runtimeClass,
                                                    {3, 4, 4, 4, 5, 5, 5, 5, 5, 5, 5, 5, 5}};

constexpr uint8_t kFacesCameraBit = 1;
constexpr uint8_t kShadowsFaceSunBit = 2;
constexpr uint32_t kLastSnapType = 3;
}  // namespace

CComponentBehavior::CComponentBehavior(const CComponentBehavior& other)
    : CEntity(other),
      m_snapsTo(other.m_snapsTo),
      m_snapType(other.m_snapType),
      m_cutsOpening(other.m_cutsOpening),
      m_noScaleMask(other.m_noScaleMask),
      m_alwaysFacesCamera(other.m_alwaysFacesCamera),
      m_shadowsFaceSun(other.m_shadowsFaceSun),
      m_model(other.m_model) {}

CEntity* CComponentBehavior::Clone() const { return new CComponentBehavior(*this); }
int32_t CComponentBehavior::GetClassId() const { return kClassComponentBehavior; }

CModelContext* CComponentBehavior::GetModel() const {
  return m_model != nullptr ? m_model : CEntity::GetModel();
}

void CComponentBehavior::CopyFrom(CEntity& other) {
  CEntity::CopyFrom(other);
  if (auto* behavior = kestor::mfc::DynamicDowncast<CComponentBehavior>(&other)) {
    // A swap leaves the previous values in the other behaviour, so the same call made again
    // restores them; a plain assignment would lose that state.
    std::swap(m_snapsTo, behavior->m_snapsTo);
    std::swap(m_snapType, behavior->m_snapType);
    std::swap(m_cutsOpening, behavior->m_cutsOpening);
    std::swap(m_noScaleMask, behavior->m_noScaleMask);
    std::swap(m_alwaysFacesCamera, behavior->m_alwaysFacesCamera);
    std::swap(m_shadowsFaceSun, behavior->m_shadowsFaceSun);
    std::swap(m_model, behavior->m_model);
  }
}

void CComponentBehavior::SetSnapsTo(bool snapsTo) {
  // The comparison comes first, so an equal value leaves the behaviour unmarked, and SetChanged
  // runs before the member is overwritten. The setters below keep the same order.
  if (m_snapsTo != snapsTo) SetChanged();
  m_snapsTo = snapsTo;
}

void CComponentBehavior::SetSnapToType(uint32_t type) {
  if (m_snapType != type) SetChanged();
  m_snapType = type;
}

void CComponentBehavior::SetCutsOpening(bool cuts) {
  if (m_cutsOpening != cuts) SetChanged();
  m_cutsOpening = cuts;
}

void CComponentBehavior::SetAlwaysFaceCamera(bool faces) {
  if (m_alwaysFacesCamera != faces) SetChanged();
  m_alwaysFacesCamera = faces;
}

void CComponentBehavior::SetShadowsFaceSun(bool faces) {
  if (m_shadowsFaceSun != faces) SetChanged();
  m_shadowsFaceSun = faces;
}

void CComponentBehavior::Reset() {
  SetChanged();
  m_snapsTo = false;
  m_snapType = 0;
  m_cutsOpening = false;
  m_noScaleMask = 0;
  m_alwaysFacesCamera = false;
  m_shadowsFaceSun = false;
}

void CComponentBehavior::CopyFrom(const CComponentBehavior& other) {
  // Going through the setters limits the change marks to settings that differ. The entity part and
  // m_model stay as they are, so the target keeps its own model.
  SetSnapsTo(other.m_snapsTo);
  SetSnapToType(other.m_snapType);
  SetCutsOpening(other.m_cutsOpening);
  SetAlwaysFaceCamera(other.m_alwaysFacesCamera);
  SetShadowsFaceSun(other.m_shadowsFaceSun);
  m_noScaleMask = other.m_noScaleMask;
}

void CComponentBehavior::Serialize(CArchive& ar) {
  CEntity::Serialize(ar);
  if (ar.IsStoring()) {
    const int32_t target = kestor::mfc::GetFileFormatVersion();
    ar.WriteBool(m_snapsTo).WriteBool(m_cutsOpening).WriteInt32(m_snapType);
    if (kestor::mfc::IsFileFormatAtLeast5000(target)) {
      uint8_t flags = 0;
      // The sun bit is written only together with the camera bit: both on gives 1 | 2 = 3, the
      // camera alone gives 1, and a sun flag without the camera is stored as 0.
      if (m_alwaysFacesCamera) flags = static_cast<uint8_t>(kFacesCameraBit | (m_shadowsFaceSun ? kShadowsFaceSunBit : 0));
      ar.WriteByte(flags);
      if (kestor::mfc::IsFileFormatAtLeast7000(target)) ar.WriteInt32(static_cast<uint32_t>(m_noScaleMask));
    } else if (kestor::mfc::IsFileFormatAtLeast4000(target)) {
      ar.WriteBool(m_alwaysFacesCamera);
    }
    return;
  }

  const int32_t v = kestor::mfc::GetFileClassVersion(&s_runtimeClass);
  if (v >= 3) {
    ar.ReadBool(m_snapsTo);
  } else {
    m_snapsTo = true;  // the oldest records glue every placement
  }
  ar.ReadBool(m_cutsOpening);
  if (v >= 2) ar.ReadInt32(m_snapType);
  if (v >= 4) {
    uint8_t flags = 0;
    ar.ReadByte(flags);
    m_alwaysFacesCamera = (flags & kFacesCameraBit) != 0;
    // Files of version 4 and older have no sun flag; 5.0 up to build 150 meant it always.
    // Outside a load the record is the current version's.
    const kestor::mfc::CVersionInfo* reading = GetReadingFileVersion();
    const kestor::mfc::CVersionInfo file = reading != nullptr ? *reading : kestor::mfc::CVersionInfo();
    if (file.GetMajor() <= 4) {
      m_shadowsFaceSun = false;
    } else if (m_alwaysFacesCamera) {
      // With flags = 1, a 5.0 file of build 150 loads the sun flag as true, while build 151 or a
      // 5.1 file loads it as false because the sun bit is clear.
      const bool early5 = file.GetMajor() == 5 && file.GetMinor() == 0 && file.GetBuild() <= 150;
      m_shadowsFaceSun = early5 || (flags & kShadowsFaceSunBit) != 0;
    }
  } else {
    m_alwaysFacesCamera = false;
    m_shadowsFaceSun = false;
  }
  if (v >= 5) ar.ReadInt32(m_noScaleMask);
}

int32_t CComponentBehavior::CheckValidity(int32_t mode, ValidityCache* cache) {
  return RunValidityCheck(
      this, &s_runtimeClass, "CComponentBehavior", cache, false, [&] { return CEntity::CheckValidity(mode, cache); },
      [&]() -> int32_t {
        // Types 0 to 3 pass. While reporting for a save a larger value passes too and is left as
        // it is; otherwise a type of 4 is reported, and set to 0 only if
        // ReportValidityFixOrEndLine returns true.
        if (mode == kValidityReportForSave || m_snapType <= kLastSnapType) return kValid;
        AppendValidityProblem("Snap-to for %s is not valid", GetDisplayName().c_str());
        if (!ReportValidityFixOrEndLine(this, mode)) return kRepairable;
        SetChanged();
        m_snapType = 0;
        return kValid;
      });
}
