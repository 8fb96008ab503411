/*
 * Checks the archive code of kestor::zip against real files in a temporary folder. The fixture
 * prepares a small source folder; tests pack it with Zipper or ZipFolder, or craft an archive
 * entry by entry, and then look at names, contents and return values after unpacking with
 * Unzipper, UnzipAll or UnzipEntry. A Zipper replaces its target on Close or destruction, so the
 * archive is inspected after that point. Others cover links, paths leading out of the folder, size
 * limits and damaged input, where failure must also leave nothing wrong behind. Gzip inflation and
 * the CRC are tested at the end.
 */
#include "ZipPackage.h"

#include "FileSystem.h"
#include "XmlTestSupport.h"
#include "ZipTestSupport.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace zip_test {

using kestor::utils::kestor_ustring;
using kestor::zip::Unzipper;
using kestor::zip::Zipper;
using ziptest::CraftedEntry;

// Paths are put together as UTF-8 std::string here, while the archive calls take kestor_ustring.
kestor_ustring U(const std::string& utf8) { return kestor_ustring::FromUtf8String(utf8); }

// The order in which a folder is listed is not fixed, so names are compared sorted. The argument
// is a copy, which leaves the caller's list as it was.
std::vector<std::string> Sorted(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  return names;
}

// For zlib, 31 is the largest window, 15, plus 16 to ask for a gzip header and trailer. Passing
// plain 15 gives a zlib wrapper, which one test uses as a block that is not gzip.
std::vector<unsigned char> Gzip(const std::string& data, int windowBits = 31) {
  z_stream stream{};
  EXPECT_EQ(deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY), Z_OK);
  // deflateBound gives the worst-case size for this stream, so the single deflate call below can
  // finish without a second buffer.
  std::vector<unsigned char> out(deflateBound(&stream, data.size()) + 32);
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = out.data();
  stream.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

// The month counts from 0, as in std::tm, so 5 is June; ZipDateFields uses the same count.
std::time_t LocalTimeOf(int year, int month, int day, int hour, int minute, int second) {
  std::tm fields{};
  fields.tm_year = year - 1900;
  fields.tm_mon = month;
  fields.tm_mday = day;
  fields.tm_hour = hour;
  fields.tm_min = minute;
  fields.tm_sec = second;
  // Lets mktime find out whether daylight saving applied on that day; a fixed value could move the
  // result by an hour.
  fields.tm_isdst = -1;
  return std::mktime(&fields);
}

