// The window's message boxes on a real display (run through with-xvfb.sh):
// a box stays on the screen with its OK button in reach however long its
// text is, and the whole text stays in it. With QENBOX_SCREENSHOT_DIR set,
// each box is saved there as <case>.png.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/Utf.h"
#include "platform/gui/GtkDialogHost.h"
#include "tests/support/RunUntil.h"

namespace {

struct NoEvents : platform::IDialogHostEvents, platform::IHtmlViewEvents {
  void OnInitDialog() override {}
  void OnSysCommand(unsigned int) override {}
  void OnDocumentComplete(const std::u16string&) override {}
  void OnElementClick(const std::u16string&) override {}
};

// What one open box looked like, in root-window coordinates.
struct Seen {
  bool bFound = false;
  GdkRectangle box{};
  GdkRectangle ok{};
  GdkRectangle workArea{};
  bool bScrolls = false;
  bool bOkFocused = false;  // Enter closes the box
  std::string text;         // the label's whole text
};

using tests::RunUntil;

GtkWidget* FindOpenBox() {
  g_autoptr(GList) windows = gtk_window_list_toplevels();
  for (GList* p = windows; p != nullptr; p = p->next) {
    if (GTK_IS_MESSAGE_DIALOG(p->data) && gtk_widget_get_mapped(GTK_WIDGET(p->data)))
      return GTK_WIDGET(p->data);
  }
  return nullptr;
}

// The text the box shows, from its label or its scrolled text view.
void FindInside(GtkWidget* pWidget, std::string* pText, bool* pbScrolls) {
  if (!gtk_widget_get_visible(pWidget))
    return;
  if (GTK_IS_SCROLLED_WINDOW(pWidget))
    *pbScrolls = true;
  if (GTK_IS_LABEL(pWidget) && pText->empty())
    *pText = gtk_label_get_text(GTK_LABEL(pWidget));
  if (GTK_IS_TEXT_VIEW(pWidget) && pText->empty()) {
    GtkTextBuffer* pBuffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(pWidget));
    GtkTextIter start;
    GtkTextIter end;
    gtk_text_buffer_get_bounds(pBuffer, &start, &end);
    g_autofree gchar* pszText = gtk_text_buffer_get_text(pBuffer, &start, &end, TRUE);
    *pText = pszText;
  }
  if (GTK_IS_CONTAINER(pWidget)) {
    g_autoptr(GList) children = gtk_container_get_children(GTK_CONTAINER(pWidget));
    for (GList* p = children; p != nullptr; p = p->next)
      FindInside(GTK_WIDGET(p->data), pText, pbScrolls);
  }
}

GdkRectangle OnScreen(GtkWidget* pWidget) {
  GtkAllocation allocation;
  gtk_widget_get_allocation(pWidget, &allocation);
  int x = 0;
  int y = 0;
  gtk_widget_translate_coordinates(pWidget, gtk_widget_get_toplevel(pWidget), 0, 0, &x, &y);
  int originX = 0;
  int originY = 0;
  gdk_window_get_origin(gtk_widget_get_window(gtk_widget_get_toplevel(pWidget)), &originX, &originY);
  return {originX + x, originY + y, allocation.width, allocation.height};
}

void SaveScreen(const std::string& name) {
  const char* pszDir = std::getenv("QENBOX_SCREENSHOT_DIR");
  if (pszDir == nullptr || *pszDir == '\0')
    return;
  g_mkdir_with_parents(pszDir, 0755);
  GdkWindow* pRoot = gdk_get_default_root_window();
  g_autoptr(GdkPixbuf) shot =
      gdk_pixbuf_get_from_window(pRoot, 0, 0, gdk_window_get_width(pRoot), gdk_window_get_height(pRoot));
  const std::string path = std::string(pszDir) + "/" + name + ".png";
  if (shot != nullptr)
    gdk_pixbuf_save(shot, path.c_str(), "png", nullptr, nullptr);
}

// Shows text in a box of the real window, measures the box once it is drawn
// and closes it with its OK button, as a user would.
Seen ShowAndMeasure(platform::GtkDialogHost& host, const std::u16string& text, const std::string& name) {
  struct Probe {
    Seen seen;
    std::string name;
    gint64 mappedAt = 0;
  } probe;
  probe.name = name;
  const guint source = g_timeout_add(
      20,
      [](gpointer pData) -> gboolean {
        auto* pProbe = static_cast<Probe*>(pData);
        GtkWidget* pBox = FindOpenBox();
        if (pBox == nullptr)
          return G_SOURCE_CONTINUE;
        // Let the box settle at its final size and place, then look at it.
        if (pProbe->mappedAt == 0)
          pProbe->mappedAt = g_get_monotonic_time();
        if (g_get_monotonic_time() - pProbe->mappedAt < 300 * 1000)
          return G_SOURCE_CONTINUE;
        Seen& seen = pProbe->seen;
        seen.bFound = true;
        seen.box = OnScreen(pBox);
        GtkWidget* pOk = gtk_dialog_get_widget_for_response(GTK_DIALOG(pBox), GTK_RESPONSE_OK);
        if (pOk != nullptr) {
          seen.ok = OnScreen(pOk);
          seen.bOkFocused = gtk_widget_has_focus(pOk);
        }
        GdkDisplay* pDisplay = gtk_widget_get_display(pBox);
        gdk_monitor_get_workarea(gdk_display_get_monitor_at_window(pDisplay, gtk_widget_get_window(pBox)),
                                 &seen.workArea);
        FindInside(gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(pBox)), &seen.text, &seen.bScrolls);
        SaveScreen(pProbe->name);
        if (pOk != nullptr)
          gtk_button_clicked(GTK_BUTTON(pOk));
        else
          gtk_dialog_response(GTK_DIALOG(pBox), GTK_RESPONSE_OK);
        return G_SOURCE_REMOVE;
      },
      &probe);
  host.ShowMessageBox(text, platform::MessageKind::Warning);  // returns when the box has closed
  if (!probe.seen.bFound)
    g_source_remove(source);
  return probe.seen;
}

