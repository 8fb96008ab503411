#pragma once
// User-visible texts: every text is written in the code as an English UTF-8 key and looked up in
// one process-wide table of translations. Nothing fills the table unless LoadLocalizedStrings is
// called, so every lookup answers its key.
//
// A localisation file holds lines of two quoted texts, the key and its translation:
//   "Save Model" "Modell speichern"
// \r, \n and \t stand for CR, LF and tab; other lines are skipped, and the first line of a key wins.

#include "UString.h"

#include <map>

namespace kestor::utils {

class LocalizedStringTable {
 public:
  // The process-wide table, empty until a file is loaded.
  static LocalizedStringTable& Instance();

  // True with the text when the key is in the table; false with the key otherwise (always for an
  // empty key or an empty table).
  bool Find(const kestor_ustring& key, kestor_ustring& text) const;
  // The text of the key, or null.
  const kestor_ustring* FindText(const kestor_ustring& key) const noexcept;
  // Adds the file's entries; false when it cannot be opened.
  bool LoadFile(const kestor_ustring& path);
  bool IsEmpty() const noexcept { return m_entries.empty(); }
  void Clear() noexcept { m_entries.clear(); }

 private:
  struct UnitOrder {
    bool operator()(const kestor_ustring& left, const kestor_ustring& right) const noexcept {
      return left.Compare(right) < 0;
    }
  };

  std::map<kestor_ustring, kestor_ustring, UnitOrder> m_entries;
};

// The translation of the key (NUL-terminated UTF-8, never null), else the key itself.
kestor_ustring GetLocalizedString(const char* key);
// The translation, else the default text (UTF-8); a null default gives the key.
kestor_ustring GetLocalizedStringOr(const char* key, const char* defaultText);
// True with the translation; false with the key. A key that is not well-formed UTF-8 is taken
// as narrow text (one byte per unit).
bool LookupLocalizedString(const char* key, kestor_ustring& text);
// Adds the entries of a localisation file to the table; false when it cannot be opened.
bool LoadLocalizedStrings(const kestor_ustring& path);

}  // namespace kestor::utils
