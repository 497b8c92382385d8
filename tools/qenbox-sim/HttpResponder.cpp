/*
 * Plays the box's HTTP side with cpp-httplib. It serves a POST set-ip handler and two fixed HTML
 * pages on the address held in BoxState. OnSetIp checks the form fields in a fixed order and
 * answers with return_code/return_message JSON. The options can distort that answer with a delay,
 * a 407, a custom body, padding, a dropped body or a slow body. An accepted request starts Restart
 * on m_restartThread: it stops listening, waits nRestartS seconds, moves the address when running
 * inside a named network namespace, and listens again. Stop, the slow-body provider and Restart
 * share m_mutex, m_wake and m_stopping; setting m_stopping and notifying cuts every wait short.
 */
#include "tools/qenbox-sim/HttpResponder.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <httplib.h>
#include <json/json.h>
#include <sys/stat.h>

#include <chrono>
#include <map>
#include <vector>

#include "tools/qenbox-sim/SimLog.h"

namespace {

constexpr char kSetIpPath[] = "/manage_console/set-ip";
constexpr char kDefaultContentType[] = "application/json; charset=utf-8";
// Time for the accepting reply to leave before the box goes away.
constexpr auto kReplyGrace = std::chrono::milliseconds(200);

// Returns the address in host byte order, so callers can shift and test its bits.
bool ParseIpv4(const std::string& text, uint32_t& value) {
  in_addr parsed{};
  if (inet_pton(AF_INET, text.c_str(), &parsed) != 1)
    return false;
  value = ntohl(parsed.s_addr);
  return true;
}

bool IsNetmask(const std::string& text) {
  uint32_t bits = 0;
  // Zero is rejected here because its inverse, 0xFFFFFFFF, plus one wraps to 0, and the contiguity
  // test below would accept it.
  if (!ParseIpv4(text, bits) || bits == 0)
    return false;
  uint32_t inverted = ~bits;
  return (inverted & (inverted + 1)) == 0;
}

bool IsHostAddress(const std::string& text) {
  uint32_t value = 0;
  if (!ParseIpv4(text, value))
    return false;
  uint32_t first = value >> 24;
  return value != 0 && first != 0 && first != 127 && first < 224;
}

// Addresses are only ever moved inside a named network namespace (one that
// `ip netns add` made, as our LAN scripts do), never on the machine's own
// interfaces or on loopback.
bool MayMoveAddress(const std::string& ip) {
  uint32_t value = 0;
  if (!ParseIpv4(ip, value) || (value >> 24) == 127)
    return false;
  struct stat self = {};
  // The process's network namespace is identified by the inode and device of /proc/self/ns/net.
  // Each entry under /run/netns that matches both marks a named namespace. A missing /run/netns
  // means no move.
  if (stat("/proc/self/ns/net", &self) != 0)
    return false;
  DIR* dir = opendir("/run/netns");
  if (dir == nullptr)
    return false;
  bool named = false;
  while (dirent* entry = readdir(dir)) {
    struct stat ns = {};
    std::string path = std::string("/run/netns/") + entry->d_name;
    // Names starting with '.' are skipped, which covers "." and "..".
    if (entry->d_name[0] != '.' && stat(path.c_str(), &ns) == 0 && ns.st_ino == self.st_ino && ns.st_dev == self.st_dev)
      named = true;
  }
  closedir(dir);
  return named;
}

std::string Compact(const Json::Value& value) {
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  builder["emitUTF8"] = true;
  return Json::writeString(builder, value);
}

// Each title's page is built once under the mutex and kept in a static map. std::map nodes do not
// move on insert and a filled page is never rewritten, so the returned pointer stays valid for the
// life of the process.
const char* Page(const std::string& title) {
  static std::map<std::string, std::string> pages;
  static std::mutex mutex;
  std::lock_guard<std::mutex> lock(mutex);
  std::string& page = pages[title];
  if (page.empty()) {
    page = "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>" + title + "</title></head><body><h1>" +
        title + "</h1><p>Played by qenbox-sim.</p></body></html>\n";
  }
  return page.c_str();
}

}  // namespace

HttpResponder::HttpResponder(BoxState& state, const SimOptions& options) : m_state(state), m_options(options) {}

HttpResponder::~HttpResponder() { Stop(); }

// Binds to whatever address the state holds at the time of the call.
bool HttpResponder::Start(std::string& error) { return Listen(m_state.Get().strIp, error); }

void HttpResponder::Stop() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    // m_stopping is set under the lock before notifying, so a waiter's predicate cannot miss it.
    m_stopping = true;
  }
  m_wake.notify_all();
  // The restart thread is joined before StopListening, so any listener that Restart opened in the
  // meantime is stopped too.
  if (m_restartThread.joinable())
    m_restartThread.join();
  StopListening();
}

