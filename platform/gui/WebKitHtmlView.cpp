#include "platform/gui/WebKitHtmlView.h"

#include <libsoup/soup.h>

#include <clocale>
#include <cstring>
#include <memory>

#include "platform/Utf.h"
#include "platform/gui/DialogUnits.h"
#include "platform/gui/EmbeddedResources.h"
#include "platform/gui/PageStyle.h"
#include "platform/gui/TestTrace.h"

// A web view whose size is the one asked of it, never its page's: WebKit
// reports the laid-out page as the view's natural size, and a page fills its
// view, so a window around it could grow with a larger text scale but never
// shrink back.
struct QenSizedWebView {
  WebKitWebView parent;
};
struct QenSizedWebViewClass {
  WebKitWebViewClass parentClass;
};
G_DEFINE_TYPE(QenSizedWebView, qen_sized_web_view, WEBKIT_TYPE_WEB_VIEW)

static void qen_sized_web_view_preferred_size(GtkWidget*, gint* pMinimum, gint* pNatural) {
  *pMinimum = 0;
  *pNatural = 0;  // GTK raises both to the size request
}

static void qen_sized_web_view_class_init(QenSizedWebViewClass* pClass) {
  GtkWidgetClass* pWidgetClass = GTK_WIDGET_CLASS(pClass);
  pWidgetClass->get_preferred_width = qen_sized_web_view_preferred_size;
  pWidgetClass->get_preferred_height = qen_sized_web_view_preferred_size;
}

static void qen_sized_web_view_init(QenSizedWebView*) {}

namespace platform {

namespace {

constexpr char kScheme[] = "res";
// How long ReleaseFocus waits for the page's answer at most.
constexpr gint64 kReleaseFocusWaitUs = 500 * 1000;
constexpr char kMessageHandler[] = "qenbox";

// Reports each click with the id of the nearest element that has one and the
// "value" of every element whose value is text, as it is at the click: the
// window reads the form from this snapshot. Capturing, so nothing on the page
// can keep a click from being seen.
constexpr char kClickListener[] = R"js(
(function () {
  if (window.__qenboxClicks) return;
  window.__qenboxClicks = true;
  document.addEventListener('click', function (event) {
    var e = event.target;
    while (e && e.nodeType !== 1) e = e.parentNode;
    while (e && !e.id) e = e.parentElement;
    if (!e) return;
    var values = {};
    var all = document.querySelectorAll('[id]');
    for (var i = 0; i < all.length; i++) {
      if (typeof all[i].value === 'string') values[all[i].id] = all[i].value;
    }
    window.webkit.messageHandlers.qenbox.postMessage({ id: e.id, values: values });
  }, true);
  // A key that opens a box has its release taken by the box, so WebKit calls
  // the next press of that key a repeat, and Enter after a box closed with
  // Return did nothing. A repeat counts when the page saw the key go down, or
  // when it comes at once after the page got the focus back: a key still held
  // then, which would open the box again and again.
  var held = null;
  var focusedAt = 0;
  document.addEventListener('keyup', function (event) { if (event.key === held) held = null; }, true);
  window.addEventListener('blur', function () { held = null; }, true);
  window.addEventListener('focus', function () { focusedAt = Date.now(); }, true);
  // Page scripts are off, so keys get no handlers from the pages: a link
  // marked role="button" answers Enter and Space as a button does, and Enter
  // in a text input presses the page's default button. Both become clicks.
  document.addEventListener('keydown', function (event) {
    var repeat = event.repeat && (held === event.key || Date.now() - focusedAt < 250);
    held = event.key;
    if (event.defaultPrevented || repeat || event.altKey || event.ctrlKey || event.metaKey) return;
    var e = event.target;
    if (!e || e.nodeType !== 1) return;
    var target = null;
    if (e.getAttribute('role') === 'button' && (event.key === 'Enter' || event.key === ' ')) {
      target = e;
    } else if (event.key === 'Enter' && e.tagName === 'INPUT' && (e.type === 'text' || e.type === 'password')) {
      target = document.querySelector('[data-default-button]');
    }
    if (!target) return;
    event.preventDefault();
    target.click();
  }, true);
  // An input marked data-caret-end holds a beginning to go on from: a Tab
  // into it selects the whole text, so the first key would replace it.
  // WebKit selects after the focus event, hence the task that follows it.
  document.addEventListener('focusin', function (event) {
    var e = event.target;
    if (!e || e.nodeType !== 1 || !e.hasAttribute('data-caret-end')) return;
    setTimeout(function () {
      var n = e.value.length;
      if (document.activeElement === e && n > 0 && e.selectionStart === 0 && e.selectionEnd === n)
        e.setSelectionRange(n, n);
    }, 0);
  }, true);
})();
)js";

// Test trace only: after every change of the document, the place of each
// element that has an id and whether the page fits its view, so the window
// tests point at elements, never at fixed pixels.
constexpr char kLayoutHandler[] = "qenboxLayout";
constexpr char kLayoutReporter[] = R"js(
(function () {
  if (window.__qenboxLayout) return;
  window.__qenboxLayout = true;
  var pending = false;
  function report() {
    pending = false;
    var rects = [];
    var all = document.querySelectorAll('[id]');
    for (var i = 0; i < all.length; i++) {
      var r = all[i].getBoundingClientRect();
      rects.push([all[i].id, Math.round(r.left), Math.round(r.top), Math.round(r.width), Math.round(r.height)]);
    }
    var d = document.documentElement;
    // The visual viewport keeps its fractions: at a text scale of 1.5 the
    // view's 647 pixels are 431.33 page pixels, and a page that fills them
    // reads as 432 high.
    var v = window.visualViewport;
    var view = v ? [Math.ceil(v.width), Math.ceil(v.height)] : [window.innerWidth, window.innerHeight];
    window.webkit.messageHandlers.qenboxLayout.postMessage({
      rects: rects, scroll: [d.scrollWidth, d.scrollHeight], view: view });
  }
  function schedule() {
    if (pending) return;
    pending = true;
    setTimeout(report, 50);
  }
  document.addEventListener('focusin', function (event) {
    var e = event.target;
    window.webkit.messageHandlers.qenboxLayout.postMessage({ focus: e && e.id ? e.id : '' });
  }, true);
  document.addEventListener('DOMContentLoaded', function () {
    new MutationObserver(schedule).observe(document.documentElement,
        { subtree: true, childList: true, characterData: true, attributes: true });
    if (window.ResizeObserver) new ResizeObserver(schedule).observe(document.documentElement);
    if (document.fonts) document.fonts.ready.then(schedule);
    schedule();
  });
  window.addEventListener('load', schedule);
})();
)js";

