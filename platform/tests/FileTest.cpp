/*
 * Checks three kinds of file against real storage: files on disk, files held in memory, and mirror
 * files that write to a temporary copy and replace the target on close. Each test runs on its own
 * fixture object, so it starts in an empty folder that is removed afterwards and shares no files
 * with other tests. The tests drive the file classes and then read the result back through plain
 * standard streams, so the classes are not checked by their own reading code. Failures arrive
 * either in a record passed to Open or as thrown exception pointers, which two helper templates
 * turn into values that can be compared.
 */
#include "Exception.h"
#include "File.h"
#include "MemFile.h"
#include "MirrorFile.h"
#include "ScopedEnvironment.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <optional>
#include <string>
#include <vector>

namespace file_test {

using namespace kestor::mfc;
using kestor::utils::kestor_ustring;
namespace fs = std::filesystem;

// A private temporary folder, also the HOME of the test.
class FileTest : public testing::Test {
 protected:
  void SetUp() override {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/pd-file-XXXXXX";
    // mkdtemp writes the final name into the pattern itself, so the string must be writable, and
    // m_folder may take it only after the call has succeeded.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    m_folder = pattern;
    m_home.emplace("HOME", m_folder.c_str());
  }
  void TearDown() override {
    // The HOME override ends before the folder it points to is deleted. The error code overload
    // keeps a failed removal from throwing out of the teardown.
    m_home.reset();
    std::error_code ignored;
    fs::remove_all(m_folder, ignored);
  }

