/*
 * Keeps preferences as text in one INI-like file and holds a parsed copy of it in memory. Each
 * read or write takes the store's mutex, works out the path in use and compares the file's stamp
 * with the remembered one; only a difference, or an earlier failed load, makes it load again.
 * Reads look up the folded section and key and parse the stored text as the kind asked for. Writes
 * change a copy of the document, serialize it and replace the file, and that copy becomes the
 * current one only after the replacement succeeded.
 */
#include "Preferences.h"

#include "KnownFolders.h"

#include <charconv>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <optional>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <unordered_map>
#include <utility>
#include <vector>

namespace kestor::prefs {

namespace preferences_detail {

// A larger file is not a preferences file; it is neither read nor replaced.
constexpr std::size_t kMaxFileBytes = std::size_t{16} << 20;

// --- text ----------------------------------------------------------------------------------------

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

bool IsSurrogate(char32_t unit) { return unit >= 0xD800 && unit <= 0xDFFF; }

// The lead byte carries the top bits and each following byte six more: U+20AC becomes 0xE2 0x82
// 0xAC. A surrogate would be encoded like any other value, so callers must keep those out.
void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// Strict UTF-8 (no overlong forms, no encoded surrogates); nothing when ill-formed.
std::optional<std::u16string> DecodeUtf8(std::string_view text) {
  std::u16string units;
  units.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    // 0xC0 and 0xC1 could only begin overlong forms and 0xF5 upwards lies past U+10FFFF, so these
    // get length 0, as does a stray continuation byte.
    const std::size_t length = lead < 0x80                   ? 1
                               : lead >= 0xC2 && lead <= 0xDF ? 2
                               : lead >= 0xE0 && lead <= 0xEF ? 3
                               : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                              : 0;
    if (length == 0 || i + length > text.size()) return std::nullopt;
    char32_t c = length == 1 ? lead : length == 2 ? lead & 0x1F : length == 3 ? lead & 0x0F : lead & 0x07;
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return std::nullopt;
      c = (c << 6) | (next & 0x3F);
    }
    // The lead byte alone does not rule out every overlong form: 0xE0 0x80 0x80 yields 0, which is
    // below 0x800 and refused here.
    if ((length == 3 && (c < 0x800 || IsSurrogate(c))) || (length == 4 && (c < 0x10000 || c > 0x10FFFF)))
      return std::nullopt;
    if (c >= 0x10000) {
      // Splits into a surrogate pair: for U+1F600 the remainder 0xF600 gives 0xD83D and 0xDE00.
      units.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
      units.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
    } else {
      units.push_back(static_cast<char16_t>(c));
    }
    i += length;
  }
  return units;
}

// Only called on texts without surrogates (others are written quoted).
std::string EncodeUtf8(std::u16string_view units) {
  std::string text;
  text.reserve(units.size());
  for (const char16_t unit : units) AppendUtf8(text, unit);
  return text;
}

// Sections and keys compare without regard to ASCII case.
std::u16string Fold(std::u16string_view text) {
  std::u16string folded(text);
  for (char16_t& unit : folded) {
    // Letters outside ASCII are left alone, so U+00C4 and U+00E4 remain different names.
    if (unit >= u'A' && unit <= u'Z') unit = static_cast<char16_t>(unit + (u'a' - u'A'));
  }
  return folded;
}

// --- the quoted form -------------------------------------------------------------------------------

constexpr char kHexDigits[] = "0123456789ABCDEF";

