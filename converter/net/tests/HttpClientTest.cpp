#include "Http.h"
#include "HttpResponse.h"
#include "NetText.h"
#include "HttpTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace http_client_test {

using namespace pdcvt;
using namespace http_test_support;
namespace support = socket_test_support;

// Lets a unique_ptr end an object through Release() instead of delete; the template serves clients
// and responses alike.
struct Releaser {
  template <class T>
  void operator()(T* object) const { object->Release(); }
};
template <class T>
using Owned = std::unique_ptr<T, Releaser>;

// Splits at CRLF, so a header closed by its blank line ends in one empty string: "A\r\n\r\n" gives
// "A" and "". Bytes after the last CRLF come back marked, "A\r\nB" giving "A" and "<rest>B", so
// that an unfinished header cannot pass for a finished one.
std::vector<std::string> Lines(const char* text, int32_t length) {
  std::vector<std::string> lines;
  const std::string all(text, static_cast<std::size_t>(length));
  std::size_t at = 0;
  for (std::size_t end; (end = all.find("\r\n", at)) != std::string::npos; at = end + 2)
    lines.push_back(all.substr(at, end - at));
  if (at != all.size()) lines.push_back("<rest>" + all.substr(at));
  return lines;
}

// Checks the exact lines and their order for a file body, then that a refused status leaves the
// built header alone, and last a table of connection, type and status combinations.
TEST(NetworkHttpResponse, BuildHeader) {
  TempFolder folder;
  // The text is 12 characters long, which the body length and the Content-Length line below must
  // both show. The check of index 12 holds the rule that a zero byte follows the body.
  WriteFile(folder.File("page.html"), "<p>twelve</p");
  Owned<cHttpResponseDefault> response(CreateHttpResponse());
  EXPECT_EQ(response->GetConnection(), 1);
  response->SetStatus(200);
  response->SetConnection(2);
  response->SetFile(folder.File("page.html").c_str());
  ASSERT_EQ(response->GetBodyLength(), 12);
  EXPECT_EQ(response->GetBody()[12], '\0');
  ASSERT_TRUE(response->BuildHeader());
  std::vector<std::string> lines = Lines(response->GetHeader(), response->GetHeaderLength());
  // Status, date, cache, connection, type and length lines, and the empty string of the closing
  // blank line.
  ASSERT_EQ(lines.size(), 7u);
  // The date is now; its form is checked by reading it back.
  EXPECT_EQ(lines[1].substr(0, 6), "Date: ");
  EXPECT_NEAR(static_cast<double>(ParseHttpDate(lines[1].c_str())), static_cast<double>(std::time(nullptr)), 5);
  lines[1] = "Date";
  EXPECT_EQ(lines, (std::vector<std::string>{"HTTP/1.1 200 OK", "Date", "Cache-Control: no-cache", "Connection: keep-alive",
                                             "Content-Type: text/html", "Content-Length: 12", ""}));
  // Status 302 cannot be built. The text is copied first because the header pointer belongs to the
  // response, and the failed build must leave the same text behind it.
  const std::string kept(response->GetHeader());
  response->SetStatus(302);
  EXPECT_FALSE(response->BuildHeader());
  EXPECT_EQ(std::string(response->GetHeader()), kept);

  struct Case {
    const char* file;        // null: a body from memory
    const char* type;        // set, or null
    int32_t connection;
    int32_t status;
    std::vector<std::string> expected;  // the lines after the Date line
  };
  WriteFile(folder.File("a.PNG"), "x");
  WriteFile(folder.File("a.js"), "x");
  WriteFile(folder.File("a.tar.sgz"), "x");
  WriteFile(folder.File("empty.html"), "");
  // Connection 1 gives "close", while 0 and 3 give no Connection line. The types show that a.PNG
  // and a.tar.sgz fall back to octet-stream, a.js has a type of its own, and a type set by hand
  // wins over the one from the extension. An empty file yields neither a type nor a length line.
  const Case cases[] = {
      {nullptr, nullptr, 1, 404, {"Cache-Control: no-cache", "Connection: close", "Content-Type: application/octet-stream", "Content-Length: 1", ""}},
      {"a.PNG", nullptr, 3, 503, {"Cache-Control: no-cache", "Content-Type: application/octet-stream", "Content-Length: 1", ""}},
      {"a.js", nullptr, 1, 500, {"Cache-Control: no-cache", "Connection: close", "Content-Type: application/x-javascript", "Content-Length: 1", ""}},
      {"a.tar.sgz", nullptr, 0, 401, {"Cache-Control: no-cache", "Content-Type: application/octet-stream", "Content-Length: 1", ""}},
      {"a.js", "text/plain", 0, 403, {"Cache-Control: no-cache", "Content-Type: text/plain", "Content-Length: 1", ""}},
      {"empty.html", nullptr, 0, 400, {"Cache-Control: no-cache", ""}},
  };
  // Paired with the cases by index, so a case added above needs its status line at the same place
  // here.
  const char* statusLines[] = {"HTTP/1.1 404 Not Found", "HTTP/1.1 503 Server Unavailable",
                               "HTTP/1.1 500 Internal Server Error", "HTTP/1.1 401 Unauthorized",
                               "HTTP/1.1 403 Forbidden", "HTTP/1.1 400 Bad Request"};
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    Owned<cHttpResponseDefault> r(CreateHttpResponse());
    r->SetStatus(c.status);
    r->SetConnection(c.connection);
    if (c.file != nullptr) r->SetFile(folder.File(c.file).c_str());
    else r->SetBody("y", -1);
    if (c.type != nullptr) r->SetContentType(c.type);
    ASSERT_TRUE(r->BuildHeader()) << i;
    std::vector<std::string> got = Lines(r->GetHeader(), r->GetHeaderLength());
    // The erase below needs the status and date lines to exist, hence an assert and not an expect.
    // Both are dropped because the status was compared already and the date changes from run to
    // run.
    ASSERT_GE(got.size(), 2u);
    EXPECT_EQ(got[0], statusLines[i]);
    got.erase(got.begin(), got.begin() + 2);
    EXPECT_EQ(got, c.expected) << i;
  }
}

