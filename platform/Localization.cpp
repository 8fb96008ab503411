/*
 * Keeps translations in a map that LoadFile fills from lines of quoted text, and answers lookups
 * from it. The functions taking a narrow key convert it with KeyText and then ask the single
 * instance. A miss hands back the key itself, so the caller has a text either way.
 */
#include "Localization.h"

#include "TextFile.h"

#include <utility>

namespace kestor::utils {

namespace {

constexpr char16_t kQuote = u'"';

// The escapes a localisation file knows, replaced in this order.
void ReplaceEscapes(kestor_ustring& text) {
  text.Replace(u"\\r", u"\r");
  text.Replace(u"\\n", u"\n");
  text.Replace(u"\\t", u"\t");
}

kestor_ustring KeyText(const char* key) {
  kestor_ustring text = kestor_ustring::FromUtf8(key);
  if (text.empty()) text.AssignAnsi(key);
  return text;
}

}  // namespace

LocalizedStringTable& LocalizedStringTable::Instance() {
  static LocalizedStringTable table;
  return table;
}

const kestor_ustring* LocalizedStringTable::FindText(const kestor_ustring& key) const noexcept {
  // A result points into the map: loading more files leaves it valid, since map nodes do not move,
  // but Clear ends it.
  if (key.empty() || m_entries.empty()) return nullptr;
  const auto entry = m_entries.find(key);
  return entry != m_entries.end() ? &entry->second : nullptr;
}

bool LocalizedStringTable::Find(const kestor_ustring& key, kestor_ustring& text) const {
  if (const kestor_ustring* found = FindText(key)) {
    text = *found;
    return true;
  }
  text = key;
  return false;
}

bool LocalizedStringTable::LoadFile(const kestor_ustring& path) {
  CTextFile file;
  if (!file.Open(path)) return false;
  kestor_ustring line;
  while (file.ReadLine(line)) {
    if (line.empty() || line.front() != kQuote) continue;
    // For the line "Yes" "Ja" keyEnd is 4, textQuote 6 and textEnd 9, which gives substr(1, 3) and
    // substr(7, 2).
    const std::size_t keyEnd = line.find(kQuote, 1);
    if (keyEnd == kestor_ustring::npos) continue;
    kestor_ustring key = line.substr(1, keyEnd - 1);
    kestor_ustring text;
    const std::size_t textQuote = line.find(kQuote, keyEnd + 1);
    // Without a complete second text the key is still stored, with an empty translation.
    if (textQuote != kestor_ustring::npos) {
      const std::size_t textEnd = line.find(kQuote, textQuote + 1);
      if (textEnd != kestor_ustring::npos) text = line.substr(textQuote + 1, textEnd - textQuote - 1);
    }
    // Escapes are replaced before the key is stored, so it matches a key in the code that holds
    // real line breaks or tabs.
    ReplaceEscapes(key);
    ReplaceEscapes(text);
    m_entries.emplace(std::move(key), std::move(text));  // the first line of a key wins
  }
  return true;
}

bool LookupLocalizedString(const char* key, kestor_ustring& text) {
  return LocalizedStringTable::Instance().Find(KeyText(key), text);
}

// Called for every user-visible text: no copy of the key when the table has no entry.
kestor_ustring GetLocalizedString(const char* key) {
  kestor_ustring text = KeyText(key);
  if (const kestor_ustring* found = LocalizedStringTable::Instance().FindText(text)) return *found;
  return text;
}

kestor_ustring GetLocalizedStringOr(const char* key, const char* defaultText) {
  kestor_ustring text;
  // Find has already put the key into text on a miss, so a null default needs no branch of its
  // own.
  if (!LookupLocalizedString(key, text) && defaultText != nullptr) text = kestor_ustring::FromUtf8(defaultText);
  return text;
}

bool LoadLocalizedStrings(const kestor_ustring& path) { return LocalizedStringTable::Instance().LoadFile(path); }

}  // namespace kestor::utils