  std::string Path(const char* name) const { return m_folder + "/" + name; }
  static kestor_ustring U(const std::string& utf8) { return kestor_ustring::FromUtf8String(utf8); }
  // The stream is a temporary that closes at the end of the statement, so the bytes are in the
  // file when Put returns. Existing content is replaced.
  static void Put(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }
  // A missing file gives the same empty string as an empty one, so a test that must tell them
  // apart also looks at Names or fs::exists.
  static std::string Get(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // Directory iteration has no defined order, so the names are sorted to allow comparison with a
  // fixed list. Folders inside m_folder are listed too, but not entered.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(m_folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  std::string m_folder;
  std::optional<kestor::testing::ScopedVariable> m_home;
};

// The file exception that `step` throws (owned by the caller), or null.
template <class Step>
std::unique_ptr<CFileException> FileFailure(Step&& step) {
  try {
    step();
  } catch (CException* e) {
    auto* file = DynamicDowncast<CFileException>(e);
    // An exception of another type is released here and then reported as null, so null means "no
    // file exception" and not strictly "nothing was thrown".
    if (file == nullptr) e->Delete();
    return std::unique_ptr<CFileException>(file);
  }
  return nullptr;
}

// True only if `step` throws a memory exception that is not marked for automatic deletion, meaning
// the shared object and not one made for the occasion. The mark is read before Delete, since the
// object may not be used after that call.
template <class Step>
bool ThrowsTheMemoryException(Step&& step) {
  try {
    step();
  } catch (CException* e) {
    const bool isStatic = DynamicDowncast<CMemoryException>(e) != nullptr && !e->IsAutoDelete();
    e->Delete();
    return isStatic;
  }
  return false;
}

// --- disk files ------------------------------------------------------------------------------------

TEST_F(FileTest, CreateTruncatesUnlessToldToKeep) {
  const kestor_ustring path = U(Path("a.bin"));
  Put(Path("a.bin"), "old content");
  {
    CFile file;
    // The low bits are zero, which asks for reading only. The 11 bytes of "old content" must
    // survive, and the block closes this exclusive open before the next one, which would otherwise
    // be refused.
    ASSERT_TRUE(file.Open(path.c_str(), 0x3010));  // create, keep
    EXPECT_EQ(file.GetLength(), 11u);
    EXPECT_EQ(file.GetAccessRights(), CFile::kAccessRead);
  }
  {
    CFile file;
    ASSERT_TRUE(file.Open(path.c_str(), 0x1012));  // the save's temporary file: create, exclusive, read+write
    EXPECT_EQ(file.GetLength(), 0u);
    EXPECT_EQ(file.GetAccessRights(), CFile::kAccessRead | CFile::kAccessWrite);
    file.Write("new", 3);
    file.Flush();
    file.Close();
    EXPECT_TRUE(file.GetFilePath().empty());
    EXPECT_EQ(file.GetHandle(), CFile::kNoHandle);
  }
  EXPECT_EQ(Get(Path("a.bin")), "new");
  {
    CFile file;
    ASSERT_TRUE(file.Open(path.c_str(), CFile::kModeCreate));  // read-only rights truncate too
    EXPECT_EQ(file.GetLength(), 0u);
  }
}

// An empty file is not cut again (which would stamp it and make the file system write the whole
// rewritten file out at close); one that is not empty still is, whatever the rights asked.
TEST_F(FileTest, CreateCutsOnlyAFileThatIsNotEmpty) {
  // A lambda that returns a value cannot use the ASSERT macros, which return void, so a failed
  // stat is only recorded here and the zeroed time is returned.
  const auto modified = [](const std::string& path) {
    struct stat status {};
    EXPECT_EQ(::stat(path.c_str(), &status), 0);
    return status.st_mtim.tv_sec;
  };
  // Sets access and modification time to a fixed moment long past. A cut made during the test
  // stamps the current time, so comparing seconds is enough to detect it.
  const auto backdate = [](const std::string& path) {
    const struct timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), old, 0), 0);
  };
  for (const uint32_t rights : {CFile::kModeWrite, CFile::kModeReadWrite, CFile::kModeRead}) {
    SCOPED_TRACE(rights);
    const std::string name = Path("cut.bin");
    Put(name, "");
    backdate(name);
    {
      CFile file;
      ASSERT_TRUE(file.Open(U(name).c_str(), CFile::kModeCreate | rights));
      EXPECT_EQ(file.GetLength(), 0u);
    }
    // The old stamp is still there, which shows that the empty file was opened without being cut.
    // The length alone could not show this, as it is 0 either way.
    EXPECT_EQ(modified(name), 1000000000);

    Put(name, "old content");
    backdate(name);
    {
      CFile file;
      ASSERT_TRUE(file.Open(U(name).c_str(), CFile::kModeCreate | rights));
      EXPECT_EQ(file.GetLength(), 0u);
    }
    EXPECT_EQ(Get(name), "");
    // Here 11 bytes had to go, so the stamp must have moved, also in the round that asks for
    // reading only.
    EXPECT_NE(modified(name), 1000000000);
  }
}

TEST_F(FileTest, FailedOpenFillsTheRecordAndKeepsThePath) {
  struct Row {
    std::string path;
    uint32_t flags;
    int32_t cause;
    int32_t osError;
  };
  fs::create_directory(Path("folder"));
  Put(Path("plain"), "x");
  // The second row asks to create, but creating a file does not create its parent folders. In the
  // third a plain file stands where a folder is needed. The fourth expects a refusal although the
  // system's own open call lets a folder be opened for reading.
  const Row rows[] = {
      {Path("missing.skp"), 0, CFileException::kFileNotFound, ENOENT},
      {Path("no/such/folder.skp"), 0x1001, CFileException::kFileNotFound, ENOENT},
      {Path("plain/below"), 0, CFileException::kBadPath, ENOTDIR},
      {Path("folder"), 0, CFileException::kAccessDenied, EISDIR},
      {"", 0, CFileException::kFileNotFound, ENOENT},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.path);
    CFile file;
    CFileException record;
    EXPECT_FALSE(file.Open(U(row.path).c_str(), row.flags, &record));
    EXPECT_EQ(record.m_cause, row.cause);
    EXPECT_EQ(record.m_lOsError, row.osError);
    EXPECT_EQ(record.m_strFileName, U(row.path));
    // A failed Open leaves the attempted path in the object, while Close and Abort clear it.
    EXPECT_EQ(file.GetFilePath(), U(row.path));
    EXPECT_EQ(file.GetHandle(), CFile::kNoHandle);
    EXPECT_FALSE(file.Open(U(row.path).c_str(), row.flags));  // without a record: still no throw
  }
  EXPECT_EQ(fs::exists(Path("no")), false);
}

