#include "discovery/WinsockInit.h"

#include "discovery/DiscoveryLog.h"
#include "global/TextUtils.h"
#include "platform/UdpSocket.h"

CWinsockInit::CWinsockInit() {
  const uint32_t error = platform::SocketLibraryStartup();
  if (error != 0) {
    WriteDiscoveryLog(FormatText(u"WSAStartup, error code = %1", IntToText(static_cast<int32_t>(error))));
  }
}

// Also after a failed start-up, as every start is paired with one stop.
CWinsockInit::~CWinsockInit() { platform::SocketLibraryCleanup(); }
