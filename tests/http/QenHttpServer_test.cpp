/*
 * Exercises CQenHttpServer's send path against cpp-httplib servers and proxies running inside the
 * test process. The tests cover status handling, progress calls, proxy-authentication retries,
 * environment proxies, host and path checks, transport failures under shortened time-outs,
 * silently retried refusals, and the Open/Close order. Post is the common driver: it configures
 * one server object, sends the form a=1, and returns ok, body, header text, logged lines and
 * progress calls. Tests change time-outs, proxy variables and injected send failures, and TearDown
 * or the test itself resets them so later tests start clean.
 */
#include "http/QenHttpServer.h"

#include <httplib.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "http/QenHttpFormData.h"
#include "platform/ByteStream.h"
#include "platform/Internet.h"
#include "tests/http/HttpTestSupport.h"
#include "tests/support/Gate.h"

namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;
using tests::U8;

// An HTTP server (or proxy) on 127.0.0.1 inside the test process.
class LocalServer {
public:
  LocalServer() = default;
  ~LocalServer() { Stop(); }

  httplib::Server& operator*() { return m_server; }
  httplib::Server* operator->() { return &m_server; }

  uint16_t Start() {
    m_port = static_cast<uint16_t>(m_server.bind_to_any_port("127.0.0.1"));
    m_thread = std::thread([this] { m_server.listen_after_bind(); });
    return m_port;
  }
  // Stop must come before the join, or the thread would keep listening; any handler still running
  // delays the join.
  void Stop() {
    m_server.stop();
    if (m_thread.joinable())
      m_thread.join();
  }
  uint16_t Port() const { return m_port; }

private:
  httplib::Server m_server;
  std::thread m_thread;
  uint16_t m_port = 0;
};

// Records every progress call as (read, total, reserved), in order, for exact comparison.
class Recorder : public IQenHttpProgress {
public:
  int32_t OnProgress(int32_t nRead, int32_t nTotal, int32_t nReserved) override {
    calls.push_back({nRead, nTotal, nReserved});
    return 0;
  }
  int32_t ReservedNotify(int32_t) override { return 0; }
  std::vector<std::array<int32_t, 3>> calls;
};

struct Outcome {
  bool ok = false;
  std::string body;
  std::string headers;
  std::vector<std::string> log;
  Recorder progress;
};

// One POST of the form a=1 to host:port/path.
Outcome Post(const std::u16string& host, uint16_t port, const std::u16string& path, const std::u16string& proxy = u"",
             const std::u16string& proxyUser = u"", const std::u16string& proxyPassword = u"") {
  tests::ScopedLogPath log;
  Outcome out;
  CQenHttpServer server(host);
  // Port and proxy settings are assigned before Open, which reads them.
  server.m_nPort = port;
  server.m_strProxy = proxy;
  server.m_strProxyUserName = proxyUser;
  server.m_strProxyPassword = proxyPassword;
  // EXPECT lets a failed Open still reach SendRequest, so its log lines show up in the test's
  // output.
  EXPECT_TRUE(server.Open());
  CQenHttpFormData form;
  form.AddField(u"a", u"1");
  CByteStream stream;
  std::u16string headers;
  out.ok = server.SendRequest(u"POST", path, form, stream, headers, &out.progress);
  // The body is whatever reached the stream, including the part read before a failure.
  out.body.assign(reinterpret_cast<const char*>(stream.Data()), stream.Size());
  out.headers = U8(headers);
  out.log = log.Messages();
  return out;
}

// One expected beginning per logged line, in order.
void ExpectLogPrefixes(const std::vector<std::string>& log, const std::vector<std::string>& prefixes) {
  // ASSERT on the count keeps the loop's indexing within both vectors.
  ASSERT_EQ(log.size(), prefixes.size()) << ::testing::PrintToString(log);
  for (size_t i = 0; i < log.size(); ++i)
    EXPECT_THAT(log[i], StartsWith(prefixes[i]));
}

class QenHttpServerTest : public ::testing::Test {
protected:
  // Resets the timeout hook to zeros and clears the proxy variables, because tests change both.
  void TearDown() override {
    platform::SetInternetTimeoutsForTest(0, 0, 0);
    httptest::ClearProxyEnvironment();
  }
};

