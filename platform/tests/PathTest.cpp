/*
 * Checks path functions that work on text under two sets of rules. A path that begins with "/"
 * follows Linux rules, where a backslash or a colon is part of a name. Other paths follow Windows
 * rules, where backslashes become slashes and characters not allowed in names become "_". Tables
 * of inputs and results cover the text rules, while the tests for the working folder and for files
 * in a folder create real folders under /tmp and remove them again. The working folder belongs to
 * the whole process, so its test puts the old one back.
 */
#include "Path.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace path_test {

using kestor::utils::kestor_ustring;
using namespace kestor::utils;

struct TextCase {
  kestor_ustring input;
  kestor_ustring expected;
};

TEST(PathNormalize, WindowsAndLinuxShapes) {
  const TextCase cases[] = {
      {"", ""},
      {"a//b", "a/b"},
      {"a///b", "a//b"},  // one pass over non-overlapping pairs
      {"C:/", "C:/"},
      {"file://x//y", "file://x/y"},
      {"C:\\Temp\\", "C:/Temp"},
      {"C:\\", "C:/"},
      {"C:", "C:"},
      {"C:a\\b", "C:a/b"},
      {"\\\\server\\share", "//server/share"},
      {"\\", ""},
      {"http://host:8080/a", "http://host_8080/a"},
      {"file:///C:/a", "file:///C_/a"},
      {"https://host/a", "https_/host/a"},  // not a known prefix
      {"smb://srv//x", "smb://srv/x"},
      {"ms-appx:///a//b", "ms-appx:///a/b"},
      {"a<b>|c?*\"d", "a_b__c___d"},
      {"a\tb\x1f", "a_b_"},
      // Paths that begin with "/" are Linux paths: names keep what Linux allows.
      {"/", "/"},
      {"//", "/"},
      {"/home/u/a:b*?<>|\"\\c", "/home/u/a:b*?<>|\"\\c"},
      {"/a//b/", "/a/b"},
      {"/x\ty", "/x\ty"},
      {"//server/x", "//server/x"},
      {"/:/", "/:"},  // no drive rule in a Linux path
  };
  for (const TextCase& c : cases) EXPECT_EQ(NormalizePath(c.input), c.expected) << c.input;
  // The length is given because the text holds a zero unit, at which a plain literal would end.
  // Zero is replaced even under Linux rules, since a Linux name cannot contain it.
  EXPECT_EQ(NormalizePath(kestor_ustring(u"/a\0b", 4)), kestor_ustring(u"/a_b"));
}

TEST(PathJoin, AppendPathAndExtension) {
  // The folder decides which rules hold for the joined path. Behind "C:/a/" the name "\b" loses
  // its backslash and one slash remains, while behind "/home/u" the name "\x" keeps it as a
  // character. Likewise "b:c" becomes "b_c" in a Windows folder, but "a:b" stays as it is in a
  // Linux one.
  const struct {
    kestor_ustring folder, name, expected;
  } appends[] = {
      {"", "a/b", "a/b"},
      {"", "a\\b", "a\\b"},  // an empty folder gives the name as it is
      {"C:/", "/x", "C:/x"},
      {"C:/a/", "\\b", "C:/a/b"},
      {"C:/a", "b", "C:/a/b"},
      {"C:\\a\\", "b:c", "C:/a/b_c"},
      {"/", "x", "/x"},
      {"/home/u", "/x", "/home/u/x"},
      {"/home/u", "a:b", "/home/u/a:b"},
      {"/home/u", "\\x", "/home/u/\\x"},
  };
  for (const auto& c : appends) EXPECT_EQ(AppendPath(c.folder, c.name), c.expected) << c.folder << " + " << c.name;

  EXPECT_EQ(AppendExtension("a", "txt"), "a.txt");
  // The dot is added when it is missing and not doubled when it is there.
  EXPECT_EQ(AppendExtension("a", ".txt"), "a.txt");
  EXPECT_EQ(AppendExtension("a", ""), "a");
  EXPECT_EQ(AppendExtension("C:\\x", "y"), "C:\\x.y");  // not normalised
  EXPECT_EQ(ConcatUtf8("/", "name"), "/name");
  EXPECT_EQ(ConcatUtf8("\xc3\xa9/", "x"), kestor_ustring(u"\u00e9/x"));
  // A Linux path is left alone, since backslashes would turn it into a single name.
  EXPECT_EQ(ToBackslashes("/usr/lib/libx.so"), "/usr/lib/libx.so");
}

