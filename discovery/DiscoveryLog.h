// Where discovery writes its diagnostics: QenGlobal().WriteLog(text, 0).
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

void WriteDiscoveryLog(std::u16string_view text);

// Tests catch the lines here; an empty sink restores the global log.
// Not synchronised: set it only while no discovery runs on another thread.
using DiscoveryLogSink = std::function<void(std::u16string_view text)>;
DiscoveryLogSink SetDiscoveryLogSink(DiscoveryLogSink sink);

// While one lives on a thread, the discovery lines written on that thread are
// held in it instead of written. Write() writes them; the destructor drops
// what is left. One at a time per thread.
class CDiscoveryLogHold {
public:
  CDiscoveryLogHold();
  ~CDiscoveryLogHold();
  CDiscoveryLogHold(const CDiscoveryLogHold&) = delete;
  CDiscoveryLogHold& operator=(const CDiscoveryLogHold&) = delete;

  bool Empty() const { return m_lines.empty(); }
  // Writes the held lines (past this hold) and forgets them.
  void Write();

private:
  std::vector<std::u16string> m_lines;
  CDiscoveryLogHold* m_pOuter = nullptr;
  friend void WriteDiscoveryLog(std::u16string_view text);
};
