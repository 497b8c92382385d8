// The internet library the HTTP engine is written against, cut to what the
// program uses and built on libcurl: a POST over plain HTTP. The send step runs
// the whole exchange and keeps the reply; reads then hand out the kept body.
//
// Failures leave the internet-library codes of platform/LastError.h as the
// thread's last error:
//   12005 invalid URL (bad host, path or verb), 12006 TLS asked for,
//   12009 bad option or access type, 12007 name not resolved,
//   12029 cannot connect, 12002 time-out, 12030 connection aborted (closed
//   early, send failed), 12031 connection reset (receive failed),
//   12152 bad reply (also a header block over 64 KiB, one header line over
//   libcurl's own 100 KiB, or a body over kMaxReplyBodyBytes), 12004 anything
//   else.
//
// Time-outs: 60 s to connect; then 30 s for sending the request and receiving
// the whole reply header; then the body fails with 12002 when no byte of it
// arrives for the request's receive time-out (120 s unless set otherwise
// before the send).
//
// Proxy: access type 0 (preconfigured) takes http_proxy / all_proxy /
// no_proxy from the environment as libcurl reads them; 3 uses the named proxy
// ("host:port"). Nothing is cached.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform {

constexpr uint32_t INTERNET_OPEN_TYPE_PRECONFIG = 0;
constexpr uint32_t INTERNET_OPEN_TYPE_PROXY = 3;

constexpr uint32_t INTERNET_SERVICE_HTTP = 3;
constexpr uint16_t INTERNET_DEFAULT_HTTP_PORT = 80;

// HttpOpenRequest refuses INTERNET_FLAG_SECURE with 12006.
constexpr uint32_t INTERNET_FLAG_SECURE = 0x00800000;
constexpr uint32_t INTERNET_FLAG_NO_CACHE_WRITE = 0x04000000;

// Stored and read back; only the receive time-out changes what a send does.
constexpr uint32_t INTERNET_OPTION_SECURITY_FLAGS = 31;
constexpr uint32_t INTERNET_OPTION_SEND_TIMEOUT = 5;
constexpr uint32_t INTERNET_OPTION_RECEIVE_TIMEOUT = 6;
// Used by the next send.
constexpr uint32_t INTERNET_OPTION_PROXY_USERNAME = 43;
constexpr uint32_t INTERNET_OPTION_PROXY_PASSWORD = 44;

constexpr uint32_t SECURITY_FLAG_IGNORE_UNKNOWN_CA = 0x00000100;

// Raw header blocks are handed out in buffers of this many bytes at most.
constexpr uint32_t kMaxRawHeaderBytes = 10240;
// A reply body is kept up to one byte beyond this, so that a reader with this
// limit sees it is too long; then the transfer stops with 12152.
constexpr size_t kMaxReplyBodyBytes = 1024 * 1024;

class InternetSession;
class InternetConnection;
class InternetRequest;

struct SessionDeleter {
  void operator()(InternetSession* p) const;
};
struct ConnectionDeleter {
  void operator()(InternetConnection* p) const;
};
struct RequestDeleter {
  void operator()(InternetRequest* p) const;
};
using SessionHandle = std::unique_ptr<InternetSession, SessionDeleter>;
using ConnectionHandle = std::unique_ptr<InternetConnection, ConnectionDeleter>;
using RequestHandle = std::unique_ptr<InternetRequest, RequestDeleter>;

// Null with 12009 for another access type, or 3 without a proxy.
SessionHandle InternetOpen(const std::u16string& agent, uint32_t accessType, const std::u16string& proxy);
// Does not contact the server; the host is checked when a request is sent.
ConnectionHandle InternetConnect(InternetSession* session, const std::u16string& server, uint16_t port,
                                 uint32_t service);
// Null with 12005 for a verb other than POST or a path that is not "/" and
// visible ASCII without "#".
RequestHandle HttpOpenRequest(InternetConnection* connection, const std::u16string& verb,
                              const std::u16string& objectPath, uint32_t flags);
// Closes and nulls the handle; false (12018) when it is null.
bool InternetCloseHandle(SessionHandle& handle);
bool InternetCloseHandle(ConnectionHandle& handle);
bool InternetCloseHandle(RequestHandle& handle);

// Sends the request (headers: lines joined by CR LF) and receives the reply.
// True once a final reply header is in, even when its body then failed: the
// reads report that. A request may be sent again; the earlier reply is dropped.
bool HttpSendRequest(InternetRequest* request, const std::u16string& headers, const void* body, uint32_t bodyLength);
// The reply's status line without its line end.
bool HttpQueryStatusLine(InternetRequest* request, std::u16string& line);
// The status line and header lines of the reply, each ending in CR LF, then
// an empty line, zero-terminated. bufferBytes holds the buffer's size in bytes
// and receives the bytes written without the terminator. When the buffer is
// too small it fails with ERROR_INSUFFICIENT_BUFFER and leaves the buffer as
// it was.
bool HttpQueryRawHeaders(InternetRequest* request, char16_t* buffer, uint32_t& bufferBytes);

bool InternetSetOption(InternetRequest* request, uint32_t option, uint32_t value);
bool InternetSetOption(InternetRequest* request, uint32_t option, const std::u16string& text);
bool InternetQueryOption(InternetRequest* request, uint32_t option, uint32_t& value);

// Hands out up to size bytes of the kept body; bytesRead is 0 at its end. Once
// the kept bytes are out, a body that failed fails the read with its code.
bool InternetReadFile(InternetRequest* request, void* buffer, uint32_t size, uint32_t& bytesRead);

// The error code and text of this thread's last failed send or read; false
// when the last one did not fail.
bool InternetGetLastResponseInfo(uint32_t& error, std::u16string& text);

// Test seam: a nonzero value replaces the connect and reply-header time-outs,
// and caps every receive time-out; 0 restores the real ones.
void SetInternetTimeoutsForTest(uint32_t connectMs, uint32_t replyHeaderMs, uint32_t receiveCapMs);
// Test seam: this thread's next sends fail with these codes, one send each,
// before anything goes out.
void FailNextSendsForTest(std::vector<uint32_t> codes);

}  // namespace platform
