// The find procedure's reply handler: reads the box's JSON reply.
#pragma once

#include <string>

#include "discovery/QenBoxClientData.h"
#include "discovery/UdpClientEvents.h"

class CEvents final : public CUdpClientEvents {
public:
  // Takes a reply that meets the rules of docs/man/qenbox-find.1, keeping what
  // it carries in m_box; logs and ignores any other (also one the JSON reader
  // throws on), so a stranger's answer does not end the search.
  bool OnReply(const std::string& broadcast, const std::string& sender, const std::string& reply) override;

  QENBOXCLIENTDATA m_box;  // empty until a reply is taken
};
