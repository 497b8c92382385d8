// Every box on the networks, for the command-line finder's --all.
#pragma once

#include <string>
#include <vector>

#include "discovery/FindQenBoxClient.h"

struct QENBOX_ANSWER {
  QENBOXCLIENTDATA box;  // what the reply carries
  std::string strFrom;   // the datagram's source address
  std::string strVia;    // the broadcast address it answered
  std::string strReply;  // the reply text
};

// Sweeps as FindQenBoxClient does, but each sweep waits out every address's
// window and keeps every reply that FindQenBoxClient would take, each (box,
// from, via) once, in the order read. Ends after the first sweep with at least
// one box, or after the sweep limit with none. answers grows while the sweeps
// run, so settings.onSweep may read it.
// Blocks: call it on a worker thread or from a tool.
void FindAllQenBoxes(const FIND_SETTINGS& settings, std::vector<QENBOX_ANSWER>& answers);
