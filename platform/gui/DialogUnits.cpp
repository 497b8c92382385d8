#include "platform/gui/DialogUnits.h"

#include <gtk/gtk.h>

namespace platform {

double DesktopTextScale() {
  gtk_settings_get_default();  // the settings set the screen's resolution
  GdkScreen* pScreen = gdk_screen_get_default();
  const double dpi = pScreen != nullptr ? gdk_screen_get_resolution(pScreen) : -1.0;
  return dpi > 0 ? dpi / 96.0 : 1.0;
}

}  // namespace platform
