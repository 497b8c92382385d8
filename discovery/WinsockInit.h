// Holds the socket library for one sweep: started in the constructor, stopped
// in the destructor. A start-up that fails writes "WSAStartup, error code = %1"
// and the sweep runs regardless (its sockets then fail). Linux has no library
// to start, so the line never appears there.
#pragma once

class CWinsockInit {
public:
  CWinsockInit();
  ~CWinsockInit();
  CWinsockInit(const CWinsockInit&) = delete;
  CWinsockInit& operator=(const CWinsockInit&) = delete;
};