// Inverse of ParseQuoted: each escape written here is one that it reads. Printable text stays
// readable UTF-8, and only what could break a line or has no UTF-8 form is escaped.
std::string Quote(std::u16string_view units) {
  std::string text = "\"";
  for (std::size_t i = 0; i < units.size(); ++i) {
    const char16_t unit = units[i];
    switch (unit) {
      case u'\\': text += "\\\\"; continue;
      case u'"': text += "\\\""; continue;
      case u'\n': text += "\\n"; continue;
      case u'\r': text += "\\r"; continue;
      case u'\t': text += "\\t"; continue;
      default: break;
    }
    // A high surrogate counts as a pair only with a low one right after it; the two are then
    // written as one four-byte character and the second is skipped.
    const bool pair = unit >= 0xD800 && unit <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
                      units[i + 1] <= 0xDFFF;
    if (pair) {
      AppendUtf8(text, 0x10000 + ((char32_t{unit} - 0xD800) << 10) + (char32_t{units[i + 1]} - 0xDC00));
      ++i;
    } else if (unit < 0x20 || unit == 0x7F || IsSurrogate(unit)) {
      text += "\\u";
      for (int shift = 12; shift >= 0; shift -= 4) text.push_back(kHexDigits[(unit >> shift) & 0xF]);
    } else {
      AppendUtf8(text, unit);
    }
  }
  text += '"';
  return text;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// `text` begins with a double quote. On success `text` is left after the closing quote.
bool ParseQuoted(std::string_view& text, std::u16string& out) {
  out.clear();
  std::size_t i = 1;
  // Start of the bytes not yet decoded. Stretches between escapes are decoded in one go, and since
  // quotes and backslashes are ASCII, a cut there never splits a UTF-8 sequence.
  std::size_t runStart = i;
  auto flush = [&](std::size_t end) {
    const std::optional<std::u16string> run = DecodeUtf8(text.substr(runStart, end - runStart));
    if (!run) return false;
    out += *run;
    return true;
  };
  while (i < text.size()) {
    const char c = text[i];
    if (c == '"') {
      if (!flush(i)) return false;
      text.remove_prefix(i + 1);
      return true;
    }
    if (c != '\\') {
      ++i;
      continue;
    }
    // The text before the backslash goes out first to keep the order. A backslash at the very end
    // has nothing to escape and fails the parse.
    if (!flush(i) || i + 1 >= text.size()) return false;
    const char escape = text[i + 1];
    i += 2;
    switch (escape) {
      case '\\': out += u'\\'; break;
      case '"': out += u'"'; break;
      case 'n': out += u'\n'; break;
      case 'r': out += u'\r'; break;
      case 't': out += u'\t'; break;
      case 'u': {
        if (i + 4 > text.size()) return false;
        char16_t unit = 0;
        for (std::size_t k = 0; k < 4; ++k) {
          const int digit = HexValue(text[i + k]);
          if (digit < 0) return false;
          unit = static_cast<char16_t>((unit << 4) | digit);
        }
        // Added without a surrogate check, so that a lone half written by Quote comes back
        // unchanged.
        out += unit;
        i += 4;
        break;
      }
      default: return false;
    }
    runStart = i;
  }
  return false;  // no closing quote
}

// The text read back alone as it stands: not empty, no blanks at its edges, no control character
// or surrogate, and no leading quote.
bool IsPlainText(std::u16string_view text) {
  // Each refusal matches something the parser would do: trim blanks at the edges, or take a
  // leading quote as the start of the quoted form. An empty text is quoted too, as "". A quote
  // further in may stay plain.
  if (text.empty() || text.front() == u' ' || text.front() == u'\t' || text.back() == u' ' ||
      text.back() == u'\t' || text.front() == u'"')
    return false;
  for (const char16_t unit : text) {
    if (unit < 0x20 || unit == 0x7F || IsSurrogate(unit)) return false;
  }
  return true;
}

std::string KeyText(std::u16string_view key) {
  // An "=" would end the key early, and a leading ";", "#" or "[" would turn the line into a
  // comment or a header. front() relies on IsPlainText having refused the empty key first.
  const bool plain = IsPlainText(key) && key.find(u'=') == std::u16string_view::npos && key.front() != u';' &&
                     key.front() != u'#' && key.front() != u'[';
  return plain ? EncodeUtf8(key) : Quote(key);
}

std::string SectionText(std::u16string_view name) {
  // Names with brackets are quoted, so a]b is written ["a]b"].
  const bool plain = IsPlainText(name) && name.find_first_of(u"[]") == std::u16string_view::npos;
  // Appended in place: "[" + text makes GCC 12 at -O3 warn of an overlap that cannot happen.
  std::string text = "[";
  text += plain ? EncodeUtf8(name) : Quote(name);
  text += ']';
  return text;
}

std::string ValueText(std::u16string_view value) { return IsPlainText(value) ? EncodeUtf8(value) : Quote(value); }

// A name as it stands between brackets or before "=", or quoted.
std::optional<std::u16string> ParseName(std::string_view text) {
  text = TrimBlanks(text);
  if (!text.empty() && text.front() == '"') {
    std::u16string name;
    // Only blanks may follow the closing quote; "a" b is refused as a whole rather than cut down
    // to a.
    if (!ParseQuoted(text, name) || !TrimBlanks(text).empty()) return std::nullopt;
    return name;
  }
  return DecodeUtf8(text);
}

// --- the document --------------------------------------------------------------------------------

struct Item {
  // Chooses which fields count: raw when false, key and value when true.
  bool entry = false;
  std::string raw;  // a line kept as it was: a comment, a blank line, a line that does not parse
  // Spelled as first read or set; the folded form exists only in the section's map.
  std::u16string key;
  std::u16string value;
};

// A header with its lines in file order. The map refers to items by position, so inserting or
// removing an item must also update the map.
struct Section {
  // False for the lines before the first header and after a damaged one. Such a section writes no
  // header of its own, holds only raw lines and is not in the index.
  bool named = false;
  std::u16string name;
  std::vector<Item> items;
  std::unordered_map<std::u16string, std::size_t> keys;  // folded key -> item
};

// sections[0] holds the lines before the first header; a damaged header starts an unnamed section
// whose lines belong to no section, so that they are not taken for the section before it.
struct Document {
  // Starts with one unnamed section, so Parse can add lines before any header and Set can always
  // look at the last section.
  std::vector<Section> sections{1};
  // Positions, not pointers, so the map stays right when the vector grows or the whole document is
  // copied.
  std::unordered_map<std::u16string, std::size_t> index;  // folded name -> section
};

void AddVerbatim(Section& section, std::string_view line) { section.items.push_back(Item{false, std::string(line), {}, {}}); }

// Expects a trimmed line that is not empty, since it looks at the first character at once. Nothing
// is returned when the line is no entry, and the caller then keeps it verbatim.
std::optional<std::pair<std::u16string, std::u16string>> ParseEntry(std::string_view line) {
  std::u16string key;
  std::string_view rest = line;
  if (rest.front() == '"') {
    if (!ParseQuoted(rest, key)) return std::nullopt;
    rest = TrimBlanks(rest);
    if (rest.empty() || rest.front() != '=') return std::nullopt;
    rest.remove_prefix(1);
  } else {
    // The first "=" divides a plain line: a = b = c has the key a and the value b = c.
    const std::size_t equals = rest.find('=');
    if (equals == std::string_view::npos) return std::nullopt;
    std::optional<std::u16string> plain = DecodeUtf8(TrimBlanks(rest.substr(0, equals)));
    if (!plain) return std::nullopt;
    key = std::move(*plain);
    rest.remove_prefix(equals + 1);
  }
  std::optional<std::u16string> value = ParseName(rest);
  if (!value) return std::nullopt;
  return std::make_pair(std::move(key), std::move(*value));
}

// Never fails: what it cannot understand is kept as a raw line, so one bad line costs neither its
// own text nor the entries around it.
Document Parse(std::string_view content) {
  Document document;
  // A byte order mark would otherwise stick to the first line and hide a header there. It is not
  // written back.
  if (content.starts_with("\xEF\xBB\xBF")) content.remove_prefix(3);
  std::size_t current = 0;
  while (!content.empty()) {
    const std::size_t end = content.find('\n');
    std::string_view line = content.substr(0, end);
    content = end == std::string_view::npos ? std::string_view() : content.substr(end + 1);
    // Accepts CR LF files; Serialize ends each line with a bare line feed.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const std::string_view trimmed = TrimBlanks(line);
    if (trimmed.empty() || trimmed.front() == ';' || trimmed.front() == '#') {
      AddVerbatim(document.sections[current], line);
      continue;
    }
    if (trimmed.front() == '[') {
      std::optional<std::u16string> name;
      if (trimmed.size() >= 2 && trimmed.back() == ']') name = ParseName(trimmed.substr(1, trimmed.size() - 2));
      if (!name) {
        current = document.sections.size();
        document.sections.emplace_back();
        AddVerbatim(document.sections[current], line);
        continue;
      }
      // A section named twice is one section; its second header is not written again.
      const auto [found, added] = document.index.try_emplace(Fold(*name), document.sections.size());
      // Lines after a repeated header are added to the first section of that name, so a rewrite
      // moves them there.
      current = found->second;
      if (added) {
        Section& section = document.sections.emplace_back();
        section.named = true;
        section.name = std::move(*name);
      }
      continue;
    }
    Section& section = document.sections[current];
    // Outside a named section nothing is parsed as an entry, as no name could look it up.
    auto entry = section.named ? ParseEntry(trimmed) : std::nullopt;
    // The first of two equal keys is the one read; the second stays as a line of its own.
    if (!entry || !section.keys.try_emplace(Fold(entry->first), section.items.size()).second) {
      AddVerbatim(section, line);
      continue;
    }
    // Lands at the position just recorded in keys, so nothing may be added to items between the
    // two steps.
    section.items.push_back(Item{true, {}, std::move(entry->first), std::move(entry->second)});
  }
  return document;
}

// Entries come out in one normal form, whatever their spacing was: a="x" is written a = x, while a
// value with a leading blank keeps its quotes. Raw lines go out unchanged.
std::string Serialize(const Document& document) {
  std::string text;
  for (const Section& section : document.sections) {
    if (section.named) text += SectionText(section.name) + "\n";
    for (const Item& item : section.items) {
      text += item.entry ? KeyText(item.key) + " = " + ValueText(item.value) : item.raw;
      text += '\n';
    }
  }
  return text;
}

// The result points into the document and holds only until that is changed or replaced, so callers
// must copy the text while they still hold the lock.
const std::u16string* Find(const Document& document, std::u16string_view section, std::u16string_view key) {
  const auto found = document.index.find(Fold(section));
  if (found == document.index.end()) return nullptr;
  const Section& s = document.sections[found->second];
  const auto item = s.keys.find(Fold(key));
  return item == s.keys.end() ? nullptr : &s.items[item->second].value;
}

bool IsBlankItem(const Item& item) { return !item.entry && TrimBlanks(item.raw).empty(); }

void Set(Document& document, std::u16string_view section, std::u16string_view key, std::u16string value) {
  // Records the position the new section will have, so the section must be appended before
  // anything else is.
  const auto [found, added] = document.index.try_emplace(Fold(section), document.sections.size());
  if (added) {
    Section& last = document.sections.back();
    // In a document with no lines at all, the first section gets no blank line above it.
    const bool empty = document.sections.size() == 1 && last.items.empty();
    if (!empty && (last.items.empty() || !IsBlankItem(last.items.back()))) AddVerbatim(last, "");
    Section& created = document.sections.emplace_back();
    created.named = true;
    created.name = section;
  }
  Section& s = document.sections[found->second];
  const auto [item, isNew] = s.keys.try_emplace(Fold(key), 0);
  if (!isNew) {
    // An existing entry keeps its place and its spelling of the key; only the value changes.
    s.items[item->second].value = std::move(value);
    return;
  }
  // A new key goes after the section's last line that is not blank, so that blank lines stay
  // between sections.
  std::size_t at = s.items.size();
  while (at > 0 && IsBlankItem(s.items[at - 1])) --at;
  // Positions from the insertion point on move up by one. The new key's placeholder 0 may be
  // counted too, which is why its real position is set after the loop. With an entry, a comment
  // and a blank line, the new entry gets position 2 and the blank line moves to 3.
  for (auto& entry : s.keys) {
    if (entry.second >= at) ++entry.second;
  }
  item->second = at;
  s.items.insert(s.items.begin() + static_cast<std::ptrdiff_t>(at), Item{true, {}, std::u16string(key), std::move(value)});
}

// --- kinds ---------------------------------------------------------------------------------------

// The ASCII form of a text, for the number parsers; nothing when it holds anything else.
std::optional<std::string> AsciiOf(std::u16string_view text) {
  std::string ascii;
  ascii.reserve(text.size());
  for (const char16_t unit : text) {
    if (unit >= 0x80) return std::nullopt;
    ascii.push_back(static_cast<char>(unit));
  }
  return ascii;
}

// from_chars ignores the locale, skips no blanks and takes no leading plus sign.
template <class Number>
std::optional<Number> ParseNumber(std::u16string_view text) {
  const std::optional<std::string> ascii = AsciiOf(text);
  if (!ascii || ascii->empty()) return std::nullopt;
  Number number{};
  const char* end = ascii->data() + ascii->size();
  const auto [stop, error] = std::from_chars(ascii->data(), end, number);
  // The whole text must be used up: "1.5" read as an integer stops at the point and gives nothing,
  // and so does a number too large for the type.
  if (error != std::errc() || stop != end) return std::nullopt;
  return number;
}

std::optional<bool> ParseBool(std::u16string_view text) {
  const std::u16string folded = Fold(text);
  if (folded == u"true" || folded == u"1") return true;
  if (folded == u"false" || folded == u"0") return false;
  return std::nullopt;
}

// Without a given precision, to_chars writes the fewest digits that read back to the same double,
// so 0.1 becomes "0.1".
template <class Number>
std::u16string NumberText(Number number) {
  char buffer[64];
  const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, number);
  std::u16string text;
  if (error == std::errc()) text.assign(buffer, end);
  return text;
}

