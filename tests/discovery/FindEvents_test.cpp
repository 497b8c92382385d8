/*
 * Checks how CEvents::OnReply judges one discovery reply: whether it is ignored so the sweep goes
 * on, what lands in m_box, and which lines reach the discovery log. A table of rows drives the
 * main test, with a placeholder standing for the reply text in expected log lines. A fixture pins
 * the ANSI code page around every test, because reply bytes are decoded with it. Two more tests
 * reuse one handler across several replies and vary the code page.
 */
#include "discovery/FindEvents.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "discovery/DiscoveryLog.h"
#include "platform/Locale.h"
#include "platform/Utf.h"

namespace {

// One case. Ignored rows expect empty ip and type, so an ignored reply must leave m_box as it was.
struct Row {
  const char* name;
  std::string sender;
  std::string reply;
  bool verdict;  // true = ignored, the sweep goes on
  std::u16string ip;
  std::u16string type;
  std::vector<std::u16string> log;  // u"<reply>" stands for the reply text
};

// In the test, this placeholder is replaced by the row's reply converted to UTF-16. Rows can then
// name the logged reply without repeating it, as with the 1023-bracket text.
constexpr char16_t kReplyText[] = u"<reply>";
// Shared by rows whose ip is dotted-decimal IPv4 but falls in a block that is not a host address,
// such as loopback, multicast or a broadcast.
constexpr char16_t kNoHost[] = u"ip field is not a host address";

// The sender in the first row equals this ip, so the reply is taken and nothing is logged.
const std::string kBoxReply = R"({"ip":"192.168.1.20","iptype":"static"})";

// Built at run time because deepArray and kBoxReply plus trailing text are std::string values.
std::vector<Row> Rows() {
  // 1023 unclosed brackets. Its row expects only the reply itself to be logged and the reply
  // ignored, with no field message after it.
  const std::string deepArray(1023, '[');
  // Patterns in the rows: texts that are not JSON, and roots that are not objects, are ignored
  // with no log line. Objects with a bad member log the reply and then the reason. A sender that
  // differs from ip is still taken, but it logs a mismatch line.
  return {
      // The reply's edge cases; a member missing or of another type is
      // logged and ignored, so a stranger's object does not end the search.
      {"static box from its own address", "192.168.1.20", kBoxReply, false, u"192.168.1.20", u"static", {}},
      {"sender differs from ip",
       "192.168.1.21",
       kBoxReply,
       false,
       u"192.168.1.20",
       u"static",
       {u"address is not match: 192.168.1.21, 192.168.1.20"}},
      {"only ip", "192.168.1.20", R"({"ip":"192.168.1.20"})", true, u"", u"", {kReplyText, u"no iptype field"}},
      {"ip is a number",
       "192.168.1.20",
       R"({"ip":20,"iptype":"static"})",
       true,
       u"",
       u"",
       {kReplyText, u"no ip field"}},
      {"not JSON", "192.168.1.20", "hello", true, u"", u"", {}},
      {"iptype in capitals unchanged",
       "192.168.1.20",
       R"({"ip":"192.168.1.20","iptype":"STATIC"})",
       false,
       u"192.168.1.20",
       u"STATIC",
       {}},
      // Around them.
      {"dhcp, other members ignored",
       "192.0.2.20",
       R"({"name":"box","ip":"192.0.2.20","iptype":"dhcp","port":80})",
       false,
       u"192.0.2.20",
       u"dhcp",
       {}},
      {"no members", "192.168.1.20", "{}", true, u"", u"", {kReplyText, u"no ip field"}},
      {"iptype is a number",
       "192.168.1.20",
       R"({"ip":"192.168.1.20","iptype":1})",
       true,
       u"",
       u"",
       {kReplyText, u"no iptype field"}},
      {"empty reply", "192.168.1.20", "", true, u"", u"", {}},
      // The parser's own verdict does not count: trailing text still gives an object.
      {"trailing text after the object", "192.168.1.20", kBoxReply + " tail", false, u"192.168.1.20", u"static", {}},
      // "ip" must be dotted-decimal IPv4 before anyone pastes it into a URL.
      {"ip with three parts",
       "192.168.1.20",
       R"({"ip":"192.168.1","iptype":"static"})",
       true,
       u"",
       u"",
       {kReplyText, u"ip field is not an IPv4 address"}},
      {"ip part above 255",
       "192.168.1.20",
       R"({"ip":"192.168.1.256","iptype":"static"})",
       true,
       u"",
       u"",
       {kReplyText, u"ip field is not an IPv4 address"}},
      {"ip is a host name",
       "192.168.1.20",
       R"({"ip":"box.local/x","iptype":"static"})",
       true,
       u"",
       u"",
       {kReplyText, u"ip field is not an IPv4 address"}},
      {"ip with a blank",
       "192.168.1.20",
       R"({"ip":" 192.168.1.20","iptype":"static"})",
       true,
       u"",
       u"",
       {kReplyText, u"ip field is not an IPv4 address"}},
      {"ip with a NUL inside",
       "192.168.1.20",
       R"({"ip":"192.168.1.20\u0000@evil","iptype":"static"})",
       true,
       u"",
       u"",
       {kReplyText, u"ip field is not an IPv4 address"}},
      {"ip is IPv6",
       "192.168.1.20",
       R"({"ip":"::1","iptype":"static"})",
       true,
       u"",
       u"",
       {kReplyText, u"ip field is not an IPv4 address"}},
      {"ip empty",
       "192.168.1.20",
       R"({"ip":"","iptype":"static"})",
       true,
       u"",
       u"",
       {kReplyText, u"ip field is not an IPv4 address"}},
      // Replies the box could not have sent: the search goes on.
      {"iptype empty",
       "192.168.1.20",
       R"({"ip":"192.168.1.20","iptype":""})",
       true,
       u"",
       u"",
       {kReplyText, u"iptype field is empty"}},
      {"iptype starts with a NUL",
       "192.168.1.20",
       R"({"ip":"192.168.1.20","iptype":"\u0000static"})",
       true,
       u"",
       u"",
       {kReplyText, u"iptype field is empty"}},
      {"ip this host", "192.168.1.20", R"({"ip":"0.0.0.0","iptype":"static"})", true, u"", u"", {kReplyText, kNoHost}},
      {"ip in 0/8", "192.168.1.20", R"({"ip":"0.1.2.3","iptype":"static"})", true, u"", u"", {kReplyText, kNoHost}},
      {"ip loopback", "192.168.1.20", R"({"ip":"127.0.0.1","iptype":"static"})", true, u"", u"", {kReplyText, kNoHost}},
      {"ip loopback, other",
       "192.168.1.20",
       R"({"ip":"127.9.9.9","iptype":"dhcp"})",
       true,
       u"",
       u"",
       {kReplyText, kNoHost}},
      {"ip multicast",
       "192.168.1.20",
       R"({"ip":"224.0.0.1","iptype":"static"})",
       true,
       u"",
       u"",
       {kReplyText, kNoHost}},
      {"ip reserved", "192.168.1.20", R"({"ip":"240.0.0.1","iptype":"static"})", true, u"", u"", {kReplyText, kNoHost}},
      {"ip limited broadcast",
       "192.168.1.20",
       R"({"ip":"255.255.255.255","iptype":"static"})",
       true,
       u"",
       u"",
       {kReplyText, kNoHost}},
      {"ip the broadcast it came through",
       "192.168.1.20",
       R"({"ip":"192.168.1.255","iptype":"static"})",
       true,
       u"",
       u"",
       {kReplyText, kNoHost}},
      // Around them: the last addresses below the excluded blocks are hosts.
      {"ip 1.0.0.1", "1.0.0.1", R"({"ip":"1.0.0.1","iptype":"static"})", false, u"1.0.0.1", u"static", {}},
      {"ip 126.255.255.254",
       "126.255.255.254",
       R"({"ip":"126.255.255.254","iptype":"static"})",
       false,
       u"126.255.255.254",
       u"static",
       {}},
      {"ip 223.255.255.254",
       "223.255.255.254",
       R"({"ip":"223.255.255.254","iptype":"static"})",
       false,
       u"223.255.255.254",
       u"static",
       {}},
      {"ip another network's broadcast",
       "10.0.0.255",
       R"({"ip":"10.0.0.255","iptype":"static"})",
       false,
       u"10.0.0.255",
       u"static",
       {}},
      {"iptype a blank", "192.168.1.20", R"({"ip":"192.168.1.20","iptype":" "})", false, u"192.168.1.20", u" ", {}},
      {"iptype beyond ASCII",
       "192.168.1.20",
       "{\"ip\":\"192.168.1.20\",\"iptype\":\"\xe5\x9b\xba\xe5\xae\x9a\"}",
       false,
       u"192.168.1.20",
       u"\u56fa\u5b9a",
       {}},
      {"ignored reply beyond ASCII is logged as text",
       "192.168.1.20",
       "{\"ip\":\"\xe5\x9b\xba\",\"iptype\":\"static\"}",
       true,
       u"",
       u"",
       {kReplyText, u"ip field is not an IPv4 address"}},
      // Roots other than an object, and texts the reader throws on.
      {"number root", "192.168.1.20", "20", true, u"", u"", {}},
      {"text root", "192.168.1.20", R"("192.168.1.20")", true, u"", u"", {}},
      {"array root", "192.168.1.20", R"([{"ip":"192.168.1.20","iptype":"static"}])", true, u"", u"", {}},
      {"nesting past the reader's limit", "192.168.1.20", deepArray, true, u"", u"", {kReplyText}},
  };
}

// Reply texts are decoded with the ANSI code page; the tests pin it, so that
// they do not pass or fail with the machine's locale.
class CEventsOnReply : public ::testing::Test {
protected:
  // SetUp runs before each test, so every test starts from the same code page even though the last
  // test changes it row by row. TearDown calls SetACPForTest with 0.
  void SetUp() override { platform::SetACPForTest(65001); }
  void TearDown() override { platform::SetACPForTest(0); }
};

TEST_F(CEventsOnReply, VerdictResultAndLogFollowTheReply) {
  for (const Row& row : Rows()) {
    SCOPED_TRACE(row.name);
    std::vector<std::u16string> lines;
    // The sink writes into this row's local vector, so each row starts with an empty log.
    SetDiscoveryLogSink([&lines](std::u16string_view text) { lines.emplace_back(text); });
    // A new handler for each row, so m_box starts empty.
    CEvents events;
    const bool verdict = events.OnReply("192.168.1.255", row.sender, row.reply);
    // Cleared before the checks, because the sink holds a reference to lines, which goes out of
    // scope at the end of this iteration.
    SetDiscoveryLogSink({});

    EXPECT_EQ(row.verdict, verdict);
    EXPECT_EQ(row.ip, events.m_box.strIPAddress);
    EXPECT_EQ(row.type, events.m_box.strIPType);
    std::vector<std::u16string> expected = row.log;
    // Only exact placeholder lines are replaced. Other lines are compared as written.
    for (std::u16string& line : expected) {
      if (line == kReplyText) {
        line = platform::Utf8ToUtf16(row.reply);
      }
    }
    EXPECT_EQ(expected, lines);
  }
}

// One handler serves the whole search: ignored replies leave it empty, and the
// first reply it takes fills it.
TEST_F(CEventsOnReply, IgnoredRepliesLeaveTheHandlerReadyForTheNextAddress) {
  // A sink that drops every line keeps the log of the ignored replies out of this test.
  SetDiscoveryLogSink([](std::u16string_view) {});
  CEvents events;
  // Three ignored replies from one sender: text that is not JSON, an ip that is not IPv4, and an
  // object with no members. Each returns true and leaves m_box empty.
  EXPECT_TRUE(events.OnReply("10.0.0.255", "10.0.0.5", "hello"));
  EXPECT_TRUE(events.OnReply("10.0.0.255", "10.0.0.5", R"({"ip":"nope","iptype":"static"})"));
  EXPECT_TRUE(events.OnReply("10.0.0.255", "10.0.0.5", "{}"));
  EXPECT_TRUE(events.m_box.strIPAddress.empty());
  // The first reply taken, from another broadcast address, returns false and fills m_box, even
  // after the earlier ignored calls on the same handler.
  EXPECT_FALSE(events.OnReply("192.0.2.255", "192.0.2.20", R"({"ip":"192.0.2.20","iptype":"dhcp"})"));
  SetDiscoveryLogSink({});
  EXPECT_EQ(u"192.0.2.20", events.m_box.strIPAddress);
  EXPECT_EQ(u"dhcp", events.m_box.strIPType);
}

// The same bytes read under another code page give another text: the
// machine's code page decides, as it does for every 8-bit text from the LAN.
TEST_F(CEventsOnReply, TypeIsDecodedWithTheAnsiCodePage) {
  // The first two rows expect the same text from different bytes, each under its own code page.
  // The third reads the first row's bytes under the second row's code page and expects a different
  // text.
  const struct {
    uint32_t codePage;
    std::string type;  // the bytes of "iptype"
    std::u16string expected;
  } kRows[] = {
      {65001, "\xe5\x9b\xba\xe5\xae\x9a", u"\u56fa\u5b9a"},
      {936, "\xb9\xcc\xb6\xa8", u"\u56fa\u5b9a"},
      {936, "\xe5\x9b\xba\xe5\xae\x9a", u"\u9365\u54c4\u757e"},
  };
  for (const auto& row : kRows) {
    SCOPED_TRACE(std::to_string(row.codePage) + " " + row.type);
    // This overrides the page SetUp pinned, for this row only.
    platform::SetACPForTest(row.codePage);
    CEvents events;
    // The reply is built around the row's raw bytes. Its ip matches the sender, so it is taken and
    // only the type's decoding varies.
    EXPECT_FALSE(events.OnReply("192.0.2.255", "192.0.2.20", R"({"ip":"192.0.2.20","iptype":")" + row.type + "\"}"));
    EXPECT_EQ(row.expected, events.m_box.strIPType);
  }
}

}  // namespace
