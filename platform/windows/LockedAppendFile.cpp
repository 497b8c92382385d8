#include "platform/LockedAppendFile.h"

#include "platform/FileSystem.h"
#include "platform/windows/Win32.h"

#include <fcntl.h>
#include <io.h>

#include <thread>

namespace platform {

namespace {

// Attempts to open a file that is neither a link nor a second name.
constexpr int kOpenAttempts = 8;
constexpr std::chrono::milliseconds kLockPoll(1);

HANDLE HandleOf(int fd) { return reinterpret_cast<HANDLE>(::_get_osfhandle(fd)); }

// The file is there but not ours to write: read-only, another user's, a folder.
bool IsRefusal(DWORD error) { return error == ERROR_ACCESS_DENIED || error == ERROR_WRITE_PROTECT; }

// Polls LockFileEx rather than blocking in it: a thread that logs (the
// window's among them) must never hang on another process. False only when
// another writer held the lock until the deadline; a file system that cannot
// lock at all is written without the lock.
bool LockUntil(int fd, std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    const int error = TryLockFileExclusive(fd);
    if (error == 0) {
      return true;
    }
    if (error != ERROR_LOCK_VIOLATION && error != ERROR_IO_PENDING) {
      return true;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      return false;
    }
    std::this_thread::sleep_for(kLockPoll);
  }
}

}  // namespace

LockedAppendFile::~LockedAppendFile() {
  if (m_fd >= 0) {
    ::_close(m_fd);
  }
}

LockedOpenResult LockedAppendFile::OpenAndLock(const std::u16string& path, std::chrono::milliseconds wait) {
  const auto* name = reinterpret_cast<const wchar_t*>(path.c_str());
  const auto deadline = std::chrono::steady_clock::now() + wait;
  for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
    // The link itself is opened, never what it points to. No delete sharing:
    // while the file is open, its name cannot be removed or replaced.
    HANDLE file = ::CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
      const DWORD error = ::GetLastError();
      if (error == ERROR_SHARING_VIOLATION && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(kLockPoll);
        --attempt;
        continue;
      }
      return IsRefusal(error) ? LockedOpenResult::kRefused : LockedOpenResult::kDropped;
    }
    BY_HANDLE_FILE_INFORMATION info = {};
    const bool known = ::GetFileInformationByHandle(file, &info) != FALSE;
    if (known && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      ::CloseHandle(file);
      return LockedOpenResult::kRefused;
    }
    if (!known || (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 || info.nNumberOfLinks != 1) {
      // A link, or a second name of a file: the name goes, a fresh file comes.
      ::CloseHandle(file);
      if (!known || !::DeleteFileW(name)) {
        return LockedOpenResult::kDropped;
      }
      continue;
    }
    m_fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(file), _O_BINARY);
    if (m_fd < 0) {
      ::CloseHandle(file);
      return LockedOpenResult::kDropped;
    }
    if (!LockUntil(m_fd, deadline)) {
      return LockedOpenResult::kDropped;
    }
    LARGE_INTEGER size = {};
    if (!::GetFileSizeEx(file, &size)) {
      return LockedOpenResult::kDropped;
    }
    m_size = static_cast<uint64_t>(size.QuadPart);
    return LockedOpenResult::kOpened;
  }
  return LockedOpenResult::kDropped;
}

bool LockedAppendFile::ReadHead(void* buffer, size_t count) const {
  OVERLAPPED at = {};
  DWORD got = 0;
  return ::ReadFile(HandleOf(m_fd), buffer, static_cast<DWORD>(count), &got, &at) && got == count;
}

bool LockedAppendFile::Truncate(uint64_t size) {
  const HANDLE file = HandleOf(m_fd);
  LARGE_INTEGER position = {};
  position.QuadPart = static_cast<LONGLONG>(size);
  if (!::SetFilePointerEx(file, position, nullptr, FILE_BEGIN) || !::SetEndOfFile(file)) {
    return false;
  }
  m_size = size;
  return true;
}

bool LockedAppendFile::AppendAll(const std::string& bytes) {
  const HANDLE file = HandleOf(m_fd);
  LARGE_INTEGER end = {};
  end.QuadPart = static_cast<LONGLONG>(m_size);
  if (!::SetFilePointerEx(file, end, nullptr, FILE_BEGIN)) {
    return false;
  }
  size_t done = 0;
  while (done < bytes.size()) {
    DWORD written = 0;
    if (!::WriteFile(file, bytes.data() + done, static_cast<DWORD>(bytes.size() - done), &written, nullptr) ||
        written == 0) {
      // Back to the size the file had when it was locked (0 after a reset).
      if (done > 0) {
        Truncate(m_size);
      }
      return false;
    }
    done += written;
  }
  return true;
}

}  // namespace platform
