/*
 * Takes paths apart and builds them as UTF-16 text; only the working-folder functions and
 * IsFileInFolder ask the system. The first unit of a path settles its shape, Linux or Windows, and
 * with it the separators and the units allowed in names. Most results come from views cut by
 * SplitParts or SplitComponents, joined again and put through NormalizeInPlace. The shape is read
 * from the input before that step, because normalising turns a leading backslash into "/" and the
 * text would then pass for a Linux path. The views point into the caller's string and must not
 * outlive it.
 */
#include "Path.h"

#include "CharTables.h"
#include "FileSystem.h"

#include <unistd.h>

#include <climits>
#include <string_view>
#include <vector>

namespace kestor::utils {

namespace {

using Units = std::u16string_view;

constexpr char16_t kSlash = u'/';
constexpr char16_t kBackslash = u'\\';

// A path that begins with "/" is a Linux path; see Path.h.
bool IsLinuxShape(Units path) noexcept { return !path.empty() && path.front() == kSlash; }

// In a Linux path the backslash is an ordinary name character, so it separates only in the Windows
// shape.
bool IsSeparator(char16_t unit, bool linuxShape) noexcept {
  return unit == kSlash || (!linuxShape && unit == kBackslash);
}

// substr stops at the end of the text, so a text shorter than the prefix compares unequal instead
// of reading past its end.
bool StartsWithUnits(Units text, Units prefix) noexcept { return text.substr(0, prefix.size()) == prefix; }

// Units that the Windows rules do not allow in a name after the prefix.
bool IsWindowsIllegal(char16_t unit) noexcept {
  switch (unit) {
    case u'"': case u'*': case u':': case u'<': case u'>': case u'?': case u'|': return true;
    default: return unit < 0x20;
  }
}

// Expects non-empty text whose backslashes are already "/". The result never exceeds the text's
// size, which lets the caller start indexing there. The fallback of 1 shields the first unit, so
// the "//" that opens a network path survives the collapsing.
std::size_t PrefixLength(Units text) noexcept {
  if (StartsWithUnits(text, u"http://") || StartsWithUnits(text, u"file://")) return 7;
  if (StartsWithUnits(text, u"smb://")) return 6;
  // "The first ':/' at index 1" and "the first ':' at index 1" reduce to these unit tests.
  if (text.size() >= 3 && text[1] == u':' && text[2] == kSlash) return 3;
  // Without the test of the first unit, "::" would pass for a drive although its first colon is at
  // index 0.
  if (text.size() >= 2 && text[1] == u':' && text[0] != u':') return 2;
  if (StartsWithUnits(text, u"ms-appx:///")) return 11;
  return 1;
}

// Puts the text in the normal form of the given shape, in place.
void NormalizeInPlace(kestor_ustring& text, bool linuxShape) {
  if (text.empty()) return;
  if (!linuxShape) {
    for (char16_t& unit : text) {
      if (unit == kBackslash) unit = kSlash;
    }
  }
  // Taken after the backslashes are converted, as the prefixes are matched with "/" only.
  const std::size_t prefix = linuxShape ? 1 : PrefixLength(text);
  // Collapse "//" pairs after the prefix, left to right, non-overlapping.
  std::size_t out = prefix;
  // The write position never passes the read position, so the text can be rewritten in place. Each
  // pair yields one "/" and is then skipped: "a//b" becomes "a/b", but "a///b" becomes "a//b".
  for (std::size_t in = prefix; in < text.size(); ++in) {
    text[out++] = text[in];
    if (text[in] == kSlash && in + 1 < text.size() && text[in + 1] == kSlash) ++in;
  }
  text.resize(out);
  const std::size_t n = text.size();
  // One trailing "/" goes, except after a drive's ":" and the Linux root, a real folder.
  if (n > 0 && text[n - 1] == kSlash) {
    // "C:/" keeps its slash because ":" stands before it, while "C:/a/" becomes "C:/a". A lone "/"
    // stays in the Linux shape and becomes empty in the Windows shape.
    if (linuxShape ? n > 1 : (n == 1 || text[n - 2] != u':')) text.pop_back();
  }
  // Starting after the prefix spares the drive's colon: "C:/a?b" becomes "C:/a_b". In the Linux
  // shape only the null unit is replaced.
  for (std::size_t i = prefix; i < text.size(); ++i) {
    char16_t& unit = text[i];
    if (linuxShape ? unit == 0 : IsWindowsIllegal(unit)) unit = u'_';
  }
}

kestor_ustring NormalizeAs(Units path, bool linuxShape) {
  kestor_ustring result(path.data(), path.size());
  NormalizeInPlace(result, linuxShape);
  return result;
}

// The parts of the Windows C runtime's path split.
struct PathParts {
  // Views into the split path. The folder keeps its separators and the extension its dot, so the
  // four parts in order spell the path again.
  Units drive;
  Units folder;
  Units name;
  Units extension;
};

enum PartMask : unsigned { kDrive = 1, kFolder = 2, kName = 4, kExtension = 8 };

// Size limits: the drive and names as the Windows runtime has them; the folder as long as a Linux
// path may be, so that deep folders still split.
constexpr std::size_t kMaxDrive = 2;
constexpr std::size_t kMaxFolder = PATH_MAX - 1;
constexpr std::size_t kMaxName = 255;
constexpr std::size_t kMaxExtension = 255;

// Nothing is split (all parts empty) when an asked-for part is longer than its limit.
void SplitParts(Units path, unsigned wanted, PathParts& parts) noexcept {
  // Splits "C:\d.x\a.tar.gz" into "C:", "\d.x\", "a.tar" and ".gz". The limits are tested only for
  // the parts in the mask, yet one failure empties all four, including parts that fit.
  const bool linuxShape = IsLinuxShape(path);
  Units rest = path;
  if (!linuxShape && path.size() >= 2 && path[1] == u':') {
    parts.drive = path.substr(0, 2);
    rest = path.substr(2);
  }
  std::size_t nameStart = 0;
  std::size_t dot = Units::npos;
  for (std::size_t i = 0; i < rest.size(); ++i) {
    if (IsSeparator(rest[i], linuxShape)) {
      nameStart = i + 1;
      // A dot seen before this separator belongs to a folder name and must not start the
      // extension.
      dot = Units::npos;
    } else if (rest[i] == u'.') {
      dot = i;
    }
  }
  parts.folder = rest.substr(0, nameStart);
  // Without a dot the extension begins at the end, which makes it empty and gives the name
  // everything after the last separator.
  if (dot == Units::npos) dot = rest.size();
  parts.name = rest.substr(nameStart, dot - nameStart);
  parts.extension = rest.substr(dot);
  const bool fits = ((wanted & kDrive) == 0 || parts.drive.size() <= kMaxDrive) &&
                    ((wanted & kFolder) == 0 || parts.folder.size() <= kMaxFolder) &&
                    ((wanted & kName) == 0 || parts.name.size() <= kMaxName) &&
                    ((wanted & kExtension) == 0 || parts.extension.size() <= kMaxExtension);
  if (!fits) parts = PathParts{};
}

kestor_ustring ToString(Units units) { return kestor_ustring(units.data(), units.size()); }

// Components between separators; empty components disappear.
std::vector<Units> SplitComponents(Units path) {
  const bool linuxShape = IsLinuxShape(path);
  std::vector<Units> components;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= path.size(); ++i) {
    // The end of the path counts as one more separator, so the last component is stored too;
    // testing it first keeps path[i] in range.
    if (i == path.size() || IsSeparator(path[i], linuxShape)) {
      if (i > start) components.push_back(path.substr(start, i - start));
      start = i + 1;
    }
  }
  return components;
}

bool IsDriveComponent(Units component) noexcept { return component.size() == 2 && component[1] == u':'; }

// Components joined by "/" in normal form: what joining them one by one with AppendPath gives,
// with the name rules of the shape the components came from.
kestor_ustring JoinComponents(const std::vector<Units>& components, bool leadingSlash, bool linuxShape) {
  kestor_ustring joined;
  for (Units component : components) {
    if (leadingSlash || !joined.empty()) joined.push_back(kSlash);
    joined.append(component);
  }
  NormalizeInPlace(joined, linuxShape);
  return joined;
}

// The base file path of the working-folder forms: the working folder with a file name.
kestor_ustring WorkingFolderBase() {
  kestor_ustring base = GetWorkingFolder();
  // MakeRelativePath and MakeAbsolutePath drop the last component of their base as a file name, so
  // a placeholder is added for them to drop instead of the folder itself.
  base.append(u"/dummy");
  return base;
}

}  // namespace