void SetModifiedTime(const std::string& path, std::time_t time) {
  // The first entry is the access time, the second the modification time.
  const timespec times[2] = {{time, 0}, {time, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

std::time_t ModifiedTime(const std::string& path) {
  struct stat status {};
  EXPECT_EQ(::stat(path.c_str(), &status), 0);
  return status.st_mtime;
}

// Gives each test a fresh folder holding two files, one directly in it and one in a subfolder,
// which is the least that shows how folder parts of names are treated.
class XmlZipTest : public TempFolderTest {
 protected:
  // The base class goes first because Folder() is needed for the paths below.
  void SetUp() override {
    TempFolderTest::SetUp();
    source_ = Folder() + "/folder";
    std::filesystem::create_directories(source_ + "/sub");
    WriteFile(source_ + "/a.xml", "<a/>");
    WriteFile(source_ + "/sub/b.png", std::string(70000, 'b'));  // more than one copy block
  }

  // Archive and output lie beside source_, not in it, so packing source_ does not pick them up.
  std::string Zip() const { return Folder() + "/out.zip"; }
  std::string Out() const { return Folder() + "/out"; }

  // Has no trailing slash, so source_ + ".zip" names an archive beside the folder.
  std::string source_;
};

TEST_F(XmlZipTest, FolderEntriesAreNamedRelativeToTheBaseFolder) {
  {
    // With false as third argument a new archive is started; with true entries are added to the
    // one already there.
    Zipper zipper(U(Zip()), U(source_), false);
    ASSERT_TRUE(zipper.AddFolder(U(source_), true));
    ASSERT_TRUE(zipper.Close());
  }
  EXPECT_EQ(Sorted(ziptest::UnzipNames(Zip())), (std::vector<std::string>{"a.xml", "sub/b.png"}));
  // Starts at -1 so that a run that sets no exit code fails the check.
  int exitCode = -1;
  ziptest::RunUnzip("-t", Zip(), exitCode);
  EXPECT_EQ(exitCode, 0);

  EXPECT_EQ(kestor::zip::UnzipAll(U(Zip()), U(Out())), 2);
  EXPECT_EQ(ReadFile(Out() + "/a.xml"), "<a/>");
  EXPECT_EQ(ReadFile(Out() + "/sub/b.png"), std::string(70000, 'b'));

  // Without keep-folders only the file names; a file outside the base keeps its folder part,
  // made relative.
  {
    // The base is now the subfolder, which puts a.xml outside it. AddFolder drops the folder parts
    // and gives a.xml and b.png, and AddFile then adds a.xml a second time under its full path.
    Zipper zipper(U(Zip()), U(source_ + "/sub"), false);
    ASSERT_TRUE(zipper.AddFolder(U(source_), false));
    ASSERT_TRUE(zipper.AddFile(U(source_ + "/a.xml"), true));
    ASSERT_TRUE(zipper.Close());
  }
  // The name expected in the archive is the absolute path without its leading slash.
  const std::string outside = (source_ + "/a.xml").substr(1);
  EXPECT_EQ(Sorted(ziptest::UnzipNames(Zip())), Sorted({"a.xml", "b.png", outside}));
}

TEST_F(XmlZipTest, ZipFolderWritesBesideTheFolderAndAppends) {
  // The trailing slash does not change the archive's name, which is still sub.zip beside the
  // folder. The entry is sub/b.png because names are relative to source_.
  ASSERT_TRUE(kestor::zip::ZipFolder(U(source_ + "/sub/"), U(source_), false, true));
  EXPECT_EQ(ziptest::UnzipNames(source_ + "/sub.zip"), (std::vector<std::string>{"sub/b.png"}));

  // Appending to a path without a file creates the archive; appending again adds to it.
  {
    Zipper zipper(U(Zip()), U(source_), true);
    ASSERT_TRUE(zipper.IsOpen());
    // This overload takes its size from the vector, so the 1 is the compression level; in the text
    // overload used below, size and level are separate arguments.
    ASSERT_TRUE(zipper.AddBuffer(u"one.txt", std::vector<unsigned char>{'1'}, 1));
    ASSERT_TRUE(zipper.Close());
  }
  {
    Zipper zipper(U(Zip()), U(source_), true);
    // 3 is accepted as a level, while 4 is refused further down.
    ASSERT_TRUE(zipper.AddBuffer(u"two.txt", "22", 2, 3));
    ASSERT_TRUE(zipper.Close());
  }
  EXPECT_EQ(Sorted(ziptest::UnzipNames(Zip())), (std::vector<std::string>{"one.txt", "two.txt"}));

  Zipper zipper(U(Zip()), U(source_), false);
  EXPECT_FALSE(zipper.AddBuffer(u"x", "x", 1, 4));   // no such level
  EXPECT_FALSE(zipper.AddBuffer(u"", "x", 1, 0));    // no name
  EXPECT_FALSE(zipper.AddFile(U(source_ + "/missing.txt"), false));
}

TEST_F(XmlZipTest, ExcludedPathsIgnoreCase) {
  // One path in Windows spelling and one for a file that exists, both in other letter case than
  // the paths they have to match.
  const std::set<kestor_ustring> excluded = {u"C:\\Data\\A.XML", U(source_ + "/SUB/B.PNG")};
  Zipper zipper(U(Zip()), U(source_), false, excluded);
  // Backslash and slash count as the same separator, and case is ignored.
  EXPECT_TRUE(zipper.IsExcluded(u"c:/data/a.xml"));
  EXPECT_FALSE(zipper.IsExcluded(u"c:/data/b.xml"));
  ASSERT_TRUE(zipper.AddFolder(U(source_), true));
  ASSERT_TRUE(zipper.Close());
  // Only b.png is left out. The other excluded path also ends in A.XML, but whole paths are
  // compared, so the a.xml of this folder stays.
  EXPECT_EQ(ziptest::UnzipNames(Zip()), (std::vector<std::string>{"a.xml"}));
}

TEST_F(XmlZipTest, FolderOfEmptyFoldersGivesAnEmptyArchive) {
  const std::string empty = Folder() + "/empty";
  std::filesystem::create_directories(empty + "/x/y");
  Zipper zipper(U(Zip()), U(empty), false);
  ASSERT_TRUE(zipper.AddFolder(U(empty), true));
  ASSERT_TRUE(zipper.Close());
  // 0 is also what a failed extraction returns, so it is the successful Close above that tells an
  // empty archive from a broken one.
  EXPECT_EQ(kestor::zip::UnzipAll(U(Zip()), U(Out())), 0);
}

TEST_F(XmlZipTest, FolderEntriesReadOnlyEntriesAndLongNames) {
  // The name is 325 characters long in all, though each of its two parts stays below the usual
  // limit of 255 for one file name.
  const std::string longName = std::string(200, 'd') + "/" + std::string(120, 'f') + ".txt";
  // The third value of an entry holds its file attributes; 0x01 marks ro.txt as read-only.
  ziptest::WriteCraftedZip(Zip(), {{"sub/", ""}, {"ro.txt", "fixed", 0x01}, {longName, "long"}});
  // The folder entry counts as extracted too, which makes 3 with the two files.
  ASSERT_EQ(kestor::zip::UnzipAll(U(Zip()), U(Out())), 3);
  EXPECT_TRUE(std::filesystem::is_directory(Out() + "/sub"));
  EXPECT_EQ(ReadFile(Out() + "/" + longName), "long");
  EXPECT_FALSE(kestor::utils::IsWritable(U(Out() + "/ro.txt")));
  EXPECT_EQ(ReadFile(Out() + "/ro.txt"), "fixed");
  // The read-only file is not replaced by a second extraction.
  EXPECT_EQ(kestor::zip::UnzipAll(U(Zip()), U(Out())), 0);
}

TEST_F(XmlZipTest, EntriesLeadingOutOfTheFolderAreRefused) {
  // The output is nested one level deeper so that an entry climbing one step would land in Out(),
  // where the tree listing below would show it.
  const std::string inner = Out() + "/inner";
  // Covers climbing at the start and from within a path, absolute paths and drive letters, with
  // both kinds of slash.
  for (const char* name : {"../x.txt", "/x.txt", "..\\x.txt", "a/../../x.txt", "C:/x.txt", "a\\..\\..\\x.txt"}) {
    SCOPED_TRACE(name);
    ziptest::WriteCraftedZip(Zip(), {{"ok.txt", "ok"}, {name, "evil"}});
    // One refused entry makes the whole result 0, even though ok.txt has already been written.
    EXPECT_EQ(kestor::zip::UnzipAll(U(Zip()), U(inner)), 0);
    Unzipper unzipper(U(Zip()), U(inner));
    // Asking for the entry by name is refused just as extracting all of them is.
    EXPECT_FALSE(unzipper.ExtractEntry(U(name)));
    // Entries before the refused one stay; nothing lands next to the output folder.
    EXPECT_EQ(ziptest::TreeOf(Out()), (std::vector<std::string>{"inner", "inner/ok.txt"}));
    EXPECT_FALSE(Exists(Folder() + "/x.txt"));
  }
}

// Links planted in an existing output folder: at an entry's file (a symbolic and a hard link to a
// file of the user) and at a folder on an entry's way.
TEST_F(XmlZipTest, ExtractionDoesNotWriteThroughLinks) {
  const std::string victim = Folder() + "/victim";
  std::filesystem::create_directories(victim);
  WriteFile(victim + "/file.txt", "mine");
  std::filesystem::create_directories(Out() + "/deep");
  std::filesystem::create_symlink(victim + "/file.txt", Out() + "/doc.xml");
  std::filesystem::create_hard_link(victim + "/file.txt", Out() + "/hard.xml");
  std::filesystem::create_symlink(victim, Out() + "/textures");
  std::filesystem::create_symlink(victim, Out() + "/deep/more");

  ziptest::WriteCraftedZip(Zip(), {{"doc.xml", "evil one"}, {"hard.xml", "evil two"}});
  // Both entries succeed: the link at the entry's place is replaced by a new file, so the file it
  // led to keeps its content. For the hard link this means that the old file is not opened for
  // writing, as both names share the same data.
  ASSERT_EQ(kestor::zip::UnzipAll(U(Zip()), U(Out())), 2);
  EXPECT_EQ(ReadFile(victim + "/file.txt"), "mine");
  for (const char* name : {"/doc.xml", "/hard.xml"}) {
    // symlink_status looks at the name itself; a check that followed links would also accept a
    // link to a regular file.
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(Out() + name))) << name;
  }
  EXPECT_EQ(ReadFile(Out() + "/doc.xml"), "evil one");
  EXPECT_EQ(ReadFile(Out() + "/hard.xml"), "evil two");
  ASSERT_TRUE(kestor::zip::UnzipEntry(U(Zip()), u"doc.xml", U(Out())));

  // A link standing where a folder is needed is refused, not replaced. The names try it as the
  // parent folder, as the folder entry itself, with another folder below it, and one level further
  // down.
  for (const char* name : {"textures/a.png", "textures/", "textures/sub/a.png", "deep/more/a.png"}) {
    SCOPED_TRACE(name);
    ziptest::WriteCraftedZip(Zip(), {{name, "evil"}});
    EXPECT_EQ(kestor::zip::UnzipAll(U(Zip()), U(Out())), 0);
    EXPECT_FALSE(kestor::zip::UnzipEntry(U(Zip()), U(name), U(Out())));
    EXPECT_EQ(ziptest::TreeOf(victim), (std::vector<std::string>{"file.txt"}));
  }
}

TEST_F(XmlZipTest, ArchivesBeyondTheLimitsAreRefusedBeforeInflating) {
  const kestor::zip::UnzipLimits defaults;
  EXPECT_EQ(kestor::zip::GetUnzipLimits().maxTotalBytes, defaults.maxTotalBytes);

  // 8 MiB of zeros deflate to some KiB: far past any real part's ratio.
  ziptest::WriteCraftedZip(Zip(), {{"ok.txt", "ok"}, {"bomb.bin", std::string(8u << 20, '\0'), 0, 9}});
  // 8 MiB in less than 64 KiB is a ratio above 128 to 1, which makes sure that the crafted archive
  // really is the extreme case.
  ASSERT_LT(std::filesystem::file_size(Zip()), 64u << 10);
  {
    Unzipper unzipper(U(Zip()), U(Out()));
    EXPECT_EQ(unzipper.ExtractAll(), 0);
    EXPECT_FALSE(Exists(Out() + "/ok.txt"));  // nothing inflated before the refusal
    std::vector<unsigned char> bytes;
    EXPECT_FALSE(unzipper.ReadEntry(u"bomb.bin", bytes));
    // A capacity of 0 shows that no memory was reserved for the size named in the archive, which
    // an empty vector alone would not prove.
    EXPECT_EQ(bytes.capacity(), 0u);
    std::ostringstream stream;
    EXPECT_FALSE(unzipper.ExtractEntryToStream(u"bomb.bin", stream));
    EXPECT_TRUE(stream.str().empty());
    // Asked for by name, the harmless entry is still extracted; its oversized neighbour only stops
    // the extraction of everything.
    EXPECT_TRUE(unzipper.ExtractEntry(u"ok.txt"));
  }

  // Total size and entry count, as settings of one unzipper and of the process.
  const std::string block(400u << 10, 'x');
  ziptest::WriteCraftedZip(Zip(), {{"a", block}, {"b", block}, {"c", block}});
  // The three blocks make 1200 KiB. That is over the first total of 1024 KiB; the second case has
  // room for the bytes but allows only 2 entries; in the third, 3 entries meet a limit of 3, so
  // the limit itself is still allowed.
  const struct {
    uint64_t total;
    uint64_t count;
    int32_t extracted;
  } cases[] = {{1u << 20, 10, 0}, {2u << 20, 2, 0}, {2u << 20, 3, 3}};
  for (const auto& test : cases) {
    SCOPED_TRACE(test.total + test.count);
    kestor::zip::UnzipLimits limits;
    limits.maxTotalBytes = test.total;
    limits.maxEntryCount = test.count;
    // Clears what an earlier round wrote, so the check for the file a speaks for this round alone.
    std::filesystem::remove_all(Out());
    Unzipper unzipper(U(Zip()), U(Out()));
    unzipper.SetLimits(limits);
    EXPECT_EQ(unzipper.ExtractAll(), test.extracted);
    EXPECT_EQ(Exists(Out() + "/a"), test.extracted != 0);
  }
  kestor::zip::UnzipLimits small;
  small.maxTotalBytes = 300u << 10;
  // Applies to the whole process and must be put back before the test ends, or later tests would
  // inherit it. 300 KiB is less than one 400 KiB block, so even a single entry is refused. The
  // checks in between use EXPECT, which lets the test go on to the restore.
  kestor::zip::SetUnzipLimits(small);
  EXPECT_EQ(kestor::zip::UnzipAll(U(Zip()), U(Folder() + "/small")), 0);
  EXPECT_FALSE(kestor::zip::UnzipEntry(U(Zip()), u"a", U(Folder() + "/small")));
  kestor::zip::SetUnzipLimits(defaults);
  EXPECT_EQ(kestor::zip::UnzipAll(U(Zip()), U(Folder() + "/small")), 3);
}

TEST_F(XmlZipTest, ArchiveFilesAreNotInherited) {
  ziptest::WriteCraftedZip(Folder() + "/in.zip", {{"a.txt", "a"}});
  Zipper zipper(U(Zip()), U(source_), false);
  ASSERT_TRUE(zipper.AddBuffer(u"x", "x", 1, 0));
  Unzipper unzipper(U(Folder() + "/in.zip"), U(Out()));
  ASSERT_TRUE(unzipper.IsOpen());
  const std::vector<ziptest::OpenDescriptor> open = ziptest::DescriptorsBelow(Folder());
  // One descriptor for the archive being written and one for the archive being read. Without this
  // count the loop below would also pass on an empty list.
  EXPECT_EQ(open.size(), 2u);
  for (const ziptest::OpenDescriptor& descriptor : open) EXPECT_FALSE(descriptor.inherited) << descriptor.path;
}

// The target is replaced only by a completed archive, and a link at its name is not followed.
TEST_F(XmlZipTest, ArchivesReplaceTheirTargetWhenComplete) {
  WriteFile(Zip(), "old archive");
  {
    Zipper zipper(U(Zip()), U(source_), false);
    ASSERT_TRUE(zipper.AddFolder(U(source_), true));
    // The new archive is built elsewhere, so until Close the old file stays readable under its
    // name.
    EXPECT_EQ(ReadFile(Zip()), "old archive");
    ASSERT_TRUE(zipper.Close());
  }
  EXPECT_EQ(Sorted(ziptest::UnzipNames(Zip())), (std::vector<std::string>{"a.xml", "sub/b.png"}));
  {
    Zipper zipper(U(Zip()), U(source_), true);
    ASSERT_TRUE(zipper.AddBuffer(u"more.txt", "more", 4, 3));
    // Appending works the same way: the archive on disk shows its old entries until the new
    // version is complete.
    EXPECT_EQ(Sorted(ziptest::UnzipNames(Zip())), (std::vector<std::string>{"a.xml", "sub/b.png"}));
  }  // the destructor completes it
  EXPECT_EQ(Sorted(ziptest::UnzipNames(Zip())), (std::vector<std::string>{"a.xml", "more.txt", "sub/b.png"}));

  const std::string victim = Folder() + "/victim.txt";
  WriteFile(victim, "mine");
  // The link sits exactly where ZipFolder puts its archive, so writing through it would overwrite
  // the victim file.
  std::filesystem::create_symlink(victim, source_ + ".zip");
  ASSERT_TRUE(kestor::zip::ZipFolder(U(source_), U(source_), false, true));
  EXPECT_EQ(ReadFile(victim), "mine");
  EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(source_ + ".zip")));
  EXPECT_EQ(Sorted(ziptest::UnzipNames(source_ + ".zip")), (std::vector<std::string>{"a.xml", "sub/b.png"}));
  // No temporary file stays beside the archives, and none went into them.
  EXPECT_EQ(Sorted(ziptest::TreeOf(Folder())),
            Sorted({"folder", "folder.zip", "folder/a.xml", "folder/sub", "folder/sub/b.png", "out.zip",
                    "victim.txt"}));
}