// --- the file ------------------------------------------------------------------------------------

// What the file was when it was last read or written; another stamp means another process
// replaced or changed it.
struct Stamp {
  // False with all other fields zero means that there is no such file. Two such stamps are equal,
  // so a file that stays absent is not taken for a change.
  bool exists = false;
  dev_t device = 0;
  // A file renamed over the old one normally has another inode, which shows the change even if
  // size and modification time are equal.
  ino_t inode = 0;
  off_t size = 0;
  timespec modified{};
  // Also moves when a program sets the modification time back after writing.
  timespec changed{};

  bool operator==(const Stamp& other) const {
    return exists == other.exists && device == other.device && inode == other.inode && size == other.size &&
           modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec &&
           changed.tv_sec == other.changed.tv_sec && changed.tv_nsec == other.changed.tv_nsec;
  }
};

// Nothing when the file's status cannot be read for another reason than its absence.
std::optional<Stamp> StampOf(const std::string& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) {
    // A missing file or folder is a normal state, from which a first write may create the file.
    // Other errors, such as a denied search of the folder, leave the state unknown.
    if (errno == ENOENT || errno == ENOTDIR) return Stamp{};
    return std::nullopt;
  }
  return Stamp{true, status.st_dev, status.st_ino, status.st_size, status.st_mtim, status.st_ctim};
}