kestor_ustring NormalizePath(const kestor_ustring& path) { return NormalizeAs(path, IsLinuxShape(path)); }

kestor_ustring AppendPath(const kestor_ustring& folder, const kestor_ustring& name) {
  // The name comes back as it is here, without being normalised.
  if (folder.empty()) return name;
  const bool linuxShape = IsLinuxShape(folder);
  kestor_ustring joined;
  joined.reserve(folder.size() + name.size() + 1);
  joined.append(folder);
  if (!IsSeparator(folder.back(), linuxShape)) joined.push_back(kSlash);
  Units rest = name;
  // One leading separator of the name is dropped, since the join has already supplied it: "C:\a"
  // and "\b" give "C:/a/b". The folder's shape decides what counts as a separator in the name.
  if (!rest.empty() && IsSeparator(rest.front(), linuxShape)) rest.remove_prefix(1);
  joined.append(rest);
  NormalizeInPlace(joined, linuxShape);
  return joined;
}

kestor_ustring AppendExtension(const kestor_ustring& path, const kestor_ustring& extension) {
  if (extension.empty()) return path;
  kestor_ustring result;
  result.reserve(path.size() + extension.size() + 1);
  result.append(path);
  if (extension.front() != u'.') result.push_back(u'.');
  result.append(extension);
  return result;
}