// id and text arrive as function arguments, never as script source.
constexpr char kSetText[] = R"js(
var e = document.getElementById(id);
if (!e) return false;
if (e.tagName === 'INPUT' || e.tagName === 'TEXTAREA') {
  e.value = text;
} else if (e.childNodes.length === 1 && e.firstChild.nodeType === 3) {
  e.firstChild.data = text;  // the same text node: the description it gives others follows
} else {
  e.textContent = text;
}
// WebKit keeps the description one element gives another as it first read
// it, until the reference changes: the references are set anew.
var users = document.querySelectorAll('[aria-describedby]');
for (var i = 0; i < users.length; i++) {
  var v = users[i].getAttribute('aria-describedby');
  if (v.split(' ').indexOf(id) < 0) continue;
  users[i].removeAttribute('aria-describedby');
  users[i].setAttribute('aria-describedby', v);
}
return true;
)js";

constexpr char kSetValue[] = R"js(
var e = document.getElementById(id);
if (!e || (e.tagName !== 'INPUT' && e.tagName !== 'TEXTAREA')) return false;
e.value = text;
return true;
)js";

// In a page without the focus, an element's focus reaches a screen reader
// with the page's next frame, its caret only when the page gets the focus; a
// screen reader that meets the caret first takes the element in silence. So,
// with settle, the answer comes a frame after the element claimed the focus,
// and only then does the view (and the page) take it. An element that has
// the focus already lets it go for a frame, so that it claims it anew.
constexpr char kFocus[] = R"js(
var e = document.getElementById(id);
if (!e) return false;
function frame() {
  return new Promise(function (resolve) {
    var timer = setTimeout(resolve, 250);
    requestAnimationFrame(function () {
      setTimeout(function () { clearTimeout(timer); resolve(); }, 0);
    });
  });
}
// Settled in a task of the page's own: a bare promise's callbacks wait for
// the page's next task, which may be the user's next key.
function claim() {
  e.focus();
  return settle ? frame().then(function () { return true; }) : true;
}
if (document.activeElement !== e) return claim();
e.blur();
return frame().then(claim);
)js";

// The page itself (its body, named by the heading and described by the
// subtitle) claims the focus when none of its elements has it; an element that
// has it claims it again by itself when the view gets the focus. A screen reader follows only what claims the focus: without
// this it hears nothing of a page that loaded while the view had the focus.
constexpr char kFocusPage[] = R"js(
var b = document.body;
if (!b || !b.hasAttribute('tabindex')) return false;
var e = document.activeElement;
if (e && e !== b && e !== document.documentElement) return true;
b.blur();
b.focus();
return true;
)js";

// A page is out of sight, and out of a screen reader's reach, until the
// window has given it its texts: a reader that met the built-in texts first
// (a page that loads under an open message box) keeps reading them.
constexpr char kHiddenUntilShown[] =
    "html:not([data-qenbox-shown]) body, html:not([data-qenbox-shown]) body * { visibility: hidden !important; }\n"
    "[data-qenbox-status]:focus { outline: none !important; }\n";
// Answers after the next drawing, once the page's accessible objects exist: a
// field focused before then would move its caret ahead of the focus, and a
// screen reader that meets the caret move first takes the field in silence.
// The timer answers when no drawing comes (a window not shown). The answer
// is the document's number it was given.
constexpr char kShowPage[] = R"js(
document.documentElement.setAttribute('data-qenbox-shown', '');
return new Promise(function (resolve) {
  var timer = setTimeout(function () { resolve(document_number); }, 250);
  requestAnimationFrame(function () {
    setTimeout(function () { clearTimeout(timer); resolve(document_number); }, 0);
  });
});
)js";

// A changed status line of the focused page is read out at once: a screen
// reader follows only the focus, and reads an object it has met before with
// what it learnt then. So the line is put in as a new element, which takes
// the focus (without a ring: it is no control). Only while the page itself
// or the line has the focus, so a field being typed in keeps it.
constexpr char kAnnounce[] = R"js(
var b = document.body;
var e = document.getElementById(id);
if (!b || !e || !document.documentElement.hasAttribute('data-qenbox-shown')) return false;
var a = document.activeElement;
if (!(a === e || (a === b && b.matches(':focus')))) return false;
if ((b.getAttribute('aria-describedby') || '').split(' ').indexOf(id) < 0) return false;
// Read as the page is: its title, then the new line (which an element cannot
// take from itself: it is held by an inner one). A focused heading is taken
// by a screen reader as the caret's place, and read not at all.
var n = e.cloneNode(false);
var t = document.createElement('span');
t.id = 'qenbox-status-text';
while (e.firstChild) t.appendChild(e.firstChild);
n.appendChild(t);
n.setAttribute('role', 'region');
n.setAttribute('aria-labelledby', b.getAttribute('aria-labelledby') || '');
n.setAttribute('aria-describedby', t.id);
n.setAttribute('tabindex', '-1');
n.setAttribute('data-qenbox-status', '');
e.parentNode.replaceChild(n, e);
n.focus();
return true;
)js";