bool ReadWhole(const std::string& path, std::string& content) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  // Asked of the open descriptor, so type and size belong to the file being read even if another
  // one takes over its path meanwhile.
  struct stat status {};
  bool ok = ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_size >= 0 &&
            static_cast<std::size_t>(status.st_size) <= kMaxFileBytes;
  if (ok) {
    content.resize(static_cast<std::size_t>(status.st_size));
    std::size_t done = 0;
    while (ok && done < content.size()) {
      const ssize_t got = ::read(fd, content.data() + done, content.size() - done);
      // A signal interrupted the call before any byte came; the same read is made again.
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) {
        content.resize(done);  // shorter than its status said: it was cut meanwhile
        break;
      }
      done += static_cast<std::size_t>(got);
    }
  }
  ::close(fd);
  return ok;
}

// write may take fewer bytes than offered, so the loop goes on with the remainder until none is
// left.
bool WriteAll(int fd, std::string_view content) {
  while (!content.empty()) {
    const ssize_t written = ::write(fd, content.data(), content.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    content.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

// A temporary file beside the target, renamed over it: the old file stays whole on any failure.
bool ReplaceFile(const std::string& path, std::string_view content) {
  const std::filesystem::path folder = std::filesystem::path(path).parent_path();
  if (!folder.empty()) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) return false;
  }
  // Placed in the target's folder because rename cannot cross file systems. mkostemp fills in the
  // X's in this string, which then holds the real name.
  std::string temporary = path + ".XXXXXX";
  const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) return false;
  struct stat old {};
  bool ok = true;
  // The new file starts with access for its owner alone; an existing file's mode is carried over
  // so that a rewrite does not change who may read it.
  if (::stat(path.c_str(), &old) == 0) ok = ::fchmod(fd, old.st_mode & 07777) == 0;
  // The data must reach the disk before the rename, or a crash could leave the final name on an
  // incomplete file.
  ok = ok && WriteAll(fd, content) && ::fsync(fd) == 0;
  // close stands first so that the descriptor is released even after an earlier step failed; its
  // own error also stops the rename.
  ok = ::close(fd) == 0 && ok;
  ok = ok && ::rename(temporary.c_str(), path.c_str()) == 0;
  if (!ok) ::unlink(temporary.c_str());
  return ok;
}

