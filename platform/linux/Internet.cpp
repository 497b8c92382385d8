/*
 * Provides a WinINet-style HTTP client over libcurl that only sends POST requests over plain HTTP.
 * InternetOpen, InternetConnect and HttpOpenRequest each copy their parent's settings into a new
 * object, and HttpSendRequest turns one request into a URL, runs it on a fresh easy handle in a
 * private multi loop, and lets the header, body and prereq callbacks fill the request's reply
 * fields. The status, header, read and option functions then work on that stored reply. Failures
 * go to the thread's last error and, with text, to a per-thread record for
 * InternetGetLastResponseInfo; test hooks override time limits or fail upcoming sends.
 */
#include "platform/Internet.h"

#include <arpa/inet.h>
#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <deque>
#include <mutex>

#include "platform/LastError.h"
#include "platform/Utf.h"

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;

// Deleters for the libcurl handles, so each owned handle is released by its own cleanup call.
struct CurlEasyDeleter {
  void operator()(CURL* p) const { curl_easy_cleanup(p); }
};
struct CurlMultiDeleter {
  void operator()(CURLM* p) const { curl_multi_cleanup(p); }
};
struct CurlSlistDeleter {
  void operator()(curl_slist* p) const { curl_slist_free_all(p); }
};
using CurlEasy = std::unique_ptr<CURL, CurlEasyDeleter>;
using CurlMulti = std::unique_ptr<CURLM, CurlMultiDeleter>;
using CurlSlist = std::unique_ptr<curl_slist, CurlSlistDeleter>;

// Default limits in milliseconds; a nonzero test atomic below replaces the connect and
// reply-header ones and caps the receive one.
constexpr uint32_t kConnectTimeoutMs = 60000;
constexpr uint32_t kReplyHeaderTimeoutMs = 30000;
constexpr uint32_t kReceiveTimeoutMs = 120000;
// A reply header that keeps growing past this is not a reply.
constexpr size_t kMaxHeaderFlood = 64 * 1024;
// Raw header text kept for queries: what fits the largest buffer handed out.
constexpr size_t kMaxKeptHeaderChars = kMaxRawHeaderBytes / 2 - 1;

std::atomic<uint32_t> g_testConnectMs{0};
std::atomic<uint32_t> g_testReplyHeaderMs{0};
std::atomic<uint32_t> g_testReceiveCapMs{0};

// What the last failed call on this thread said; InternetGetLastResponseInfo serves it, and calls
// that start anew reset it to ERROR_SUCCESS.
struct Failure {
  uint32_t code = ERROR_SUCCESS;
  std::string text;
};
thread_local Failure t_lastFailure;
// Codes queued by FailNextSendsForTest; each HttpSendRequest on this thread pops one and fails
// with it before any network work.
thread_local std::deque<uint32_t> t_failNextSends;

// Returns false so callers can fail in one statement, setting both the thread's last error and the
// failure text.
bool Fail(uint32_t code, std::string text) {
  t_lastFailure = Failure{code, std::move(text)};
  SetLastError(code);
  return false;
}

uint32_t OrDefault(const std::atomic<uint32_t>& test, uint32_t real) {
  uint32_t t = test.load();
  return t != 0 ? t : real;
}

// Codes not listed here, including the CURLE_OUT_OF_MEMORY that Run reports for multi-handle
// trouble, become an internal error.
uint32_t MapCurlCode(CURLcode code) {
  switch (code) {
    case CURLE_URL_MALFORMAT:
      return ERROR_INTERNET_INVALID_URL;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return ERROR_INTERNET_NAME_NOT_RESOLVED;
    case CURLE_COULDNT_CONNECT:
      return ERROR_INTERNET_CANNOT_CONNECT;
    case CURLE_OPERATION_TIMEDOUT:
      return ERROR_INTERNET_TIMEOUT;
    case CURLE_SEND_ERROR:
    case CURLE_PARTIAL_FILE:
    case CURLE_GOT_NOTHING:
      return ERROR_INTERNET_CONNECTION_ABORTED;
    case CURLE_RECV_ERROR:
      return ERROR_INTERNET_CONNECTION_RESET;
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_UNSUPPORTED_PROTOCOL:  // also an HTTP/0.9 reply
    case CURLE_BAD_CONTENT_ENCODING:
      return ERROR_HTTP_INVALID_SERVER_RESPONSE;
    default:
      return ERROR_INTERNET_INTERNAL_ERROR;
  }
}