kestor_ustring ConcatUtf8(const char* utf8, const kestor_ustring& text) {
  kestor_ustring result(utf8);
  result.append(text);
  return result;
}

kestor_ustring ToBackslashes(const kestor_ustring& path) { return path; }

kestor_ustring GetPathFolder(const kestor_ustring& path) {
  PathParts parts;
  SplitParts(path, kDrive | kFolder, parts);
  kestor_ustring joined = ToString(parts.drive);
  joined.append(parts.folder);
  // "C:\a\b.txt" gives "C:/a", and "C:\b.txt" gives "C:/" because the slash after a drive stays.
  NormalizeInPlace(joined, IsLinuxShape(path));
  return joined;
}

kestor_ustring GetPathDirectory(const kestor_ustring& path) {
  PathParts parts;
  SplitParts(path, kFolder, parts);
  // The drive is left out, so the folder of "C:\b.txt" is a lone separator that normalises to
  // empty text, whereas "/b.txt" gives "/". AbbreviatePath handles both outcomes.
  return NormalizeAs(parts.folder, IsLinuxShape(path));
}

kestor_ustring GetPathDrive(const kestor_ustring& path) {
  PathParts parts;
  SplitParts(path, kDrive, parts);
  return ToString(parts.drive);
}

kestor_ustring GetPathFileName(const kestor_ustring& path, bool withExtension) {
  PathParts parts;
  SplitParts(path, withExtension ? (kName | kExtension) : kName, parts);
  kestor_ustring result = ToString(parts.name);
  if (withExtension) result.append(parts.extension);
  return result;
}

kestor_ustring GetPathExtensionWithDot(const kestor_ustring& path) {
  PathParts parts;
  SplitParts(path, kExtension, parts);
  return ToString(parts.extension);
}

kestor_ustring GetFileExtension(const kestor_ustring& path) {
  // Normalising first removes a trailing separator, so "a.b/" yields "b" here, while
  // GetPathExtensionWithDot finds an empty extension there.
  const kestor_ustring normal = NormalizePath(path);
  const std::size_t dot = normal.rfind(u'.');
  if (dot == kestor_ustring::npos) return {};
  const std::size_t slash = normal.rfind(kSlash);
  // The last dot lies in a folder name, as in "/d.1/file".
  if (slash != kestor_ustring::npos && slash > dot) return {};
  return normal.substr(dot + 1);
}

kestor_ustring RemoveFileExtension(const kestor_ustring& path) {
  if (path.empty() || IsSeparator(path.back(), IsLinuxShape(path))) return path;
  const kestor_ustring fileName = GetPathFileName(path, true);
  const std::size_t dot = path.rfind(u'.');
  const std::size_t nameAt = path.rfind(fileName);
  // A dot at the very start of the file name does not begin an extension, so "/d/.profile" is
  // returned whole; a dot before the name belongs to a folder.
  if (dot == kestor_ustring::npos || nameAt == kestor_ustring::npos || dot <= nameAt) return path;
  return path.substr(0, dot);
}

kestor_ustring RemoveTrailingSeparator(const kestor_ustring& path) {
  if (path.empty() || !IsSeparator(path.back(), IsLinuxShape(path))) return path;
  return path.substr(0, path.size() - 1);
}

bool HasExtension(const kestor_ustring& path, const kestor_ustring& extension) {
  // The extension is given without its dot, and case is ignored: "txt" matches "A.TXT". An empty
  // extension matches a path that has none.
  return GetFileExtension(path).CompareNoCase(extension) == 0;
}

bool StartsWith(const kestor_ustring& prefix, const kestor_ustring& text) {
  return StartsWithUnits(text, prefix);
}

