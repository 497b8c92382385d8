#include "app/QenBoxClientDlg.h"

#include <iterator>
#include <thread>
#include <utility>
#include <vector>

#include "app/IpAddressCheck.h"
#include "global/QenGlobal.h"
#include "global/TextUtils.h"
#include "global/Translations.h"
#include "queue/QueuedAction.h"
#include "queue/QueuedThread.h"

namespace {

constexpr int32_t kPageSearching = 104;
constexpr int32_t kPageRunning = 130;
constexpr int32_t kPageForm = 131;
constexpr int32_t kPageApplying = 132;

// Seconds the discovery worker waits for the box to restart after it took a
// new address.
constexpr int32_t kRestartWaitSeconds = 30;
constexpr std::chrono::milliseconds kRestartNoticeDelay{3000};

// A view whose process ends this often within any span of this length is not
// reloaded: reloading would only loop. A later end, once the rate has dropped,
// is reloaded again.
constexpr size_t kMaxViewEnds = 3;
constexpr std::chrono::seconds kViewEndSpan{60};

// An action for a worker queue. It counts itself in the dialog from its
// creation until it is destroyed (after running, or unrun when the queue
// refuses it), so the dialog knows when no worker can reach it any more.
template <typename A1>
class CWorkerAction : public CQenQueuedAction1<CQenBoxClientDlg, A1> {
public:
  using Base = CQenQueuedAction1<CQenBoxClientDlg, A1>;
  CWorkerAction(typename Base::Method pfnMethod, CQenBoxClientDlg* pTarget, const A1& arg1, std::atomic<int>& nCount)
      : Base(pfnMethod, pTarget, arg1), m_nCount(nCount) {
    m_nCount.fetch_add(1, std::memory_order_relaxed);
  }
  ~CWorkerAction() override { m_nCount.fetch_sub(1, std::memory_order_release); }

private:
  std::atomic<int>& m_nCount;
};

CQenBoxClientDlg::Seams WithDefaults(CQenBoxClientDlg::Seams seams) {
  if (!seams.findBox)
    seams.findBox = [](int32_t n) { return FindQenBoxClient(n); };
  if (!seams.configIP) {
    seams.configIP = [](const CONFIG_IP_DATA& data, int32_t& nReturnCode, std::u16string& strMessage) {
      return ExecuteConfigIPCore(data, nReturnCode, strMessage);
    };
  }
  if (!seams.sleep)
    seams.sleep = [](std::chrono::milliseconds ms) { std::this_thread::sleep_for(ms); };
  if (!seams.loadStringResource)
    seams.loadStringResource = [](uint32_t id) { return LoadStringResource(id); };
  if (!seams.now)
    seams.now = [] { return std::chrono::steady_clock::now(); };
  if (!seams.adapters)
    seams.adapters = [](std::vector<platform::ADAPTER_IPV4>& list) { return platform::GetAdaptersIpv4(list); };
  return seams;
}

void PostToWindow(IQenQueuedAction* pAction) { QueueAction(kWindowQueue, pAction); }

// The part of the box's address up to and including its last dot, so the
// user only types the last number.
std::u16string AddressPrefix(const std::u16string& strAddress) {
  const size_t nDot = strAddress.rfind(u'.');
  return nDot == std::u16string::npos ? strAddress : strAddress.substr(0, nDot + 1);
}

}  // namespace

CQenBoxClientDlg::CQenBoxClientDlg(platform::IDialogHost& host, Seams seams)
    : m_host(host), m_seams(WithDefaults(std::move(seams))) {
  GetQueuedThread(kWindowQueue);
}

CQenBoxClientDlg::~CQenBoxClientDlg() = default;

void CQenBoxClientDlg::OnInitDialog() {
  m_host.View().LoadPage(kPageSearching);

  const std::u16string strAboutMenu = m_seams.loadStringResource(101);
  if (!strAboutMenu.empty())
    m_host.AppendSystemMenuItem(IDM_ABOUTBOX, strAboutMenu);
  m_host.SetIcons();
  m_host.SetTitle(LoadText(163));
  // The boxes' button says OK in the interface language, as the form's does,
  // never in the toolkit's language for the locale.
  m_host.SetOkText(LoadText(127));

  PostFindBox(0);
}