// A header line longer than libcurl takes (100 KiB) ends the transfer before
// it reaches OnHeader: libcurl 7 says out of memory, libcurl 8.6 and later too
// large.
bool IsHeaderLineTooLong(CURLcode code) {
#if LIBCURL_VERSION_NUM >= 0x080600
  if (code == CURLE_TOO_LARGE)
    return true;
#endif
  return code == CURLE_OUT_OF_MEMORY;
}

// One DNS label: 1 to 63 ASCII letters, digits or hyphens, not starting or ending with a hyphen.
bool IsHostLabel(const std::string& label) {
  if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-')
    return false;
  return std::all_of(label.begin(), label.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
  });
}

// A dotted IPv4 address or a plain host name: nothing a URL parser could read
// as more (user info, port, path, escapes) or rewrite (short, octal or hex
// IPv4 forms, which a name ending in a number or 0x... would be read as).
bool IsPlainHost(const std::string& host) {
  in_addr address{};
  if (inet_pton(AF_INET, host.c_str(), &address) == 1)
    return true;
  if (host.empty() || host.size() > 253)
    return false;
  size_t start = 0;
  std::string label;
  for (;;) {
    size_t dot = host.find('.', start);
    label = host.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
    if (!IsHostLabel(label))
      return false;
    if (dot == std::string::npos)
      break;
    start = dot + 1;
  }
  // label now holds the last label; a last label of digits only, or one starting with 0x, is
  // refused, so "host.123" and "a.0x10" fail.
  bool numeric = std::all_of(label.begin(), label.end(), [](char c) { return c >= '0' && c <= '9'; });
  return !numeric && label.compare(0, 2, "0x") != 0 && label.compare(0, 2, "0X") != 0;
}

// Visible ASCII without "#".
bool IsPlainPath(const std::string& path) {
  // Must start with "/", since it is appended straight after host and port in the URL
  // HttpSendRequest builds.
  return !path.empty() && path[0] == '/' &&
      std::all_of(path.begin(), path.end(), [](char c) { return c > 0x20 && c < 0x7f && c != '#'; });
}

// Header bytes are Latin-1 as far as the protocol goes.
std::u16string Latin1ToUtf16(const std::string& bytes) {
  std::u16string text(bytes.size(), u'\0');
  // Going through unsigned char keeps bytes 0x80 and up from sign-extending: byte 0xE9 becomes
  // U+00E9.
  std::transform(bytes.begin(), bytes.end(), text.begin(), [](char c) { return static_cast<unsigned char>(c); });
  return text;
}

void Wipe(std::string& s) {
  // Writing through a volatile pointer keeps the zeroing from being dropped as a dead store before
  // clear.
  volatile char* p = s.empty() ? nullptr : &s[0];
  for (size_t i = 0; i < s.size(); ++i)
    p[i] = 0;
  s.clear();
}

}  // namespace

// Holds what InternetOpen was given; InternetConnect copies it into each connection, so closing
// the session handle leaves connections usable.
class InternetSession {
public:
  std::string agent;
  std::string proxy;  // empty: the environment's
};

class InternetConnection {
public:
  InternetSession session;
  std::string server;
  uint16_t port = 0;
};

// One POST request and the reply of its latest send. HttpSendRequest resets the reply fields, its
// callbacks fill them during Run, and the query and read functions serve them afterwards;
// headersDone marks that a final reply header arrived.
class InternetRequest {
public:
  // The proxy password is zeroed before its memory is freed.
  ~InternetRequest() { Wipe(proxyPassword); }

  // The exchange's callbacks, run inside curl_multi_perform.
  static size_t OnHeader(char* data, size_t size, size_t count, void* user);
  static size_t OnBody(char* data, size_t size, size_t count, void* user);
  static int OnPrereq(void* user, char*, char*, int, int);
  // Runs the exchange to its end; libcurl keeps the connect time-out, this
  // the reply-header and body ones.
  CURLcode Run(CURL* easy);
  // Checked between poll rounds by Run; sets cause when a limit has passed.
  bool TimedOut();

