// The Windows headers for platform/windows, with the macros taken back that
// would rename platform's own functions and constants: windows.h maps
// FormatMessage to FormatMessageW, defines CP_UTF8 and INFINITE, and so on.
// platform's constants have the same values, so its names serve in their place.
// Include this instead of windows.h, wininet.h, winsock2.h or iphlpapi.h.
#pragma once

// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <iphlpapi.h>
#include <wininet.h>
// clang-format on

#undef INFINITE
#undef CP_ACP
#undef CP_UTF8
#undef MB_ERR_INVALID_CHARS
#undef WC_ERR_INVALID_CHARS
#undef ERROR_SUCCESS
#undef ERROR_INSUFFICIENT_BUFFER
#undef ERROR_NO_UNICODE_TRANSLATION

#undef ERROR_INTERNET_OUT_OF_HANDLES
#undef ERROR_INTERNET_TIMEOUT
#undef ERROR_INTERNET_EXTENDED_ERROR
#undef ERROR_INTERNET_INTERNAL_ERROR
#undef ERROR_INTERNET_INVALID_URL
#undef ERROR_INTERNET_UNRECOGNIZED_SCHEME
#undef ERROR_INTERNET_NAME_NOT_RESOLVED
#undef ERROR_INTERNET_INVALID_OPTION
#undef ERROR_INTERNET_OPERATION_CANCELLED
#undef ERROR_INTERNET_INCORRECT_HANDLE_TYPE
#undef ERROR_INTERNET_INCORRECT_HANDLE_STATE
#undef ERROR_INTERNET_CANNOT_CONNECT
#undef ERROR_INTERNET_CONNECTION_ABORTED
#undef ERROR_INTERNET_CONNECTION_RESET
#undef ERROR_INTERNET_FORCE_RETRY
#undef ERROR_INTERNET_SEC_CERT_DATE_INVALID
#undef ERROR_INTERNET_SEC_CERT_CN_INVALID
#undef ERROR_INTERNET_INVALID_CA
#undef ERROR_INTERNET_SECURITY_CHANNEL_ERROR
#undef ERROR_HTTP_HEADER_NOT_FOUND
#undef ERROR_HTTP_INVALID_SERVER_RESPONSE
#undef ERROR_HTTP_REDIRECT_FAILED

#undef INTERNET_OPEN_TYPE_PRECONFIG
#undef INTERNET_OPEN_TYPE_PROXY
#undef INTERNET_SERVICE_HTTP
#undef INTERNET_DEFAULT_HTTP_PORT
#undef INTERNET_FLAG_SECURE
#undef INTERNET_FLAG_NO_CACHE_WRITE
#undef INTERNET_OPTION_SECURITY_FLAGS
#undef INTERNET_OPTION_SEND_TIMEOUT
#undef INTERNET_OPTION_RECEIVE_TIMEOUT
#undef INTERNET_OPTION_PROXY_USERNAME
#undef INTERNET_OPTION_PROXY_PASSWORD
#undef SECURITY_FLAG_IGNORE_UNKNOWN_CA

#undef FormatMessage
#undef CreateDirectory
#undef DeleteFile
#undef GetTempPath
#undef GetModuleFileName
#undef GetEnvironmentVariable
#undef GetLongPathName
#undef InternetOpen
#undef InternetConnect
#undef HttpOpenRequest
#undef HttpSendRequest
#undef InternetGetLastResponseInfo
#undef InternetSetOption
#undef InternetQueryOption

#include <cstdint>
#include <string>

namespace platform {

// Copies the system's last error into platform's (see LastError.h) and returns it.
uint32_t KeepSystemError();

// The program's paths use "/" on every platform; the system's "\\" become "/".
inline std::u16string ProgramPath(const wchar_t* text, size_t length) {
  std::u16string path(reinterpret_cast<const char16_t*>(text), length);
  for (char16_t& ch : path) {
    if (ch == u'\\') {
      ch = u'/';
    }
  }
  return path;
}

}  // namespace platform
