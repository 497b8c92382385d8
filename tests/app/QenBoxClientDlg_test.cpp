/*
 * Tests the box client dialog against a fake view and host that log every call as a string into
 * one shared recorder, so each test compares that ordered log with an expected list. The fixture
 * builds the dialog with seams for discovery, set-ip, waiting, the clock and the adapter list. The
 * default seams log their calls and answer from fixture fields, which a test sets before it posts
 * the action. Worker results reach the dialog through the GLib default main context, so a test
 * calls Settle before it reads the log. The tests cover start-up, page texts, view-process
 * restarts, form and address checks, and the set-ip exchange.
 */
#include "app/QenBoxClientDlg.h"

#include <glib.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "global/PathUtils.h"
#include "global/Translations.h"
#include "platform/Locale.h"
#include "tests/app/FakeDialogHost.h"
#include "tests/support/BoxData.h"
#include "tests/support/ScopedLogPath.h"

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using namespace std::chrono_literals;

namespace {

// Page locations are this folder plus the page number, as Complete builds them; a location without
// the folder, such as a bare "131", makes the dialog do nothing.
const std::u16string kLocationFolder = u"res:///opt/qenbox/QenBoxClient/";

// Runs every action waiting in the window queue.
void DrainWindowQueue() {
  // With may_block FALSE each call dispatches what is ready and returns TRUE only if it dispatched
  // something, so the loop ends at the first pass that finds nothing ready.
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
}

// Keeps the log's order and drops the rest, so one thread's calls can be checked where two threads
// interleave in the log.
std::vector<std::string> Filter(const std::vector<std::string>& calls, bool (*keep)(const std::string&)) {
  std::vector<std::string> result;
  std::copy_if(calls.begin(), calls.end(), std::back_inserter(result), keep);
  return result;
}

// rfind(prefix, 0) == 0 is a starts-with test, because the search may only begin at position 0;
// these prefixes are the seams that run on the worker.
bool IsWorkerCall(const std::string& call) {
  return call.rfind("Find", 0) == 0 || call.rfind("Sleep", 0) == 0 || call.rfind("ConfigIP", 0) == 0;
}

// The members are built in declaration order: m_calls comes first because the view and host keep a
// reference to it, and the view comes before the host, which takes it.
class QenBoxClientDlgTest : public ::testing::Test {
protected:
  // Every expected text except those in the Chinese tests is English, so the locale is pinned to
  // 1033 before any dialog exists; tests that need 2052 set it themselves.
  QenBoxClientDlgTest() : m_view(m_calls), m_host(m_calls, m_view) { platform::SetUserDefaultLCIDForTest(1033); }
  // The dialog is settled and freed while the test locale is still set, and only then is the
  // override put back to 0.
  ~QenBoxClientDlgTest() override {
    Reset();
    platform::SetUserDefaultLCIDForTest(0);
  }

  // A dialog whose find, set-ip and sleep record into m_calls; a given seam
  // replaces the recording one.
  CQenBoxClientDlg& MakeDialog(CQenBoxClientDlg::Seams seams = {}) {
    // Each table row calls MakeDialog again, so Reset first lets the last dialog's workers finish
    // and restarts the search counter that the default find seam relies on.
    Reset();
    if (!seams.findBox) {
      // A search that found nothing starts another: that one finds m_later.
      seams.findBox = [this](int32_t n) {
        // The first search returns m_box and every later one returns m_later; with m_box empty, a
        // start-up logs "Find 0" twice and then loads page 131 for the dhcp box.
        m_calls.Add("Find " + std::to_string(n));
        return m_nSearches++ == 0 ? m_box : m_later;
      };
    }
    if (!seams.configIP) {
      // The six fields are joined with '|' in this order: box address, user, password, new
      // address, mask, gateway; the tests build their expected ConfigIP strings the same way.
      seams.configIP = [this](const CONFIG_IP_DATA& data, int32_t& nReturnCode, std::u16string& strMessage) {
        m_calls.Add("ConfigIP " + U8(data.strBoxIP) + "|" + U8(data.strUserName) + "|" + U8(data.strPassword) + "|" +
                    U8(data.strIP) + "|" + U8(data.strSubnetMask) + "|" + U8(data.strGateway));
        nReturnCode = m_nCoreCode;
        strMessage = m_strCoreMessage;
        return m_bCoreOk;
      };
    }
    // Logs the wait rather than sleeping, so the 3000 and 30000 ms restart waits cost nothing.
    if (!seams.sleep)
      seams.sleep = [this](std::chrono::milliseconds ms) { m_calls.Add("Sleep " + std::to_string(ms.count())); };
    if (!seams.adapters) {
      // Returning true means the list was read; ChangeIpAsksOnlyWhatThisComputersAdaptersDecide
      // also tests a false result.
      seams.adapters = [this](std::vector<platform::ADAPTER_IPV4>& list) {
        list = m_adapters;
        return true;
      };
    }
    // The seams move into the dialog, which also keeps m_host, so the host must outlive it.
    m_pDialog = std::make_unique<CQenBoxClientDlg>(m_host, std::move(seams));
    return *m_pDialog;
  }

  // Lets the workers finish and runs what they posted to the window queue.
  void Settle() {
    // The deadline bounds a worker that never finishes. Each pass drains the queue so that posted
    // actions run while workers are still busy, and sleeps 1 ms so the wait does not spin.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (m_pDialog->HasWorkerActions() && std::chrono::steady_clock::now() < deadline) {
      DrainWindowQueue();
      std::this_thread::sleep_for(1ms);
    }
    // EXPECT rather than ASSERT, so that Reset still reaches its guard against freeing a busy
    // dialog.
    EXPECT_FALSE(m_pDialog->HasWorkerActions()) << "a worker is still busy";
    // A last drain runs whatever the final worker posted just before HasWorkerActions turned
    // false.
    DrainWindowQueue();
  }

