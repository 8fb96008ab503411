/*
 * Checks exceptions that are thrown as pointers: their message texts, the functions that throw
 * them, the tables from error codes to causes, and the chain of links that releases what a guarded
 * block catches. Archive and file exceptions are made on the heap and must be ended with Delete by
 * whoever catches them, while the memory and not-supported ones are shared objects that outlive
 * it. Catch hands a thrown pointer to the test, which then owns it. The throwing functions for
 * error codes choose their cause by the same numbers that the table tests list.
 */
#include "Exception.h"

#include "ScopedEnvironment.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <optional>
#include <string>

namespace exception_test {

using namespace kestor::mfc;

// Fetches a message through a 64-unit buffer, so length must not exceed 64. The buffer is filled
// with '#' beforehand to make an untouched one visible.
std::u16string Message(const CException& e, uint32_t length, bool* result = nullptr) {
  char16_t buffer[64];
  std::fill(std::begin(buffer), std::end(buffer), u'#');
  // Starts at 77 to prove that the call stores zero each time, even when it has no text to give.
  uint32_t context = 77;
  const bool answer = e.GetErrorMessage(buffer, length, &context);
  EXPECT_EQ(context, 0u);
  if (result != nullptr) *result = answer;
  // At length zero not even a terminator is written, so reading the buffer as a string would run
  // past its end; its first unit alone is returned.
  return length == 0 ? std::u16string(buffer, 1) : std::u16string(buffer);
}

TEST(ExceptionMessage, TextsOfEachKind) {
  bool answer = false;
  // Without a file name the text simply ends after "in ".
  EXPECT_EQ(Message(CArchiveException(3), 64, &answer), u"CArchiveException 3 in ");
  EXPECT_TRUE(answer);
  EXPECT_EQ(Message(CFileException(13, 28, u"/tmp/a\u00e9.skp"), 64, &answer), u"CFileException 13 in /tmp/a\u00e9.skp");
  EXPECT_TRUE(answer);
  EXPECT_EQ(Message(CFileException(-5, -1), 64), u"CFileException -5 in ");

  // Cut to the buffer, terminator included; a zero length leaves the buffer alone.
  EXPECT_EQ(Message(CArchiveException(7, u"path"), 10), u"CArchiveE");
  EXPECT_EQ(Message(CArchiveException(7, u"path"), 1), u"");
  EXPECT_EQ(Message(CArchiveException(7, u"path"), 0), u"#");

  // Kinds without a text answer false and still store an empty string, unless the length is zero,
  // as in the CNotSupportedException case.
  EXPECT_EQ(Message(CException(), 64, &answer), u"");
  EXPECT_FALSE(answer);
  EXPECT_EQ(Message(CMemoryException(), 64, &answer), u"");
  EXPECT_FALSE(answer);
  EXPECT_EQ(Message(CNotSupportedException(), 0, &answer), u"#");
  EXPECT_FALSE(answer);
  EXPECT_EQ(CArchiveException(1).ReportError(), 0);
  // A null buffer is accepted here even with a length that is not zero.
  EXPECT_FALSE(CException().GetErrorMessage(nullptr, 10));
}

TEST(ExceptionMessage, DefaultFileExceptionIsTheOpenRecord) {
  const CFileException e;
  EXPECT_EQ(e.m_cause, 0);
  // The default is -1 rather than 0, since 0 is itself a code that the table maps.
  EXPECT_EQ(e.m_lOsError, -1);
  EXPECT_TRUE(e.m_strFileName.empty());
  // This is true even for a local object, so Delete must not be called on this one.
  EXPECT_TRUE(e.IsAutoDelete());
}

// Returns the caught pointer, which the caller then owns, or null if nothing was thrown.
// Exceptions of other types pass through.
template <class Throw>
CException* Catch(Throw&& thrower) {
  try {
    thrower();
  } catch (CException* e) {
    return e;
  }
  return nullptr;
}

TEST(ExceptionThrow, HeapExceptionsCarryTheirDetails) {
  // The debug line only where it is asked for.
  std::optional<kestor::testing::ScopedVariable> debugOutput(std::in_place, "PD_DEBUG_OUTPUT", nullptr);
  testing::internal::CaptureStderr();
  Catch([] { ThrowArchiveException(3); })->Delete();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  debugOutput.reset();
  debugOutput.emplace("PD_DEBUG_OUTPUT", "stderr");
  testing::internal::CaptureStderr();
  CException* e = Catch([] { ThrowArchiveException(5, u"m.skp"); });
  // The line gives the cause only; the file name "m.skp" does not appear.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "throw CArchiveException: 5\n");
  auto* archive = DynamicDowncast<CArchiveException>(e);
  ASSERT_NE(archive, nullptr);
  EXPECT_EQ(archive->m_cause, 5);
  EXPECT_EQ(archive->m_strFileName, u"m.skp");
  EXPECT_TRUE(archive->IsAutoDelete());
  e->Delete();  // the leak checker holds us to this

  testing::internal::CaptureStderr();
  e = Catch([] { ThrowFileException(9); });
  // Debug output is still on, so the silence is particular to file exceptions.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  auto* file = DynamicDowncast<CFileException>(e);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->m_cause, 9);
  // Giving only a cause leaves the system error at -1 and the file name empty.
  EXPECT_EQ(file->m_lOsError, -1);
  EXPECT_TRUE(file->m_strFileName.empty());
  e->Delete();
}

TEST(ExceptionThrow, OsErrorsThrowByTheirCause) {
  // Called without Catch on purpose: anything thrown here would escape and fail the test.
  ThrowOsErrorException(0, u"x");  // no error, no throw
  ThrowSystemErrorException(0, u"x");
  struct Row {
    int32_t code;
    int32_t cause;
  };
  // Code 1000 is in no list and falls to cause 1, yet m_lOsError keeps 1000. The cause alone would
  // lose which error it was.
  for (const Row row : {Row{32, 11}, Row{1000, 1}, Row{2, 2}, Row{183, 5}}) {
    CException* e = Catch([&] { ThrowOsErrorException(row.code, u"f"); });
    auto* file = DynamicDowncast<CFileException>(e);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->m_cause, row.cause) << row.code;
    EXPECT_EQ(file->m_lOsError, row.code);
    EXPECT_EQ(file->m_strFileName, u"f");
    e->Delete();
  }
  // This function takes the host's errno values, unlike the one above with its Windows codes.
  CException* e = Catch([] { ThrowSystemErrorException(ENOENT, u"g"); });
  auto* file = DynamicDowncast<CFileException>(e);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->m_cause, 2);
  EXPECT_EQ(file->m_lOsError, 2);
  e->Delete();
  // Here the number is read in the C runtime's numbering, where 28 gives cause 13.
  e = Catch([] { ThrowErrnoException(28); });
  ASSERT_NE(DynamicDowncast<CFileException>(e), nullptr);
  EXPECT_EQ(DynamicDowncast<CFileException>(e)->m_cause, 13);
  e->Delete();
}