// Waits for nothing: its answer tells that the page has handled what came before.
constexpr char kNothing[] = "return true;";

// What a page may load: its own inline style and images of our scheme. Pages
// carry no script; the view's own script runs regardless of this policy.
constexpr char kContentPolicy[] = "default-src 'none'; style-src 'unsafe-inline'; img-src res:; script-src 'none'";

// Any http(s) request WebKit might still try goes to the discard port on
// loopback, where nothing listens: nothing leaves the machine from the view.
constexpr char kDeadProxy[] = "http://127.0.0.1:9";

std::string LastSegment(const char* pszPath) {
  if (pszPath == nullptr)
    return {};
  const char* pszSlash = std::strrchr(pszPath, '/');
  return pszSlash != nullptr ? std::string(pszSlash + 1) : std::string(pszPath);
}

void TraceCallResult(GObject* pSource, GAsyncResult* pResult, gpointer pData) {
  g_autofree gchar* pszWhat = static_cast<gchar*>(pData);
  g_autoptr(GError) error = nullptr;
  g_autoptr(JSCValue) value =
      webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(pSource), pResult, &error);
  if (value == nullptr) {
    TestTrace("script-error", std::string(pszWhat) + " " + (error != nullptr ? error->message : ""));
    return;
  }
  TestTrace(jsc_value_to_boolean(value) ? "applied" : "missing", pszWhat);
}

// Whether GTK gives text input to its XIM module: asked through an input
// context of the kind the view makes, which picks its module as the view's
// does (GTK_IM_MODULE, the desktop's setting, then the locale).
bool InputModuleIsXim() {
  // GTK takes XIM only when it is named, or by default for the languages it
  // claims; anything else is settled without loading a module.
  const char* pszEnv = g_getenv("GTK_IM_MODULE");
  g_autofree gchar* pszSetting = nullptr;
  if (GtkSettings* pSettings = gtk_settings_get_default())
    g_object_get(pSettings, "gtk-im-module", &pszSetting, nullptr);
  const bool bNamed = (pszEnv != nullptr && std::strstr(pszEnv, "xim") != nullptr) ||
      (pszSetting != nullptr && std::strstr(pszSetting, "xim") != nullptr);
  if (!bNamed) {
    const char* pszLocale = setlocale(LC_CTYPE, nullptr);
    const std::string language = pszLocale != nullptr ? std::string(pszLocale).substr(0, 2) : std::string();
    if (language != "ko" && language != "ja" && language != "th" && language != "zh")
      return false;
  }
  g_autoptr(GtkIMContext) probe = gtk_im_multicontext_new();
  gtk_im_context_reset(probe);  // picks the module; without a window it touches no window
  const char* pszId = gtk_im_multicontext_get_context_id(GTK_IM_MULTICONTEXT(probe));
  return pszId != nullptr && std::strcmp(pszId, "xim") == 0;
}

// Whether XMODIFIERS names an XIM server ("@im=NAME"). Without one, XIM is
// Xlib's built-in input method, which adds only dead keys and Compose
// sequences to plain keys.
bool XimServerNamed() {
  const char* pszModifiers = g_getenv("XMODIFIERS");
  const char* pszIm = pszModifiers != nullptr ? std::strstr(pszModifiers, "@im=") : nullptr;
  if (pszIm == nullptr)
    return false;
  std::string name(pszIm + 4);
  name = name.substr(0, name.find('@'));
  return !name.empty() && g_ascii_strcasecmp(name.c_str(), "none") != 0;
}

// The style the desktop asks of the pages: GTK_THEME wins over the desktop's
// theme, as it does for GTK's own widgets.
PageStyle DesktopPageStyle() {
  GtkSettings* pSettings = gtk_settings_get_default();
  g_autofree gchar* pszTheme = nullptr;
  gboolean bPreferDark = FALSE;
  if (pSettings != nullptr)
    g_object_get(pSettings, "gtk-theme-name", &pszTheme, "gtk-application-prefer-dark-theme", &bPreferDark, nullptr);
  const char* pszEnv = g_getenv("GTK_THEME");
  const char* pszName = pszEnv != nullptr && *pszEnv != '\0' ? pszEnv : pszTheme;
  return PageStyleForTheme(pszName != nullptr ? pszName : "", bPreferDark);
}

const char* PageStyleName(PageStyle style) {
  switch (style) {
    case PageStyle::Dark:
      return "dark";
    case PageStyle::HighContrast:
      return "high-contrast";
    case PageStyle::HighContrastDark:
      return "high-contrast-dark";
    case PageStyle::Light:
      break;
  }
  return "light";
}

}  // namespace