  InternetConnection connection;
  std::string path;
  uint32_t sendTimeoutMs = 0;
  uint32_t receiveTimeoutMs = kReceiveTimeoutMs;
  uint32_t securityFlags = 0;
  std::string proxyUser;
  std::string proxyPassword;

  // The reply of the last send.
  CURL* easy = nullptr;  // during the send only
  std::string statusLine;
  std::string rawHeaders;
  // Bytes of the current header block, counted even after rawHeaders stops keeping them, for the
  // 64 KiB flood limit.
  size_t headerBytes = 0;
  // Set when the current block outgrew kMaxKeptHeaderChars; rawHeaders is then empty and
  // HttpQueryRawHeaders answers ERROR_INSUFFICIENT_BUFFER.
  bool headerOversize = false;
  bool headersDone = false;
  std::string body;
  // Read offset into body for InternetReadFile.
  size_t bodyRead = 0;
  Failure bodyFailure;  // how the body ended, when it failed
  Failure cause;        // set by a callback that stopped the transfer
  // connectedAt starts the reply-header limit; lastByte, moved by each callback, starts the
  // receive limit.
  Clock::time_point connectedAt;
  Clock::time_point lastByte;
  bool connected = false;
};

size_t InternetRequest::OnHeader(char* data, size_t size, size_t count, void* user) {
  auto* r = static_cast<InternetRequest*>(user);
  // libcurl delivers one header line per call, line ending included.
  size_t n = size * count;
  r->lastByte = Clock::now();
  if (r->headersDone)
    return n;  // trailers of a chunked body
  if (n >= 5 && std::memcmp(data, "HTTP/", 5) == 0) {
    // Interim and proxy replies come first; only the last block counts.
    r->statusLine.assign(data, n);
    while (!r->statusLine.empty() && (r->statusLine.back() == '\n' || r->statusLine.back() == '\r'))
      r->statusLine.pop_back();
    // A new status line starts a new block: the headers of a 100 Continue or proxy reply are
    // dropped and the byte count starts over.
    r->rawHeaders.clear();
    r->headerBytes = 0;
    r->headerOversize = false;
  }
  r->headerBytes += n;
  // Returning a count other than n makes libcurl abort the transfer; Run then sees the error and
  // cause tells why.
  if (r->headerBytes > kMaxHeaderFlood) {
    r->cause = Failure{ERROR_HTTP_INVALID_SERVER_RESPONSE, "reply header over 64 KiB"};
    return 0;
  }
  // Once the kept text would pass the limit it is dropped and nothing more is kept until the next
  // block, so queries never see a cut-off header.
  if (r->rawHeaders.size() + n > kMaxKeptHeaderChars) {
    r->headerOversize = true;
    r->rawHeaders.clear();
  } else if (!r->headerOversize) {
    r->rawHeaders.append(data, n);
  }
  // An empty line ends a block. A code of 200 or more ends the wait; 1xx codes are interim, so 100
  // then 200 finishes only at the second block; a nonzero code under 100 counts as final too.
  if ((n == 2 && data[0] == '\r' && data[1] == '\n') || (n == 1 && data[0] == '\n')) {
    long code = 0;
    curl_easy_getinfo(r->easy, CURLINFO_RESPONSE_CODE, &code);
    r->headersDone = code >= 200 || (code != 0 && code < 100);
  }
  return n;
}

size_t InternetRequest::OnBody(char* data, size_t size, size_t count, void* user) {
  auto* r = static_cast<InternetRequest*>(user);
  size_t n = size * count;
  r->lastByte = Clock::now();
  // Room for one byte past kMaxReplyBodyBytes, so the stored body shows the limit was crossed;
  // with that limit already kept, a 5-byte chunk stores 1 byte and stops the transfer.
  size_t room = kMaxReplyBodyBytes + 1 - r->body.size();
  if (n > room) {
    r->body.append(data, room);
    r->cause = Failure{ERROR_HTTP_INVALID_SERVER_RESPONSE, "reply body over 1 MiB"};
    return 0;
  }
  r->body.append(data, n);
  return n;
}

// Called by libcurl once the connection is up and before the request goes out; from then on
// TimedOut applies its limits.
int InternetRequest::OnPrereq(void* user, char*, char*, int, int) {
  auto* r = static_cast<InternetRequest*>(user);
  r->connected = true;
  r->connectedAt = r->lastByte = Clock::now();
  return CURL_PREREQFUNC_OK;
}