TEST_F(FileTest, ReadWriteSeekAndLength) {
  const kestor_ustring path = U(Path("model.v1.skp"));
  CFile file;
  ASSERT_TRUE(file.Open(path.c_str(), CFile::kModeCreate | CFile::kModeReadWrite));
  EXPECT_EQ(file.GetFileName(), u"model.v1.skp");
  EXPECT_EQ(file.GetFileTitle(), u"model.v1");
  file.Write("0123456789", 10);
  // Writing zero bytes accepts a null pointer and leaves the position at 10, as the next check
  // shows.
  file.Write(nullptr, 0);
  EXPECT_EQ(file.GetPosition(), 10u);
  // Four bytes before the end of a 10-byte file is position 6, so the later read of up to 16 bytes
  // can deliver only "6789".
  EXPECT_EQ(file.Seek(-4, CFile::kEnd), 6u);
  EXPECT_EQ(file.GetLength(), 10u);
  EXPECT_EQ(file.GetPosition(), 6u);  // the length leaves the position
  char buffer[16] = {};
  EXPECT_EQ(file.Read(buffer, 0), 0u);
  EXPECT_EQ(file.Read(buffer, sizeof buffer), 4u);  // fewer at the end
  EXPECT_EQ(std::string(buffer, 4), "6789");
  EXPECT_EQ(file.Read(buffer, 4), 0u);
  EXPECT_EQ(file.Seek(20, CFile::kBegin), 20u);  // past the end is allowed on disk too

  // A position before the start throws, and the exception carries the path of the open file.
  auto failure = FileFailure([&] { file.Seek(-1, CFile::kBegin); });
  ASSERT_NE(failure, nullptr);
  EXPECT_EQ(failure->m_cause, CFileException::kBadSeek);
  EXPECT_EQ(failure->m_strFileName, path);
  // 3 is not a known origin. A disk file answers with a generic file exception, whereas a memory
  // file returns kInvalidPosition without throwing.
  failure = FileFailure([&] { file.Seek(0, 3); });
  ASSERT_NE(failure, nullptr);
  EXPECT_EQ(failure->m_cause, CFileException::kGeneric);
  file.Close();
  file.Close();  // nothing left to close
}

TEST_F(FileTest, NameAndTitleComeFromThePath) {
  struct Row {
    const char16_t* path;
    const char16_t* name;
    const char16_t* title;
  };
  // The name starts after the last slash or backslash, and a leading drive such as "C:" is dropped
  // as well, while the colon in "a:b.skp" belongs to the name. The title ends before the last dot,
  // so "model.v2.skp" gives "model.v2" and ".config" gives an empty title. A path that ends in a
  // slash has neither.
  const Row rows[] = {
      {u"/home/u/model.v2.skp", u"model.v2.skp", u"model.v2"},
      {u"C:\\work\\plan.skp", u"plan.skp", u"plan"},
      {u"C:plan.skp", u"plan.skp", u"plan"},
      {u"/home/u/a:b.skp", u"a:b.skp", u"a:b"},
      {u"/x/noext", u"noext", u"noext"},
      {u"/x/.config", u".config", u""},
      {u"/x/folder/", u"", u""},
      {u"", u"", u""},
  };
  CFile file;
  for (const Row& row : rows) {
    // Setting the path needs no open file, and one object can take each path in turn.
    file.SetFilePath(kestor_ustring(row.path));
    EXPECT_EQ(file.GetFilePath(), row.path);
    EXPECT_EQ(file.GetFileName(), row.name) << file.GetFilePath();
    EXPECT_EQ(file.GetFileTitle(), row.title) << file.GetFilePath();
  }
}

