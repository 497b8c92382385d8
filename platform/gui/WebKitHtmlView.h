// The main window's HTML view: a WebKitGTK view that shows the embedded pages
// through the "res" scheme and reports loads and clicks. Window thread only.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <map>
#include <string>

#include "platform/HtmlView.h"
#include "platform/gui/GObjectPtr.h"

namespace platform {

class WebKitHtmlView final : public IHtmlView {
public:
  // Page n is loaded from "res://" + <program path> + "/" + n.
  explicit WebKitHtmlView(const std::string& programPath);
  ~WebKitHtmlView() override;
  WebKitHtmlView(const WebKitHtmlView&) = delete;
  WebKitHtmlView& operator=(const WebKitHtmlView&) = delete;

  // The view's widget; the window packs it and the view keeps its own reference.
  GtkWidget* Widget() const;
  // Where loads and clicks are reported; null stops the reports. Not owned.
  void SetEvents(IHtmlViewEvents* pEvents);
  // The window is going away: reports stop and further calls do nothing.
  void Close();
  // The view's size in widget pixels and the page's zoom level on top of the
  // text scale WebKit applies by itself.
  void SetClientSize(int width, int height, double zoomLevel);

  // Before a message box opens: the view gives up the keyboard focus and
  // returns once the page has handled that (at most half a second).
  void ReleaseFocus();
  // After the box closed: the view takes the focus again and, once the window
  // is active, the page's focused element or the page itself claims it.
  void RestoreFocus();

  void LoadPage(int page) override;
  void SetElementText(const std::u16string& id, const std::u16string& text) override;
  std::u16string GetElementValue(const std::u16string& id) override;
  void SetInputValue(const std::u16string& id, const std::u16string& text) override;
  void FocusElement(const std::u16string& id) override;
  void Reload() override;

  // The "res" scheme's prefix for this program, e.g. "res:///usr/bin/QenBoxClient".
  const std::string& BaseUri() const { return m_strBaseUri; }

private:
  static void OnSchemeRequest(WebKitURISchemeRequest* pRequest, gpointer pData);
  static void OnLoadChanged(WebKitWebView* pView, WebKitLoadEvent event, gpointer pData);
  static gboolean OnLoadFailed(WebKitWebView* pView, WebKitLoadEvent event, gchar* pszUri, GError* pError,
                               gpointer pData);
  static gboolean OnDecidePolicy(WebKitWebView* pView, WebKitPolicyDecision* pDecision, WebKitPolicyDecisionType type,
                                 gpointer pData);
  static void OnWebProcessTerminated(WebKitWebView* pView, WebKitWebProcessTerminationReason reason, gpointer pData);
  static gboolean OnContextMenu(WebKitWebView* pView, WebKitContextMenu* pMenu, GdkEvent* pEvent,
                                WebKitHitTestResult* pHit, gpointer pData);
  static gboolean OnFocusIn(GtkWidget* pWidget, GdkEvent* pEvent, gpointer pData);
  static void OnScriptMessage(WebKitUserContentManager* pManager, WebKitJavascriptResult* pResult, gpointer pData);
  static void OnLayoutMessage(WebKitUserContentManager* pManager, WebKitJavascriptResult* pResult, gpointer pData);
  static void OnThemeChanged(GObject* pSettings, GParamSpec* pSpec, gpointer pData);

  // Lays the style sheet of the desktop's theme (dark, high contrast) over the pages.
  void ApplyPageStyle();
  // Keeps the view drawn under GTK's XIM input module; once, at the first page.
  void MeetInputModule();
  // A script message's object, or null when the view is closed or the message is no object.
  JSCValue* OpenViewMessage(WebKitJavascriptResult* pResult) const;
  // Puts the focus on the page itself when none of its elements has it, while
  // the window is active and the view has the focus.
  void FocusPage();
  // Shows a loaded page once the window has given it its texts, then puts
  // the focus where it was asked for meanwhile, or on the page itself.
  void ShowLoadedPage();
  // Gives the view the keyboard focus once the page has answered.
  void GrabFocusAfterPage();
  void GrabFocusNow();
  // RestoreFocus's work, once the caller has not asked for a field instead.
  void RestoreFocusNow();
  // Runs body in the page with args (a floating dictionary or null), then,
  // unless the view has been closed meanwhile, pThen with the page's answer
  // (null after a script error).
  void CallPageThen(const char* pszBody, GVariant* pArgs, void (*pThen)(WebKitHtmlView*, JSCValue*));
  bool HasActiveFocus() const;
  // Runs body in the page with id and text bound as variables.
  void CallPageFunction(const char* pszWhat, const char* pszBody, const std::u16string& id,
                        const std::u16string* pText);

  std::string m_strBaseUri;
  std::string m_strLastUri;  // the page last asked for, which Reload loads again
  GObjectPtr<WebKitWebContext> m_context;
  GObjectPtr<WebKitUserContentManager> m_contentManager;
  GObjectPtr<GCancellable> m_cancellable;  // cancelled by Close: no callback after it touches the view
  GObjectPtr<GtkWidget> m_view;            // sunk reference: the widget outlives its container
  IHtmlViewEvents* m_pEvents = nullptr;
  // Element values as the page reported them at the latest click.
  std::map<std::u16string, std::u16string> m_values;
  bool m_bLoadCancelled = false;  // the next WEBKIT_LOAD_FINISHED ends a replaced load
  // The document is shown (it has its texts) and its accessible objects are
  // there; until then a focus asked for waits in m_strPendingFocus.
  bool m_bShown = false;
  unsigned m_nDocument = 0;  // counts committed loads: a late answer knows its document
  std::u16string m_strPendingFocus;
  guint m_nFocusIdle = 0;    // a pending FocusPage after the view got the focus
  guint m_nRestoreIdle = 0;  // a pending RestoreFocusNow
  bool m_bClosed = false;
  bool m_bInputModuleMet = false;
  bool m_bComposited = false;  // drawn with the GPU, for an XIM server
};

}  // namespace platform
