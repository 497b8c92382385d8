// The few file-system calls the program makes, on UTF-16 paths.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

bool PathFileExists(const std::u16string& path);
bool IsDirectory(const std::u16string& path);
// Size of a regular file; false when it cannot be read.
bool GetFileSize(const std::u16string& path, uint64_t& size);
// One folder level with the given mode (less the umask); true when it was created.
bool CreateDirectory(const std::u16string& path, uint32_t mode = 0777);
// Whether this process may create files in the folder (access W_OK | X_OK).
bool CanWriteFolder(const std::u16string& path);
bool DeleteFile(const std::u16string& path);
// Reads up to count bytes from the start of the file into buffer; read gets
// how many. false when the file cannot be opened for reading.
bool ReadFileStart(const std::u16string& path, void* buffer, size_t count, size_t& read);
// The canonical absolute form (realpath); empty on failure.
std::u16string GetLongPathName(const std::u16string& path);

// Tries once to take the exclusive lock of an open file (flock): 0 when it is
// taken, else the errno: EWOULDBLOCK while another open file holds it, others
// (ENOLCK on NFS without a lock daemon) when the file system cannot lock.
int TryLockFileExclusive(int fd);
// Test seam: a nonzero errno makes TryLockFileExclusive fail with it without
// trying; 0 restores the real call.
void SetFileLockErrorForTest(int error);

}  // namespace platform
