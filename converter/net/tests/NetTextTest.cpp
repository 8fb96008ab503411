/*
 * Runs the text, digest, date and file-time helpers on fixed inputs and compares exact results.
 * Decoded sizes the output buffer for UrlDecode, and ZoneScope changes TZ for one scope so that
 * the date table can be repeated under several zones. The tests hand no data to each other, but TZ
 * belongs to the whole process, so ZoneScope has to put it back before another test runs.
 */
#include "NetText.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

namespace net_text_test {

using namespace pdcvt;

// The 'x' filling would show up in the result if the terminator were not written. Source length
// plus one is room enough, because decoding shortens text: "%41" becomes "A".
std::string Decoded(const char* source) {
  std::string out(std::strlen(source) + 1, 'x');
  UrlDecode(source, -1, out.data());
  return out.c_str();
}

TEST(NetworkSocketsText, UrlDecodeTable) {
  // An escape cut off by the end is dropped ("x%4" gives "x"), but one with a wrong digit stays as
  // text. In "%%41" the second percent sign belongs to the failed escape, so the 41 is not
  // decoded.
  const struct {
    const char* source;
    const char* expected;
  } cases[] = {
      {"a%20b%2Fc", "a b/c"}, {"100%", "100"},  {"%zz", "%zz"},   {"x%4", "x"},      {"%4g", "%4g"},
      {"a+b", "a+b"},         {"%41%6a", "Aj"}, {"%%41", "%%41"}, {"", ""},          {"%FF", "\xff"},
  };
  for (const auto& c : cases) EXPECT_EQ(Decoded(c.source), c.expected) << c.source;
  char out[8];
  UrlDecode("a%41bcdef", 5, out);  // the length bounds the source
  EXPECT_STREQ(out, "aAb");
}

TEST(NetworkSocketsText, SearchesCompareAndTrim) {
  const char* text = "Content-Type: multipart/form-data; BOUNDARY=abc";
  const char* found = FindTextNoCase(text, "boundary=", -1);
  ASSERT_NE(found, nullptr);
  EXPECT_STREQ(found + 9, "abc");
  // The match starts at offset 35 and needs nine characters, up to 44, so a limit of 40 cuts it.
  EXPECT_EQ(FindTextNoCase(text, "boundary=", 40), nullptr);  // would pass the length
  EXPECT_STREQ(FindChar("a:b", -1, ':'), ":b");
  EXPECT_EQ(FindChar("ab:", 2, ':'), nullptr);

  EXPECT_EQ(CompareNoCaseN("Content-Length", "content-length", 14), 0);
  EXPECT_EQ(CompareNoCaseN("abc", "abd", 3), -1);
  EXPECT_EQ(CompareNoCaseN("abd", "ABC", 3), 1);
  EXPECT_EQ(CompareNoCaseN("abc", "abd", 2), 0);
  // 0x80 is -128 as a signed byte, below '1' at 49. The result is -1, not the difference of -177.
  EXPECT_EQ(CompareNoCaseN("a\x80", "a1", 2), -1);  // bytes compare as signed

  const struct {
    const char* text;
    const char* expected;
  } trims[] = {{"  ab  ", "ab"}, {"   ", ""}, {"\t\r\na b\r\n", "a b"}, {"", ""}};
  for (const auto& t : trims) {
    // TrimText works in place, so each literal is first copied to writable memory.
    char buffer[32];
    std::strcpy(buffer, t.text);
    TrimText(buffer);
    EXPECT_STREQ(buffer, t.expected);
  }
}

TEST(NetworkSocketsText, Sha1AndBase64) {
  unsigned char digest[20];
  Sha1Digest("abc", 3, digest);
  EXPECT_EQ(Base64Encode(digest, 20), "qZk+NkcGgWq6PiVxeFDCbJzQ2J0=");  // a9993e36...d89d
  EXPECT_EQ(Base64Encode("", 0), "");
  EXPECT_EQ(Base64Encode("ab", 2), "YWI=");

  // The room given is all there is: a byte past it is never written.
  char output[6];
  std::memset(output, '#', sizeof output);
  // The argument goes both ways: in, the room with the terminator; out, the characters written
  // without it, or 0 on failure. Three bytes need 4 + 1 = 5.
  int32_t room = 5;
  EXPECT_TRUE(Base64Encode("abc", 3, output, room));
  EXPECT_EQ(room, 4);
  EXPECT_STREQ(output, "YWJj");
  EXPECT_EQ(output[5], '#');
  room = 4;  // no room for the terminator
  EXPECT_FALSE(Base64Encode("abc", 3, output, room));
  EXPECT_EQ(room, 0);
}

class ZoneScope {
 public:
  explicit ZoneScope(const char* zone) {
    const char* old = std::getenv("TZ");
    m_had = old != nullptr;
    // Copied before setenv, which may invalidate the pointer from getenv. An unset TZ is
    // remembered apart from an empty one.
    if (m_had) m_old = old;
    ::setenv("TZ", zone, 1);
    ::tzset();
  }
  ~ZoneScope() {
    if (m_had) ::setenv("TZ", m_old.c_str(), 1);
    else ::unsetenv("TZ");
    ::tzset();
  }