bool InternetRequest::TimedOut() {
  Clock::time_point now = Clock::now();
  // Before the connection is made only libcurl's connect limit applies.
  if (!connected)
    return false;
  if (!headersDone) {
    uint32_t ms = OrDefault(g_testReplyHeaderMs, kReplyHeaderTimeoutMs);
    if (now - connectedAt < std::chrono::milliseconds(ms))
      return false;
    cause = Failure{ERROR_INTERNET_TIMEOUT, "no reply header in time"};
    return true;
  }
  uint32_t ms = receiveTimeoutMs;
  // A test cap only lowers the limit: receiveTimeoutMs 120000 with cap 500 gives 500, with cap 0
  // stays 120000.
  if (uint32_t cap = g_testReceiveCapMs.load(); cap != 0)
    ms = std::min(ms, cap);
  if (now - lastByte < std::chrono::milliseconds(ms))
    return false;
  cause = Failure{ERROR_INTERNET_TIMEOUT, "no body byte within " + std::to_string(ms) + " ms"};
  return true;
}

CURLcode InternetRequest::Run(CURL* e) {
  // A private multi handle per send lets the loop below wake every 50 ms to check the reply
  // limits.
  CurlMulti multi(curl_multi_init());
  if (!multi || curl_multi_add_handle(multi.get(), e) != CURLM_OK)
    return CURLE_OUT_OF_MEMORY;
  easy = e;
  CURLcode result = CURLE_OK;
  for (;;) {
    int running = 0;
    int left = 0;
    CURLMcode mc = curl_multi_perform(multi.get(), &running);
    CURLMsg* msg = curl_multi_info_read(multi.get(), &left);
    // A finished transfer wins over a multi error and the time check of the same round.
    if (msg != nullptr && msg->msg == CURLMSG_DONE) {
      result = msg->data.result;
      break;
    }
    if (mc != CURLM_OK) {
      result = CURLE_OUT_OF_MEMORY;
      break;
    }
    if (TimedOut()) {
      result = CURLE_OPERATION_TIMEDOUT;
      break;
    }
    // Wakes for socket activity, else after 50 ms to look at the clock.
    curl_multi_poll(multi.get(), nullptr, 0, 50, nullptr);
  }
  // The easy handle leaves the multi before the multi is destroyed; easy is cleared since it is
  // only meant for use inside Run, where OnHeader reads the response code through it.
  curl_multi_remove_handle(multi.get(), e);
  easy = nullptr;
  return result;
}

void SessionDeleter::operator()(InternetSession* p) const { delete p; }
void ConnectionDeleter::operator()(InternetConnection* p) const { delete p; }
void RequestDeleter::operator()(InternetRequest* p) const { delete p; }

// curl_global_init runs once per process, on the first open. Only the preconfigured and
// named-proxy access types are taken, and a named proxy must not be empty.
SessionHandle InternetOpen(const std::u16string& agent, uint32_t accessType, const std::u16string& proxy) {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  bool named = accessType == INTERNET_OPEN_TYPE_PROXY;
  if ((!named && accessType != INTERNET_OPEN_TYPE_PRECONFIG) || (named && proxy.empty())) {
    Fail(ERROR_INTERNET_INVALID_OPTION, "unknown access type or no proxy named");
    return nullptr;
  }
  SessionHandle session(new InternetSession{Utf16ToUtf8(agent), named ? Utf16ToUtf8(proxy) : ""});
  SetLastError(ERROR_SUCCESS);
  return session;
}

ConnectionHandle InternetConnect(InternetSession* session, const std::u16string& server, uint16_t port,
                                 uint32_t service) {
  if (session == nullptr || service != INTERNET_SERVICE_HTTP) {
    Fail(session == nullptr ? ERROR_INTERNET_INCORRECT_HANDLE_TYPE : ERROR_INTERNET_INVALID_OPTION,
         "no session, or a service other than HTTP");
    return nullptr;
  }
  ConnectionHandle connection(new InternetConnection{*session, Utf16ToUtf8(server), port});
  SetLastError(ERROR_SUCCESS);
  return connection;
}

