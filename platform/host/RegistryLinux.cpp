/*
 * Answers registry queries by scanning the store file afresh on each call. Both query functions go
 * through FindValue, which loads the file with ReadStore, turns root, key and value name into
 * UTF-8 and walks the lines until the first match. It hands back the raw text, still quoted or
 * prefixed, and the callers decide from the dword: prefix whether it is a number or a text.
 * Nothing is cached between calls, so an edit of the file shows at the next query.
 */
#include "Registry.h"

#include "KnownFolders.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>

namespace kestor::host {

namespace {

// A store larger than this is not a hand-kept settings file; it reads as missing.
constexpr long kMaxStoreBytes = 4 << 20;

std::string_view Trim(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const std::size_t last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

// Takes off one pair of quotes and handles no escapes; the size test keeps a lone quote from
// counting as both ends.
std::string_view Unquote(std::string_view text) {
  if (text.size() >= 2 && text.front() == '"' && text.back() == '"') return text.substr(1, text.size() - 2);
  return text;
}

// Folds ASCII letters only, whatever the process locale, so the bytes of multi-byte UTF-8
// characters must match exactly.
char RegistryLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; }

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (RegistryLower(a[i]) != RegistryLower(b[i])) return false;
  }
  return true;
}

// Key and value names as the store writes them; a lone surrogate becomes U+FFFD.
std::string RegistryUtf8(std::u16string_view units) {
  std::string text;
  text.reserve(units.size());
  for (std::size_t i = 0; i < units.size(); ++i) {
    char32_t c = units[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
      // A valid pair joins into one code point, and ++i skips its second half: D83D DE00 gives
      // 0x10000 + 0xF400 + 0x200 = 0x1F600.
      c = 0x10000 + ((c - 0xD800) << 10) + (units[++i] - 0xDC00);
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    if (c < 0x80) {
      text.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      text.push_back(static_cast<char>(0xC0 | (c >> 6)));
      text.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      text.push_back(static_cast<char>(0xE0 | (c >> 12)));
      text.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      text.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      text.push_back(static_cast<char>(0xF0 | (c >> 18)));
      text.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      text.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      text.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return text;
}

bool ReadStore(std::string& content) {
  const std::string path = GetRegistryFilePath();
  if (path.empty()) return false;
  std::FILE* file = std::fopen(path.c_str(), "rbe");  // "e": not inherited by started programs
  if (file == nullptr) return false;
  bool ok = false;
  if (std::fseek(file, 0, SEEK_END) == 0) {
    const long size = std::ftell(file);
    // An empty file passes with size 0 and simply holds no values; a short read fails the whole
    // store.
    if (size >= 0 && size <= kMaxStoreBytes && std::fseek(file, 0, SEEK_SET) == 0) {
      content.resize(static_cast<std::size_t>(size));
      ok = std::fread(content.data(), 1, content.size(), file) == content.size();
    }
  }
  std::fclose(file);
  return ok;
}

std::string SectionName(RegistryRoot root, std::u16string_view key) {
  std::string name = root == RegistryRoot::LocalMachine ? "HKEY_LOCAL_MACHINE" : "HKEY_CURRENT_USER";
  if (!key.empty()) {
    name += '\\';
    name += RegistryUtf8(key);
  }
  return name;
}

// The raw text of a value, as written after its "=".
std::optional<std::string> FindValue(RegistryRoot root, std::u16string_view key, std::u16string_view valueName) {
  std::string content;
  if (!ReadStore(content)) return std::nullopt;
  const std::string section = SectionName(root, key);
  const std::string name = valueName.empty() ? std::string("@") : RegistryUtf8(valueName);

  std::string_view rest(content);
  // A leading byte order mark would otherwise hide a section header on the first line.
  if (rest.starts_with("\xEF\xBB\xBF")) rest.remove_prefix(3);
  bool inSection = false;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    // A last line without a newline leaves rest empty, which ends the loop.
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    line = Trim(line);
    if (line.empty() || line.front() == ';' || line.front() == '#') continue;
    // Sections with the same name act as one, since the scan goes on past the end of a matching
    // one.
    if (line.front() == '[') {
      // A damaged header ends the previous key, so that its values are not taken for it.
      inSection = line.back() == ']' && EqualsNoCase(Trim(line.substr(1, line.size() - 2)), section);
      continue;
    }
    if (!inSection) continue;
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) continue;
    // The first match wins over later duplicates, and nothing after "=" gives an empty text, not
    // an absent value.
    if (EqualsNoCase(Unquote(Trim(line.substr(0, equals))), name)) return std::string(Trim(line.substr(equals + 1)));
  }
  return std::nullopt;
}

// Well-formed UTF-8: no overlong forms, surrogates or code points above U+10FFFF.
bool IsWellFormedUtf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    // Leads C0 and C1 could only start overlong forms, and those above F4 code points past
    // U+10FFFF, so they get length 0 like stray continuation bytes.
    std::size_t length = lead < 0x80 ? 1 : lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3
                         : lead >= 0xF0 && lead <= 0xF4 ? 4 : 0;
    if (length == 0 || i + length > text.size()) return false;
    for (std::size_t k = 1; k < length; ++k) {
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    }
    const auto second = length > 1 ? static_cast<unsigned char>(text[i + 1]) : 0x80;
    // Four leads narrow the second byte: E0 80 and F0 80 would begin overlong forms, ED A0 a
    // surrogate and F4 90 a code point above U+10FFFF.
    if ((lead == 0xE0 && second < 0xA0) || (lead == 0xED && second > 0x9F) || (lead == 0xF0 && second < 0x90) ||
        (lead == 0xF4 && second > 0x8F))
      return false;
    i += length;
  }
  return true;
}

constexpr std::string_view kNumberPrefix = "dword:";

// Judged on the raw text before unquoting, so a quoted "dword:1" counts as text.
bool IsNumberText(std::string_view raw) {
  return raw.size() >= kNumberPrefix.size() && EqualsNoCase(raw.substr(0, kNumberPrefix.size()), kNumberPrefix);
}

}  // namespace

std::string GetRegistryFilePath() {
  if (const char* file = std::getenv(kRegistryFileVariable); file != nullptr && *file != '\0') return file;
  const std::string folder = GetSpecialFolderPath(SpecialFolder::RoamingAppData);
  return folder.empty() ? folder : folder + "/plandrix/registry.ini";
}

std::optional<std::string> QueryRegistryText(RegistryRoot root, std::u16string_view key,
                                                       std::u16string_view valueName) {
  const std::optional<std::string> raw = FindValue(root, key, valueName);
  if (!raw || IsNumberText(*raw)) return std::nullopt;
  // A value that is not UTF-8 reads as the empty text, as the library's UTF-8 reading makes it.
  const std::string_view text = Unquote(*raw);
  return IsWellFormedUtf8(text) ? std::string(text) : std::string();
}

std::optional<uint32_t> QueryRegistryNumber(RegistryRoot root, std::u16string_view key,
                                            std::u16string_view valueName) {
  const std::optional<std::string> raw = FindValue(root, key, valueName);
  if (!raw || !IsNumberText(*raw)) return std::nullopt;
  const std::string_view digits = std::string_view(*raw).substr(kNumberPrefix.size());
  uint32_t number = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number, 16);
  // Everything after the prefix must be hexadecimal digits, at most eight: dword:0000001F gives
  // 31, while 1Fh or a ninth digit, even a leading zero, reads as absent.
  if (error != std::errc() || end != digits.data() + digits.size() || digits.empty() || digits.size() > 8)
    return std::nullopt;
  return number;
}

}  // namespace kestor::host