// A received folder whose texture is a link to a private key, and a linked folder.
TEST_F(XmlZipTest, FoldersArePackedWithoutFollowingLinks) {
  WriteFile(Folder() + "/id_key", "secret");
  std::filesystem::create_directories(Folder() + "/private");
  WriteFile(Folder() + "/private/other", "secret");
  // One link to a file and one to a folder, since a walk through the folder meets them in
  // different ways.
  std::filesystem::create_symlink(Folder() + "/id_key", source_ + "/sub/wood.jpg");
  std::filesystem::create_symlink(Folder() + "/private", source_ + "/more");
  // Leaving out the links does not count as a failure.
  ASSERT_TRUE(kestor::zip::ZipFolder(U(source_), U(source_), false, true));
  {
    Zipper zipper(U(Zip()), U(source_), false);
    ASSERT_TRUE(zipper.AddFolder(U(source_), true));
    ASSERT_TRUE(zipper.Close());
  }
  // Both ways of packing are checked, the one-call ZipFolder and the Zipper driven step by step.
  for (const std::string& archive : {source_ + ".zip", Zip()}) {
    SCOPED_TRACE(archive);
    for (const std::string& name : ziptest::UnzipNames(archive)) {
      EXPECT_EQ(name.find("wood"), std::string::npos) << name;
      EXPECT_EQ(name.find("more"), std::string::npos) << name;
    }
    EXPECT_EQ(ReadFile(archive).find("secret"), std::string::npos);
  }
}

