#include "platform/gui/GtkDialogHost.h"

#include <algorithm>

#include "platform/Process.h"
#include "platform/Utf.h"
#include "platform/gui/AboutDlg.h"
#include "platform/gui/DialogUnits.h"
#include "platform/gui/EmbeddedResources.h"
#include "platform/gui/TestTrace.h"
#include "platform/gui/WebKitHtmlView.h"

namespace platform {

namespace {

constexpr char kTemplateCaption[] = "QenBox Client";
constexpr char kMenuIdKey[] = "qenbox-command-id";
constexpr int kIconSizes[] = {16, 32, 48, 64, 128};

// The message-box caption is the program's file name without its extension.
std::string CaptionFromProgramPath(const std::string& path) {
  g_autofree gchar* pszBase = g_path_get_basename(path.c_str());
  std::string name = pszBase;
  const std::string::size_type dot = name.rfind('.');
  if (dot != std::string::npos && dot > 0)
    name.erase(dot);
  return name.empty() || name == "/" || name == "." ? "QenBoxClient" : name;
}

// A box may be at most this share of the monitor's work area tall.
constexpr int kBoxHeightNumerator = 2;
constexpr int kBoxHeightDenominator = 3;
constexpr int kMinScrolledTextHeight = 80;
// Longer texts are never measured as a label: a label lays its text out many
// times over, and such a text is too tall for a label's box anyway.
constexpr size_t kMaxLabelBytes = 2048;
// Pango's word-then-character wrapping takes time that grows with the square
// of a run without blanks; text with such runs wraps at any character.
constexpr size_t kMaxWordBytes = 200;
// A text view lays out each paragraph as a whole, and a paragraph of some
// hundred kilobytes comes out garbled: longer lines are shown broken.
constexpr size_t kMaxParagraphBytes = 4096;

GtkWidget* FirstLabel(GtkWidget* pContainer) {
  g_autoptr(GList) children = gtk_container_get_children(GTK_CONTAINER(pContainer));
  for (GList* pChild = children; pChild != nullptr; pChild = pChild->next) {
    if (GTK_IS_LABEL(pChild->data))
      return GTK_WIDGET(pChild->data);
  }
  return nullptr;
}

bool HasLongWord(const std::string& text) {
  size_t nRun = 0;
  for (const char c : text) {
    nRun = g_ascii_isspace(c) ? 0 : nRun + 1;
    if (nRun > kMaxWordBytes)
      return true;
  }
  return false;
}

// The text with a line break after every kMaxParagraphBytes bytes of a line,
// at a character's start.
std::string WithShortParagraphs(const std::string& text) {
  std::string out;
  out.reserve(text.size() + text.size() / kMaxParagraphBytes);
  size_t nLine = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (nLine >= kMaxParagraphBytes && (c & 0xC0) != 0x80 && c != '\n') {
      out += '\n';
      nLine = 0;
    }
    out += text[i];
    nLine = c == '\n' ? 0 : nLine + 1;
  }
  return out;
}

int BoxHeightLimit(GtkWidget* pParent) {
  GdkDisplay* pDisplay = gtk_widget_get_display(pParent);
  GdkWindow* pParentWindow = gtk_widget_get_window(pParent);
  GdkMonitor* pMonitor = pParentWindow != nullptr ? gdk_display_get_monitor_at_window(pDisplay, pParentWindow)
                                                  : gdk_display_get_primary_monitor(pDisplay);
  if (pMonitor == nullptr)
    pMonitor = gdk_display_get_monitor(pDisplay, 0);
  if (pMonitor == nullptr)
    return G_MAXINT;
  GdkRectangle workArea;
  gdk_monitor_get_workarea(pMonitor, &workArea);
  return workArea.height * kBoxHeightNumerator / kBoxHeightDenominator;
}

// Puts the message into a box made with an empty text. A message can be a
// whole web page (a refusal quotes the box's reply): in the label that tall,
// the box would push its OK button off the screen. A text that fits the box
// within two thirds of the work area goes into the label as usual; a longer
// one into a read-only text view that scrolls, in a box of that height.
void SetBoxText(GtkWidget* pBox, GtkWidget* pParent, const std::string& message) {
  GtkWidget* pMessageArea = gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(pBox));
  GtkWidget* pLabel = FirstLabel(pMessageArea);
  if (pLabel == nullptr) {
    g_object_set(pBox, "text", message.c_str(), nullptr);
    return;
  }
  // Runs longer than a line break anywhere rather than widen the box.
  const bool bLongWord = HasLongWord(message);
  const PangoWrapMode wrap = bLongWord ? PANGO_WRAP_CHAR : PANGO_WRAP_WORD_CHAR;
  gtk_label_set_line_wrap_mode(GTK_LABEL(pLabel), wrap);

