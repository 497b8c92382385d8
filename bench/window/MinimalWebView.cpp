// The baseline for bench/window/run: the least a WebKitGTK program does to
// show page 104 from the program's GResource bundle through the "res" scheme.
// Prints "complete <microseconds since the epoch> <location>" when the page
// has loaded, then exits (or stays with --stay).
//
// Options that each turn on one WebKit setting, so the bench can show what it
// changes on the same page:
//   --cache-model=document-viewer   the smallest cache model
//   --memory-limit=MB               memory-pressure settings for the web and
//                                   network processes: limit MB, conservative
//                                   threshold 0.33, strict 0.5, poll 5 s
//   --hw-accel=never|always|on-demand
//   --shared-process                one web process for the context (the
//                                   process model and count limit)
//   --pages=DIR                     serve the files of DIR instead of the
//                                   bundle's (to try another page 104)
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" {
#include "qen_pages_resource.h"
}

namespace {

// Set by --stay and read by OnLoadChanged, which then leaves the main loop running after the load
// finishes.
bool g_bStay = false;
// From --pages=DIR, pointing into argv. When set, ServeResource reads DIR/<name> from disk and
// does not look in the bundle.
const char* g_pszPagesDir = nullptr;

// Takes only "name=value". For "--pages", the argument "--pages=/tmp" gives "/tmp", while
// "--pages" alone or "--pagesX=1" returns false and leaves *ppszValue as it was. "--pages=" gives
// an empty value.
bool TakeOption(const char* pszArg, const char* pszName, const char** ppszValue) {
  const size_t n = std::strlen(pszName);
  if (std::strncmp(pszArg, pszName, n) != 0 || pszArg[n] != '=')
    return false;
  *ppszValue = pszArg + n + 1;
  return true;
}

void ServeResource(WebKitURISchemeRequest* pRequest, gpointer) {
  const char* pszPath = webkit_uri_scheme_request_get_path(pRequest);
  const char* pszName = std::strrchr(pszPath, '/');
  const std::string name = pszName != nullptr ? pszName + 1 : pszPath;
  const std::string path = "/qenbox/pages/" + name;
  g_autoptr(GBytes) bytes = nullptr;
  if (g_pszPagesDir != nullptr) {
    gchar* pszData = nullptr;
    gsize size = 0;
    const std::string file = std::string(g_pszPagesDir) + "/" + name;
    // A file that cannot be read leaves bytes null and ends in the not-found error below.
    // g_bytes_new_take owns the buffer, so g_autoptr frees it.
    if (g_file_get_contents(file.c_str(), &pszData, &size, nullptr))
      bytes = g_bytes_new_take(pszData, size);
  } else {
    bytes = g_resource_lookup_data(qen_pages_get_resource(), path.c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
  }
  if (bytes == nullptr) {
    g_autoptr(GError) error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
    webkit_uri_scheme_request_finish_error(pRequest, error);
    return;
  }
  g_autoptr(GInputStream) stream = g_memory_input_stream_new_from_bytes(bytes);
  // Only the name "loading_gif" is served as image/gif, and every other name, 104 included, is
  // served as text/html.
  webkit_uri_scheme_request_finish(pRequest, stream, static_cast<gint64>(g_bytes_get_size(bytes)),
                                   name == "loading_gif" ? "image/gif" : "text/html");
}

// WEBKIT_LOAD_FINISHED also follows a failed load, so the line is printed and the program quits
// then too.
void OnLoadChanged(WebKitWebView* pView, WebKitLoadEvent event, gpointer) {
  if (event != WEBKIT_LOAD_FINISHED)
    return;
  // g_get_real_time is wall-clock microseconds, which another process can compare with its own
  // clock, unlike a monotonic time.
  std::printf("complete %lld %s\n", static_cast<long long>(g_get_real_time()), webkit_web_view_get_uri(pView));
  // When stdout is a pipe it is block-buffered, so without this the line could stay unread while
  // --stay keeps the process alive.
  std::fflush(stdout);
  if (!g_bStay)
    gtk_main_quit();
}

}  // namespace

int main(int argc, char** argv) {
  // gtk_init removes the GTK options from argv first, so the loop below sees only this program's
  // own.
  gtk_init(&argc, &argv);
  qen_pages_register_resource();

  const char* pszCacheModel = nullptr;
  const char* pszMemoryLimit = nullptr;
  const char* pszHwAccel = nullptr;
  bool bSharedProcess = false;
  // Every argument must be a known option: the first unknown one exits with 2 before any WebKit
  // object exists. A repeated option keeps its last value.
  for (int i = 1; i < argc; ++i) {
    const char* pszArg = argv[i];
    if (std::strcmp(pszArg, "--stay") == 0) {
      g_bStay = true;
    } else if (std::strcmp(pszArg, "--shared-process") == 0) {
      bSharedProcess = true;
    } else if (!TakeOption(pszArg, "--cache-model", &pszCacheModel) &&
               !TakeOption(pszArg, "--memory-limit", &pszMemoryLimit) &&
               !TakeOption(pszArg, "--hw-accel", &pszHwAccel) && !TakeOption(pszArg, "--pages", &g_pszPagesDir)) {
      std::fprintf(stderr, "unknown option %s\n", pszArg);
      return 2;
    }
  }

  WebKitWebContext* pContext = nullptr;
  // The same settings reach the network process through the data manager, which is called before
  // any context is made, and this context's web processes as a construct-only property. That is
  // why the context is built with g_object_new.
  if (pszMemoryLimit != nullptr) {
    WebKitMemoryPressureSettings* pPressure = webkit_memory_pressure_settings_new();
    // The limit is in MB and the thresholds are fractions of it: --memory-limit=300 gives a
    // conservative threshold at about 99 MB and a strict one at 150 MB.
    webkit_memory_pressure_settings_set_memory_limit(pPressure, static_cast<guint>(std::atoi(pszMemoryLimit)));
    webkit_memory_pressure_settings_set_conservative_threshold(pPressure, 0.33);
    webkit_memory_pressure_settings_set_strict_threshold(pPressure, 0.5);
    webkit_memory_pressure_settings_set_poll_interval(pPressure, 5.0);
    webkit_website_data_manager_set_memory_pressure_settings(pPressure);  // network process
    pContext =
        WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "memory-pressure-settings", pPressure, nullptr));
    webkit_memory_pressure_settings_free(pPressure);
  } else {
    // The default context is shared and not owned here, so nothing frees it.
    pContext = webkit_web_context_get_default();
  }
  // Any other --cache-model value passes the parser but changes nothing.
  if (pszCacheModel != nullptr && std::strcmp(pszCacheModel, "document-viewer") == 0)
    webkit_web_context_set_cache_model(pContext, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  if (bSharedProcess) {
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    webkit_web_context_set_process_model(pContext, WEBKIT_PROCESS_MODEL_SHARED_SECONDARY_PROCESS);
    webkit_web_context_set_web_process_count_limit(pContext, 1);
    G_GNUC_END_IGNORE_DEPRECATIONS
  }
  // Registered on the context the view is given below, before the load, so the res URI at the end
  // is answered by ServeResource.
  webkit_web_context_register_uri_scheme(pContext, "res", ServeResource, nullptr, nullptr);

  GtkWidget* pWindow = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(pWindow), 590, 431);
  // Built through the "web-context" property so that the view uses pContext; webkit_web_view_new
  // would take the default context and miss the memory settings.
  GtkWidget* pView = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", pContext, nullptr));
  if (pszHwAccel != nullptr) {
    WebKitSettings* pSettings = webkit_web_view_get_settings(WEBKIT_WEB_VIEW(pView));
    // Any text other than "never" or "always", a misspelling too, selects on-demand.
    const WebKitHardwareAccelerationPolicy policy = std::strcmp(pszHwAccel, "never") == 0
        ? WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER
        : std::strcmp(pszHwAccel, "always") == 0 ? WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS
                                                 : WEBKIT_HARDWARE_ACCELERATION_POLICY_ON_DEMAND;
    webkit_settings_set_hardware_acceleration_policy(pSettings, policy);
  }
  gtk_container_add(GTK_CONTAINER(pWindow), pView);
  g_signal_connect(pView, "load-changed", G_CALLBACK(OnLoadChanged), nullptr);
  // Closing the window ends the main loop even with --stay.
  g_signal_connect(pWindow, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show_all(pWindow);

  // When the link cannot be read, "/minimal" stands before "/104". Since ServeResource uses only
  // the last segment, this part never changes which page is served.
  g_autofree gchar* pszExe = g_file_read_link("/proc/self/exe", nullptr);
  const std::string uri = std::string("res://") + (pszExe != nullptr ? pszExe : "/minimal") + "/104";
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(pView), uri.c_str());
  // Runs until OnLoadChanged or the window's destroy quits it, and main then returns 0 even after
  // a failed load.
  gtk_main();
  return 0;
}