  void Reset() {
    m_nSearches = 0;
    // Settle dereferences m_pDialog, so a fixture that never made a dialog must return here.
    if (!m_pDialog)
      return;
    Settle();
    // A worker still inside the dialog must not find it freed.
    if (m_pDialog->HasWorkerActions())
      (void)m_pDialog.release();
    m_pDialog.reset();
  }

  void Complete(int page) {
    m_pDialog->OnDocumentComplete(kLocationFolder + platform::Utf8ToUtf16(std::to_string(page)));
  }

  // The one ordered log shared by the view, the host and the seams. Take hands back everything
  // logged so far, and the next Take starts after it.
  Recorder m_calls;
  FakeView m_view;
  FakeHost m_host;
  std::unique_ptr<CQenBoxClientDlg> m_pDialog;
  // What the fake find and set-ip report; set before the action is posted.
  QENBOXCLIENTDATA m_box;
  // A dhcp box, so once a first search has found nothing, the dialog ends on the address form,
  // page 131.
  QENBOXCLIENTDATA m_later = tests::BoxData(u"192.0.2.99", u"dhcp");
  // Counts default find-seam calls since the last MakeDialog; 0 selects m_box.
  int m_nSearches = 0;
  // False by default, so set-ip fails unless a test sets it to true.
  bool m_bCoreOk = false;
  int32_t m_nCoreCode = 0;
  std::u16string m_strCoreMessage;
  // This computer's networks, as the form's reachability question sees them.
  std::vector<platform::ADAPTER_IPV4> m_adapters{{"192.168.1.10", "255.255.255.0", "eth0"},
                                                 {"192.0.2.10", "255.255.255.0", "eth1"}};
};

// m_box is left default-constructed here, so the first search finds nothing and the second finds
// m_later. That is why both rows end with two finds and page 131 after the window set-up.
TEST_F(QenBoxClientDlgTest, InitDialogSetsUpTheWindowThenSearches) {
  const struct {
    const char* name;
    bool bEmptyAboutText;
    std::vector<std::string> expected;
  } kCases[] = {
      {"about entry from string 101",
       false,
       {"LoadPage 104", "Menu 16 &About QenBox Client...", "Icons", "Title QenBox Client", "OkText OK", "Find 0",
        "Find 0", "LoadPage 131"}},
      {"empty string 101 adds no entry",
       true,
       {"LoadPage 104", "Icons", "Title QenBox Client", "OkText OK", "Find 0", "Find 0", "LoadPage 131"}},
  };
  // The same fixture runs both rows; MakeDialog frees the first row's dialog before it builds the
  // second.
  for (const auto& row : kCases) {
    SCOPED_TRACE(row.name);
    CQenBoxClientDlg::Seams seams;
    if (row.bEmptyAboutText)
      seams.loadStringResource = [](uint32_t id) { return id == 101 ? std::u16string() : LoadStringResource(id); };
    MakeDialog(std::move(seams)).OnInitDialog();
    Settle();
    EXPECT_THAT(m_calls.Take(), ElementsAreArray(row.expected));
  }
}

TEST_F(QenBoxClientDlgTest, SysCommandShowsTheAboutBoxOnlyForItsEntry) {
  const struct {
    unsigned int id;
    bool bAbout;
  } kCases[] = {
      {IDM_ABOUTBOX, true}, {IDM_ABOUTBOX | 0x000F, true},  // the low four bits are the platform's
      {0x0020, false},      {0xF060, false},                // close
      {0xF020, false},                                      // minimise
  };
  // One dialog serves every row; each Take empties the log, so a row sees only its own command's
  // calls.
  CQenBoxClientDlg& dialog = MakeDialog();
  for (const auto& row : kCases) {
    SCOPED_TRACE(row.id);
    // IDM_ABOUTBOX with its low four bits set still opens the box, so the dialog compares the id
    // with those bits masked off.
    dialog.OnSysCommand(row.id);
    if (row.bAbout)
      EXPECT_THAT(m_calls.Take(), ElementsAre("About"));
    else
      EXPECT_THAT(m_calls.Take(), IsEmpty());
  }
}

// The type is compared without regard to case but without trimming: "STATIC" is stored as "static"
// and shows page 130, while "static " keeps its blank and goes to page 131.
TEST_F(QenBoxClientDlgTest, FoundBoxShowsRunningPageOnlyForStaticInAnyCase) {
  const struct {
    const char16_t* ip;
    const char16_t* type;
    std::vector<std::string> expected;
    const char16_t* storedType;
  } kCases[] = {
      {u"192.0.2.20", u"static", {"Find 0", "LoadPage 130"}, u"static"},
      {u"192.0.2.21", u"STATIC", {"Find 0", "LoadPage 130"}, u"static"},
      {u"192.0.2.22", u"Static", {"Find 0", "LoadPage 130"}, u"static"},
      {u"192.0.2.23", u"dhcp", {"Find 0", "LoadPage 131"}, u"dhcp"},
      {u"192.0.2.24", u"static ", {"Find 0", "LoadPage 131"}, u"static "},
      // Half a result counts as none: nothing of it is kept, and the next
      // search finds the box.
      {u"", u"static", {"Find 0", "Find 0", "LoadPage 131"}, nullptr},
      {u"192.0.2.25", u"", {"Find 0", "Find 0", "LoadPage 131"}, nullptr},
  };
  for (const auto& row : kCases) {
    SCOPED_TRACE(U8(row.ip) + " " + U8(row.type));
    // A fresh dialog per row, and m_box is set before the search is posted because the worker
    // reads it when it runs.
    CQenBoxClientDlg& dialog = MakeDialog();
    m_box = tests::BoxData(row.ip, row.type);
    dialog.ExecuteFindBox(0);
    Settle();
    EXPECT_THAT(m_calls.Take(), ElementsAreArray(row.expected));
    if (row.storedType != nullptr) {
      // The stored address and type come from the first search; the case-folded type is what the
      // dialog keeps.
      EXPECT_EQ(dialog.m_strBoxIP, row.ip);
      EXPECT_EQ(dialog.m_strBoxIPType, row.storedType);
      // The record arrives whole, as discovery gave it.
      EXPECT_TRUE(dialog.m_box == m_box);
    } else {
      // A discarded result leaves no trace: the stored address is m_later's, the result of the
      // second search.
      EXPECT_EQ(dialog.m_strBoxIP, m_later.strIPAddress);
    }
  }
}