  int nMaxChars = 0;
  g_object_get(pLabel, "max-width-chars", &nMaxChars, nullptr);
  PangoContext* pContext = gtk_widget_get_pango_context(pLabel);
  PangoFontMetrics* pMetrics = pango_context_get_metrics(pContext, pango_context_get_font_description(pContext),
                                                         pango_context_get_language(pContext));
  const int nCharWidth = std::max(pango_font_metrics_get_approximate_char_width(pMetrics),
                                  pango_font_metrics_get_approximate_digit_width(pMetrics));
  pango_font_metrics_unref(pMetrics);
  const int nTextWidth = PANGO_PIXELS(nCharWidth * (nMaxChars > 0 ? nMaxChars : 60));

  int nRest = 0;  // the box around an empty label: title, icon row, buttons
  gtk_widget_get_preferred_height(pBox, nullptr, &nRest);
  // The box's own text is the message in either case; a hidden label is
  // never laid out.
  g_object_set(pBox, "text", message.c_str(), nullptr);
  const int nMaxHeight = BoxHeightLimit(pParent);
  if (message.size() <= kMaxLabelBytes) {
    g_autoptr(PangoLayout) layout = gtk_widget_create_pango_layout(pLabel, message.c_str());
    pango_layout_set_width(layout, nTextWidth * PANGO_SCALE);
    pango_layout_set_wrap(layout, wrap);
    int nTextHeight = 0;
    pango_layout_get_pixel_size(layout, nullptr, &nTextHeight);
    if (nRest + nTextHeight <= nMaxHeight)
      return;
  }

  gtk_widget_hide(pLabel);
  GtkWidget* pText = gtk_text_view_new();
  GtkTextView* pTextView = GTK_TEXT_VIEW(pText);
  gtk_widget_set_size_request(pText, nTextWidth, -1);  // the label's width; wrapped text has none of its own
  gtk_text_view_set_editable(pTextView, FALSE);
  gtk_text_view_set_cursor_visible(pTextView, FALSE);
  gtk_text_view_set_wrap_mode(pTextView, bLongWord ? GTK_WRAP_CHAR : GTK_WRAP_WORD_CHAR);
  const std::string shown = WithShortParagraphs(message);
  gtk_text_buffer_set_text(gtk_text_view_get_buffer(pTextView), shown.c_str(), static_cast<gint>(shown.size()));
  // The text sits on the box's own background, as the label's does.
  g_autoptr(GtkCssProvider) css = gtk_css_provider_new();
  gtk_css_provider_load_from_data(css, "textview, textview text { background-color: transparent; }", -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(pText), GTK_STYLE_PROVIDER(css),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);

  GtkWidget* pScroller = gtk_scrolled_window_new(nullptr, nullptr);
  GtkScrolledWindow* pScrolled = GTK_SCROLLED_WINDOW(pScroller);
  gtk_scrolled_window_set_policy(pScrolled, GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
  gtk_scrolled_window_set_overlay_scrolling(pScrolled, FALSE);  // a scroll bar that shows there is more
  const int nScrollHeight = std::max(kMinScrolledTextHeight, nMaxHeight - nRest);
  gtk_scrolled_window_set_min_content_height(pScrolled, nScrollHeight);
  gtk_scrolled_window_set_max_content_height(pScrolled, nScrollHeight);
  gtk_container_add(GTK_CONTAINER(pScroller), pText);
  gtk_box_pack_start(GTK_BOX(pMessageArea), pScroller, TRUE, TRUE, 0);
  gtk_box_reorder_child(GTK_BOX(pMessageArea), pScroller, 0);
  gtk_widget_show_all(pScroller);
  // Enter still closes the box; Tab reaches the text to scroll it by keys.
  if (GtkWidget* pOk = gtk_dialog_get_widget_for_response(GTK_DIALOG(pBox), GTK_RESPONSE_OK))
    gtk_widget_grab_focus(pOk);
}

}  // namespace