TEST_F(XmlZipTest, EntriesAreFoundIgnoringCaseAndReadToStreamsAndBytes) {
  ziptest::WriteCraftedZip(Zip(), {{"doc_thumbnail.png", "png bytes", 0, 6}, {"b.txt", "b"}});
  Unzipper unzipper(U(Zip()), U(Out()));
  ASSERT_TRUE(unzipper.ExtractEntry(u"DOC_THUMBNAIL.PNG"));
  // The file is named as the archive spells it, not as the request did.
  EXPECT_EQ(ReadFile(Out() + "/doc_thumbnail.png"), "png bytes");

  std::ostringstream stream;
  ASSERT_TRUE(unzipper.ExtractEntryToStream(u"Doc_Thumbnail.png", stream));
  EXPECT_EQ(stream.str(), "png bytes");

  std::vector<unsigned char> bytes;
  ASSERT_TRUE(unzipper.ReadEntry(u"b.TXT", bytes));
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "b");
  EXPECT_FALSE(unzipper.ReadEntry(u"c.txt", bytes));
  // A name of 300 characters, longer than any in the archive, is simply not found.
  EXPECT_FALSE(unzipper.ExtractEntry(U(std::string(300, 'n'))));
  // The output folder does not exist yet and is made on the way.
  EXPECT_TRUE(kestor::zip::UnzipEntry(U(Zip()), u"B.txt", U(Out() + "/2")));
  EXPECT_EQ(ReadFile(Out() + "/2/b.txt"), "b");
}

