#include "discovery/FindEvents.h"

#include <json/json.h>

#include "discovery/DiscoveryLog.h"
#include "global/TextCodec.h"
#include "global/TextUtils.h"
#include "platform/UdpSocket.h"

namespace {

// Four decimal parts 0-255 and nothing else; the text later becomes a URL host.
bool IsDottedIpv4(const std::string& text) {
  uint32_t parsed = 0;
  return platform::ParseIpv4(text, parsed);
}

// An address a box on a LAN can have: not "this network" (0.0.0.0/8), not
// loopback, not multicast or above, and not the broadcast address the reply
// came through. Any of those would send the set-ip request, password and all,
// somewhere else than to the box.
bool IsLanHost(const std::string& text, const std::string& broadcast) {
  uint32_t host = 0;
  if (!platform::ParseIpv4(text, host)) {
    return false;
  }
  const uint32_t first = host >> 24;
  if (first == 0 || first == 127 || first >= 224) {
    return false;
  }
  uint32_t via = 0;
  return !platform::ParseIpv4(broadcast, via) || via != host;
}

}  // namespace

bool CEvents::OnReply(const std::string& broadcast, const std::string& sender, const std::string& reply) {
  Json::Value root;
  try {
    // Json::Reader with its default features; newer jsoncpp marks it deprecated.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    Json::Reader reader;
    reader.parse(reply, root);  // only the root's type decides, not the result
#pragma GCC diagnostic pop
  } catch (...) {
    // The reader throws on some hostile texts (e.g. nesting past its limit).
    WriteDiscoveryLog(MultiByteToText(0, reply));
    return true;
  }
  // A null root (not JSON) or a number, text or array root: not a box's reply.
  if (!root.isObject()) {
    return true;
  }

  const Json::Value& ip = root["ip"];
  const Json::Value& ipType = root["iptype"];
  if (!ip.isString()) {
    WriteDiscoveryLog(MultiByteToText(0, reply));
    WriteDiscoveryLog(u"no ip field");
    // Another host's object: logged, but the box may still answer.
    return true;
  }
  if (!ipType.isString()) {
    WriteDiscoveryLog(MultiByteToText(0, reply));
    WriteDiscoveryLog(u"no iptype field");
    return true;
  }
  const std::string ipText = ip.asString();
  if (!IsDottedIpv4(ipText)) {
    WriteDiscoveryLog(MultiByteToText(0, reply));
    WriteDiscoveryLog(u"ip field is not an IPv4 address");
    return true;
  }
  if (!IsLanHost(ipText, broadcast)) {
    WriteDiscoveryLog(MultiByteToText(0, reply));
    WriteDiscoveryLog(u"ip field is not a host address");
    return true;
  }
  // An empty type would leave the window searching for good; a type that
  // starts with an escaped NUL decodes to an empty text too.
  const std::u16string strType = MultiByteToText(0, ipType.asString());
  if (strType.empty()) {
    WriteDiscoveryLog(MultiByteToText(0, reply));
    WriteDiscoveryLog(u"iptype field is empty");
    return true;
  }

  const std::u16string strIP = MultiByteToText(0, ipText);
  const std::u16string strSender = MultiByteToText(0, sender);
  if (strIP != strSender) {
    WriteDiscoveryLog(FormatText(u"address is not match: %1, %2", strSender, strIP));
  }
  m_box.strIPAddress = strIP;
  m_box.strIPType = strType;
  return false;
}
