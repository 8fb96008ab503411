#pragma once
// Application preferences by section and key, kept in a file of our own (INI-like, UTF-8):
//
//   ; comment (also "#"); comments and lines that do not parse are kept when the file is rewritten
//   [Section]
//   Key = plain text                    blanks around the text are not part of it
//   "Odd = key" = "  line one\nline two \"quoted\"  "
//
// A section, key or value is written plain when that reads back the same, else in double quotes
// with the escapes \\ \" \n \r \t and \uXXXX (one UTF-16 unit, so that even a lone surrogate
// round-trips). Sections and keys compare without regard to ASCII case. The file is
// $PLANDRIX_PREFERENCES_FILE when that is set, else $XDG_CONFIG_HOME/plandrix/preferences.ini
// (XDG_CONFIG_HOME defaulting to ~/.config); the store follows the variable when it changes and
// reads the file again when another process has replaced it.
//
// Every kind is kept as its text: integers as decimal, doubles in the shortest form that reads
// back exactly (never the process locale), bools as "true"/"false" ("1"/"0" are read too). A
// missing file, section or key, or a text that does not parse as the kind asked for, reads as
// the default. A write rewrites the whole file at once (a temporary file in its folder renamed
// over it, missing folders made) and answers false, keeping the value it had, when that fails or
// when the file exists but cannot be read (so that it is never replaced by a partial copy).

#include <string>
#include <string_view>

namespace kestor::prefs {

inline constexpr const char* kPreferencesFileVariable = "PLANDRIX_PREFERENCES_FILE";

// The file in use (UTF-8); empty when no home folder is known.
std::string GetPreferencesFilePath();

// Every operation is safe to call from several threads at once.
class IPreferences {
 public:
  virtual int ReadInteger(std::u16string_view section, std::u16string_view key, int defaultValue) = 0;
  virtual bool WriteInteger(std::u16string_view section, std::u16string_view key, int value) = 0;
  virtual double ReadDouble(std::u16string_view section, std::u16string_view key, double defaultValue) = 0;
  virtual bool WriteDouble(std::u16string_view section, std::u16string_view key, double value) = 0;
  virtual std::u16string ReadString(std::u16string_view section, std::u16string_view key,
                                    std::u16string_view defaultValue) = 0;
  virtual bool WriteString(std::u16string_view section, std::u16string_view key, std::u16string_view value) = 0;
  virtual bool ReadBool(std::u16string_view section, std::u16string_view key, bool defaultValue) = 0;
  virtual bool WriteBool(std::u16string_view section, std::u16string_view key, bool value) = 0;

 protected:
  ~IPreferences() = default;
};

// The process-wide store.
IPreferences& Get();

}  // namespace kestor::prefs