 private:
  bool m_had = false;
  std::string m_old;
};

TEST(NetworkSocketsText, HttpDatesInEveryZone) {
  const struct {
    int64_t value;
    const char* text;
  } dates[] = {
      {0, "Thu, 01 Jan 1970 00:00:00 GMT"},
      {784111777, "Sun, 06 Nov 1994 08:49:37 GMT"},
      {1782000000, "Sun, 21 Jun 2026 00:00:00 GMT"},  // summer time where there is one
      {951782400, "Tue, 29 Feb 2000 00:00:00 GMT"},
  };
  // A conversion that slipped into local time would fail here: the June date would read 20:00 on
  // the 20th in New York.
  for (const char* zone : {"UTC", "Europe/Berlin", "America/New_York"}) {
    ZoneScope scope(zone);
    for (const auto& d : dates) {
      EXPECT_EQ(FormatHttpDate(d.value), d.text) << zone;
      EXPECT_EQ(ParseHttpDate(d.text), d.value) << zone << " " << d.text;
    }
    EXPECT_EQ(ParseHttpDate("Last-Modified: Sun, 06 Nov 1994 08:49:37 GMT\r\n"), 784111777) << zone;
  }
  // Failure gives 0, which is also the value of the first date in the table, so a caller cannot
  // tell the two apart.
  EXPECT_EQ(ParseHttpDate("Sunday, 06-Nov-94 08:49:37 GMT"), 0);
  EXPECT_EQ(ParseHttpDate(""), 0);
  EXPECT_EQ(ParseHttpDate(nullptr), 0);
  // Names that are no day or month: the day is left as it is, the month is January.
  EXPECT_EQ(ParseHttpDate("Xyz, 02 Abc 1970 00:00:00 GMT"), 86400);
}

TEST(NetworkSocketsText, FileTimes) {
  char path[] = "/tmp/pd-net-times-XXXXXX";
  const int fd = ::mkstemp(path);
  ASSERT_GE(fd, 0);
  ::close(fd);
  EXPECT_TRUE(SetFileTimes(path, 5, 1000000000, 1200000000));
  // Preset to -1 so that an output left unwritten fails the checks below.
  int64_t creation = -1, access = -1, write = -1;
  ASSERT_TRUE(GetFileTimes(path, &creation, &access, &write));
  EXPECT_EQ(access, 1000000000);
  EXPECT_EQ(write, 1200000000);
  EXPECT_GE(creation, 0);  // the birth time, or 0 where the file system keeps none
  EXPECT_NE(creation, 5);  // it cannot be set

  EXPECT_TRUE(SetFileTimes(path, 0, 0, 1300000000));  // times of 0 or less stay
  ASSERT_TRUE(GetFileTimes(path, nullptr, &access, &write));
  EXPECT_EQ(access, 1000000000);
  EXPECT_EQ(write, 1300000000);
  EXPECT_TRUE(SetFileTimes(path, -1, -1, -1));

  ::unlink(path);
  EXPECT_FALSE(GetFileTimes(path, &creation, &access, &write));
  EXPECT_FALSE(SetFileTimes(path, 1, 1, 1));
  // With no time to set, a missing file still fails, while the same kind of call on an existing
  // file succeeded above.
  EXPECT_FALSE(SetFileTimes(path, 0, 0, 0));
}

TEST(NetworkSocketsText, Utf8ToAnsiKeepsValidText) {
  EXPECT_EQ(Utf8ToAnsi("abc \xe4\xb8\xad"), "abc \xe4\xb8\xad");
  // The literal is split because "\xffb" would read the b as another hex digit.
  EXPECT_EQ(Utf8ToAnsi("a\xff" "b"), "a?b");
  EXPECT_EQ(Utf8ToAnsi(nullptr), "");
}

}  // namespace net_text_test