TEST(PathSplit, PartsOfWindowsAndLinuxPaths) {
  // The folder keeps the drive and the directory does not. The extension begins at the last dot,
  // so "f.tar.gz" splits into "f.tar" and ".gz", and ".config" is extension throughout. In
  // "/a\b.c" the backslash belongs to the name, which leaves "/" as the folder.
  const struct {
    kestor_ustring path, folder, directory, drive, name, fullName, extension;
  } cases[] = {
      {"C:/a/b/c.txt", "C:/a/b", "/a/b", "C:", "c", "c.txt", ".txt"},
      {"C:\\a\\b\\c.txt", "C:/a/b", "/a/b", "C:", "c", "c.txt", ".txt"},
      {"C:/x.txt", "C:/", "", "C:", "x", "x.txt", ".txt"},
      {"name.txt", "", "", "", "name", "name.txt", ".txt"},
      {"a.b/file", "a.b", "a.b", "", "file", "file", ""},
      {"a\\b\\.config", "a/b", "a/b", "", "", ".config", ".config"},
      {"/home/u/f.tar.gz", "/home/u", "/home/u", "", "f.tar", "f.tar.gz", ".gz"},
      {"/f", "/", "/", "", "f", "f", ""},
      {"/a\\b.c", "/", "/", "", "a\\b", "a\\b.c", ".c"},
      {"/:x", "/", "/", "", ":x", ":x", ""},  // no drive in a Linux path
  };
  for (const auto& c : cases) {
    EXPECT_EQ(GetPathFolder(c.path), c.folder) << c.path;
    EXPECT_EQ(GetPathDirectory(c.path), c.directory) << c.path;
    EXPECT_EQ(GetPathDrive(c.path), c.drive) << c.path;
    EXPECT_EQ(GetPathFileName(c.path, false), c.name) << c.path;
    EXPECT_EQ(GetPathFileName(c.path, true), c.fullName) << c.path;
    EXPECT_EQ(GetPathExtensionWithDot(c.path), c.extension) << c.path;
  }
}

TEST(PathSplit, OverlongPartsAreNotSplit) {
  const kestor_ustring longName(300, u'n');
  const kestor_ustring path = "C:/dir/" + longName + ".txt";
  // The 300 units are too long for a name part. Asking for the name fails, but the functions below
  // that do not ask for it still get their parts.
  EXPECT_EQ(GetPathFileName(path, true), "");  // every asked-for part goes empty
  EXPECT_EQ(GetPathFileName(path, false), "");
  EXPECT_EQ(GetPathExtensionWithDot(path), ".txt");  // the name was not asked for
  EXPECT_EQ(GetPathFolder(path), "C:/dir");
  // Folders deeper than 255 units still split: Linux paths are longer than Windows ones.
  kestor_ustring deep = "/tmp";
  // Forty steps of seven units on top of "/tmp" make 284 units, which is past 255.
  for (int i = 0; i < 40; ++i) deep = AppendPath(deep, "folder");
  EXPECT_EQ(GetPathFolder(AppendPath(deep, "f.txt")), deep);
}

TEST(PathExtension, GetRemoveAndCompare) {
  // Here the extension comes without its dot and in its own case. The backslash decides again:
  // "a\b.c\d" ends in the name "d", which has no dot, while "/a/b.c\d" ends in the name "b.c\d"
  // with the extension "c\d".
  const TextCase extensions[] = {
      {"C:/a.b/file", ""}, {"file.TXT", "TXT"}, {"archive.tar.gz", "gz"}, {"name.", ""},
      {"a\\b.c\\d", ""},   {"/a/b.c\\d", "c\\d"},
  };
  for (const TextCase& c : extensions) EXPECT_EQ(GetFileExtension(c.input), c.expected) << c.input;

  // A dot at the start of a name does not begin an extension here, so ".config" and "d/.git" stay
  // whole, although GetPathExtensionWithDot treats ".config" as an extension. One extension is
  // removed per call: "/x/a.b.c" becomes "/x/a.b".
  const TextCase removals[] = {
      {"a.txt", "a"},        {".config", ".config"},   {"dir/", "dir/"}, {"dir\\", "dir\\"},
      {"C:/a.b/file", "C:/a.b/file"}, {"/x/a.b.c", "/x/a.b"}, {"", ""},  {"d/.git", "d/.git"},
  };
  for (const TextCase& c : removals) EXPECT_EQ(RemoveFileExtension(c.input), c.expected) << c.input;

  EXPECT_EQ(RemoveTrailingSeparator("a/b/"), "a/b");
  EXPECT_EQ(RemoveTrailingSeparator("a\\"), "a");
  // One separator is removed per call.
  EXPECT_EQ(RemoveTrailingSeparator("a//"), "a/");
  EXPECT_EQ(RemoveTrailingSeparator("/a\\"), "/a\\");  // a name character in a Linux path
  EXPECT_TRUE(HasExtension("x/Model.SKP", "skp"));
  // The last extension counts, and case does not, as the line above shows.
  EXPECT_FALSE(HasExtension("x/model.skp.bak", "skp"));
  // The prefix is the first argument and the text the second. A prefix longer than the text does
  // not match.
  EXPECT_TRUE(StartsWith("", "abc"));
  EXPECT_TRUE(StartsWith("ab", "abc"));
  EXPECT_FALSE(StartsWith("abcd", "abc"));
}