TEST_F(FileTest, FailuresOfOpenFilesThrowWithThePath) {
  CFile full;
  // Linux fails every write to /dev/full with ENOSPC, which gives a full disk without filling one.
  ASSERT_TRUE(full.Open(u"/dev/full", CFile::kModeWrite | CFile::kShareDenyNone));
  auto failure = FileFailure([&] { full.Write("x", 1); });
  ASSERT_NE(failure, nullptr);
  EXPECT_EQ(failure->m_cause, CFileException::kDiskFull);
  EXPECT_EQ(failure->m_lOsError, ENOSPC);
  EXPECT_EQ(failure->m_strFileName, u"/dev/full");

  Put(Path("r"), "abc");
  CFile writeOnly;
  ASSERT_TRUE(writeOnly.Open(U(Path("r")).c_str(), CFile::kModeWrite));
  char byte;
  // The descriptor is valid but lacks read access, so the system reports EBADF and the class maps
  // it to an invalid file. A file that was never opened, further down, ends with the same cause.
  failure = FileFailure([&] { writeOnly.Read(&byte, 1); });
  ASSERT_NE(failure, nullptr);
  EXPECT_EQ(failure->m_cause, CFileException::kInvalidFile);
  EXPECT_EQ(failure->m_lOsError, EBADF);

  CFile closed;
  failure = FileFailure([&] { closed.GetPosition(); });
  ASSERT_NE(failure, nullptr);
  EXPECT_EQ(failure->m_cause, CFileException::kInvalidFile);
}

TEST_F(FileTest, APipeNeverStallsTheOpen) {
  ASSERT_EQ(::mkfifo(Path("pipe").c_str(), 0600), 0);
  const kestor_ustring path = U(Path("pipe"));
  CFile reading;
  // An ordinary blocking open of a pipe waits for the other end, so a regression here would show
  // as a hanging test and not as a failed check.
  ASSERT_TRUE(reading.Open(path.c_str(), CFile::kModeRead));  // no writer: opens at once
  char byte;
  EXPECT_EQ(reading.Read(&byte, 1), 0u);  // and reads as an empty file
  // The reader must be gone before the write open below. With a reader present that open could
  // succeed, and ENXIO would not appear.
  reading.Close();
  CFile writing;
  CFileException record;
  EXPECT_FALSE(writing.Open(path.c_str(), CFile::kModeWrite, &record));  // no reader
  EXPECT_EQ(record.m_lOsError, ENXIO);
}

TEST_F(FileTest, FlushOnlyForWriting) {
  // A special file cannot be synchronised: Flush shows whether it asked the system to.
  CFile reading;
  ASSERT_TRUE(reading.Open(u"/dev/null", CFile::kModeRead | CFile::kShareDenyNone));
  EXPECT_EQ(FileFailure([&] { reading.Flush(); }), nullptr);
  CFile writing;
  ASSERT_TRUE(writing.Open(u"/dev/null", CFile::kModeWrite | CFile::kShareDenyNone));
  EXPECT_NE(FileFailure([&] { writing.Flush(); }), nullptr);
  CFile none;
  // Flush on a file that was never opened does nothing, unlike GetPosition, which throws in that
  // state.
  EXPECT_EQ(FileFailure([&] { none.Flush(); }), nullptr);
}