// ParseHeader returns the bytes the header took, or -1 when it is refused. A length argument of -1
// lets it measure the text itself.
TEST(NetworkHttpResponse, ParseHeader) {
  Owned<cHttpResponseDefault> response(CreateHttpResponse());
  // The lower-case version and upper-case field name show that letter case does not matter.
  // Content-Length-X comes after the real field, so matching by prefix would turn the 12 into 5.
  const std::string header =
      "http/1.1 304 Not Modified\r\nContent-Length: 12\r\nLAST-MODIFIED: Sun, 06 Nov 1994 08:49:37 GMT\r\n"
      "Content-Length-X: 5\r\n\r\n";
  EXPECT_EQ(response->ParseHeader(header.c_str(), -1), static_cast<int32_t>(header.size()));
  EXPECT_EQ(response->GetStatus(), 304);
  EXPECT_EQ(response->GetBodyLength(), 12);
  // The Last-Modified date above as seconds since 1970.
  EXPECT_EQ(response->GetLastModified(), 784111777);
  EXPECT_EQ(response->GetMinorVersion(), 1);
  EXPECT_TRUE(response->HasContentLength());

  // Any HTTP/1.x: the version and whether a length was stated are kept.
  const struct {
    const char* header;
    int32_t minor;
    bool hasLength;
  } accepted[] = {{"HTTP/1.0 200 OK\r\nServer: x\r\n\r\n", 0, false},
                  {"Http/1.0 404 Not Found\r\nContent-Length: 0\r\n\r\n", 0, true},
                  {"HTTP/1.9 200 OK\r\n\r\n", 9, false}};
  // One response object parses them all, so the first row also shows that the length flag left
  // true by the parse above is cleared again.
  for (const auto& c : accepted) {
    EXPECT_EQ(response->ParseHeader(c.header, -1), static_cast<int32_t>(std::strlen(c.header))) << c.header;
    EXPECT_EQ(response->GetMinorVersion(), c.minor) << c.header;
    EXPECT_EQ(response->HasContentLength(), c.hasLength) << c.header;
  }

  // The first seven have a bad version, a missing reason or a bad status, and the eighth has no
  // blank line to end the header. The last three state a length that is negative, has a trailing
  // letter or is too large.
  for (const char* bad : {"HTTP/2 200 OK\r\n\r\n", "HTTP/2.0 200 OK\r\n\r\n", "HTTP/1.x 200 OK\r\n\r\n",
                          "HTTP/1.1 200\r\n\r\n", "HTTP/1 200 OK\r\n\r\n", "HTTP/1.10 200 OK\r\n\r\n", "HTTP/1.1 2x0 OK\r\n\r\n", "HTTP/1.1 200 OK",
                          "HTTP/1.1 200 OK\r\nContent-Length: -5\r\n\r\n",
                          "HTTP/1.1 200 OK\r\nContent-Length: 5x\r\n\r\n",
                          "HTTP/1.1 200 OK\r\nContent-Length: 99999999999\r\n\r\n"}) {
    // A fresh response for each text, so that a length of 0 and a false flag cannot be left over
    // from an earlier parse.
    Owned<cHttpResponseDefault> r(CreateHttpResponse());
    EXPECT_EQ(r->ParseHeader(bad, -1), -1) << bad;
    EXPECT_EQ(r->GetBodyLength(), 0) << bad;
    EXPECT_FALSE(r->HasContentLength()) << bad;
  }
}