WebKitHtmlView::WebKitHtmlView(const std::string& programPath) {
  g_autofree gchar* pszEscaped = g_uri_escape_string(programPath.c_str(), "/", FALSE);
  m_strBaseUri = std::string(kScheme) + "://" + pszEscaped;

  // Ephemeral: no cache, cookies or storage on disk.
  g_autoptr(WebKitWebsiteDataManager) dataManager = webkit_website_data_manager_new_ephemeral();
  WebKitNetworkProxySettings* pProxy = webkit_network_proxy_settings_new(kDeadProxy, nullptr);
  webkit_website_data_manager_set_network_proxy_settings(dataManager, WEBKIT_NETWORK_PROXY_MODE_CUSTOM, pProxy);
  webkit_network_proxy_settings_free(pProxy);
  m_context.reset(webkit_web_context_new_with_website_data_manager(dataManager));
  webkit_web_context_set_cache_model(m_context.get(), WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  webkit_web_context_register_uri_scheme(m_context.get(), kScheme, &WebKitHtmlView::OnSchemeRequest, nullptr, nullptr);

  m_cancellable.reset(g_cancellable_new());
  m_contentManager.reset(webkit_user_content_manager_new());
  g_signal_connect(m_contentManager.get(), "script-message-received::qenbox",
                   G_CALLBACK(&WebKitHtmlView::OnScriptMessage), this);
  webkit_user_content_manager_register_script_message_handler(m_contentManager.get(), kMessageHandler);
  WebKitUserScript* pScript = webkit_user_script_new(kClickListener, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                     WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(m_contentManager.get(), pScript);
  webkit_user_script_unref(pScript);
  if (TestTraceEnabled()) {
    g_signal_connect(m_contentManager.get(), "script-message-received::qenboxLayout",
                     G_CALLBACK(&WebKitHtmlView::OnLayoutMessage), this);
    webkit_user_content_manager_register_script_message_handler(m_contentManager.get(), kLayoutHandler);
    WebKitUserScript* pReporter = webkit_user_script_new(kLayoutReporter, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                         WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(m_contentManager.get(), pReporter);
    webkit_user_script_unref(pReporter);
  }

  g_autoptr(WebKitSettings) settings = webkit_settings_new();
  webkit_settings_set_enable_javascript_markup(settings, FALSE);  // no page script, ours still runs
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, FALSE);
  webkit_settings_set_enable_page_cache(settings, FALSE);
  webkit_settings_set_enable_html5_local_storage(settings, FALSE);
  webkit_settings_set_enable_html5_database(settings, FALSE);
  webkit_settings_set_enable_media(settings, FALSE);
  webkit_settings_set_enable_webaudio(settings, FALSE);
  webkit_settings_set_enable_webgl(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  // Drawn without the GPU, which saves the memory and idle CPU of compositing,
  // except for an XIM server's input module (see MeetInputModule). Chosen
  // here: a view that has drawn once without the GPU stays so.
  m_bComposited = XimServerNamed() && InputModuleIsXim();
  webkit_settings_set_hardware_acceleration_policy(
      settings, m_bComposited ? WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS : WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  // Faces the pages name but this system lacks fall back to sans-serif, as the
  // dialog face does on the desktop the pages were drawn for.
  webkit_settings_set_default_font_family(settings, "sans-serif");

  GtkWidget* pView =
      GTK_WIDGET(g_object_new(qen_sized_web_view_get_type(), "web-context", m_context.get(), "user-content-manager",
                              m_contentManager.get(), "settings", settings, nullptr));
  m_view.reset(GTK_WIDGET(g_object_ref_sink(pView)));
  gtk_widget_set_size_request(pView, kMainClientWidth, kMainClientHeight);  // the host scales it
  g_signal_connect(pView, "load-changed", G_CALLBACK(&WebKitHtmlView::OnLoadChanged), this);
  g_signal_connect(pView, "load-failed", G_CALLBACK(&WebKitHtmlView::OnLoadFailed), this);
  g_signal_connect(pView, "decide-policy", G_CALLBACK(&WebKitHtmlView::OnDecidePolicy), this);
  g_signal_connect(pView, "context-menu", G_CALLBACK(&WebKitHtmlView::OnContextMenu), this);
  g_signal_connect(pView, "web-process-terminated", G_CALLBACK(&WebKitHtmlView::OnWebProcessTerminated), this);
  g_signal_connect_after(pView, "focus-in-event", G_CALLBACK(&WebKitHtmlView::OnFocusIn), this);
  // The widget's own accessible is an unnamed container around the page's
  // document. GTK reports it focused whenever the window gets the focus back
  // (after a message box, for one), and a screen reader then speaks it as a
  // greyed-out object and takes what is typed next for plain text. As a
  // redundant object it is never reported focused; the page's own elements are.
  if (AtkObject* pAccessible = gtk_widget_get_accessible(pView))
    atk_object_set_role(pAccessible, ATK_ROLE_REDUNDANT_OBJECT);

  ApplyPageStyle();
  // The pages follow the desktop's theme while the window is open.
  GtkSettings* pSettings = gtk_settings_get_default();
  g_signal_connect(pSettings, "notify::gtk-theme-name", G_CALLBACK(&WebKitHtmlView::OnThemeChanged), this);
  g_signal_connect(pSettings, "notify::gtk-application-prefer-dark-theme", G_CALLBACK(&WebKitHtmlView::OnThemeChanged),
                   this);
}

void WebKitHtmlView::ApplyPageStyle() {
  const PageStyle style = DesktopPageStyle();
  TestTrace("page-style", PageStyleName(style));
  webkit_user_content_manager_remove_all_style_sheets(m_contentManager.get());
  const std::string css = kHiddenUntilShown + PageStyleSheet(style);
  WebKitUserStyleSheet* pSheet = webkit_user_style_sheet_new(css.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                                             WEBKIT_USER_STYLE_LEVEL_USER, nullptr, nullptr);
  webkit_user_content_manager_add_style_sheet(m_contentManager.get(), pSheet);
  webkit_user_style_sheet_unref(pSheet);
  // The view's own background shows before a page is drawn: no white flash on a dark desktop.
  const unsigned int background = PaletteForStyle(style).background;
  const GdkRGBA rgba = {((background >> 16) & 0xff) / 255.0, ((background >> 8) & 0xff) / 255.0,
                        (background & 0xff) / 255.0, 1.0};
  webkit_web_view_set_background_color(WEBKIT_WEB_VIEW(m_view.get()), &rgba);
}

// The view without the GPU draws nothing once its window is a native one, and
// GTK's XIM input module makes it native as soon as a field takes the focus.
// With no XIM server named, the view takes keys without an input module
// (giving up only dead keys and Compose sequences) and keeps drawing cheaply;
// with a server, the module stays and the page is composited, so it stays
// drawn. Looked at once the first page is there: finding the module loads it,
// which would only delay the first page.
void WebKitHtmlView::MeetInputModule() {
  if (m_bInputModuleMet)
    return;
  m_bInputModuleMet = true;
  const bool bXim = InputModuleIsXim();
  TestTrace("input-module", bXim ? "xim" : "other", !bXim ? "module" : m_bComposited ? "composited" : "direct");
  if (bXim && !m_bComposited)
    webkit_web_view_set_input_method_context(WEBKIT_WEB_VIEW(m_view.get()), nullptr);
}

void WebKitHtmlView::OnThemeChanged(GObject*, GParamSpec*, gpointer pData) {
  static_cast<WebKitHtmlView*>(pData)->ApplyPageStyle();
}

bool WebKitHtmlView::HasActiveFocus() const {
  GtkWidget* pTop = gtk_widget_get_toplevel(m_view.get());
  return GTK_IS_WINDOW(pTop) && gtk_window_is_active(GTK_WINDOW(pTop)) && gtk_widget_has_focus(m_view.get());
}

void WebKitHtmlView::FocusPage() {
  // Only in the active window: a page element that claimed the focus under an
  // open message box would pull the screen reader away from the box. A page
  // not yet shown claims it when it shows.
  if (m_bClosed || !m_bShown || !HasActiveFocus())
    return;
  TestTrace("focus-page", "");
  CallPageFunction("focus-page", kFocusPage, u"", nullptr);
}

void WebKitHtmlView::ReleaseFocus() {
  if (m_bClosed)
    return;
  GtkWidget* pTop = gtk_widget_get_toplevel(m_view.get());
  if (!GTK_IS_WINDOW(pTop) || !gtk_widget_has_focus(m_view.get()))
    return;
  gtk_window_set_focus(GTK_WINDOW(pTop), nullptr);
  // The page answers the focus loss with caret and selection events of its
  // focused input; they are to reach a screen reader before the box does, or
  // it returns to the input in between and reads the box a second time.
  // The answer can come after the wait has given up: whichever side ends last
  // frees the flags.
  struct Wait {
    gboolean bDone;
    gboolean bAbandoned;
  };
  Wait* pWait = g_new0(Wait, 1);
  webkit_web_view_call_async_javascript_function(
      WEBKIT_WEB_VIEW(m_view.get()), kNothing, -1, nullptr, nullptr, nullptr, nullptr,
      [](GObject*, GAsyncResult*, gpointer p) {
        auto* pW = static_cast<Wait*>(p);
        if (pW->bAbandoned)
          g_free(pW);
        else
          pW->bDone = TRUE;
      },
      pWait);
  const gint64 deadline = g_get_monotonic_time() + kReleaseFocusWaitUs;
  while (!pWait->bDone && g_get_monotonic_time() < deadline)
    g_main_context_iteration(nullptr, FALSE);
  const bool bDone = pWait->bDone;
  if (bDone)
    g_free(pWait);
  else
    pWait->bAbandoned = TRUE;
  TestTrace("focus-released", bDone ? "answered" : "no answer");
}

void WebKitHtmlView::RestoreFocus() {
  if (m_bClosed || m_nRestoreIdle != 0)
    return;
  // A field the window asks for right after the box takes the focus its own
  // way; FocusElement drops this.
  m_nRestoreIdle = g_idle_add(
      [](gpointer p) -> gboolean {
        auto* pThis = static_cast<WebKitHtmlView*>(p);
        pThis->m_nRestoreIdle = 0;
        pThis->RestoreFocusNow();
        return G_SOURCE_REMOVE;
      },
      this);
}

void WebKitHtmlView::RestoreFocusNow() {
  GtkWidget* pTop = gtk_widget_get_toplevel(m_view.get());
  if (GTK_IS_WINDOW(pTop) && gtk_window_is_active(GTK_WINDOW(pTop))) {
    gtk_widget_grab_focus(m_view.get());
    FocusPage();
    return;
  }
  GrabFocusAfterPage();
}

// After the window's texts (they are asked for before this): the page shows
// with them and claims the focus, unless the window asked for a field.
void WebKitHtmlView::ShowLoadedPage() {
  if (m_bClosed)
    return;
  TestTrace("show", "");
  GVariantDict args;
  g_variant_dict_init(&args, nullptr);
  g_variant_dict_insert(&args, "document_number", "u", m_nDocument);
  CallPageThen(kShowPage, g_variant_dict_end(&args), [](WebKitHtmlView* pThis, JSCValue* value) {
    // A newer document shows itself; a page that failed its script (a web
    // process that ended) is shown by its reload.
    if (value == nullptr || !jsc_value_is_number(value) ||
        static_cast<unsigned>(jsc_value_to_double(value)) != pThis->m_nDocument)
      return;
    pThis->m_bShown = true;
    const std::u16string id = std::move(pThis->m_strPendingFocus);
    pThis->m_strPendingFocus.clear();
    if (!id.empty())
      pThis->FocusElement(id);
    else
      pThis->FocusPage();
  });
}

// The view takes the keyboard focus (and the page with it) only after the page
// has run what was asked of it so far.
void WebKitHtmlView::GrabFocusAfterPage() {
  CallPageThen(kNothing, nullptr, [](WebKitHtmlView* pThis, JSCValue*) { pThis->GrabFocusNow(); });
}

void WebKitHtmlView::GrabFocusNow() {
  TestTrace("focus-view", "");
  gtk_widget_grab_focus(m_view.get());
}

void WebKitHtmlView::CallPageThen(const char* pszBody, GVariant* pArgs, void (*pThen)(WebKitHtmlView*, JSCValue*)) {
  struct Call {
    WebKitHtmlView* pView;
    void (*pThen)(WebKitHtmlView*, JSCValue*);
  };
  webkit_web_view_call_async_javascript_function(
      WEBKIT_WEB_VIEW(m_view.get()), pszBody, -1, pArgs, nullptr, nullptr, m_cancellable.get(),
      [](GObject* pSource, GAsyncResult* pResult, gpointer p) {
        const std::unique_ptr<Call> call(static_cast<Call*>(p));
        g_autoptr(GError) error = nullptr;
        g_autoptr(JSCValue) value =
            webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(pSource), pResult, &error);
        // Cancelled: the view is closed, and may be gone.
        if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED) || call->pView->m_bClosed)
          return;
        if (value == nullptr)
          TestTrace("script-error", error != nullptr ? error->message : "");
        call->pThen(call->pView, value);
      },
      std::make_unique<Call>(Call{this, pThen}).release());
}

gboolean WebKitHtmlView::OnFocusIn(GtkWidget*, GdkEvent*, gpointer pData) {
  auto* pThis = static_cast<WebKitHtmlView*>(pData);
  // After GTK's own focus handling, so the page's claim is the last one.
  if (pThis->m_nFocusIdle == 0) {
    pThis->m_nFocusIdle = g_idle_add(
        [](gpointer p) -> gboolean {
          auto* pView = static_cast<WebKitHtmlView*>(p);
          pView->m_nFocusIdle = 0;
          pView->FocusPage();
          return G_SOURCE_REMOVE;
        },
        pThis);
  }
  return FALSE;
}

void WebKitHtmlView::SetClientSize(int width, int height, double zoomLevel) {
  gtk_widget_set_size_request(m_view.get(), width, height);
  webkit_web_view_set_zoom_level(WEBKIT_WEB_VIEW(m_view.get()), zoomLevel);
}

WebKitHtmlView::~WebKitHtmlView() {
  g_signal_handlers_disconnect_by_data(gtk_settings_get_default(), this);
  Close();
  if (m_contentManager != nullptr)
    g_signal_handlers_disconnect_by_data(m_contentManager.get(), this);
}

GtkWidget* WebKitHtmlView::Widget() const { return m_view.get(); }

void WebKitHtmlView::SetEvents(IHtmlViewEvents* pEvents) { m_pEvents = pEvents; }

void WebKitHtmlView::Close() {
  if (m_bClosed)
    return;
  m_bClosed = true;
  m_pEvents = nullptr;
  if (m_nFocusIdle != 0)
    g_source_remove(m_nFocusIdle);
  m_nFocusIdle = 0;
  if (m_nRestoreIdle != 0)
    g_source_remove(m_nRestoreIdle);
  m_nRestoreIdle = 0;
  g_cancellable_cancel(m_cancellable.get());
  g_signal_handlers_disconnect_by_data(m_view.get(), this);
  webkit_web_view_stop_loading(WEBKIT_WEB_VIEW(m_view.get()));
}

void WebKitHtmlView::LoadPage(int page) {
  if (m_bClosed)
    return;
  const std::string uri = m_strBaseUri + "/" + std::to_string(page);
  m_strLastUri = uri;
  TestTrace("load", uri);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(m_view.get()), uri.c_str());
}