// Public calls go through Read or Store, apart from ReadString. Each of the three locks the mutex
// once and then calls Refresh; the mutex is not recursive, so none of them may call another.
class FilePreferences final : public IPreferences {
 public:
  int ReadInteger(std::u16string_view section, std::u16string_view key, int defaultValue) override {
    return Read(section, key, defaultValue, &ParseNumber<int>);
  }
  bool WriteInteger(std::u16string_view section, std::u16string_view key, int value) override {
    return Store(section, key, NumberText(value));
  }
  double ReadDouble(std::u16string_view section, std::u16string_view key, double defaultValue) override {
    return Read(section, key, defaultValue, &ParseNumber<double>);
  }
  bool WriteDouble(std::u16string_view section, std::u16string_view key, double value) override {
    return Store(section, key, NumberText(value));
  }
  // Does not use Read because each stored text is a valid string and needs no parser. The result
  // is copied while the lock is held.
  std::u16string ReadString(std::u16string_view section, std::u16string_view key,
                            std::u16string_view defaultValue) override {
    const std::lock_guard lock(m_mutex);
    Refresh();
    const std::u16string* stored = Find(m_document, section, key);
    return stored != nullptr ? *stored : std::u16string(defaultValue);
  }
  bool WriteString(std::u16string_view section, std::u16string_view key, std::u16string_view value) override {
    return Store(section, key, std::u16string(value));
  }
  bool ReadBool(std::u16string_view section, std::u16string_view key, bool defaultValue) override {
    return Read(section, key, defaultValue, &ParseBool);
  }
  bool WriteBool(std::u16string_view section, std::u16string_view key, bool value) override {
    return Store(section, key, value ? u"true" : u"false");
  }