// A router's error page as a refusal quotes it: "Can't parse response: " and
// about 12 kB of markup in long lines.
std::u16string RouterPageRefusal(size_t nBytes = 12000) {
  std::string page = "<!DOCTYPE html><html><head><title>Router</title><style>";
  while (page.size() < 4000)
    page += "body{font-family:Arial,sans-serif;margin:0;padding:0}.nav a{color:#06c;text-decoration:none} ";
  page += "</style></head><body>\n";
  for (int i = 0; page.size() < nBytes; ++i)
    page += "<div class=\"row\"><span>Status line " + std::to_string(i) +
        ": the requested management page is not available on this device.</span></div>\n";
  page += "</body></html>";
  return platform::Utf8ToUtf16("Can't parse response: " + page);
}

}  // namespace

TEST(MessageBoxTest, BoxStaysOnTheScreenWithItsWholeTextAndOkInReach) {
  const struct {
    const char* name;
    std::u16string text;
    bool bScrolls;
  } kCases[] = {
      {"short", u"Please enter a valid IP address.", false},
      {"router-page", RouterPageRefusal(), true},
      // One 12 kB run with no blank to wrap at must not widen the box either.
      {"no-blanks", u"Can't parse response: " + std::u16string(12000, u'x'), true},
      // The largest reply the exchange reads, and one as long without a line break.
      {"reply-1MiB", RouterPageRefusal(1024 * 1024), true},
      {"no-blanks-1MiB", u"Can't parse response: " + std::u16string(1024 * 1024, u'x'), true},
  };

  platform::GtkDialogHost host;
  NoEvents events;
  std::vector<Seen> seen;
  // The boxes open from inside the window's run, as the controller opens them.
  struct Run {
    platform::GtkDialogHost* pHost;
    decltype(kCases)* pCases;
    std::vector<Seen>* pSeen;
  } run{&host, &kCases, &seen};
  g_idle_add(
      [](gpointer pData) -> gboolean {
        auto* pRun = static_cast<Run*>(pData);
        for (const auto& row : *pRun->pCases)
          pRun->pSeen->push_back(ShowAndMeasure(*pRun->pHost, row.text, row.name));
        g_autoptr(GList) windows = gtk_window_list_toplevels();
        for (GList* p = windows; p != nullptr; p = p->next) {
          if (gtk_widget_get_mapped(GTK_WIDGET(p->data)))
            gtk_window_close(GTK_WINDOW(p->data));
        }
        return G_SOURCE_REMOVE;
      },
      &run);
  host.RunModal(events, events);

  ASSERT_EQ(seen.size(), std::size(kCases));
  for (size_t i = 0; i < seen.size(); ++i) {
    const auto& row = kCases[i];
    const Seen& box = seen[i];
    SCOPED_TRACE(row.name);
    ASSERT_TRUE(box.bFound) << "no box was shown";
    // Very long lines may be shown broken; nothing else of the text may change.
    const auto withoutBreaks = [](std::string text) {
      text.erase(std::remove(text.begin(), text.end(), '\n'), text.end());
      return text;
    };
    EXPECT_EQ(withoutBreaks(box.text), withoutBreaks(platform::Utf16ToUtf8(row.text)))
        << "the box lost part of its text";
    EXPECT_EQ(box.bScrolls, row.bScrolls);
    const GdkRectangle& area = box.workArea;
    EXPECT_LE(box.box.height, area.height * 2 / 3 + 8) << "box taller than two thirds of the work area";
    EXPECT_LE(box.box.width, area.width);
    EXPECT_GE(box.box.x, area.x);
    EXPECT_GE(box.box.y, area.y);
    EXPECT_TRUE(box.bOkFocused);
    EXPECT_GT(box.ok.width, 0);
    EXPECT_GT(box.ok.height, 0);
    EXPECT_GE(box.ok.y, area.y);
    EXPECT_LE(box.ok.y + box.ok.height, area.y + area.height) << "OK is below the screen";
    EXPECT_LE(box.ok.x + box.ok.width, area.x + area.width);
    if (!row.bScrolls) {
      EXPECT_LT(box.box.height, 200) << "a short text got a tall box";
    }
  }
}

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  gtk_init(&argc, &argv);
  return RUN_ALL_TESTS();
}