void WebKitHtmlView::Reload() {
  if (m_bClosed || m_strLastUri.empty())
    return;
  TestTrace("reload", m_strLastUri);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(m_view.get()), m_strLastUri.c_str());
}

void WebKitHtmlView::SetElementText(const std::u16string& id, const std::u16string& text) {
  if (m_bClosed)
    return;
  auto it = m_values.find(id);
  if (it != m_values.end())
    it->second = text;
  TestTrace("text", Utf16ToUtf8(id), Utf16ToUtf8(text));
  CallPageFunction("text", kSetText, id, &text);
  // Under an open box the page keeps still; the box's end reads it anyway. A
  // page not yet shown is read whole when it shows.
  if (m_bShown && HasActiveFocus())
    CallPageFunction("announce", kAnnounce, id, nullptr);
}

std::u16string WebKitHtmlView::GetElementValue(const std::u16string& id) {
  auto it = m_values.find(id);
  return it != m_values.end() ? it->second : std::u16string();
}

void WebKitHtmlView::SetInputValue(const std::u16string& id, const std::u16string& text) {
  if (m_bClosed)
    return;
  auto it = m_values.find(id);
  if (it != m_values.end())
    it->second = text;
  TestTrace("value", Utf16ToUtf8(id), Utf16ToUtf8(text));
  CallPageFunction("value", kSetValue, id, &text);
}

