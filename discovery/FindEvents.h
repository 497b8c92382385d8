// The find procedure's reply handler: reads the box's JSON reply.
#pragma once

#include <string>

#include "discovery/UdpClientEvents.h"

class CEvents final : public CUdpClientEvents {
public:
  // Takes a reply that parses to a JSON object with the strings "ip" (a
  // dotted-decimal IPv4 address) and "iptype", keeping both; ignores every
  // other reply (not a JSON object, one the JSON reader throws on, a missing
  // or non-string member, an "ip" that is not IPv4), so a stranger's answer
  // does not end the search.
  bool OnReply(const std::string& broadcast, const std::string& sender, const std::string& reply) override;

  std::u16string m_strIPAddress;
  std::u16string m_strIPType;
};
