/*
 * Routes discovery log lines. While a CDiscoveryLogHold lives on the calling thread, lines collect
 * in the innermost hold; otherwise they go to the sink if one is set, else to the global log.
 * Holds chain per thread through m_pOuter, and Write() moves lines one level out.
 */
#include "discovery/DiscoveryLog.h"

#include <utility>

#include "global/QenGlobal.h"

namespace {

DiscoveryLogSink& Sink() {
  static DiscoveryLogSink sink;
  return sink;
}

thread_local CDiscoveryLogHold* t_pHold = nullptr;

void WriteThrough(std::u16string_view text) {
  const DiscoveryLogSink& sink = Sink();
  if (sink) {
    sink(text);
    return;
  }
  QenGlobal().WriteLog(text, 0);
}

}  // namespace

void WriteDiscoveryLog(std::u16string_view text) {
  if (t_pHold != nullptr) {
    t_pHold->m_lines.emplace_back(text);
    return;
  }
  WriteThrough(text);
}

// Makes this hold the thread's innermost one, and the destructor restores the outer one, so holds
// must end in reverse order of creation.
CDiscoveryLogHold::CDiscoveryLogHold() : m_pOuter(std::exchange(t_pHold, this)) {}

CDiscoveryLogHold::~CDiscoveryLogHold() { t_pHold = m_pOuter; }

void CDiscoveryLogHold::Write() {
  // Moved out first, so a line written into this hold during the loop below is not added to the
  // list being walked.
  std::vector<std::u16string> lines = std::move(m_lines);
  m_lines.clear();
  for (const std::u16string& line : lines) {
    if (m_pOuter != nullptr) {
      m_pOuter->m_lines.push_back(line);
    } else {
      WriteThrough(line);
    }
  }
}

DiscoveryLogSink SetDiscoveryLogSink(DiscoveryLogSink sink) { return std::exchange(Sink(), std::move(sink)); }