TEST(NetworkHttpClient, SplitUrl) {
  struct Case {
    const char* url;
    bool ok;
    const char* host;
    int32_t port;
    const char* path;
    const char* query;
  };
  const std::string longHost(300, 'h');
  const std::string longUrl = "http://" + longHost + "/" + std::string(500, 'p') + "?" + std::string(900, 'q');
  // Ports run from 1 to 65535, so 0 and 65536 are the refused neighbours of the range. An empty,
  // signed or partly numeric port is refused too.
  const Case cases[] = {
      {"http://h:8080/a/b?x=1", true, "h", 8080, "/a/b", "x=1"},
      {"http://h/a/b?x=1", true, "h", 80, "/a/b", "x=1"},
      {"h/a", true, "h", 80, "/a", ""},
      {"http://h/a?x=1?y=2", true, "h", 80, "/a", "x=1?y=2"},
      {"http://h:65535/", true, "h", 65535, "/", ""},
      {"http://h", false, "", 80, "", ""},
      {"http://h:80", false, "", 80, "", ""},
      {"http:///a", false, "", 80, "", ""},
      {"http://h:/a", false, "", 80, "", ""},
      {"http://h:0/a", false, "", 80, "", ""},
      {"http://h:65536/a", false, "", 80, "", ""},
      {"http://h:8x/a", false, "", 80, "", ""},
      {"http://h:-1/a", false, "", 80, "", ""},
  };
  for (const Case& c : cases) {
    cHttpUrl parts;
    EXPECT_EQ(SplitUrl(c.url, parts), c.ok) << c.url;
    // The parts of a refused URL are not compared, so the values in those rows carry no rule.
    if (!c.ok) continue;
    EXPECT_EQ(parts.host, c.host) << c.url;
    EXPECT_EQ(parts.port, c.port) << c.url;
    EXPECT_EQ(parts.path, c.path) << c.url;
    EXPECT_EQ(parts.query, c.query) << c.url;
  }
  cHttpUrl parts;
  ASSERT_TRUE(SplitUrl(longUrl.c_str(), parts));  // kept whole, whatever the length
  EXPECT_EQ(parts.host, longHost);
  // The path keeps its leading slash, so 500 letters make 501 characters; the query loses its
  // question mark and stays at 900.
  EXPECT_EQ(parts.path.size(), 501u);
  EXPECT_EQ(parts.query.size(), 900u);
  EXPECT_FALSE(SplitUrl(nullptr, parts));
}

// The SHA-1 of the bytes as 40 lower-case hex digits, the form in which the upload test expects
// the endpoint to report what it received.
std::string Hex(const std::string& bytes) {
  unsigned char digest[20];
  Sha1Digest(bytes.data(), static_cast<int32_t>(bytes.size()), digest);
  std::string text;
  char two[3];
  for (const unsigned char d : digest) {
    std::snprintf(two, sizeof two, "%02x", d);
    text += two;
  }
  return text;
}

// The last write time in seconds since 1970. It stays 0 if the call stores nothing, which then
// fails the comparison with a real time.
int64_t WriteTime(const std::string& path) {
  int64_t written = 0;
  GetFileTimes(path.c_str(), nullptr, nullptr, &written);
  return written;
}

// One client runs a plain request, a download, a download answered with 304 and a synchronous
// request in turn against Python's file server.
TEST(NetworkHttpClient, GetAndDownloadFromFileServer) {
  TempFolder folder;
  std::filesystem::create_directories(folder.File("site"));
  const std::string hundred = BinaryBytes(100);
  const std::string page = BinaryBytes(50000);
  WriteFile(folder.File("site/hundred.bin"), hundred);
  WriteFile(folder.File("site/page.bin"), page);
  const int64_t modified = 1614834367;  // 2021-03-04 05:06:07 UTC
  // A fixed time on the served file makes the Last-Modified answer known beforehand, so the
  // downloaded copy can be compared with it.
  ASSERT_TRUE(SetFileTimes(folder.File("site/page.bin").c_str(), 0, modified, modified));
  // The -p option makes the server speak HTTP/1.1; a later test covers its HTTP/1.0 default.
  support::Server server({"python3", "-m", "http.server", "-p", "HTTP/1.1", "-b", "127.0.0.1", "-d",
                          folder.File("site"), "%d"},
                         support::CanConnect);
  ASSERT_NE(server.port, 0) << "python3 is needed";
  const std::string origin = "http://127.0.0.1:" + std::to_string(server.port);

  Owned<cHttp> client(CreateHttp());
  Recorder recorder;
  client->SetCallback(&recorder);
  // The last argument is the caller's id, which comes back as the first number in the recorded
  // calls. A plain request reports no receive steps, just the response and the completion.
  ASSERT_TRUE(client->Request((origin + "/hundred.bin").c_str(), nullptr, 5));
  ASSERT_TRUE(recorder.WaitComplete(1));
  EXPECT_EQ(recorder.calls, (std::vector<std::string>{"response 5 200", "complete 5 0"}));
  EXPECT_EQ(recorder.body, hundred);

  // Into a folder that does not exist yet; the times come from Last-Modified.
  const std::string target = folder.File("got/sub/page.bin");
  recorder.calls.clear();
  ASSERT_TRUE(client->Download((origin + "/page.bin").c_str(), target.c_str(), 6));
  ASSERT_TRUE(recorder.WaitComplete(2));
  // How many receives there are depends on how the bytes arrive, so the last two calls are pinned
  // and the earlier ones are compared by prefix. A receive text holds the id, the total and the
  // bytes so far; its first 16 characters reach past "50000 ".
  ASSERT_GE(recorder.calls.size(), 2u);
  EXPECT_EQ(recorder.calls[recorder.calls.size() - 2], "receive 6 50000 50000");
  EXPECT_EQ(recorder.calls.back(), "complete 6 0");
  for (std::size_t i = 0; i + 1 < recorder.calls.size(); ++i)
    EXPECT_EQ(recorder.calls[i].substr(0, 16), "receive 6 50000 ") << recorder.calls[i];
  EXPECT_EQ(ReadFile(target), page);
  EXPECT_EQ(WriteTime(target), modified);
  // The data is gathered under the target's name with ".td" added, and that file must be gone once
  // the download is done.
  EXPECT_FALSE(std::filesystem::exists(target + ".td"));

  // Not modified since: 304 and the target as it was.
  WriteFile(target, "local copy");
  // Writing the local text gave the target a new time. Setting the server's time again makes the
  // two equal, which is what the 304 answer rests on.
  ASSERT_TRUE(SetFileTimes(target.c_str(), 0, modified, modified));
  recorder.calls.clear();
  ASSERT_TRUE(client->Download((origin + "/page.bin").c_str(), target.c_str(), 7));
  ASSERT_TRUE(recorder.WaitComplete(3));
  EXPECT_EQ(recorder.calls, (std::vector<std::string>{"response 7 304", "complete 7 0"}));
  EXPECT_EQ(ReadFile(target), "local copy");
  EXPECT_FALSE(std::filesystem::exists(target + ".td"));

  // Synchronous: the response stays valid until its close event is handled.
  cHttpResponse* response = client->RequestSync((origin + "/hundred.bin").c_str(), nullptr, 30000);
  ASSERT_NE(response, nullptr);
  EXPECT_EQ(response->GetStatus(), 200);
  // Built with an explicit length because the body is binary and may hold zero bytes.
  EXPECT_EQ(std::string(response->GetBody(), 100), hundred);
  ASSERT_TRUE(recorder.WaitComplete(4));
  // The synchronous call was given no id to expect, so only the ending of the completion text is
  // compared. Its completion is still reported to the callback, which is why the count waited for
  // is 4.
  EXPECT_EQ(recorder.calls.back().substr(recorder.calls.back().size() - 2), " 0");
}

