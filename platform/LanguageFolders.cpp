/*
 * Maps language codes to short codes and resource folders by exact comparison, finding folders by
 * a linear search of one constant table.
 */
#include "LanguageFolders.h"

namespace kestor::utils {
namespace {

struct LanguageFolder {
  const char* code;
  const char* folder;
};

// Keyed by the full code: the "en" that ShortLanguageCode makes of "en-US" has no row here, so
// shortening a code first would lose its folder.
constexpr LanguageFolder kLanguageFolders[] = {
    {"en-US", "English.lproj"}, {"cs", "cs.lproj"},       {"hu", "hu.lproj"},       {"de", "German.lproj"},
    {"es", "Spanish.lproj"},    {"fr", "French.lproj"},   {"it", "Italian.lproj"},  {"ja", "Japanese.lproj"},
    {"ko", "ko.lproj"},         {"zh-CN", "zh_CN.lproj"}, {"zh-TW", "zh_TW.lproj"}, {"nl", "Dutch.lproj"},
    {"ru", "ru.lproj"},         {"tr", "tr.lproj"},       {"pt-BR", "pt.lproj"},    {"pl", "pl.lproj"},
    {"sv", "sv.lproj"},
};

}  // namespace

kestor_ustring ShortLanguageCode(const kestor_ustring& code) {
  if (code == "en-US" || code == "en-GB") return kestor_ustring("en");
  return code;
}

kestor_ustring GetLanguageFolderName(const kestor_ustring& code) {
  for (const LanguageFolder& entry : kLanguageFolders) {
    if (code == entry.code) return kestor_ustring(entry.folder);
  }
  return kestor_ustring();
}

}  // namespace kestor::utils