bool IsRelativePath(const kestor_ustring& path) {
  if (IsLinuxShape(path)) return false;
  if (path.find(u":\\") != kestor_ustring::npos || path.find(u":/") != kestor_ustring::npos) return false;
  return !StartsWithUnits(path, u"\\\\");
}

kestor_ustring MakeRelativePath(const kestor_ustring& baseFilePath, const kestor_ustring& targetPath) {
  if (baseFilePath.empty() || targetPath.empty()) return {};
  const std::vector<Units> base = SplitComponents(baseFilePath);
  const std::vector<Units> target = SplitComponents(targetPath);
  if (base.empty() || target.empty()) return {};
  // No relative path leads from one drive to another. The letters are compared exactly, so "c:"
  // and "C:" count as different drives.
  if (IsDriveComponent(base[0]) && IsDriveComponent(target[0]) && base[0][0] != target[0][0]) return {};
  std::size_t common = 0;
  while (common < base.size() && common < target.size() && base[common] == target[common]) ++common;
  // The base's last component is a file name and needs no step up. From "C:/a/b/f.x" to
  // "C:/a/c/g.y" two of four components are shared, so up is 4 - 2 - 1 = 1 and the result is
  // "../c/g.y". A negative count means the whole base, file name included, matched the target.
  const std::ptrdiff_t up = static_cast<std::ptrdiff_t>(base.size()) - static_cast<std::ptrdiff_t>(common) - 1;
  if (up < 0) return {};
  std::vector<Units> components;
  components.reserve(static_cast<std::size_t>(up) + 1 + target.size() - common);
  // With this every non-empty result starts with a dot, by which MakeAbsoluteFromWorkingFolder
  // recognises a relative path.
  if (up == 0) components.push_back(u".");
  for (std::ptrdiff_t i = 0; i < up; ++i) components.push_back(u"..");
  components.insert(components.end(), target.begin() + static_cast<std::ptrdiff_t>(common), target.end());
  return JoinComponents(components, false, IsLinuxShape(targetPath));
}

kestor_ustring MakeAbsolutePath(const kestor_ustring& baseFilePath, const kestor_ustring& relativePath) {
  if (baseFilePath.empty() || relativePath.empty()) return {};
  std::vector<Units> kept = SplitComponents(baseFilePath);
  const std::vector<Units> relative = SplitComponents(relativePath);
  if (kept.empty() || relative.empty()) return {};
  // Drops the base's file name: "C:/a/f.x" with "../b/g" keeps "C:" and "a", steps up to "C:",
  // then gives "C:/b/g".
  kept.pop_back();
  const bool hasDrive = !kept.empty() && IsDriveComponent(kept[0]);
  for (Units component : relative) {
    if (component == u".") continue;
    if (component == u"..") {
      // A step above the root or above the drive fails with empty text; the drive component itself
      // is never popped.
      if (kept.empty() || (hasDrive && kept.size() == 1)) return {};
      kept.pop_back();
    } else {
      kept.push_back(component);
    }
  }
  if (kept.empty()) return {};
  // A drive must come first in the result, so the leading slash is added only when there is none.
  return JoinComponents(kept, !hasDrive, IsLinuxShape(baseFilePath));
}

kestor_ustring GetWorkingFolder() {
  char buffer[PATH_MAX];
  // Fails, among other cases, when the folder's path and its terminating null do not fit the
  // buffer; the caller then gets empty text.
  if (::getcwd(buffer, sizeof buffer) == nullptr) return {};
  return kestor_ustring::FromUtf8(buffer);
}

bool SetWorkingFolder(const kestor_ustring& path) {
  // An empty path succeeds without changing anything. chdir acts on the whole process, so it also
  // moves the base of the two working-folder conversions below.
  return path.empty() || ::chdir(path.ToUtf8().c_str()) == 0;
}

kestor_ustring MakeAbsoluteFromWorkingFolder(const kestor_ustring& path) {
  if (path.empty()) return {};
  // Only a leading dot marks a path as relative here; "a/b" is returned unchanged.
  if (path.front() != u'.') return path;
  return MakeAbsolutePath(WorkingFolderBase(), path);
}

kestor_ustring MakeRelativeToWorkingFolder(const kestor_ustring& path) {
  if (path.empty()) return {};
  if (path.front() == u'.') return path;
  // With "/w/p" as the working folder, "/w/p/a" becomes "./a".
  return MakeRelativePath(WorkingFolderBase(), path);
}

int ComparePaths(const kestor_ustring& pathA, const kestor_ustring& pathB, bool caseSensitive) {
  // Each path is normalised by its own shape, so "C:\a\" and "C:/a" compare equal.
  const kestor_ustring a = NormalizePath(pathA);
  const kestor_ustring b = NormalizePath(pathB);
  return caseSensitive ? a.Compare(b) : a.CompareNoCase(b);
}

