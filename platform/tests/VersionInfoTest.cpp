/*
 * Checks how a target file format version, such as 19000, becomes a version record, one comparable
 * number and display texts. A scope object sets the target while it lives. A record built without
 * arguments takes its three numbers from that target, and outside a scope the target is 19000. The
 * archive tests go through Store and Load, so the byte form of a record is compared as well as its
 * members.
 */
#include "Archive.h"
#include "ArchiveTestSupport.h"
#include "FileFormatVersion.h"
#include "VersionInfo.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace version_info_test {

using namespace archive_test;
using kestor::mfc::CArchive;
using kestor::mfc::CArchiveException;
using kestor::mfc::CVersionInfo;
using kestor::mfc::FileFormatVersionScope;
using kestor::mfc::GetFileFormatVersion;

TEST(VersionInfo, TheRecordFollowsTheTargetFileFormatVersion) {
  struct Case {
    int32_t target;
    int32_t major, minor, build;
    const char* text;
  };
  const Case cases[] = {
      {3000, 3, 0, 1, "{3.0.1}"},      {7000, 7, 0, 1, "{7.0.1}"},     {13000, 13, 0, 1, "{13.0.1}"},
      {18000, 18, 0, 1, "{18.0.1}"},   {19000, 19, 2, 222, "{19.2.222}"},
      {20000, 20, 0, 1, "{20.0.1}"},  // outside the thirteen: defined numbers all the same
  };
  for (const Case& c : cases) {
    FileFormatVersionScope scope(c.target);
    const CVersionInfo info;
    EXPECT_EQ(info.GetMajor(), c.major) << c.target;
    EXPECT_EQ(info.GetMinor(), c.minor) << c.target;
    EXPECT_EQ(info.GetBuild(), c.build) << c.target;
    // Starts from 1.1.1, a value no row expects, so the stored text can only match if the
    // assignment copied all three numbers.
    CVersionInfo copy(1, 1, 1);
    copy = info;
    EXPECT_EQ(Store([&](CArchive& ar) { copy.Serialize(ar); }), StringBytes(c.text));
  }
  // Each pass destroyed its scope, so the last target, 20000, must be gone by now.
  EXPECT_EQ(GetFileFormatVersion(), 19000);
  EXPECT_EQ(kestor::mfc::GetLibraryVersionInfo().GetVersionNumber(), 1920000222u);
}

TEST(VersionInfo, ReadingNeedsThreeNumbers) {
  struct Case {
    const char* text;
    int32_t major, minor, build;  // major -1: cause 1
  };
  // Signs and spaces before a number are accepted and text after the closing brace is ignored. A
  // missing brace, a missing number, a non-number, a value too large for 32 bits and an empty
  // string all fail.
  const Case cases[] = {
      {"{19.2.222}", 19, 2, 222}, {"{ 7. -1.+3}tail", 7, -1, 3}, {"{19.2}", -1, 0, 0},
      {"19.2.222", -1, 0, 0},     {"{19.2.x}", -1, 0, 0},        {"{19.2.99999999999}", -1, 0, 0},
      {"", -1, 0, 0},
  };
  for (const Case& c : cases) {
    CVersionInfo info(0, 0, 0);
    testing::internal::CaptureStderr();
    const int32_t cause = ArchiveCause([&] { Load(StringBytes(c.text), [&](CArchive& ar) { info.Serialize(ar); }); });
    testing::internal::GetCapturedStderr();
    if (c.major < 0) {
      EXPECT_EQ(cause, CArchiveException::kGeneric) << c.text;
      continue;
    }
    // ArchiveCause gives -1 when no archive exception was raised.
    EXPECT_EQ(cause, -1) << c.text;
    EXPECT_EQ(info.GetMajor(), c.major);
    EXPECT_EQ(info.GetMinor(), c.minor);
    EXPECT_EQ(info.GetBuild(), c.build);
  }
}

TEST(VersionInfo, VersionNumbersOrderVersions) {
  struct Case {
    int32_t major, minor, build;
    uint32_t number;
  };
  // Two layouts are in play. Below major 16 the number is major * 1000000 + minor * 1000 + build,
  // with minor and build capped at 999, so 15.1000.5000 gives 15999999. From 16 on it is major *
  // 100000000 + minor * 10000000 + build, so 19.2.222 gives 1920000222. The last row shows the
  // caps there, 41, 9 and 9999999, which keep the result within 32 unsigned bits.
  const Case cases[] = {
      {3, 0, 1, 3000001},          {0, 1, 22, 1022},           {15, 3, 999, 15003999},
      {15, 1000, 5000, 15999999},  {16, 0, 0, 1600000000},     {19, 2, 222, 1920000222},
      {99, 99, 99999999, 4199999999u},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(kestor::mfc::GetVersionNumber(c.major, c.minor, c.build), c.number) << c.major << "." << c.minor;
    EXPECT_EQ(CVersionInfo(c.major, c.minor, c.build).GetVersionNumber(), c.number);
  }
  const CVersionInfo a(19, 2, 222);
  const CVersionInfo b(19, 3, 0);
  EXPECT_TRUE(b.IsGreaterThan(a));
  EXPECT_FALSE(a.IsGreaterThan(a));
  EXPECT_TRUE(a.IsGreaterOrEqual(a));
  EXPECT_FALSE(a.IsGreaterOrEqual(b));

  CVersionInfo parsed(0, 0, 0);
  EXPECT_EQ(a.ToText(), u"19.2.222");
  EXPECT_TRUE(parsed.ParseText(u"18.0.1"));
  EXPECT_EQ(parsed.GetVersionNumber(), 1800000001u);
  EXPECT_FALSE(parsed.ParseText(u"18.0"));
  EXPECT_EQ(parsed.GetMajor(), 18) << "unchanged after a failed parse";
}