std::string MnemonicFromAccessKeyText(const std::u16string& text) {
  std::u16string out;
  for (std::u16string::size_type i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (c == u'&') {
      if (i + 1 < text.size() && text[i + 1] == u'&') {
        out += u'&';
        ++i;
      } else {
        out += u'_';
      }
    } else if (c == u'_') {
      out += u"__";
    } else {
      out += c;
    }
  }
  return Utf16ToUtf8(out);
}

GtkDialogHost::GtkDialogHost() {
  const std::string programPath = Utf16ToUtf8(GetModuleFileName());
  m_strCaption = CaptionFromProgramPath(programPath);
  m_view = std::make_unique<WebKitHtmlView>(programPath);

  m_pWindow = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* pWindow = GTK_WINDOW(m_pWindow);
  gtk_window_set_title(pWindow, kTemplateCaption);
  // Fixed size: the window takes the view's size request, the template's client area.
  gtk_window_set_resizable(pWindow, FALSE);
  gtk_window_set_position(pWindow, GTK_WIN_POS_CENTER);

  // GTK windows have no system menu of their own: its entries go into a menu
  // button at the start of the title bar, where the system menu sits.
  GtkWidget* pHeader = gtk_header_bar_new();
  gtk_header_bar_set_show_close_button(GTK_HEADER_BAR(pHeader), TRUE);
  gtk_header_bar_set_decoration_layout(GTK_HEADER_BAR(pHeader), ":minimize,close");  // no maximise
  m_pMenu = gtk_menu_new();
  m_pMenuButton = gtk_menu_button_new();
  gtk_menu_button_set_popup(GTK_MENU_BUTTON(m_pMenuButton), m_pMenu);
  gtk_button_set_image(GTK_BUTTON(m_pMenuButton),
                       gtk_image_new_from_icon_name("open-menu-symbolic", GTK_ICON_SIZE_BUTTON));
  gtk_widget_set_no_show_all(m_pMenuButton, TRUE);  // shown with its first entry
  gtk_header_bar_pack_start(GTK_HEADER_BAR(pHeader), m_pMenuButton);
  gtk_window_set_titlebar(pWindow, pHeader);
  TestTraceRectWhenDrawn("menu-button", m_pMenuButton);
  if (TestTraceEnabled())
    g_signal_connect_after(pHeader, "draw", G_CALLBACK(&GtkDialogHost::OnHeaderDrawn), nullptr);

  FitTextScale();
  // The desktop's text scale may change while the window is open.
  g_signal_connect(gtk_settings_get_default(), "notify::gtk-xft-dpi", G_CALLBACK(&GtkDialogHost::OnTextScaleChanged),
                   this);

  gtk_container_add(GTK_CONTAINER(m_pWindow), m_view->Widget());
  g_signal_connect(m_pWindow, "delete-event", G_CALLBACK(&GtkDialogHost::OnDeleteEvent), this);
  g_signal_connect(m_pWindow, "key-press-event", G_CALLBACK(&GtkDialogHost::OnKeyPress), this);
  m_pLoop = g_main_loop_new(nullptr, FALSE);
}

GtkDialogHost::~GtkDialogHost() {
  g_signal_handlers_disconnect_by_data(gtk_settings_get_default(), this);
  if (m_pWindow != nullptr)
    gtk_widget_destroy(m_pWindow);
  m_view.reset();
  g_main_loop_unref(m_pLoop);
}

IHtmlView& GtkDialogHost::View() { return *m_view; }

void GtkDialogHost::SetTitle(const std::u16string& title) {
  const std::string text = Utf16ToUtf8(title);
  TestTrace("title", text);
  if (m_pWindow != nullptr)
    gtk_window_set_title(GTK_WINDOW(m_pWindow), text.c_str());
}

void GtkDialogHost::SetIcons() {
  GList* pIcons = nullptr;
  for (int size : kIconSizes) {
    if (GdkPixbuf* pIcon = LoadProgramIcon(size))
      pIcons = g_list_append(pIcons, pIcon);
  }
  if (pIcons == nullptr)
    return;
  if (m_pWindow != nullptr)
    gtk_window_set_icon_list(GTK_WINDOW(m_pWindow), pIcons);
  gtk_window_set_default_icon_list(pIcons);  // the boxes carry it too
  g_list_free_full(pIcons, g_object_unref);
}