void WebKitHtmlView::FocusElement(const std::u16string& id) {
  if (m_bClosed)
    return;
  if (!m_bShown) {
    TestTrace("focus-pending", Utf16ToUtf8(id));
    m_strPendingFocus = id;
    return;
  }
  if (m_nRestoreIdle != 0)
    g_source_remove(m_nRestoreIdle);
  m_nRestoreIdle = 0;
  TestTrace("focus", Utf16ToUtf8(id));
  const bool bSettle = !HasActiveFocus();
  // Until the element has claimed the focus, the page has none: a window that
  // becomes active meanwhile (the box's end) gives it to nobody.
  GtkWidget* pTop = gtk_widget_get_toplevel(m_view.get());
  if (bSettle && GTK_IS_WINDOW(pTop) && gtk_window_get_focus(GTK_WINDOW(pTop)) == m_view.get())
    gtk_window_set_focus(GTK_WINDOW(pTop), nullptr);
  GVariantDict args;
  g_variant_dict_init(&args, nullptr);
  g_variant_dict_insert(&args, "id", "s", Utf16ToUtf8(id).c_str());
  g_variant_dict_insert(&args, "settle", "u", bSettle ? 1u : 0u);  // booleans do not pass
  if (bSettle)
    CallPageThen(kFocus, g_variant_dict_end(&args), [](WebKitHtmlView* pThis, JSCValue*) { pThis->GrabFocusNow(); });
  else
    CallPageThen(kFocus, g_variant_dict_end(&args), [](WebKitHtmlView*, JSCValue*) {});
}

