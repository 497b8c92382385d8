// The diagnostic log writer: one stamped UTF-16LE line per call.
#pragma once

#include <string>
#include <string_view>

enum class LogWriteResult {
  kWritten,
  kRefused,  // the file cannot be opened for writing: another user's, read-only
  kDropped,  // any other failure
};

// Appends one line for message to the log at path; never reports a failure
// beyond its result. Any thread may call it. It never writes through a link
// at path, and it drops the line after about 1 s when another writer keeps
// the file locked. A file system that cannot lock at all (ENOLCK) gets the
// line without the lock.
LogWriteResult AppendLogLine(const std::u16string& path, std::u16string_view message);