TEST_F(XmlZipTest, DamagedArchivesFailEveryRead) {
  const std::string data = "payload that is stored as it is";
  // The entry is stored without compression, so its text can be found and changed in the archive
  // file.
  ziptest::WriteCraftedZip(Zip(), {{"a.txt", data}});
  ziptest::DamageData(Zip(), data);  // the CRC no longer matches
  {
    Unzipper unzipper(U(Zip()), U(Out()));
    std::vector<unsigned char> bytes;
    EXPECT_FALSE(unzipper.ReadEntry(u"a.txt", bytes));
    // After a failed check the bytes read so far are not handed out.
    EXPECT_TRUE(bytes.empty());
    std::ostringstream stream;
    EXPECT_FALSE(unzipper.ExtractEntryToStream(u"a.txt", stream));
    EXPECT_EQ(unzipper.ExtractAll(), 0);
  }
  EXPECT_FALSE(Exists(Out() + "/a.txt"));  // no damaged file left as if it were the entry

  // A header that promises far more data than there is.
  ziptest::WriteCraftedZip(Zip(), {{"a.txt", data}});
  std::string bytes = ReadFile(Zip());
  // "PK" followed by 1 and 2 begins an entry's record in the central directory, the list at the
  // end of the archive. The length is given because the search is for exactly these four bytes.
  const std::size_t central = bytes.find(std::string("PK\x01\x02", 4));
  ASSERT_NE(central, std::string::npos);
  // The field is four bytes with the lowest first, so this is 0x7FFFFFF0, nearly 2 GiB, for an
  // entry of some thirty bytes.
  bytes.replace(central + 24, 4, "\xf0\xff\xff\x7f");  // uncompressed size
  WriteFile(Zip(), bytes);
  {
    Unzipper unzipper(U(Zip()), U(Out()));
    std::vector<unsigned char> read;
    EXPECT_FALSE(unzipper.ReadEntry(u"a.txt", read));
    // The promised size was not reserved before the refusal.
    EXPECT_EQ(read.capacity(), 0u);
    EXPECT_EQ(unzipper.ExtractAll(), 0);
  }
  EXPECT_FALSE(Exists(Out() + "/a.txt"));

  ziptest::WriteCraftedZip(Zip(), {{"a.txt", data}, {"b.txt", data}});
  // The record that ends an archive is 22 bytes long when it has no comment, so cutting 30 removes
  // it, and the archive can no longer be opened.
  ziptest::TruncateFile(Zip(), std::filesystem::file_size(Zip()) - 30);
  EXPECT_EQ(kestor::zip::UnzipAll(U(Zip()), U(Out())), 0);
  EXPECT_FALSE(Unzipper(U(Zip())).IsOpen());

  // An extra-field length that runs past the end of the file: the walk over it reads zeros at
  // the end, as from any file, and the entry itself is intact.
  ziptest::WriteCraftedZip(Zip(), {{"a.txt", data}});
  bytes = ReadFile(Zip());
  // Offset 30 of the central record is the length of the extra field; both bytes 0xff make it
  // 65535.
  bytes.replace(bytes.find(std::string("PK\x01\x02", 4)) + 30, 2, "\xff\xff");
  WriteFile(Zip(), bytes);
  EXPECT_EQ(kestor::zip::UnzipAll(U(Zip()), U(Out() + "/extra")), 1);
  EXPECT_EQ(ReadFile(Out() + "/extra/a.txt"), data);

  // Only a regular file is read, and opening a pipe does not wait for a writer.
  const std::string pipe = Folder() + "/pipe.zip";
  // Opening a pipe for reading normally blocks until someone writes, so without care in opening
  // this test would hang, not fail.
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  EXPECT_FALSE(Unzipper(U(pipe)).IsOpen());

  WriteFile(Zip(), "not a zip at all");
  EXPECT_EQ(kestor::zip::UnzipAll(U(Zip()), U(Out())), 0);
  EXPECT_EQ(kestor::zip::UnzipAll(U(Folder() + "/missing.zip"), U(Out())), 0);
}

