// lan_window_client SWEEPS WINDOW_MS LIMIT_S: the window's controller in the
// client namespace, with a recording window in place of GTK and each search
// cut to SWEEPS sweeps of WINDOW_MS. Prints "search N" as each search starts
// and "page P" for each page it loads. Exits 0 when the box's page (130 or
// 131) loads, 1 when LIMIT_S seconds pass first, 2 on bad usage.
#include <glib.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "app/QenBoxClientApp.h"
#include "discovery/FindQenBoxClient.h"
#include "tests/app/FakeDialogHost.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fputs("usage: lan_window_client SWEEPS WINDOW_MS LIMIT_S\n", stderr);
    return 2;
  }
  FIND_SETTINGS settings;
  settings.nMaxSweeps = std::atoi(argv[1]);
  settings.probe.window = std::chrono::milliseconds(std::atoi(argv[2]));
  const auto limit = std::chrono::seconds(std::atoi(argv[3]));

  Recorder calls;
  FakeView view(calls);
  FakeHost host(calls, view);
  std::atomic<bool> found{false};
  view.onLoadPage = [&found](int page) {
    std::printf("page %d\n", page);
    std::fflush(stdout);
    found = found || page == 130 || page == 131;
  };
  host.onRunModal = [&found, limit](platform::IDialogHostEvents& events, platform::IHtmlViewEvents&) {
    events.OnInitDialog();
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!found && std::chrono::steady_clock::now() < deadline) {
      while (g_main_context_iteration(nullptr, FALSE)) {
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  };
  CQenBoxClientDlg::Seams seams;
  std::atomic<int> searches{0};
  seams.findBox = [settings, &searches](int32_t n) {
    std::printf("search %d\n", ++searches);
    std::fflush(stdout);
    return FindQenBoxClient(n, settings);
  };
  RunQenBoxClientApp(host, std::move(seams));
  return found ? 0 : 1;
}