bool HttpResponder::Listen(const std::string& ip, std::string& error) {
  // A fresh server is made on each call, because Restart destroys the old one.
  auto server = std::make_unique<httplib::Server>();
  // The library answers 413 to a url-encoded form over 8 KiB before any
  // handler runs, but a box takes longer ones (a password of 10 000
  // characters): the body is read here and parsed by the library's own form
  // parser, as it would have been.
  server->Post(
      kSetIpPath,
      [this](const httplib::Request& request, httplib::Response& response, const httplib::ContentReader& reader) {
        // The incoming request is const, so a copy gets the body and the parsed params.
        httplib::Request full = request;
        reader([&full](const char* data, size_t length) {
          full.body.append(data, length);
          return true;
        });
        // rfind at position 0 is a prefix test, so a type such as
        // "application/x-www-form-urlencoded; charset=utf-8" is parsed too. Any other type leaves
        // params empty, and OnSetIp then answers 301.
        if (full.get_header_value("Content-Type").rfind("application/x-www-form-urlencoded", 0) == 0)
          httplib::detail::parse_query_text(full.body, full.params);
        OnSetIp(full, response);
      });
  server->Get("/web/", [](const httplib::Request&, httplib::Response& response) {
    response.set_content(Page("QenNote"), "text/html; charset=utf-8");
  });
  server->Get("/manage_console", [](const httplib::Request&, httplib::Response& response) {
    response.set_content(Page("QenBox management console"), "text/html; charset=utf-8");
  });
  // The bind happens here, on the caller's thread, so a failure reaches the caller. Only the
  // accept loop runs on m_listenThread.
  if (!server->bind_to_port(ip, m_options.nHttpPort)) {
    error = "cannot bind " + ip + ":" + std::to_string(m_options.nHttpPort);
    return false;
  }
  // The raw pointer is taken before ownership moves into m_server. StopListening joins the thread
  // before resetting, so the server outlives its use.
  httplib::Server* raw = server.get();
  m_server = std::move(server);
  m_listenThread = std::thread([raw] { raw->listen_after_bind(); });
  SimLog("http listening on " + ip + ":" + std::to_string(m_options.nHttpPort));
  return true;
}

void HttpResponder::StopListening() {
  // stop() ends the accept loop and join() waits for it. Only then is the server destroyed.
  if (m_server)
    m_server->stop();
  if (m_listenThread.joinable())
    m_listenThread.join();
  m_server.reset();
}

