/*
 * Exercises file and folder helpers against a real Linux file system: status queries, whole-file
 * reads and writes, copies, moves, listings, locks, temporary names, known folders and the trash.
 * The fixture gives a test its own folder and points HOME and TMPDIR into it, so helpers that
 * consult them stay inside it. Expectations are set up and checked with direct POSIX and standard
 * library calls beside the helpers, so that a helper is not confirmed by itself alone.
 * Environment, umask and working folder belong to the whole process, so they are put back after a
 * change, and these tests cannot share a process at the same time.
 */
#include "File.h"
#include "FileSystem.h"
#include "Path.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace file_system_test {

using kestor::utils::kestor_ustring;
using namespace kestor::utils;
namespace fs = std::filesystem;

// A private folder per test that is also HOME and TMPDIR; the XDG variables are cleared.
class FileSystemTest : public testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/pd-files-XXXXXX";
    // mkdtemp fills in the X characters in place, so the pattern has to be a writable array. It
    // also creates the folder, open to its owner alone.
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    m_root = pattern;
    fs::create_directories(m_root + "/home");
    fs::create_directories(m_root + "/tmp");
    for (const char* name : {"HOME", "TMPDIR", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_DATA_DIRS"}) {
      // Only variables that were set are remembered; a name missing from the map tells TearDown to
      // unset the variable instead of restoring it.
      if (const char* value = std::getenv(name)) m_saved[name] = value;
      ::unsetenv(name);
    }
    ::setenv("HOME", (m_root + "/home").c_str(), 1);
    ::setenv("TMPDIR", (m_root + "/tmp").c_str(), 1);
  }
  void TearDown() override {
    for (const char* name : {"HOME", "TMPDIR", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_DATA_DIRS"}) {
      const auto saved = m_saved.find(name);
      if (saved != m_saved.end()) {
        ::setenv(name, saved->second.c_str(), 1);
      } else {
        ::unsetenv(name);
      }
    }
    std::error_code ignored;
    // Removing entries needs write and search permission on their folder, so the owner's rights
    // are added back first. The overloads with an error code keep a failed cleanup from throwing
    // out of TearDown.
    fs::permissions(m_root, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(m_root, ignored);
  }

  // Gives the path of an entry below the test folder. P("") is used further down for the test
  // folder itself.
  kestor_ustring P(const char* relative) const { return AppendPath(kestor_ustring(m_root.c_str()), relative); }
  static std::string Os(const kestor_ustring& path) { return path.ToUtf8(); }
  // Makes missing parent folders and truncates an existing file, whose mode stays as it was. The
  // stream is a temporary, so the bytes are flushed and the file is closed before the next
  // statement runs.
  static void Write(const kestor_ustring& path, const std::string& bytes) {
    fs::create_directories(fs::path(Os(path)).parent_path());
    std::ofstream(Os(path), std::ios::binary) << bytes;
  }
  // A file that cannot be opened reads as the empty string, so a match with nonempty text also
  // proves that the file exists.
  static std::string Read(const kestor_ustring& path) {
    std::ifstream file(Os(path), std::ios::binary);
    std::stringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
  }
  // The order in which a directory yields its entries is unspecified, so listings are sorted
  // before they are compared. The parameter is a copy, and the caller's list keeps its order.
  static std::vector<kestor_ustring> Sorted(std::vector<kestor_ustring> paths) {
    std::sort(paths.begin(), paths.end());
    return paths;
  }
  // Counts direct entries only, without the dot entries. Tests use it to show that no temporary
  // file or set-aside folder was left behind.
  static std::size_t EntryCount(const kestor_ustring& folder) {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(Os(folder)), fs::directory_iterator()));
  }

  std::string m_root;
  std::map<std::string, std::string> m_saved;
};

TEST_F(FileSystemTest, EmptyAndMissingPathsGiveNeutralAnswers) {
  // The empty path and a path with nothing at it must give the same answers throughout.
  for (const kestor_ustring& path : {kestor_ustring(), P("missing")}) {
    FileStatus status;
    EXPECT_FALSE(StatPath(path, status));
    EXPECT_FALSE(FileExists(path));
    EXPECT_FALSE(FolderExists(path));
    EXPECT_FALSE(IsRegularFile(path));
    EXPECT_FALSE(IsReadable(path));
    EXPECT_FALSE(IsWritable(path));
    EXPECT_FALSE(IsFileLocked(path));
    EXPECT_FALSE(MakeWritable(path));
    EXPECT_FALSE(MakeReadOnly(path));
    // An empty file has size 0 as well, so a caller who must tell the two apart needs StatPath or
    // FileExists.
    EXPECT_EQ(GetFileByteSize(path), 0);
    EXPECT_EQ(GetFileSizeAndTime(path), std::make_pair(int64_t{0}, int64_t{0}));
    // Differs from GetFileModifiedTime below: where the file cannot be opened the answer is 0, not
    // the current time.
    EXPECT_EQ(GetOpenedFileModifiedTime(path), 0);
    // A missing file reads as just modified, not as 1970.
    EXPECT_GE(GetFileModifiedTime(path), std::time(nullptr) - 5);
    // The five seconds leave room for the time that passes between the helper's look at the clock
    // and this one.
    EXPECT_GE(GetFileCreationTime(path), std::time(nullptr) - 5);
    EXPECT_EQ(ReadFileBytes(path), nullptr);
    EXPECT_EQ(OpenForWriting(path), kInvalidFileHandle);
    EXPECT_EQ(OpenFileStream(path, "r"), nullptr);
    EXPECT_EQ(ReadUtf8TextFile(path), "");
  }
  EXPECT_FALSE(CreateFolder(""));
  // The path could be created, so it is the empty mode alone that is refused here.
  EXPECT_EQ(OpenFileStream(P("x"), ""), nullptr);
}

TEST_F(FileSystemTest, StatusOfFilesAndFolders) {
  const kestor_ustring file = P("f.bin");
  Write(file, "12345");
  // The first entry is the access time and the second the modification time. They differ, so a
  // helper that returned the wrong one would be noticed.
  const timespec times[2] = {{1000, 0}, {1234567890, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, Os(file).c_str(), times, 0), 0);

  FileStatus status;
  ASSERT_TRUE(StatPath(file, status));
  // Type and permissions share the mode field, so the type has to be masked before it is compared.
  EXPECT_EQ(status.mode & kStatRegular, kStatRegular);
  EXPECT_EQ(status.size, 5);
  EXPECT_TRUE(FileExists(file));
  EXPECT_TRUE(IsRegularFile(file));
  EXPECT_TRUE(IsReadable(file));
  EXPECT_TRUE(IsWritable(file));
  EXPECT_FALSE(FolderExists(file));
  EXPECT_EQ(GetFileModifiedTime(file), 1234567890);
  EXPECT_EQ(GetFileByteSize(file), 5);
  EXPECT_EQ(GetFileSizeAndTime(file), std::make_pair(int64_t{5}, int64_t{1234567890}));
  EXPECT_EQ(GetOpenedFileModifiedTime(file), 1234567890);

  const kestor_ustring folder(m_root.c_str());
  // FileExists asks only whether something is there, so a folder counts. FolderExists and
  // IsRegularFile tell the two kinds apart.
  EXPECT_TRUE(FileExists(folder));
  EXPECT_TRUE(FolderExists(folder));
  EXPECT_FALSE(IsRegularFile(folder));
  EXPECT_EQ(GetFileByteSize(folder), 0);  // a folder opens as no file
  EXPECT_FALSE(MakeWritable(folder));

  ASSERT_TRUE(MakeReadOnly(file));
  EXPECT_FALSE(IsWritable(file));
  // A file already in the wanted state counts as success, so callers need not ask first.
  EXPECT_TRUE(MakeReadOnly(file));
  ASSERT_TRUE(MakeWritable(file));
  EXPECT_TRUE(IsWritable(file));
}