void GtkDialogHost::AppendSystemMenuItem(unsigned int id, const std::u16string& text) {
  if (m_pMenu == nullptr)
    return;
  const std::string label = MnemonicFromAccessKeyText(text);
  TestTrace("menu", label);
  // The separator parts the entry from the ones before it; an empty menu has none.
  g_autoptr(GList) children = gtk_container_get_children(GTK_CONTAINER(m_pMenu));
  if (children != nullptr) {
    GtkWidget* pSeparator = gtk_separator_menu_item_new();
    gtk_widget_show(pSeparator);
    gtk_menu_shell_append(GTK_MENU_SHELL(m_pMenu), pSeparator);
  }
  GtkWidget* pItem = gtk_menu_item_new_with_mnemonic(label.c_str());
  g_object_set_data(G_OBJECT(pItem), kMenuIdKey, GUINT_TO_POINTER(id));
  g_signal_connect(pItem, "activate", G_CALLBACK(&GtkDialogHost::OnMenuItemActivate), this);
  gtk_widget_show(pItem);
  gtk_menu_shell_append(GTK_MENU_SHELL(m_pMenu), pItem);
  TestTraceRectWhenDrawn(("menu-item-" + std::to_string(id)).c_str(), pItem);
  gtk_widget_show(m_pMenuButton);
}

void GtkDialogHost::SetOkText(const std::u16string& text) { m_strOkText = MnemonicFromAccessKeyText(text); }

void GtkDialogHost::ShowMessageBox(const std::u16string& text, MessageKind kind) {
  const std::string message = Utf16ToUtf8(text);
  if (m_bEnded || m_pWindow == nullptr) {
    TestTrace("message-dropped", message);
    return;
  }
  RunBox("message", message, kind == MessageKind::Information ? GTK_MESSAGE_INFO : GTK_MESSAGE_WARNING,
         "dialog-warning", {{m_strOkText, GTK_RESPONSE_OK, "ok"}}, GTK_RESPONSE_OK);
}

bool GtkDialogHost::ShowQuestionBox(const std::u16string& text, const std::u16string& yesText,
                                    const std::u16string& cancelText) {
  const std::string message = Utf16ToUtf8(text);
  if (m_bEnded || m_pWindow == nullptr) {
    TestTrace("question-dropped", message);
    return false;
  }
  // Cancel first and default: Return on an unread box never sends.
  const int nResponse = RunBox("question", message, GTK_MESSAGE_QUESTION, "dialog-question",
                               {{MnemonicFromAccessKeyText(cancelText), GTK_RESPONSE_CANCEL, "cancel"},
                                {MnemonicFromAccessKeyText(yesText), GTK_RESPONSE_YES, "yes"}},
                               GTK_RESPONSE_CANCEL);
  return nResponse == GTK_RESPONSE_YES;
}