void WebKitHtmlView::CallPageFunction(const char* pszWhat, const char* pszBody, const std::u16string& id,
                                      const std::u16string* pText) {
  GVariantDict args;
  g_variant_dict_init(&args, nullptr);
  g_variant_dict_insert(&args, "id", "s", Utf16ToUtf8(id).c_str());
  if (pText != nullptr)
    g_variant_dict_insert(&args, "text", "s", Utf16ToUtf8(*pText).c_str());
  // Calls go to the page in the order they are made and run there in that order.
  const bool bTrace = TestTraceEnabled();
  webkit_web_view_call_async_javascript_function(
      WEBKIT_WEB_VIEW(m_view.get()), pszBody, -1, g_variant_dict_end(&args), nullptr, nullptr, nullptr,
      bTrace ? TraceCallResult : nullptr,
      bTrace ? g_strdup_printf("%s %s", pszWhat, Utf16ToUtf8(id).c_str()) : nullptr);
}

void WebKitHtmlView::OnSchemeRequest(WebKitURISchemeRequest* pRequest, gpointer) {
  const std::string name = LastSegment(webkit_uri_scheme_request_get_path(pRequest));
  g_autoptr(GBytes) bytes = LookupPageResource(name);
  if (bytes == nullptr) {
    TestTrace("not-found", webkit_uri_scheme_request_get_uri(pRequest));
    g_autoptr(GError) error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "No resource named \"%s\"", name.c_str());
    webkit_uri_scheme_request_finish_error(pRequest, error);
    return;
  }
  const gsize size = g_bytes_get_size(bytes);
  g_autoptr(GInputStream) stream = g_memory_input_stream_new_from_bytes(bytes);
  g_autoptr(WebKitURISchemeResponse) response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
  webkit_uri_scheme_response_set_content_type(response, PageResourceContentType(name));
  SoupMessageHeaders* pHeaders = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(pHeaders, "Content-Security-Policy", kContentPolicy);
  webkit_uri_scheme_response_set_http_headers(response, pHeaders);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(pRequest, response);
}

void WebKitHtmlView::OnLoadChanged(WebKitWebView* pView, WebKitLoadEvent event, gpointer pData) {
  auto* pThis = static_cast<WebKitHtmlView*>(pData);
  if (event == WEBKIT_LOAD_COMMITTED) {
    pThis->m_values.clear();  // a new document: the old snapshot describes nothing on it
    pThis->m_bShown = false;
    pThis->m_strPendingFocus.clear();
    ++pThis->m_nDocument;
    return;
  }
  if (event != WEBKIT_LOAD_FINISHED)
    return;
  pThis->MeetInputModule();  // before the page's fields can take the focus
  if (pThis->m_bLoadCancelled) {
    // A load replaced by a newer one: the newer load reports its own completion.
    pThis->m_bLoadCancelled = false;
    return;
  }
  // The document that finished is the main resource's: the view's own URI
  // already names a newer load that was asked for meanwhile.
  WebKitWebResource* pMain = webkit_web_view_get_main_resource(pView);
  const char* pszUri = pMain != nullptr ? webkit_web_resource_get_uri(pMain) : webkit_web_view_get_uri(pView);
  const std::string uri = pszUri != nullptr ? pszUri : "";
  TestTrace("complete", uri);
  if (pThis->m_pEvents != nullptr)
    pThis->m_pEvents->OnDocumentComplete(Utf8ToUtf16(uri));
  pThis->ShowLoadedPage();
}

gboolean WebKitHtmlView::OnLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar* pszUri, GError* pError, gpointer pData) {
  if (g_error_matches(pError, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED)) {
    TestTrace("cancelled", pszUri != nullptr ? pszUri : "");
    static_cast<WebKitHtmlView*>(pData)->m_bLoadCancelled = true;
  }
  return FALSE;  // WebKit's own handling
}

gboolean WebKitHtmlView::OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision* pDecision, WebKitPolicyDecisionType type,
                                        gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE)
    return FALSE;
  WebKitNavigationAction* pAction =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(pDecision));
  const char* pszUri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(pAction));
  g_autofree gchar* pszScheme = pszUri != nullptr ? g_uri_parse_scheme(pszUri) : nullptr;
  const bool bOurs = pszScheme != nullptr && g_ascii_strcasecmp(pszScheme, kScheme) == 0;
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && bOurs) {
    webkit_policy_decision_use(pDecision);
  } else {
    TestTrace("blocked", pszUri != nullptr ? pszUri : "");
    webkit_policy_decision_ignore(pDecision);
  }
  return TRUE;
}