TEST_F(FileTest, ShareModesExcludeOtherOpens) {
  const kestor_ustring path = U(Path("shared"));
  Put(Path("shared"), "content");
  struct Row {
    uint32_t first;
    uint32_t second;
    bool secondOpens;
  };
  // Two opens coexist when both use 0x20 or 0x40. A pair with 0x00, 0x10 or 0x30 on either side is
  // refused, so the second opener's own demand counts as much as the first one's: 0x40 then 0x10
  // fails although the first open tolerates others.
  const Row rows[] = {
      {0x00, 0x00, false}, {0x10, 0x20, false}, {0x20, 0x20, true}, {0x20, 0x40, true},
      {0x40, 0x40, true},  {0x40, 0x10, false}, {0x20, 0x30, false}, {0x30, 0x40, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << row.first << " then " << row.second);
    // Rewritten for each row, because a second open that succeeds also creates and so empties the
    // file.
    Put(Path("shared"), "content");
    CFile first;
    ASSERT_TRUE(first.Open(path.c_str(), row.first));
    // The file counts as in use even when the first open would admit others, as with 0x40.
    EXPECT_EQ(CFile::IsFileInUse(path.c_str()), true);
    CFile second;
    CFileException record;
    // The create bit makes the order inside Open visible: sharing must be settled before the file
    // is cut, or a refused opener would still destroy the content.
    EXPECT_EQ(second.Open(path.c_str(), row.second | CFile::kModeCreate, &record), row.secondOpens);
    if (!row.secondOpens) {
      EXPECT_EQ(record.m_cause, CFileException::kSharingViolation);
      EXPECT_EQ(Get(Path("shared")), "content");  // a refused create truncates nothing
    }
  }
  // Both files of the last row were destroyed with their loop pass, so nothing holds the file any
  // more. A missing file also counts as not in use.
  EXPECT_FALSE(CFile::IsFileInUse(path.c_str()));
  EXPECT_FALSE(CFile::IsFileInUse(U(Path("missing")).c_str()));
}

TEST_F(FileTest, AbortAndDestructorRelease) {
  const kestor_ustring path = U(Path("abort"));
  CFile file;
  ASSERT_TRUE(file.Open(path.c_str(), CFile::kModeCreate | CFile::kModeWrite));
  file.Abort();
  EXPECT_EQ(file.GetHandle(), CFile::kNoHandle);
  EXPECT_TRUE(file.GetFilePath().empty());
  file.Abort();
  {
    CFile scoped;
    // Flags 0 ask for sole use, so success here also proves that Abort gave up the hold of the
    // first open.
    ASSERT_TRUE(scoped.Open(path.c_str(), 0));
  }
  EXPECT_FALSE(CFile::IsFileInUse(path.c_str()));  // the destructor closed it
  void* start = nullptr;
  // A return of 0 says that a disk file offers no direct access to a buffer. A memory file answers
  // the same question with 1.
  EXPECT_EQ(file.GetBufferPtr(CFile::kBufferCheck, 0, &start, &start), 0u);
}

// --- memory files ----------------------------------------------------------------------------------

TEST_F(FileTest, MemoryFileOverACallersBuffer) {
  uint8_t content[100];
  for (int i = 0; i < 100; ++i) content[i] = static_cast<uint8_t>(i);
  // With a grow step of 0 the whole buffer counts as content from the start, so the length is 100.
  // Each byte equals its index, which makes the bytes read easy to check: 96 to 99 are the four
  // that are left.
  CMemFile file(content, sizeof content, 0);
  EXPECT_EQ(file.GetLength(), 100u);
  uint8_t bytes[8];
  EXPECT_EQ(file.Seek(96, CFile::kBegin), 96u);
  EXPECT_EQ(file.Read(bytes, 8), 4u);
  EXPECT_EQ(bytes[3], 99);
  // The position is 100, at the end of the buffer, so even one byte would need growth, which a
  // caller's buffer does not allow.
  EXPECT_TRUE(ThrowsTheMemoryException([&] { file.Write("x", 1); }));
  file.Seek(0, CFile::kBegin);
  file.Write("ab", 2);  // inside the buffer: allowed
  EXPECT_EQ(content[1], 'b');
  file.Close();
  EXPECT_EQ(file.GetLength(), 0u);
  EXPECT_EQ(content[2], 2);  // the caller's bytes stay where they were (and are not freed)

  // With a grow step the buffer is room to write in, but it never grows.
  uint8_t room[16] = {};
  CMemFile writer(room, sizeof room, 64);
  EXPECT_EQ(writer.GetLength(), 0u);
  writer.Write("0123456789", 10);
  EXPECT_EQ(writer.GetLength(), 10u);
  // 10 + 10 bytes do not fit in 16. The write is refused as a whole: the window requested next
  // still starts at room + 10, so the position did not move.
  EXPECT_TRUE(ThrowsTheMemoryException([&] { writer.Write("0123456789", 10); }));
  void* start = nullptr;
  void* end = nullptr;
  EXPECT_EQ(writer.GetBufferPtr(CFile::kBufferWrite, 100, &start, &end), 6u);  // what is left
  EXPECT_EQ(start, room + 10);
  // The commit asks for 100 but only 6 bytes are left, so the length stops at 16. After that a
  // write window for a single byte throws, since an empty window is not handed out.
  writer.GetBufferPtr(CFile::kBufferCommit, 100, nullptr, nullptr);
  EXPECT_EQ(writer.GetLength(), 16u);
  EXPECT_TRUE(ThrowsTheMemoryException([&] { writer.GetBufferPtr(CFile::kBufferWrite, 1, &start, &end); }));
  // Detach returns the caller's own pointer and leaves the file empty.
  EXPECT_EQ(writer.Detach(), room);
  EXPECT_EQ(writer.GetLength(), 0u);
}