TEST_F(FileSystemTest, CreateFolderMakesMissingParents) {
  const kestor_ustring deep = P("a/b/c");
  ASSERT_TRUE(CreateFolder(P("a")));
  // Only a exists so far: b and c are both made by this call, and the trailing slash does no harm.
  EXPECT_TRUE(CreateFolder(deep + u"/"));
  EXPECT_TRUE(FolderExists(P("a/b")));
  EXPECT_TRUE(FolderExists(deep));
  EXPECT_TRUE(CreateFolder(deep));  // existing: true, nothing made
  EXPECT_EQ(EntryCount(deep), 0u);

  Write(P("file"), "x");
  EXPECT_FALSE(CreateFolder(P("file/sub")));  // the parent is a file

  // Relative names resolve against the working folder of the whole process, so it is saved here
  // and put back at the end of the test.
  const kestor_ustring original = GetWorkingFolder();
  ASSERT_TRUE(SetWorkingFolder(kestor_ustring(m_root.c_str())));
  EXPECT_FALSE(CreateFolder("bare"));  // a bare name has the empty parent
  EXPECT_FALSE(FolderExists(P("bare")));
  EXPECT_TRUE(CreateFolder("a/rel"));  // below an existing folder
  EXPECT_TRUE(FolderExists(P("a/rel")));
  SetWorkingFolder(original);
}

// CreateUniqueFolder takes a name prefix and replaces it with the full path of the folder it made.
// Within one second three calls with the same prefix give X, X0 and X01: the second finds X taken
// and appends 0, the third finds X and X0 taken and appends 1 to the latter.
TEST_F(FileSystemTest, CreateUniqueFolderNumbersTakenStamps) {
  // The stamp has one-second resolution: retry if the clock ticked between the calls, each time
  // in an empty folder (the folders of a failed attempt would take the numbered names).
  for (int attempt = 0; attempt < 3; ++attempt) {
    const kestor_ustring parent = P((std::string("parent") + std::to_string(attempt)).c_str());
    kestor_ustring first = "job";
    kestor_ustring second = "job";
    kestor_ustring third = "job";
    ASSERT_TRUE(CreateUniqueFolder(parent, first));
    ASSERT_TRUE(CreateUniqueFolder(parent, second));
    ASSERT_TRUE(CreateUniqueFolder(parent, third));
    EXPECT_TRUE(FolderExists(first));
    // StartsWith takes the prefix as its first argument. The path must be the parent, then job,
    // then a stamp that begins with 2.
    EXPECT_TRUE(StartsWith(AppendPath(parent, "job2"), first)) << first;
    // Success leaves the test from here, so falling out of the loop means that no attempt showed
    // the numbered forms. After a clock tick the names must still differ, which the next line
    // checks.
    if (second == first + u"0" && third == first + u"01") return;
    EXPECT_NE(first, second);
  }
  ADD_FAILURE() << "the numbered forms X0, X01 never appeared";
}

TEST_F(FileSystemTest, RemoveFolderTreeRemovesContentsOnlyWhenAsked) {
  const kestor_ustring tree = P("tree");
  Write(P("tree/a.txt"), "a");
  Write(P("tree/sub/deep/b.txt"), "b");
  Write(P("outside/keep.txt"), "k");
  ASSERT_EQ(::symlink(Os(P("outside")).c_str(), Os(P("tree/link")).c_str()), 0);
  ASSERT_EQ(::chmod(Os(P("tree/sub/deep/b.txt")).c_str(), 0444), 0);
  // Unlinking an entry needs write permission on its folder, not on the file. So 0555 on deep,
  // more than 0444 on b.txt, is what the removal has to overcome.
  ASSERT_EQ(::chmod(Os(P("tree/sub/deep")).c_str(), 0555), 0);

  // Without the flag a folder with contents is refused and left whole, while an empty one is
  // removed, as the end of the test shows.
  EXPECT_FALSE(RemoveFolderTree(tree, false));
  EXPECT_TRUE(IsRegularFile(P("tree/a.txt")));
  EXPECT_TRUE(RemoveFolderTree(tree, true));
  EXPECT_FALSE(FileExists(tree));
  EXPECT_EQ(Read(P("outside/keep.txt")), "k");  // the link was removed, not followed
  // The tree is gone by now, and removing a folder that is not there reports failure.
  EXPECT_FALSE(RemoveFolderTree(tree, true));

  ASSERT_TRUE(CreateFolder(P("empty")));
  EXPECT_TRUE(RemoveFolderTree(P("empty"), false));
}