int ComparePathsNoCase(const kestor_ustring& pathA, const kestor_ustring& pathB) {
  return ComparePaths(pathA, pathB, false);
}

bool IsFileInFolder(const kestor_ustring& folder, const kestor_ustring& path) {
  // The folder is compared as given with a normalised one, so it must already be in normal form,
  // without a trailing slash. Files in subfolders do not count.
  return IsRegularFile(path) && GetPathFolder(path) == folder;
}

namespace {
constexpr char16_t kBrackets[] = u"[]";
}  // namespace

bool IsBracketed(const kestor_ustring& text) {
  const kestor_ustring trimmed = text.Trimmed();
  // The size test comes first, so front and back are never asked of empty text.
  return trimmed.size() > 1 && trimmed.front() == kBrackets[0] && trimmed.back() == kBrackets[1];
}

kestor_ustring AddBrackets(const kestor_ustring& text) {
  if (IsBracketed(text)) return text;
  kestor_ustring result(1, kBrackets[0]);
  result.append(text.Trimmed());
  result.push_back(kBrackets[1]);
  return result;
}

kestor_ustring StripBrackets(const kestor_ustring& text) {
  if (!IsBracketed(text)) return text;
  const kestor_ustring trimmed = text.Trimmed();
  // Removes one pair only: "[[a]]" becomes "[a]".
  return trimmed.substr(1, trimmed.size() - 2);
}

kestor_ustring AbbreviatePath(const kestor_ustring& path, int32_t budget) {
  if (budget <= 0) return {};
  const auto length = [](const kestor_ustring& text) { return static_cast<int64_t>(text.size()); };
  kestor_ustring name = GetPathFileName(path, true);
  kestor_ustring drive = GetPathDrive(path);
  kestor_ustring folder = GetPathDirectory(path);
  // The opening slashes move into the drive text, which is kept ahead of folder and name, and must
  // do so before the room is measured.
  if (StartsWithUnits(folder, u"//")) {
    drive.append(u"//");
    folder.erase(0, 2);
  }
  if (!folder.empty() && folder.front() == kSlash) {
    drive.push_back(kSlash);
    folder.erase(0, 1);
  } else if (folder.empty()) {
    drive.push_back(kSlash);
  }

  const int64_t room = budget - length(drive);
  // Signed on purpose: a name longer than the room makes this negative, and then even an empty
  // folder enters the loop and becomes "...".
  const int64_t folderRoom = room - length(name);
  // Drops middle folders from the left. With "C:\alpha\beta\gamma\f.txt" and a budget of 20, the
  // folder may take 20 - 3 - 5 = 12 units: "alpha/beta/gamma" (16) becomes "alpha/.../gamma" (15),
  // then "alpha/gamma", then ".../gamma" (9). The result is "C:/.../gamma/f.txt", 18 units.
  while (length(folder) > folderRoom) {
    folder.Replace(u".../", u"");
    const std::size_t first = folder.find(kSlash);
    if (first == kestor_ustring::npos) {
      folder = u"...";
      break;
    }
    const std::size_t second = folder.find(kSlash, first + 1);
    if (second == kestor_ustring::npos) {
      // One separator left: keep its last part, or give up when that was done already.
      if (StartsWithUnits(folder, u"...")) {
        folder = u"...";
        break;
      }
      folder = u"..." + folder.substr(first);
      continue;
    }
    folder.replace(first + 1, second - first - 1, u"...");
  }
  if (length(folder) > folderRoom) {
    // The room counts the "/" that joins folder and name, or a cut name would never fit.
    const int64_t left = room - length(folder) - 1;
    if (left < 3) {
      name.clear();
    } else {
      // With "C:/a/longfilename.txt" and a budget of 15, the room is 12 and left is 12 - 3 - 1 =
      // 8, so five units of the name and the dots remain: "C:/.../longf...".
      name = name.substr(0, static_cast<std::size_t>(left - 3)) + u"...";
    }
    // Below four units of room not even "..." and its slash fit, so only the drive text is left.
    if (length(folder) + 1 + length(name) > room) folder.clear();
  }
  kestor_ustring result = drive + AppendPath(folder, name);
  // Whatever is still too long gives way to the drive text, itself cut if need be, so the result
  // never exceeds the budget.
  if (length(result) > budget) return drive.substr(0, static_cast<std::size_t>(budget));
  return result;
}

bool IsDigitChar(char16_t unit) noexcept { return IsAsciiDigit(unit); }

}  // namespace kestor::utils