TEST_F(FileTest, MemoryFileGrowsInSteps) {
  CMemFile file(1024);
  const std::string data(1500, 'd');
  // The buffer grows to the next multiple of the step: 1500 bytes need 2 x 1024 = 2048, and the
  // 2100 bytes after the second write need 3 x 1024 = 3072.
  file.Write(data.data(), 1500);
  EXPECT_EQ(file.GetBufferSize(), 2048u);
  EXPECT_EQ(file.GetLength(), 1500u);
  file.Write(data.data(), 600);
  EXPECT_EQ(file.GetBufferSize(), 3072u);

  // Writing after a seek past the end leaves zeros in between.
  CMemFile gap(16);
  gap.Seek(5, CFile::kBegin);
  gap.Write("z", 1);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(gap.GetBuffer()), 6), std::string(5, '\0') + "z");
  gap.SetLength(40);
  EXPECT_EQ(gap.GetLength(), 40u);
  EXPECT_EQ(gap.GetBuffer()[39], 0);
  // Cutting below the current position pulls the position back to the new end, here from 6 to 3.
  gap.SetLength(3);
  EXPECT_EQ(gap.GetPosition(), 3u);

  CMemFile fixed(0);
  EXPECT_TRUE(ThrowsTheMemoryException([&] { fixed.Write("x", 1); }));
  CMemFile huge(1024);
  // The end of the write, INT64_MAX - 7, still fits in a signed 64-bit number, but rounding it up
  // to a multiple of 1024 gives 2^63, which does not. The size must therefore be checked before it
  // is rounded.
  huge.Seek(INT64_MAX - 8, CFile::kBegin);
  EXPECT_TRUE(ThrowsTheMemoryException([&] { huge.Write("x", 1); }));  // refused, not allocated
}

TEST_F(FileTest, MemoryFileSeekAndRead) {
  CMemFile file;
  file.Write("abcdef", 6);
  EXPECT_EQ(file.Seek(2, 3), CFile::kInvalidPosition);
  EXPECT_EQ(file.GetPosition(), 6u);
  EXPECT_EQ(file.Seek(-2, CFile::kCurrent), 4u);
  EXPECT_EQ(file.Seek(-6, CFile::kEnd), 0u);
  // 6 - 7 would be -1. The throw leaves the position at 0, and the exception has no file name
  // because a memory file has no path.
  auto failure = FileFailure([&] { file.Seek(-7, CFile::kEnd); });
  ASSERT_NE(failure, nullptr);
  EXPECT_EQ(failure->m_cause, CFileException::kBadSeek);
  EXPECT_EQ(failure->m_lOsError, -1);
  EXPECT_TRUE(failure->m_strFileName.empty());
  EXPECT_EQ(file.GetPosition(), 0u);
  // 6 + INT64_MAX exceeds the signed range, so the sum must be refused and not wrap to a negative
  // position.
  failure = FileFailure([&] { file.Seek(INT64_MAX, CFile::kEnd); });
  ASSERT_NE(failure, nullptr);
  EXPECT_EQ(file.Seek(100, CFile::kBegin), 100u);
  char byte;
  EXPECT_EQ(file.Read(&byte, 1), 0u);
}

