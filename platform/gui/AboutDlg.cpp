#include "platform/gui/AboutDlg.h"

#include <algorithm>

#include "platform/gui/DialogUnits.h"
#include "platform/gui/EmbeddedResources.h"
#include "platform/gui/GObjectPtr.h"
#include "platform/gui/TestTrace.h"

using platform::DialogUnitsToPixelsX;
using platform::DialogUnitsToPixelsY;

namespace {

constexpr char kCaption[] = "About QenBox Client";
constexpr char kVersionLine[] = "QenBox Client, Version 1.0";
constexpr char kRights[] = "Copyright \u00A9 QenNote";

void OnOkClicked(GtkButton*, gpointer pDialog) { gtk_dialog_response(GTK_DIALOG(pDialog), GTK_RESPONSE_OK); }

// Template units grown by the desktop's text scale, as the template's font grows.
struct Units {
  double scale;
  int X(int x) const { return platform::ScaledPixels(DialogUnitsToPixelsX(x), scale); }
  int Y(int y) const { return platform::ScaledPixels(DialogUnitsToPixelsY(y), scale); }
};

// A text item for a template slot of this width: it wraps there and may grow
// downwards.
GtkWidget* NewText(const char* pszText, int width) {
  GtkWidget* pLabel = gtk_label_new(pszText);
  gtk_label_set_xalign(GTK_LABEL(pLabel), 0.0f);
  gtk_label_set_line_wrap(GTK_LABEL(pLabel), TRUE);
  gtk_label_set_line_wrap_mode(GTK_LABEL(pLabel), PANGO_WRAP_WORD_CHAR);
  gtk_widget_set_size_request(pLabel, width, -1);
  return pLabel;
}

int HeightAt(GtkWidget* pWidget, int width) {
  int nHeight = 0;
  gtk_widget_get_preferred_height_for_width(pWidget, width, &nHeight, nullptr);
  return nHeight;
}

}  // namespace

CAboutDlg::CAboutDlg(GtkWindow* pParent) : m_pParent(pParent) {}

int CAboutDlg::DoModal() {
  GtkWidget* pDialog = gtk_dialog_new();
  g_object_ref(pDialog);  // survives a destroy by its parent while the loop runs
  m_pDialog = pDialog;
  GtkWindow* pWindow = GTK_WINDOW(pDialog);
  gtk_window_set_title(pWindow, kCaption);
  gtk_window_set_modal(pWindow, TRUE);
  gtk_window_set_resizable(pWindow, FALSE);
  gtk_window_set_skip_taskbar_hint(pWindow, TRUE);
  gtk_window_set_type_hint(pWindow, GDK_WINDOW_TYPE_HINT_DIALOG);
  if (m_pParent != nullptr) {
    gtk_window_set_transient_for(pWindow, m_pParent);
    gtk_window_set_destroy_with_parent(pWindow, TRUE);
    gtk_window_set_position(pWindow, GTK_WIN_POS_CENTER_ON_PARENT);
  }

  // Template 100: 170 x 62 units, items at their template places. A text
  // taller than its slot pushes what is below it down, and the box grows.
  const Units u{platform::DesktopTextScale()};
  GtkWidget* pContent = gtk_dialog_get_content_area(GTK_DIALOG(pDialog));
  gtk_container_set_border_width(GTK_CONTAINER(pContent), 0);
  // A layout, not a fixed: a fixed asks a wrapping label for its height
  // without a width, which is the height of one word a line.
  GtkWidget* pArea = gtk_layout_new(nullptr, nullptr);
  GtkLayout* pItems = GTK_LAYOUT(pArea);
  gtk_box_pack_start(GTK_BOX(pContent), pArea, TRUE, TRUE, 0);

  // Item 1: the icon in its 20 x 20 unit box.
  platform::GObjectPtr<GdkPixbuf> icon(platform::LoadProgramIcon(32));
  if (icon != nullptr)
    gtk_layout_put(pItems, gtk_image_new_from_pixbuf(icon.get()), u.X(14), u.Y(14));
  // Items 2 and 3: the version line (no mnemonic processing) and the notice.
  // Each keeps its template place unless the text above reaches into it; then
  // it moves down to keep a gap, and so does the OK button.
  GtkWidget* pVersion = NewText(kVersionLine, u.X(114));
  GtkWidget* pRights = NewText(kRights, u.X(114));
  gtk_layout_put(pItems, pVersion, u.X(42), u.Y(14));
  gtk_layout_put(pItems, pRights, u.X(42), u.Y(26));
  // Item 4: the default OK button, 50 x 14 units.
  GtkWidget* pOk = gtk_button_new_with_mnemonic("OK");
  gtk_widget_set_size_request(pOk, u.X(50), u.Y(14));
  gtk_widget_set_can_default(pOk, TRUE);
  g_signal_connect(pOk, "clicked", G_CALLBACK(OnOkClicked), pDialog);
  gtk_layout_put(pItems, pOk, u.X(113), u.Y(41));
  gtk_widget_show_all(pDialog);
  // Texts are measured in the font the shown box uses, before its first frame
  // is laid out.
  const int nRightsY = std::max(u.Y(26), u.Y(14) + HeightAt(pVersion, u.X(114)) + u.Y(2));
  gtk_layout_move(pItems, pRights, u.X(42), nRightsY);
  const int nOkY = std::max(u.Y(41), nRightsY + HeightAt(pRights, u.X(114)) + u.Y(2));
  gtk_layout_move(pItems, pOk, u.X(113), nOkY);
  const int nWidth = u.X(170);
  const int nHeight = u.Y(62) + nOkY - u.Y(41);  // grown by as much as OK moved
  gtk_layout_set_size(pItems, nWidth, nHeight);
  gtk_widget_set_size_request(pArea, nWidth, nHeight);

  gtk_widget_grab_default(pOk);
  gtk_widget_grab_focus(pOk);
  platform::TestTrace("about", "open");
  platform::TestTraceRectWhenDrawn("about-box", pDialog);
  platform::TestTraceRectWhenDrawn("about-client", pArea);
  platform::TestTraceRectWhenDrawn("about-version", pVersion);
  platform::TestTraceRectWhenDrawn("about-rights", pRights);
  platform::TestTraceRectWhenDrawn("about-ok", pOk);
  // Escape and the close button answer GTK_RESPONSE_DELETE_EVENT.
  const int nResponse = gtk_dialog_run(GTK_DIALOG(pDialog));
  platform::TestTrace("about", "closed");
  m_pDialog = nullptr;
  gtk_widget_destroy(pDialog);
  g_object_unref(pDialog);
  return nResponse == GTK_RESPONSE_OK ? 1 : 2;  // IDOK, IDCANCEL
}

void CAboutDlg::EndDialog(int nResult) {
  if (m_pDialog != nullptr)
    gtk_dialog_response(GTK_DIALOG(m_pDialog), nResult == 1 ? GTK_RESPONSE_OK : GTK_RESPONSE_CANCEL);
}