RequestHandle HttpOpenRequest(InternetConnection* connection, const std::u16string& verb,
                              const std::u16string& objectPath, uint32_t flags) {
  if (connection == nullptr) {
    Fail(ERROR_INTERNET_INCORRECT_HANDLE_TYPE, "no connection");
    return nullptr;
  }
  if ((flags & INTERNET_FLAG_SECURE) != 0) {
    Fail(ERROR_INTERNET_UNRECOGNIZED_SCHEME, "only plain HTTP is served");
    return nullptr;
  }
  std::string path = Utf16ToUtf8(objectPath);
  if (verb != u"POST" || !IsPlainPath(path)) {
    Fail(ERROR_INTERNET_INVALID_URL, "a verb other than POST or a bad object path");
    return nullptr;
  }
  RequestHandle request(new InternetRequest);
  request->connection = *connection;
  request->path = std::move(path);
  SetLastError(ERROR_SUCCESS);
  return request;
}

namespace {

template <class Handle>
bool CloseOwnedHandle(Handle& handle) {
  if (!handle) {
    SetLastError(ERROR_INTERNET_INCORRECT_HANDLE_TYPE);
    return false;
  }
  handle.reset();
  return true;
}

// Header lines as libcurl takes them; false for a line that is not one.
bool ToHeaderList(const std::u16string& headers, CurlSlist& list) {
  std::string text = Utf16ToUtf8(headers);
  auto add = [&list](const std::string& line) {
    // curl_slist_append returns the list head; release before reset keeps the unique_ptr from
    // freeing nodes still reachable from next, and on failure the old list stays owned.
    curl_slist* next = curl_slist_append(list.get(), line.c_str());
    if (next != nullptr) {
      list.release();
      list.reset(next);
    }
    return next != nullptr;
  };
  size_t pos = 0;
  while (pos < text.size()) {
    // npos from find is clamped to the size, so a last line without a newline is still taken; pos
    // then passes the end and stops the loop.
    size_t end = std::min(text.find('\n', pos), text.size());
    std::string line = text.substr(pos, end - pos);
    pos = end + 1;
    if (!line.empty() && line.back() == '\r')
      line.pop_back();
    if (line.empty())
      continue;
    // The two-character string also finds an embedded NUL, where c_str would cut the line short; a
    // line without a colon is not a header.
    if (line.find_first_of(std::string("\r\0", 2)) != std::string::npos || line.find(':') == std::string::npos ||
        !add(line))
      return false;
  }
  return add("Expect:");  // no 100-continue round trip
}

}  // namespace

bool InternetCloseHandle(SessionHandle& handle) { return CloseOwnedHandle(handle); }
bool InternetCloseHandle(ConnectionHandle& handle) { return CloseOwnedHandle(handle); }
bool InternetCloseHandle(RequestHandle& handle) { return CloseOwnedHandle(handle); }

