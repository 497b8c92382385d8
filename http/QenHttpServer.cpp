/*
 * Drives one HTTP exchange at a time over platform internet handles. The constructor stores
 * settings through Init; Open creates the session and then the connection, and SendRequest needs
 * that connection. Each SendRequest opens its own request and lets the form object send the body.
 * It resends with proxy credentials on 407, reads the header block and then the body into a
 * stream, and closes the request. RequestAsText adds a size-limited stream and DecodeReplyBody;
 * the free header helpers parse the raw header block, and Close, also called by the destructor,
 * releases both handles.
 */
#include "http/QenHttpServer.h"

#include <algorithm>
#include <vector>

#include "global/ErrorText.h"
#include "global/QenGlobal.h"
#include "global/TextCodec.h"
#include "global/TextUtils.h"
#include "http/QenHttpFormData.h"
#include "platform/ByteStream.h"
#include "platform/LastError.h"

namespace {

void Log(std::u16string_view text) { QenGlobal().WriteLog(text, 0); }

// Codes above INT32_MAX come out negative through the cast.
std::u16string CodeText(uint32_t code) { return IntToText(static_cast<int32_t>(code)); }

// Leading decimal digits, saturating; 0 when there are none. A sign is not a
// digit: "HTTP/1.1 -1" has no status.
int32_t LeadingInt(const std::u16string& text) {
  // A 64-bit accumulator lets one more digit be checked before saturating: "99999999999" yields
  // INT32_MAX.
  int64_t value = 0;
  for (size_t i = 0; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
    value = value * 10 + (text[i] - u'0');
    if (value > INT32_MAX)
      return INT32_MAX;
  }
  return static_cast<int32_t>(value);
}

std::vector<std::u16string> SplitLines(const std::u16string& text) {
  std::vector<std::u16string> lines;
  SplitText(text, u'\n', lines);
  return lines;
}

// 120000 ms, two minutes, used for both the send and the receive timeout while reading the body.
constexpr uint32_t kBodyTimeoutMs = 120000;
// Counts sends, the first one included: at most three sends while each answer is 407.
constexpr int kMaxProxyAttempts = 3;
constexpr size_t kMaxCredentialChars = 259;

}  // namespace

CQenHttpServer::CQenHttpServer(const std::u16string& strServer) {
  // Preconfigured access, no proxy, no flags, default HTTP port; a caller may still change m_nPort
  // before Open.
  Init(u"QenBoxClient", platform::INTERNET_OPEN_TYPE_PRECONFIG, u"", 0, strServer.c_str(),
       platform::INTERNET_DEFAULT_HTTP_PORT);
}

CQenHttpServer::~CQenHttpServer() { Close(); }

// Only stored; nothing here reads these fields.
void CQenHttpServer::SetReservedStatus(int32_t nCode, const std::u16string& strText) {
  m_nReservedCode = nCode;
  m_strReservedText = strText;
}

// Always returns true; the reserved text, the handles and the proxy credentials are not reset.
bool CQenHttpServer::Init(const std::u16string& strAgent, uint32_t dwAccessType, const std::u16string& strProxy,
                          uint32_t dwOpenFlags, const char16_t* pszServer, uint16_t nPort) {
  m_strAgent = strAgent;
  m_dwAccessType = dwAccessType;
  m_strProxy = strProxy;
  m_dwOpenFlags = dwOpenFlags;
  m_strServer = pszServer != nullptr ? std::u16string(pszServer) : std::u16string();
  m_nPort = nPort;
  m_nReservedCode = 0;
  return true;
}