TEST_F(XmlZipTest, EntriesLargerThanTheReadWindowReadWhole) {
  std::string data(300000, '\0');
  // A fixed start value gives the same bytes in every run. The multiplication wraps at 32 bits,
  // and the top byte is taken because the low bits of such a generator repeat quickly.
  uint32_t state = 12345;
  for (char& c : data) c = static_cast<char>((state = state * 1103515245u + 12345u) >> 24);
  ziptest::WriteCraftedZip(Zip(), {{"a.bin", data}, {"b.bin", data.substr(0, 70000)}});
  Unzipper unzipper(U(Zip()), U(Out()));
  std::vector<unsigned char> bytes;
  // The second entry is read first, so the reader has to move to an entry's position and not
  // depend on the order in the archive.
  ASSERT_TRUE(unzipper.ReadEntry(u"b.bin", bytes));
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), data.substr(0, 70000));
  ASSERT_TRUE(unzipper.ReadEntry(u"a.bin", bytes));
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), data);
}

TEST_F(XmlZipTest, AFullDiskFailsTheArchive) {
  // Linux lets /dev/full be opened, but every write to it fails as if the disk were full.
  Zipper zipper(u"/dev/full", kestor_ustring(), false);
  ASSERT_TRUE(zipper.IsOpen());
  // The result is ignored on purpose: buffered data may not have reached the device yet. Close is
  // the call that has to report the failure.
  zipper.AddBuffer(u"a.txt", std::string(100000, 'a').data(), 100000, 0);
  EXPECT_FALSE(zipper.Close());
}

