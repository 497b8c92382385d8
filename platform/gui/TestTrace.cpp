/*
 * Appends timestamped, tab-separated event lines to the file named by QENBOX_TEST_TRACE, which is
 * opened once in append mode on first use. When the variable is unset or empty, or the file cannot
 * be opened, every call returns without writing. Each line starts with g_get_real_time
 * microseconds, then the kind and the escaped fields. The rectangle tracer turns a widget's place
 * into device pixels and writes only when a name's rectangle changes; the draw-hooked variant
 * calls it after each draw of the widget.
 */
#include "platform/gui/TestTrace.h"

#include <glib.h>

#include <cstdio>
#include <cstdlib>
#include <map>

namespace platform {

namespace {

FILE* TraceFile() {
  // The lambda runs only on the first call, so a failed fopen leaves tracing off for the rest of
  // the process.
  static FILE* s_pFile = [] {
    const char* path = std::getenv("QENBOX_TEST_TRACE");
    return path != nullptr && *path != '\0' ? std::fopen(path, "a") : nullptr;
  }();
  return s_pFile;
}

// Escaping keeps each event on one line, with its fields split only by the separating tabs.
std::string Escape(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\\':
        out += "\\\\";
        break;
      default:
        out += c;
    }
  }
  return out;
}

}  // namespace

bool TestTraceEnabled() { return TraceFile() != nullptr; }

void TestTrace(const char* kind, const std::string& detail) {
  FILE* pFile = TraceFile();
  if (pFile == nullptr)
    return;
  // Flushed at once, so a reader of the file sees each event as soon as it happens.
  std::fprintf(pFile, "%lld\t%s\t%s\n", static_cast<long long>(g_get_real_time()), kind, Escape(detail).c_str());
  std::fflush(pFile);
}

void TestTrace(const char* kind, const std::string& field1, const std::string& field2) {
  FILE* pFile = TraceFile();
  if (pFile == nullptr)
    return;
  std::fprintf(pFile, "%lld\t%s\t%s\t%s\n", static_cast<long long>(g_get_real_time()), kind, Escape(field1).c_str(),
               Escape(field2).c_str());
  std::fflush(pFile);
}

void TestTraceRect(const std::string& name, GtkWidget* pWidget, int x, int y, int width, int height) {
  if (!TestTraceEnabled() || pWidget == nullptr || !gtk_widget_get_mapped(pWidget))
    return;
  GtkWidget* pTop = gtk_widget_get_toplevel(pWidget);
  GdkWindow* pTopWindow = gtk_widget_get_window(pTop);
  if (pTopWindow == nullptr)
    return;
  int topX = 0, topY = 0, inX = 0, inY = 0;
  gdk_window_get_origin(pTopWindow, &topX, &topY);
  if (!gtk_widget_translate_coordinates(pWidget, pTop, 0, 0, &inX, &inY))
    return;
  GtkAllocation allocation;
  gtk_widget_get_allocation(pWidget, &allocation);
  // A negative size, the default, means the widget's own allocated size.
  if (width < 0)
    width = allocation.width;
  if (height < 0)
    height = allocation.height;
  // GTK counts in logical pixels; the screen (and xdotool) in device pixels.
  const int nScale = gtk_widget_get_scale_factor(pWidget);
  // Example: toplevel origin 100,50, widget at 10,20 in it, offsets 0 and scale 2 give "220 140
  // ...".
  const std::string rect = std::to_string((topX + inX + x) * nScale) + " " + std::to_string((topY + inY + y) * nScale) +
      " " + std::to_string(width * nScale) + " " + std::to_string(height * nScale);
  // Holds the last rectangle written for each name and is never cleared, so a repeated rectangle
  // is written once.
  static std::map<std::string, std::string> s_last;
  std::string& last = s_last[name];
  if (last == rect)
    return;
  last = rect;
  TestTrace("rect", name, rect);
}

void TestTraceRectWhenDrawn(const char* pszName, GtkWidget* pWidget) {
  if (!TestTraceEnabled() || pWidget == nullptr)
    return;
  // The name is copied and freed by the destroy notify; returning FALSE lets the draw go on to
  // other handlers.
  g_signal_connect_data(
      pWidget, "draw", G_CALLBACK(+[](GtkWidget* pDrawn, cairo_t*, gpointer pData) -> gboolean {
        TestTraceRect(static_cast<const char*>(pData), pDrawn);
        return FALSE;
      }),
      g_strdup(pszName), [](gpointer pData, GClosure*) { g_free(pData); }, G_CONNECT_AFTER);
}

}  // namespace platform
