#include "global/LogFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

#include "global/NeverDestroyed.h"
#include "global/PathUtils.h"
#include "global/TimeUtils.h"
#include "platform/FileSystem.h"
#include "platform/LocalTime.h"
#include "platform/Process.h"
#include "platform/Utf.h"
#include "queue/SyncObjects.h"

namespace {

constexpr uint64_t kMaxLogSize = 1048576;
constexpr size_t kMaxTimeStampLength = 259;
// Attempts to lock a file that is still the one the path names.
constexpr int kOpenAttempts = 8;
// A writer that holds the lock longer (a stopped process) costs each caller
// at most this long; the line is then dropped, as an unopenable file's is.
constexpr std::chrono::milliseconds kLockWait(1000);
constexpr std::chrono::milliseconds kLockPoll(1);

const std::u16string& ProgramName() {
  static NeverDestroyed<std::u16string> name(GetFileNameWithExt(GetLongPath(platform::GetModuleFileName())));
  return name.Get();
}

void AppendNumber(std::u16string& text, uint32_t value) {
  for (char ch : std::to_string(value))
    text.push_back(static_cast<char16_t>(ch));
}

// The C library's time-zone state and ICU's formatter caches are shared by
// all threads; the log is their only user, so it takes one stamp at a time.
std::u16string TimeStamp() {
  static NeverDestroyed<CQenCriticalSectionObject> stampLock;
  CQenSingleLock lock(&stampLock.Get());
  return GetDateTimeText(platform::GetLocalTime());
}

std::u16string BuildLine(std::u16string_view message) {
  std::u16string line = ProgramName();
  line += u' ';
  std::u16string stamp = TimeStamp();
  if (stamp.size() > kMaxTimeStampLength)
    stamp.resize(kMaxTimeStampLength);
  line += stamp;
  line += u" (";
  AppendNumber(line, platform::GetCurrentProcessId());
  line += u'-';
  AppendNumber(line, platform::GetCurrentThreadId());
  line += u"): ";
  for (char16_t ch : message)
    line += (ch == u'\r' || ch == u'\n') ? u' ' : ch;
  line += u"\r\n";
  return line;
}

void AppendUtf16Le(std::string& bytes, std::u16string_view text) {
  for (char16_t ch : text) {
    bytes.push_back(static_cast<char>(ch & 0xFF));
    bytes.push_back(static_cast<char>((ch >> 8) & 0xFF));
  }
}

class CLockedLogFile {
public:
  ~CLockedLogFile() {
    // Closing the descriptor also drops the flock.
    if (m_fd >= 0)
      ::close(m_fd);
  }

  // Opens (creating) the regular file at path and takes its exclusive lock,
  // waiting at most kLockWait. A symbolic link or a second hard link at the
  // path is never written through: the name is removed, as the reset would
  // delete the file, and a fresh file is made in its place. kWritten here
  // means ready to write.
  LogWriteResult OpenAndLock(const std::string& path) {
    const auto deadline = std::chrono::steady_clock::now() + kLockWait;
    for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
      m_fd = ::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
      if (m_fd < 0) {
        if (errno == ELOOP && RemoveForeignName(path))
          continue;
        return IsRefusal(errno) ? LogWriteResult::kRefused : LogWriteResult::kDropped;
      }
      if (!LockUntil(deadline))
        return LogWriteResult::kDropped;
      // Someone may have removed or replaced the file while we waited; writing
      // to an unlinked inode would lose the line, so lock the new file instead.
      struct stat byFd = {};
      struct stat byPath = {};
      const bool same = ::fstat(m_fd, &byFd) == 0 && S_ISREG(byFd.st_mode) && ::lstat(path.c_str(), &byPath) == 0 &&
          byFd.st_dev == byPath.st_dev && byFd.st_ino == byPath.st_ino;
      if (same && byFd.st_nlink == 1) {
        m_size = static_cast<uint64_t>(byFd.st_size);
        return LogWriteResult::kWritten;
      }
      ::close(m_fd);
      m_fd = -1;
      if (same)
        ::unlink(path.c_str());  // another name shares the file
    }
    return LogWriteResult::kDropped;
  }