// Discovery gives up after its sweeps; the window then searches again, for as
// long as it shows the searching page, and the box found later is shown.
TEST_F(QenBoxClientDlgTest, SpentSearchStartsANewOne) {
  // The first three searches return an empty record and the fourth a static box, so four finds
  // come before page 130.
  int searches = 0;
  CQenBoxClientDlg::Seams seams;
  seams.findBox = [this, &searches](int32_t n) {
    m_calls.Add("Find " + std::to_string(n));
    return ++searches < 4 ? QENBOXCLIENTDATA{} : tests::BoxData(u"192.0.2.20", u"static");
  };
  MakeDialog(std::move(seams)).OnInitDialog();
  Settle();
  // Only finds and page loads are kept, since start-up also logs the menu, icons, title and OK
  // text between them.
  EXPECT_THAT(
      Filter(m_calls.Take(),
             [](const std::string& call) { return call.rfind("Find", 0) == 0 || call.rfind("LoadPage", 0) == 0; }),
      ElementsAre("LoadPage 104", "Find 0", "Find 0", "Find 0", "Find 0", "LoadPage 130"));
}

// Every known page starts with the two titles; pages 999 and the bare folder get only those, and a
// location outside the folder gets nothing.
TEST_F(QenBoxClientDlgTest, DocumentCompleteSetsEachPagesTextsInOrder) {
  const struct {
    std::u16string location;
    std::vector<std::string> expected;
  } kCases[] = {
      {kLocationFolder + u"104",
       {"Text MainTitle=Welcome to QenNote", "Text PageTitle=Welcome to QenNote", "Text SubTitle=Finding QenBox...",
        "Text HintLabel=Please ensure you QenBox is opened and has connected to your router."}},
      {kLocationFolder + u"130",
       {"Text MainTitle=Welcome to QenNote", "Text PageTitle=Welcome to QenNote",
        "Text SubTitle=Your QenBox (192.0.2.20) is running normally.", "Text ReconfigButton=Re-config QenBox",
        "Value ButtonDownload=Download Client", "Value ButtonWeb=QenNote Web App", "Value ButtonHelp=QenBox Manual",
        "Value ButtonConsole=Manage Consol"}},
      {kLocationFolder + u"131",
       {"Text MainTitle=Welcome to QenNote", "Text PageTitle=Welcome to QenNote",
        "Text SubTitle=QenBox was found at 192.0.2.20. Please reset the IP address of your QenBox.",
        "Text HintLabel=The QenBox must be assigned a static IP address. Please enter a static IP address "
        "and press the OK button.",
        "Text UserIdLabel=User Name:", "Text PasswordLabel=Password:", "Text IPAddressLabel=IP Address:",
        "Text SubnetMaskLabel=Subnet mask", "Text GatewayLabel=Gateway (Allow empty)", "Text ButtonChangeIP=OK",
        "Text IPAddress=192.0.2.", "Text SubnetMask=255.255.255.0", "Focus UserId"}},
      {kLocationFolder + u"132",
       {"Text MainTitle=Welcome to QenNote", "Text PageTitle=Welcome to QenNote",
        "Text SubTitle=Configing QenBox IP Address, Please wait a while..."}},
      {kLocationFolder + u"999", {"Text MainTitle=Welcome to QenNote", "Text PageTitle=Welcome to QenNote"}},
      {kLocationFolder, {"Text MainTitle=Welcome to QenNote", "Text PageTitle=Welcome to QenNote"}},
      {u"131", {}},
  };
  CQenBoxClientDlg& dialog = MakeDialog();
  // Set directly, so pages 130 and 131 show an address without a search having run.
  dialog.m_strBoxIP = u"192.0.2.20";
  for (const auto& row : kCases) {
    SCOPED_TRACE(U8(row.location));
    // The rows share one dialog; no row depends on an earlier one because each load writes its
    // texts afresh.
    dialog.OnDocumentComplete(row.location);
    EXPECT_THAT(m_calls.Take(), ElementsAreArray(row.expected));
  }
}

TEST_F(QenBoxClientDlgTest, RunningPageInChineseKeepsTheBlanksAroundTheAddress) {
  // Set before the dialog is made, overriding the fixture's 1033; the destructor puts it back.
  platform::SetUserDefaultLCIDForTest(2052);
  CQenBoxClientDlg& dialog = MakeDialog();
  dialog.m_strBoxIP = u"10.0.0.5";
  // The expected subtitle keeps a blank on each side of the parenthesised address, just as the
  // English one does.
  Complete(130);
  EXPECT_THAT(m_calls.Take(),
              ElementsAre("Text MainTitle=欢迎使用Qen笔记", "Text PageTitle=欢迎使用Qen笔记",
                          "Text SubTitle=您的Qen盒子 (10.0.0.5) 运行正常。", "Text ReconfigButton=重新配置Qen盒子",
                          "Value ButtonDownload=下载客户端", "Value ButtonWeb=网页版", "Value ButtonHelp=Qen盒子手册",
                          "Value ButtonConsole=管理控制台"));
}

