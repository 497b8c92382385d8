/*
 * Collects every box reply across probe sweeps. CAllEvents asks a fresh CEvents whether each reply
 * would be taken and records each new (box, sender, broadcast) triple. It always returns true, so
 * every window runs to its end, and RunProbeSweeps stops after the first sweep that leaves answers
 * non-empty.
 */
#include "discovery/FindAllQenBoxes.h"

#include <utility>

#include "discovery/FindEvents.h"

namespace {

// Judges each reply as the find procedure does, keeps the boxes and never
// ends the sweep early.
class CAllEvents final : public CUdpClientEvents {
public:
  explicit CAllEvents(std::vector<QENBOX_ANSWER>& answers) : m_answers(answers) {}

  bool OnReply(const std::string& broadcast, const std::string& sender, const std::string& reply) override {
    CEvents one;
    if (one.OnReply(broadcast, sender, reply)) {
      return true;
    }
    for (const QENBOX_ANSWER& known : m_answers) {
      // The same box answering from the same sender through the same broadcast is recorded once,
      // while the same box reached through a second broadcast gets its own entry.
      if (known.box == one.m_box && known.strFrom == sender && known.strVia == broadcast) {
        return true;
      }
    }
    m_answers.push_back(QENBOX_ANSWER{std::move(one.m_box), sender, broadcast, reply});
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