// Sends a file with a query value to a Python endpoint, then asks the endpoint what it saw; a JSON
// request follows.
TEST(NetworkHttpClient, UploadAndJsonThroughEndpoint) {
  // The variable must name the folder that holds http_endpoint.py. It is asserted before use
  // because a std::string must not be made from a null pointer.
  const char* source = std::getenv("PD_TEST_SOURCE_DIR");
  ASSERT_NE(source, nullptr);
  support::Server server({"python3", std::string(source) + "/http_endpoint.py", "%d"}, support::CanConnect);
  ASSERT_NE(server.port, 0) << "python3 is needed";
  const std::string origin = "http://127.0.0.1:" + std::to_string(server.port);
  TempFolder folder;
  const std::string content = BinaryBytes(10000);
  WriteFile(folder.File("up.bin"), content);

  Owned<cHttp> client(CreateHttp());
  Recorder recorder;
  client->SetCallback(&recorder);
  ASSERT_TRUE(client->Upload((origin + "/up?note=hi").c_str(), folder.File("up.bin").c_str(), 9));
  ASSERT_TRUE(recorder.WaitComplete(1));
  ASSERT_EQ(recorder.calls.size(), 5u);
  const std::string first = recorder.calls[0];
  // The total includes the form text around the file, so it is read from the first call and not
  // fixed here. In "send 9 10300 4096" the search from index 5 finds the space at 6, and stoi
  // reads from 7 up to the next space, giving 10300.
  const int total = std::stoi(first.substr(first.find(' ', 5) + 1));
  // The sends go in steps of 4096. A total above 8192 and up to 12288 takes exactly three of them,
  // which the expected list below relies on.
  ASSERT_GT(total, 8192);
  ASSERT_LE(total, 12288);
  const std::string sent = "send 9 " + std::to_string(total) + " ";
  EXPECT_EQ(recorder.calls, (std::vector<std::string>{sent + "4096", sent + "8192", sent + std::to_string(total),
                                                      "response 9 200", "complete 9 0"}));
  EXPECT_EQ(recorder.body, "<none>");
  recorder.calls.clear();
  // The endpoint answers this path with a report on the upload before it, so no other request may
  // come between the two.
  ASSERT_TRUE(client->Request((origin + "/last").c_str(), nullptr, 11));
  ASSERT_TRUE(recorder.WaitComplete(2));
  EXPECT_EQ(recorder.calls, (std::vector<std::string>{"response 11 200", "complete 11 0"}));
  // The query value has become a form field of its own: no file name, and 2 bytes for "hi".
  EXPECT_NE(recorder.body.find("{\"filename\": null, \"name\": \"note\", \"sha1\": \"" + Hex("hi") + "\", \"size\": 2}"),
            std::string::npos)
      << recorder.body;
  // The file part carries the bare file name without its folder, and the digest shows that its
  // 10000 bytes arrived unchanged.
  EXPECT_NE(recorder.body.find("{\"filename\": \"up.bin\", \"name\": \"file\", \"sha1\": \"" + Hex(content) +
                               "\", \"size\": 10000}"),
            std::string::npos)
      << recorder.body;
  EXPECT_NE(recorder.body.find("\"path\": \"/up\""), std::string::npos) << recorder.body;

  recorder.calls.clear();
  // A second argument that is not null is sent as a JSON body. The escaped letter must come back
  // as the same escape in the endpoint's report.
  ASSERT_TRUE(client->Request((origin + "/api").c_str(), "{\"a\": [1, \"\\u00e9\"]}", 10));
  ASSERT_TRUE(recorder.WaitComplete(3));
  EXPECT_EQ(recorder.calls, (std::vector<std::string>{"response 10 200", "complete 10 0"}));
  EXPECT_NE(recorder.body.find("\"json\": {\"a\": [1, \"\\u00e9\"]}"), std::string::npos) << recorder.body;
  EXPECT_NE(recorder.body.find("\"type\": \"application/json;charset=utf-8\""), std::string::npos) << recorder.body;
}