// The address field's default is the box address up to and including its last dot; with no dot the
// whole string is kept, and an empty address gives an empty default.
TEST_F(QenBoxClientDlgTest, FormDefaultsToTheAddressUpToItsLastDot) {
  const struct {
    const char16_t* boxIP;
    const char* prefix;
  } kCases[] = {
      {u"192.168.1.37", "192.168.1."},
      {u"10.0.0.5", "10.0.0."},
      {u"qenbox", "qenbox"},
      {u"", ""},
  };
  CQenBoxClientDlg& dialog = MakeDialog();
  for (const auto& row : kCases) {
    SCOPED_TRACE(U8(row.boxIP));
    dialog.m_strBoxIP = row.boxIP;
    Complete(131);
    const std::vector<std::string> calls = m_calls.Take();
    // Guards the calls.end() - 3 below, which would be undefined on a shorter log.
    ASSERT_GE(calls.size(), 3u);
    // The defaults, then the focus in the first field for keyboard users.
    EXPECT_THAT(
        std::vector<std::string>(calls.end() - 3, calls.end()),
        ElementsAre("Text IPAddress=" + std::string(row.prefix), "Text SubnetMask=255.255.255.0", "Focus UserId"));
  }
}

TEST_F(QenBoxClientDlgTest, EndedViewProcessReloadsThePageUntilItLoops) {
  CQenBoxClientDlg& dialog = MakeDialog();
  // Sends the log to a file for this test, so that the two logged lines can be read back.
  tests::ScopedLogPath log;
  // These ends come within microseconds of the real clock, so they count as one minute: the first
  // two reload.
  dialog.OnViewProcessEnded();
  dialog.OnViewProcessEnded();
  EXPECT_THAT(m_calls.Take(), ElementsAre("Reload", "Reload"));
  // The third end within a minute: a message instead of another reload, and
  // nothing after it.
  dialog.OnViewProcessEnded();
  // The fourth end is still within the minute and the message has already been shown once, so it
  // logs nothing.
  dialog.OnViewProcessEnded();
  EXPECT_THAT(m_calls.Take(),
              ElementsAre("Message The window stopped drawing its page several times. Please close QenBox Client and "
                          "start it again."));
  // The log file is read back as UTF-16 little-endian bytes.
  const std::u16string logged = tests::DecodeUtf16Le(tests::ReadBytes(log.Path()));
  EXPECT_NE(logged.find(u"The page's web process ended; loading the page again."), std::u16string::npos);
  EXPECT_NE(logged.find(u"The page's web process ended 3 times within a minute; the page is not loaded again."),
            std::u16string::npos);
}

// The give-up is a rate: three ends within any 60 s stop the reloads (one
// message for the stretch), and an end after the rate has dropped reloads.
TEST_F(QenBoxClientDlgTest, ViewProcessEndsStopTheReloadsOnlyWhileThreeComeWithinAMinute) {
  // Trace with the 60 s span counted inclusively: at 100 s only 50 and 100 fall in [40, 100], so
  // it reloads; at 110 s, 50, 100 and 110 make three, so the message is shown; at 220 s only 160
  // and 220 fall in [160, 220], so it reloads; at 3881 s, 3821, 3822 and 3881 make three again,
  // and the message is shown a second time.
  const std::string kMessage =
      "Message The window stopped drawing its page several times. Please close QenBox Client and start it again.";
  const struct {
    int second;  // of the end
    const char* what;
    std::vector<std::string> calls;
  } kEnds[] = {
      {0, "first end", {"Reload"}},
      {50, "second within the minute", {"Reload"}},
      {100, "third, but the first is 100 s old", {"Reload"}},
      {110, "third within 60 s (50, 100, 110)", {kMessage}},
      {120, "still three within 60 s: no reload and no second message", {}},
      {160, "100 to 160: four within 60 s", {}},
      {220, "only 160 is within the 60 s before it: two ends", {"Reload"}},
      {3821, "an hour later", {"Reload"}},
      {3822, "a second end a second later", {"Reload"}},
      {3881, "3821 is exactly 60 s back: still within the span", {kMessage}},
  };
  // The seam captures now by reference, so setting it in each row moves the dialog's clock without
  // any real waiting.
  std::chrono::steady_clock::time_point now{};
  CQenBoxClientDlg::Seams seams;
  seams.now = [&now] { return now; };
  CQenBoxClientDlg& dialog = MakeDialog(std::move(seams));
  tests::ScopedLogPath log;
  for (const auto& end : kEnds) {
    SCOPED_TRACE(std::to_string(end.second) + " s: " + end.what);
    // time_point{} is the clock's epoch, so each end lies that many whole seconds after it.
    now = std::chrono::steady_clock::time_point{} + std::chrono::seconds(end.second);
    dialog.OnViewProcessEnded();
    EXPECT_EQ(m_calls.Take(), end.calls);
  }
}

