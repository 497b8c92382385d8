// The reply handler of one probe sweep.
#pragma once

#include <string>

class CUdpClientEvents {
public:
  // Called on the sweep's thread for each datagram read at one broadcast
  // address within its window. broadcast: the address text probed; sender:
  // the datagram's source address (dotted decimal, no port); reply: the bytes
  // up to the first NUL. The texts live only for the call.
  // true = ignored, that address's socket stays open for further datagrams;
  // false = the answer is taken, end the sweep.
  virtual bool OnReply(const std::string& broadcast, const std::string& sender, const std::string& reply) = 0;

protected:
  ~CUdpClientEvents() = default;
};
