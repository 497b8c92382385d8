// The main window's title bar under Xvfb (run through with-xvfb.sh): the menu
// button that carries the system-menu entries.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/gui/GtkDialogHost.h"

namespace {

// The items of the menu behind the title bar's menu button, in order: an
// entry by its label, a separator as "-".
std::vector<std::string> MenuItems() {
  std::vector<std::string> items;
  g_autoptr(GList) windows = gtk_window_list_toplevels();
  for (GList* pWindow = windows; pWindow != nullptr; pWindow = pWindow->next) {
    GtkWidget* pTitlebar = gtk_window_get_titlebar(GTK_WINDOW(pWindow->data));
    if (pTitlebar == nullptr || !GTK_IS_CONTAINER(pTitlebar))
      continue;
    g_autoptr(GList) parts = gtk_container_get_children(GTK_CONTAINER(pTitlebar));
    for (GList* pPart = parts; pPart != nullptr; pPart = pPart->next) {
      if (!GTK_IS_MENU_BUTTON(pPart->data))
        continue;
      GtkMenu* pMenu = gtk_menu_button_get_popup(GTK_MENU_BUTTON(pPart->data));
      g_autoptr(GList) entries = gtk_container_get_children(GTK_CONTAINER(pMenu));
      for (GList* pEntry = entries; pEntry != nullptr; pEntry = pEntry->next) {
        if (GTK_IS_SEPARATOR_MENU_ITEM(pEntry->data))
          items.push_back("-");
        else
          items.push_back(gtk_menu_item_get_label(GTK_MENU_ITEM(pEntry->data)));
      }
    }
  }
  return items;
}

// The About entry is the menu's first, so nothing comes before it: no
// separator. A later entry is parted from the ones before it.
TEST(GtkDialogHostTest, OnlyLaterMenuEntriesGetASeparator) {
  platform::GtkDialogHost host;
  EXPECT_EQ(MenuItems(), std::vector<std::string>{});
  host.AppendSystemMenuItem(0x0010, u"&About QenBox Client...");
  EXPECT_EQ(MenuItems(), std::vector<std::string>{"_About QenBox Client..."});
  host.AppendSystemMenuItem(0x0020, u"&Help");
  EXPECT_EQ(MenuItems(), (std::vector<std::string>{"_About QenBox Client...", "-", "_Help"}));
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "no display: run under tests/e2e/with-xvfb.sh\n");
    return 1;
  }
  return RUN_ALL_TESTS();
}