TEST_F(XmlZipTest, EntryTimesTravelAsLocalTime) {
  const std::time_t stamp = LocalTimeOf(2015, 5, 1, 10, 0, 2);  // even: the record counts 2 seconds
  SetModifiedTime(source_ + "/a.xml", stamp);
  // Dates in a zip record start in 1980, so 1975 cannot be stored; it comes back as the first of
  // January 1980, as checked below.
  SetModifiedTime(source_ + "/sub/b.png", LocalTimeOf(1975, 3, 4, 5, 6, 8));  // before the record's range
  kestor::zip::ZipDateFields fields;
  ASSERT_TRUE(kestor::zip::GetFileTimeForZip(U(source_ + "/a.xml"), fields));
  EXPECT_EQ(fields.year, 2015);
  EXPECT_EQ(fields.month, 5);
  EXPECT_EQ(fields.day, 1);
  EXPECT_EQ(fields.hours, 10);
  EXPECT_EQ(fields.seconds, 2);
  EXPECT_FALSE(kestor::zip::GetFileTimeForZip(U(Folder() + "/missing"), fields));

  ASSERT_TRUE(kestor::zip::ZipFolder(U(source_), U(source_), false, true));
  ASSERT_EQ(kestor::zip::UnzipAll(U(source_ + ".zip"), U(Out())), 2);
  // The time comes back unchanged because its seconds are even; an odd second could not be kept in
  // steps of two.
  EXPECT_EQ(ModifiedTime(Out() + "/a.xml"), stamp);
  EXPECT_EQ(ModifiedTime(Out() + "/sub/b.png"), LocalTimeOf(1980, 0, 1, 0, 0, 0));

  // The year field is taken as years since 1900 when it is not above 1900.
  kestor::zip::SetFileTimeFromZip(U(Out() + "/a.xml"), {4, 3, 2, 1, 0, 110});
  // The six numbers run from seconds to year: 02:03:04 on day 1 of month 0, and 110 + 1900 = 2010.
  EXPECT_EQ(ModifiedTime(Out() + "/a.xml"), LocalTimeOf(2010, 0, 1, 2, 3, 4));
}

TEST(XmlZipGzip, InflatesGzipBlocksOnly) {
  const std::string text = "gzip-wrapped text, gzip-wrapped text, gzip-wrapped text";
  const std::vector<unsigned char> gzip = Gzip(text);
  std::vector<unsigned char> out;
  ASSERT_TRUE(kestor::zip::GzipInflate(gzip.data(), gzip.size(), &out));
  EXPECT_EQ(std::string(out.begin(), out.end()), text);

  // The same text in a zlib wrapper: the data would inflate, but the header is not that of gzip.
  const std::vector<unsigned char> zlibBlock = Gzip(text, 15);
  EXPECT_FALSE(kestor::zip::GzipInflate(zlibBlock.data(), zlibBlock.size(), &out));
  // The vector still held the text of the successful call, so a failure has to clear it.
  EXPECT_TRUE(out.empty());
  // A gzip block ends with 8 bytes of checksum and length. Cutting 6 leaves the compressed data
  // whole but the trailer incomplete, which must still fail.
  EXPECT_FALSE(kestor::zip::GzipInflate(gzip.data(), gzip.size() - 6, &out));
  EXPECT_TRUE(out.empty());
  EXPECT_FALSE(kestor::zip::GzipInflate(gzip.data(), 1, &out));  // one byte: no growth by half of it
  EXPECT_FALSE(kestor::zip::GzipInflate(nullptr, 4, &out));
  EXPECT_FALSE(kestor::zip::GzipInflate(gzip.data(), 0, &out));
  EXPECT_FALSE(kestor::zip::GzipInflate(gzip.data(), gzip.size(), nullptr));
}

