/*
 * Implements the platform file helpers on Win32 wide-character calls, passing each UTF-16 path to
 * them as a wchar_t string. Most calls that take a path refuse an empty one through RefuseEmpty,
 * which records ERROR_PATH_NOT_FOUND in the platform error slot. Failing system calls copy the
 * system error into that slot through KeepSystemError, so callers read failures with the platform
 * GetLastError. TryLockFileExclusive answers with a system error code rather than a bool. A test
 * hook held in an atomic can force that answer for all threads.
 */
#include "platform/FileSystem.h"

#include "platform/LastError.h"
#include "platform/windows/Win32.h"

#include <io.h>
#include <algorithm>
#include <atomic>
#include <vector>

namespace platform {

namespace {

// When nonzero, TryLockFileExclusive returns this value without touching the file. It is shared by
// all threads and set by SetFileLockErrorForTest.
std::atomic<int> g_testLockError{0};

// Relies on char16_t and wchar_t both being 16-bit on Windows, so the UTF-16 buffer is passed
// without conversion.
const wchar_t* Native(const std::u16string& path) { return reinterpret_cast<const wchar_t*>(path.c_str()); }

// Returns true, meaning refuse, for an empty path after recording ERROR_PATH_NOT_FOUND, so callers
// can return false with a platform error already set.
bool RefuseEmpty(const std::u16string& path) {
  if (path.empty()) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return true;
  }
  return false;
}

}  // namespace

bool PathFileExists(const std::u16string& path) {
  // Any failure of GetFileAttributesW, not only a missing file, reads as absent, and no platform
  // error is recorded.
  return !path.empty() && ::GetFileAttributesW(Native(path)) != INVALID_FILE_ATTRIBUTES;
}

bool IsDirectory(const std::u16string& path) {
  if (path.empty()) {
    return false;
  }
  const DWORD attributes = ::GetFileAttributesW(Native(path));
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool GetFileSize(const std::u16string& path, uint64_t& size) {
  size = 0;
  if (RefuseEmpty(path)) {
    return false;
  }
  WIN32_FILE_ATTRIBUTE_DATA data = {};
  if (!::GetFileAttributesExW(Native(path), GetFileExInfoStandard, &data)) {
    KeepSystemError();
    return false;
  }
  // A directory yields false with size 0, and the platform error is left as it was.
  if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return false;
  }
  // Joins the two 32-bit halves: high 1 and low 16 give 4294967312.
  size = (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  return true;
}

// The mode has no meaning here: the folder inherits its parent's access list.
bool CreateDirectory(const std::u16string& path, uint32_t /*mode*/) {
  if (RefuseEmpty(path)) {
    return false;
  }
  if (!::CreateDirectoryW(Native(path), nullptr)) {
    KeepSystemError();
    return false;
  }
  return true;
}

// A folder takes new files when a file can be created in it; read-only
// attributes on folders say nothing on Windows.
bool CanWriteFolder(const std::u16string& path) {
  if (!IsDirectory(path)) {
    return false;
  }
  wchar_t probe[MAX_PATH + 1] = {};
  // Unique number 0 makes GetTempFileNameW create an empty file under a fresh name, so success
  // proves a file can be made there. The probe file is then removed again.
  if (::GetTempFileNameW(Native(path), L"qen", 0, probe) == 0) {
    return false;
  }
  ::DeleteFileW(probe);
  return true;
}

bool DeleteFile(const std::u16string& path) {
  if (RefuseEmpty(path)) {
    return false;
  }
  if (!::DeleteFileW(Native(path))) {
    KeepSystemError();
    return false;
  }
  return true;
}

// Reads up to count bytes from the start of the file. It returns true once the file has opened,
// even if a read fails midway, and read tells how many bytes arrived.
bool ReadFileStart(const std::u16string& path, void* buffer, size_t count, size_t& read) {
  read = 0;
  if (RefuseEmpty(path)) {
    return false;
  }
  // Sharing read, write and delete lets the read proceed while other handles write to the file or
  // delete it.
  HANDLE file = ::CreateFileW(Native(path), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    KeepSystemError();
    return false;
  }
  auto* bytes = static_cast<unsigned char*>(buffer);
  while (read < count) {
    DWORD got = 0;
    // Asks for at most 1 GiB per call so the request fits a DWORD; a count of 3 GiB takes at least
    // three calls.
    const DWORD ask = static_cast<DWORD>(std::min<size_t>(count - read, 1u << 30));
    // A zero-byte read means end of file, so a file shorter than count stops the loop with read
    // below count.
    if (!::ReadFile(file, bytes + read, ask, &got, nullptr) || got == 0) {
      break;
    }
    read += got;
  }
  ::CloseHandle(file);
  return true;
}

// The full path with each part in its stored spelling and "/" between the
// parts; empty when the path does not exist.
std::u16string GetLongPathName(const std::u16string& path) {
  if (RefuseEmpty(path)) {
    return {};
  }
  // Called first with no buffer, it returns the size needed including the terminator.
  const DWORD fullSize = ::GetFullPathNameW(Native(path), 0, nullptr, nullptr);
  if (fullSize == 0) {
    KeepSystemError();
    return {};
  }
  std::vector<wchar_t> full(fullSize);
  if (::GetFullPathNameW(Native(path), fullSize, full.data(), nullptr) == 0) {
    return {};
  }
  const DWORD longSize = ::GetLongPathNameW(full.data(), nullptr, 0);
  if (longSize == 0) {
    KeepSystemError();
    return {};
  }
  std::vector<wchar_t> result(longSize);
  const DWORD length = ::GetLongPathNameW(full.data(), result.data(), longSize);
  // A length not below longSize means the result did not fit the size reported by the first call;
  // that is treated as failure.
  if (length == 0 || length >= longSize) {
    return {};
  }
  return ProgramPath(result.data(), length);
}

// fd is a C runtime descriptor; the lock is LockFileEx's exclusive lock on its
// first byte, tried once.
int TryLockFileExclusive(int fd) {
  // The test hook takes precedence over the real lock.
  const int testError = g_testLockError.load();
  if (testError != 0) {
    return testError;
  }
  const auto handle = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
  if (handle == INVALID_HANDLE_VALUE) {
    return static_cast<int>(ERROR_INVALID_HANDLE);
  }
  OVERLAPPED at = {};
  // LOCKFILE_FAIL_IMMEDIATELY returns at once when another handle holds the byte, so callers poll;
  // 0 means the lock is held.
  if (::LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
    return 0;
  }
  return static_cast<int>(::GetLastError());
}

void SetFileLockErrorForTest(int error) { g_testLockError.store(error); }

}  // namespace platform
