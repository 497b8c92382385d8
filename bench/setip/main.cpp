// bench-setip [--rounds N]: median and p99 of one set-ip exchange
// (ExecuteConfigIPCore, the box answering 3802 so it never restarts) against a
// bare libcurl POST of the same body to the same simulator on 127.0.0.1, and
// the peak RSS of this process.
#include <curl/curl.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "http/ConfigIP.h"
#include "http/QenHttpFormData.h"
#include "tests/support/FreePort.h"

extern char** environ;

namespace {

using tests::CanConnect;
using tests::FreePort;
using Clock = std::chrono::steady_clock;

// Durations in microseconds, picked from Measure's sorted samples.
struct Stats {
  double median = 0;
  double p99 = 0;
};

// Runs once twenty times untimed, then rounds timed calls; a false return counts a failure but its
// time is still kept. The median is the sample at size/2 and p99 the one at floor(size*0.99),
// clamped to the last index: with 500 rounds that is index 250 and 495. The vector is never empty
// because main keeps rounds at least 1.
Stats Measure(int rounds, const std::function<bool()>& once, int& failures) {
  for (int i = 0; i < 20; ++i)
    once();
  std::vector<double> us;
  us.reserve(rounds);
  for (int i = 0; i < rounds; ++i) {
    auto start = Clock::now();
    if (!once())
      ++failures;
    us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
  }
  std::sort(us.begin(), us.end());
  Stats s;
  s.median = us[us.size() / 2];
  s.p99 = us[std::min(us.size() - 1, static_cast<size_t>(us.size() * 0.99))];
  return s;
}

// Keeps only the byte count, as zero bytes, so the caller can tell that a reply body came;
// returning the full count tells libcurl the data was taken.
size_t Discard(char*, size_t size, size_t count, void* sink) {
  static_cast<std::string*>(sink)->append(size * count, '\0');
  return size * count;
}

// Owners that free each timed call's handle and header list when the lambda returns.
struct EasyDeleter {
  void operator()(CURL* p) const { curl_easy_cleanup(p); }
};
struct SlistDeleter {
  void operator()(curl_slist* p) const { curl_slist_free_all(p); }
};

}  // namespace

int main(int argc, char** argv) {
  int rounds = 500;
  // Rounds below 1, including the 0 atoi gives for non-numbers, become 1.
  if (argc == 3 && std::string(argv[1]) == "--rounds")
    rounds = std::max(1, std::atoi(argv[2]));
  else if (argc != 1) {
    std::fprintf(stderr, "usage: bench-setip [--rounds N]\n");
    return 2;
  }
  // libcurl reads these from the environment; clearing them sends both clients straight to the
  // local simulator.
  for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "all_proxy", "ALL_PROXY", "no_proxy"})
    unsetenv(name);

  uint16_t port = FreePort(SOCK_STREAM);
  std::vector<std::string> args = {QENBOX_SIM_PATH,
                                   "--ip",
                                   "127.0.0.1",
                                   "--udp-port",
                                   std::to_string(FreePort(SOCK_DGRAM)),
                                   "--http-port",
                                   std::to_string(port),
                                   "--password",
                                   "not-the-one-we-send"};
  std::vector<char*> simArgv;
  for (std::string& arg : args)
    simArgv.push_back(arg.data());
  simArgv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Only the simulator's stderr is silenced; its stdout is inherited.
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t sim = -1;
  if (posix_spawn(&sim, simArgv[0], &actions, nullptr, simArgv.data(), environ) != 0) {
    std::fprintf(stderr, "bench-setip: cannot start %s\n", simArgv[0]);
    return 1;
  }
  posix_spawn_file_actions_destroy(&actions);
  // Polls every 10 ms for up to 5 seconds until the simulator accepts; if it never does, measuring
  // goes on regardless.
  auto deadline = Clock::now() + std::chrono::seconds(5);
  while (!CanConnect(port) && Clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));

  // The password sent does not match the simulator's --password.
  CONFIG_IP_DATA data{u"127.0.0.1", u"admin", u"admin", u"192.0.2.30", u"255.255.255.0", u"192.0.2.1"};
  SetConfigIPPort(port);
  int oursFailed = 0;
  Stats ours = Measure(
      rounds,
      [&data] {
        int32_t code = 0;
        std::u16string message;
        // Success is the expected refusal: false with code 3802; anything else counts as
        // unexpected.
        return !ExecuteConfigIPCore(data, code, message) && code == 3802;
      },
      oursFailed);

  // The same five fields through the same encoder, so both clients send one body and only the
  // transport around it differs.
  CQenHttpFormData form;
  form.AddField(u"username", data.strUserName);
  form.AddField(u"password", data.strPassword);
  form.AddField(u"ip", data.strIP);
  form.AddField(u"netmask", data.strSubnetMask);
  form.AddField(u"gateway", data.strGateway);
  const std::string body = form.GetBody();
  const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/manage_console/set-ip";
  curl_global_init(CURL_GLOBAL_DEFAULT);
  int bareFailed = 0;
  Stats bare = Measure(
      rounds,
      [&] {
        // A fresh easy handle each call, so no connection is reused between rounds.
        std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
        std::unique_ptr<curl_slist, SlistDeleter> headers(
            curl_slist_append(nullptr, "Content-Type: application/x-www-form-urlencoded"));
        std::string reply;
        curl_easy_setopt(easy.get(), CURLOPT_URL, url.c_str());
        // Keeps libcurl from using signals for its timeouts.
        curl_easy_setopt(easy.get(), CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(easy.get(), CURLOPT_HTTPHEADER, headers.get());
        curl_easy_setopt(easy.get(), CURLOPT_POSTFIELDS, body.c_str());
        curl_easy_setopt(easy.get(), CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
        curl_easy_setopt(easy.get(), CURLOPT_WRITEFUNCTION, &Discard);
        curl_easy_setopt(easy.get(), CURLOPT_WRITEDATA, &reply);
        // Any body counts as success; the HTTP status is not checked.
        return curl_easy_perform(easy.get()) == CURLE_OK && reply.size() > 0;
      },
      bareFailed);

  kill(sim, SIGTERM);
  waitpid(sim, nullptr, 0);
  rusage usage{};
  // Taken after both runs, so the peak covers both clients.
  getrusage(RUSAGE_SELF, &usage);
  std::printf("rounds                  %d each (+20 warm-up)\n", rounds);
  std::printf("ExecuteConfigIPCore     median %8.1f us   p99 %8.1f us   unexpected %d\n", ours.median, ours.p99,
              oursFailed);
  std::printf("bare libcurl POST       median %8.1f us   p99 %8.1f us   failed %d\n", bare.median, bare.p99,
              bareFailed);
  // Above 1 means ExecuteConfigIPCore is slower: 900 us against 300 us prints 3.00.
  std::printf("ratio                   median %8.2f      p99 %8.2f      (target <= 3)\n", ours.median / bare.median,
              ours.p99 / bare.p99);
  std::printf("peak RSS                %ld KiB\n", usage.ru_maxrss);
  // Nonzero when either client had a failed or unexpected call.
  return oursFailed == 0 && bareFailed == 0 ? 0 : 1;
}