// All five fields are read first. The first failing check then shows its message and focuses its
// field, in this order: user, password, address given, address valid, mask given, mask valid,
// gateway valid. Blank-only names pass, while a blank-only gateway does not.
TEST_F(QenBoxClientDlgTest, ChangeIpChecksTheFormInOrder) {
  const std::vector<std::string> kReads = {"Get UserId", "Get Password", "Get IPAddress", "Get SubnetMask",
                                           "Get Gateway"};
  const struct {
    const char* name;
    std::u16string user, password, ip, mask, gateway;
    const char* message;  // null: the form is sent
    const char* focus;
  } kCases[] = {
      {"empty user name wins over a bad address", u"", u"pw", u"1.2.3", u"255.255.255.0", u"",
       "Please enter user name.", "UserId"},
      {"empty password", u"admin", u"", u"192.168.1.5", u"255.255.255.0", u"", "Please enter password.", "Password"},
      {"empty address", u"admin", u"pw", u"", u"255.255.255.0", u"", "Please enter IP address.", "IPAddress"},
      {"blank-only address", u"admin", u"pw", u"   ", u"255.255.255.0", u"", "Please enter a valid IP address.",
       "IPAddress"},
      {"leading zero", u"admin", u"pw", u"192.168.001.5", u"255.255.255.0", u"", "Please enter a valid IP address.",
       "IPAddress"},
      {"two leading dots", u"admin", u"pw", u"..192.168.1.5", u"255.255.255.0", u"", "Please enter a valid IP address.",
       "IPAddress"},
      {"empty mask", u"admin", u"pw", u"192.168.1.5", u"", u"", "Please enter subnet mask.", "SubnetMask"},
      {"short mask", u"admin", u"pw", u"192.168.1.5", u"255.255.255", u"", "Please enter a valid subnet mask.",
       "SubnetMask"},
      {"gateway abc", u"admin", u"pw", u"192.168.1.5", u"255.255.255.0", u"abc", "Please enter a valid gateway.",
       "Gateway"},
      {"blank gateway is not empty", u"admin", u"pw", u"192.168.1.5", u"255.255.255.0", u" ",
       "Please enter a valid gateway.", "Gateway"},
      {"all given", u"admin", u"secret", u"192.168.1.50", u"255.255.255.0", u"192.168.1.1", nullptr, nullptr},
      {"blank user name and password", u" ", u"  ", u"192.168.1.50", u"255.255.255.0", u"", nullptr, nullptr},
      {"blanks around the address are sent", u"admin", u"pw", u" 192.168.1.5 ", u"255.255.255.0", u"", nullptr,
       nullptr},
      {"trailing dot", u"admin", u"pw", u"192.168.1.5.", u"255.255.255.0", u"", nullptr, nullptr},
      {"leading dot", u"admin", u"pw", u".192.168.1.5", u"255.255.255.0", u"", nullptr, nullptr},
      {"mask need not be contiguous", u"admin", u"pw", u"192.168.1.5", u"255.0.255.0", u"255.255.255.255", nullptr,
       nullptr},
  };
  // The three-digit "001" part and the doubled leading dot are refused, while a single leading or
  // trailing dot and blanks around the address pass and are sent as typed.
  for (const auto& row : kCases) {
    SCOPED_TRACE(row.name);
    CQenBoxClientDlg& dialog = MakeDialog();
    dialog.m_strBoxIP = u"192.0.2.20";
    m_view.values = {{u"UserId", row.user},
                     {u"Password", row.password},
                     {u"IPAddress", row.ip},
                     {u"SubnetMask", row.mask},
                     {u"Gateway", row.gateway}};
    // The applying page is asked for before the exchange is queued.
    m_view.onLoadPage = [&dialog](int page) {
      if (page == 132) {
        EXPECT_FALSE(dialog.HasWorkerActions()) << "set-ip posted before page 132";
      }
    };
    dialog.OnElementClick(u"ButtonChangeIP");
    Settle();
    // The hook captures this row's dialog, which the next MakeDialog frees, so it is cleared
    // first.
    m_view.onLoadPage = nullptr;

    std::vector<std::string> expected = kReads;
    if (row.message != nullptr) {
      expected.push_back(std::string("Message ") + row.message);
      expected.push_back(std::string("Focus ") + row.focus);
      EXPECT_THAT(m_calls.Take(), ElementsAreArray(expected));
      continue;
    }
    expected.push_back("LoadPage 132");
    expected.push_back("ConfigIP 192.0.2.20|" + U8(row.user) + "|" + U8(row.password) + "|" + U8(row.ip) + "|" +
                       U8(row.mask) + "|" + U8(row.gateway));
    // What follows the exchange comes from two threads; its order is tested below.
    std::vector<std::string> calls = m_calls.Take();
    ASSERT_GE(calls.size(), expected.size());
    calls.resize(expected.size());
    EXPECT_THAT(calls, ElementsAreArray(expected));
  }
}

