// The program's entry: GTK, then the main window's host, handed to the
// application start-up, which runs the window and stops the workers.
//
// One window per session: the program registers as a unique application on
// the session bus. A second start finds the first one there, asks it to show
// its window and ends. Without a session bus every start runs alone.
#include <gio/gio.h>
#include <glib.h>
#include <gtk/gtk.h>

#include "app/QenBoxClientApp.h"
#include "platform/gui/GtkDialogHost.h"

namespace {

// The desktop id the package installs the program under.
constexpr char kApplicationId[] = "com.qennote.QenBoxClient";

struct RunState {
  platform::GtkDialogHost* pHost = nullptr;
  int nResult = 0;
};

// The first activation runs the window until it closes; every later one
// comes from a second start and only presents the window.
void OnActivate(GApplication*, gpointer pData) {
  auto* pState = static_cast<RunState*>(pData);
  if (pState->pHost != nullptr) {
    pState->pHost->Present();
    return;
  }
  platform::GtkDialogHost host;
  pState->pHost = &host;
  pState->nResult = RunQenBoxClientApp(host);
  pState->pHost = nullptr;
}

// A session bus is there to meet on: named in the environment, or the user's
// bus socket. GLib would otherwise launch a bus of its own for the display,
// which outlives the program.
bool HasSessionBus() {
  if (g_getenv("DBUS_SESSION_BUS_ADDRESS") != nullptr)
    return true;
  g_autofree gchar* pszSocket = g_build_filename(g_get_user_runtime_dir(), "bus", nullptr);
  return g_file_test(pszSocket, G_FILE_TEST_EXISTS);
}

}  // namespace

int main(int argc, char** argv) {
  g_set_prgname("QenBoxClient");  // the window class the desktop file names
  g_set_application_name("QenBox Client");
  gtk_init(&argc, &argv);  // also takes the locale from the environment
  RunState state;
  GtkApplication* pApp =
      gtk_application_new(kApplicationId, HasSessionBus() ? G_APPLICATION_DEFAULT_FLAGS : G_APPLICATION_NON_UNIQUE);
  g_signal_connect(pApp, "activate", G_CALLBACK(&OnActivate), &state);
  // The arguments stay ours ("/Debug" is read from the command line itself);
  // GApplication would refuse them as files to open.
  const int nStatus = g_application_run(G_APPLICATION(pApp), 0, nullptr);
  g_object_unref(pApp);
  return nStatus != 0 ? nStatus : state.nResult;
}
