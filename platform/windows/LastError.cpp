#include "platform/LastError.h"

#include "platform/windows/Win32.h"

namespace platform {

namespace {

// Kept apart from the system's slot, which any later system call (creating a
// thread, writing the log) may overwrite before the caller reads it.
thread_local uint32_t t_lastError = ERROR_SUCCESS;

}  // namespace

uint32_t GetLastError() { return t_lastError; }

void SetLastError(uint32_t code) { t_lastError = code; }

uint32_t KeepSystemError() {
  t_lastError = ::GetLastError();
  return t_lastError;
}

// 0 has no text: it is no failure.
std::u16string FormatMessage(uint32_t code) {
  if (code == ERROR_SUCCESS) {
    return {};
  }
  wchar_t* buffer = nullptr;
  DWORD flags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_FROM_SYSTEM;
  // The internet codes live in wininet.dll's message table, which a process
  // that never went online has not loaded: it is read as data then.
  HMODULE module = nullptr;
  bool loaded = false;
  if (code >= 12000 && code < 13000) {
    module = ::GetModuleHandleW(L"wininet.dll");
    if (module == nullptr) {
      module = ::LoadLibraryExW(L"wininet.dll", nullptr, LOAD_LIBRARY_AS_DATAFILE);
      loaded = module != nullptr;
    }
    if (module != nullptr) {
      flags |= FORMAT_MESSAGE_FROM_HMODULE;
    }
  }
  const DWORD length = ::FormatMessageW(flags, module, code, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT),
                                        reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  if (loaded) {
    ::FreeLibrary(module);
  }
  if (length == 0 || buffer == nullptr) {
    return {};
  }
  std::u16string text(reinterpret_cast<const char16_t*>(buffer), length);
  ::LocalFree(buffer);
  return text;
}

}  // namespace platform