TEST(PathRelative, IsRelativePath) {
  EXPECT_TRUE(IsRelativePath("a/b"));
  EXPECT_TRUE(IsRelativePath("."));
  // A drive without a separator behind it still depends on the current folder of that drive.
  EXPECT_TRUE(IsRelativePath("C:a"));
  EXPECT_FALSE(IsRelativePath("C:/a"));
  EXPECT_FALSE(IsRelativePath("C:\\a"));
  EXPECT_FALSE(IsRelativePath("\\\\srv\\x"));
  EXPECT_FALSE(IsRelativePath("/home/u"));  // absolute on Linux
}

TEST(PathRelative, MakeRelativeAndAbsolute) {
  // The base stands for a file, so its last part is dropped first. From "C:/a/b/f.txt" the folder
  // "C:/a/b" is left. It shares "C:/a" with the target, so one step up and the rest give
  // "../c/d.txt". A target in the same folder gets "./" in front. Different drives have no
  // relative form, not even when just the case of the letter differs.
  const struct {
    kestor_ustring base, target, expected;
  } relatives[] = {
      {"C:/a/b/f.txt", "C:/a/c/d.txt", "../c/d.txt"},
      {"C:/a/f.txt", "C:/a/d.txt", "./d.txt"},
      {"C:\\a\\f.txt", "C:/a", "."},
      {"C:/a/b", "C:/a/b/c", ""},  // the base counts as a file
      {"c:/a/f", "C:/a/g", ""},    // drive letters compare by unit
      {"C:/a/f", "D:/a/g", ""},
      {"", "C:/x", ""},
      {"/", "/x", ""},
      {"/home/u/f", "/home/v/a:b", "../v/a:b"},
      {"/srv/a\\b/f", "/srv/a\\b/g", "./g"},  // "\" is part of the name
  };
  for (const auto& c : relatives) {
    EXPECT_EQ(MakeRelativePath(c.base, c.target), c.expected) << c.base << " -> " << c.target;
  }

  // The base is a file here too: "/home/u/x" with "../y" drops "x", goes up to "/home" and gives
  // "/home/y". Steps of "." are skipped. The relative part does not begin with "/", so its
  // backslash separates folders even under a Linux base. A ".." that would remove the root or the
  // drive makes the call fail.
  const struct {
    kestor_ustring base, relative, expected;
  } absolutes[] = {
      {"C:/a/b/x", "../c/y.txt", "C:/a/c/y.txt"},
      {"/home/u/x", "../y", "/home/y"},
      {"C:/a/x", "./b/./c", "C:/a/b/c"},
      {"C:/a/x", "../../y", ""},  // only the drive would be left to remove
      {"/a/x", "../../y", ""},
      {"/a/x", "..", ""},
      {"/home/u/x", "..\\w", "/home/w"},
      {"/home/u/x", "a:b", "/home/u/a:b"},
      {"", "a", ""},
  };
  for (const auto& c : absolutes) {
    EXPECT_EQ(MakeAbsolutePath(c.base, c.relative), c.expected) << c.base << " + " << c.relative;
  }
}

TEST(PathRelative, WorkingFolder) {
  const kestor_ustring original = GetWorkingFolder();
  ASSERT_FALSE(original.empty());
  // mkdtemp writes the final name over the X characters, so this has to be a writable array, and
  // the folder text is taken from it afterwards.
  char pattern[] = "/tmp/pd-path-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const kestor_ustring folder(pattern);

  EXPECT_TRUE(SetWorkingFolder(""));
  EXPECT_FALSE(SetWorkingFolder(AppendPath(folder, "missing")));
  ASSERT_TRUE(SetWorkingFolder(folder));
  EXPECT_EQ(GetWorkingFolder(), folder);
  EXPECT_EQ(MakeAbsoluteFromWorkingFolder("./a/b"), AppendPath(folder, "a/b"));
  // The working folder counts as a folder and not as a file, so one step up leads to its parent.
  EXPECT_EQ(MakeAbsoluteFromWorkingFolder("../x"), AppendPath(GetPathFolder(folder), "x"));
  // Without "./" or "../" in front, the path is returned as it came.
  EXPECT_EQ(MakeAbsoluteFromWorkingFolder("rel/x"), "rel/x");
  EXPECT_EQ(MakeAbsoluteFromWorkingFolder(""), "");
  EXPECT_EQ(MakeRelativeToWorkingFolder(AppendPath(folder, "sub/f")), "./sub/f");
  // The folder lies two levels below the root, so two steps up are needed.
  EXPECT_EQ(MakeRelativeToWorkingFolder("/elsewhere/f"), AppendPath("../..", "elsewhere/f"));
  EXPECT_EQ(MakeRelativeToWorkingFolder("./kept"), "./kept");

  // The old folder comes back before the temporary one is removed, so the process does not remain
  // in a deleted folder.
  EXPECT_TRUE(SetWorkingFolder(original));
  ::rmdir(pattern);
}