// A peer that reads the request header, answers with `reply` and ends its side.
support::ScriptedPeer Answering(std::string reply, std::string* request = nullptr) {
  // The reply is captured by value because the lambda runs after this function has returned. The
  // request string is reached by pointer, so the caller must keep it alive as long as the peer.
  return support::ScriptedPeer([reply, request](int fd) {
    std::string got;
    support::ReadUntil(fd, "\r\n\r\n", got);
    if (request != nullptr) *request = got;
    support::WriteAll(fd, reply);
    ::shutdown(fd, SHUT_RDWR);
  });
}

// A request line longer than 6000 characters must go out whole, and a header and body written in
// one piece must be told apart.
TEST(NetworkHttpClient, LongRequestTextAndOneReceive) {
  std::string request;
  const std::string body = BinaryBytes(100);
  // The lambda uses the request and body by reference; both are declared before the peer and so
  // are destroyed after it.
  support::ScriptedPeer peer([&](int fd) {
    support::ReadUntil(fd, "\r\n\r\n", request);
    support::WriteAll(fd, "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n" + body);
    ::shutdown(fd, SHUT_RDWR);
  });
  Owned<cHttp> client(CreateHttp());
  Owned<cHttp> other(CreateHttp());  // hears the same events, calls nobody for them
  Recorder recorder;
  Recorder otherRecorder;
  client->SetCallback(&recorder);
  other->SetCallback(&otherRecorder);
  const std::string value(6000, 'v');
  ASSERT_TRUE(client->Request(("http://127.0.0.1:" + std::to_string(peer.port) + "/long?q=" + value).c_str(), nullptr, 1));
  ASSERT_TRUE(recorder.WaitComplete(1));
  EXPECT_EQ(recorder.calls, (std::vector<std::string>{"response 1 200", "complete 1 0"}));
  EXPECT_EQ(recorder.body, body);
  EXPECT_TRUE(otherRecorder.calls.empty());
  // The peer filled this string before it replied, so it is complete once the request is. The
  // comparison fixes the header lines, their order and the port in the Host line.
  EXPECT_EQ(request, "GET /long?q=" + value + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(peer.port) +
                         "\r\nAccept: */*\r\nConnection: close\r\nCache-Control: no-cache\r\nPragma: no-cache\r\n\r\n");
}