TEST(ExceptionThrow, StaticExceptionsSurviveDelete) {
  CException* first = Catch([] { ThrowMemoryException(); });
  ASSERT_NE(DynamicDowncast<CMemoryException>(first), nullptr);
  // The false answer is what makes the Delete below leave the object alive.
  EXPECT_FALSE(first->IsAutoDelete());
  first->Delete();
  CException* second = Catch([] { ThrowMemoryException(); });
  EXPECT_EQ(second, first);  // the same object, still alive
  EXPECT_FALSE(second->GetErrorMessage(nullptr, 0));
  second->Delete();

  CException* notSupported = Catch([] { ThrowNotSupportedException(); });
  ASSERT_NE(DynamicDowncast<CNotSupportedException>(notSupported), nullptr);
  notSupported->Delete();
  // The same address comes back after Delete, so this one is shared as well.
  EXPECT_EQ(Catch([] { ThrowNotSupportedException(); }), notSupported);
  CException* user = Catch([] { ThrowUserException(); });
  ASSERT_NE(DynamicDowncast<CUserException>(user), nullptr);
  EXPECT_FALSE(user->IsAutoDelete());
}

TEST(ExceptionTables, WindowsCodesToCauses) {
  // Every listed code, by cause; the neighbours of the lists give 1.
  const std::vector<std::pair<int32_t, std::vector<int32_t>>> table = {
      {0, {0}},
      {2, {2, 6, 18, 107}},
      {3, {3, 15, 17, 34, 52, 53, 55, 67, 70, 85, 111, 123, 124, 125, 144, 154, 161, 206, 208, 267}},
      {4, {4, 36, 68, 113}},
      {5, {5, 12, 19, 29, 54, 58, 64, 65, 71, 80, 82, 86, 170, 183, 999}},
      {6, {11, 26, 60, 66, 114, 182, 191, 193}},
      {7, {16, 145}},
      {8, {62}},
      {9, {24, 25, 27, 30, 131, 132}},
      {10, {20, 21, 22, 23, 57, 59, 88, 117, 995, 996, 997}},
      {11, {32}},
      {12, {33, 108, 167}},
      {13, {39, 112}},
      {14, {38}},
  };
  int listed = 0;
  for (const auto& [cause, codes] : table) {
    for (const int32_t code : codes) {
      EXPECT_EQ(OsErrorToFileCause(code), cause) << code;
      ++listed;
    }
  }
  // The total catches a code dropped from the table above, which the loop alone would not notice.
  EXPECT_EQ(listed, 79);
  // Gaps between the listed codes, a negative number and the largest value all fall to the general
  // cause 1.
  for (const int32_t code : {1, 7, 8, 10, 13, 14, 31, 87, 1000, -1, 0x7FFFFFFF}) {
    EXPECT_EQ(OsErrorToFileCause(code), 1) << code;
  }
}