void CQenBoxClientDlg::OnSysCommand(unsigned int id) {
  if ((id & 0xFFF0) == IDM_ABOUTBOX)
    m_host.ShowAboutBox();
}

void CQenBoxClientDlg::OnDocumentComplete(const std::u16string& location) {
  m_bSubmitting = false;
  const size_t nSlash = location.rfind(u'/');
  if (nSlash == std::u16string::npos)
    return;
  const int32_t nPage = WideTextToInt(std::u16string_view(location).substr(nSlash + 1));

  UpdateElementText(u"MainTitle", LoadText(112));
  UpdateElementText(u"PageTitle", LoadText(112));  // the document's name, as a screen reader reads it
  switch (nPage) {
    case kPageSearching:
      UpdateElementText(u"SubTitle", LoadText(161));
      UpdateElementText(u"HintLabel", LoadText(162));
      break;
    case kPageRunning:
      UpdateElementText(u"SubTitle", LoadTextFormat(113, m_strBoxIP));
      UpdateElementText(u"ReconfigButton", LoadText(114));
      SetInputValue(u"ButtonDownload", LoadText(115));
      SetInputValue(u"ButtonWeb", LoadText(117));
      SetInputValue(u"ButtonHelp", LoadText(121));
      SetInputValue(u"ButtonConsole", LoadText(122));
      break;
    case kPageForm:
      UpdateElementText(u"SubTitle", LoadTextFormat(102, m_strBoxIP));
      UpdateElementText(u"HintLabel", LoadText(123));
      UpdateElementText(u"UserIdLabel", LoadText(124));
      UpdateElementText(u"PasswordLabel", LoadText(125));
      UpdateElementText(u"IPAddressLabel", LoadText(126));
      UpdateElementText(u"SubnetMaskLabel", LoadText(169));
      UpdateElementText(u"GatewayLabel", LoadText(170));
      UpdateElementText(u"ButtonChangeIP", LoadText(127));
      UpdateElementText(u"IPAddress", AddressPrefix(m_strBoxIP));
      UpdateElementText(u"SubnetMask", u"255.255.255.0");
      // Keyboard users start typing at once; Tab then walks the form to OK.
      m_host.View().FocusElement(u"UserId");
      break;
    case kPageApplying:
      UpdateElementText(u"SubTitle", LoadText(160));
      break;
    default:
      break;
  }
}

void CQenBoxClientDlg::OnElementClick(const std::u16string& id) {
  static const struct {
    const char16_t* id;
    int (CQenBoxClientDlg::*pfnHandler)();
  } kClickBindings[] = {
      {u"ButtonChangeIP", &CQenBoxClientDlg::OnButtonChangeIP},
      {u"ReconfigButton", &CQenBoxClientDlg::OnReconfigButton},
      {u"ButtonDownload", &CQenBoxClientDlg::OnButtonDownload},
      {u"ButtonWeb", &CQenBoxClientDlg::OnButtonWeb},
      {u"ButtonHelp", &CQenBoxClientDlg::OnButtonHelp},
      {u"ButtonConsole", &CQenBoxClientDlg::OnButtonConsole},
  };
  for (const auto& binding : kClickBindings) {
    if (id == binding.id) {
      (this->*binding.pfnHandler)();
      return;
    }
  }
}

void CQenBoxClientDlg::OnViewProcessEnded() {
  const auto now = m_seams.now();
  while (!m_viewEnds.empty() && now - m_viewEnds.front() > kViewEndSpan)
    m_viewEnds.pop_front();
  m_viewEnds.push_back(now);
  if (m_viewEnds.size() < kMaxViewEnds) {
    m_bViewGivenUp = false;
    QenGlobal().WriteLog(u"The page's web process ended; loading the page again.", 0);
    m_host.View().Reload();
    return;
  }
  if (m_bViewGivenUp)
    return;
  m_bViewGivenUp = true;
  QenGlobal().WriteLog(u"The page's web process ended 3 times within a minute; the page is not loaded again.", 0);
  m_host.ShowMessageBox(m_seams.loadStringResource(171), platform::MessageKind::Warning);
}

std::u16string CQenBoxClientDlg::GetInputValue(const std::u16string& id) { return m_host.View().GetElementValue(id); }

