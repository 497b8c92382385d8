// The pages' look on a dark or high-contrast desktop: which of them the desktop
// asks for, and the style sheet that the view lays over the pages then. The
// light style is the pages' own and gets no sheet.
#pragma once

#include <string>
#include <string_view>

namespace platform {

enum class PageStyle { Light, Dark, HighContrast, HighContrastDark };

// From the GTK theme's name (GTK_THEME's "Name:variant" or the desktop's theme
// name) and whether the desktop prefers dark applications.
PageStyle PageStyleForTheme(std::string_view themeName, bool bPreferDark);

// Colours as 0xRRGGBB.
struct PagePalette {
  unsigned int text;        // headings and body text
  unsigned int background;  // the page
  unsigned int label;       // the form's labels
  unsigned int link;
  unsigned int inputText;
  unsigned int inputBackground;
  unsigned int border;  // inputs and buttons
  unsigned int focus;   // the focus mark
  unsigned int buttonText;
  unsigned int buttonBackground;
};

// The palette of a style other than Light.
PagePalette PaletteForStyle(PageStyle style);

// The user style sheet for the style; empty for Light.
std::string PageStyleSheet(PageStyle style);

// The contrast ratio of two colours (1 to 21), as accessibility guidelines
// define it from their relative luminance.
double ContrastRatio(unsigned int rgb1, unsigned int rgb2);

}  // namespace platform