bool CQenHttpServer::Open() {
  if (m_strAgent.empty()) {
    Log(u"Data not initialized!");
    return false;
  }
  std::u16string proxy;
  // A nonempty proxy switches m_dwAccessType to proxy access for good, not only for this Open.
  if (!m_strProxy.empty()) {
    m_dwAccessType = platform::INTERNET_OPEN_TYPE_PROXY;
    proxy = m_strProxy;
  }
  // Cleared so an unset error reads as 0 and the log line carries no error text.
  platform::SetLastError(platform::ERROR_SUCCESS);
  m_hSession = platform::InternetOpen(m_strAgent, m_dwAccessType, proxy);
  if (!m_hSession) {
    uint32_t code = platform::GetLastError();
    Log(FormatText(u"Failed to call InternetOpen: %1, %2", CodeText(code), code != 0 ? GetErrorText(code) : u""));
    // Also releases the session when only the connect step failed.
    Close();
    return false;
  }
  m_hConnection = platform::InternetConnect(m_hSession.get(), m_strServer, m_nPort, platform::INTERNET_SERVICE_HTTP);
  if (!m_hConnection) {
    uint32_t code = platform::GetLastError();
    Log(FormatText(u"Failed to call InternetConnect: %1, %2", CodeText(code), code != 0 ? GetErrorText(code) : u""));
    Close();
    return false;
  }
  return true;
}

// Handles are reset once closed, so calling it again does nothing; returns true even after a
// logged close failure.
bool CQenHttpServer::Close() {
  if (m_hConnection) {
    if (!platform::InternetCloseHandle(m_hConnection))
      Log(u"Failed to close connection");
    m_hConnection.reset();
  }
  if (m_hSession) {
    if (!platform::InternetCloseHandle(m_hSession))
      Log(u"Failed to close session");
    m_hSession.reset();
  }
  return true;
}

bool CQenHttpServer::SendRequest(const std::u16string& strVerb, const std::u16string& strObject,
                                 CQenHttpFormDataBase& data, CByteStream& stream, std::u16string& strHeaders,
                                 IQenHttpProgress* progress) {
  uint32_t flags = platform::INTERNET_FLAG_NO_CACHE_WRITE;
  if (m_bSecure)
    flags |= platform::INTERNET_FLAG_SECURE;
  platform::SetLastError(platform::ERROR_SUCCESS);
  platform::RequestHandle hRequest = platform::HttpOpenRequest(m_hConnection.get(), strVerb, strObject, flags);
  if (!hRequest) {
    Log(FormatText(u"HttpOpenRequest failed: %1", GetLastErrorText()));
    return false;
  }
  bool ok = false;
  // Each pass sends the body again on the same request handle.
  for (int attempt = 1;; ++attempt) {
    if (!data.SendRequest(hRequest.get(), progress)) {
      Log(u"Failed to call data.SendRequest()!");
      break;
    }
    // The status is read once, from the status line; none reads as 0.
    std::u16string statusLine;
    int32_t status = 0;
    if (platform::HttpQueryStatusLine(hRequest.get(), statusLine))
      GetStatusCode(statusLine, status);
    // 407 means proxy authentication is required: credentials are set and the body sent again, and
    // after the third 407 the loop ends with ok false.
    if (status == 407) {
      // The resend happens even when setting the credentials failed.
      if (!SetProxyCredentials(hRequest.get()))
        Log(u"Failed to set proxy settings");
      if (attempt < kMaxProxyAttempts)
        continue;
      break;
    }
    // A block too large for the buffer reaches the caller as empty text; the
    // status above stands either way.
    std::vector<char16_t> buffer(platform::kMaxRawHeaderBytes / 2, u'\0');
    uint32_t bufferBytes = platform::kMaxRawHeaderBytes;
    platform::HttpQueryRawHeaders(hRequest.get(), buffer.data(), bufferBytes);
    strHeaders.assign(buffer.data());
    int32_t length = 0;
    // Without the header, length stays 0; it serves only as the progress total.
    GetContentLength(strHeaders, length);
    // The body is read before the status is judged, so an error reply's body still ends up in the
    // stream.
    ok = QenHttpReadResponse(hRequest.get(), stream, length, progress) && status >= 200 && status < 400;
    if (!ok)
      Log(u"Failed to call QenHttpReadResponse()!");
    break;
  }
  // Once opened, the request is closed on every path, and a failed close returns false even after
  // a good reply.
  if (!platform::InternetCloseHandle(hRequest)) {
    Log(u"InternetCloseHandle failed");
    return false;
  }
  if (!ok)
    Log(FormatText(u"Failed to send request: %1", strObject));
  return ok;
}