// Requests that start but fail must end in one completion with 2, and a download must leave the
// old target and no temporary file.
TEST(NetworkHttpClient, FailuresEndWithTwo) {
  TempFolder folder;
  const std::string target = folder.File("kept.bin");
  struct Case {
    const char* name;
    bool download;
    std::string reply;
    std::vector<std::string> calls;
  };
  // A download cut off at 500 of 1000 bytes reports the part it got, while a plain request cut off
  // at the same place reports only the end. The endless header sends 70000 letters with no line
  // end. The length 67108865 is one more than 64 * 1024 * 1024, and "1e3" is not a plain number.
  // The failing header of the last download comes before any receive is reported.
  const Case cases[] = {
      {"truncated download", true, "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n" + std::string(500, 'd'),
       {"receive 3 1000 500", "complete 3 2"}},
      {"truncated body", false, "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n" + std::string(500, 'd'),
       {"complete 3 2"}},
      {"no header end", false, "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n", {"complete 3 2"}},
      {"closed at once", false, "", {"complete 3 2"}},
      {"HTTP/2", false, "HTTP/2 200 OK\r\nContent-Length: 2\r\n\r\nok", {"complete 3 2"}},
      {"endless header", false, "HTTP/1.1 200 OK\r\nX: " + std::string(70000, 'x'), {"complete 3 2"}},
      {"body too large for memory", false, "HTTP/1.1 200 OK\r\nContent-Length: 67108865\r\n\r\nabc", {"complete 3 2"}},
      {"bad length", true, "HTTP/1.1 200 OK\r\nContent-Length: 1e3\r\n\r\nabc", {"complete 3 2"}},
  };
  for (const Case& c : cases) {
    // Written anew for each case, so that a target damaged by one case cannot affect the next.
    WriteFile(target, "old");
    support::ScriptedPeer peer = Answering(c.reply);
    Owned<cHttp> client(CreateHttp());
    Recorder recorder;
    client->SetCallback(&recorder);
    const std::string url = "http://127.0.0.1:" + std::to_string(peer.port) + "/f";
    // The start succeeds even though the peer will misbehave; the failure arrives through the
    // callback alone.
    ASSERT_TRUE(c.download ? client->Download(url.c_str(), target.c_str(), 3) : client->Request(url.c_str(), nullptr, 3))
        << c.name;
    ASSERT_TRUE(recorder.WaitComplete(1)) << c.name;
    EXPECT_EQ(recorder.calls, c.calls) << c.name;
    EXPECT_EQ(ReadFile(target), "old") << c.name;
    EXPECT_FALSE(std::filesystem::exists(target + ".td")) << c.name;
  }

  // A link at the temporary name is not written through: the download fails.
  {
    WriteFile(folder.File("other"), "other");
    std::filesystem::create_symlink(folder.File("other"), target + ".td");
    support::ScriptedPeer peer = Answering("HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nnew");
    Owned<cHttp> client(CreateHttp());
    Recorder recorder;
    client->SetCallback(&recorder);
    ASSERT_TRUE(client->Download(("http://127.0.0.1:" + std::to_string(peer.port) + "/f").c_str(), target.c_str(), 8));
    ASSERT_TRUE(recorder.WaitComplete(1));
    // There is no receive call here, in contrast to the truncated download: the temporary file
    // cannot be opened, so no progress is reported.
    EXPECT_EQ(recorder.calls, (std::vector<std::string>{"complete 8 2"}));
    EXPECT_EQ(ReadFile(folder.File("other")), "other");
    EXPECT_EQ(ReadFile(target), "old");
    std::filesystem::remove(target + ".td");
  }

  // Refused connection: the socket ends with reason 3.
  Owned<cHttp> client(CreateHttp());
  Recorder recorder;
  client->SetCallback(&recorder);
  // The port was free a moment ago, so nobody is expected to listen there. The start still returns
  // true, since the connection is attempted afterwards.
  ASSERT_TRUE(client->Request(("http://127.0.0.1:" + std::to_string(support::FreePort()) + "/").c_str(), "{}", 4));
  ASSERT_TRUE(recorder.WaitComplete(1));
  EXPECT_EQ(recorder.calls, (std::vector<std::string>{"complete 4 2"}));

  // Start calls that cannot start leave no task and call nothing.
  recorder.calls.clear();
  // In turn: a name that does not resolve, a URL without a path, a query item without an equals
  // sign, a query value whose escapes decode to a line break and would add a header line, and a
  // port above 65535.
  EXPECT_FALSE(client->Request("http://no-such-host.invalid/x", nullptr, 5));
  EXPECT_FALSE(client->Request("http://127.0.0.1:8080", nullptr, 5));
  EXPECT_FALSE(client->Request("http://127.0.0.1/x?a=1&b", nullptr, 5));
  EXPECT_FALSE(client->Request("http://127.0.0.1/x?a=%0D%0AHost:%20y", nullptr, 5));
  EXPECT_FALSE(client->Download("http://127.0.0.1:99999/x", target.c_str(), 5));
  EXPECT_EQ(client->RequestSync("http://no-such-host.invalid/x", nullptr, 1000), nullptr);
  // The event queue is emptied first, because a call still waiting in it would make the empty list
  // below prove nothing.
  PumpUntil([] { return cEventSystem::GetInstance()->Pump() == 0; });
  EXPECT_TRUE(recorder.calls.empty());
}