TEST_F(FileTest, MemoryFileBufferWindows) {
  CMemFile file(64);
  void* start = nullptr;
  void* end = nullptr;
  EXPECT_EQ(file.GetBufferPtr(CFile::kBufferCheck, 0, nullptr, nullptr), 1u);
  // Direct writing takes two steps: a write window reserves room, 100 bytes rounded up to 2 x 64 =
  // 128, and the commit then says how many bytes were really used. Position and length change only
  // with the commit, here by 6.
  EXPECT_EQ(file.GetBufferPtr(CFile::kBufferWrite, 100, &start, &end), 100u);
  EXPECT_EQ(file.GetBufferSize(), 128u);
  EXPECT_EQ(file.GetPosition(), 0u);  // moves only on commit
  std::memcpy(start, "window", 6);
  EXPECT_EQ(file.GetBufferPtr(CFile::kBufferCommit, 6, nullptr, nullptr), 0u);
  EXPECT_EQ(file.GetPosition(), 6u);
  EXPECT_EQ(file.GetLength(), 6u);

  file.Seek(1, CFile::kBegin);
  // A read window, unlike a write window, moves the position at once: from 1 by 3 bytes to 4. The
  // end pointer lies one past the last byte, so the two pointers form a range.
  EXPECT_EQ(file.GetBufferPtr(CFile::kBufferRead, 3, &start, &end), 3u);
  EXPECT_EQ(std::string(static_cast<char*>(start), static_cast<char*>(end)), "ind");
  EXPECT_EQ(file.GetPosition(), 4u);
  EXPECT_EQ(file.GetBufferPtr(CFile::kBufferRead, 0xFFFFFFFFu, &start, &end), 2u);  // the rest
  EXPECT_EQ(file.GetPosition(), 6u);
  file.Seek(50, CFile::kBegin);
  // At 50, beyond the 6 bytes of content, the window is empty and the position is not pulled back
  // to the end.
  EXPECT_EQ(file.GetBufferPtr(CFile::kBufferRead, 10, &start, &end), 0u);
  EXPECT_EQ(start, end);
  EXPECT_EQ(file.GetPosition(), 50u);
}

// --- mirror files ----------------------------------------------------------------------------------

TEST_F(FileTest, MirrorFileReplacesTheTargetOnClose) {
  const kestor_ustring target = U(Path("model.skp"));
  Put(Path("model.skp"), "old");
  // Set explicitly, so the process's umask cannot change the mode that is checked after Close.
  fs::permissions(Path("model.skp"), fs::perms(0664));
  CMirrorFile file;
  // The target exists and create is asked for, so writing goes to a temporary file in the same
  // folder. GetFilePath still names the target, and only GetMirrorPath reveals the temporary one.
  ASSERT_TRUE(file.Open(target.c_str(), CFile::kModeCreate | CFile::kModeWrite));
  const kestor_ustring mirror = file.GetMirrorPath();
  ASSERT_FALSE(mirror.empty());
  EXPECT_EQ(file.GetFilePath(), target);
  EXPECT_EQ(mirror.substr(0, m_folder.size() + 4), U(m_folder + "/plm"));
  file.Write("new content", 11);
  EXPECT_EQ(Get(Path("model.skp")), "old");
  file.Close();
  EXPECT_EQ(Get(Path("model.skp")), "new content");
  EXPECT_EQ(fs::status(Path("model.skp")).permissions(), fs::perms(0664));  // not the temporary's 0600
  EXPECT_EQ(Names(), std::vector<std::string>{"model.skp"});
}

