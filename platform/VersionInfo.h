#pragma once
// CVersionInfo: the three-number version (major, minor, build) that heads every model file
// after its head text, stored as the text "{major.minor.build}".

#include "Object.h"
#include "UString.h"

#include <cstdint>

namespace kestor::mfc {

class CVersionInfo : public CObject {
  PD_DECLARE_PERSISTENT_CLASS(CVersionInfo)

 public:
  // The record of the current target file-format version: 19000 gives 19.2.222, any other
  // version v gives (v / 1000).0.1.
  CVersionInfo() noexcept;
  constexpr CVersionInfo(int32_t major, int32_t minor, int32_t build) noexcept
      : m_nMajor(major), m_nMinor(minor), m_nBuild(build) {}
  constexpr CVersionInfo(const CVersionInfo&) noexcept = default;
  constexpr CVersionInfo& operator=(const CVersionInfo&) noexcept = default;

  // The record of a file-format version, as the default constructor makes it.
  static CVersionInfo ForFileFormatVersion(int32_t version) noexcept;

  // Storing writes "{%d.%d.%d}"; loading parses it, fewer than three numbers throw cause 1.
  void Serialize(CArchive& archive) override;

  int32_t GetMajor() const noexcept { return m_nMajor; }
  int32_t GetMinor() const noexcept { return m_nMinor; }
  int32_t GetBuild() const noexcept { return m_nBuild; }

  // One number that orders versions; see the free function.
  uint32_t GetVersionNumber() const noexcept;
  // By (major, minor, build) in that order.
  bool IsGreaterThan(const CVersionInfo& other) const noexcept;
  bool IsGreaterOrEqual(const CVersionInfo& other) const noexcept;
  // "major.minor.build"; the parser is false (record unchanged) unless it finds three numbers.
  utils::kestor_ustring ToText() const;
  bool ParseText(const utils::kestor_ustring& text);

 private:
  int32_t m_nMajor = 0;
  int32_t m_nMinor = 0;
  int32_t m_nBuild = 0;
};

// Major up to 15: (major x 1000 + min(minor, 999)) x 1000 + min(build, 999); above:
// (min(major, 41) x 10 + min(minor, 9)) x 10000000 + min(build, 9999999). 19.2.222 gives 1920000222.
uint32_t GetVersionNumber(int32_t major, int32_t minor, int32_t build) noexcept;

// Version numbers of the file's version record from which a model file's head carries a
// class-version map, and a GUID and saved path.
inline constexpr uint32_t kFirstVersionNumberWithVersionMap = 1022;
inline constexpr uint32_t kFirstVersionNumberWithGuid = 1046;

// The library's own version, 19.2.222.
const CVersionInfo& GetLibraryVersionInfo() noexcept;

// --- version texts for display -----------------------------------------------------------------------

// n + 2000 above 12, 8 for 9 to 12, n below 9.
int32_t GetDisplayVersion(int32_t major) noexcept;
// 8 for 13, else n - 1.
int32_t GetPreviousMajorVersion(int32_t major) noexcept;
// "Plandrix" with the display number: nothing up to 4, "Plandrix8" for 5 to 12, "Plandrix 2019" from 13.
utils::kestor_ustring GetProductName(int32_t major);
// "Plandrix", the edition suffix chosen by `studio`, then " " and the display number.
utils::kestor_ustring GetProductEditionName(int32_t major, bool studio);
// "major.minor".
utils::kestor_ustring GetShortVersionText(const CVersionInfo& version);
// The maker's name in the era of the version: up to 5, 6 to 12, from 13 on.
utils::kestor_ustring GetMakerName(int32_t major);
// The library's build date, month/day/year; false when its text does not parse.
bool GetBuildDate(int32_t& month, int32_t& day, int32_t& year) noexcept;

}  // namespace kestor::mfc