// The buttons carry the program's own texts: GTK's stock labels follow the
// locale's language, which is not always the pages' language.
int GtkDialogHost::RunBox(const char* pszTraceKind, const std::string& message, GtkMessageType type,
                          const char* pszIconName, const std::vector<BoxButton>& buttons, int nDefaultResponse) {
  GtkWidget* pBox = gtk_message_dialog_new(
      GTK_WINDOW(m_pWindow), static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT), type,
      GTK_BUTTONS_NONE, "%s", "");
  g_object_ref(pBox);
  std::string labels;
  for (const BoxButton& button : buttons) {
    GtkWidget* pButton = gtk_dialog_add_button(GTK_DIALOG(pBox), button.label.c_str(), button.nResponse);
    labels += (labels.empty() ? "" : "|") + std::string(gtk_button_get_label(GTK_BUTTON(pButton)));
    TestTraceRectWhenDrawn((std::string(pszTraceKind) + "-" + button.pszName).c_str(), pButton);
  }
  gtk_dialog_set_default_response(GTK_DIALOG(pBox), nDefaultResponse);
  gtk_window_set_title(GTK_WINDOW(pBox), m_strCaption.c_str());
  // Over the main window on any compositor, which places a transient box itself.
  gtk_window_set_transient_for(GTK_WINDOW(pBox), GTK_WINDOW(m_pWindow));
  gtk_window_set_position(GTK_WINDOW(pBox), GTK_WIN_POS_CENTER_ON_PARENT);
  // GTK 3 message dialogs draw no icon of their own: put the sign before the
  // text, where the message area's row keeps its place.
  GtkWidget* pMessageArea = gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(pBox));
  GtkWidget* pRow = gtk_widget_get_parent(pMessageArea);
  if (GTK_IS_BOX(pRow)) {
    GtkWidget* pIcon = gtk_image_new_from_icon_name(pszIconName, GTK_ICON_SIZE_DIALOG);
    gtk_widget_set_valign(pIcon, GTK_ALIGN_START);
    gtk_box_pack_start(GTK_BOX(pRow), pIcon, FALSE, FALSE, 0);
    gtk_box_reorder_child(GTK_BOX(pRow), pIcon, 0);
    gtk_widget_show(pIcon);
    // The sign says what the box says it is: no "Warning" read out for a success.
    if (AtkObject* pBoxAccessible = gtk_widget_get_accessible(pBox))
      atk_object_set_name(gtk_widget_get_accessible(pIcon), atk_object_get_name(pBoxAccessible));
  }
  SetBoxText(pBox, m_pWindow, message);
  // The box's accessible name is its kind and its text. A screen reader reads
  // a box's loose labels only when they hold three words or more (Orca 48),
  // so a Chinese text, written without blanks, was not read at all; a label
  // whose text the name holds is not read a second time.
  if (AtkObject* pBoxAccessible = gtk_widget_get_accessible(pBox)) {
    const char* pszKind = atk_object_get_name(pBoxAccessible);
    const std::string name = pszKind != nullptr && *pszKind != '\0' ? std::string(pszKind) + " " + message : message;
    atk_object_set_name(pBoxAccessible, name.c_str());
  }
  if (GtkWidget* pDefault = gtk_dialog_get_widget_for_response(GTK_DIALOG(pBox), nDefaultResponse))
    gtk_widget_grab_focus(pDefault);
  m_view->ReleaseFocus();
  if (m_bEnded) {  // closed while the page let the focus go
    TestTrace((std::string(pszTraceKind) + "-dropped").c_str(), message);
    gtk_widget_destroy(pBox);
    g_object_unref(pBox);
    return GTK_RESPONSE_NONE;
  }
  m_openBoxes.push_back(GTK_DIALOG(pBox));
  TestTrace(pszTraceKind, message);
  TestTrace((std::string(pszTraceKind) + "-buttons").c_str(), labels);
  // Nested loop: the window queue's actions keep running while the box is open.
  const int nResponse = gtk_dialog_run(GTK_DIALOG(pBox));
  TestTrace((std::string(pszTraceKind) + "-closed").c_str(), nResponse == GTK_RESPONSE_YES ? "yes" : message);
  if (!m_bEnded)
    m_view->RestoreFocus();
  m_openBoxes.erase(std::remove(m_openBoxes.begin(), m_openBoxes.end(), GTK_DIALOG(pBox)), m_openBoxes.end());
  gtk_widget_destroy(pBox);
  g_object_unref(pBox);
  return nResponse;
}

void GtkDialogHost::Present() {
  if (m_bEnded || m_pWindow == nullptr || !m_bRan)
    return;
  TestTrace("window", "presented");
  gtk_window_present(GTK_WINDOW(m_pWindow));
  // An open box stays on top of the window it belongs to.
  if (!m_openBoxes.empty())
    gtk_window_present(GTK_WINDOW(m_openBoxes.back()));
}

void GtkDialogHost::ShowAboutBox() {
  if (m_bEnded || m_pWindow == nullptr)
    return;
  CAboutDlg about(GTK_WINDOW(m_pWindow));
  m_openAbout.push_back(&about);
  about.DoModal();
  m_openAbout.erase(std::remove(m_openAbout.begin(), m_openAbout.end(), &about), m_openAbout.end());
}