TEST(XmlZipGzip, InflationStopsAtTheLimit) {
  const std::string zeros(1 << 20, '\0');
  const std::vector<unsigned char> gzip = Gzip(zeros);
  // 1 MiB has shrunk below 2000 bytes, so the limit has to act on the output; the size of the
  // input gives no warning.
  ASSERT_LT(gzip.size(), 2000u);
  std::vector<unsigned char> out;
  // The limit is one byte short here and exactly the size below, which shows that output of the
  // same size as the limit is still accepted.
  EXPECT_FALSE(kestor::zip::GzipInflate(gzip.data(), gzip.size(), &out, zeros.size() - 1));
  EXPECT_TRUE(out.empty());
  ASSERT_TRUE(kestor::zip::GzipInflate(gzip.data(), gzip.size(), &out, zeros.size()));
  EXPECT_EQ(out.size(), zeros.size());
}

TEST_F(XmlZipTest, GunzipFileReplacesTheTarget) {
  const std::vector<unsigned char> gzip = Gzip("inflated");
  WriteFile(Folder() + "/a.gz", std::string(gzip.begin(), gzip.end()));
  WriteFile(Folder() + "/a.txt", "old");
  ASSERT_TRUE(kestor::zip::GunzipFile(U(Folder() + "/a.gz"), U(Folder() + "/a.txt")));
  EXPECT_EQ(ReadFile(Folder() + "/a.txt"), "inflated");
  // a.txt now holds the plain word and not gzip data, so inflating it fails and no target file may
  // appear.
  EXPECT_FALSE(kestor::zip::GunzipFile(U(Folder() + "/a.txt"), U(Folder() + "/b.txt")));
  EXPECT_FALSE(Exists(Folder() + "/b.txt"));
}

TEST(XmlZipCrc, ContinuesZlibsCrc) {
  // This is the well-known check value of CRC-32 for the digits 1 to 9.
  EXPECT_EQ(kestor::zip::ComputeCrc32(0, "123456789", 9), 0xCBF43926u);
  // The first result goes in as the start value of the second call, so data may be checked in
  // pieces of 4 and 5 bytes with the same outcome.
  EXPECT_EQ(kestor::zip::ComputeCrc32(kestor::zip::ComputeCrc32(0, "1234", 4), "56789", 5), 0xCBF43926u);
}

TEST_F(XmlZipTest, NamesAreUtf8WithTheNameFlag) {
  const std::string name = "Holz \xC3\xA4\xE6\x9C\xA8.png";  // a-umlaut and a CJK character
  WriteFile(source_ + "/" + name, "wood");
  {
    Zipper zipper(U(Zip()), U(source_), false);
    ASSERT_TRUE(zipper.AddFile(U(source_ + "/" + name), true));
    ASSERT_TRUE(zipper.Close());
  }
  const std::string bytes = ReadFile(Zip());
  ASSERT_GT(bytes.size(), 8u);
  // The local header keeps its flags in bytes 6 and 7, lowest first, so bit 11 is bit 3 of byte 7,
  // or 0x08.
  EXPECT_NE(static_cast<unsigned char>(bytes[7]) & 0x08, 0);  // bit 11 of the local header's flags
  const std::size_t central = bytes.find("PK\x01\x02");
  ASSERT_NE(central, std::string::npos);
  // In the central record the flags start at offset 8, which puts their high byte at 9.
  EXPECT_NE(static_cast<unsigned char>(bytes[central + 9]) & 0x08, 0);  // and of the central header's
  // The outside tool may not be installed; the other checks do without it.
  if (ziptest::HaveUnzipTool()) {
    EXPECT_EQ(ziptest::UnzipNames(Zip()), (std::vector<std::string>{name}));
  }
  EXPECT_EQ(kestor::zip::UnzipAll(U(Zip()), U(Out())), 1);
  EXPECT_EQ(ReadFile(Out() + "/" + name), "wood");

  // Archives of other tools may carry UTF-8 names without the flag.
  ziptest::WriteCraftedZip(Zip(), {{name, "plain"}});
  EXPECT_EQ(kestor::zip::UnzipAll(U(Zip()), U(Out() + "/2")), 1);
  EXPECT_EQ(ReadFile(Out() + "/2/" + name), "plain");
}

}  // namespace zip_test