void WebKitHtmlView::OnWebProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer pData) {
  auto* pThis = static_cast<WebKitHtmlView*>(pData);
  TestTrace("web-process-ended",
            reason == WEBKIT_WEB_PROCESS_CRASHED                     ? "crashed"
                : reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "memory"
                                                                     : "other");
  pThis->m_values.clear();  // the document they came from is gone
  pThis->m_bLoadCancelled = false;
  if (pThis->m_pEvents != nullptr)
    pThis->m_pEvents->OnViewProcessEnded();
}

gboolean WebKitHtmlView::OnContextMenu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, gpointer) {
  TestTrace("context-menu", "suppressed");
  return TRUE;
}

JSCValue* WebKitHtmlView::OpenViewMessage(WebKitJavascriptResult* pResult) const {
  if (m_bClosed)
    return nullptr;
  JSCValue* pMessage = webkit_javascript_result_get_js_value(pResult);
  return jsc_value_is_object(pMessage) ? pMessage : nullptr;
}

void WebKitHtmlView::OnScriptMessage(WebKitUserContentManager*, WebKitJavascriptResult* pResult, gpointer pData) {
  auto* pThis = static_cast<WebKitHtmlView*>(pData);
  JSCValue* pMessage = pThis->OpenViewMessage(pResult);
  if (pMessage == nullptr)
    return;
  g_autoptr(JSCValue) idValue = jsc_value_object_get_property(pMessage, "id");
  if (!jsc_value_is_string(idValue))
    return;
  g_autofree gchar* pszId = jsc_value_to_string(idValue);

  pThis->m_values.clear();
  g_autoptr(JSCValue) values = jsc_value_object_get_property(pMessage, "values");
  if (jsc_value_is_object(values)) {
    g_auto(GStrv) names = jsc_value_object_enumerate_properties(values);
    for (gchar** ppName = names; ppName != nullptr && *ppName != nullptr; ++ppName) {
      g_autoptr(JSCValue) value = jsc_value_object_get_property(values, *ppName);
      if (!jsc_value_is_string(value))
        continue;
      g_autofree gchar* pszValue = jsc_value_to_string(value);
      pThis->m_values[Utf8ToUtf16(*ppName)] = Utf8ToUtf16(pszValue);
    }
  }
  TestTrace("click", pszId);
  if (pThis->m_pEvents != nullptr)
    pThis->m_pEvents->OnElementClick(Utf8ToUtf16(pszId));
}

namespace {

int IntAt(JSCValue* pArray, guint index) {
  g_autoptr(JSCValue) item = jsc_value_object_get_property_at_index(pArray, index);
  return jsc_value_is_number(item) ? jsc_value_to_int32(item) : 0;
}

}  // namespace

void WebKitHtmlView::OnLayoutMessage(WebKitUserContentManager*, WebKitJavascriptResult* pResult, gpointer pData) {
  auto* pThis = static_cast<WebKitHtmlView*>(pData);
  JSCValue* pMessage = pThis->OpenViewMessage(pResult);
  if (pMessage == nullptr)
    return;
  g_autoptr(JSCValue) focus = jsc_value_object_get_property(pMessage, "focus");
  if (jsc_value_is_string(focus)) {
    g_autofree gchar* pszFocus = jsc_value_to_string(focus);
    TestTrace("page-focus", pszFocus);
    return;
  }
  g_autoptr(JSCValue) scroll = jsc_value_object_get_property(pMessage, "scroll");
  g_autoptr(JSCValue) view = jsc_value_object_get_property(pMessage, "view");
  // Page pixels are CSS pixels: the view zooms them by the text scale (and
  // any zoom level) into its own pixels.
  const int nViewWidth = IntAt(view, 0);
  const double zoom =
      nViewWidth > 0 ? static_cast<double>(gtk_widget_get_allocated_width(pThis->m_view.get())) / nViewWidth : 1.0;
  auto scaled = [zoom](int n) { return static_cast<int>(n * zoom + (n < 0 ? -0.5 : 0.5)); };
  TestTraceRect("view", pThis->m_view.get());
  g_autoptr(JSCValue) rects = jsc_value_object_get_property(pMessage, "rects");
  g_autoptr(JSCValue) count = jsc_value_object_get_property(rects, "length");
  const int nRects = jsc_value_is_number(count) ? jsc_value_to_int32(count) : 0;
  for (int i = 0; i < nRects; ++i) {
    g_autoptr(JSCValue) rect = jsc_value_object_get_property_at_index(rects, static_cast<guint>(i));
    g_autoptr(JSCValue) id = jsc_value_object_get_property_at_index(rect, 0);
    if (!jsc_value_is_string(id))
      continue;
    g_autofree gchar* pszId = jsc_value_to_string(id);
    TestTraceRect(pszId, pThis->m_view.get(), scaled(IntAt(rect, 1)), scaled(IntAt(rect, 2)), scaled(IntAt(rect, 3)),
                  scaled(IntAt(rect, 4)));
  }
  const char* pszUri = webkit_web_view_get_uri(WEBKIT_WEB_VIEW(pThis->m_view.get()));
  TestTrace("layout", pszUri != nullptr ? pszUri : "",
            std::to_string(IntAt(scroll, 0)) + " " + std::to_string(IntAt(scroll, 1)) + " " +
                std::to_string(IntAt(view, 0)) + " " + std::to_string(IntAt(view, 1)));
}

}  // namespace platform
