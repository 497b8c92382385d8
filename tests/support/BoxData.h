#pragma once

#include <string>
#include <utility>

#include "discovery/QenBoxClientData.h"

namespace tests {

// A reply's record with these two members and every other one empty. Set by
// name, so a member added to the record trips no test's initialiser.
inline QENBOXCLIENTDATA BoxData(std::u16string ip, std::u16string type) {
  QENBOXCLIENTDATA box;
  box.strIPAddress = std::move(ip);
  box.strIPType = std::move(type);
  return box;
}

}  // namespace tests