// After the seven checks: addresses that would lose the box are refused, and
// one outside this computer's networks (m_adapters: 192.168.1.10/24 and
// 192.0.2.10/24) is sent only after a yes.
TEST_F(QenBoxClientDlgTest, ChangeIpRefusesAddressesThatLoseTheBoxAndAsksBeforeLeavingThisComputersNetworks) {
  const std::string kReserved =
      "Message Please enter an IP address that QenBox can use: not 0.x.x.x, not 127.x.x.x, and below 224.0.0.0.";
  const std::string kEdge =
      "Message This IP address is the network or broadcast address of its subnet. Please enter another IP address.";
  // The address in the question is trimmed, and the fake host puts the two button texts in
  // brackets after it.
  const auto question = [](const std::string& ip) {
    return "Question This computer will not find QenBox at " + ip +
        ": the address is outside every network of this computer. Set the IP address anyway? [Set Anyway|Cancel]";
  };
  enum Outcome { kSent, kRefused, kAsked };
  const struct {
    const char* name;
    std::u16string ip, mask;
    Outcome outcome;
    std::string shown;  // the message or question; empty when nothing is shown
    const char* focus;  // after a refusal
  } kCases[] = {
      {"0.0.0.0", u"0.0.0.0", u"255.255.255.0", kRefused, kReserved, "IPAddress"},
      {"this network 0/8", u"0.1.2.3", u"255.0.0.0", kRefused, kReserved, "IPAddress"},
      {"loopback", u"127.0.0.1", u"255.0.0.0", kRefused, kReserved, "IPAddress"},
      {"loopback's last", u"127.255.255.254", u"255.255.255.0", kRefused, kReserved, "IPAddress"},
      {"multicast", u"224.0.0.1", u"255.255.255.0", kRefused, kReserved, "IPAddress"},
      {"all ones", u"255.255.255.255", u"255.255.255.0", kRefused, kReserved, "IPAddress"},
      {"reserved is told before broadcast", u"224.0.0.255", u"255.255.255.0", kRefused, kReserved, "IPAddress"},
      {"just below 127", u"126.255.255.254", u"255.255.255.0", kAsked, question("126.255.255.254"), nullptr},
      {"just below multicast", u"223.255.255.254", u"255.255.255.0", kAsked, question("223.255.255.254"), nullptr},
      {"/24 broadcast", u"192.168.1.255", u"255.255.255.0", kRefused, kEdge, "IPAddress"},
      {"/24 network", u"192.168.1.0", u"255.255.255.0", kRefused, kEdge, "IPAddress"},
      {"/23: .0 in the middle is a host", u"192.168.1.0", u"255.255.254.0", kSent, "", nullptr},
      {"/23 broadcast", u"192.168.1.255", u"255.255.254.0", kRefused, kEdge, "IPAddress"},
      {"/25 broadcast", u"192.168.1.127", u"255.255.255.128", kRefused, kEdge, "IPAddress"},
      {"/30 network", u"192.168.1.8", u"255.255.255.252", kRefused, kEdge, "IPAddress"},
      {"/30 broadcast", u"192.168.1.11", u"255.255.255.252", kRefused, kEdge, "IPAddress"},
      {"/30 host", u"192.168.1.9", u"255.255.255.252", kSent, "", nullptr},
      {"/31: both addresses are hosts", u"192.168.1.11", u"255.255.255.254", kSent, "", nullptr},
      {"/32 is no broadcast, but no network is shared", u"192.168.1.50", u"255.255.255.255", kAsked,
       question("192.168.1.50"), nullptr},
      {"wider new mask takes in this computer", u"192.168.2.5", u"255.255.0.0", kSent, "", nullptr},
      {"narrower new mask leaves this computer out", u"192.168.1.200", u"255.255.255.128", kAsked,
       question("192.168.1.200"), nullptr},
      {"another network, blanks around it", u" 198.51.100.77 ", u"255.255.255.0", kAsked, question("198.51.100.77"),
       nullptr},
      // The box refuses a mask no IPv4 stack takes and keeps its address.
      {"non-contiguous mask is left to the box", u"198.51.100.0", u"255.255.0.255", kSent, "", nullptr},
  };
  const std::vector<std::string> kReads = {"Get UserId", "Get Password", "Get IPAddress", "Get SubnetMask",
                                           "Get Gateway"};
  // Every row runs once with each answer; only the rows that are asked differ between the two
  // runs.
  for (const bool bYes : {false, true}) {
    for (const auto& row : kCases) {
      SCOPED_TRACE(std::string(row.name) + (bYes ? ", answered yes" : ", answered cancel"));
      CQenBoxClientDlg& dialog = MakeDialog();
      dialog.m_strBoxIP = u"192.168.1.20";
      // What the fake host returns when the dialog asks its question.
      m_host.questionAnswer = bYes;
      m_view.values = {{u"UserId", u"admin"},
                       {u"Password", u"pw"},
                       {u"IPAddress", row.ip},
                       {u"SubnetMask", row.mask},
                       {u"Gateway", u""}};
      dialog.OnElementClick(u"ButtonChangeIP");
      Settle();
      std::vector<std::string> expected = kReads;
      if (!row.shown.empty())
        expected.push_back(row.shown);
      if (row.outcome == kRefused) {
        expected.push_back(std::string("Focus ") + row.focus);
      } else if (row.outcome == kAsked && !bYes) {
        // Cancel: back to the address, every input as typed.
        expected.push_back("Focus IPAddress");
      } else {
        // Sent exactly as typed, once.
        expected.push_back("LoadPage 132");
        expected.push_back("ConfigIP 192.168.1.20|admin|pw|" + U8(row.ip) + "|" + U8(row.mask) + "|");
      }
      std::vector<std::string> calls = m_calls.Take();
      // A row counts as sent when its expected log ends with the set-ip call.
      const bool bSent = expected.back().rfind("ConfigIP ", 0) == 0;
      if (bSent) {
        // Exactly one exchange, even after a yes, so the question does not lead to a second send.
        EXPECT_EQ(std::count_if(calls.begin(), calls.end(),
                                [](const std::string& call) { return call.rfind("ConfigIP ", 0) == 0; }),
                  1);
        // What follows the exchange is tested elsewhere.
        ASSERT_GE(calls.size(), expected.size());
        calls.resize(expected.size());
      }
      EXPECT_THAT(calls, ElementsAreArray(expected));
    }
  }
}

TEST_F(QenBoxClientDlgTest, ChangeIpAsksOnlyWhatThisComputersAdaptersDecide) {
  const struct {
    const char* name;
    bool bReadable;
    std::vector<platform::ADAPTER_IPV4> adapters;
    bool bAsked;
  } kCases[] = {
      {"on the second adapter's network",
       true,
       {{"10.0.0.2", "255.0.0.0", "a"}, {"198.51.100.9", "255.255.255.0", "b"}},
       false},
      {"adapters without an address share nothing", true, {{"0.0.0.0", "0.0.0.0", "a"}}, true},
      {"no adapter at all", true, {}, true},
      // Nothing to tell the user that would be true: sent as before.
      {"the list cannot be read", false, {}, false},
  };
  for (const auto& row : kCases) {
    SCOPED_TRACE(row.name);
    CQenBoxClientDlg::Seams seams;
    // The seam captures the row by reference; kCases outlives every dialog made in the loop.
    seams.adapters = [&row](std::vector<platform::ADAPTER_IPV4>& list) {
      list = row.adapters;
      return row.bReadable;
    };
    CQenBoxClientDlg& dialog = MakeDialog(std::move(seams));
    dialog.m_strBoxIP = u"192.168.1.20";
    m_host.questionAnswer = false;
    m_view.values = {{u"UserId", u"admin"},
                     {u"Password", u"pw"},
                     {u"IPAddress", u"198.51.100.77"},
                     {u"SubnetMask", u"255.255.255.0"},
                     {u"Gateway", u""}};
    dialog.OnElementClick(u"ButtonChangeIP");
    Settle();
    const std::vector<std::string> calls = m_calls.Take();
    const auto has = [&calls](const char* prefix) {
      return std::any_of(calls.begin(), calls.end(),
                         [prefix](const std::string& call) { return call.rfind(prefix, 0) == 0; });
    };
    // With cancel as the answer, a question and a set-ip call exclude each other, so exactly one
    // of them must appear.
    EXPECT_EQ(has("Question "), row.bAsked);
    EXPECT_EQ(has("ConfigIP "), !row.bAsked);
  }
}