TEST_F(FileSystemTest, RemoveFolderTreeRefusesALinkAsItsTop) {
  // A top folder that is a link: its target keeps its files and its mode.
  Write(P("private/key"), "secret");
  // With 0500 the owner can list and enter the folder but not change it. A removal that went
  // through the link would have to alter this mode first, which the check of the mode below would
  // show.
  ASSERT_EQ(::chmod(Os(P("private")).c_str(), 0500), 0);
  ASSERT_EQ(::symlink(Os(P("private")).c_str(), Os(P("work")).c_str()), 0);
  // A trailing slash makes the system resolve a link to the folder it names, so even lstat would
  // see a folder in the second spelling. Both spellings have to be refused.
  for (const kestor_ustring& top : {P("work"), P("work") + u"/"}) {
    SCOPED_TRACE(Os(top));
    ASSERT_TRUE(FolderExists(top));
    EXPECT_FALSE(RemoveFolderTree(top, true));
    EXPECT_EQ(Read(P("private/key")), "secret");
    struct stat status {};
    ASSERT_EQ(::stat(Os(P("private")).c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0500u);
  }
  ::chmod(Os(P("private")).c_str(), 0700);
}

TEST_F(FileSystemTest, DeleteFileAtPathDeletesOnlyFiles) {
  const kestor_ustring file = P("ro.txt");
  Write(file, "x");
  // Read-only applies to the contents of the file; the delete below must still succeed.
  ASSERT_TRUE(MakeReadOnly(file));
  DeleteFileAtPath(file);
  EXPECT_FALSE(FileExists(file));
  ASSERT_TRUE(CreateFolder(P("folder")));
  DeleteFileAtPath(P("folder"));
  EXPECT_TRUE(FolderExists(P("folder")));
  // A missing file and the empty path must pass quietly, so returning normally is all that is
  // checked.
  DeleteFileAtPath(P("missing"));
  DeleteFileAtPath("");
}

// The last argument of CopyFileToPath decides about an existing target: true refuses it, false
// overwrites it. A refused or failed copy must leave the old bytes in place.
TEST_F(FileSystemTest, CopyFileToPathKeepsTargetOnRefusal) {
  const kestor_ustring source = P("src.txt");
  Write(source, "source bytes");
  ASSERT_EQ(::chmod(Os(source).c_str(), 0640), 0);
  const timespec times[2] = {{1000, 0}, {1500000000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, Os(source).c_str(), times, 0), 0);

  const kestor_ustring target = P("new/folder/dst.txt");
  ASSERT_TRUE(CopyFileToPath(source, target, true));  // the folder is made first
  EXPECT_EQ(Read(target), "source bytes");
  FileStatus status;
  ASSERT_TRUE(StatPath(target, status));
  // A new file takes the permissions and modification time of its source. A umask such as 022
  // changes nothing here, since 0640 has none of those bits.
  EXPECT_EQ(status.mode & 0777, 0640u);
  EXPECT_EQ(status.modifiedTime, 1500000000);

  Write(target, "old");
  EXPECT_FALSE(CopyFileToPath(source, target, true));
  EXPECT_EQ(Read(target), "old");
  EXPECT_FALSE(CopyFileToPath(P("missing"), target, false));
  EXPECT_EQ(Read(target), "old");
  // The refusal comes before the target is touched; the next copy then succeeds on the same
  // target.
  EXPECT_FALSE(CopyFileToPath(P("new"), target, false));  // a folder is no file to copy
  EXPECT_TRUE(CopyFileToPath(source, target, false));
  EXPECT_EQ(Read(target), "source bytes");
  EXPECT_EQ(EntryCount(P("new/folder")), 1u);  // no temporary file left behind
}

TEST_F(FileSystemTest, CopyFileToPathOverAFileKeepsItsPermissions) {
  // A save copies an owner-only temporary file over the document: the document stays shared.
  const kestor_ustring source = P("temp.tmp");
  const kestor_ustring target = P("doc.txt");
  Write(source, "new");
  ASSERT_EQ(::chmod(Os(source).c_str(), 0600), 0);
  Write(target, "old");
  ASSERT_EQ(::chmod(Os(target).c_str(), 0664), 0);
  ASSERT_TRUE(CopyFileToPath(source, target, false));
  EXPECT_EQ(Read(target), "new");
  FileStatus status;
  ASSERT_TRUE(StatPath(target, status));
  // The mask 07777 takes in the set-ID and sticky bits beside the nine permission bits, so a stray
  // special bit would show as well.
  EXPECT_EQ(status.mode & 07777, 0664u);

  // A read-only file is not overwritten.
  Write(source, "newer");
  ASSERT_TRUE(MakeReadOnly(target));
  // A copy is stricter here than WriteFileBytes and MoveFileTo, which both replace a read-only
  // file.
  EXPECT_FALSE(CopyFileToPath(source, target, false));
  EXPECT_EQ(Read(target), "new");
  EXPECT_EQ(EntryCount(P("")), 4u);  // home, tmp and the two files: no temporary file left
}

TEST_F(FileSystemTest, CopyFolderFilesKeepsRelativePlaces) {
  const kestor_ustring source = P("src");
  Write(P("src/x.txt"), "x");
  Write(P("src/s/y.txt"), "y");
  // The first flag refuses targets that exist, the second descends into subfolders. The
  // destination folder is not there yet and is made by the copy.
  EXPECT_TRUE(CopyFolderFiles(source, P("flat"), false, false));
  EXPECT_EQ(Read(P("flat/x.txt")), "x");
  EXPECT_FALSE(FileExists(P("flat/s")));  // the subfolder is listed but not a file

  EXPECT_TRUE(CopyFolderFiles(source, P("deep"), false, true));
  EXPECT_EQ(Read(P("deep/x.txt")), "x");
  EXPECT_EQ(Read(P("deep/s/y.txt")), "y");
  EXPECT_FALSE(CopyFolderFiles(source, P("deep"), true, true));  // the targets exist
  // A missing source counts as a folder with nothing to copy, so this is a success and not an
  // error.
  EXPECT_TRUE(CopyFolderFiles(P("missing"), P("none"), false, true));
}

// What the copies of a set-user-ID, world-writable file get.
TEST_F(FileSystemTest, CopiesDropSpecialBitsAndTakeTheUmask) {
  // The umask can be read only by setting it, so it is set to 0 and put back at once.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  const kestor_ustring source = P("shared/tool");
  Write(source, "#!/bin/sh\n");
  ASSERT_EQ(::chmod(Os(source).c_str(), 07777), 0);
  struct stat status {};
  ASSERT_EQ(::stat(Os(source).c_str(), &status), 0);
  // The three special bits fall away and the umask is taken from the rest: with a umask of 022 the
  // copies get 0755.
  const unsigned expected = 0777u & ~static_cast<unsigned>(mask);

  ASSERT_TRUE(CopyFileToPath(source, P("copied/tool"), true));
  ASSERT_TRUE(CopyFolderFiles(P("shared"), P("folder"), true, true));
  const std::vector<kestor_ustring> copies{P("copied/tool"), P("folder/tool")};
  for (const kestor_ustring& copy : copies) {
    SCOPED_TRACE(Os(copy));
    ASSERT_EQ(::stat(Os(copy).c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, expected);
  }

  // Across file systems a move is a copy; /dev/shm is one where it is mounted apart.
  struct stat shm {};
  struct stat here {};
  // Different device numbers mean that rename cannot work between the two places, so MoveFileTo
  // has to copy and then delete the source. Where /dev/shm is absent, not writable or on the same
  // device, this part is passed over.
  if (::stat("/dev/shm", &shm) == 0 && ::stat(m_root.c_str(), &here) == 0 && shm.st_dev != here.st_dev &&
      ::access("/dev/shm", W_OK) == 0) {
    char pattern[] = "/dev/shm/pd-move-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const kestor_ustring moved = AppendPath(kestor_ustring(pattern), "tool");
    ASSERT_TRUE(MoveFileTo(source, moved));
    ASSERT_EQ(::stat(Os(moved).c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, expected);
    EXPECT_FALSE(FileExists(source));
    fs::remove_all(pattern);
  }
}

TEST_F(FileSystemTest, MoveFileToReplacesTargetAndKeepsItOnFailure) {
  const kestor_ustring source = P("a.txt");
  const kestor_ustring target = P("b.txt");
  Write(source, "new");
  Write(target, "old");
  ASSERT_TRUE(MakeReadOnly(target));
  // The read-only mode of the target does not stop a move, and the target ends up with the bytes
  // of the source.
  ASSERT_TRUE(MoveFileTo(source, target));
  EXPECT_FALSE(FileExists(source));
  EXPECT_EQ(Read(target), "new");
  EXPECT_FALSE(MoveFileTo(P("missing"), target));
  EXPECT_EQ(Read(target), "new");

  // Renames the file on disk. The new extension is given without its dot and replaces the old one,
  // so b.txt becomes b.bak.
  ChangeFileExtension(target, "bak");
  EXPECT_FALSE(FileExists(target));
  EXPECT_EQ(Read(P("b.bak")), "new");
}

TEST_F(FileSystemTest, MoveFolderReplacesTargetAndRestoresItOnFailure) {
  Write(P("from/f.txt"), "from");
  Write(P("to/old.txt"), "old");
  EXPECT_FALSE(MoveFolder(P("missing"), P("to")));
  EXPECT_EQ(Read(P("to/old.txt")), "old");
  // Source and target are the same folder, so clearing the target to make room would take the
  // source with it. The move is refused before that.
  EXPECT_FALSE(MoveFolder(P("to"), P("to")));
  EXPECT_EQ(Read(P("to/old.txt")), "old");

  // The target is replaced as a whole, not merged: old.txt is gone afterwards. The trailing slash
  // on the target is accepted.
  ASSERT_TRUE(MoveFolder(P("from"), P("to/")));
  EXPECT_FALSE(FileExists(P("from")));
  EXPECT_EQ(Read(P("to/f.txt")), "from");
  EXPECT_FALSE(FileExists(P("to/old.txt")));
  EXPECT_EQ(EntryCount(kestor_ustring(m_root.c_str())), 3u);  // home, tmp, to: nothing set aside left

  // A linked target is replaced as a link: the folder it named keeps its files.
  Write(P("linked/keep.txt"), "keep");
  Write(P("again/g.txt"), "g");
  ASSERT_EQ(::symlink(Os(P("linked")).c_str(), Os(P("link")).c_str()), 0);
  ASSERT_TRUE(MoveFolder(P("again"), P("link")));
  EXPECT_EQ(Read(P("link/g.txt")), "g");
  EXPECT_EQ(Read(P("linked/keep.txt")), "keep");
}

TEST_F(FileSystemTest, ListFolderFilesWithAndWithoutRecursion) {
  const kestor_ustring folder = P("list");
  Write(P("list/a.TXT"), "");
  Write(P("list/b.bin"), "");
  Write(P("list/sub/c.txt"), "");
  Write(P("list/sub/deeper/d.txt"), "");
  // A link back to the top must not send the walk round in circles.
  ASSERT_EQ(::symlink("..", Os(P("list/sub/loop")).c_str()), 0);

  std::vector<kestor_ustring> flat;
  ListFolderFiles(folder, flat, false);
  // Without recursion a subfolder is listed beside the files. With recursion, below, folders are
  // left out and only the files inside them are named.
  EXPECT_EQ(Sorted(flat), (std::vector<kestor_ustring>{P("list/a.TXT"), P("list/b.bin"), P("list/sub")}));

  // The listing appends to the caller's list, so the entry already there has to survive.
  std::vector<kestor_ustring> all{"kept"};
  ListFolderFiles(folder, all, true);
  EXPECT_EQ(Sorted(all), (std::vector<kestor_ustring>{P("list/a.TXT"), P("list/b.bin"), P("list/sub/c.txt"),
                                                       P("list/sub/deeper/d.txt"), "kept"}));

  // Both spellings are given, yet a.TXT must turn up only once.
  EXPECT_EQ(Sorted(ListFilesWithExtensions(folder, std::vector<kestor_ustring>{"txt", "TXT"}, true, false)),
            (std::vector<kestor_ustring>{P("list/a.TXT"), P("list/sub/c.txt"), P("list/sub/deeper/d.txt")}));
  // With the last flag set, txt does not match a.TXT, so upper and lower case are kept apart. What
  // remains comes from the subfolders.
  EXPECT_EQ(Sorted(ListFilesWithExtensions(folder, kestor_ustring("txt"), true, true)),
            (std::vector<kestor_ustring>{P("list/sub/c.txt"), P("list/sub/deeper/d.txt")}));
  // No extensions means no matches; the empty list is not taken as a wish for all files.
  EXPECT_TRUE(ListFilesWithExtensions(folder, std::vector<kestor_ustring>{}, true, false).empty());

  std::vector<kestor_ustring> found{"kept"};
  // Looks in the folder itself only and ignores case: txt finds a.TXT but not sub/c.txt. The match
  // is appended after the entry already in the list.
  FindFilesWithExtension(folder, "txt", found);
  EXPECT_EQ(found, (std::vector<kestor_ustring>{"kept", P("list/a.TXT")}));
}

// A received folder whose texture is a link to a private key, and folders linked to each other.
TEST_F(FileSystemTest, WalksCopiesAndSearchesDoNotFollowLinks) {
  Write(P("private/id_key"), "secret");
  Write(P("received/textures/stone.jpg"), "stone");
  ASSERT_EQ(::symlink(Os(P("private/id_key")).c_str(), Os(P("received/textures/wood.jpg")).c_str()), 0);
  ASSERT_EQ(::symlink(Os(P("private")).c_str(), Os(P("received/more")).c_str()), 0);
  // 17 folders, each with two links to the next: followed, 65,536 paths.
  for (int level = 0; level < 17; ++level) {
    const std::string folder = Os(P("received/chain")) + "/" + std::to_string(level);
    fs::create_directories(folder);
    for (const char* name : {"a", "b"}) {
      // A relative link target is resolved from the folder that holds the link, so ../1 inside
      // chain/0 means chain/1.
      ASSERT_EQ(::symlink(("../" + std::to_string(level + 1)).c_str(), (folder + "/" + name).c_str()), 0);
    }
  }
  // This also creates the real folder 17, so the links in folder 16 lead somewhere and a walk that
  // followed them would arrive at the file.
  Write(P("received/chain/17/end.txt"), "end");

  std::vector<kestor_ustring> paths;
  ListFolderFiles(P("received"), paths, true);
  // The file at the end of the chain appears once, under its real path. Links to files and links
  // to folders are both absent from a recursive listing.
  EXPECT_EQ(Sorted(paths), (std::vector<kestor_ustring>{P("received/chain/17/end.txt"),
                                                        P("received/textures/stone.jpg")}));

  // Leaving links out does not count as a failed copy: both calls return true, the recursive one
  // and the flat one.
  EXPECT_TRUE(CopyFolderFiles(P("received"), P("copy"), false, true));
  EXPECT_TRUE(CopyFolderFiles(P("received/textures"), P("flat"), false, false));
  EXPECT_EQ(Read(P("copy/textures/stone.jpg")), "stone");
  for (const char* copied : {"copy/textures/wood.jpg", "copy/more", "copy/more/id_key", "flat/wood.jpg"}) {
    // symlink_status looks at the entry itself, so a link that had been copied would be noticed
    // even if it led nowhere.
    EXPECT_FALSE(fs::exists(fs::symlink_status(Os(P(copied))))) << copied;
  }

  kestor_ustring found;
  EXPECT_FALSE(FindFileInTree(P("received"), "id_key", found));
  ASSERT_TRUE(FindFileInTree(P("received"), "wood.jpg", found));  // the link itself is found
  EXPECT_EQ(found, P("received/textures/wood.jpg"));
}

TEST_F(FileSystemTest, ListingKeepsLinuxNameCharacters) {
  // Colon, asterisk and question mark are barred from Windows file names but are plain characters
  // on Linux. The listed path must still lead to the file, so none of them may be replaced.
  Write(P("odd/a:b*?.txt"), "");
  std::vector<kestor_ustring> paths;
  ListFolderFiles(P("odd"), paths, false);
  ASSERT_EQ(paths.size(), 1u);
  EXPECT_TRUE(IsRegularFile(paths[0])) << paths[0];
}

TEST_F(FileSystemTest, FindFileInTreeSearchesDepthFirst) {
  Write(P("t/x/y/target.dat"), "");
  Write(P("t/top.dat"), "");
  // The link leads from t/x back to t, so a search that followed it would keep going round.
  ASSERT_EQ(::symlink("..", Os(P("t/x/up")).c_str()), 0);
  kestor_ustring found;
  ASSERT_TRUE(FindFileInTree(P("t"), "top.dat", found));
  EXPECT_EQ(found, P("t/top.dat"));
  ASSERT_TRUE(FindFileInTree(P("t"), "target.dat", found));
  EXPECT_EQ(found, P("t/x/y/target.dat"));
  // A failed search must leave the output argument as it was, so it is given a value that can be
  // recognized.
  found = "unchanged";
  EXPECT_FALSE(FindFileInTree(P("t"), "none.dat", found));
  EXPECT_EQ(found, "unchanged");
}

TEST_F(FileSystemTest, WholeFileReadAndWrite) {
  const kestor_ustring empty = P("empty");
  Write(empty, "");
  // Starts at 99 so that the 0 expected below must have been written by the call.
  uint32_t size = 99;
  // The caller owns the returned array, and unique_ptr of an array type frees it with delete[].
  std::unique_ptr<uint8_t[]> bytes(ReadFileBytes(empty, &size));
  ASSERT_NE(bytes, nullptr);
  EXPECT_EQ(size, 0u);
  // One zero byte follows the contents and is not counted in the size. An empty file therefore
  // still gives a buffer, and null is left to mean failure.
  EXPECT_EQ(bytes[0], 0);
  EXPECT_EQ(ReadFileBytes(kestor_ustring(m_root.c_str())), nullptr);  // a folder

  const kestor_ustring file = P("data.bin");
  const char data[] = {'a', '\0', 'b'};
  ASSERT_TRUE(WriteFileBytes(data, 3, file));
  bytes.reset(ReadFileBytes(file, &size));
  ASSERT_EQ(size, 3u);
  // Four bytes are compared although the size is three: a, a zero from the file, b, and the added
  // terminator.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes.get()), 4), std::string("a\0b\0", 4));
  std::string text;
  EXPECT_TRUE(ReadFileToString(file, text));
  EXPECT_EQ(text, std::string("a\0b", 3));
  // The old text shows that a failed read empties the string instead of leaving it alone.
  text = "stale";
  EXPECT_FALSE(ReadFileToString(P("missing"), text));
  EXPECT_EQ(text, "");

  // Rewriting keeps the permissions, and a read-only file comes back writable.
  ASSERT_EQ(::chmod(Os(file).c_str(), 0440), 0);
  ASSERT_TRUE(WriteFileBytes("xyz", 3, file));
  FileStatus status;
  ASSERT_TRUE(StatPath(file, status));
  // The file had 0440. Adding the owner's write bit 0200 gives 0640, and the group's bits stay as
  // they were.
  EXPECT_EQ(status.mode & 0777, 0640u);
  EXPECT_EQ(Read(file), "xyz");
  EXPECT_EQ(EntryCount(kestor_ustring(m_root.c_str())), 4u);  // home, tmp, empty, data.bin
  // CopyFileToPath makes missing folders on the way, but WriteFileBytes does not. A folder is
  // refused as a target on the next line.
  EXPECT_FALSE(WriteFileBytes("x", 1, P("no/folder/f")));
  EXPECT_FALSE(WriteFileBytes("x", 1, kestor_ustring(m_root.c_str())));

  // Devices and pipes are written to, never replaced by a file.
  fs::create_symlink("/dev/null", Os(P("null")));
  EXPECT_TRUE(WriteFileBytes("x", 1, P("null")));
  EXPECT_TRUE(fs::is_symlink(Os(P("null"))));
  // A plain open of a FIFO for writing waits until a reader appears, so a helper that opened it
  // that way would hang the test here.
  ASSERT_EQ(::mkfifo(Os(P("pipe")).c_str(), 0600), 0);
  EXPECT_FALSE(WriteFileBytes("x", 1, P("pipe")));  // no reader: refused at once
  EXPECT_FALSE(CopyFileToPath(file, P("pipe"), false));
  EXPECT_FALSE(MoveFileTo(file, P("pipe")));
  EXPECT_TRUE(fs::is_fifo(Os(P("pipe"))));
  EXPECT_TRUE(IsRegularFile(file));
  fs::remove(Os(P("null")));
  fs::remove(Os(P("pipe")));

  const kestor_ustring utf8 = P("text.txt");
  // The last character lies beyond U+FFFF: it takes two units in UTF-16 and four bytes in UTF-8. A
  // conversion that went unit by unit would break it.
  const kestor_ustring sample(u"\u00e9t\u00e9 \u6f22\U0001F600");
  ASSERT_TRUE(WriteUtf8TextFile(sample, utf8));
  EXPECT_EQ(Read(utf8), "\xc3\xa9t\xc3\xa9 \xe6\xbc\xa2\xf0\x9f\x98\x80");
  EXPECT_EQ(ReadUtf8TextFile(utf8), sample);

  Write(P("same1"), "content");
  Write(P("same2"), "content");
  // Has the same length as the other two and differs only in the last letter, so comparing sizes
  // is not enough.
  Write(P("other"), "contenT");
  EXPECT_TRUE(FilesHaveSameContent(P("same1"), P("same2")));
  EXPECT_FALSE(FilesHaveSameContent(P("same1"), P("other")));
  EXPECT_FALSE(FilesHaveSameContent(P("same1"), P("missing")));
}

TEST_F(FileSystemTest, OpenFileStreamIsNotInherited) {
  FILE* stream = OpenFileStream(P("s.txt"), "wt");
  ASSERT_NE(stream, nullptr);
  // The close-on-exec flag keeps the descriptor out of programs that are started while the stream
  // is open.
  EXPECT_NE(::fcntl(::fileno(stream), F_GETFD) & FD_CLOEXEC, 0);
  std::fputs("line", stream);
  std::fclose(stream);
  stream = OpenFileStream(P("s.txt"), "r");
  ASSERT_NE(stream, nullptr);
  char line[8] = {};
  EXPECT_NE(std::fgets(line, sizeof line, stream), nullptr);
  EXPECT_STREQ(line, "line");
  std::fclose(stream);
}

TEST_F(FileSystemTest, HandlesAndLocks) {
  const kestor_ustring file = P("locked.bin");
  Write(file, "x");
  EXPECT_FALSE(IsFileLocked(file));
  {
    // The lock lives as long as this object. The inner block ends it, and the file must read as
    // unlocked right after.
    kestor::mfc::CFile exclusive;
    ASSERT_TRUE(exclusive.Open(file.c_str(), kestor::mfc::CFile::kModeRead | kestor::mfc::CFile::kShareExclusive));
    EXPECT_TRUE(IsFileLocked(file));
    // Reading respects the exclusive share mode, and the refusal looks the same as for a missing
    // file: null.
    EXPECT_EQ(ReadFileBytes(file), nullptr);
  }
  EXPECT_FALSE(IsFileLocked(file));

  FileHandle handle = OpenForWriting(file);
  ASSERT_NE(handle, kInvalidFileHandle);
  // Closing also resets the caller's handle. A second close is then refused, instead of hitting a
  // descriptor number that may by then belong to another file.
  EXPECT_TRUE(CloseFileHandle(&handle));
  EXPECT_EQ(handle, kInvalidFileHandle);
  EXPECT_FALSE(CloseFileHandle(&handle));
  EXPECT_FALSE(CloseFileHandle(nullptr));
  EXPECT_EQ(OpenForWriting(kestor_ustring(m_root.c_str())), kInvalidFileHandle);
  // A pipe without a reader answers at once instead of waiting for one.
  ASSERT_EQ(::mkfifo(Os(P("pipe")).c_str(), 0600), 0);
  // The pipe counts as locked, while a missing file counts as not locked.
  EXPECT_TRUE(IsFileLocked(P("pipe")));
}

TEST_F(FileSystemTest, TemporaryFolderAndNames) {
  const kestor_ustring temp = P("tmp");
  ::setenv("TMPDIR", (m_root + "/tmp/").c_str(), 1);
  // The slash at the end of TMPDIR is dropped, so the result compares equal to the plain path.
  EXPECT_EQ(GetTempFolder(), temp);
  ::setenv("TMPDIR", (m_root + "/missing").c_str(), 1);
  // A TMPDIR that names no existing folder is passed over in favour of /tmp.
  EXPECT_EQ(GetTempFolder(), "/tmp");
  ::setenv("TMPDIR", (m_root + "/tmp").c_str(), 1);

  kestor_ustring first = "plmXYZ";
  kestor_ustring second = "plm";
  // Takes a prefix and replaces it with the full path of an empty file that it has created.
  CreateTempFileName(temp, first);
  CreateTempFileName(temp, second);
  EXPECT_EQ(GetPathFolder(first), temp);
  EXPECT_TRUE(StartsWith("plm", GetPathFileName(first, true)));
  // The prefix was plmXYZ, yet the name has 13 characters: plm, six more and the four of .tmp. The
  // full prefix with six more characters would have given 16.
  EXPECT_EQ(GetPathFileName(first, true).GetLength(), 3 + 6 + 4);
  EXPECT_EQ(GetFileExtension(first), "tmp");
  EXPECT_TRUE(IsRegularFile(first));
  EXPECT_EQ(GetFileByteSize(first), 0);
  EXPECT_NE(first, second);
  kestor_ustring failed = "plm";
  CreateTempFileName(P("missing"), failed);
  // Failure is reported by emptying the name, so the prefix passed in cannot be mistaken for a
  // path.
  EXPECT_EQ(failed, "");

  // The names are built, never used as formats.
  const kestor_ustring folder(m_root.c_str());
  for (const char* name : {"report", "r%s%n"}) {
    const kestor_ustring plain = MakeUniquePath(folder, name, "txt");
    // The plain name is tried first, and numbering then starts at (2). The call only looks for a
    // free name, so it moves on to the next one once the caller has created something there.
    EXPECT_EQ(plain, AppendPath(folder, name) + u".txt");
    Write(plain, "");
    const kestor_ustring second = MakeUniquePath(folder, name, "txt");
    EXPECT_EQ(second, AppendPath(folder, name) + u"(2).txt");
    ASSERT_TRUE(CreateFolder(second));  // folders take names too
    EXPECT_EQ(MakeUniquePath(folder, name, "txt"), AppendPath(folder, name) + u"(3).txt");
    EXPECT_FALSE(FileExists(AppendPath(folder, name) + u"(3).txt"));  // nothing was created
  }

  // Unlike MakeUniquePath, this creates the file. The name is held from then on, which is why the
  // second call below gets a(2).txt with nothing written in between. The mode 0600 keeps other
  // users out.
  const kestor_ustring reserved = MakeUniqueTempPath("a", "txt");
  EXPECT_EQ(reserved, AppendPath(temp, "a.txt"));
  FileStatus status;
  ASSERT_TRUE(StatPath(reserved, status));
  EXPECT_EQ(status.mode & 0777, 0600u);
  EXPECT_EQ(MakeUniqueTempPath("a", "txt"), AppendPath(temp, "a(2).txt"));
  // The extension may come with or without its dot: .txt here and txt above lead to the same form
  // of name.
  const kestor_ustring written = WriteTempFile("abc", 3, "a", ".txt");
  EXPECT_EQ(written, AppendPath(temp, "a(3).txt"));
  EXPECT_EQ(Read(written), "abc");
}

TEST_F(FileSystemTest, TempFileBesideTakesTheTargetsPermissions) {
  const kestor_ustring target = P("saved.pkg");
  Write(target, "old");
  ASSERT_EQ(::chmod(Os(target).c_str(), 0644), 0);
  const kestor_ustring beside = CreateTempFileBeside(target);
  ASSERT_FALSE(beside.empty());
  // In the same folder the temporary file is on the same file system as the target, so it can
  // later be renamed over the target instead of being copied.
  EXPECT_EQ(GetPathFolder(beside), GetPathFolder(target));
  EXPECT_NE(beside, target);
  FileStatus status;
  ASSERT_TRUE(StatPath(beside, status));
  EXPECT_EQ(status.mode & 0777, 0644u);
  EXPECT_EQ(GetFileByteSize(beside), 0);
  EXPECT_EQ(Read(target), "old");
  // The first temporary file still exists, so a second call for the same target has to settle on
  // another name.
  EXPECT_NE(CreateTempFileBeside(target), beside);

  const kestor_ustring fresh = CreateTempFileBeside(P("new.pkg"));
  ASSERT_TRUE(StatPath(fresh, status));
  const mode_t mask = ::umask(0);
  ::umask(mask);
  // With no target to take permissions from, the file gets 0666 less the umask, for example 0644
  // with a umask of 022.
  EXPECT_EQ(status.mode & 0777, 0666u & ~static_cast<unsigned>(mask));
  // The folder is missing, so no file can be made there, and the empty path says so.
  EXPECT_EQ(CreateTempFileBeside(P("missing/new.pkg")), "");
}

// A folder two users can write: what one plants at a name must not lead the other's writes
// outside it, nor give the file written there modes the planter chose.
TEST_F(FileSystemTest, WritersReplacePlantedLinksAndLendNoModes) {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  const kestor_ustring victim = P("outside/victim");
  Write(victim, "keep");
  // Both set-ID bits and all permissions are set on the file outside. A writer that took its mode
  // from the link's target would hand them on to the new file.
  ASSERT_EQ(::chmod(Os(victim).c_str(), 06777), 0);
  const kestor_ustring source = P("source.bin");
  Write(source, "copied");
  ASSERT_EQ(::chmod(Os(source).c_str(), 0644), 0);
  fs::create_directories(Os(P("shared")));
  // Clears what the previous round left at the name, because a symbolic link cannot be created
  // where an entry exists.
  const auto plant = [&](const kestor_ustring& name, const kestor_ustring& target) {
    fs::remove(Os(name));
    fs::create_symlink(Os(target), Os(name));
  };
  // One row is one way to put a file at a given path. The same checks run for each, with only the
  // expected mode differing.
  struct Writer {
    const char* what;
    std::function<bool(const kestor_ustring&)> write;
    unsigned mode;  // of the file made, before the umask
  };
  const Writer writers[] = {
      {"WriteFileBytes", [](const kestor_ustring& path) { return WriteFileBytes("new", 3, path); }, 0666},
      {"CopyFileToPath", [&](const kestor_ustring& path) { return CopyFileToPath(source, path, false); }, 0644},
      {"CreateTempFileBeside + MoveFileTo",
       [](const kestor_ustring& path) {
         // The steps of a save: get a temporary file beside the target, then move it over the
         // name. The move must replace the link itself and not the file it leads to.
         const kestor_ustring temp = CreateTempFileBeside(path);
         return !temp.empty() && MoveFileTo(temp, path);
       },
       0666},
  };
  for (const Writer& writer : writers) {
    SCOPED_TRACE(writer.what);
    for (const char* planted : {"outside/victim", "outside/made"}) {  // a link to a file, a dangling one
      const kestor_ustring name = P("shared/name");
      plant(name, P(planted));
      ASSERT_TRUE(writer.write(name));
      struct stat status {};
      // lstat looks at the entry itself. stat would follow a link still in place and could report
      // a regular file all the same.
      ASSERT_EQ(::lstat(Os(name).c_str(), &status), 0);
      EXPECT_TRUE(S_ISREG(status.st_mode)) << planted;
      // For a umask of 022 the rows that start from 0666 give 0644, and 0644 stays as it is.
      EXPECT_EQ(status.st_mode & 07777, writer.mode & ~static_cast<unsigned>(mask)) << planted;
      EXPECT_EQ(Read(victim), "keep");
      ASSERT_EQ(::stat(Os(victim).c_str(), &status), 0);
      EXPECT_EQ(status.st_mode & 07777, 06777u);
      // The dangling link named this path, so a writer that opened the link would have created a
      // file here.
      EXPECT_FALSE(IsNameTaken(P("outside/made")));
    }
  }

  // No mode changes through a link, and "taken" counts a dangling link.
  plant(P("shared/ro"), victim);
  EXPECT_FALSE(MakeWritable(P("shared/ro")));
  EXPECT_FALSE(MakeReadOnly(P("shared/ro")));
  struct stat status {};
  ASSERT_EQ(::stat(Os(victim).c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 06777u);
  plant(P("shared/report.txt"), P("outside/made"));
  EXPECT_FALSE(FileExists(P("shared/report.txt")));
  EXPECT_TRUE(IsNameTaken(P("shared/report.txt")));
  // The dangling link holds report.txt, so numbering moves on to (2), although FileExists says
  // that nothing is there.
  EXPECT_EQ(MakeUniquePath(P("shared"), "report", "txt"), P("shared/report(2).txt"));

  // A file of ours keeps its permissions when rewritten, but never its set-ID bits.
  const kestor_ustring own = P("shared/tool");
  Write(own, "old");
  ASSERT_EQ(::chmod(Os(own).c_str(), 06750), 0);
  ASSERT_TRUE(WriteFileBytes("new", 3, own));
  ASSERT_EQ(::stat(Os(own).c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0750u);
  ASSERT_EQ(::chmod(Os(own).c_str(), 06750), 0);
  // The copy does not bring the 0644 of its source along: the file that is replaced decides, again
  // without its set-ID bits.
  ASSERT_TRUE(CopyFileToPath(source, own, false));
  ASSERT_EQ(::stat(Os(own).c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0750u);
}

// The umask is the one in force when each file is made, not the one of the first file.
TEST_F(FileSystemTest, NewFilesTakeTheCurrentUmask) {
  // Makes a file under the old umask, so that a helper which remembered the first value it saw
  // would go wrong below.
  ASSERT_TRUE(WriteFileBytes("a", 1, P("first")));
  const mode_t saved = ::umask(077);
  const kestor_ustring source = P("first");
  // chmod is not subject to the umask, so the source really has 0644 while the umask is 077.
  ASSERT_EQ(::chmod(Os(source).c_str(), 0644), 0);
  // The results are kept in variables and asserted only once the umask is back, because a failing
  // ASSERT leaves the test at once.
  const bool written = WriteFileBytes("b", 1, P("second"));
  const kestor_ustring temp = CreateTempFileBeside(P("third"));
  const bool copied = CopyFileToPath(source, P("fourth"), true);
  ::umask(saved);
  ASSERT_TRUE(written && copied && !temp.empty());
  for (const kestor_ustring& path : {P("second"), temp, P("fourth")}) {
    struct stat status {};
    ASSERT_EQ(::stat(Os(path).c_str(), &status), 0);
    // Both starting modes end alike: 0666 and 0644 each lose the bits of 077 and become 0600.
    EXPECT_EQ(status.st_mode & 0777, 0600u) << Os(path);
  }
}

TEST_F(FileSystemTest, KnownFoldersFollowXdg) {
  const kestor_ustring home = P("home");
  EXPECT_EQ(GetProfileFolder(), home);
  EXPECT_EQ(GetAppDataFolder(), AppendPath(home, ".config"));
  EXPECT_EQ(GetDocumentsFolder(), AppendPath(home, "Documents"));
  EXPECT_EQ(GetPicturesFolder(), AppendPath(home, "Pictures"));
  // With XDG_DATA_DIRS unset, the first folder of the XDG default list is used.
  EXPECT_EQ(GetCommonAppDataFolder(), "/usr/local/share");
  EXPECT_EQ(GetFontsFolder(), "/usr/share/fonts");
  EXPECT_FALSE(FileExists(GetAppDataFolder()));  // nothing created

  ::setenv("XDG_CONFIG_HOME", (m_root + "/conf/").c_str(), 1);
  ::setenv("XDG_DATA_DIRS", "relative:/opt/share/:/usr/share", 1);
  Write(P("conf/user-dirs.dirs"),
        "# written by the desktop\nXDG_DOCUMENTS_DIR=\"$HOME/My Docs\"\nXDG_PICTURES_DIR=\"/srv/pics/\"\n");
  EXPECT_EQ(GetAppDataFolder(), P("conf"));
  // The first entry is skipped because it is not absolute. The next one, /opt/share/, is taken
  // without its slash, and the entries after it do not matter.
  EXPECT_EQ(GetCommonAppDataFolder(), "/opt/share");
  // The file user-dirs.dirs is looked up in the configuration folder set just above, and $HOME in
  // its value is replaced by the home folder. The space in the name needs no escape.
  EXPECT_EQ(GetDocumentsFolder(), AppendPath(home, "My Docs"));
  EXPECT_EQ(GetPicturesFolder(), "/srv/pics/");  // the system's text unchanged

  ::setenv("XDG_CONFIG_HOME", "relative/conf", 1);  // ignored: not absolute
  EXPECT_EQ(GetAppDataFolder(), AppendPath(home, ".config"));
  ::unsetenv("HOME");
  // Without HOME there is nothing to build on. The answers are empty, not relative paths that
  // would depend on the working folder.
  EXPECT_EQ(GetProfileFolder(), "");
  EXPECT_EQ(GetDocumentsFolder(), "");
}

TEST_F(FileSystemTest, MoveToRecycleBinUsesTheHomeTrash) {
  ::setenv("XDG_DATA_HOME", (m_root + "/data").c_str(), 1);
  const kestor_ustring file = P("my doc.txt");
  Write(file, "keep me");
  // Zero means success and any other value failure, as the refusals at the end of the test show.
  ASSERT_EQ(MoveToRecycleBin(file), 0);
  EXPECT_FALSE(FileExists(file));
  EXPECT_EQ(Read(P("data/Trash/files/my doc.txt")), "keep me");
  const std::string info = Read(P("data/Trash/info/my doc.txt.trashinfo"));
  // The path is stored percent-encoded, so the space becomes %20. Searching backwards from
  // position 0 can match only at the start, which leaves the date itself out of the comparison.
  EXPECT_EQ(info.rfind("[Trash Info]\nPath=" + m_root + "/my%20doc.txt\nDeletionDate=", 0), 0u) << info;

  Write(file, "second");
  ASSERT_EQ(MoveToRecycleBin(file), 0);
  // A name already in the trash gets a number at its end, after the extension. The info file takes
  // the same numbered name, and that is what ties the two together.
  EXPECT_EQ(Read(P("data/Trash/files/my doc.txt.2")), "second");
  EXPECT_TRUE(IsRegularFile(P("data/Trash/info/my doc.txt.2.trashinfo")));

  Write(P("folder/inner.txt"), "inner");
  ASSERT_EQ(MoveToRecycleBin(P("folder/")), 0);
  EXPECT_EQ(Read(P("data/Trash/files/folder/inner.txt")), "inner");

  EXPECT_NE(MoveToRecycleBin(P("missing")), 0);
  EXPECT_NE(MoveToRecycleBin(""), 0);
  EXPECT_NE(MoveToRecycleBin(P("data")), 0);  // the trash cannot go into itself
}

// A file on another file system goes to the .Trash-<uid> folder at the top of its mount.
TEST_F(FileSystemTest, MoveToRecycleBinUsesTheMountTrashElsewhere) {
  struct stat shm;
  struct stat root;
  const std::string trash = "/dev/shm/.Trash-" + std::to_string(::getuid());
  // The test deletes the whole trash folder at its end. It therefore runs only where none exists
  // yet, so that a trash already in use is not lost.
  if (::stat("/dev/shm", &shm) != 0 || ::stat(m_root.c_str(), &root) != 0 || shm.st_dev == root.st_dev ||
      fs::exists(trash)) {
    GTEST_SKIP() << "no separate scratch file system without a trash of its own";
  }
  char pattern[] = "/dev/shm/pd-files-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const kestor_ustring file = AppendPath(kestor_ustring(pattern), "f.txt");
  Write(file, "elsewhere");
  EXPECT_EQ(MoveToRecycleBin(file), 0);
  const std::string name = fs::path(pattern).filename().string();
  EXPECT_EQ(Read(kestor_ustring((trash + "/files/f.txt").c_str())), "elsewhere");
  // In the trash of a mount the path is stored relative to the top of that mount: the scratch
  // folder's name and f.txt, without /dev/shm in front.
  EXPECT_NE(Read(kestor_ustring((trash + "/info/f.txt.trashinfo").c_str())).find("\nPath=" + name + "/f.txt\n"),
            std::string::npos);
  // XDG_DATA_HOME is unset here, so the home trash would be below .local/share. Nothing may have
  // gone there.
  EXPECT_FALSE(FileExists(P("home/.local/share/Trash/files/f.txt")));
  std::error_code ignored;
  fs::remove_all(trash, ignored);
  fs::remove_all(pattern, ignored);
}

TEST_F(FileSystemTest, ResolveShellLinkGivesAbsoluteTargets) {
  Write(P("dir/target.txt"), "");
  ASSERT_EQ(::symlink("target.txt", Os(P("dir/relative")).c_str()), 0);
  ASSERT_EQ(::symlink("/etc/hostname", Os(P("dir/absolute")).c_str()), 0);
  // The link holds just target.txt. The answer joins it to the folder of the link, not to the
  // working folder.
  EXPECT_EQ(ResolveShellLink(P("dir/relative")), P("dir/target.txt"));
  EXPECT_EQ(ResolveShellLink(P("dir/absolute")), "/etc/hostname");
  // The empty result stands for a plain file and for a missing path alike, so it says only that
  // there is no link to resolve.
  EXPECT_EQ(ResolveShellLink(P("dir/target.txt")), "");  // no link
  EXPECT_EQ(ResolveShellLink(P("missing")), "");
}

TEST_F(FileSystemTest, FindOnNetworkOrOpticalDrivesNeedsAnExistingCandidate) {
  // The answer depends on what the machine has mounted, so the name is one that no drive is
  // expected to hold. Without a match the result is the empty path.
  EXPECT_EQ(FindOnNetworkOrOpticalDrives("pd-no-such-folder/x.skp"), "");
}

}  // namespace file_system_test
