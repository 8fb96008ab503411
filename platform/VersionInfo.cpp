/*
 * Turns version numbers into text and sortable integers and back. One small scanner reads the
 * stored record, version texts and the build date, and one joiner writes the dotted forms. Default
 * records follow the target file format as it stands at construction, so that format must be set
 * before a default record is made. The display functions depend only on their arguments.
 */
#include "VersionInfo.h"

#include "Archive.h"
#include "Exception.h"
#include "FileFormatVersion.h"

#include <algorithm>
#include <charconv>
#include <string>
#include <string_view>

namespace kestor::mfc {

PD_IMPLEMENT_PERSISTENT_CLASS(CVersionInfo, CObject, 0)

namespace {

constexpr char16_t kBuildDate[] = u"07/15/2019";
constexpr char kProductName[] = "Plandrix";
constexpr char kStudioSuffix[] = " Studio";

// Constant-initialised, so other static initialisers can already read it.
constinit const CVersionInfo g_libraryVersion{19, 2, 222};

bool IsScanSpace(char16_t c) noexcept { return c == u' ' || (c >= u'\t' && c <= u'\r'); }

// The "%d" conversions of a scanf-style format over UTF-16 text: white space in the format skips
// white space, "%d" skips white space and takes a signed decimal, anything else must match.
// Answers the number of values converted before the first mismatch; out-of-range numbers stop it.
int ScanIntegers(std::u16string_view text, std::string_view format, int32_t* values, int maxValues) noexcept {
  std::size_t t = 0;
  int converted = 0;
  for (std::size_t f = 0; f < format.size(); ++f) {
    if (IsScanSpace(static_cast<char16_t>(format[f]))) {
      while (t < text.size() && IsScanSpace(text[t])) ++t;
    } else if (format[f] == '%' && f + 1 < format.size() && format[f + 1] == 'd') {
      ++f;
      if (converted == maxValues) return converted;
      while (t < text.size() && IsScanSpace(text[t])) ++t;
      bool negative = false;
      if (t < text.size() && (text[t] == u'+' || text[t] == u'-')) negative = text[t++] == u'-';
      int64_t value = 0;
      std::size_t digits = 0;
      for (; t < text.size() && text[t] >= u'0' && text[t] <= u'9'; ++t, ++digits) {
        value = value * 10 + (text[t] - u'0');
        // One past INT32_MAX is let through so that -2147483648 can be read; the check after the
        // sign is applied rejects +2147483648. Testing at each digit also keeps a long run of
        // digits from overflowing the 64-bit value.
        if (value > int64_t{INT32_MAX} + 1) return converted;
      }
      if (digits == 0) return converted;
      value = negative ? -value : value;
      if (value > INT32_MAX) return converted;
      values[converted++] = static_cast<int32_t>(value);
    } else {
      if (t >= text.size() || text[t] != static_cast<char16_t>(static_cast<unsigned char>(format[f]))) {
        return converted;
      }
      ++t;
    }
  }
  return converted;
}

void AppendNumber(std::string& text, int32_t value) {
  // The longest value, -2147483648, takes 11 characters. to_chars adds no terminator, hence the
  // append up to result.ptr.
  char digits[16];
  const auto result = std::to_chars(std::begin(digits), std::end(digits), value);
  text.append(digits, result.ptr);
}

std::string JoinNumbers(const int32_t* values, int count, char separator) {
  std::string text;
  for (int i = 0; i < count; ++i) {
    if (i != 0) text.push_back(separator);
    AppendNumber(text, values[i]);
  }
  return text;
}

}  // namespace

CVersionInfo::CVersionInfo() noexcept : CVersionInfo(ForFileFormatVersion(GetFileFormatVersion())) {}

CVersionInfo CVersionInfo::ForFileFormatVersion(int32_t version) noexcept {
  if (version == kCurrentFileFormatVersion) return g_libraryVersion;
  // 18000 becomes 18.0.1, and 12500 becomes 12.0.1 because the division drops the rest.
  return {version / 1000, 0, 1};
}

void CVersionInfo::Serialize(CArchive& archive) {
  if (archive.IsStoring()) {
    const int32_t numbers[] = {m_nMajor, m_nMinor, m_nBuild};
    std::string text(1, '{');
    text += JoinNumbers(numbers, 3, '.');
    text += '}';
    archive.WriteString(utils::kestor_ustring::FromUtf8(text.c_str()));
    return;
  }
  utils::kestor_ustring text;
  archive.ReadString(text);
  int32_t numbers[3];
  // The format has no closing brace, so what follows the third number is not checked. Members are
  // assigned only after all three were read, so this throw leaves the record as it was.
  if (ScanIntegers(text, "{%d.%d.%d", numbers, 3) < 3) ThrowArchiveException(CArchiveException::kGeneric);
  m_nMajor = numbers[0];
  m_nMinor = numbers[1];
  m_nBuild = numbers[2];
}

uint32_t GetVersionNumber(int32_t major, int32_t minor, int32_t build) noexcept {
  // Unsigned arithmetic: out-of-range numbers wrap instead of overflowing.
  if (major <= 15) {
    // 15.999.999 gives 15999999, below the 160000000 that 16.0.0 gives in the other layout, so the
    // order holds across the switch.
    return (static_cast<uint32_t>(major) * 1000u + static_cast<uint32_t>(std::min(minor, 999))) * 1000u +
           static_cast<uint32_t>(std::min(build, 999));
  }
  // The caps keep the result within 32 bits: 41.9.9999999 gives 4199999999. Numbers above a cap
  // become equal, so 19.12.5 and 19.9.5 share one value; IsGreaterThan still tells them apart.
  return (static_cast<uint32_t>(std::min(major, 41)) * 10u + static_cast<uint32_t>(std::min(minor, 9))) *
             10000000u +
         static_cast<uint32_t>(std::min(build, 9999999));
}

uint32_t CVersionInfo::GetVersionNumber() const noexcept {
  // The qualifier is needed because the member's own name hides the free function here.
  return mfc::GetVersionNumber(m_nMajor, m_nMinor, m_nBuild);
}

bool CVersionInfo::IsGreaterThan(const CVersionInfo& other) const noexcept {
  if (m_nMajor != other.m_nMajor) return m_nMajor > other.m_nMajor;
  if (m_nMinor != other.m_nMinor) return m_nMinor > other.m_nMinor;
  return m_nBuild > other.m_nBuild;
}

bool CVersionInfo::IsGreaterOrEqual(const CVersionInfo& other) const noexcept { return !other.IsGreaterThan(*this); }

utils::kestor_ustring CVersionInfo::ToText() const {
  const int32_t numbers[] = {m_nMajor, m_nMinor, m_nBuild};
  return utils::kestor_ustring::FromUtf8(JoinNumbers(numbers, 3, '.').c_str());
}

bool CVersionInfo::ParseText(const utils::kestor_ustring& text) {
  int32_t numbers[3];
  // Text after the third number is ignored, so "7.1.4 beta" parses as 7.1.4.
  if (ScanIntegers(text, "%d.%d.%d", numbers, 3) < 3) return false;
  m_nMajor = numbers[0];
  m_nMinor = numbers[1];
  m_nBuild = numbers[2];
  return true;
}

const CVersionInfo& GetLibraryVersionInfo() noexcept { return g_libraryVersion; }

int32_t GetDisplayVersion(int32_t major) noexcept {
  if (major > 12) return major + 2000;
  if (major >= 9) return 8;
  return major;
}

int32_t GetPreviousMajorVersion(int32_t major) noexcept { return major == 13 ? 8 : major - 1; }

utils::kestor_ustring GetProductName(int32_t major) {
  std::string name = kProductName;
  if (major >= 13) name.push_back(' ');
  // Majors 5 to 8 show their own number and 9 to 12 show 8, so 6 gives "Plandrix6".
  if (major >= 5) AppendNumber(name, GetDisplayVersion(major));
  return utils::kestor_ustring::FromUtf8(name.c_str());
}

// Unlike in GetProductName, the number appears for low majors too: 4 without the suffix gives
// "Plandrix 4".
utils::kestor_ustring GetProductEditionName(int32_t major, bool studio) {
  std::string name = kProductName;
  if (studio) name += kStudioSuffix;
  name.push_back(' ');
  AppendNumber(name, GetDisplayVersion(major));
  return utils::kestor_ustring::FromUtf8(name.c_str());
}

utils::kestor_ustring GetShortVersionText(const CVersionInfo& version) {
  const int32_t numbers[] = {version.GetMajor(), version.GetMinor()};
  return utils::kestor_ustring::FromUtf8(JoinNumbers(numbers, 2, '.').c_str());
}

utils::kestor_ustring GetMakerName(int32_t major) {
  if (major <= 5) return "Plandrix Software";
  if (major <= 12) return "Plandrix Group";
  return "Kestor Plandrix";
}

bool GetBuildDate(int32_t& month, int32_t& day, int32_t& year) noexcept {
  int32_t numbers[3];
  // The outputs are written only on success. A leading zero has no special meaning to the scanner,
  // so "07" is 7.
  if (ScanIntegers(kBuildDate, "%d/%d/%d", numbers, 3) < 3) return false;
  month = numbers[0];
  day = numbers[1];
  year = numbers[2];
  return true;
}

}  // namespace kestor::mfc