TEST(PathCompare, NormalisedAndCaseFolded) {
  // Both sides are normalised first, which evens out backslashes and the slash at the end. The
  // last argument says whether case counts.
  EXPECT_EQ(ComparePaths("C:\\A\\", "c:/a", false), 0);
  EXPECT_NE(ComparePaths("C:\\A\\", "c:/a", true), 0);
  EXPECT_EQ(ComparePaths("C:\\a\\", "C:/a", true), 0);
  EXPECT_LT(ComparePathsNoCase("a/B", "a/c"), 0);
  EXPECT_GT(ComparePathsNoCase("a/c", "A/b"), 0);

  char pattern[] = "/tmp/pd-path-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const kestor_ustring folder(pattern);
  const kestor_ustring file = AppendPath(folder, "f.txt");
  std::ofstream(file.ToUtf8()) << "x";
  // The file must exist, and its folder part must equal the given folder unit by unit, so a slash
  // at the end is enough to fail.
  EXPECT_TRUE(IsFileInFolder(folder, file));
  EXPECT_FALSE(IsFileInFolder(folder + u"/", file));  // exact text
  EXPECT_FALSE(IsFileInFolder(folder, AppendPath(folder, "missing.txt")));
  EXPECT_FALSE(IsFileInFolder(GetPathFolder(folder), folder));  // a folder is no file
  std::filesystem::remove_all(pattern);
}

TEST(PathBrackets, IsAddStrip) {
  // Blanks around the brackets are ignored when looking for them and go away together with them.
  EXPECT_EQ(StripBrackets(" [x] "), "x");
  EXPECT_EQ(StripBrackets(" x "), " x ");  // not bracketed: unchanged, not trimmed
  // Blanks are trimmed before the brackets go on, and a text that already has brackets does not
  // get a second pair.
  EXPECT_EQ(AddBrackets(" x "), "[x]");
  EXPECT_EQ(AddBrackets("[y]"), "[y]");
  EXPECT_TRUE(IsBracketed("[]"));
  // One character cannot be both the opening and the closing bracket, so two are the least.
  EXPECT_FALSE(IsBracketed("["));
  EXPECT_FALSE(IsBracketed("[x"));
  EXPECT_EQ(StripBrackets("[]"), "");
}

TEST(PathAbbreviate, ShortensFolderThenName) {
  // The budget counts units. Within 25, "C:/.../delta/file.txt" takes 21, and keeping "gamma/" as
  // well would need 27. When no folder fits, the name is cut and ends in "...": with 12, seven go
  // to "C:/.../" and three to the dots, which leaves "ve". With 9 the name is dropped, and with 5
  // even "C:/...", which needs six, is too long.
  const struct {
    kestor_ustring path;
    int32_t budget;
    kestor_ustring expected;
  } cases[] = {
      {"C:/a/b/file.txt", 0, ""},
      {"C:/a/b/file.txt", 100, "C:/a/b/file.txt"},
      {"C:/alpha/beta/gamma/delta/file.txt", 25, "C:/.../delta/file.txt"},
      {"/home/user/projects/model/file.txt", 20, "/.../model/file.txt"},
      {"C:/a/verylongfilename.txt", 12, "C:/.../ve..."},
      {"C:/a/verylongfilename.txt", 11, "C:/.../v..."},
      {"C:/a/verylongfilename.txt", 9, "C:/..."},  // no room for 3 units of name
      {"C:/a/verylongfilename.txt", 5, "C:/"},
      {"C:/a/verylongfilename.txt", 2, "C:"},  // not even the drive text fits
      {"C:/...a/b/name.txt", 8, "C:/..."},       // a folder left as "..." ends the shortening
  };
  for (const auto& c : cases) {
    const kestor_ustring shortened = AbbreviatePath(c.path, c.budget);
    EXPECT_EQ(shortened, c.expected) << c.path << " in " << c.budget;
    EXPECT_LE(shortened.GetLength(), c.budget);
  }
}

TEST(PathDigits, AsciiOnly) {
  EXPECT_TRUE(IsDigitChar(u'0'));
  EXPECT_TRUE(IsDigitChar(u'9'));
  EXPECT_FALSE(IsDigitChar(u'a'));
  // Arabic-Indic and full-width zero are digits in Unicode but are not accepted here.
  EXPECT_FALSE(IsDigitChar(u'\u0660'));
  EXPECT_FALSE(IsDigitChar(u'\uff10'));
}

}  // namespace path_test
