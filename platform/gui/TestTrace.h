// QENBOX_TEST_TRACE=<file> makes the window append what it shows, one event a
// line ("<microseconds since the epoch>\t<kind>\t<detail>..."),, for the
// end-to-end test and the benchmark. Without the variable nothing is written.
#pragma once

#include <gtk/gtk.h>

#include <string>

namespace platform {

bool TestTraceEnabled();
// Newlines, tabs and backslashes in the fields are written as \n, \t and \\;
// a second field follows the first after a tab. Window thread only.
void TestTrace(const char* kind, const std::string& detail);
void TestTrace(const char* kind, const std::string& field1, const std::string& field2);

// "rect\t<name>\t<x> <y> <width> <height>" in screen (device) pixels, so a test can
// point at what it means to click whatever the fonts and theme make of the
// layout. Offsets are added to the widget's own place (page coordinates for
// the view). Written again only when the rectangle changes.
void TestTraceRect(const std::string& name, GtkWidget* pWidget, int x = 0, int y = 0, int width = -1, int height = -1);
// Traces the rectangles of a widget as it is drawn (buttons of the title bar,
// menu entries): a drawn widget is where it is shown.
void TestTraceRectWhenDrawn(const char* pszName, GtkWidget* pWidget);

}  // namespace platform