// The handler uses the number in the path as the status and sends a body unless it is 204 or 304.
// Any status up to 399 succeeds. 404 and 500 fail, but their body and header block are still read
// in full.
TEST_F(QenHttpServerTest, StatusFromTheStatusLineDecides) {
  LocalServer server;
  server->Post(R"(/s(\d+))", [](const httplib::Request& request, httplib::Response& response) {
    response.status = std::stoi(request.matches[1]);
    if (response.status != 204 && response.status != 304)
      response.set_content("body of " + std::string(request.matches[1]), "text/plain");
  });
  uint16_t port = server.Start();
  struct Row {
    int status;
    bool ok;
    std::string body;
    std::vector<std::string> log;
  };
  const Row rows[] = {
      {200, true, "body of 200", {}},
      {204, true, "", {}},
      {304, true, "", {}},
      {399, true, "body of 399", {}},
      {500, false, "body of 500", {"Failed to call QenHttpReadResponse()!", "Failed to send request: /s500"}},
      {404, false, "body of 404", {"Failed to call QenHttpReadResponse()!", "Failed to send request: /s404"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.status);
    std::u16string path = u"/s" + platform::Utf8ToUtf16(std::to_string(row.status));
    Outcome out = Post(u"127.0.0.1", port, path);
    EXPECT_EQ(out.ok, row.ok);
    EXPECT_EQ(out.body, row.body) << "the body is read to its end either way";
    EXPECT_THAT(out.headers, StartsWith("HTTP/1.1 " + std::to_string(row.status) + " "));
    if (!row.body.empty()) {
      EXPECT_THAT(out.headers, HasSubstr("\r\nContent-Length: "));
    }
    // The header block always ends with the blank line, CRLF twice.
    EXPECT_EQ(out.headers.substr(out.headers.size() - 4), "\r\n\r\n");
    EXPECT_THAT(out.log, ElementsAreArray(row.log));
  }
}

// Reads go in steps of 1024 bytes, with a call after each one carrying the running total and the
// declared length, or 0 for chunked replies. One more call follows the final empty read. For
// example, 2500 bytes give 1024, 2048, 2500 and 2500 again, and an empty body gives a single (0,
// 0).
TEST_F(QenHttpServerTest, ProgressAfterEveryReadIncludingTheLastEmptyOne) {
  LocalServer server;
  server->Post("/fixed", [](const httplib::Request& request, httplib::Response& response) {
    response.set_content(std::string(std::stoul(request.get_param_value("a")), 'x'), "text/plain");
  });
  server->Post("/chunked", [](const httplib::Request&, httplib::Response& response) {
    response.set_chunked_content_provider("text/plain", [](size_t, httplib::DataSink& sink) {
      std::string part(1500, 'y');
      sink.write(part.data(), part.size());
      sink.write(part.data(), part.size());
      sink.done();
      return true;
    });
  });
  uint16_t port = server.Start();
  using Calls = std::vector<std::array<int32_t, 3>>;
  struct Row {
    const char* name;
    const char16_t* path;
    const char16_t* size;
    Calls calls;
  };
  const Row rows[] = {
      {"2500 bytes", u"/fixed", u"2500", {{1024, 2500, 0}, {2048, 2500, 0}, {2500, 2500, 0}, {2500, 2500, 0}}},
      {"empty body", u"/fixed", u"0", {{0, 0, 0}}},
      {"no length known", u"/chunked", u"0", {{1024, 0, 0}, {2048, 0, 0}, {3000, 0, 0}, {3000, 0, 0}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    tests::ScopedLogPath log;
    CQenHttpServer client(u"127.0.0.1");
    client.m_nPort = port;
    ASSERT_TRUE(client.Open());
    CQenHttpFormData form;
    form.AddField(u"a", row.size);
    CByteStream stream;
    std::u16string headers;
    Recorder progress;
    EXPECT_TRUE(client.SendRequest(u"POST", row.path, form, stream, headers, &progress));
    EXPECT_EQ(progress.calls, row.calls);
    // The last call's count equals the bytes in the stream.
    EXPECT_EQ(static_cast<int32_t>(stream.Size()), row.calls.back()[0]);
    EXPECT_THAT(log.Messages(), ElementsAre());
  }
}

// The server answers 407 every time. The client sends the request, body included, three times and
// then gives up. Each demand logs the user-name line and "No proxy password".
TEST_F(QenHttpServerTest, ProxyAuthenticationDemandedThreeTimesSendsTheBodyThreeTimes) {
  LocalServer server;
  std::atomic<int> bodies{0};
  server->Post("/p", [&bodies](const httplib::Request& request, httplib::Response& response) {
    if (request.get_param_value("a") == "1")
      ++bodies;
    response.status = 407;
    response.set_header("Proxy-Authenticate", "Basic realm=\"box\"");
  });
  uint16_t port = server.Start();
  Outcome out = Post(u"127.0.0.1", port, u"/p");
  EXPECT_FALSE(out.ok);
  EXPECT_EQ(bodies.load(), 3);
  EXPECT_THAT(out.log,
              ElementsAre("Set proxy user name: ", "No proxy password", "Set proxy user name: ", "No proxy password",
                          "Set proxy user name: ", "No proxy password", "Failed to send request: /p"));
  EXPECT_EQ(out.headers, "") << "the header block is only written for a reply that is read";

  // Credentials too long for the platform's buffers: a refused password says
  // "user name" too, and each refusal ends in the proxy settings line.
  const std::u16string tooLong(260, u'c');
  // Each row lists the lines one 407 demand produces when a credential is 260 characters long.
  struct Row {
    const char* name;
    std::u16string user;
    std::u16string password;
    std::vector<std::string> perDemand;
  };
  const Row rows[] = {
      {"user name",
       tooLong,
       u"pw",
       {"Set proxy user name: " + U8(tooLong), "Failed to set proxy user name", "Failed to set proxy settings"}},
      {"password",
       u"puser",
       tooLong,
       {"Set proxy user name: puser", "Set proxy password: ******", "Failed to set proxy user name",
        "Failed to set proxy settings"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Outcome refused = Post(u"127.0.0.1", port, u"/p", u"", row.user, row.password);
    EXPECT_FALSE(refused.ok);
    std::vector<std::string> expected;
    // Three demands each repeat the row's lines, and one closing line follows.
    for (int demand = 0; demand < 3; ++demand)
      expected.insert(expected.end(), row.perDemand.begin(), row.perDemand.end());
    expected.push_back("Failed to send request: /p");
    EXPECT_THAT(refused.log, ElementsAreArray(expected));
  }
}

// A proxy on 127.0.0.1 that answers for every target and notes what it saw.
class RecordingProxy {
public:
  // Answers any path as a proxy and records each request target, which is the absolute URL. With
  // credentials set, a request without the matching Basic header gets 407. The mutex is needed
  // because handlers run on the server thread while the test reads Targets.
  explicit RecordingProxy(std::string credentials = "") : m_credentials(std::move(credentials)) {
    m_server->Post(".*", [this](const httplib::Request& request, httplib::Response& response) {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_targets.push_back(request.target);
      if (!m_credentials.empty() && request.get_header_value("Proxy-Authorization") != "Basic " + m_credentials) {
        response.status = 407;
        response.set_header("Proxy-Authenticate", "Basic realm=\"proxy\"");
        return;
      }
      response.set_content("via proxy", "text/plain");
    });
    m_server.Start();
  }
  uint16_t Port() const { return m_server.Port(); }
  // Returns a copy taken under the lock.
  std::vector<std::string> Targets() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_targets;
  }

private:
  LocalServer m_server;
  std::string m_credentials;
  std::mutex m_mutex;
  std::vector<std::string> m_targets;
};

TEST_F(QenHttpServerTest, NamedProxyGetsTheCredentialsAfterItsFirstDemand) {
  RecordingProxy proxy("cHVzZXI6czNjcmV0IHB3");  // base64 of "puser:s3cret pw"
  // Nothing listens on this port, so success can only come through the proxy.
  uint16_t nowhere = tests::FreePort();
  std::u16string proxyText = u"127.0.0.1:" + platform::Utf8ToUtf16(std::to_string(proxy.Port()));
  Outcome out = Post(u"127.0.0.1", nowhere, u"/p", proxyText, u"puser", u"s3cret pw");
  EXPECT_TRUE(out.ok);
  EXPECT_EQ(out.body, "via proxy");
  std::string target = "http://127.0.0.1:" + std::to_string(nowhere) + "/p";
  // The proxy sees the target twice: first without credentials, answered with 407, then with them.
  // The password appears in the log only as asterisks.
  EXPECT_THAT(proxy.Targets(), ElementsAre(target, target));
  EXPECT_THAT(out.log, ElementsAre("Set proxy user name: puser", "Set proxy password: ******"));

  // Setting m_strProxy alone makes Open choose the named-proxy access type.
  CQenHttpServer named(u"127.0.0.1");
  named.m_strProxy = proxyText;
  ASSERT_TRUE(named.Open());
  EXPECT_EQ(named.m_dwAccessType, platform::INTERNET_OPEN_TYPE_PROXY);
}

TEST_F(QenHttpServerTest, PreconfiguredProxyComesFromTheEnvironment) {
  RecordingProxy proxy;
  uint16_t nowhere = tests::FreePort();
  std::string proxyUrl = "http://127.0.0.1:" + std::to_string(proxy.Port());
  struct Row {
    const char* name;
    const char* noProxy;
    bool viaProxy;
  };
  // When no_proxy names the host, the request goes directly to the unused port and fails with
  // 12029, and the proxy records nothing new.
  const Row rows[] = {{"http_proxy alone", nullptr, true}, {"no_proxy names the host", "127.0.0.1", false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    httptest::ClearProxyEnvironment();
    setenv("http_proxy", proxyUrl.c_str(), 1);
    if (row.noProxy != nullptr)
      setenv("no_proxy", row.noProxy, 1);
    // Counts are compared with the number before each row, since the proxy lives across rows.
    size_t before = proxy.Targets().size();
    Outcome out = Post(u"127.0.0.1", nowhere, u"/env");
    EXPECT_EQ(out.ok, row.viaProxy);
    EXPECT_EQ(proxy.Targets().size(), before + (row.viaProxy ? 1 : 0));
    if (!row.viaProxy) {
      ASSERT_FALSE(out.log.empty());
      EXPECT_THAT(out.log.front(), StartsWith("HttpSendRequest failed: 12029, "));
    }
  }
}

TEST_F(QenHttpServerTest, HostTextNeverChangesTheUrlsStructure) {
  // Anything that slipped through would go to this proxy, never off the machine.
  RecordingProxy trap;
  setenv("http_proxy", ("http://127.0.0.1:" + std::to_string(trap.Port())).c_str(), 1);
  struct Row {
    const char16_t* host;
    bool plain;
  };
  const Row rows[] = {
      {u"1.2.3.4/x?y", false}, {u"a@b", false},       {u"127.0.0.1:81", false},  {u"127.0.0.1/", false},
      {u"box#frag", false},    {u"%31.2.3.4", false}, {u"127.1", false},         {u"0x7f.0.0.1", false},
      {u"2130706433", false},  {u"010.0.0.1", false}, {u"256.1.1.1", false},     {u"", false},
      {u"a b", false},         {u"a..b", false},      {u"[::1]", false},         {u"box\r\nX: y", false},
      {u"-box", false},        {u"b\u00f6x", false},  {u"qenbox.invalid", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(U8(row.host));
    size_t before = trap.Targets().size();
    Outcome out = Post(row.host, 80, u"/x");
    if (row.plain) {
      EXPECT_TRUE(out.ok);
      // An exact single element also proves that no earlier row added a target.
      EXPECT_THAT(trap.Targets(), ElementsAre("http://qenbox.invalid/x"));
    } else {
      EXPECT_FALSE(out.ok);
      EXPECT_EQ(trap.Targets().size(), before);
      ExpectLogPrefixes(
          out.log,
          {"HttpSendRequest failed: 12005, ", "Failed to call data.SendRequest()!", "Failed to send request: /x"});
    }
  }
}

// The request is opened only as a plain-HTTP POST to a visible-ASCII path:
// anything else fails at HttpOpenRequest, before a byte is sent.
TEST_F(QenHttpServerTest, OnlyPlainHttpPostsToAPlainPathAreOpened) {
  RecordingProxy trap;
  setenv("http_proxy", ("http://127.0.0.1:" + std::to_string(trap.Port())).c_str(), 1);
  const std::string kInvalid = "HttpOpenRequest failed: The URL is invalid";                        // 12005
  const std::string kNoTls = "HttpOpenRequest failed: The URL does not use a recognized protocol";  // 12006
  const struct {
    const char16_t* verb;
    const char16_t* path;
    bool secure;
    std::string line;  // empty: the request goes out
  } kRows[] = {
      {u"POST", u"/x?a=1&b=%41", false, ""},
      {u"GET", u"/x", false, kInvalid},
      {u"post", u"/x", false, kInvalid},
      {u"PUT", u"/x", false, kInvalid},
      {u"POST", u"", false, kInvalid},
      {u"POST", u"x", false, kInvalid},
      {u"POST", u"/a b", false, kInvalid},
      {u"POST", u"/x#y", false, kInvalid},
      {u"POST", u"/x\r\nX: y", false, kInvalid},
      {u"POST", u"/b\u00f6x", false, kInvalid},
      {u"POST", u"/x", true, kNoTls},
      {u"GET", u"x y", true, kNoTls},  // TLS is refused first
  };
  for (const auto& row : kRows) {
    SCOPED_TRACE(U8(row.verb) + " " + U8(row.path) + (row.secure ? " secure" : ""));
    const size_t before = trap.Targets().size();
    tests::ScopedLogPath log;
    CQenHttpServer server(u"qenbox.invalid");
    server.m_bSecure = row.secure;
    // Open succeeds even when m_bSecure is set; the refusal happens in SendRequest.
    ASSERT_TRUE(server.Open());
    CQenHttpFormData form;
    form.AddField(u"a", u"1");
    CByteStream stream;
    std::u16string headers;
    const bool ok = server.SendRequest(row.verb, row.path, form, stream, headers, nullptr);
    if (row.line.empty()) {
      EXPECT_TRUE(ok);
      EXPECT_THAT(trap.Targets(), ElementsAre("http://qenbox.invalid/x?a=1&b=%41"));
      EXPECT_THAT(log.Messages(), ::testing::IsEmpty());
    } else {
      EXPECT_FALSE(ok);
      EXPECT_EQ(trap.Targets().size(), before);
      ExpectLogPrefixes(log.Messages(), {row.line});
    }
  }
}

TEST_F(QenHttpServerTest, TransportFailuresLogTheirCodes) {
  // Stalled handlers wait here until the test is over, so the client's
  // time-outs decide and no handler sleeps on after it has given up.
  tests::Gate stalled;
  LocalServer server;
  server->Post("/drop", [](const httplib::Request&, httplib::Response& response) {
    // 4000 bytes are declared, but only 1000 are written, and the next call returns false. The
    // connection ends short, the 1000 bytes are kept, and the read fails with 12030.
    response.set_content_provider(4000, "text/plain", [](size_t offset, size_t, httplib::DataSink& sink) {
      if (offset != 0)
        return false;
      sink.write(std::string(1000, 'd').data(), 1000);
      return true;
    });
  });
  // Held until the gate opens at the end of the test, so the 300 ms header time-out fails the send
  // with 12002.
  server->Post("/slowheader", [&stalled](const httplib::Request&, httplib::Response& response) {
    stalled.Wait();
    response.set_content("late", "text/plain");
  });
  server->Post("/slowbody", [&stalled](const httplib::Request&, httplib::Response& response) {
    // Each call writes 10 bytes. The second call writes and then blocks on the gate, so the client
    // holds 20 bytes when the body time-out hits.
    response.set_chunked_content_provider("text/plain", [&stalled](size_t offset, httplib::DataSink& sink) {
      sink.write("0123456789", 10);
      if (offset >= 10)
        stalled.Wait();
      if (offset >= 20)
        sink.done();
      return true;
    });
  });
  // Gaps well inside the 300 ms body time-out: the time is the point here.
  server->Post("/trickle", [](const httplib::Request&, httplib::Response& response) {
    // Waits 100 ms and writes one byte per call, finishing at offset 7, so the body is eight bytes
    // and no gap reaches 300 ms.
    response.set_chunked_content_provider("text/plain", [](size_t offset, httplib::DataSink& sink) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      sink.write("t", 1);
      if (offset >= 7)
        sink.done();
      return true;
    });
  });
  // Sends 10 bytes and then blocks, so the later time-out in this test measures one wait from the
  // last byte.
  server->Post("/partialstall", [&stalled](const httplib::Request&, httplib::Response& response) {
    response.set_chunked_content_provider("text/plain", [&stalled](size_t offset, httplib::DataSink& sink) {
      if (offset == 0) {
        sink.write("0123456789", 10);
        return true;
      }
      stalled.Wait();
      sink.done();
      return true;
    });
  });
  // The status and the size of the X-Pad header come from the query, for the header-size rows.
  server->Post("/bigheader", [](const httplib::Request& request, httplib::Response& response) {
    response.status = std::stoi(request.get_param_value("s"));
    response.set_header("X-Pad", std::string(std::stoul(request.get_param_value("n")), 'p'));
    response.set_content("small", "text/plain");
  });
  // Opened before the server stops, also when an assertion leaves early.
  struct OpenAtEnd {
    tests::Gate& gate;
    ~OpenAtEnd() { gate.Open(); }
  } openAtEnd{stalled};
  uint16_t port = server.Start();
  // A free port with no listener, for the "nothing listens" row.
  uint16_t closed = tests::FreePort();
  // Shortened time-outs: 300 ms for the reply header and for a body byte.
  platform::SetInternetTimeoutsForTest(0, 300, 300);

  struct Row {
    const char* name;
    uint16_t port;
    const char16_t* path;
    bool ok;
    std::string body;
    std::vector<std::string> logPrefixes;
  };
  const Row rows[] = {
      {"nothing listens",
       closed,
       u"/x",
       false,
       "",
       {"HttpSendRequest failed: 12029, ", "Failed to call data.SendRequest()!", "Failed to send request: /x"}},
      {"dropped mid-body",
       port,
       u"/drop",
       false,
       std::string(1000, 'd'),
       {"GetLastError()=12030", "InternetGetLastResponseInfo=12030, ", "InternetReadFile failed",
        "Failed to call QenHttpReadResponse()!", "Failed to send request: /drop"}},
      {"reply header too slow",
       port,
       u"/slowheader",
       false,
       "",
       {"HttpSendRequest failed: 12002, ", "Failed to call data.SendRequest()!",
        "Failed to send request: /slowheader"}},
      {"body stalls",
       port,
       u"/slowbody",
       false,
       "01234567890123456789",
       {"GetLastError()=12002", "InternetGetLastResponseInfo=12002, no body byte within 300 ms",
        "InternetReadFile failed", "Failed to call QenHttpReadResponse()!", "Failed to send request: /slowbody"}},
      {"slow body that never stalls", port, u"/trickle", true, "tttttttt", {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto start = std::chrono::steady_clock::now();
    Outcome out = Post(u"127.0.0.1", row.port, row.path);
    auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(out.ok, row.ok);
    EXPECT_EQ(out.body, row.body);
    ExpectLogPrefixes(out.log, row.logPrefixes);
    // The 2500 ms bound shows that the 300 ms time-outs, not longer defaults, ended each row.
    EXPECT_LT(took, std::chrono::milliseconds(2500));
  }

  {
    // The body time-out counts from the last byte that came: a stall after
    // part of the body ends at one time-out, not at one per read.
    SCOPED_TRACE("stall after part of the body");
    // The body time-out is raised to 1000 ms. Under 1700 ms means the stall ended after one
    // time-out counted from the last byte.
    platform::SetInternetTimeoutsForTest(0, 300, 1000);
    auto start = std::chrono::steady_clock::now();
    Outcome out = Post(u"127.0.0.1", port, u"/partialstall");
    auto took = std::chrono::steady_clock::now() - start;
    EXPECT_FALSE(out.ok);
    EXPECT_EQ(out.body, "0123456789");
    ASSERT_FALSE(out.log.empty());
    EXPECT_THAT(out.log[0], StartsWith("GetLastError()=12002"));
    EXPECT_LT(took, std::chrono::milliseconds(1700));
    // Puts back the 300 ms values used by the rows that follow.
    platform::SetInternetTimeoutsForTest(0, 300, 300);
  }

  // The status comes from the status line whatever the block's size; a block
  // too large for the buffer reaches the caller as empty text.
  struct HeaderRow {
    const char16_t* path;
    bool ok;
    const char* headers;           // what the header block holds
    std::vector<std::string> log;  // the lines logged, each by its beginning
  };
  // A 100-byte pad arrives intact. At 6000 the block comes back empty but the status still
  // decides: 200 succeeds and 500 fails at reading. At 70000 and 200000 the send itself fails with
  // 12152.
  const HeaderRow headerRows[] = {
      {u"/bigheader?n=100&s=200", true, "X-Pad: ppp", {}},
      {u"/bigheader?n=6000&s=200", true, "", {}},
      {u"/bigheader?n=6000&s=500",
       false,
       "",
       {"Failed to call QenHttpReadResponse()!", "Failed to send request: /bigheader?n=6000&s=500"}},
      {u"/bigheader?n=70000&s=200",
       false,
       "",
       {"HttpSendRequest failed: 12152, ", "Failed to call data.SendRequest()!", "Failed to send request: /bigheader"}},
      // One line past libcurl's own limit of 100 KiB ends the same way.
      {u"/bigheader?n=200000&s=200",
       false,
       "",
       {"HttpSendRequest failed: 12152, ", "Failed to call data.SendRequest()!", "Failed to send request: /bigheader"}},
  };
  for (const HeaderRow& row : headerRows) {
    SCOPED_TRACE(U8(row.path));
    Outcome out = Post(u"127.0.0.1", port, row.path);
    EXPECT_EQ(out.ok, row.ok);
    // An empty expectation demands exactly empty header text rather than a substring match.
    if (*row.headers == '\0') {
      EXPECT_EQ(out.headers, "");
    } else {
      EXPECT_THAT(out.headers, HasSubstr(row.headers));
    }
    if (row.ok) {
      EXPECT_EQ(out.body, "small");
    }
    ExpectLogPrefixes(out.log, row.log);
  }
}

// FailNextSendsForTest makes the next sends fail with the listed codes. 12032 and 12045 are
// retried without a line of their own, up to three attempts in all. Two refusals followed by a
// real send succeed with one request. Any other code ends the exchange at once and logs it.
TEST_F(QenHttpServerTest, RefusalsWith12032Or12045AreRetriedWithoutALineOfTheirOwn) {
  LocalServer server;
  std::atomic<int> requests{0};
  server->Post("/c", [&requests](const httplib::Request&, httplib::Response& response) {
    ++requests;
    response.set_content("sent", "text/plain");
  });
  uint16_t port = server.Start();
  const std::string kDataFailed = "Failed to call data.SendRequest()!";
  struct Row {
    const char* name;
    std::vector<uint32_t> refusals;
    bool ok;
    int requests;
    std::vector<std::string> log;
  };
  const Row rows[] = {
      {"12032 three times", {12032, 12032, 12032}, false, 0, {kDataFailed, "Failed to send request: /c"}},
      {"12045 three times", {12045, 12045, 12045}, false, 0, {kDataFailed, "Failed to send request: /c"}},
      {"third attempt goes out", {12032, 12045}, true, 1, {}},
      {"any other code ends at once",
       {12007, 12032},
       false,
       0,
       {"HttpSendRequest failed: 12007, ", kDataFailed, "Failed to send request: /c"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Reset per row, because the counter is shared with the handler across rows.
    requests = 0;
    platform::FailNextSendsForTest(row.refusals);
    Outcome out = Post(u"127.0.0.1", port, u"/c");
    // Cleared straight away, so leftover codes cannot fail a later send.
    platform::FailNextSendsForTest({});
    EXPECT_EQ(out.ok, row.ok);
    EXPECT_EQ(requests.load(), row.requests);
    ExpectLogPrefixes(out.log, row.log);
  }
}

// Open with an empty agent fails and leaves both handles null. SendRequest then logs "Data not
// initialized!" and an HttpOpenRequest failure, and leaves the header text untouched. Close
// returns true even with nothing open, and again when called a second time.
TEST_F(QenHttpServerTest, OpenNeedsAnAgentAndRequestsNeedOpen) {
  tests::ScopedLogPath log;
  CQenHttpServer server(u"127.0.0.1");
  server.m_strAgent.clear();
  EXPECT_FALSE(server.Open());
  EXPECT_FALSE(server.m_hSession);
  EXPECT_FALSE(server.m_hConnection);
  CQenHttpFormData form;
  CByteStream stream;
  std::u16string headers = u"untouched";
  EXPECT_FALSE(server.SendRequest(u"POST", u"/x", form, stream, headers, nullptr));
  EXPECT_EQ(U8(headers), "untouched");
  std::vector<std::string> lines = log.Messages();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "Data not initialized!");
  EXPECT_THAT(lines[1], StartsWith("HttpOpenRequest failed: "));
  EXPECT_TRUE(server.Close());
  EXPECT_TRUE(server.Close());
}

}  // namespace