bool HttpSendRequest(InternetRequest* r, const std::u16string& headers, const void* body, uint32_t bodyLength) {
  if (r == nullptr)
    return Fail(ERROR_INTERNET_INCORRECT_HANDLE_TYPE, "no request");
  t_lastFailure = Failure{};
  InternetRequest& q = *r;
  // Every reply field is cleared first, so a failed send leaves no reply from an earlier one for
  // the query and read functions.
  q.statusLine.clear();
  q.rawHeaders.clear();
  q.headerBytes = 0;
  q.headerOversize = q.headersDone = q.connected = false;
  q.body.clear();
  q.bodyRead = 0;
  q.bodyFailure = q.cause = Failure{};
  // A queued test code fails the send after the reset, so the request then has no reply.
  if (!t_failNextSends.empty()) {
    uint32_t code = t_failNextSends.front();
    t_failNextSends.pop_front();
    return Fail(code, "refused for the test");
  }
  const InternetConnection& c = q.connection;
  if (!IsPlainHost(c.server))
    return Fail(ERROR_INTERNET_INVALID_URL, "host is not a plain name or dotted IPv4 address");
  CurlSlist headerList;
  if (!ToHeaderList(headers, headerList))
    return Fail(ERROR_INTERNET_INVALID_OPTION, "malformed request header");
  // Declared before the handle, so both outlive it.
  char errorBuffer[CURL_ERROR_SIZE] = {};
  std::string url = "http://" + c.server + ":" + std::to_string(c.port) + q.path;
  CurlEasy easy(curl_easy_init());
  if (!easy)
    return Fail(ERROR_INTERNET_OUT_OF_HANDLES, "curl_easy_init failed");
  CURL* e = easy.get();
  curl_easy_setopt(e, CURLOPT_URL, url.c_str());
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http");
  // No signals from libcurl, as needed when transfers run on threads other than the main one.
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, errorBuffer);
  curl_easy_setopt(e, CURLOPT_USERAGENT, c.session.agent.c_str());
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, headerList.get());
  curl_easy_setopt(e, CURLOPT_POST, 1L);
  // A null body is sent as an empty POST whatever bodyLength says.
  curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body != nullptr ? bodyLength : 0));
  curl_easy_setopt(e, CURLOPT_POSTFIELDS, body != nullptr ? body : "");
  if (!c.session.proxy.empty())
    curl_easy_setopt(e, CURLOPT_PROXY, c.session.proxy.c_str());
  if (!q.proxyUser.empty())
    curl_easy_setopt(e, CURLOPT_PROXYUSERNAME, q.proxyUser.c_str());
  if (!q.proxyPassword.empty())
    curl_easy_setopt(e, CURLOPT_PROXYPASSWORD, q.proxyPassword.c_str());
  curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(OrDefault(g_testConnectMs, kConnectTimeoutMs)));
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &InternetRequest::OnHeader);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, r);
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &InternetRequest::OnBody);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, r);
  curl_easy_setopt(e, CURLOPT_PREREQFUNCTION, &InternetRequest::OnPrereq);
  curl_easy_setopt(e, CURLOPT_PREREQDATA, r);
  CURLcode rc = q.Run(e);
  // The last error starts clear; only the header-less failure path below sets it.
  SetLastError(ERROR_SUCCESS);
  // Success needs a final header: a transfer that ended OK after only interim replies still fails.
  if (rc == CURLE_OK && q.headersDone)
    return true;
  Failure failure = q.cause;
  // A failure no callback explained, after connecting and before the headers finished, with an
  // out-of-memory or too-large code, is taken for an over-long header line.
  if (failure.code == ERROR_SUCCESS && !q.headersDone && q.connected && IsHeaderLineTooLong(rc))
    failure = Failure{ERROR_HTTP_INVALID_SERVER_RESPONSE, "reply header line over libcurl's limit"};
  if (failure.code == ERROR_SUCCESS) {
    failure.code = rc == CURLE_OK ? ERROR_HTTP_INVALID_SERVER_RESPONSE : MapCurlCode(rc);
    // The error buffer's text is more specific; libcurl's generic text for the code is the
    // fallback.
    failure.text = errorBuffer[0] != '\0' ? errorBuffer : curl_easy_strerror(rc);
  }
  if (!q.headersDone)
    return Fail(failure.code, failure.text);
  // With headers in hand the send succeeds; the body error waits in bodyFailure for
  // InternetReadFile to report once the buffered bytes run out.
  q.bodyFailure = failure;
  return true;
}

namespace {

// A request whose last send brought a reply; otherwise false with the code.
bool HasReply(const InternetRequest* r, uint32_t codeWithout) {
  // A request counts as answered only once a final reply header arrived during its latest send.
  if (r != nullptr && r->headersDone)
    return true;
  SetLastError(r == nullptr ? ERROR_INTERNET_INCORRECT_HANDLE_TYPE : codeWithout);
  return false;
}

}  // namespace

bool HttpQueryStatusLine(InternetRequest* r, std::u16string& line) {
  if (!HasReply(r, ERROR_HTTP_HEADER_NOT_FOUND))
    return false;
  line = Latin1ToUtf16(r->statusLine);
  return true;
}

bool HttpQueryRawHeaders(InternetRequest* r, char16_t* buffer, uint32_t& bufferBytes) {
  if (!HasReply(r, ERROR_HTTP_HEADER_NOT_FOUND))
    return false;
  size_t chars = r->rawHeaders.size();
  // bufferBytes counts bytes: 10 header chars need (10 + 1) * 2 = 22, and on success bufferBytes
  // becomes 20, without the terminator. A buffer too small leaves bufferBytes unchanged.
  if (r->headerOversize || buffer == nullptr || (chars + 1) * 2 > bufferBytes) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return false;
  }
  std::u16string text = Latin1ToUtf16(r->rawHeaders);
  std::copy(text.begin(), text.end(), buffer);
  buffer[chars] = u'\0';
  bufferBytes = static_cast<uint32_t>(chars * 2);
  return true;
}