void CQenBoxClientDlg::SetInputValue(const std::u16string& id, const std::u16string& text) {
  m_host.View().SetInputValue(id, text);
}

// Runs on the discovery worker: it reads only the seams and posts its results.
void CQenBoxClientDlg::ExecuteFindBox(int32_t nSeconds) {
  if (nSeconds > 0) {
    m_seams.sleep(kRestartNoticeDelay);
    PostToWindow(new CQenQueuedAction2<CQenBoxClientDlg, std::u16string, std::u16string>(
        &CQenBoxClientDlg::UpdateElementText, this, u"SubTitle", LoadText(109)));
    m_seams.sleep(std::chrono::seconds(nSeconds));
    PostToWindow(new CQenQueuedAction2<CQenBoxClientDlg, std::u16string, std::u16string>(
        &CQenBoxClientDlg::UpdateElementText, this, u"SubTitle", LoadText(110)));
  }

  const QENBOXCLIENTDATA box = m_seams.findBox(0);
  if (!box.strIPAddress.empty() && !box.strIPType.empty()) {
    PostToWindow(new CQenQueuedAction1<CQenBoxClientDlg, QENBOXCLIENTDATA>(&CQenBoxClientDlg::OnBoxFound, this, box));
    return;
  }
  // Every sweep is spent: search again, so the searching page stays true.
  // Queued, not looped, so that shutdown can stop the worker in between.
  PostFindBox(0);
}

// Runs on the set-ip worker. The searching page is posted before the new
// search, so that search's result always lands on top of it.
void CQenBoxClientDlg::ExecuteConfigIP(CONFIG_IP_DATA data) {
  int32_t nReturnCode = 0;
  std::u16string strMessage;
  const bool bOk = m_seams.configIP(data, nReturnCode, strMessage);

  PostToWindow(new CQenQueuedAction1<CQenBoxClientDlg, int32_t>(&CQenBoxClientDlg::ShowPage, this, kPageSearching));
  PostFindBox(bOk ? kRestartWaitSeconds : 0);

  if (bOk) {
    strMessage = LoadText(108);
  } else if (nReturnCode == 301) {
    strMessage = LoadText(107);
  } else if (nReturnCode == 3801) {
    strMessage = LoadText(164);
  } else if (nReturnCode == 3802) {
    strMessage = LoadText(165);
  }
  PostToWindow(new CQenQueuedAction2<CQenBoxClientDlg, std::u16string, int32_t>(&CQenBoxClientDlg::ShowMessage, this,
                                                                                strMessage, bOk ? 0 : 1));
}

void CQenBoxClientDlg::OnBoxFound(QENBOXCLIENTDATA box) {
  m_box = std::move(box);
  m_strBoxIP = m_box.strIPAddress;
  m_strBoxIPType = ToLowerText(m_box.strIPType);
  ShowPage(m_strBoxIPType == u"static" ? kPageRunning : kPageForm);
}

void CQenBoxClientDlg::UpdateElementText(std::u16string strId, std::u16string strText) {
  m_host.View().SetElementText(strId, strText);
}

void CQenBoxClientDlg::ShowPage(int32_t nPage) { m_host.View().LoadPage(nPage); }

void CQenBoxClientDlg::ShowMessage(std::u16string strText, int32_t nFailed) {
  QenGlobal().WriteLog(strText, 0);
  // The box looks the same either way; a screen reader hears no "Warning" for a success.
  m_host.ShowMessageBox(strText, nFailed != 0 ? platform::MessageKind::Warning : platform::MessageKind::Information);
}

bool CQenBoxClientDlg::HasWorkerActions() const { return m_nWorkerActions.load(std::memory_order_acquire) != 0; }

