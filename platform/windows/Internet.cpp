/*
 * Wraps WinINet behind owner types: InternetOpen makes a session, InternetConnect makes a
 * connection from it, and HttpOpenRequest makes a request from that. Each is closed by its deleter
 * when its owning handle is reset. Only a plain-HTTP POST to a plain path is accepted.
 * HttpSendRequest applies the send and receive timeouts, sends, and records the reply's
 * Content-Length. InternetReadFile then uses that length to spot a body cut short, and it caps the
 * body at kMaxReplyBodyBytes plus one byte. Send and read failures are kept per thread for
 * InternetGetLastResponseInfo, and test hooks can shorten timeouts or make the next sends fail.
 */
#include "platform/Internet.h"

#include "platform/LastError.h"
#include "platform/Utf.h"
#include "platform/windows/Win32.h"

#include <algorithm>
#include <atomic>
#include <deque>

namespace platform {

// WinINet's handles, one owner each.
class InternetSession {
public:
  HINTERNET hInternet = nullptr;
};
class InternetConnection {
public:
  HINTERNET hInternet = nullptr;
};
class InternetRequest {
public:
  HINTERNET hInternet = nullptr;
  // Counts the body bytes handed out since the last send. HttpSendRequest resets it, and it is
  // checked against kMaxReplyBodyBytes and contentLength.
  size_t bodyBytesRead = 0;
  int64_t contentLength = -1;     // the reply's Content-Length; -1 without one
  // Remembered when set through InternetSetOption, so each send reapplies it instead of the
  // default.
  uint32_t receiveTimeoutMs = 0;  // 0: WinINet's own
};

namespace {

// These defaults apply whenever the matching test value is 0.
constexpr uint32_t kConnectTimeoutMs = 60000;
constexpr uint32_t kReplyHeaderTimeoutMs = 30000;
constexpr uint32_t kReceiveTimeoutMs = 120000;
// WinINet's option number; platform has no name for it since only this side sets it.
constexpr DWORD kOptionConnectTimeout = 2;

// Test overrides, where 0 means use the default. They are shared by all threads, unlike the
// per-thread failure state below.
std::atomic<uint32_t> g_testConnectMs{0};
std::atomic<uint32_t> g_testReplyHeaderMs{0};
std::atomic<uint32_t> g_testReceiveCapMs{0};

// Holds the last failure of a send or read on this thread. It is reset to ERROR_SUCCESS when a
// send starts, so a stale code from an earlier request is not reported.
thread_local uint32_t t_lastFailure = ERROR_SUCCESS;
// Codes that the next sends on this thread fail with, one per send, before any network work.
thread_local std::deque<uint32_t> t_failNextSends;

// Records code both for InternetGetLastResponseInfo and in the platform error slot, and returns
// false so it can be used directly in return statements.
bool Fail(uint32_t code) {
  t_lastFailure = code;
  SetLastError(code);
  return false;
}

// The failure WinINet left, kept for InternetGetLastResponseInfo.
bool FailWithLastError() { return Fail(::GetLastError()); }

uint32_t OrDefault(const std::atomic<uint32_t>& test, uint32_t real) {
  const uint32_t value = test.load();
  return value != 0 ? value : real;
}

const wchar_t* Wide(const std::u16string& text) { return reinterpret_cast<const wchar_t*>(text.c_str()); }

// Nulls the handle, so a second call does nothing.
void Close(HINTERNET& handle) {
  if (handle != nullptr) {
    ::InternetCloseHandle(handle);
    handle = nullptr;
  }
}

// Copies the value into a DWORD because InternetSetOptionW takes a pointer to the value and its
// size.
bool SetNumber(HINTERNET handle, DWORD option, uint32_t value) {
  DWORD number = value;
  if (!::InternetSetOptionW(handle, option, &number, sizeof(number))) {
    KeepSystemError();
    return false;
  }
  return true;
}

// Visible ASCII without "#", starting with "/".
bool IsPlainPath(const std::u16string& path) {
  // For example, "/api?x=1" passes, while "/a b", "/a#b" and "api" fail.
  return !path.empty() && path[0] == u'/' &&
      std::all_of(path.begin(), path.end(), [](char16_t c) { return c > 0x20 && c < 0x7f && c != u'#'; });
}

}  // namespace

void SessionDeleter::operator()(InternetSession* p) const {
  Close(p->hInternet);
  delete p;
}
void ConnectionDeleter::operator()(InternetConnection* p) const {
  Close(p->hInternet);
  delete p;
}
void RequestDeleter::operator()(InternetRequest* p) const {
  Close(p->hInternet);
  delete p;
}

SessionHandle InternetOpen(const std::u16string& agent, uint32_t accessType, const std::u16string& proxy) {
  // Only preconfigured access, or a named proxy with a non-empty proxy string, is allowed; any
  // other access type is refused.
  if (accessType != INTERNET_OPEN_TYPE_PRECONFIG && (accessType != INTERNET_OPEN_TYPE_PROXY || proxy.empty())) {
    SetLastError(ERROR_INTERNET_INVALID_OPTION);
    return nullptr;
  }
  HINTERNET handle = ::InternetOpenW(Wide(agent), accessType,
                                     accessType == INTERNET_OPEN_TYPE_PROXY ? Wide(proxy) : nullptr, nullptr, 0);
  if (handle == nullptr) {
    KeepSystemError();
    return nullptr;
  }
  // The result is ignored: the session is returned even if the timeout could not be set, though
  // the platform error then holds that failure.
  SetNumber(handle, kOptionConnectTimeout, OrDefault(g_testConnectMs, kConnectTimeoutMs));
  SessionHandle session(new InternetSession);
  session->hInternet = handle;
  return session;
}

ConnectionHandle InternetConnect(InternetSession* session, const std::u16string& server, uint16_t port,
                                 uint32_t service) {
  if (session == nullptr) {
    SetLastError(ERROR_INTERNET_INCORRECT_HANDLE_TYPE);
    return nullptr;
  }
  HINTERNET handle = ::InternetConnectW(session->hInternet, Wide(server), port, nullptr, nullptr, service, 0, 0);
  if (handle == nullptr) {
    KeepSystemError();
    return nullptr;
  }
  ConnectionHandle connection(new InternetConnection);
  connection->hInternet = handle;
  return connection;
}

RequestHandle HttpOpenRequest(InternetConnection* connection, const std::u16string& verb,
                              const std::u16string& objectPath, uint32_t flags) {
  if (connection == nullptr) {
    SetLastError(ERROR_INTERNET_INCORRECT_HANDLE_TYPE);
    return nullptr;
  }
  // Only the one exchange the program makes: a plain-HTTP POST to a plain path.
  if (verb != u"POST" || !IsPlainPath(objectPath)) {
    SetLastError(ERROR_INTERNET_INVALID_URL);
    return nullptr;
  }
  // HTTPS is refused as an unrecognized scheme.
  if ((flags & INTERNET_FLAG_SECURE) != 0) {
    SetLastError(ERROR_INTERNET_UNRECOGNIZED_SCHEME);
    return nullptr;
  }
  // Nothing is cached, and a redirect is a reply of its own.
  const DWORD winFlags = flags | INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_NO_AUTO_REDIRECT |
      INTERNET_FLAG_NO_COOKIES | INTERNET_FLAG_NO_UI;
  HINTERNET handle =
      ::HttpOpenRequestW(connection->hInternet, Wide(verb), Wide(objectPath), nullptr, nullptr, nullptr, winFlags, 0);
  if (handle == nullptr) {
    KeepSystemError();
    return nullptr;
  }
  RequestHandle request(new InternetRequest);
  request->hInternet = handle;
  return request;
}

// Resetting a non-null owner runs its deleter, which closes the WinINet handle. An empty owner
// fails as a wrong handle type.
template <typename Handle>
bool CloseOwned(Handle& handle) {
  if (!handle) {
    SetLastError(ERROR_INTERNET_INCORRECT_HANDLE_TYPE);
    return false;
  }
  handle.reset();
  return true;
}

bool InternetCloseHandle(SessionHandle& handle) { return CloseOwned(handle); }
bool InternetCloseHandle(ConnectionHandle& handle) { return CloseOwned(handle); }
bool InternetCloseHandle(RequestHandle& handle) { return CloseOwned(handle); }

bool HttpSendRequest(InternetRequest* request, const std::u16string& headers, const void* body, uint32_t bodyLength) {
  if (request == nullptr) {
    return Fail(ERROR_INTERNET_INCORRECT_HANDLE_TYPE);
  }
  // Cleared first, so InternetGetLastResponseInfo reports only failures of this send and its
  // reads.
  t_lastFailure = ERROR_SUCCESS;
  // Each send consumes one queued test code: with two codes queued, the next two sends fail in
  // that order and the third reaches the network.
  if (!t_failNextSends.empty()) {
    const uint32_t code = t_failNextSends.front();
    t_failNextSends.pop_front();
    return Fail(code);
  }
  // The reply-header limit is applied as WinINet's send timeout.
  SetNumber(request->hInternet, INTERNET_OPTION_SEND_TIMEOUT, OrDefault(g_testReplyHeaderMs, kReplyHeaderTimeoutMs));
  // The receive timeout is the request's own value, else kReceiveTimeoutMs, then lowered to the
  // test cap. For example, an own value of 0 with a cap of 5000 gives 5000.
  uint32_t receiveMs = request->receiveTimeoutMs != 0 ? request->receiveTimeoutMs : kReceiveTimeoutMs;
  if (const uint32_t cap = g_testReceiveCapMs.load(); cap != 0) {
    receiveMs = std::min(receiveMs, cap);
  }
  SetNumber(request->hInternet, INTERNET_OPTION_RECEIVE_TIMEOUT, receiveMs);
  // Reset before sending, so a repeated send counts its new body from zero.
  request->bodyBytesRead = 0;
  // The length is in UTF-16 characters, which is how HttpSendRequestW takes it.
  const DWORD headersLength = static_cast<DWORD>(headers.size());
  if (!::HttpSendRequestW(request->hInternet, headers.empty() ? nullptr : Wide(headers), headersLength,
                          const_cast<void*>(body), bodyLength)) {
    return FailWithLastError();
  }
  DWORD length = 0;
  DWORD size = sizeof(length);
  request->contentLength = -1;
  // Without a numeric Content-Length, contentLength stays -1 and the early-close check in
  // InternetReadFile is off.
  if (::HttpQueryInfoW(request->hInternet, HTTP_QUERY_CONTENT_LENGTH | HTTP_QUERY_FLAG_NUMBER, &length, &size,
                       nullptr)) {
    request->contentLength = length;
  }
  return true;
}

bool HttpQueryStatusLine(InternetRequest* request, std::u16string& line) {
  if (request == nullptr) {
    SetLastError(ERROR_INTERNET_INCORRECT_HANDLE_TYPE);
    return false;
  }
  char16_t buffer[kMaxRawHeaderBytes / 2] = {};
  uint32_t bytes = sizeof(buffer);
  if (!HttpQueryRawHeaders(request, buffer, bytes)) {
    return false;
  }
  // bytes is a byte count, so it is halved to get characters. Without a CRLF, find returns npos
  // and the whole block becomes the line.
  const std::u16string block(buffer, bytes / 2);
  line = block.substr(0, block.find(u"\r\n"));
  return true;
}

bool HttpQueryRawHeaders(InternetRequest* request, char16_t* buffer, uint32_t& bufferBytes) {
  if (request == nullptr) {
    SetLastError(ERROR_INTERNET_INCORRECT_HANDLE_TYPE);
    return false;
  }
  // Never asks for more than kMaxRawHeaderBytes, even when the caller's buffer is larger.
  DWORD bytes = std::min(bufferBytes, kMaxRawHeaderBytes);
  if (!::HttpQueryInfoW(request->hInternet, HTTP_QUERY_RAW_HEADERS_CRLF, buffer, &bytes, nullptr)) {
    KeepSystemError();
    return false;
  }
  // Hands back the byte count that WinINet reported.
  bufferBytes = bytes;
  return true;
}

bool InternetSetOption(InternetRequest* request, uint32_t option, uint32_t value) {
  if (request == nullptr) {
    SetLastError(ERROR_INTERNET_INCORRECT_HANDLE_TYPE);
    return false;
  }
  // Kept on the request so that later sends apply this value instead of kReceiveTimeoutMs.
  if (option == INTERNET_OPTION_RECEIVE_TIMEOUT) {
    request->receiveTimeoutMs = value;
  }
  return SetNumber(request->hInternet, option, value);
}

bool InternetSetOption(InternetRequest* request, uint32_t option, const std::u16string& text) {
  if (request == nullptr) {
    SetLastError(ERROR_INTERNET_INCORRECT_HANDLE_TYPE);
    return false;
  }
  // The length passed is text.size(), a count of UTF-16 characters.
  if (!::InternetSetOptionW(request->hInternet, option, const_cast<wchar_t*>(Wide(text)),
                            static_cast<DWORD>(text.size()))) {
    KeepSystemError();
    return false;
  }
  return true;
}

bool InternetQueryOption(InternetRequest* request, uint32_t option, uint32_t& value) {
  if (request == nullptr) {
    SetLastError(ERROR_INTERNET_INCORRECT_HANDLE_TYPE);
    return false;
  }
  DWORD number = 0;
  DWORD size = sizeof(number);
  if (!::InternetQueryOptionW(request->hInternet, option, &number, &size)) {
    KeepSystemError();
    return false;
  }
  value = number;
  return true;
}

// The body up to one byte beyond kMaxReplyBodyBytes, so that a reader with
// that limit sees it is too long; then the read fails as a bad reply.
bool InternetReadFile(InternetRequest* request, void* buffer, uint32_t size, uint32_t& bytesRead) {
  bytesRead = 0;
  if (request == nullptr) {
    return Fail(ERROR_INTERNET_INCORRECT_HANDLE_TYPE);
  }
  // Bytes still allowed are kMaxReplyBodyBytes + 1 minus what was read, floored at 0 by the min.
  // With a limit of 100 and 101 bytes read, this gives 0.
  const size_t allowed = kMaxReplyBodyBytes + 1 - std::min(request->bodyBytesRead, kMaxReplyBodyBytes + 1);
  if (allowed == 0) {
    // At the limit, a one-byte probe tells the end of the body (true, 0 bytes) apart from an
    // overlong body (failure).
    char probe = 0;
    DWORD more = 0;
    if (!::InternetReadFile(request->hInternet, &probe, 1, &more)) {
      return FailWithLastError();
    }
    return more == 0 ? true : Fail(ERROR_HTTP_INVALID_SERVER_RESPONSE);
  }
  DWORD got = 0;
  // Reads are clipped to allowed, so the running count never passes kMaxReplyBodyBytes + 1.
  const DWORD ask = static_cast<DWORD>(std::min<size_t>(size, allowed));
  if (!::InternetReadFile(request->hInternet, buffer, ask, &got)) {
    return FailWithLastError();
  }
  // WinINet ends a body that the server cut short as if it were whole; fewer
  // bytes than its Content-Length is a connection closed early.
  if (got == 0 && ask > 0 && request->contentLength >= 0 &&
      request->bodyBytesRead < static_cast<uint64_t>(request->contentLength)) {
    return Fail(ERROR_INTERNET_CONNECTION_ABORTED);
  }
  // The count feeds both the size limit and the Content-Length check.
  request->bodyBytesRead += got;
  bytesRead = got;
  return true;
}

bool InternetGetLastResponseInfo(uint32_t& error, std::u16string& text) {
  // No send or read has failed on this thread since the last send started.
  if (t_lastFailure == ERROR_SUCCESS) {
    SetLastError(ERROR_INTERNET_INCORRECT_HANDLE_STATE);
    return false;
  }
  error = t_lastFailure;
  text = FormatMessage(t_lastFailure);
  // Trailing CR and LF characters are stripped from the message text.
  while (!text.empty() && (text.back() == u'\n' || text.back() == u'\r')) {
    text.pop_back();
  }
  return true;
}

void SetInternetTimeoutsForTest(uint32_t connectMs, uint32_t replyHeaderMs, uint32_t receiveCapMs) {
  g_testConnectMs = connectMs;
  g_testReplyHeaderMs = replyHeaderMs;
  g_testReceiveCapMs = receiveCapMs;
}

// Replaces any codes still queued on this thread.
void FailNextSendsForTest(std::vector<uint32_t> codes) { t_failNextSends.assign(codes.begin(), codes.end()); }

}  // namespace platform
