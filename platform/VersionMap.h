#pragma once
// Class-version maps: class name to class version. One registered map per writable file-format
// version says which form of its record each class has in files of that version; a save writes
// the map of its target version, a load reads the file's map and makes it current, and every
// class's reading branch asks GetFileClassVersion.
//
// The registered maps start from the reference table (VersionMapTable.h) on first use, so they
// are complete whatever order translation units initialise in; each persistent class also
// registers its own versions from its static initialiser:
//
//   const kestor::mfc::ClassVersionRegistrar s_edgeVersions{
//       &CEdge::s_runtimeClass, {2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2}};

#include "Object.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>

namespace kestor::mfc {

class CArchive;

inline constexpr char kEndOfVersionMap[] = "End-Of-Version-Map";

class CVersionMap : public CObject {
  PD_DECLARE_PERSISTENT_CLASS(CVersionMap)

 public:
  // UTF-8 names ordered byte by byte, a prefix first.
  using Entries = std::map<std::string, int32_t, std::less<>>;

  // A new map, and a copy, take a revision of their own.
  CVersionMap() noexcept { Touch(); }
  CVersionMap(const CVersionMap& other) : CObject(other), m_entries(other.m_entries) { Touch(); }
  CVersionMap& operator=(const CVersionMap& other) {
    if (this != &other) {
      m_entries = other.m_entries;
      Touch();
    }
    return *this;
  }

  // Inserts or replaces the entry of the record's class name.
  void SetVersion(const CRuntimeClass* record, int32_t version) { SetVersion(record->m_lpszClassName, version); }
  void SetVersion(std::string_view className, int32_t version);
  // 0 when the name is absent.
  int32_t GetVersion(const CRuntimeClass* record) const { return GetVersion(record->m_lpszClassName); }
  int32_t GetVersion(std::string_view className) const;
  bool Contains(std::string_view className) const { return m_entries.find(className) != m_entries.end(); }

  const Entries& GetEntries() const noexcept { return m_entries; }
  std::size_t GetCount() const noexcept { return m_entries.size(); }
  bool IsEmpty() const noexcept { return m_entries.empty(); }
  void RemoveAll();
  // Changes with every change of the entries; unique in the process.
  uint64_t GetRevision() const noexcept { return m_nRevision; }

  // The pairs in name order (a string and a 32-bit version), then "End-Of-Version-Map" and 0.
  // Loading replaces the legacy names of renamed classes.
  void Serialize(CArchive& archive) override;

  // Whether a file's map names a class this library does not know or a version above its own.
  static bool HasNewerClasses(const CVersionMap* fileMap);

 private:
  void Touch() noexcept;

  Entries m_entries;
  uint64_t m_nRevision = 0;
};

// --- the registered maps -------------------------------------------------------------------------------

// Sets the class's version in the map of a writable file-format version; false (nothing set)
// for any other version.
bool RegisterClassVersion(int32_t fileFormatVersion, const CRuntimeClass* record, int32_t version);
// The registered map of a writable file-format version; null for any other.
const CVersionMap* GetRegisteredVersionMap(int32_t fileFormatVersion);
// CArchive::WriteObject of the registered map; nothing for a version outside the thirteen.
void WriteVersionMap(CArchive& archive, int32_t fileFormatVersion);
// Frees the thirteen maps; a later use builds them again from the reference table.
void DeleteRegisteredVersionMaps() noexcept;

// Thirteen registrations from a static initialiser: one version per writable file-format version
// in ascending order, ClassVersionRow::kAbsent (-1) where files of that version lack the class.
struct ClassVersionRegistrar {
  ClassVersionRegistrar(const CRuntimeClass* record, const int32_t (&versions)[13]);
};

// --- the map of the file being read ------------------------------------------------------------------

// Deletes the previous current map and takes ownership of `map` (null clears it).
void SetCurrentVersionMap(CVersionMap* map) noexcept;
CVersionMap* GetCurrentVersionMap() noexcept;
// Makes `map` current without deleting the previous map, which is handed back to the caller.
CVersionMap* ExchangeCurrentVersionMap(CVersionMap* map) noexcept;
// The current map's entry for the class (0 when absent); without a current map the class's own
// version (its schema without the versionable bit). Every object read asks it for its class and
// its bases, so the answer is kept in the class record under the stamp of the map it came from:
// the current map's revision (revisions are unique in the process and change with every change
// of a map's entries), kNoMapStamp without one.
namespace version_map_detail {
extern constinit CVersionMap* g_currentMap;
inline constexpr uint64_t kNoMapStamp = ~uint64_t{0};
extern constinit uint64_t g_currentStamp;
int32_t LookUpFileClassVersion(const CRuntimeClass* record);
}  // namespace version_map_detail

inline int32_t GetFileClassVersion(const CRuntimeClass* record) {
  if (record->m_versionStamp == version_map_detail::g_currentStamp) return record->m_fileClassVersion;
  return version_map_detail::LookUpFileClassVersion(record);
}

// Makes a file's map current for the reading of a model's contents and clears it afterwards,
// also when an exception ends the reading.
class CurrentVersionMapScope {
 public:
  explicit CurrentVersionMapScope(CVersionMap* map) noexcept { SetCurrentVersionMap(map); }
  ~CurrentVersionMapScope() { SetCurrentVersionMap(nullptr); }
  CurrentVersionMapScope(const CurrentVersionMapScope&) = delete;
  CurrentVersionMapScope& operator=(const CurrentVersionMapScope&) = delete;
};

// The class-version map at its place in a model file's head: files whose version number is
// below kFirstVersionNumberWithVersionMap carry none and get a new empty map (every class then
// reads as version 0). The caller owns the result.
CVersionMap* ReadFileVersionMap(CArchive& archive, uint32_t fileVersionNumber);

}  // namespace kestor::mfc
