#include "global/LogFile.h"

#include <chrono>
#include <cstdint>
#include <string>

#include "global/NeverDestroyed.h"
#include "global/PathUtils.h"
#include "global/TimeUtils.h"
#include "platform/LocalTime.h"
#include "platform/LockedAppendFile.h"
#include "platform/Process.h"
#include "queue/SyncObjects.h"

namespace {

constexpr uint64_t kMaxLogSize = 1048576;
constexpr size_t kMaxTimeStampLength = 259;
// A writer that holds the lock longer (a stopped process) costs each caller
// at most this long; the line is then dropped, as an unopenable file's is.
constexpr std::chrono::milliseconds kLockWait(1000);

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

// The same test as QueryFileSize/DetectFileBom, on the locked file: a file of
// 3 bytes or fewer counts as having no mark. An odd byte count would put
// every later line out of step by one byte, so it counts too.
bool NeedsReset(const platform::LockedAppendFile& file) {
  if (file.Size() > kMaxLogSize || file.Size() <= 3 || file.Size() % 2 != 0)
    return true;
  unsigned char head[2] = {0, 0};
  if (!file.ReadHead(head, sizeof(head)))
    return true;
  return head[0] != 0xFF || head[1] != 0xFE;
}

}  // namespace

LogWriteResult AppendLogLine(const std::u16string& path, std::u16string_view message) {
  // A diagnostic must never disturb the caller: every failure drops the line.
  try {
    if (path.empty())
      return LogWriteResult::kDropped;
    std::string bytes;
    const std::u16string line = BuildLine(message);
    bytes.reserve(2 + line.size() * 2);

    platform::LockedAppendFile file;
    switch (file.OpenAndLock(path, kLockWait)) {
      case platform::LockedOpenResult::kOpened:
        break;
      case platform::LockedOpenResult::kRefused:
        return LogWriteResult::kRefused;
      case platform::LockedOpenResult::kDropped:
        return LogWriteResult::kDropped;
    }
    // Size test, reset and append all happen under the one lock, so no writer
    // ever truncates a line another writer is in the middle of. A file that
    // cannot be emptied is appended to unchanged.
    bool fresh = file.Size() == 0;
    if (!fresh && NeedsReset(file))
      fresh = file.Truncate(0);
    if (fresh) {
      bytes.push_back(static_cast<char>(0xFF));
      bytes.push_back(static_cast<char>(0xFE));
    }
    AppendUtf16Le(bytes, line);
    return file.AppendAll(bytes) ? LogWriteResult::kWritten : LogWriteResult::kDropped;
  } catch (...) {
    return LogWriteResult::kDropped;
  }
}
