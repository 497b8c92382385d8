/*
 * Builds an application/x-www-form-urlencoded body and sends it on an already opened request
 * handle. AddField appends name=value pairs joined by '&' in call order. SetHeader stores extra
 * headers, and GetRequestHeaders puts the fixed Content-Type line in front of them. SendRequest
 * reads the body and headers at send time, so fields and headers must be added before it runs.
 */
#include "http/QenHttpFormData.h"

#include "global/ErrorText.h"
#include "global/QenGlobal.h"
#include "global/TextCodec.h"
#include "global/TextUtils.h"
#include "platform/LastError.h"
#include "platform/Utf.h"

namespace {

// Counts every send, the first one included.
constexpr int kMaxSendAttempts = 3;

bool IsUnreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
      c == '_' || c == '~';
}

// "a b/é" becomes "a%20b%2F%C3%A9": a space goes as %20, never '+'.
std::string EscapeValue(const std::string& utf8) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  // Worst case: every byte grows to three characters.
  out.reserve(utf8.size() * 3);
  for (char ch : utf8) {
    auto c = static_cast<unsigned char>(ch);
    if (IsUnreserved(c)) {
      out += ch;
    } else {
      out += '%';
      // High nibble first, then low: byte 0xC3 gives "C3".
      out += kHex[c >> 4];
      out += kHex[c & 0x0f];
    }
  }
  return out;
}

}  // namespace

void CQenHttpFormDataBase::SetHeader(const std::u16string& strName, const char16_t* pszValue) {
  // A second call with the same name replaces the value; map keys compare case-sensitively, so
  // "Accept" and "accept" are two headers.
  m_mapHeaders[strName] = pszValue != nullptr ? std::u16string(pszValue) : std::u16string();
}

std::u16string CQenHttpFormDataBase::GetHeaders() {
  std::u16string text;
  // Map order, so headers come out sorted by name, not in the order they were set.
  for (const auto& [name, value] : m_mapHeaders) {
    if (!text.empty())
      text += u"\r\n";
    text += name + u": " + value;
  }
  return TrimText(text);
}

const void* CQenHttpFormDataBase::GetReservedData() { return nullptr; }

std::u16string CQenHttpFormDataBase::GetReservedText() { return std::u16string(); }

// Always returns true; a repeated name is appended again, not replaced.
bool CQenHttpFormData::AddField(const std::u16string& strName, const std::u16string& strValue) {
  std::string escaped = EscapeValue(TextToUtf8(strValue));
  // Names are the program's own ASCII words.
  std::string name = platform::Utf16ToUtf8(strName);
  if (!m_strBody.empty())
    m_strBody += '&';
  m_strBody += name;
  m_strBody += '=';
  m_strBody += escaped;
  return true;
}

std::u16string CQenHttpFormData::GetRequestHeaders() {
  std::u16string headers = u"Content-Type: application/x-www-form-urlencoded\r\n";
  std::u16string extra = GetHeaders();
  // Each extra line ends in CR LF; with no extra headers only the Content-Type line is sent.
  if (!extra.empty())
    headers += extra + u"\r\n";
  return headers;
}

bool CQenHttpFormData::SendRequest(platform::InternetRequest* hRequest, IQenHttpProgress* /*progress*/) {
  std::u16string headers = GetRequestHeaders();
  // An empty body goes as a null pointer with length 0.
  const void* body = m_strBody.empty() ? nullptr : m_strBody.data();
  auto length = static_cast<uint32_t>(m_strBody.size());
  for (int attempt = 0; attempt < kMaxSendAttempts; ++attempt) {
    // Cleared so the code read after a failure belongs to this call.
    platform::SetLastError(platform::ERROR_SUCCESS);
    if (platform::HttpSendRequest(hRequest, headers, body, length))
      return true;
    uint32_t code = platform::GetLastError();
    if (code == platform::ERROR_INTERNET_FORCE_RETRY)
      continue;
    // Sets the ignore-unknown-CA flag on the request and sends again; the flag stays set for this
    // request's later tries.
    if (code == platform::ERROR_INTERNET_INVALID_CA) {
      uint32_t flags = 0;
      platform::InternetQueryOption(hRequest, platform::INTERNET_OPTION_SECURITY_FLAGS, flags);
      flags |= platform::SECURITY_FLAG_IGNORE_UNKNOWN_CA;
      platform::InternetSetOption(hRequest, platform::INTERNET_OPTION_SECURITY_FLAGS, flags);
      continue;
    }
    QenGlobal().WriteLog(
        FormatText(u"HttpSendRequest failed: %1, %2", IntToText(static_cast<int32_t>(code)), GetErrorText(code)), 0);
    return false;
  }
  // Three retried refusals end without a line of their own; the engine logs
  // the failed send.
  return false;
}
