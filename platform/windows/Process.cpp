/*
 * Reads process facts from Win32: the executable's path, the temp folder, process and thread ids,
 * the command-line arguments and environment variables. Wide results are reinterpreted as UTF-16,
 * and paths go through ProgramPath. When a system call fails, the result is empty and no error is
 * recorded.
 */
#include "platform/Process.h"

#include "platform/Utf.h"
#include "platform/windows/Win32.h"

#include <shellapi.h>

#include <vector>

namespace platform {

namespace {

std::u16string FromWide(const wchar_t* text, size_t length) {
  return std::u16string(reinterpret_cast<const char16_t*>(text), length);
}

}  // namespace

std::u16string GetModuleFileName() {
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    // A result equal to the buffer size means the path was cut, so the buffer doubles and the call
    // repeats. A 300-character path fits on the second try, at 520.
    const DWORD length = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) {
      return {};
    }
    if (length < buffer.size()) {
      return ProgramPath(buffer.data(), length);
    }
    buffer.resize(buffer.size() * 2);
  }
}

// The system's temp folder, with "/" separators and without the trailing one
// it comes with.
std::u16string GetTempPath() {
  wchar_t buffer[MAX_PATH + 2] = {};
  DWORD length = ::GetTempPathW(MAX_PATH + 1, buffer);
  // A length above the buffer is the size the call needs; that case gives an empty result.
  if (length == 0 || length > MAX_PATH + 1) {
    return {};
  }
  // The separator of a bare root such as "C:\", whose length is 3, is kept.
  if (length > 3 && buffer[length - 1] == L'\\') {
    --length;
  }
  return ProgramPath(buffer, length);
}

uint32_t GetCurrentProcessId() { return ::GetCurrentProcessId(); }

uint32_t GetCurrentThreadId() { return ::GetCurrentThreadId(); }

// The arguments as the C runtime splits them, without the program's path,
// joined by single blanks.
std::u16string GetCommandLineArguments() {
  int count = 0;
  // Entry 0 is the program's path and is skipped. Arguments that contain blanks lose their quoting
  // when joined.
  wchar_t** arguments = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (arguments == nullptr) {
    return {};
  }
  std::u16string result;
  for (int i = 1; i < count; ++i) {
    if (i > 1) {
      result += u' ';
    }
    result += reinterpret_cast<const char16_t*>(arguments[i]);
  }
  ::LocalFree(arguments);
  return result;
}

std::vector<std::string> GetConsoleArguments(int argc, char** argv) {
  ::SetConsoleOutputCP(65001);
  ::SetConsoleCP(65001);
  std::vector<std::string> result;
  int count = 0;
  wchar_t** arguments = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (arguments == nullptr) {
    // If splitting fails, the given argv entries are copied as they are.
    return std::vector<std::string>(argv, argv + argc);
  }
  // Unlike GetCommandLineArguments, this keeps entry 0, the program path.
  for (int i = 0; i < count; ++i) {
    result.push_back(Utf16ToUtf8(reinterpret_cast<const char16_t*>(arguments[i])));
  }
  ::LocalFree(arguments);
  return result;
}

std::u16string GetEnvironmentVariable(const char* name) {
  const std::u16string wideName = Utf8ToUtf16(name);
  const auto* pName = reinterpret_cast<const wchar_t*>(wideName.c_str());
  // Asked with no buffer, the call returns the size including the terminator; 0 gives an empty
  // result.
  const DWORD size = ::GetEnvironmentVariableW(pName, nullptr, 0);
  if (size == 0) {
    return {};
  }
  std::vector<wchar_t> buffer(size);
  const DWORD length = ::GetEnvironmentVariableW(pName, buffer.data(), size);
  // A length not below size means the value grew between the two calls, and the result is then
  // empty.
  return length < size ? FromWide(buffer.data(), length) : std::u16string();
}

std::u16string GetHomeFolder() { return GetEnvironmentVariable("USERPROFILE"); }

}  // namespace platform