// Returns true when neither credential is set; an empty user name is skipped and a password is
// still set.
bool CQenHttpServer::SetProxyCredentials(platform::InternetRequest* hRequest) {
  if (hRequest == nullptr)
    return false;
  Log(FormatText(u"Set proxy user name: %1", m_strProxyUserName));
  if (!m_strProxyUserName.empty()) {
    // A value longer than kMaxCredentialChars is refused without calling the platform.
    if (m_strProxyUserName.size() > kMaxCredentialChars ||
        !platform::InternetSetOption(hRequest, platform::INTERNET_OPTION_PROXY_USERNAME, m_strProxyUserName)) {
      Log(u"Failed to set proxy user name");
      return false;
    }
  }
  if (m_strProxyPassword.empty()) {
    Log(u"No proxy password");
    return true;
  }
  Log(u"Set proxy password: ******");
  if (m_strProxyPassword.size() > kMaxCredentialChars ||
      !platform::InternetSetOption(hRequest, platform::INTERNET_OPTION_PROXY_PASSWORD, m_strProxyPassword)) {
    Log(u"Failed to set proxy user name");  // the same line as for the user name
    return false;
  }
  return true;
}

// Timeout failures are only logged; nTotal is passed through to progress and nothing else.
bool QenHttpReadResponse(platform::InternetRequest* hRequest, CByteStream& stream, int32_t nTotal,
                         IQenHttpProgress* progress) {
  if (!platform::InternetSetOption(hRequest, platform::INTERNET_OPTION_SEND_TIMEOUT, kBodyTimeoutMs))
    Log(FormatText(u"Failed to set INTERNET_OPTION_SEND_TIMEOUT, GetLastError()=%1",
                   CodeText(platform::GetLastError())));
  if (!platform::InternetSetOption(hRequest, platform::INTERNET_OPTION_RECEIVE_TIMEOUT, kBodyTimeoutMs))
    Log(FormatText(u"Failed to set INTERNET_OPTION_RECEIVE_TIMEOUT, GetLastError()=%1",
                   CodeText(platform::GetLastError())));
  int64_t total = 0;
  for (;;) {
    char buffer[1024] = {};
    uint32_t read = 0;
    if (!platform::InternetReadFile(hRequest, buffer, sizeof buffer, read)) {
      uint32_t code = platform::GetLastError();
      Log(FormatText(u"GetLastError()=%1", CodeText(code)));
      uint32_t infoError = 0;
      std::u16string info;
      if (platform::InternetGetLastResponseInfo(infoError, info))
        Log(FormatText(u"InternetGetLastResponseInfo=%1, %2", CodeText(infoError), info));
      Log(u"InternetReadFile failed");
      return false;
    }
    // A stream that takes fewer bytes than given, for example at a set limit, fails the whole
    // read.
    if (read != 0 && stream.Write(buffer, read) != read) {
      Log(u"StreamWrite failed");
      return false;
    }
    // Clamped so the int32 cast for progress cannot wrap on bodies above 2 GiB.
    total = std::min<int64_t>(total + read, INT32_MAX);
    if (progress != nullptr)
      progress->OnProgress(static_cast<int32_t>(total), nTotal, 0);
    // A zero-byte read marks the end of the body, and progress has already been told the final
    // total.
    if (read == 0)
      return true;
  }
}

// Every ':' becomes '=', values included, so GetLineValue can read "Name: value" lines as
// name=value pairs.
std::u16string GetHeaderValue(const std::u16string& strHeaders, const std::u16string& strName) {
  std::u16string copy = strHeaders;
  std::replace(copy.begin(), copy.end(), u':', u'=');
  return GetLineValue(SplitLines(copy), strName);
}

