#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "global/LogPlace.h"
#include "global/PathUtils.h"
#include "tests/support/LogReader.h"
#include "tests/support/U8.h"

namespace tests {

// Sends this process's log lines (WriteLog) to a "QenBoxClient.log" in a
// fresh folder of its own for one scope, so that a test reads only its own
// lines and never the log that other test programs share. The folder goes
// with the scope; the log path that was set before comes back.
class ScopedLogPath {
public:
  ScopedLogPath() {
    std::string pattern = U8(GetTempFolder()) + "qen_testlog_XXXXXX";
    if (mkdtemp(pattern.data()) != nullptr) {
      m_folder = pattern;
      m_path = m_folder + "/QenBoxClient.log";
    }
    // Without a folder the lines go nowhere rather than into the shared log.
    m_previous = SetLogFilePathForTest(U16(m_path.empty() ? "/nonexistent/QenBoxClient.log" : m_path));
  }
  ~ScopedLogPath() {
    SetLogFilePathForTest(m_previous);
    if (m_folder.empty())
      return;
    unlink(m_path.c_str());
    rmdir(m_folder.c_str());
  }
  ScopedLogPath(const ScopedLogPath&) = delete;
  ScopedLogPath& operator=(const ScopedLogPath&) = delete;

  const std::string& Path() const { return m_path; }
  // The messages logged so far, as UTF-8.
  std::vector<std::string> Messages() const { return ReadLogMessages(m_path); }

private:
  std::string m_folder;
  std::string m_path;
  std::u16string m_previous;
};

}  // namespace tests
