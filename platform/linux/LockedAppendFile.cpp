#include "platform/LockedAppendFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "platform/FileSystem.h"
#include "platform/Utf.h"

namespace platform {

namespace {

// Attempts to lock a file that is still the one the path names.
constexpr int kOpenAttempts = 8;
constexpr std::chrono::milliseconds kLockPoll(1);

// The file is there but not ours to write: another user's, read-only.
bool IsRefusal(int error) { return error == EACCES || error == EPERM || error == EROFS || error == EISDIR; }

// Removes the name at path when it is a symbolic link, never what it points to.
bool RemoveForeignName(const std::string& path) {
  struct stat st = {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode) && ::unlink(path.c_str()) == 0;
}

// Polls rather than blocks: flock has no time-out, and a thread that logs
// (the window's among them) must never hang on another process. False only
// when another writer held the lock until the deadline; a file system that
// cannot lock at all (ENOLCK over NFS) is written without the lock, since
// waiting would never help and dropping would lose every line.
bool LockUntil(int fd, std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    const int error = TryLockFileExclusive(fd);
    if (error == 0)
      return true;
    if (error != EWOULDBLOCK && error != EINTR)
      return true;
    if (std::chrono::steady_clock::now() >= deadline)
      return false;
    std::this_thread::sleep_for(kLockPoll);
  }
}

}  // namespace

LockedAppendFile::~LockedAppendFile() {
  if (m_fd >= 0)
    ::close(m_fd);
}

LockedOpenResult LockedAppendFile::OpenAndLock(const std::u16string& widePath, std::chrono::milliseconds wait) {
  const std::string path = Utf16ToUtf8(widePath);
  const auto deadline = std::chrono::steady_clock::now() + wait;
  for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
    m_fd = ::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (m_fd < 0) {
      if (errno == ELOOP && RemoveForeignName(path))
        continue;
      return IsRefusal(errno) ? LockedOpenResult::kRefused : LockedOpenResult::kDropped;
    }
    if (!LockUntil(m_fd, deadline))
      return LockedOpenResult::kDropped;
    // Someone may have removed or replaced the file while we waited; writing
    // to an unlinked inode would lose the line, so lock the new file instead.
    struct stat byFd = {};
    struct stat byPath = {};
    const bool same = ::fstat(m_fd, &byFd) == 0 && S_ISREG(byFd.st_mode) && ::lstat(path.c_str(), &byPath) == 0 &&
        byFd.st_dev == byPath.st_dev && byFd.st_ino == byPath.st_ino;
    if (same && byFd.st_nlink == 1) {
      m_size = static_cast<uint64_t>(byFd.st_size);
      return LockedOpenResult::kOpened;
    }
    ::close(m_fd);
    m_fd = -1;
    if (same)
      ::unlink(path.c_str());  // another name shares the file
  }
  return LockedOpenResult::kDropped;
}

bool LockedAppendFile::ReadHead(void* buffer, size_t count) const {
  return ::pread(m_fd, buffer, count, 0) == static_cast<ssize_t>(count);
}

bool LockedAppendFile::Truncate(uint64_t size) {
  if (::ftruncate(m_fd, static_cast<off_t>(size)) != 0)
    return false;
  m_size = size;
  return true;
}

bool LockedAppendFile::AppendAll(const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(m_fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0) {
      // Back to the size the file had when it was locked (0 after a reset).
      if (done > 0)
        (void)::ftruncate(m_fd, static_cast<off_t>(m_size));
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace platform