TEST(ExceptionTables, ErrorNumbersToCauses) {
  struct Row {
    int errnum;
    // The expected cause for both tables below, the host's as well as the C runtime's.
    int32_t crtCause;
  };
  // C runtime numbers (Windows numbering).
  for (const Row row : {Row{1, 5}, Row{13, 5}, Row{2, 2}, Row{23, 2}, Row{5, 10}, Row{22, 10}, Row{9, 6},
                        Row{24, 4}, Row{28, 13}, Row{140, 11}, Row{0, 1}, Row{3, 1}, Row{17, 1}}) {
    // Zero has no entry of its own in this table and gives 1, whereas the host table answers 0 for
    // it.
    EXPECT_EQ(ErrnoToFileCause(row.errnum), row.crtCause) << row.errnum;
  }
  // The host's errno by meaning.
  for (const Row row : {Row{0, 0}, Row{ENOENT, 2}, Row{ENOTDIR, 3}, Row{ENAMETOOLONG, 3}, Row{EMFILE, 4},
                        Row{EACCES, 5}, Row{EPERM, 5}, Row{EROFS, 5}, Row{EISDIR, 5}, Row{EBADF, 6},
                        Row{ENOTEMPTY, 7}, Row{ESPIPE, 9}, Row{EIO, 10}, Row{EWOULDBLOCK, 11},
                        Row{ENOLCK, 12}, Row{ENOSPC, 13}, Row{EDQUOT, 13}, Row{EFBIG, 13}, Row{EINVAL, 1},
                        Row{ENOMEM, 1}}) {
    // The two tables cannot be swapped: on Linux EINVAL is 22 and gives 1 here, while 22 in the C
    // runtime table gives 10.
    EXPECT_EQ(SystemErrorToFileCause(row.errnum), row.crtCause) << row.errnum;
  }
}

TEST(ExceptionLinkChain, GuardedBlocksReleaseWhatTheyCatch) {
  EXPECT_EQ(ExceptionLink::Top(), nullptr);
  {
    // Building a link puts it on top of the chain, and leaving its scope takes it off again.
    ExceptionLink outer;
    EXPECT_EQ(ExceptionLink::Top(), &outer);
    // The inner block's heap exception is deleted on leaving it (the leak checker watches).
    EXPECT_FALSE(SwallowObjectExceptions([] { ThrowArchiveException(1); }));
    EXPECT_EQ(ExceptionLink::Top(), &outer);
    // False means that something was caught. A shared exception is swallowed in the same way but
    // stays alive, as it does after Delete.
    EXPECT_FALSE(SwallowObjectExceptions([] { ThrowMemoryException(); }));
    EXPECT_TRUE(SwallowObjectExceptions([] {}));
    // Other exceptions are not this chain's business.
    EXPECT_THROW(SwallowObjectExceptions([] { throw 5; }), int);
    // The int left the inner block by unwinding, and the chain still has to be back at the outer
    // link.
    EXPECT_EQ(ExceptionLink::Top(), &outer);
  }
  EXPECT_EQ(ExceptionLink::Top(), nullptr);

  // A handler that keeps the exception takes it out before the pop.
  CException* kept = nullptr;
  {
    ExceptionLink link;
    try {
      ThrowFileException(2, 2, u"kept");
    } catch (CException* e) {
      // From here the link owns the exception and would release it when it goes out of scope.
      link.Hold(e);
    }
    // Takes ownership back while the link still exists, so the pointer stays valid after the block
    // and the test has to delete it.
    kept = link.Release();
  }
  ASSERT_NE(DynamicDowncast<CFileException>(kept), nullptr);
  EXPECT_EQ(DynamicDowncast<CFileException>(kept)->m_strFileName, u"kept");
  kept->Delete();
}

}  // namespace exception_test