void GtkDialogHost::OpenUrl(const std::u16string& url) {
  const std::string uri = Utf16ToUtf8(url);
  TestTrace("open-url", uri);
  // The outcome is not examined: a URL nothing can open fails silently.
  g_app_info_launch_default_for_uri(uri.c_str(), nullptr, nullptr);
}

int GtkDialogHost::RunModal(IDialogHostEvents& events, IHtmlViewEvents& viewEvents) {
  if (m_bRan || m_pWindow == nullptr)
    return 2;
  m_bRan = true;
  m_pEvents = &events;
  m_view->SetEvents(&viewEvents);
  events.OnInitDialog();
  if (!m_bEnded) {
    gtk_widget_show_all(m_pWindow);
    gtk_widget_grab_focus(m_view->Widget());
    TestTrace("window", "shown");
    gdk_event_handler_set(&GtkDialogHost::OnGdkEvent, this, nullptr);
    g_main_loop_run(m_pLoop);
    gdk_event_handler_set([](GdkEvent* pEvent, gpointer) { gtk_main_do_event(pEvent); }, nullptr, nullptr);
  }
  // The window goes now, as a dialog's window goes when its modal run ends;
  // the view ignores what the controller still asks of it.
  m_view->SetEvents(nullptr);
  m_view->Close();
  m_pEvents = nullptr;
  gtk_widget_destroy(m_pWindow);
  m_pWindow = nullptr;
  m_pMenu = nullptr;
  m_pMenuButton = nullptr;
  gdk_display_flush(gdk_display_get_default());  // gone from the screen before shutdown waits
  TestTrace("window", "closed");
  return m_nResult;
}

// The client area grows with the desktop's text, as the template's units grow
// with its font, but never past the monitor's work area: there the page is
// zoomed out to the scale that fits.
void GtkDialogHost::FitTextScale() {
  const double textScale = DesktopTextScale();
  double scale = textScale;
  GdkDisplay* pDisplay = gdk_display_get_default();
  GdkMonitor* pMonitor = nullptr;
  if (pDisplay != nullptr) {
    GdkWindow* pWindow = gtk_widget_get_window(m_pWindow);
    pMonitor = pWindow != nullptr ? gdk_display_get_monitor_at_window(pDisplay, pWindow)
                                  : gdk_display_get_primary_monitor(pDisplay);
    if (pMonitor == nullptr)
      pMonitor = gdk_display_get_monitor(pDisplay, 0);
  }
  if (pMonitor != nullptr && scale > 1.0) {
    GdkRectangle workArea;
    gdk_monitor_get_workarea(pMonitor, &workArea);
    // The title bar's height counts once its title and buttons are shown.
    GtkWidget* pHeader = gtk_window_get_titlebar(GTK_WINDOW(m_pWindow));
    int nHeaderHeight = 0;
    if (pHeader != nullptr) {
      gtk_widget_show_all(pHeader);
      gtk_widget_get_preferred_height(pHeader, nullptr, &nHeaderHeight);
    }
    const double fit = std::min(static_cast<double>(workArea.width) / kMainClientWidth,
                                static_cast<double>(workArea.height - nHeaderHeight) / kMainClientHeight);
    scale = std::max(1.0, std::min(scale, fit));
  }
  m_view->SetClientSize(ScaledPixels(kMainClientWidth, scale), ScaledPixels(kMainClientHeight, scale),
                        scale / textScale);
  TestTrace("scale", std::to_string(textScale), std::to_string(scale));
  if (!gtk_widget_get_visible(m_pWindow))
    return;
  if (pMonitor == nullptr)
    return;
  // A window that grows where it stands may leave the screen: back onto the
  // work area, as far as it has to go.
  GdkRectangle workArea;
  gdk_monitor_get_workarea(pMonitor, &workArea);
  int nWidth = 0;
  int nHeight = 0;
  gtk_widget_get_preferred_width(m_pWindow, nullptr, &nWidth);
  gtk_widget_get_preferred_height(m_pWindow, nullptr, &nHeight);
  int nX = 0;
  int nY = 0;
  gtk_window_get_position(GTK_WINDOW(m_pWindow), &nX, &nY);
  const int nNewX = std::max(workArea.x, std::min(nX, workArea.x + workArea.width - nWidth));
  const int nNewY = std::max(workArea.y, std::min(nY, workArea.y + workArea.height - nHeight));
  if (nNewX != nX || nNewY != nY)
    gtk_window_move(GTK_WINDOW(m_pWindow), nNewX, nNewY);
}