TEST_F(QenBoxClientDlgTest, RefusalsAndTheQuestionSpeakChinese) {
  platform::SetUserDefaultLCIDForTest(2052);
  const struct {
    std::u16string ip;
    std::string shown;
  } kCases[] = {
      {u"127.0.0.1", "Message 请输入Qen盒子可以使用的IP地址：不能是0.x.x.x或127.x.x.x，且须小于224.0.0.0。"},
      {u"192.168.1.255", "Message 该IP地址是其子网的网络地址或广播地址。请输入其他IP地址。"},
      {u"198.51.100.77",
       "Question 本计算机将无法在 198.51.100.77 找到Qen盒子：该地址不在本计算机的任何网络中。仍然设置该IP地址吗？ "
       "[仍然设置|取消]"},
  };
  for (const auto& row : kCases) {
    SCOPED_TRACE(U8(row.ip));
    CQenBoxClientDlg& dialog = MakeDialog();
    // A full start-up and search come before the click, and the Take below discards their log so
    // that only the click's calls are searched.
    dialog.OnInitDialog();
    Settle();
    m_view.values = {{u"UserId", u"admin"},
                     {u"Password", u"pw"},
                     {u"IPAddress", row.ip},
                     {u"SubnetMask", u"255.255.255.0"},
                     {u"Gateway", u""}};
    m_calls.Take();
    dialog.OnElementClick(u"ButtonChangeIP");
    // No Settle follows: the refusal or the question is shown during OnElementClick itself.
    const std::vector<std::string> calls = m_calls.Take();
    EXPECT_THAT(calls, ::testing::Contains(row.shown));
  }
  // The boxes' OK is the form's own, in the interface language.
  MakeDialog().OnInitDialog();
  Settle();
  EXPECT_THAT(m_calls.Take(), ::testing::Contains("OkText 确定"));
}

// The first click is refused and blocks nothing. The second sends, and the third comes while page
// 132 is still loading and is dropped before the form is read, which is why there are two
// user-name reads.
TEST_F(QenBoxClientDlgTest, OkIsIgnoredFromAPassedSubmissionUntilTheNextPageHasLoaded) {
  const auto count = [](const std::vector<std::string>& calls, const std::string& prefix) {
    return std::count_if(calls.begin(), calls.end(),
                         [&prefix](const std::string& call) { return call.rfind(prefix, 0) == 0; });
  };
  CQenBoxClientDlg& dialog = MakeDialog();
  dialog.m_strBoxIP = u"192.0.2.20";
  m_view.values = {{u"UserId", u"admin"},
                   {u"Password", u""},
                   {u"IPAddress", u"192.0.2.30"},
                   {u"SubnetMask", u"255.255.255.0"},
                   {u"Gateway", u""}};

  // A refused click holds nothing back; the fake view never completes a load
  // on its own, so page 132 is still loading for the double click's second half.
  dialog.OnElementClick(u"ButtonChangeIP");
  m_view.values[u"Password"] = u"pw";
  dialog.OnElementClick(u"ButtonChangeIP");
  dialog.OnElementClick(u"ButtonChangeIP");
  Settle();
  std::vector<std::string> calls = m_calls.Take();
  EXPECT_EQ(count(calls, "Message Please enter password."), 1);
  EXPECT_EQ(count(calls, "Get UserId"), 2) << "the ignored click still read the form";
  EXPECT_EQ(count(calls, "LoadPage 132"), 1);
  EXPECT_EQ(count(calls, "ConfigIP "), 1);

  // The exchange is over, but page 132 has not loaded yet: still ignored.
  dialog.OnElementClick(u"ButtonChangeIP");
  Settle();
  EXPECT_THAT(m_calls.Take(), IsEmpty());

  // Once a page has loaded, the form shown again sends again.
  Complete(132);
  Complete(104);
  dialog.OnBoxFound(tests::BoxData(u"192.0.2.20", u"dhcp"));
  Complete(131);
  // Discards the page texts of those loads, so the counts below see only the new click.
  m_calls.Take();
  dialog.OnElementClick(u"ButtonChangeIP");
  Settle();
  calls = m_calls.Take();
  EXPECT_EQ(count(calls, "LoadPage 132"), 1);
  EXPECT_EQ(count(calls, "ConfigIP "), 1);
}