TEST_F(FileTest, MirrorFileAbortLeavesTheTarget) {
  const kestor_ustring target = U(Path("model.skp"));
  Put(Path("model.skp"), "old");
  CMirrorFile file;
  ASSERT_TRUE(file.Open(target.c_str(), CFile::kModeCreate | CFile::kModeWrite));
  file.Write("partial", 7);
  // Abort discards the temporary file without touching the target, and the later Close must not
  // bring the partial content back.
  file.Abort();
  EXPECT_EQ(Get(Path("model.skp")), "old");
  EXPECT_EQ(Names(), std::vector<std::string>{"model.skp"});
  file.Close();  // nothing open: nothing happens
  EXPECT_EQ(Get(Path("model.skp")), "old");

  {
    // Destruction without Close also leaves the target alone but, unlike Abort, does not remove
    // the temporary file, hence two names in the folder.
    CMirrorFile dropped;
    ASSERT_TRUE(dropped.Open(target.c_str(), CFile::kModeCreate | CFile::kModeWrite));
    dropped.Write("lost", 4);
  }
  EXPECT_EQ(Get(Path("model.skp")), "old");
  EXPECT_EQ(Names().size(), 2u);  // the temporary file stays behind
}

TEST_F(FileTest, MirrorFileWithoutMirror) {
  // A missing target, or no create bit: the target itself is written.
  const kestor_ustring target = U(Path("new.skp"));
  CMirrorFile file;
  ASSERT_TRUE(file.Open(target.c_str(), CFile::kModeCreate | CFile::kModeWrite));
  EXPECT_TRUE(file.GetMirrorPath().empty());
  file.Write("direct", 6);
  file.Close();
  EXPECT_EQ(Get(Path("new.skp")), "direct");
  // The target exists now, but without the create bit it is still opened directly. The same object
  // can be reopened after Close.
  ASSERT_TRUE(file.Open(target.c_str(), CFile::kModeReadWrite));
  EXPECT_TRUE(file.GetMirrorPath().empty());
  file.Close();
  CFileException record;
  EXPECT_FALSE(file.Open(U(Path("absent")).c_str(), 0, &record));
  EXPECT_EQ(record.m_cause, CFileException::kFileNotFound);
}

TEST_F(FileTest, MirrorFileKeepsContentWhenNotTruncating) {
  const kestor_ustring target = U(Path("log.txt"));
  Put(Path("log.txt"), "first;");
  CMirrorFile file;
  // When the old content is to be kept, the mirror must start as a copy of the target. Starting
  // empty, the close would replace "first;second;" with "second;" alone.
  ASSERT_TRUE(file.Open(target.c_str(), CFile::kModeCreate | CFile::kModeNoTruncate | CFile::kModeReadWrite));
  ASSERT_FALSE(file.GetMirrorPath().empty());
  file.Seek(0, CFile::kEnd);
  file.Write("second;", 7);
  file.Close();
  EXPECT_EQ(Get(Path("log.txt")), "first;second;");
  EXPECT_EQ(Names(), std::vector<std::string>{"log.txt"});
}

TEST_F(FileTest, MirrorFileFailedCopyKeepsTheNewContent) {
  const kestor_ustring target = U(Path("model.skp"));
  Put(Path("model.skp"), "old");
  CMirrorFile file;
  ASSERT_TRUE(file.Open(target.c_str(), CFile::kModeCreate | CFile::kModeWrite));
  // Fetched while the file is open, as the path is needed after Close to find the temporary file.
  const std::string mirror = file.GetMirrorPath().ToUtf8();
  file.Write("new", 3);
  fs::remove(Path("model.skp"));
  fs::create_directory(Path("model.skp"));  // the copy cannot write a folder
  // The exception names the target, the file that could not be written. The temporary file must
  // outlive the failure, since it holds the only copy of the new content.
  auto failure = FileFailure([&] { file.Close(); });
  ASSERT_NE(failure, nullptr);
  EXPECT_EQ(failure->m_strFileName, target);
  EXPECT_EQ(Get(mirror), "new");
}

}  // namespace file_test