TEST(NetworkHttpClient, TimeOutAndReleaseWithRequestsInFlight) {
  // Promises 100 bytes and sends 9, then returns without shutting the socket down, so the client
  // is left waiting for the rest.
  const auto partAnswer = [](int fd) {
    std::string got;
    support::ReadUntil(fd, "\r\n\r\n", got);
    support::WriteAll(fd, "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nonly part");
  };
  support::ScriptedPeer silent(partAnswer);
  support::ScriptedPeer slow(partAnswer);
  support::ScriptedPeer answering = Answering("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
  TempFolder folder;
  // Declared outside the block so that it outlives the client and can still note a call made too
  // late.
  Recorder recorder;
  {
    Owned<cHttp> client(CreateHttp());
    client->SetCallback(&recorder);
    const std::string url = "http://127.0.0.1:" + std::to_string(silent.port) + "/f";
    // This download cannot finish. It is still running when the client is released at the end of
    // the block.
    ASSERT_TRUE(client->Download(url.c_str(), folder.File("never.bin").c_str(), 1));
    // A synchronous request that times out, then one that answers: each gets its own response.
    EXPECT_EQ(client->RequestSync(("http://127.0.0.1:" + std::to_string(slow.port) + "/s").c_str(), nullptr, 300),
              nullptr);
    cHttpResponse* response =
        client->RequestSync(("http://127.0.0.1:" + std::to_string(answering.port) + "/a").c_str(), nullptr, 30000);
    ASSERT_NE(response, nullptr);
    EXPECT_EQ(std::string(response->GetBody()), "ok");
    // Gives events time to be posted but does not pump them, so that some can still be waiting
    // when the client goes.
    support::Pause(100);
  }
  // Whatever was posted before the release reaches nobody.
  PumpUntil([] { return cEventSystem::GetInstance()->Pump() == 0; });
  EXPECT_TRUE(recorder.calls.empty());
  // Releasing the client in the middle of a download also removes the file it was writing.
  EXPECT_FALSE(std::filesystem::exists(folder.File("never.bin.td")));
}

// The standard library's file server speaking HTTP/1.0, as it does by default: files with a
// stated length, and the output of a CGI script, which has none and ends with the connection.
TEST(NetworkHttpClient, GetAndDownloadFromHttp10Server) {
  // The Debian interpreter that setup installs.
  PD_REQUIRE_PEER(support::ProgramRuns({"/usr/bin/python3", "-c", "import http.server"}), "python3");
  TempFolder folder;
  std::filesystem::create_directories(folder.File("site/cgi-bin"));
  const std::string small = BinaryBytes(1000);
  const std::string large = BinaryBytes(300000);  // many receives
  WriteFile(folder.File("site/small.bin"), small);
  WriteFile(folder.File("site/large.bin"), large);
  const int64_t modified = 1614834367;
  // Only small.bin needs a known time, for the 304 at the end of the test.
  ASSERT_TRUE(SetFileTimes(folder.File("site/small.bin").c_str(), 0, modified, modified));
  const std::string script = folder.File("site/cgi-bin/large.sh");
  // The script prints a type but no Content-Length, then cat takes the place of the shell, so the
  // output ends when cat does. The doubled backslashes leave "\r\n" in the script for printf to
  // turn into line ends.
  WriteFile(script, "#!/bin/sh\nprintf 'Content-Type: application/octet-stream\\r\\n\\r\\n'\nexec cat '" +
                        folder.File("site/large.bin") + "'\n");
  // Run as root, the server runs its scripts as nobody, who must reach them and the data.
  namespace fs = std::filesystem;
  const fs::perms open = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                         fs::perms::others_read | fs::perms::others_exec;
  // The list runs from the temporary folder downwards, because every folder on the way must be
  // open to the user that runs the script.
  for (const std::string& path : {folder.path, folder.File("site"), folder.File("site/cgi-bin"), script})
    fs::permissions(path, open);
  fs::permissions(folder.File("site/large.bin"), fs::perms::owner_read | fs::perms::owner_write |
                                                     fs::perms::group_read | fs::perms::others_read);
  // With --cgi the server runs what lies under cgi-bin instead of sending the file itself.
  support::Server server({"/usr/bin/python3", "-m", "http.server", "--cgi", "-b", "127.0.0.1", "-d", folder.File("site"), "%d"},
                         support::CanConnect);
  ASSERT_NE(server.port, 0);
  const std::string origin = "http://127.0.0.1:" + std::to_string(server.port);

  Owned<cHttp> client(CreateHttp());
  Recorder recorder;
  client->SetCallback(&recorder);
  ASSERT_TRUE(client->Request((origin + "/small.bin").c_str(), nullptr, 1));
  ASSERT_TRUE(recorder.WaitComplete(1));
  EXPECT_EQ(recorder.calls, (std::vector<std::string>{"response 1 200", "complete 1 0"}));
  EXPECT_EQ(recorder.body, small);

  recorder.calls.clear();
  ASSERT_TRUE(client->Request((origin + "/cgi-bin/large.sh").c_str(), nullptr, 2));
  ASSERT_TRUE(recorder.WaitComplete(2));
  EXPECT_EQ(recorder.calls, (std::vector<std::string>{"response 2 200", "complete 2 0"}));
  // Compared as a truth value so that a failure prints the size and not 300000 bytes.
  EXPECT_TRUE(recorder.body == large) << recorder.body.size();

  // Into a file: the total is 0 until the close tells it.
  const std::string target = folder.File("got/large.bin");
  recorder.calls.clear();
  ASSERT_TRUE(client->Download((origin + "/cgi-bin/large.sh").c_str(), target.c_str(), 3));
  ASSERT_TRUE(recorder.WaitComplete(3));
  // At least one receive with an unknown total, then the one that states it, then the completion.
  // The loop below stops two short of the end for the same reason; its 12 characters are "receive
  // 3 0 " with the space.
  ASSERT_GE(recorder.calls.size(), 3u);
  EXPECT_EQ(recorder.calls[recorder.calls.size() - 2], "receive 3 300000 300000");
  EXPECT_EQ(recorder.calls.back(), "complete 3 0");
  for (std::size_t i = 0; i + 2 < recorder.calls.size(); ++i)
    EXPECT_EQ(recorder.calls[i].substr(0, 12), "receive 3 0 ") << recorder.calls[i];
  EXPECT_TRUE(ReadFile(target) == large);
  EXPECT_FALSE(std::filesystem::exists(target + ".td"));

  // A stated length, then a 304 that states none and has no body all the same.
  const std::string copy = folder.File("got/small.bin");
  recorder.calls.clear();
  ASSERT_TRUE(client->Download((origin + "/small.bin").c_str(), copy.c_str(), 4));
  ASSERT_TRUE(recorder.WaitComplete(4));
  ASSERT_GE(recorder.calls.size(), 2u);
  EXPECT_EQ(recorder.calls[recorder.calls.size() - 2], "receive 4 1000 1000");
  EXPECT_EQ(recorder.calls.back(), "complete 4 0");
  EXPECT_EQ(ReadFile(copy), small);
  // The copy takes over the server's time, and the next download depends on it to be answered with
  // 304.
  EXPECT_EQ(WriteTime(copy), modified);
  recorder.calls.clear();
  // Without a stated length a body normally runs until the close, but a 304 has none: the old file
  // must stay and not be replaced by an empty one.
  ASSERT_TRUE(client->Download((origin + "/small.bin").c_str(), copy.c_str(), 5));
  ASSERT_TRUE(recorder.WaitComplete(5));
  EXPECT_EQ(recorder.calls, (std::vector<std::string>{"response 5 304", "complete 5 0"}));
  EXPECT_EQ(ReadFile(copy), small);
}

// A peer that answers `reply` and then ends the connection with a reset rather than a close.
support::ScriptedPeer Resetting(std::string reply) {
  return support::ScriptedPeer([reply](int fd) {
    std::string got;
    support::ReadUntil(fd, "\r\n\r\n", got);
    support::WriteAll(fd, reply);
    // Gives the reply time to reach the client first, since a reset can discard data still on its
    // way.
    support::Pause(50);
    // Lingering switched on with a time of 0 makes the close of a TCP socket send a reset in place
    // of the normal ending.
    const linger abort{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    // The connection goes; the peer later closes the stand-in it leaves at the same number.
    ::dup2(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0), fd);
  });
}

// When no length is stated, an orderly close is the only proof that the body is whole. The same
// bytes therefore succeed after a close and fail after a reset.
TEST(NetworkHttpClient, Http10BodyWithoutLengthEndsAtClose) {
  TempFolder folder;
  const std::string target = folder.File("kept.bin");
  const std::string body = BinaryBytes(100);  // with the header in one receive
  struct Case {
    const char* name;
    bool download;
    bool reset;  // the connection ends in a reset, not a close
    std::string reply;
    std::vector<std::string> calls;
    std::string body;    // what the request kept
    std::string target;  // the download target afterwards
  };
  // The download first reports 100 bytes with a total of 0, and after the close again with the
  // total of 100. An empty one reports a single "0 0" and leaves an empty file. A 404 is handed
  // over as a response without a body, and the target keeps its old text.
  const Case cases[] = {
      {"body", false, false, "HTTP/1.0 200 OK\r\nServer: x\r\n\r\n" + body, {"response 3 200", "complete 3 0"}, body, "old"},
      {"empty body", false, false, "HTTP/1.0 200 OK\r\n\r\n", {"response 3 200", "complete 3 0"}, "<none>", "old"},
      {"download", true, false, "HTTP/1.0 200 OK\r\n\r\n" + body,
       {"receive 3 0 100", "receive 3 100 100", "complete 3 0"}, "", body},
      {"empty download", true, false, "HTTP/1.0 200 OK\r\n\r\n", {"receive 3 0 0", "complete 3 0"}, "", ""},
      {"not found", true, false, "HTTP/1.0 404 Not Found\r\n\r\n" + body, {"response 3 404", "complete 3 0"}, "<none>", "old"},
      {"reset body", false, true, "HTTP/1.0 200 OK\r\n\r\n" + body, {"complete 3 2"}, "", "old"},
      {"reset download", true, true, "HTTP/1.0 200 OK\r\n\r\n" + body, {"complete 3 2"}, "", "old"},
  };
  for (const Case& c : cases) {
    WriteFile(target, "old");
    support::ScriptedPeer peer = c.reset ? Resetting(c.reply) : Answering(c.reply);
    Owned<cHttp> client(CreateHttp());
    Recorder recorder;
    client->SetCallback(&recorder);
    const std::string url = "http://127.0.0.1:" + std::to_string(peer.port) + "/f";
    ASSERT_TRUE(c.download ? client->Download(url.c_str(), target.c_str(), 3) : client->Request(url.c_str(), nullptr, 3))
        << c.name;
    ASSERT_TRUE(recorder.WaitComplete(1)) << c.name;
    // Before a reset the bytes may or may not have been read: only the end is certain.
    if (c.reset && recorder.calls.size() == 2 && recorder.calls[0] == "receive 3 0 100") recorder.calls.erase(recorder.calls.begin());
    EXPECT_EQ(recorder.calls, c.calls) << c.name;
    // An empty expectation means the body is not compared: downloads write to the file, and what a
    // reset request kept is not fixed.
    if (!c.body.empty()) {
      EXPECT_EQ(recorder.body, c.body) << c.name;
    }
    EXPECT_EQ(ReadFile(target), c.target) << c.name;
    EXPECT_FALSE(std::filesystem::exists(target + ".td")) << c.name;
  }
}

}  // namespace http_client_test