TEST_F(QenBoxClientDlgTest, ConfigIpShowsTheSearchingPageSearchesAgainAndShowsTheOutcome) {
  // Each row's worker first sends set-ip. Only an accepted exchange waits 3000 and then 30000 ms
  // before searching; a refusal searches at once.
  const std::string kConfigCall = "ConfigIP 192.0.2.20|admin|pw|192.0.2.30|255.255.255.0|";
  const struct {
    const char* name;
    bool bOk;
    int32_t nCode;
    std::u16string coreMessage;
    const char* shown;
    std::vector<std::string> worker;
  } kCases[] = {
      {"accepted",
       true,
       200,
       u"OK",
       "IP address has been reseted, please wait for re-finding QenBox.",
       {kConfigCall, "Sleep 3000", "Sleep 30000", "Find 0", "Find 0"}},
      {"wrong user name or password",
       false,
       301,
       u"auth failed",
       "Invalid user name or password.",
       {kConfigCall, "Find 0", "Find 0"}},
      {"wrong user name", false, 3801, u"no such user", "Invalid user name.", {kConfigCall, "Find 0", "Find 0"}},
      {"wrong password", false, 3802, u"bad password", "Invalid password.", {kConfigCall, "Find 0", "Find 0"}},
      {"other refusal", false, 500, u"Disk <full> & busy", "Disk <full> & busy", {kConfigCall, "Find 0", "Find 0"}},
      {"box unreachable",
       false,
       0,
       u"Can't connect to: 192.0.2.20",
       "Can't connect to: 192.0.2.20",
       {kConfigCall, "Find 0", "Find 0"}},
  };
  for (const auto& row : kCases) {
    SCOPED_TRACE(row.name);
    CQenBoxClientDlg& dialog = MakeDialog();
    // Set before the exchange is posted, since the worker's seam reads these fields when it runs.
    m_bCoreOk = row.bOk;
    m_nCoreCode = row.nCode;
    m_strCoreMessage = row.coreMessage;
    bool bLoggedFirst = false;
    tests::ScopedLogPath log;
    // Runs as the box is shown and looks for the text already in the log file at that moment.
    m_host.onMessageBox = [&bLoggedFirst, &log](const std::u16string& text) {
      bLoggedFirst = tests::DecodeUtf16Le(tests::ReadBytes(log.Path())).find(text) != std::u16string::npos;
    };
    dialog.ExecuteConfigIP({u"192.0.2.20", u"admin", u"pw", u"192.0.2.30", u"255.255.255.0", u""});
    Settle();
    m_host.onMessageBox = nullptr;

    std::vector<std::string> calls = m_calls.Take();
    // m_box is still empty, so after the exchange the default seam's first search finds nothing
    // and the second finds m_later.
    EXPECT_THAT(Filter(calls, IsWorkerCall), ElementsAreArray(row.worker));
    // The restart subtitles are checked on their own below.
    EXPECT_THAT(
        // The box that the second search finds may come before or after the message.
        Filter(calls,
               [](const std::string& call) {
                 // Drops the subtitles and the form load for m_later; what remains is the
                 // searching page and then the outcome, with a notice for success and a message
                 // box for failure.
                 return !IsWorkerCall(call) && call.rfind("Text", 0) != 0 && call != "LoadPage 131";
               }),
        ElementsAre("LoadPage 104", std::string(row.bOk ? "Notice " : "Message ") + row.shown));
    EXPECT_TRUE(bLoggedFirst) << "the message is logged before it is shown";
  }
}

// Because each seam drains first, the restart subtitle must have been posted after the 3000 ms
// wait and before the 30000 ms one, and the re-finding subtitle after that wait and before the
// search.
TEST_F(QenBoxClientDlgTest, RestartWaitShowsItsSubtitlesBeforeSearching) {
  // Each seam first runs what is already posted, so the log shows when each
  // text was posted relative to the waits.
  CQenBoxClientDlg::Seams seams;
  seams.sleep = [this](std::chrono::milliseconds ms) {
    DrainWindowQueue();
    m_calls.Add("Sleep " + std::to_string(ms.count()));
  };
  seams.findBox = [this](int32_t n) {
    DrainWindowQueue();
    m_calls.Add("Find " + std::to_string(n));
    return tests::BoxData(u"192.0.2.30", u"static");
  };
  CQenBoxClientDlg& dialog = MakeDialog(std::move(seams));
  // Here the argument 30 sets off both waits; ExecuteFindBox(0) elsewhere searches at once.
  dialog.ExecuteFindBox(30);
  Settle();
  EXPECT_THAT(m_calls.Take(),
              ElementsAre("Sleep 3000", "Text SubTitle=QenBox is restarting (It may take 1-2 minutes), please wait...",
                          "Sleep 30000", "Text SubTitle=Re-finding QenBox...", "Find 0", "LoadPage 130"));
  EXPECT_EQ(dialog.m_strBoxIP, u"192.0.2.30");
}

// Element ids are matched with their case kept, so "buttonweb" does nothing. The web and console
// links are built from the found box's address, and the download and manual links are fixed.
TEST_F(QenBoxClientDlgTest, RunningPageClicksReconfigureOrOpenTheBoxPages) {
  const struct {
    const char16_t* id;
    std::vector<std::string> expected;
  } kCases[] = {
      {u"ReconfigButton", {"LoadPage 131"}},
      {u"ButtonWeb", {"Open http://192.0.2.20/web/"}},
      {u"ButtonConsole", {"Open http://192.0.2.20/manage_console"}},
      {u"ButtonDownload", {"Open " + U8(kClientDownloadUrl)}},
      {u"ButtonHelp", {"Open " + U8(kBoxManualUrl)}},
      {u"buttonweb", {}},
      {u"MainTitle", {}},
  };
  CQenBoxClientDlg& dialog = MakeDialog();
  // "STATIC" folds to static, and page 130 is requested at once inside OnBoxFound, without a
  // Settle.
  dialog.OnBoxFound(tests::BoxData(u"192.0.2.20", u"STATIC"));
  EXPECT_THAT(m_calls.Take(), ElementsAre("LoadPage 130"));
  for (const auto& row : kCases) {
    SCOPED_TRACE(U8(row.id));
    dialog.OnElementClick(row.id);
    EXPECT_THAT(m_calls.Take(), ElementsAreArray(row.expected));
  }
}

}  // namespace
