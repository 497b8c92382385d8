/*
 * Answers process-wide questions on Linux from /proc, the environment and the password database,
 * and hands back text as UTF-16 (or raw strings for console arguments). Each call reads fresh and
 * keeps no state.
 */
#include "platform/Process.h"

#include <pwd.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

#include "platform/Utf.h"

namespace platform {

std::u16string GetModuleFileName() {
  std::vector<char> buffer(4096);
  for (;;) {
    // readlink neither adds a terminating NUL nor reports truncation, so a result that fills the
    // whole buffer may be cut and the buffer doubles (4096, 8192, ...) until the path fits with
    // room to spare.
    const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (length < 0) {
      return {};
    }
    if (static_cast<size_t>(length) < buffer.size()) {
      return Utf8ToUtf16(std::string_view(buffer.data(), static_cast<size_t>(length)));
    }
    buffer.resize(buffer.size() * 2);
  }
}

std::u16string GetTempPath() {
  const char* dir = std::getenv("TMPDIR");
  if (dir != nullptr && *dir != '\0') {
    return Utf8ToUtf16(dir);
  }
  return u"/tmp";
}

uint32_t GetCurrentProcessId() { return static_cast<uint32_t>(getpid()); }

// This is the kernel thread id, which equals the process id only on the main thread.
uint32_t GetCurrentThreadId() { return static_cast<uint32_t>(syscall(SYS_gettid)); }

// /proc/self/cmdline holds NUL-separated arguments. The first, the program, is removed and the
// rest are joined by spaces, so "prog\0-x\0y\0" gives "-x y". A program run without arguments
// gives an empty string.
std::u16string GetCommandLineArguments() {
  std::ifstream file("/proc/self/cmdline", std::ios::binary);
  std::string raw((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  while (!raw.empty() && raw.back() == '\0') {
    raw.pop_back();
  }
  const size_t end = raw.find('\0');
  if (end == std::string::npos) {
    return {};
  }
  raw.erase(0, end + 1);
  for (char& ch : raw) {
    if (ch == '\0') {
      ch = ' ';
    }
  }
  return Utf8ToUtf16(raw);
}

std::vector<std::string> GetConsoleArguments(int argc, char** argv) {
  return std::vector<std::string>(argv, argv + argc);
}

std::u16string GetEnvironmentVariable(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? Utf8ToUtf16(value) : std::u16string();
}

std::u16string GetHomeFolder() {
  std::u16string home = GetEnvironmentVariable("HOME");
  if (!home.empty()) {
    return home;
  }
  // If the user's entry needs more than this fixed buffer, getpwuid_r fails and the result is
  // empty.
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
      found->pw_dir != nullptr) {
    return Utf8ToUtf16(found->pw_dir);
  }
  return {};
}

}  // namespace platform
