/*
 * Keeps the class versions that belong to each writable file format, and tracks the current map
 * used for looking up a file's class versions. Registered maps are built on first request from the
 * class table, and registrations then overwrite single entries. Lookups store their result in the
 * class record together with the current map's revision as a stamp. A change to the current map,
 * or a switch to another, moves that stamp and so makes the stored results stale.
 */
#include "VersionMap.h"

#include "Archive.h"
#include "FileFormatVersion.h"
#include "VersionInfo.h"
#include "VersionMapTable.h"

#include <algorithm>
#include <array>
#include <memory>
#include <string_view>
#include <utility>

namespace kestor::mfc {

PD_IMPLEMENT_PERSISTENT_CLASS(CVersionMap, CObject, 0)

namespace {

// The class table's columns, the map slots and the writable formats share one index, so this count
// and their order must stay in step.
constexpr std::size_t kMapCount = 13;

// Zero-initialised before any code runs; the maps are made on first use.
constinit std::array<CVersionMap*, kMapCount> g_registeredMaps{};
constinit uint64_t g_lastRevision = 0;

// Index of a writable file-format version, or -1.
int MapIndex(int32_t fileFormatVersion) noexcept {
  const auto versions = WritableFileFormatVersions();
  // The list must be ascending. A version between two entries finds the later one, which the
  // equality test turns into -1.
  const auto it = std::lower_bound(versions.begin(), versions.end(), fileFormatVersion);
  return it != versions.end() && *it == fileFormatVersion ? static_cast<int>(it - versions.begin()) : -1;
}

CVersionMap& RegisteredMap(int index) {
  CVersionMap*& map = g_registeredMaps[static_cast<std::size_t>(index)];
  if (map == nullptr) {
    // The slot is filled only once the map is complete: if an insertion throws, the partial map is
    // freed and the next call starts afresh.
    auto made = std::make_unique<CVersionMap>();
    for (const ClassVersionRow& row : ClassVersionTable()) {
      const int16_t version = row.versions[index];
      if (version != ClassVersionRow::kAbsent) made->SetVersion(row.className, version);
    }
    map = made.release();
  }
  return *map;
}

// Names of classes that were renamed since they were first stored.
constexpr std::pair<std::string_view, std::string_view> kLegacyNames[] = {
    {"CTolvardPage", "CPlandrixPage"},
    {"CTolvardDoc", "CPlandrixModel"},
    {"CAnnotation", "CText"},
};

// Names that older files may carry without making them unreadable.
constexpr std::string_view kSkippedOldNames[] = {"CHiddenEntities", "CExportOptions"};

// Unregisters nothing; frees the maps when the library is unloaded.
struct MapsRelease {
  ~MapsRelease() {
    SetCurrentVersionMap(nullptr);
    DeleteRegisteredVersionMaps();
  }
};
const MapsRelease g_mapsRelease;

}  // namespace

namespace version_map_detail {
constinit CVersionMap* g_currentMap = nullptr;
constinit uint64_t g_currentStamp = kNoMapStamp;
}  // namespace version_map_detail
using version_map_detail::g_currentMap;
using version_map_detail::g_currentStamp;

namespace {
void MakeCurrent(CVersionMap* map) noexcept {
  g_currentMap = map;
  g_currentStamp = map != nullptr ? map->GetRevision() : version_map_detail::kNoMapStamp;
}
}  // namespace

// --- CVersionMap -------------------------------------------------------------------------------------

void CVersionMap::Touch() noexcept {
  // One counter serves all maps, so a new revision cannot match a stamp taken from another map's
  // change or from an earlier state.
  m_nRevision = ++g_lastRevision;
  // The versions kept in the class records under the old stamp no longer answer.
  if (this == g_currentMap) g_currentStamp = m_nRevision;
}

void CVersionMap::SetVersion(std::string_view className, int32_t version) {
  const auto it = m_entries.find(className);
  if (it != m_entries.end()) {
    it->second = version;
  } else {
    m_entries.emplace(std::string(className), version);
  }
  Touch();
}

int32_t CVersionMap::GetVersion(std::string_view className) const {
  const auto it = m_entries.find(className);
  return it != m_entries.end() ? it->second : 0;
}

void CVersionMap::RemoveAll() {
  m_entries.clear();
  Touch();
}

void CVersionMap::Serialize(CArchive& archive) {
  if (archive.IsStoring()) {
    for (const auto& [name, version] : m_entries) {
      archive.WriteString(utils::kestor_ustring::FromUtf8(name.c_str()));
      archive.WriteInt32(static_cast<uint32_t>(version));
    }
    // The marker gets a number as well, since the reader takes a whole pair before it tests the
    // name.
    archive.WriteString(kEndOfVersionMap);
    archive.WriteInt32(0u);
    return;
  }

  RemoveAll();
  utils::kestor_ustring name;
  for (;;) {
    int32_t version = 0;
    archive.ReadString(name);
    archive.ReadInt32(version);
    if (name == kEndOfVersionMap) break;
    std::string utf8 = name.ToUtf8();
    for (const auto& [legacy, current] : kLegacyNames) {
      // Renaming on load lets lookups use current names only. If a file holds both "CAnnotation"
      // and "CText", the later entry wins.
      if (utf8 == legacy) {
        utf8 = current;
        break;
      }
    }
    SetVersion(utf8, version);
  }
}

bool CVersionMap::HasNewerClasses(const CVersionMap* fileMap) {
  if (fileMap == nullptr || fileMap->IsEmpty()) return false;
  const CVersionMap& ours = RegisteredMap(MapIndex(kCurrentFileFormatVersion));
  for (const auto& [name, version] : fileMap->m_entries) {
    if (name == "CCircularArc") continue;
    const auto it = ours.m_entries.find(name);
    if (it == ours.m_entries.end()) {
      if (std::find(std::begin(kSkippedOldNames), std::end(kSkippedOldNames), name) != std::end(kSkippedOldNames)) {
        continue;
      }
      return true;
    }
    // Compared unsigned, so a stored -1 counts as 4294967295 and is newer than any non-negative
    // version of ours.
    if (static_cast<uint32_t>(version) > static_cast<uint32_t>(it->second)) return true;
  }
  return false;
}

// --- registered maps -----------------------------------------------------------------------------------

bool RegisterClassVersion(int32_t fileFormatVersion, const CRuntimeClass* record, int32_t version) {
  const int index = MapIndex(fileFormatVersion);
  if (index < 0) return false;
  // RegisteredMap loads the table rows first, so this version replaces the table's and is not
  // overwritten by it.
  RegisteredMap(index).SetVersion(record, version);
  return true;
}

const CVersionMap* GetRegisteredVersionMap(int32_t fileFormatVersion) {
  const int index = MapIndex(fileFormatVersion);
  return index < 0 ? nullptr : &RegisteredMap(index);
}

void WriteVersionMap(CArchive& archive, int32_t fileFormatVersion) {
  if (const CVersionMap* map = GetRegisteredVersionMap(fileFormatVersion)) archive.WriteObject(map);
}

void DeleteRegisteredVersionMaps() noexcept {
  for (CVersionMap*& map : g_registeredMaps) {
    delete map;
    // Cleared so that a later request rebuilds the map from the table; versions added by
    // registration are then gone.
    map = nullptr;
  }
}

ClassVersionRegistrar::ClassVersionRegistrar(const CRuntimeClass* record, const int32_t (&versions)[13]) {
  const auto fileFormats = WritableFileFormatVersions();
  for (std::size_t i = 0; i < kMapCount; ++i) {
    if (versions[i] != ClassVersionRow::kAbsent) RegisterClassVersion(fileFormats[i], record, versions[i]);
  }
}

// --- current map ---------------------------------------------------------------------------------------

void SetCurrentVersionMap(CVersionMap* map) noexcept {
  // The current map is owned here. Without this test, setting it again would delete it and keep a
  // dangling pointer.
  if (map == g_currentMap) return;
  delete g_currentMap;
  MakeCurrent(map);
}

CVersionMap* GetCurrentVersionMap() noexcept { return g_currentMap; }

// Frees nothing: the caller takes over the returned map. To restore it, exchange again and keep
// the temporary map, which SetCurrentVersionMap would delete.
CVersionMap* ExchangeCurrentVersionMap(CVersionMap* map) noexcept {
  CVersionMap* previous = g_currentMap;
  MakeCurrent(map);
  return previous;
}

namespace version_map_detail {

int32_t LookUpFileClassVersion(const CRuntimeClass* record) {
  const CVersionMap* map = g_currentMap;
  // Without a map the class's own schema answers, less its flag bit; with one, an unlisted class
  // gives 0.
  const int32_t version = map != nullptr ? map->GetVersion(record)
                                         : static_cast<int32_t>(record->m_wSchema & ~kSchemaVersionable);
  record->m_fileClassVersion = version;
  record->m_versionStamp = g_currentStamp;
  return version;
}

}  // namespace version_map_detail

CVersionMap* ReadFileVersionMap(CArchive& archive, uint32_t fileVersionNumber) {
  // The limit 1022 is version 0.1.22: (0 x 1000 + 1) x 1000 + 22. Older files get an empty map,
  // not null: once current, it answers 0 for every class, where null would select the classes' own
  // schemas.
  if (fileVersionNumber < kFirstVersionNumberWithVersionMap) return new CVersionMap;
  CVersionMap* map = nullptr;
  archive >> map;
  return map;
}

}  // namespace kestor::mfc