void HttpResponder::OnSetIp(const httplib::Request& request, httplib::Response& response) {
  // Numbers the set-ip requests from 1 for the log lines only.
  const int number = ++m_setIpCount;
  std::string names;
  Json::Value echo(Json::objectValue);
  for (const auto& [name, value] : request.params) {
    names += (names.empty() ? "" : ",") + name;
    // Each name maps to an array of all its values, so a repeated field shows every copy.
    echo[name].append(value);
  }
  // Field names only: the values hold a password.
  SimLog("set-ip request #" + std::to_string(number) + " from " + request.remote_addr + ", " +
         std::to_string(request.body.size()) + " body bytes, fields " + (names.empty() ? "(none)" : names));

  if (m_options.nHttpDelayMs > 0)
    std::this_thread::sleep_for(std::chrono::milliseconds(m_options.nHttpDelayMs));

  // The 407 comes before any credential check, so with this option no request is accepted and no
  // restart happens.
  if (m_options.bHttp407) {
    response.status = 407;
    response.set_header("Proxy-Authenticate", "Basic realm=\"qenbox\"");
    response.set_content("proxy authentication required\n", "text/plain");
    return;
  }

  auto field = [&request](const char* name, std::string& value) {
    // A field counts only when it appears exactly once. Two username fields are treated like none,
    // giving code 301.
    if (request.get_param_value_count(name) != 1)
      return false;
    value = request.get_param_value(name);
    return true;
  };
  std::string user, password, ip, netmask, gateway;
  bool hasUser = field("username", user);
  bool hasPassword = field("password", password);
  bool hasGateway = request.has_param("gateway");
  int code = 200;
  std::string message = "OK";
  // Both credentials wrong gives 301, only the user wrong gives 3801, only the password wrong
  // gives 3802. The addresses are checked only after both credentials match.
  if (!hasUser || !hasPassword) {
    code = 301;
    message = "Missing user name or password";
  } else if (user != m_options.strUser && password != m_options.strPassword) {
    code = 301;
    message = "Wrong user name or password";
  } else if (user != m_options.strUser) {
    code = 3801;
    message = "Wrong user name";
  } else if (password != m_options.strPassword) {
    code = 3802;
    message = "Wrong password";
  } else if (!field("ip", ip) || !IsHostAddress(ip)) {
    code = 3803;
    message = "Invalid ip address";
  } else if (!field("netmask", netmask) || !IsNetmask(netmask)) {
    code = 3804;
    message = "Invalid netmask";
  } else if (hasGateway && (!field("gateway", gateway) || !IsHostAddress(gateway))) {
    code = 3805;
    message = "Invalid gateway";
  }
  // Only the message is replaced; the code stays, so an echoed accepted request still restarts.
  if (m_options.bEchoForm)
    message = Compact(echo);

  Json::Value reply(Json::objectValue);
  reply["return_code"] = code;
  reply["return_message"] = message;
  std::string body = m_options.bHttpBody ? m_options.strHttpBody : Compact(reply);
  // Pads but never truncates. For example, a 40-byte body with nHttpBodyBytes 100 gets 60 spaces
  // appended.
  if (body.size() < m_options.nHttpBodyBytes)
    body.append(m_options.nHttpBodyBytes - body.size(), ' ');
  const std::string type = m_options.strHttpContentType.empty() ? kDefaultContentType : m_options.strHttpContentType;
  // This overrides only the HTTP status; return_code in the body is unchanged.
  response.status = m_options.nHttpStatus != 0 ? m_options.nHttpStatus : 200;
  if (m_options.nHttpHeaderBytes > 0)
    response.set_header("X-Padding", std::string(m_options.nHttpHeaderBytes, 'p'));
  SimLog("set-ip request #" + std::to_string(number) + " answered " + std::to_string(response.status) +
         ", return_code " + std::to_string(code) + ", " + std::to_string(body.size()) + " bytes" +
         (m_options.bHttpDrop ? ", dropped mid-body" : "") +
         (m_options.nHttpSlowBodyMs > 0 ? ", one byte per " + std::to_string(m_options.nHttpSlowBodyMs) + " ms" : ""));

  // The provider declares the full length but writes only half. Its next call, at a nonzero
  // offset, returns false. This branch and the slow one return before the restart check, so such
  // replies never restart the box.
  if (m_options.bHttpDrop) {
    auto shared = std::make_shared<std::string>(std::move(body));
    response.set_content_provider(shared->size(), type, [shared](size_t offset, size_t, httplib::DataSink& sink) {
      if (offset != 0)
        return false;  // closes the connection mid-body
      sink.write(shared->data(), shared->size() / 2);
      return true;
    });
    return;
  }
  if (m_options.nHttpSlowBodyMs > 0) {
    auto shared = std::make_shared<std::string>(std::move(body));
    // Called once per byte with offset set to the bytes already sent. It waits nHttpSlowBodyMs
    // before each byte and aborts the body once m_stopping is set.
    response.set_content_provider(shared->size(), type, [this, shared](size_t offset, size_t, httplib::DataSink& sink) {
      // Each byte, the first too, a pause after the one before;
      // stopping the simulator cuts the pause short.
      std::unique_lock<std::mutex> lock(m_mutex);
      if (m_wake.wait_for(lock, std::chrono::milliseconds(m_options.nHttpSlowBodyMs), [this] { return m_stopping; }))
        return false;
      lock.unlock();
      return sink.write(shared->data() + offset, 1);
    });
    return;
  }
  response.set_content(body, type.c_str());

  // A restart needs code 200, a status below 400 and the JSON body. m_restarting keeps a second
  // accepted request from starting another restart while one runs.
  if (code == 200 && response.status < 400 && !m_options.bHttpBody) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_restarting || m_stopping)
      return;
    m_restarting = true;
    // Assigning to a joinable std::thread calls std::terminate, so the earlier, finished restart
    // thread is joined first.
    if (m_restartThread.joinable())
      m_restartThread.join();
    // ip and netmask are captured by value because the request's strings are gone once the handler
    // returns.
    m_restartThread = std::thread([this, ip, netmask] { Restart(ip, netmask); });
  }
}

void HttpResponder::Restart(std::string ip, std::string netmask) {
  // Lets the accepting reply leave before the listener is stopped.
  std::this_thread::sleep_for(kReplyGrace);
  SimLog("restarting: not answering for " + std::to_string(m_options.nRestartS) + " s");
  m_state.SetRestarting(true);
  // Restart runs on its own thread and not on a listen thread, so it can join m_listenThread here.
  StopListening();
  {
    std::unique_lock<std::mutex> lock(m_mutex);
    // A true result means Stop was called during the pause. The box then gives up without moving
    // or listening again.
    if (m_wake.wait_for(lock, std::chrono::seconds(m_options.nRestartS), [this] { return m_stopping; })) {
      m_state.SetRestarting(false);
      return;
    }
  }
  const std::string current = m_state.Get().strIp;
  if (MayMoveAddress(current)) {
    // When MoveAddress fails, the stored address is unchanged and Listen below rebinds the old
    // one.
    m_state.MoveAddress(ip, netmask, "static");
  } else {
    SimLog("not moving " + current + " (loopback or the machine's own namespace); staying there");
  }
  m_state.SetRestarting(false);
  std::string error;
  if (!Listen(m_state.Get().strIp, error))
    SimLog("restart failed: " + error);
  else
    SimLog("restarted as " + m_state.Get().strIp + " (" + m_state.Get().strIpType + ")");
  std::lock_guard<std::mutex> lock(m_mutex);
  // Cleared last and even when Listen failed, so a later accepted set-ip can restart again.
  m_restarting = false;
}