  // The same test as QueryFileSize/DetectFileBom, on the locked descriptor:
  // a file of 3 bytes or fewer counts as having no mark. An odd byte count
  // would put every later line out of step by one byte, so it counts too.
  bool NeedsReset() const {
    if (m_size > kMaxLogSize || m_size <= 3 || m_size % 2 != 0)
      return true;
    unsigned char head[2] = {0, 0};
    if (::pread(m_fd, head, sizeof(head), 0) != static_cast<ssize_t>(sizeof(head)))
      return true;
    return head[0] != 0xFF || head[1] != 0xFE;
  }

  // Empties the file in place, keeping the inode every writer locks.
  bool Reset() {
    if (::ftruncate(m_fd, 0) != 0)
      return false;
    m_size = 0;
    return true;
  }

  uint64_t Size() const { return m_size; }

  // Appends bytes whole or not at all: a write cut short (a full disk, the
  // file size limit) is cut back off, since a partial line would leave the
  // UTF-16 file torn, or shifted by one byte, for every later line.
  bool WriteAll(const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
      ssize_t n = ::write(m_fd, bytes.data() + done, bytes.size() - done);
      if (n < 0 && errno == EINTR)
        continue;
      if (n <= 0) {
        if (done > 0)
          CutBack();
        return false;
      }
      done += static_cast<size_t>(n);
    }
    return true;
  }

private:
  // Polls rather than blocks: flock has no time-out, and a thread that logs
  // (the window's among them) must never hang on another process. False only
  // when another writer held the lock until the deadline; a file system that
  // cannot lock at all (ENOLCK over NFS) is written without the lock, since
  // waiting would never help and dropping would lose every line.
  bool LockUntil(std::chrono::steady_clock::time_point deadline) {
    for (;;) {
      const int error = platform::TryLockFileExclusive(m_fd);
      if (error == 0)
        return true;
      if (error != EWOULDBLOCK && error != EINTR)
        return true;
      if (std::chrono::steady_clock::now() >= deadline)
        return false;
      std::this_thread::sleep_for(kLockPoll);
    }
  }

  // The file is there but not ours to write: another user's, read-only.
  static bool IsRefusal(int error) { return error == EACCES || error == EPERM || error == EROFS || error == EISDIR; }

  // Removes the name at path when it is a symbolic link, never what it points to.
  static bool RemoveForeignName(const std::string& path) {
    struct stat st = {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode) && ::unlink(path.c_str()) == 0;
  }

  // Back to the size the file had when it was locked (0 after a reset).
  bool CutBack() { return ::ftruncate(m_fd, static_cast<off_t>(m_size)) == 0; }

  int m_fd = -1;
  uint64_t m_size = 0;
};

}  // namespace

LogWriteResult AppendLogLine(const std::u16string& path, std::u16string_view message) {
  // A diagnostic must never disturb the caller: every failure drops the line.
  try {
    if (path.empty())
      return LogWriteResult::kDropped;
    std::string bytes;
    const std::u16string line = BuildLine(message);
    bytes.reserve(2 + line.size() * 2);

    CLockedLogFile file;
    const LogWriteResult opened = file.OpenAndLock(platform::Utf16ToUtf8(path));
    if (opened != LogWriteResult::kWritten)
      return opened;
    // Size test, reset and append all happen under the one lock, so no writer
    // ever truncates a line another writer is in the middle of. A file that
    // cannot be emptied is appended to unchanged.
    bool fresh = file.Size() == 0;
    if (!fresh && file.NeedsReset())
      fresh = file.Reset();
    if (fresh) {
      bytes.push_back(static_cast<char>(0xFF));
      bytes.push_back(static_cast<char>(0xFE));
    }
    AppendUtf16Le(bytes, line);
    return file.WriteAll(bytes) ? LogWriteResult::kWritten : LogWriteResult::kDropped;
  } catch (...) {
    return LogWriteResult::kDropped;
  }
}
