/*
 * Runs ExecuteConfigIPCore against the qenbox-sim child process. It checks the ok flag, the return
 * code, the message and the logged lines for each way an exchange can fail or succeed. It also
 * checks that awkward password and gateway values reach the simulator's own form parser unchanged.
 * Exchange is the one driver: it starts the simulator, points the module at its port with
 * SetConfigIPPort, captures the log, and sets the port back to 0 afterwards. The simulator's log,
 * read after it stops, counts the set-ip requests it received.
 */
#include "http/ConfigIP.h"

#include <json/json.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tests/http/HttpTestSupport.h"

namespace {

using httptest::Simulator;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using tests::U8;

// kPath appears in every failure line that names the request, so the expected texts below are
// built from it.
const std::string kPath = "/manage_console/set-ip";
const std::string kCantSend = "Can't send config request to " + kPath;
// The engine's lines of a failed request, after the line of the step that failed.
const std::vector<std::string> kReadFailed = {"Failed to call QenHttpReadResponse()!",
                                              "Failed to send request: " + kPath, "SendRequest failed: " + kPath};
// kDataFailed is the engine's tail when sending fails, unlike kReadFailed, which follows a failure
// while reading the reply.
const std::vector<std::string> kDataFailed = {"Failed to call data.SendRequest()!", "Failed to send request: " + kPath,
                                              "SendRequest failed: " + kPath};

// Joins first, then and last in that order. First is taken by value and reused as the result. For
// example, Lines({"StreamWrite failed"}, kReadFailed, {"HTTP/1.1 200 OK "}) gives five prefixes:
// the step's line, the engine's three, and the header block.
std::vector<std::string> Lines(std::vector<std::string> first, const std::vector<std::string>& then,
                               std::vector<std::string> last = {}) {
  first.insert(first.end(), then.begin(), then.end());
  first.insert(first.end(), last.begin(), last.end());
  return first;
}

CONFIG_IP_DATA DefaultData() {
  return CONFIG_IP_DATA{u"127.0.0.1", u"admin", u"admin", u"192.0.2.30", u"255.255.255.0", u""};
}

// Everything one exchange produced. Code stays 0 unless the box's JSON reply was read far enough
// to give a return code.
struct Result {
  bool ok = false;
  int32_t code = 0;
  std::string message;
  std::vector<std::string> log;
  std::string simLog;
};

// Runs one exchange against a simulator started with args (none when
// startSimulator is false: then nothing listens on the port).
Result Exchange(const std::vector<std::string>& args, CONFIG_IP_DATA data = DefaultData(), bool startSimulator = true) {
  Result result;
  std::unique_ptr<Simulator> sim;
  // The port comes from FreePort even without a simulator, so "nothing listens" reaches a port
  // with no listener.
  uint16_t port = tests::FreePort();
  if (startSimulator) {
    sim = std::make_unique<Simulator>(args);
    // EXPECT rather than ASSERT lets the exchange still run, so the row's own checks also report
    // the failure.
    EXPECT_TRUE(sim->Running()) << "qenbox-sim did not start: " << httptest::SimulatorPath();
    port = sim->Port();
  }
  // The port is set before the call and set back to 0 right after, so one exchange's port does not
  // carry over into the next row.
  SetConfigIPPort(port);
  // Created after the port is set and read before it leaves scope, so it holds only the lines
  // logged during ExecuteConfigIPCore.
  tests::ScopedLogPath log;
  std::u16string message;
  result.ok = ExecuteConfigIPCore(data, result.code, message);
  SetConfigIPPort(0);
  result.message = U8(message);
  result.log = log.Messages();
  // Stop terminates and reaps the simulator first, so its log is complete when the request lines
  // are counted.
  if (sim)
    result.simLog = sim->Stop();
  return result;
}

// Writes two lower-case hex digits per byte, high nibble first; byte 0xC3 becomes "c3". Bytes that
// are not valid UTF-8 reach the simulator this way, through --http-body-hex.
std::string Hex(const std::string& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

TEST(ExecuteConfigIPCore, EveryRowOfTheFailureTable) {
  // "密码错误" (wrong password) in GB2312.
  const std::string gbMessage = "\xC3\xDC\xC2\xEB\xB4\xED\xCE\xF3";
  // The body is sent as GB2312 bytes with a gb2312 charset. The row expects the UTF-8 bytes of the
  // same text, so the code under test must convert by the declared charset.
  const std::string gbBody = "{\"return_code\":3900,\"return_message\":\"" + gbMessage + "\"}";
  // Nesting 5000 levels deep is sent as the whole body; the row expects it to end in the same
  // "Can't parse response" path as other bad JSON.
  const std::string deep(5000, '[');
  struct Row {
    const char* name;
    std::vector<std::string> args;
    bool startSimulator;
    const char16_t* user;
    bool ok;
    int32_t code;
    std::string message;
    std::vector<std::string> logPrefixes;
    // Most rows expect one request; "nothing listens" expects 0 and the 407 row expects 3.
    int requests = 1;  // set-ip requests the box sees
  };
  // Only well-formed JSON with an integer return_code that fits in 32 bits stores a code. 200.0,
  // 2e2 and 3000000000 all count as not an integer. A header block over 10240 bytes drops the
  // header line from the log, and a body over 1 MiB fails with StreamWrite. A reply the box
  // refused keeps its code and message, returns false and logs "Can't change ip address of
  // qenbox".
  const Row rows[] = {
      // The step that failed logs its line, the engine its own, then the
      // exchange logs the header block when there is one.
      {"nothing listens",
       {},
       false,
       u"admin",
       false,
       0,
       kCantSend,
       Lines({"HttpSendRequest failed: 12029, "}, kDataFailed),
       0},
      {"status 500",
       {"--http-status", "500"},
       true,
       u"admin",
       false,
       0,
       kCantSend,
       Lines({}, kReadFailed, {"HTTP/1.1 500 Internal Server Error "})},
      {"status 500 with a header block over 10240 bytes",
       {"--http-status", "500", "--http-header-bytes", "6000"},
       true,
       u"admin",
       false,
       0,
       kCantSend,
       kReadFailed},
      {"407 three times",
       {"--http-407"},
       true,
       u"admin",
       false,
       0,
       kCantSend,
       {"Set proxy user name: ", "No proxy password", "Set proxy user name: ", "No proxy password",
        "Set proxy user name: ", "No proxy password", "Failed to send request: " + kPath,
        "SendRequest failed: " + kPath},
       3},
      {"dropped mid-body",
       {"--http-drop"},
       true,
       u"admin",
       false,
       0,
       kCantSend,
       Lines({"GetLastError()=12030", "InternetGetLastResponseInfo=12030, ", "InternetReadFile failed"}, kReadFailed,
             {"HTTP/1.1 200 OK "})},
      {"body over 1 MiB",
       {"--http-body-bytes", "1100000"},
       true,
       u"admin",
       false,
       0,
       kCantSend,
       Lines({"StreamWrite failed"}, kReadFailed, {"HTTP/1.1 200 OK "})},
      {"HTML page with 200",
       {"--http-body", "<html><body>Busy</body></html>", "--http-content-type", "text/html"},
       true,
       u"admin",
       false,
       0,
       "Can't parse response: <html><body>Busy</body></html>",
       {}},
      {"not JSON",
       {"--http-body", "return_code=200"},
       true,
       u"admin",
       false,
       0,
       "Can't parse response: return_code=200",
       {}},
      {"empty body", {"--http-body", ""}, true, u"admin", false, 0, "Can't parse response: ", {}},
      {"nesting that makes the parser throw",
       {"--http-body", deep},
       true,
       u"admin",
       false,
       0,
       "Can't parse response: " + deep,
       {}},
      {"return_code as a string",
       {"--http-body", R"({"return_code":"200","return_message":"OK"})"},
       true,
       u"admin",
       false,
       0,
       R"(Return code is not integer: {"return_code":"200","return_message":"OK"})",
       {}},
      {"return_code 200.0",
       {"--http-body", R"({"return_code":200.0,"return_message":"OK"})"},
       true,
       u"admin",
       false,
       0,
       R"(Return code is not integer: {"return_code":200.0,"return_message":"OK"})",
       {}},
      {"return_code 2e2",
       {"--http-body", R"({"return_code":2e2,"return_message":"OK"})"},
       true,
       u"admin",
       false,
       0,
       R"(Return code is not integer: {"return_code":2e2,"return_message":"OK"})",
       {}},
      {"return_code beyond 32 bits",
       {"--http-body", R"({"return_code":3000000000,"return_message":"OK"})"},
       true,
       u"admin",
       false,
       0,
       R"(Return code is not integer: {"return_code":3000000000,"return_message":"OK"})",
       {}},
      {"no return_code, no return_message",
       {"--http-body", "{}"},
       true,
       u"admin",
       false,
       0,
       "Return code is not integer: {}",
       {}},
      {"array root",
       {"--http-body", R"([200,"OK"])"},
       true,
       u"admin",
       false,
       0,
       R"(Return code is not integer: [200,"OK"])",
       {}},
      {"number root", {"--http-body", "200"}, true, u"admin", false, 0, "Return code is not integer: 200", {}},
      {"string root", {"--http-body", R"("OK")"}, true, u"admin", false, 0, R"(Return code is not integer: "OK")", {}},
      {"null root", {"--http-body", "null"}, true, u"admin", false, 0, "Return code is not integer: null", {}},
      {"return_message missing",
       {"--http-body", R"({"return_code":200})"},
       true,
       u"admin",
       false,
       0,
       R"(Return message is not string: {"return_code":200})",
       {}},
      {"return_message a number",
       {"--http-body", R"({"return_code":3802,"return_message":5})"},
       true,
       u"admin",
       false,
       0,
       R"(Return message is not string: {"return_code":3802,"return_message":5})",
       {}},
      {"accepted", {}, true, u"admin", true, 200, "OK", {}},
      {"header block over 10240 bytes: no type, still 200",
       {"--http-header-bytes", "6000"},
       true,
       u"admin",
       true,
       200,
       "OK",
       {}},
      {"wrong password",
       {"--password", "secret"},
       true,
       u"admin",
       false,
       3802,
       "Wrong password",
       {"Can't change ip address of qenbox: Wrong password"}},
      {"wrong user name",
       {},
       true,
       u"root",
       false,
       3801,
       "Wrong user name",
       {"Can't change ip address of qenbox: Wrong user name"}},
      {"non-ASCII message in UTF-8",
       {"--http-body",
        "{\"return_code\":3900,\"return_message\":\"\xE5\xAF\x86\xE7\xA0\x81\xE9\x94\x99\xE8\xAF\xAF \xC3\xA9\"}",
        "--http-content-type", "application/json; charset=utf-8"},
       true,
       u"admin",
       false,
       3900,
       "\xE5\xAF\x86\xE7\xA0\x81\xE9\x94\x99\xE8\xAF\xAF \xC3\xA9",
       {"Can't change ip address of qenbox: \xE5\xAF\x86\xE7\xA0\x81\xE9\x94\x99\xE8\xAF\xAF \xC3\xA9"}},
      {"non-ASCII message in GB2312",
       {"--http-body-hex", Hex(gbBody), "--http-content-type", "application/json; charset=gb2312"},
       true,
       u"admin",
       false,
       3900,
       "\xE5\xAF\x86\xE7\xA0\x81\xE9\x94\x99\xE8\xAF\xAF",
       {"Can't change ip address of qenbox: \xE5\xAF\x86\xE7\xA0\x81\xE9\x94\x99\xE8\xAF\xAF"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    CONFIG_IP_DATA data = DefaultData();
    // Only the user name varies per row; "root" is the one row that makes the simulator answer
    // 3801.
    data.strUserName = row.user;
    Result result = Exchange(row.args, data, row.startSimulator);
    EXPECT_EQ(result.ok, row.ok);
    EXPECT_EQ(result.code, row.code);
    EXPECT_EQ(result.message, row.message);
    // ASSERT stops at a wrong count, so the index loop below never reads past either vector.
    ASSERT_EQ(result.log.size(), row.logPrefixes.size()) << ::testing::PrintToString(result.log);
    for (size_t i = 0; i < result.log.size(); ++i) {
      // An empty prefix demands an exactly empty line, because StartsWith("") would match any
      // line.
      if (row.logPrefixes[i].empty())
        EXPECT_EQ(result.log[i], "");
      else
        EXPECT_THAT(result.log[i], StartsWith(row.logPrefixes[i]));
    }
    // A line counts only when it holds both "set-ip request #" and " from "; the bool adds 0 or 1.
    int requests = 0;
    std::istringstream simLines(result.simLog);
    for (std::string line; std::getline(simLines, line);)
      requests += line.find("set-ip request #") != std::string::npos && line.find(" from ") != std::string::npos;
    EXPECT_EQ(requests, row.requests) << result.simLog;
  }
}

// Separators and escapes all through, so the encoded form grows well past the text.
std::string LongPassword() {
  // Appends the six-character piece "x&y=%" plus a digit from 0 to 9 until there are at least
  // 10000 characters, then cuts to exactly 10000. 1667 pieces give 10002 characters before the
  // cut. Half of each piece is '&', '=' or '%', each escaped to three bytes, so the encoded value
  // is roughly twice the text.
  std::string text;
  for (int i = 0; text.size() < 10000; ++i)
    text += "x&y=%" + std::to_string(i % 10);
  text.resize(10000);
  return text;
}

// The box's own form parser must read back exactly the fields we meant.
TEST(ExecuteConfigIPCore, HostileValuesReachTheBoxUnchanged) {
  struct Row {
    const char* name;
    std::string password;
    std::string gateway;
  };
  // Each row smuggles a form separator, escape, quote, non-ASCII byte or sheer length into the
  // password. The gateway row checks that a non-empty gateway adds its own field.
  const Row rows[] = {
      {"field separator", "a&ip=1.2.3.4", ""},
      {"percent escape lookalike", "50%41", ""},
      {"plus", "+", ""},
      {"equals", "=", ""},
      {"lone percent and blank", "% a b", ""},
      {"quotes and backslash", "\"'\\", ""},
      {"non-ASCII", "p\xC3\xA4ss\xE5\xAF\x86", ""},
      {"empty", "", ""},
      {"with a gateway", "admin", "192.0.2.1"},
      {"10000 characters, a form body over 8 KiB", LongPassword(), ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    CONFIG_IP_DATA data = DefaultData();
    // Values are written as UTF-8 here and converted, so the form encoder receives UTF-16 as in
    // real use.
    data.strPassword = platform::Utf8ToUtf16(row.password);
    data.strGateway = platform::Utf8ToUtf16(row.gateway);
    // The simulator is given the same password, so it accepts the request. --echo-form makes it
    // reply with the fields it parsed, as JSON in the return message that is parsed below.
    Result result = Exchange({"--password", row.password, "--echo-form"}, data);
    EXPECT_TRUE(result.ok) << result.message;
    EXPECT_EQ(result.code, 200);
    Json::Value fields;
    std::string errors;
    std::unique_ptr<Json::CharReader> reader(Json::CharReaderBuilder().newCharReader());
    ASSERT_TRUE(reader->parse(result.message.data(), result.message.data() + result.message.size(), &fields, &errors))
        << result.message;
    // jsoncpp keeps object members sorted by name, so the expected lists are in alphabetical
    // order, not in the order the form sends them.
    std::vector<std::string> names = fields.getMemberNames();
    std::vector<std::string> expected = {"ip", "netmask", "password", "username"};
    if (!row.gateway.empty())
      expected = {"gateway", "ip", "netmask", "password", "username"};
    EXPECT_EQ(names, expected);
    // Each field maps to an array of the values the simulator saw. Anything other than exactly one
    // value shows as "<n values>", so a duplicated or lost field fails visibly.
    auto one = [&fields](const char* name) {
      const Json::Value& values = fields[name];
      return values.size() == 1 ? values[0].asString() : "<" + std::to_string(values.size()) + " values>";
    };
    EXPECT_EQ(one("password"), row.password);
    EXPECT_EQ(one("username"), "admin");
    EXPECT_EQ(one("ip"), "192.0.2.30");
    EXPECT_EQ(one("netmask"), "255.255.255.0");
    if (!row.gateway.empty()) {
      EXPECT_EQ(one("gateway"), row.gateway);
    }
    // The password and the body stay out of our log and the box's.
    for (const std::string& line : result.log)
      EXPECT_THAT(line, ::testing::Not(HasSubstr("password=")));
    EXPECT_THAT(result.simLog, ::testing::Not(HasSubstr("password=")));
  }
}

}  // namespace
