/*
 * Wraps POSIX file calls for UTF-16 paths, converting each path to UTF-8 before the call. Calls
 * that report failure record errno through SetLastError and refuse an empty path with ENOENT
 * before touching the file system, while the yes-or-no queries just answer false for it. A test
 * hook can make the exclusive lock attempt report a chosen error instead of calling flock.
 */
#include "platform/FileSystem.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>

#include "platform/LastError.h"
#include "platform/Utf.h"

namespace platform {

namespace {

// Zero means no forced error; any other value is returned by TryLockFileExclusive in place of the
// real flock result.
std::atomic<int> g_testLockError{0};

std::string ToNative(const std::u16string& path) { return Utf16ToUtf8(path); }

void SetErrnoError() { SetLastError(static_cast<uint32_t>(errno)); }

bool RefuseEmpty(const std::u16string& path) {
  if (path.empty()) {
    SetLastError(ENOENT);
    return true;
  }
  return false;
}

}  // namespace

bool PathFileExists(const std::u16string& path) {
  if (path.empty()) {
    return false;
  }
  struct stat info = {};
  return stat(ToNative(path).c_str(), &info) == 0;
}

bool IsDirectory(const std::u16string& path) {
  if (path.empty()) {
    return false;
  }
  struct stat info = {};
  return stat(ToNative(path).c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool GetFileSize(const std::u16string& path, uint64_t& size) {
  size = 0;
  struct stat info = {};
  if (RefuseEmpty(path)) {
    return false;
  }
  if (stat(ToNative(path).c_str(), &info) != 0) {
    SetErrnoError();
    return false;
  }
  // A directory or other non-regular file gives false with size 0 and leaves the last error as it
  // was.
  if (!S_ISREG(info.st_mode)) {
    return false;
  }
  size = static_cast<uint64_t>(info.st_size);
  return true;
}

bool CreateDirectory(const std::u16string& path, uint32_t mode) {
  if (RefuseEmpty(path)) {
    return false;
  }
  if (mkdir(ToNative(path).c_str(), static_cast<mode_t>(mode)) != 0) {
    SetErrnoError();
    return false;
  }
  return true;
}

bool CanWriteFolder(const std::u16string& path) {
  return !path.empty() && IsDirectory(path) && access(ToNative(path).c_str(), W_OK | X_OK) == 0;
}

bool DeleteFile(const std::u16string& path) {
  if (RefuseEmpty(path)) {
    return false;
  }
  if (unlink(ToNative(path).c_str()) != 0) {
    SetErrnoError();
    return false;
  }
  return true;
}

bool ReadFileStart(const std::u16string& path, void* buffer, size_t count, size_t& read) {
  read = 0;
  if (RefuseEmpty(path)) {
    return false;
  }
  const int fd = ::open(ToNative(path).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    SetErrnoError();
    return false;
  }
  auto* bytes = static_cast<unsigned char*>(buffer);
  // Reads until count bytes arrive or read returns 0 or less, retrying an interrupted read; a
  // 10-byte file read with count 64 ends with read at 10.
  while (read < count) {
    const ssize_t n = ::read(fd, bytes + read, count - read);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      break;
    }
    read += static_cast<size_t>(n);
  }
  ::close(fd);
  return true;
}

std::u16string GetLongPathName(const std::u16string& path) {
  if (RefuseEmpty(path)) {
    return {};
  }
  // With a null buffer realpath allocates the result, which the unique_ptr hands to free on every
  // return path.
  std::unique_ptr<char, decltype(&std::free)> resolved(realpath(ToNative(path).c_str(), nullptr), &std::free);
  if (!resolved) {
    SetErrnoError();
    return {};
  }
  return Utf8ToUtf16(resolved.get());
}

int TryLockFileExclusive(int fd) {
  const int testError = g_testLockError.load();
  if (testError != 0) {
    return testError;
  }
  // LOCK_NB makes a lock held elsewhere fail at once with its errno instead of blocking; 0 means
  // the lock was taken.
  return flock(fd, LOCK_EX | LOCK_NB) == 0 ? 0 : errno;
}

void SetFileLockErrorForTest(int error) { g_testLockError.store(error); }

}  // namespace platform