namespace {

// The number an option names; null, with the error set, for no request or an
// option that is not a number.
uint32_t* NumberOption(InternetRequest* r, uint32_t option) {
  if (r == nullptr) {
    SetLastError(ERROR_INTERNET_INCORRECT_HANDLE_TYPE);
    return nullptr;
  }
  // These three options share one setter and one getter by handing out the field's address.
  switch (option) {
    case INTERNET_OPTION_SEND_TIMEOUT:
      return &r->sendTimeoutMs;
    case INTERNET_OPTION_RECEIVE_TIMEOUT:
      return &r->receiveTimeoutMs;
    case INTERNET_OPTION_SECURITY_FLAGS:
      return &r->securityFlags;
    default:
      SetLastError(ERROR_INTERNET_INVALID_OPTION);
      return nullptr;
  }
}

}  // namespace

bool InternetSetOption(InternetRequest* r, uint32_t option, uint32_t value) {
  uint32_t* slot = NumberOption(r, option);
  if (slot == nullptr)
    return false;
  *slot = value;
  return true;
}

bool InternetQueryOption(InternetRequest* r, uint32_t option, uint32_t& value) {
  const uint32_t* slot = NumberOption(r, option);
  if (slot == nullptr)
    return false;
  value = *slot;
  return true;
}

bool InternetSetOption(InternetRequest* r, uint32_t option, const std::u16string& text) {
  bool user = option == INTERNET_OPTION_PROXY_USERNAME;
  if (r == nullptr || (!user && option != INTERNET_OPTION_PROXY_PASSWORD)) {
    SetLastError(r == nullptr ? ERROR_INTERNET_INCORRECT_HANDLE_TYPE : ERROR_INTERNET_INVALID_OPTION);
    return false;
  }
  std::string& slot = user ? r->proxyUser : r->proxyPassword;
  // The old value is zeroed before it is replaced, since it may hold a password.
  Wipe(slot);
  slot = Utf16ToUtf8(text);
  return true;
}

bool InternetReadFile(InternetRequest* r, void* buffer, uint32_t size, uint32_t& bytesRead) {
  bytesRead = 0;
  if (!HasReply(r, ERROR_INTERNET_INCORRECT_HANDLE_STATE))
    return false;
  t_lastFailure = Failure{};
  // Serves the buffered body in slices: a 10-byte body read with size 4 gives 4, 4, 2, then 0.
  size_t n = std::min<size_t>(size, r->body.size() - r->bodyRead);
  // Zero bytes left with a stored body failure reports that failure; without one, zero bytes with
  // true marks the end.
  if (n == 0 && r->bodyFailure.code != ERROR_SUCCESS)
    return Fail(r->bodyFailure.code, r->bodyFailure.text);
  std::memcpy(buffer, r->body.data() + r->bodyRead, n);
  r->bodyRead += n;
  bytesRead = static_cast<uint32_t>(n);
  return true;
}

// Fails with ERROR_INTERNET_INCORRECT_HANDLE_STATE when the thread's last call left no failure.
bool InternetGetLastResponseInfo(uint32_t& error, std::u16string& text) {
  if (t_lastFailure.code == ERROR_SUCCESS) {
    SetLastError(ERROR_INTERNET_INCORRECT_HANDLE_STATE);
    return false;
  }
  error = t_lastFailure.code;
  text = Utf8ToUtf16(t_lastFailure.text);
  return true;
}

// Zero leaves the built-in connect or reply-header limit, and no receive cap.
void SetInternetTimeoutsForTest(uint32_t connectMs, uint32_t replyHeaderMs, uint32_t receiveCapMs) {
  g_testConnectMs = connectMs;
  g_testReplyHeaderMs = replyHeaderMs;
  g_testReceiveCapMs = receiveCapMs;
}

// Replaces any codes still queued on this thread; the first code fails the next send.
void FailNextSendsForTest(std::vector<uint32_t> codes) { t_failNextSends.assign(codes.begin(), codes.end()); }

}  // namespace platform