 private:
  template <class Value>
  Value Read(std::u16string_view section, std::u16string_view key, Value defaultValue,
             std::optional<Value> (*parse)(std::u16string_view)) {
    const std::lock_guard lock(m_mutex);
    Refresh();
    const std::u16string* stored = Find(m_document, section, key);
    if (stored == nullptr) return defaultValue;
    // A text of the wrong kind gives the default but stays in the file untouched.
    return parse(*stored).value_or(defaultValue);
  }

  bool Store(std::u16string_view section, std::u16string_view key, std::u16string value) {
    const std::lock_guard lock(m_mutex);
    // Picks up what another process has written since, so that this write adds to it instead of
    // undoing it.
    Refresh();
    if (!m_writable) return false;
    // Works on a copy: on any failure below, the current document still matches the old file.
    Document next = m_document;
    Set(next, section, key, std::move(value));
    const std::string content = Serialize(next);
    // Uses the same limit as ReadWhole, since a larger file could be written but never loaded
    // again.
    if (content.size() > kMaxFileBytes || !ReplaceFile(m_path, content)) return false;
    m_document = std::move(next);
    const std::optional<Stamp> stamp = StampOf(m_path);
    // If the status cannot be read now, the stamp of an absent file is kept; it differs from that
    // of the file just written, so the next call loads it again.
    m_stamp = stamp.value_or(Stamp{});
    return true;
  }

  // Under the lock: the document of the file in effect now, read again when the file or the
  // variable that names it changed.
  void Refresh() {
    std::string path = GetPreferencesFilePath();
    std::optional<Stamp> stamp;
    // With no path the stamp stays empty, which leaves an empty document that cannot be written.
    if (!path.empty()) stamp = StampOf(path);
    if (m_loaded && stamp && path == m_path && *stamp == m_stamp) return;
    m_loaded = stamp.has_value();
    m_path = std::move(path);
    // Taken before the content is read: a change in between makes the next comparison fail and the
    // file is read again. The opposite order could miss it.
    m_stamp = stamp.value_or(Stamp{});
    m_document = Document{};
    m_writable = stamp.has_value();
    // An absent file counts as loaded and writable with an empty document, so reads give defaults
    // and the first write creates it.
    if (!stamp || !stamp->exists) return;
    std::string content;
    if (!ReadWhole(m_path, content)) {
      // Writing now would replace entries that were never seen.
      m_writable = false;
      m_loaded = false;  // try again on the next call
      return;
    }
    m_document = Parse(content);
  }

  // Guards all the members below.
  std::mutex m_mutex;
  bool m_loaded = false;
  // False while there is no path, the file's status is unknown or its content could not be read.
  bool m_writable = false;
  std::string m_path;
  Stamp m_stamp;
  // The content of m_path as of m_stamp; empty when there is no file or it could not be loaded.
  Document m_document;
};

}  // namespace preferences_detail

std::string GetPreferencesFilePath() {
  // A variable set to an empty text counts as unset. Any other value is used as it stands, even a
  // relative path.
  if (const char* file = std::getenv(kPreferencesFileVariable); file != nullptr && *file != '\0') return file;
  const std::string folder = host::GetSpecialFolderPath(host::SpecialFolder::RoamingAppData);
  return folder.empty() ? folder : folder + "/plandrix/preferences.ini";
}

IPreferences& Get() {
  // Built on the first call; the language makes that happen once even when several threads arrive
  // together.
  static preferences_detail::FilePreferences store;
  return store;
}

}  // namespace kestor::prefs
