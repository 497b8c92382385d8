// A file opened for appending under its exclusive lock, as the log writes it.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

enum class LockedOpenResult {
  kOpened,
  kRefused,  // the file cannot be opened for writing: another user's, read-only
  kDropped,  // any other failure, or the lock stayed taken until the wait ended
};

class LockedAppendFile {
public:
  LockedAppendFile() = default;
  // Closing the file also drops the lock.
  ~LockedAppendFile();
  LockedAppendFile(const LockedAppendFile&) = delete;
  LockedAppendFile& operator=(const LockedAppendFile&) = delete;

  // Opens (creating) the regular file at path and takes its exclusive lock,
  // waiting at most wait for another writer. A link at the path (symbolic, or
  // a second name of the file) is never written through: the name is
  // removed and a fresh file made in its place. A file system that cannot
  // lock at all gets the file without the lock.
  LockedOpenResult OpenAndLock(const std::u16string& path, std::chrono::milliseconds wait);

  // The size when the lock was taken, as changed by Truncate since.
  uint64_t Size() const { return m_size; }
  // Reads count bytes from the start; false when fewer are there.
  bool ReadHead(void* buffer, size_t count) const;
  // Cuts the file to size bytes in place (the file every writer locks stays).
  bool Truncate(uint64_t size);
  // Appends the bytes whole or not at all: a write cut short is cut back off.
  bool AppendAll(const std::string& bytes);

private:
  int m_fd = -1;  // a C runtime descriptor on Windows
  uint64_t m_size = 0;
};

}  // namespace platform