TEST(VersionInfo, PredicatesAreMembershipInTheThirteenVersions) {
  using Predicate = bool (*)(int32_t) noexcept;
  struct Row {
    Predicate predicate;
    int32_t from;  // true for the writable versions from this one on
  };
  using namespace kestor::mfc;
  const Row rows[] = {
      {IsWritableFileFormatVersion, 3000}, {IsFileFormatAtLeast4000, 4000},   {IsFileFormatAtLeast5000, 5000},
      {IsFileFormatAtLeast6000, 6000},     {IsFileFormatAtLeast7000, 7000},   {IsFileFormatAtLeast8000, 8000},
      {IsFileFormatAtLeast13000, 13000},   {IsFileFormatAtLeast14000, 14000}, {IsFileFormatAtLeast15000, 15000},
      {IsFileFormatAtLeast16000, 16000},   {IsFileFormatAtLeast17000, 17000}, {IsFileFormatAtLeast18000, 18000},
      {IsFileFormat19000, 19000},
  };
  ASSERT_EQ(WritableFileFormatVersions().size(), 13u);
  for (const Row& row : rows) {
    for (int32_t version : WritableFileFormatVersions()) {
      EXPECT_EQ(row.predicate(version), version >= row.from) << row.from << " of " << version;
    }
    // 20000 and 19001 lie above every row's starting version, so a plain "at least" comparison
    // would wrongly accept them; 3500 and 9000 fall between members.
    for (int32_t other : {0, 2000, 3500, 9000, 12000, 19001, 20000, -19000}) {
      EXPECT_FALSE(row.predicate(other)) << row.from << " of " << other;
    }
  }
}

// The exception leaves the block while the scope is alive, so only its destructor, run during
// unwinding, can restore the target.
TEST(VersionInfo, TheTargetGoesBackTo19000WhenASaveEnds) {
  EXPECT_THROW(
      {
        FileFormatVersionScope scope(6000);
        EXPECT_EQ(GetFileFormatVersion(), 6000);
        throw std::runtime_error("save failed");
      },
      std::runtime_error);
  EXPECT_EQ(GetFileFormatVersion(), 19000);
  EXPECT_EQ(kestor::mfc::GetPreviousFileFormatVersion(), 18000);
}

TEST(VersionInfo, DisplayTexts) {
  using namespace kestor::mfc;
  struct Case {
    int32_t major;
    int32_t display;
    int32_t previous;
    const char16_t* product;
  };
  // Majors 8 and 12 both display as 8, and the predecessor of 13 is 8, not 12. From 13 on the
  // display number is a year, 2000 + major.
  const Case cases[] = {
      {3, 3, 2, u"Plandrix"},       {5, 5, 4, u"Plandrix5"},       {8, 8, 7, u"Plandrix8"},
      {12, 8, 11, u"Plandrix8"},    {13, 2013, 8, u"Plandrix 2013"}, {19, 2019, 18, u"Plandrix 2019"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(GetDisplayVersion(c.major), c.display) << c.major;
    EXPECT_EQ(GetPreviousMajorVersion(c.major), c.previous) << c.major;
    EXPECT_EQ(GetProductName(c.major), c.product) << c.major;
  }
  EXPECT_EQ(GetProductEditionName(19, false), u"Plandrix 2019");
  EXPECT_EQ(GetProductEditionName(19, true), u"Plandrix Studio 2019");
  EXPECT_EQ(GetShortVersionText(CVersionInfo(19, 2, 222)), u"19.2");
  // Only the change of name between these neighbouring majors is checked, not the texts.
  EXPECT_NE(GetMakerName(5), GetMakerName(6));
  EXPECT_NE(GetMakerName(12), GetMakerName(13));
  int32_t month = 0;
  int32_t day = 0;
  int32_t year = 0;
  ASSERT_TRUE(GetBuildDate(month, day, year));
  // The factors keep day and year in separate decimal digits, so one comparison covers all three
  // values.
  EXPECT_EQ(month * 1000000 + day * 10000 + year, 7152019);
}

}  // namespace version_info_test