int CQenBoxClientDlg::OnButtonChangeIP() {
  if (m_bSubmitting)
    return 0;
  // Used exactly as typed: nothing is trimmed before it is sent.
  const std::u16string strUserName = GetInputValue(u"UserId");
  const std::u16string strPassword = GetInputValue(u"Password");
  const std::u16string strIP = GetInputValue(u"IPAddress");
  const std::u16string strSubnetMask = GetInputValue(u"SubnetMask");
  const std::u16string strGateway = GetInputValue(u"Gateway");

  const struct {
    bool bFailed;
    uint32_t nMessageId;
    const char16_t* focusId;
  } kChecks[] = {
      {strUserName.empty(), 103, u"UserId"},
      {strPassword.empty(), 104, u"Password"},
      {strIP.empty(), 105, u"IPAddress"},
      {!IsValidIPAddress(strIP), 106, u"IPAddress"},
      {strSubnetMask.empty(), 166, u"SubnetMask"},
      {!IsValidIPAddress(strSubnetMask), 167, u"SubnetMask"},
      {!strGateway.empty() && !IsValidIPAddress(strGateway), 168, u"Gateway"},
  };
  for (const auto& check : kChecks) {
    if (check.bFailed) {
      m_host.ShowMessageBox(m_seams.loadStringResource(check.nMessageId), platform::MessageKind::Warning);
      m_host.View().FocusElement(check.focusId);
      return 0;
    }
  }

  // An address the box cannot use, or one the finder ignores, loses the box
  // for good: refused like the checks above. A mask no IPv4 stack takes is
  // left to the box, which refuses it and keeps its address; nothing below
  // reads such a mask.
  uint32_t nIP = 0;
  uint32_t nMask = 0;
  ParseIPAddress(strIP, nIP);
  ParseIPAddress(strSubnetMask, nMask);
  const bool bUsableMask = IsUsableMask(nMask);
  const struct {
    bool bFailed;
    uint32_t nMessageId;
    const char16_t* focusId;
  } kReachChecks[] = {
      {IsReservedAddress(nIP), 180, u"IPAddress"},
      {bUsableMask && IsSubnetEdge(nIP, nMask), 181, u"IPAddress"},
  };
  for (const auto& check : kReachChecks) {
    if (check.bFailed) {
      m_host.ShowMessageBox(m_seams.loadStringResource(check.nMessageId), platform::MessageKind::Warning);
      m_host.View().FocusElement(check.focusId);
      return 0;
    }
  }

  // A box moved off this computer's networks is not found again, but a user
  // may prepare it for another network: asked, once, and only yes sends.
  std::vector<platform::ADAPTER_IPV4> adapters;
  if (bUsableMask && m_seams.adapters(adapters) && !IsOnAdapterNetwork(nIP, nMask, adapters)) {
    // The box's loop runs the window's queue: no second OK meanwhile.
    m_bSubmitting = true;
    const bool bYes = m_host.ShowQuestionBox(FormatText(m_seams.loadStringResource(182), IPAddressText(nIP)),
                                             m_seams.loadStringResource(183), m_seams.loadStringResource(184));
    m_bSubmitting = false;
    if (!bYes) {
      m_host.View().FocusElement(u"IPAddress");
      return 0;
    }
  }

  m_bSubmitting = true;
  ShowPage(kPageApplying);
  const CONFIG_IP_DATA data{m_strBoxIP, strUserName, strPassword, strIP, strSubnetMask, strGateway};
  QueueAction(kSetIpQueue,
              new CWorkerAction<CONFIG_IP_DATA>(&CQenBoxClientDlg::ExecuteConfigIP, this, data, m_nWorkerActions));
  return 0;
}

int CQenBoxClientDlg::OnReconfigButton() {
  ShowPage(kPageForm);
  return 0;
}

int CQenBoxClientDlg::OnButtonDownload() {
  m_host.OpenUrl(kClientDownloadUrl);
  return 0;
}

int CQenBoxClientDlg::OnButtonWeb() {
  m_host.OpenUrl(FormatText(u"http://%1/web/", m_strBoxIP));
  return 0;
}

int CQenBoxClientDlg::OnButtonHelp() {
  m_host.OpenUrl(kBoxManualUrl);
  return 0;
}

int CQenBoxClientDlg::OnButtonConsole() {
  m_host.OpenUrl(FormatText(u"http://%1/manage_console", m_strBoxIP));
  return 0;
}

void CQenBoxClientDlg::PostFindBox(int32_t nSeconds) {
  QueueAction(kDiscoveryQueue,
              new CWorkerAction<int32_t>(&CQenBoxClientDlg::ExecuteFindBox, this, nSeconds, m_nWorkerActions));
}
