/*
 * Checks cHttpRequestDefault in both directions. As a builder, its setters fill a request and
 * Build turns it into text that is compared byte for byte; as a parser, Feed takes raw bytes and
 * returns how many it used, or -1 on failure. Feed keeps no unused input, so Driver holds the rest
 * and offers it again. The multipart tests also go through the event system, whose handler sees a
 * part's file name before the file is made, and they write into a temporary current folder. The
 * last test replaces handmade bytes with a real curl process on a loopback socket.
 */
#include "EventSystem.h"
#include "HttpRequest.h"
#include "NetText.h"
#include "HttpTestSupport.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <ctime>
#include <memory>
#include <string>
#include <vector>

namespace http_request_test {

using namespace pdcvt;
using namespace http_test_support;
namespace support = socket_test_support;

// Ends the request through Release instead of delete, also when a failing ASSERT leaves the test
// early.
struct RequestDeleter {
  void operator()(cHttpRequestDefault* request) const { request->Release(); }
};
using OwnedRequest = std::unique_ptr<cHttpRequestDefault, RequestDeleter>;

// Built from pointer and length, so a body that contains zero bytes is compared whole.
std::string Text(const cHttpRequestDefault& request) {
  return std::string(request.GetText(), static_cast<std::size_t>(request.GetTextLength()));
}

// Feeds the bytes as they would arrive in `chunks`, keeping what Feed leaves for the next call
// and passing a request header only once it is whole. The state at the end.
struct Driver {
  // Keeps a reference only: the request must outlive the driver.
  explicit Driver(cHttpRequestDefault& r) : request(r) {}
  // False when the request failed.
  bool Add(const std::string& bytes) {
    pending += bytes;
    // One Feed may stop at the end of the header and leave the body, so the rest is offered again
    // until the request is complete, fails or uses nothing.
    for (;;) {
      const int32_t state = request.GetState();
      // Feeding a complete request starts a new one, so the loop stops here and leaves later bytes
      // in pending. Without the test of started, a reused request that is still complete from its
      // last message would never get the new bytes.
      if (state == kRequestComplete && started) return true;
      // Feed fails a header that lacks its empty line instead of waiting for it, so the first call
      // is held back until that line has arrived.
      if (!started && pending.find("\r\n\r\n") == std::string::npos) return true;
      const int32_t used = request.Feed(pending.data(), static_cast<int32_t>(pending.size()));
      if (used < 0) return false;
      started = true;
      pending.erase(0, static_cast<std::size_t>(used));
      // The unused bytes stay in pending and are joined with the next Add. Without this return the
      // loop would offer the same bytes forever.
      if (used == 0) return true;  // more bytes needed
    }
  }
  cHttpRequestDefault& request;
  std::string pending;
  // Set after the first successful Feed. From then on the wait for the empty line is off, since
  // body bytes need not contain one.
  bool started = false;
};

TEST(NetworkHttpRequest, BuildTexts) {
  OwnedRequest get(CreateHttpRequest());
  EXPECT_EQ(get->GetMethod(), kHttpNoMethod);
  EXPECT_EQ(get->GetPort(), 80);
  get->SetMethod(kHttpGet);
  // A port other than 80 is written into the Host line. Below, the same request with port 80 gives
  // plain "Host: h".
  get->SetHost("h", 8080);
  // A length of -1 means the text runs to its terminating zero.
  get->SetPath("/a", -1);
  get->SetQuery("x=1&y=2", -1);
  ASSERT_TRUE(get->Build());
  EXPECT_EQ(Text(*get),
            "GET /a?x=1&y=2 HTTP/1.1\r\nHost: h:8080\r\nAccept: */*\r\nConnection: close\r\n"
            "Cache-Control: no-cache\r\nPragma: no-cache\r\n\r\n");
  EXPECT_STREQ(get->GetParam("y"), "2");
  // Parameter names are matched with their case.
  EXPECT_EQ(get->GetParam("Y"), nullptr);

  // Seconds since 1970: 784111777 is Sun, 06 Nov 1994 08:49:37 GMT. Once a time is set, max-age=0
  // and If-Modified-Since take the place of the two no-cache lines. The second Build replaces the
  // text of the first.
  get->SetIfModifiedSince(784111777);
  get->SetHost("h", 80);
  ASSERT_TRUE(get->Build());
  EXPECT_EQ(Text(*get),
            "GET /a?x=1&y=2 HTTP/1.1\r\nHost: h\r\nAccept: */*\r\nConnection: close\r\n"
            "Cache-Control: max-age=0\r\nIf-Modified-Since: Sun, 06 Nov 1994 08:49:37 GMT\r\n\r\n");

  OwnedRequest json(CreateHttpRequest());
  json->SetMethod(kHttpPost);
  json->SetHost("h", 80);
  json->SetPath("/j", -1);
  json->SetQuery("k=v", -1);  // not written: only a GET carries its query
  // The type is written in lower case and gets a charset added.
  json->SetContentType("Application/JSON", -1);
  json->SetBody("[1,2]", 5);
  ASSERT_TRUE(json->Build());
  EXPECT_EQ(Text(*json),
            "POST /j HTTP/1.1\r\nHost: h\r\nAccept: */*\r\nConnection: close\r\n"
            "Content-Type: application/json;charset=utf-8\r\nContent-Length: 5\r\n\r\n[1,2]");

  // Methods other than GET and POST start as GET and end after the Connection line.
  OwnedRequest put(CreateHttpRequest());
  put->SetMethod(kHttpPut);
  put->SetHost("h", 80);
  put->SetPath("/a%20b", -1);
  EXPECT_STREQ(put->GetPath(), "/a b");
  ASSERT_EQ(put->GetPathPartCount(), 1);
  EXPECT_STREQ(put->GetPathPart(0), "a b");
  ASSERT_TRUE(put->Build());
  EXPECT_EQ(Text(*put), "GET /a b HTTP/1.1\r\nHost: h\r\nAccept: */*\r\nConnection: close\r\n");

  // Decoded line breaks or other control bytes would add lines of their own: no text is built.
  for (const char* query : {"a=%0D%0AX:%201", "a%0A=1", "a=%01"}) {
    // A new request for each query, because SetQuery adds to the pairs already held and a failed
    // state would carry over.
    OwnedRequest injected(CreateHttpRequest());
    injected->SetMethod(kHttpGet);
    injected->SetHost("h", 80);
    injected->SetPath("/p", -1);
    injected->SetQuery(query, -1);
    EXPECT_FALSE(injected->Build()) << query;
    EXPECT_EQ(injected->GetTextLength(), 0);
  }
  // The same rule holds for the path, here on a request that built before: Build judges the
  // current fields each time.
  put->SetPath("/a%0d%0aHost:%20x", -1);
  EXPECT_FALSE(put->Build());

  // Reset keeps the port and the time, and leaves method GET.
  put->Reset();
  // A new request starts with kHttpNoMethod, so a reset one is not quite the same as a new one.
  EXPECT_EQ(put->GetMethod(), kHttpGet);
  EXPECT_EQ(put->GetPort(), 80);
  EXPECT_EQ(put->GetPath(), nullptr);
  EXPECT_EQ(put->GetTextLength(), 0);
}

TEST(NetworkHttpRequest, BuildMultipartForms) {
  TempFolder folder;
  const std::string content = BinaryBytes(300);
  WriteFile(folder.File("up.bin"), content);
  // A missing upload file is no error: the form is still built, with its fields alone.
  for (const bool withFile : {true, false}) {
    OwnedRequest upload(CreateHttpRequest());
    upload->SetMethod(kHttpPost);
    upload->SetHost("h", 81);
    upload->SetPath("/u", -1);
    upload->SetQuery("note=hi", -1);
    if (withFile) upload->SetUploadFile(folder.File("up.bin").c_str());
    else upload->SetUploadFile(folder.File("missing").c_str());
    // The file is read by SetUploadFile, so its 300 bytes count as the body before Build has run.
    EXPECT_EQ(upload->GetBodyLength(), withFile ? 300 : 0);
    if (withFile) EXPECT_STREQ(upload->GetFileName(), "up.bin");
    else EXPECT_EQ(upload->GetFileName(), nullptr);
    // The boundary ends in the time of the Build. The clock may tick during the call, so the stamp
    // is checked against a reading on either side instead of one exact value.
    const int64_t before = std::time(nullptr);
    ASSERT_TRUE(upload->Build());
    const int64_t after = std::time(nullptr);
    const std::string text = Text(*upload);
    const std::string key = "boundary=";
    const std::size_t at = text.find(key);
    ASSERT_NE(at, std::string::npos);
    // The boundary runs from behind "boundary=" to the end of that header line: 27 dashes, then
    // the seconds in decimal.
    const std::string boundary = text.substr(at + key.size(), text.find("\r\n", at) - at - key.size());
    ASSERT_EQ(boundary.substr(0, 27), std::string(27, '-'));
    const int64_t stamp = std::stoll(boundary.substr(27));
    EXPECT_TRUE(stamp >= before && stamp <= after) << boundary;

    // In the body each delimiter is the boundary with two more dashes in front; the closing one
    // has two behind it as well.
    std::string body = "--" + boundary + "\r\nContent-Disposition: form-data; name=\"note\"\r\n\r\nhi\r\n--" + boundary +
                       "\r\n";
    if (withFile)
      body += "Content-Disposition: form-data; name=\"file\"; filename=\"up.bin\"\r\n"
              "Content-Type: application/octet-stream\r\n\r\n" + content + "\r\n";
    body += "--" + boundary + "--\r\n";
    // The declared length covers the whole body, including the closing delimiter line. The
    // comparison also fixes the order of the header lines.
    EXPECT_EQ(text, "POST /u HTTP/1.1\r\nHost: h:81\r\nAccept: */*\r\nConnection: close\r\nContent-Length: " +
                        std::to_string(body.size()) + "\r\nContent-Type: multipart/form-data; boundary=" + boundary +
                        "\r\n\r\n" + body)
        << withFile;
  }
}

TEST(NetworkHttpRequest, PathsAndQueries) {
  OwnedRequest request(CreateHttpRequest());
  request->SetPath("/a//b/", -1);
  std::vector<std::string> parts;
  for (int32_t i = 0; i < request->GetPathPartCount(); ++i) parts.emplace_back(request->GetPathPart(i));
  // Each slash opens a part, even an empty one: the four slashes of "/a//b/" give four parts.
  EXPECT_EQ(parts, (std::vector<std::string>{"a", "", "b", ""}));
  request->SetPath("/x/y", 2);  // the length counts
  EXPECT_STREQ(request->GetPath(), "/x");
  // Without a leading slash no part is opened.
  request->SetPath("plain", -1);
  EXPECT_EQ(request->GetPathPartCount(), 0);

  // Pairs are cut at "&" and then at their first "=", so "c=x=y" has the value "x=y". A lone "="
  // counts as a pair with an empty name and value.
  request->SetQuery("a=1&=&c=x=y", -1);
  ASSERT_EQ(request->GetQueryCount(), 3);
  EXPECT_STREQ(request->GetQueryName(1), "");
  EXPECT_STREQ(request->GetQueryValue(2), "x=y");
  EXPECT_EQ(request->GetState(), kRequestNew);
  request->SetQuery("d=%26", -1);  // decoded before it is cut: "d=" and a piece without "="
  // The three pairs from before plus "d=" make four. The empty piece behind the decoded "&" then
  // fails the request, but the pairs read before it stay.
  EXPECT_EQ(request->GetQueryCount(), 4);
  EXPECT_EQ(request->GetState(), kRequestFailed);

  OwnedRequest stops(CreateHttpRequest());
  stops->SetQuery("a=1&b", -1);
  EXPECT_EQ(stops->GetQueryCount(), 1);
  EXPECT_EQ(stops->GetState(), kRequestFailed);

  // The limits: 32 parts and 31 pairs; one more is refused whole.
  std::string path;
  for (int i = 0; i < 33; ++i) path += "/p";
  OwnedRequest many(CreateHttpRequest());
  // The path holds 33 times "/p", 66 characters. Leaving off the last two gives 64 characters and
  // exactly 32 parts.
  many->SetPath(path.c_str(), static_cast<int32_t>(path.size() - 2));
  EXPECT_EQ(many->GetPathPartCount(), 32);
  many->SetPath(path.c_str(), -1);
  // Zero, not 32: a path with too many parts keeps neither its first ones nor those of the path
  // set before.
  EXPECT_EQ(many->GetPathPartCount(), 0);
  EXPECT_EQ(many->GetState(), kRequestFailed);
  std::string query = "q=1";
  // Thirty more pairs make 31. Equal names are not merged, so each one uses up a place.
  for (int i = 1; i < 31; ++i) query += "&q=1";
  OwnedRequest pairs(CreateHttpRequest());
  pairs->SetQuery(query.c_str(), -1);
  EXPECT_EQ(pairs->GetQueryCount(), 31);
  // The limit counts across calls: this single pair would be number 32.
  pairs->SetQuery("r=2", -1);
  EXPECT_EQ(pairs->GetQueryCount(), 31);
  EXPECT_EQ(pairs->GetState(), kRequestFailed);
}

TEST(NetworkHttpParser, RequestHeaders) {
  OwnedRequest request(CreateHttpRequest());
  // The method is accepted in lower case. Without a body the request is complete as soon as its
  // header is read, so Feed uses the whole text.
  const std::string get = "get /x?a=1 HTTP/1.1\r\nConnection: keep-alive\r\n\r\n";
  EXPECT_EQ(request->Feed(get.c_str(), -1), static_cast<int32_t>(get.size()));
  EXPECT_EQ(request->GetState(), kRequestComplete);
  EXPECT_EQ(request->GetMethod(), kHttpGet);
  EXPECT_STREQ(request->GetPath(), "/x");
  ASSERT_EQ(request->GetPathPartCount(), 1);
  EXPECT_STREQ(request->GetPathPart(0), "x");
  EXPECT_STREQ(request->GetParam("a"), "1");
  EXPECT_EQ(request->GetConnection(), 2);

  // Methods and the connection value are whole words.
  const std::string options = "OPTIONS * HTTP/1.1\r\nConnection: close\r\nConnectionX: keep-alive\r\n\r\n";
  // The same object is fed again after completing. If "ConnectionX" were matched by its beginning,
  // its keep-alive would turn the 1 expected below into 2.
  EXPECT_GT(request->Feed(options.c_str(), -1), 0);
  EXPECT_EQ(request->GetMethod(), kHttpOptions);
  EXPECT_EQ(request->GetConnection(), 1);

  // The value alone is kMaxHeader bytes long, so the request line and the field name push the
  // header over the limit.
  std::string longHeader = "GET / HTTP/1.1\r\nX: " + std::string(cHttpRequestDefault::kMaxHeader, 'v') + "\r\n\r\n";
  std::string parts = "GET ";
  for (int i = 0; i < 33; ++i) parts += "/p";
  parts += " HTTP/1.1\r\n\r\n";
  std::string pairs = "GET /?q=1";
  // One pair plus 31 more makes 32, one above the limit that SetQuery has too.
  for (int i = 0; i < 31; ++i) pairs += "&q=1";
  pairs += " HTTP/1.1\r\n\r\n";
  // A Content-Length must be present as digits only and be at most 67108864. The number of twenty
  // digits does not fit 64 bits, so it must be refused and not wrap to a small value. Multipart
  // needs a boundary that is not empty.
  const std::string failing[] = {
      "GET /x HTTP/1.0\r\n\r\n",
      "GET /x HTTP/1.1\r\nHost: a\r\n",  // the empty line must be in the bytes
      "GET /x HTTP/1.1",
      "GE /x HTTP/1.1\r\n\r\n",
      "BREW /x HTTP/1.1\r\n\r\n",
      "GET /x\r\n\r\n",
      "GET /x?a=1&b HTTP/1.1\r\n\r\n",
      "POST /x HTTP/1.1\r\nContent-Length: -1\r\n\r\n",
      "POST /x HTTP/1.1\r\nContent-Length: 12z\r\n\r\n",
      "POST /x HTTP/1.1\r\nContent-Length: \r\n\r\n",
      "POST /x HTTP/1.1\r\nContent-Length: 67108865\r\n\r\n",
      "POST /x HTTP/1.1\r\nContent-Length: 99999999999999999999\r\n\r\n",
      "POST /x HTTP/1.1\r\nContent-Type: multipart/form-data\r\n\r\n",
      "POST /x HTTP/1.1\r\nContent-Type: multipart/form-data; boundary=\r\n\r\n",
      longHeader,
      parts,
      pairs,
  };
  for (const std::string& text : failing) {
    OwnedRequest bad(CreateHttpRequest());
    EXPECT_EQ(bad->Feed(text.data(), static_cast<int32_t>(text.size())), -1) << text.substr(0, 60);
    EXPECT_EQ(bad->GetState(), kRequestFailed) << text.substr(0, 60);
    EXPECT_EQ(bad->GetBody(), nullptr);
    // Even a good request is refused now, which is why each text above gets an object of its own.
    EXPECT_EQ(bad->Feed("GET / HTTP/1.1\r\n\r\n", -1), -1);  // failed stays failed
  }
  // The largest body allowed is accepted.
  OwnedRequest largest(CreateHttpRequest());
  // 67108864 is 64 * 1024 * 1024, one less than the refused length above. Only the header is fed,
  // so the request now waits for its body.
  EXPECT_GT(largest->Feed("POST /x HTTP/1.1\r\nContent-Length: 67108864\r\n\r\n", -1), 0);
  EXPECT_EQ(largest->GetState(), kRequestBody);
}

TEST(NetworkHttpParser, BodyInPieces) {
  OwnedRequest request(CreateHttpRequest());
  const std::string header = "POST /b HTTP/1.1\r\nContent-Type: text/plain; charset=x\r\nContent-Length: 10\r\n\r\n";
  EXPECT_EQ(request->Feed(header.data(), static_cast<int32_t>(header.size())), static_cast<int32_t>(header.size()));
  EXPECT_EQ(request->GetState(), kRequestBody);
  // The type is cut at the semicolon; its parameters are not part of it.
  EXPECT_STREQ(request->GetContentType(), "text/plain");
  EXPECT_EQ(request->Feed("0123", 4), 4);
  EXPECT_EQ(request->GetState(), kRequestBody);
  // Four of ten bytes are already there, so six of these eleven are used and "EXTRA" is left to
  // the caller.
  EXPECT_EQ(request->Feed("456789EXTRA", 11), 6);  // what follows the body is left
  EXPECT_EQ(request->GetState(), kRequestComplete);
  ASSERT_EQ(request->GetBodyLength(), 10);
  // Reads one byte more than the body length: a zero follows the body and is not counted in it.
  EXPECT_EQ(std::string(request->GetBody(), 11), std::string("0123456789\0", 11));

  // A complete request fed again starts a new one.
  EXPECT_GT(request->Feed("GET /n HTTP/1.1\r\n\r\n", -1), 0);
  EXPECT_STREQ(request->GetPath(), "/n");
  // The ten bytes of the request before are gone.
  EXPECT_EQ(request->GetBodyLength(), 0);
}

// Records event 104 and may send the part elsewhere.
struct PartFileHandler : cEventHandler {
  void OnEvent(void* sender, int32_t eventId, const void* data, int32_t length) override {
    EXPECT_EQ(sender, nullptr);
    EXPECT_EQ(eventId, kEventRequestPartFile);
    EXPECT_EQ(length, 0);
    // The data of this event is the request itself, not bytes, which is why the length is 0. The
    // const is cast away because the handler may rename the file.
    auto* request = static_cast<cHttpRequestDefault*>(const_cast<void*>(data));
    // The name arrives already cut to its last part, such as "a.txt" for "../../a.txt".
    names.emplace_back(request->GetFileName());
    // The event comes before the file is made, so a name set here decides where the part is
    // written.
    if (!redirect.empty()) request->SetFileName((redirect + "/" + names.back()).c_str());
  }
  std::vector<std::string> names;
  // Folder for the parts; empty leaves them in the current folder.
  std::string redirect;
};

// The disposition is written as given, quotes included, so a test can pass a malformed one. The
// body is put together first because the header states its size.
std::string MultipartRequest(const std::string& boundary, const std::vector<std::pair<std::string, std::string>>& parts) {
  std::string body;
  for (const auto& [disposition, data] : parts)
    body += "--" + boundary + "\r\nContent-Disposition: " + disposition + "\r\n\r\n" + data + "\r\n";
  body += "--" + boundary + "--\r\n";
  return "POST /up HTTP/1.1\r\nContent-Type: multipart/form-data; boundary=" + boundary +
         "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

TEST(NetworkHttpParser, MultipartPartsIntoFiles) {
  TempFolder folder;
  ASSERT_FALSE(folder.path.empty());
  // Part files are written under relative names, so the temporary folder is made the current one.
  InFolder inside(folder.path);
  PartFileHandler handler;
  cEventSystem::GetInstance()->Register(kEventRequestPartFile, &handler);

  const std::string boundary = "----xYz";
  // The data ends in a line break and five dashes, directly followed by the real delimiter. The
  // parser must give up the false match, keep its bytes as data and still find the true one.
  const std::string first = BinaryBytes(5000) + "\r\n--" + boundary.substr(0, 3);  // almost a boundary
  const std::string second = "hello";
  const std::string text = MultipartRequest(
      boundary, {{"form-data; name=\"f\"; filename=\"../../a.txt\"", first},
                 {"form-data; name=\"note\"", "a field, written nowhere"},
                 {"form-data; name=\"g\"; filename=\"C:/up/b.txt\"", second}});
  // Every split of the boundary line across two calls, and one call for all.
  const std::size_t boundaryAt = text.find("\r\n--" + boundary, text.find("\r\n\r\n") + 4 + 3000);
  // The delimiter has 7 + 4 = 11 bytes. The splits run from just before it to just behind it, 12
  // in all.
  for (std::size_t split = boundaryAt; split <= boundaryAt + boundary.size() + 4; ++split) {
    // An existing part file fails the request, so the files of the round before must go first.
    std::filesystem::remove("a.txt");
    std::filesystem::remove("b.txt");
    handler.names.clear();
    OwnedRequest request(CreateHttpRequest());
    Driver driver(*request);
    ASSERT_TRUE(driver.Add(text.substr(0, split))) << split;
    ASSERT_TRUE(driver.Add(text.substr(split))) << split;
    EXPECT_EQ(request->GetState(), kRequestComplete) << split;
    EXPECT_EQ(ReadFile("a.txt"), first) << split;
    EXPECT_EQ(ReadFile("b.txt"), second) << split;
    EXPECT_EQ(handler.names, (std::vector<std::string>{"a.txt", "b.txt"}));
    // Just the two files: the plain field left nothing behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator("."), std::filesystem::directory_iterator()), 2);
  }

  // A part file that exists already is never replaced: the request fails.
  WriteFile("taken.txt", "mine");
  OwnedRequest taken(CreateHttpRequest());
  Driver takenDriver(*taken);
  EXPECT_FALSE(takenDriver.Add(MultipartRequest(boundary, {{"form-data; name=\"f\"; filename=\"taken.txt\"", "x"}})));
  EXPECT_EQ(ReadFile("taken.txt"), "mine");
  // Nor is a link followed.
  std::filesystem::create_symlink(folder.File("target"), "link.txt");
  OwnedRequest linked(CreateHttpRequest());
  Driver linkDriver(*linked);
  EXPECT_FALSE(linkDriver.Add(MultipartRequest(boundary, {{"form-data; name=\"f\"; filename=\"link.txt\"", "x"}})));
  EXPECT_FALSE(std::filesystem::exists(folder.File("target")));

  // Names that are no plain file name fail the request before anything is written.
  for (const std::string name : {"\"\"", "\".\"", "\"..\"", "\"a/..\"", "\"a\\\\b\"", "\"a\\b\"", "\"x\x01y\"", "\"dir/\"", "x"}) {
    OwnedRequest bad(CreateHttpRequest());
    Driver badDriver(*bad);
    EXPECT_FALSE(badDriver.Add(MultipartRequest(boundary, {{"form-data; name=\"f\"; filename=" + name, "x"}}))) << name;
    EXPECT_EQ(bad->GetState(), kRequestFailed);
  }

  // The handler of event 104 chooses another place.
  std::filesystem::create_directory("elsewhere");
  handler.names.clear();
  handler.redirect = folder.File("elsewhere");
  OwnedRequest redirected(CreateHttpRequest());
  Driver redirectDriver(*redirected);
  EXPECT_TRUE(redirectDriver.Add(MultipartRequest(boundary, {{"form-data; name=\"f\"; filename=\"c.txt\"", "moved"}})));
  EXPECT_EQ(redirected->GetState(), kRequestComplete);
  EXPECT_EQ(ReadFile(folder.File("elsewhere/c.txt")), "moved");
  // The name was changed before the file was opened, so nothing appears at the first place.
  EXPECT_FALSE(std::filesystem::exists("c.txt"));

  // Nonzero shows that no other handler is left for this event.
  EXPECT_NE(cEventSystem::GetInstance()->Unregister(kEventRequestPartFile, &handler), 0);
}

// curl, the real client, against a listener that feeds what arrives to the parser.
class CurlRequest {
 public:
  // `arguments` holds "%u" where the URL's origin goes.
  explicit CurlRequest(std::vector<std::string> arguments) {
    // Close-on-exec keeps curl from inheriting the listener. It listens before curl is started, so
    // a connection made before Serve runs waits in the queue.
    m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port is still 0 here, which lets the system choose a free one; getsockname then writes
    // the chosen port back into `at`.
    socklen_t size = sizeof at;
    ::bind(m_listen, reinterpret_cast<sockaddr*>(&at), sizeof at);
    ::listen(m_listen, 1);
    ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&at), &size);
    const std::string origin = "http://127.0.0.1:" + std::to_string(ntohs(at.sin_port));
    // The empty "Expect:" stops curl from sending "Expect: 100-continue" with larger bodies and
    // then pausing for an interim answer, which Serve does not send.
    std::vector<std::string> args{"curl", "-s", "-o", "/dev/null", "-H", "Expect:", "--max-time", "30"};
    for (std::string& a : arguments) {
      const std::size_t u = a.find("%u");
      // "%u/post" becomes the origin followed by "/post". Other percent signs, as in "%20", are
      // left alone.
      args.push_back(u == std::string::npos ? a : a.substr(0, u) + origin + a.substr(u + 2));
    }
    // The pointers refer into the strings of args, so args must be complete before they are taken.
    // The list ends with a null pointer, as posix_spawnp requires.
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // posix_spawnp returns its error. A pid of -1 makes Serve return false at once and the
    // destructor skip the kill.
    if (posix_spawnp(&m_pid, "curl", &actions, nullptr, argv.data(), environ) != 0) m_pid = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~CurlRequest() {
    // Reached with a live pid only if Serve did not get as far as waiting for curl. The waitpid
    // after the signal leaves no zombie process.
    if (m_pid > 0) {
      ::kill(m_pid, SIGTERM);
      int status;
      ::waitpid(m_pid, &status, 0);
    }
    ::close(m_listen);
  }

  // Feeds the request to `request` until it is complete or fails; answers and closes.
  bool Serve(cHttpRequestDefault& request) {
    // accept alone would block for good if curl never connects.
    if (m_pid <= 0 || !support::WaitReadable(m_listen, Clock::now() + kDeadline)) return false;
    const int fd = ::accept(m_listen, nullptr, nullptr);
    if (fd < 0) return false;
    Driver driver(request);
    bool ok = true;
    // One deadline for the whole request, not a new one for each read.
    const auto deadline = Clock::now() + kDeadline;
    char buffer[4096];
    while (ok && !(driver.started && request.GetState() == kRequestComplete)) {
      if (!support::WaitReadable(fd, deadline)) break;
      const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
      if (got <= 0) break;
      ok = driver.Add(std::string(buffer, static_cast<std::size_t>(got)));
    }
    // The answer must go out before the wait below: curl ends once it has a full response, and
    // otherwise only at its own time limit.
    support::WriteAll(fd, ok ? "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"
                             : "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    ::close(fd);
    int status = 0;
    const bool exited = ::waitpid(m_pid, &status, 0) == m_pid;
    // The process has been reaped and its number may be reused, so the destructor must not signal
    // it.
    m_pid = -1;
    // Without its fail option curl exits with 0 on a 400 answer too, so the parser's result is
    // checked as well.
    return ok && exited && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }

 private:
  int m_listen = -1;
  pid_t m_pid = -1;
};

TEST(NetworkHttpParser, RequestsOfCurl) {
  TempFolder folder;
  ASSERT_FALSE(folder.path.empty());
  {
    OwnedRequest request(CreateHttpRequest());
    // The query reaches the parser still encoded and is decoded there: "hello%20w" is read back as
    // "hello w".
    CurlRequest curl({"%u/dir/file?x=1&y=hello%20w"});
    ASSERT_TRUE(curl.Serve(*request)) << "curl is needed";
    EXPECT_EQ(request->GetMethod(), kHttpGet);
    EXPECT_STREQ(request->GetPath(), "/dir/file");
    ASSERT_EQ(request->GetPathPartCount(), 2);
    EXPECT_STREQ(request->GetPathPart(1), "file");
    EXPECT_STREQ(request->GetParam("x"), "1");
    EXPECT_STREQ(request->GetParam("y"), "hello w");
  }
  // With a buffer of 4096 bytes this takes at least five reads, so the body reaches the parser in
  // pieces.
  const std::string content = BinaryBytes(20000);
  std::filesystem::create_directories(folder.File("src"));
  WriteFile(folder.File("src/a.txt"), content);
  {
    OwnedRequest request(CreateHttpRequest());
    // --data-binary sends the file unchanged, while --data would drop its line breaks.
    CurlRequest curl({"--data-binary", "@" + folder.File("src/a.txt"), "%u/post"});
    ASSERT_TRUE(curl.Serve(*request));
    EXPECT_EQ(request->GetMethod(), kHttpPost);
    EXPECT_EQ(std::string(request->GetBody(), static_cast<std::size_t>(request->GetBodyLength())), content);
  }
  // A form upload lands in the current folder; a name that climbs out is kept to its last part.
  struct Upload {
    std::string form;
    // Below the temporary folder; made the current one for this upload.
    std::string folder;
  };
  for (const Upload& upload : {Upload{"file=@" + folder.File("src/a.txt"), "plain"},
                               Upload{"file=@" + folder.File("src/a.txt") + ";filename=../../a.txt", "x/y"}}) {
    std::filesystem::create_directories(folder.File(upload.folder));
    InFolder inside(folder.File(upload.folder));
    OwnedRequest request(CreateHttpRequest());
    CurlRequest curl({"-F", upload.form, "%u/up"});
    ASSERT_TRUE(curl.Serve(*request)) << upload.form;
    EXPECT_EQ(request->GetState(), kRequestComplete);
    EXPECT_STREQ(request->GetFileName(), "a.txt");
    EXPECT_EQ(ReadFile(folder.File(upload.folder + "/a.txt")), content) << upload.form;
  }
  // From "x/y" the name "../../a.txt" would lead exactly here, so a file at this place would mean
  // the climb had worked.
  EXPECT_FALSE(std::filesystem::exists(folder.File("a.txt")));
  EXPECT_EQ(ReadFile(folder.File("src/a.txt")), content);
}

}  // namespace http_request_test
