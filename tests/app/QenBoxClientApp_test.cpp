#include "app/QenBoxClientApp.h"

#include <glib.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/Locale.h"
#include "tests/app/FakeDialogHost.h"
#include "tests/support/BoxData.h"
#include "tests/support/Gate.h"

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using namespace std::chrono_literals;

namespace {

// One test only: the queues stop once per process.
TEST(RunQenBoxClientApp, ClosingWhileDiscoveryBlocksEndsWithinTheWaitAndShowsNoLateResult) {
  platform::SetUserDefaultLCIDForTest(1033);
  Recorder calls;
  FakeView view(calls);
  FakeHost host(calls, view);
  // The window initialises and is closed at once, while the search still runs.
  host.onRunModal = [](platform::IDialogHostEvents& events, platform::IHtmlViewEvents&) { events.OnInitDialog(); };
  tests::Gate discovery;
  CQenBoxClientDlg::Seams seams;
  seams.findBox = [&](int32_t) {
    calls.Add("Find");
    discovery.Wait();
    return tests::BoxData(u"192.0.2.20", u"static");
  };

  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(RunQenBoxClientApp(host, std::move(seams)), 0);
  const auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_GE(elapsed, 4900ms);
  EXPECT_LT(elapsed, 6s);
  EXPECT_THAT(calls.Take(),
              ElementsAre("RunModal", "LoadPage 104", "Menu 16 &About QenBox Client...", "Icons", "Title QenBox Client",
                          "OkText OK", "Find"));

  // The search answers after the window has gone: nothing reaches the window.
  discovery.Open();
  std::this_thread::sleep_for(300ms);
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  EXPECT_THAT(calls.Take(), IsEmpty());
  platform::SetUserDefaultLCIDForTest(0);
}

}  // namespace
