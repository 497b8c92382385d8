#include "discovery/FindAllQenBoxes.h"

#include "discovery/FindEvents.h"

namespace {

// Judges each reply as the find procedure does, keeps the boxes and never
// ends the sweep early.
class CAllEvents final : public CUdpClientEvents {
public:
  explicit CAllEvents(std::vector<QENBOX_ANSWER>& answers) : m_answers(answers) {}

  bool OnReply(const std::string& broadcast, const std::string& sender, const std::string& reply) override {
    CEvents one;
    if (one.OnReply(broadcast, sender, reply) || one.m_strIPAddress.empty() || one.m_strIPType.empty()) {
      return true;
    }
    for (const QENBOX_ANSWER& known : m_answers) {
      if (known.strIPAddress == one.m_strIPAddress && known.strIPType == one.m_strIPType && known.strFrom == sender &&
          known.strVia == broadcast) {
        return true;
      }
    }
    m_answers.push_back(QENBOX_ANSWER{one.m_strIPAddress, one.m_strIPType, sender, broadcast, reply});
    return true;
  }

  std::vector<QENBOX_ANSWER>& m_answers;
};

}  // namespace

void FindAllQenBoxes(const FIND_SETTINGS& settings, std::vector<QENBOX_ANSWER>& answers) {
  answers.clear();
  CAllEvents events(answers);
  RunProbeSweeps(events, settings, [&answers] { return !answers.empty(); });
}