void GtkDialogHost::OnTextScaleChanged(GObject*, GParamSpec*, gpointer pData) {
  auto* pThis = static_cast<GtkDialogHost*>(pData);
  if (pThis->m_pWindow != nullptr)
    pThis->FitTextScale();
}

// GTK drops a close request for a window outside the grab of an open modal
// box, so the main window could not be closed while a message or the About
// box is up. Closing it ends those boxes and the run, as closing it otherwise does.
void GtkDialogHost::OnGdkEvent(GdkEvent* pEvent, gpointer pData) {
  auto* pThis = static_cast<GtkDialogHost*>(pData);
  if (pEvent->type == GDK_DELETE && pThis->m_pWindow != nullptr &&
      pEvent->any.window == gtk_widget_get_window(pThis->m_pWindow) &&
      (!pThis->m_openBoxes.empty() || !pThis->m_openAbout.empty())) {
    TestTrace("window", "close-request-with-box-open");
    pThis->EndModal(2);
    return;
  }
  gtk_main_do_event(pEvent);
}

// The title bar makes its close button itself; the trace finds it by its style class.
gboolean GtkDialogHost::OnHeaderDrawn(GtkWidget* pHeader, cairo_t*, gpointer) {
  std::vector<GtkWidget*> pending = {pHeader};
  while (!pending.empty()) {
    GtkWidget* pWidget = pending.back();
    pending.pop_back();
    if (GTK_IS_BUTTON(pWidget) && gtk_style_context_has_class(gtk_widget_get_style_context(pWidget), "close")) {
      TestTraceRect("close-button", pWidget);
      break;
    }
    if (GTK_IS_CONTAINER(pWidget)) {
      gtk_container_forall(
          GTK_CONTAINER(pWidget),
          [](GtkWidget* pChild, gpointer p) { static_cast<std::vector<GtkWidget*>*>(p)->push_back(pChild); }, &pending);
    }
  }
  return FALSE;
}

gboolean GtkDialogHost::OnDeleteEvent(GtkWidget*, GdkEvent*, gpointer pData) {
  static_cast<GtkDialogHost*>(pData)->EndModal(2);  // IDCANCEL, as a closed dialog ends
  return TRUE;
}

// F10 opens the title bar's menu, as it opens a window's menu elsewhere on the
// desktop. Bound here because the focused page would otherwise take the key.
gboolean GtkDialogHost::OnKeyPress(GtkWidget*, GdkEventKey* pEvent, gpointer pData) {
  auto* pThis = static_cast<GtkDialogHost*>(pData);
  const guint modifiers = pEvent->state & gtk_accelerator_get_default_mod_mask();
  if (pEvent->keyval != GDK_KEY_F10 || modifiers != 0 || pThis->m_pMenuButton == nullptr ||
      !gtk_widget_get_visible(pThis->m_pMenuButton))
    return FALSE;
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(pThis->m_pMenuButton), TRUE);
  gtk_menu_shell_select_first(GTK_MENU_SHELL(pThis->m_pMenu), FALSE);
  return TRUE;
}

void GtkDialogHost::OnMenuItemActivate(GtkMenuItem* pItem, gpointer pData) {
  auto* pThis = static_cast<GtkDialogHost*>(pData);
  const unsigned int id = GPOINTER_TO_UINT(g_object_get_data(G_OBJECT(pItem), kMenuIdKey));
  TestTrace("sys-command", std::to_string(id));
  if (pThis->m_pEvents != nullptr && !pThis->m_bEnded)
    pThis->m_pEvents->OnSysCommand(id);
}

void GtkDialogHost::EndModal(int nResult) {
  if (m_bEnded)
    return;
  m_bEnded = true;
  m_nResult = nResult;
  // Boxes still open end their nested loops first, so the run can return.
  for (GtkDialog* pBox : m_openBoxes)
    gtk_dialog_response(pBox, GTK_RESPONSE_DELETE_EVENT);
  for (CAboutDlg* pAbout : m_openAbout)
    pAbout->EndDialog(2);
  g_main_loop_quit(m_pLoop);
}

}  // namespace platform
