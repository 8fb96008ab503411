#include "UserLocale.h"

#include <cstdlib>
#include <langinfo.h>
#include <locale.h>
#include <string>
#include <string_view>
#include <utility>

namespace kestor::host {

namespace {

// The "C" conventions, made once for the process and never freed.
locale_t CNumericLocale() {
  static const locale_t made = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return made;
}

// The locale the user's messages follow, as the C library resolves it.
std::string_view MessageLocaleName() {
  for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(variable);
    if (value != nullptr && *value != '\0') return value;
  }
  return {};
}

struct LanguageId {
  std::string_view code;
  uint16_t primary;
};

// ISO 639 codes of the languages the library knows, with the Windows primary language numbers;
// old and alternative codes of the same language share its number.
constexpr LanguageId kLanguages[] = {
    {"ar", 0x01}, {"bg", 0x02}, {"ca", 0x03}, {"zh", 0x04}, {"hr", 0x1A}, {"sr", 0x1A},  {"bs", 0x1A},
    {"cs", 0x05}, {"da", 0x06}, {"nl", 0x13}, {"en", 0x09}, {"fi", 0x0B}, {"fr", 0x0C},  {"de", 0x07},
    {"el", 0x08}, {"he", 0x0D}, {"iw", 0x0D}, {"hi", 0x39}, {"hu", 0x0E}, {"id", 0x21},  {"in", 0x21},
    {"it", 0x10}, {"ja", 0x11}, {"ko", 0x12}, {"lv", 0x26}, {"lt", 0x27}, {"nb", 0x14},  {"nn", 0x14},
    {"no", 0x14}, {"pl", 0x15}, {"pt", 0x16}, {"ro", 0x18}, {"ru", 0x19}, {"sk", 0x1B},  {"sl", 0x24},
    {"es", 0x0A}, {"sv", 0x1D}, {"th", 0x1E}, {"tr", 0x1F}, {"uk", 0x22}, {"vi", 0x2A},  {"tl", 0x64},
    {"fil", 0x64},
};

struct RegionId {
  uint16_t primary;
  std::string_view region;
  uint16_t sublanguage;
};

// Sublanguages that tell regions apart where the library distinguishes them.
constexpr RegionId kRegions[] = {
    {0x04, "TW", 0x01}, {0x04, "CN", 0x02}, {0x04, "HK", 0x03}, {0x04, "SG", 0x04}, {0x04, "MO", 0x05},
    {0x09, "US", 0x01}, {0x09, "GB", 0x02}, {0x09, "AU", 0x03}, {0x09, "CA", 0x04}, {0x09, "NZ", 0x05},
    {0x09, "IE", 0x06}, {0x09, "ZA", 0x07}, {0x09, "JM", 0x08}, {0x09, "BZ", 0x0A}, {0x09, "TT", 0x0B},
    {0x09, "ZW", 0x0C}, {0x09, "PH", 0x0D}, {0x09, "IN", 0x10}, {0x09, "MY", 0x11}, {0x09, "SG", 0x12},
    {0x16, "BR", 0x01}, {0x16, "PT", 0x02},
};

constexpr uint16_t kSublanguageDefault = 0x01;
constexpr uint16_t kSublanguageSimplifiedChinese = 0x02;
constexpr uint16_t kSublanguageEnglishOther = 0x02;

uint16_t Sublanguage(uint16_t primary, std::string_view region) {
  if (region.empty()) return primary == 0x04 ? kSublanguageSimplifiedChinese : kSublanguageDefault;
  for (const RegionId& entry : kRegions) {
    if (entry.primary == primary && entry.region == region) return entry.sublanguage;
  }
  // A region Windows knows under another number: anything but the first sublanguage.
  if (primary == 0x09) return kSublanguageEnglishOther;
  return kSublanguageDefault;
}

// The user's number conventions. Only LC_NUMERIC is asked for, so that an unknown LC_MESSAGES
// or LC_TIME does not matter; a locale that cannot be made reads numbers as "C" does. Making a
// locale costs microseconds, so each thread keeps the one it made for as long as the variables
// that name it stay the same.
class UserNumericLocale {
 public:
  UserNumericLocale() = default;
  ~UserNumericLocale() { Free(); }
  UserNumericLocale(const UserNumericLocale&) = delete;
  UserNumericLocale& operator=(const UserNumericLocale&) = delete;

  locale_t Get() {
    std::string key = Key();
    if (!m_made || key != m_key) {
      Free();
      m_locale = newlocale(LC_NUMERIC_MASK, "", static_cast<locale_t>(nullptr));
      m_key = std::move(key);
      m_made = true;
    }
    return m_locale != static_cast<locale_t>(nullptr) ? m_locale : CNumericLocale();
  }

 private:
  // The variables the C library resolves LC_NUMERIC from, in its order.
  static std::string Key() {
    std::string key;
    for (const char* variable : {"LC_ALL", "LC_NUMERIC", "LANG"}) {
      if (const char* value = std::getenv(variable)) key += value;
      key += '\0';
    }
    return key;
  }
  void Free() {
    if (m_locale != static_cast<locale_t>(nullptr)) freelocale(m_locale);
    m_locale = static_cast<locale_t>(nullptr);
  }

  std::string m_key;
  locale_t m_locale = static_cast<locale_t>(nullptr);
  bool m_made = false;
};

thread_local UserNumericLocale t_userNumericLocale;

}  // namespace

uint16_t GetUserDefaultLangId() {
  std::string_view name = MessageLocaleName();
  // language[_REGION][.codeset][@modifier]
  const std::size_t languageEnd = name.find_first_of("_.@");
  const std::string_view language = name.substr(0, languageEnd);
  std::string_view region;
  if (languageEnd != std::string_view::npos && name[languageEnd] == '_') {
    region = name.substr(languageEnd + 1);
    region = region.substr(0, region.find_first_of(".@"));
  }
  for (const LanguageId& entry : kLanguages) {
    if (entry.code == language) {
      return static_cast<uint16_t>((Sublanguage(entry.primary, region) << 10) | entry.primary);
    }
  }
  return 0;
}

std::string QueryUserDecimalPoint() {
  const char* point = nl_langinfo_l(RADIXCHAR, t_userNumericLocale.Get());
  return point != nullptr ? std::string(point) : std::string();
}

char16_t QueryUserListSeparator() { return 0; }

double ParseDoubleInUserLocale(const char* utf8, std::size_t& consumed) {
  consumed = 0;
  if (utf8 == nullptr) return 0.0;
  char* end = nullptr;
  const double value = strtod_l(utf8, &end, t_userNumericLocale.Get());
  consumed = static_cast<std::size_t>(end - utf8);
  return value;
}

}  // namespace kestor::host
