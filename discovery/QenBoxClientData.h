// What a reply of the box carries once it is taken. Discovery fills it, the
// finder prints it and the window gets it whole in one queued action, so a new
// member of the reply is added here and is copied member by member nowhere.
// What a reply must carry to be taken, and how the finder prints it, is stated
// for users in docs/man/qenbox-find.1.
#pragma once

#include <string>
#include <tuple>

struct QENBOXCLIENTDATA {
  std::u16string strIPAddress;  // "ip": a dotted-decimal IPv4 address of a LAN host
  std::u16string strIPType;     // "iptype": how the box got it; "static" in any case is a fixed address

  // Every member, for comparing: a member left out here would make two
  // different replies one answer (hence the size check below).
  auto Members() const { return std::tie(strIPAddress, strIPType); }
};

static_assert(sizeof(QENBOXCLIENTDATA) == 2 * sizeof(std::u16string), "add the new member to Members()");

inline bool operator==(const QENBOXCLIENTDATA& a, const QENBOXCLIENTDATA& b) { return a.Members() == b.Members(); }
inline bool operator!=(const QENBOXCLIENTDATA& a, const QENBOXCLIENTDATA& b) { return !(a == b); }