bool GetStatusCode(const std::u16string& strHeaders, int32_t& nCode) {
  // For "HTTP/1.1 200 OK" the text after the first blank is "200 OK", which reads as 200.
  for (const std::u16string& line : SplitLines(strHeaders)) {
    size_t blank = line.find(u' ');
    if (blank == std::u16string::npos)
      continue;
    nCode = LeadingInt(TrimText(std::u16string_view(line).substr(blank + 1)));
    return true;
  }
  return false;
}

bool GetContentLength(const std::u16string& strHeaders, int32_t& nLength) {
  // "Content-Length: 0" and "Content-Length: abc" both set 0 and return false.
  std::u16string value = TrimText(GetHeaderValue(strHeaders, u"Content-Length"));
  if (value.empty())
    return false;
  nLength = LeadingInt(value);
  return nLength != 0;
}

// "text/html; charset=utf-8" splits at ';' into "text/html" and the charset item; the charset is
// then looked up among those items.
bool GetContentType(const std::u16string& strHeaders, std::u16string& strType, std::u16string& strCharset) {
  std::u16string value = GetHeaderValue(strHeaders, u"Content-Type");
  if (value.empty())
    return false;
  std::vector<std::u16string> items;
  SplitText(value, u';', items);
  strType = items.empty() ? std::u16string() : TrimText(items.front());
  strCharset = GetLineValue(items, u"charset");
  return true;
}

bool CQenHttpServer::RequestAsText(const std::u16string& strVerb, const std::u16string& strObject,
                                   CQenHttpFormDataBase& data, std::u16string& strText, std::u16string& strHeaders,
                                   IQenHttpProgress* progress) {
  CByteStream stream;
  // A hostile server must not make us hold more than a reply can need.
  stream.SetLimit(kMaxReplyBodyBytes);
  if (!SendRequest(strVerb, strObject, data, stream, strHeaders, progress)) {
    Log(FormatText(u"SendRequest failed: %1", strObject));
    return false;
  }
  return DecodeReplyBody(strHeaders, m_strDefaultCharset, stream, strText);
}

bool DecodeReplyBody(const std::u16string& strHeaders, const std::u16string& strDefaultCharset, CByteStream& stream,
                     std::u16string& strText) {
  std::u16string type;
  std::u16string charset;
  // Result ignored: with no Content-Type, type and charset stay empty and the body goes the
  // general path.
  GetContentType(strHeaders, type, charset);

  std::u16string text;
  bool decoded = true;
  // Rewinds the stream and lets LoadTextFromStream pick the encoding; only this path can return
  // false.
  auto general = [&] { return stream.Seek(0) && LoadTextFromStream(stream, text); };
  // Charset "unicode" skips the type checks entirely.
  if (EqualsNoCase(charset, u"unicode")) {
    decoded = general();
  } else {
    if (charset.empty())
      charset = strDefaultCharset;
    bool html = EqualsNoCase(type, u"text/html");
    // JSON is decoded on the same path as XML.
    bool xml = EqualsNoCase(type, u"text/xml") || EqualsNoCase(type, u"application/json");
    if (html || xml) {
      const char* bytes = reinterpret_cast<const char*>(stream.Data());
      // Bytes after the first zero byte are dropped.
      std::string narrow(bytes, std::find(bytes, bytes + stream.Size(), '\0'));
      // A charset named by the header, or the default when the header names none, comes before the
      // HTML and XML decoders.
      if (!charset.empty())
        text = CharsetToText(charset, narrow);
      else if (html)
        DecodeHtmlText(narrow, text);
      else
        DecodeXmlText(narrow, text);
    } else {
      decoded = general();
    }
  }
  if (!decoded)
    return false;
  strText = std::move(text);
  return true;
}
