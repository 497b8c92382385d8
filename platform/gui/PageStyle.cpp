/*
 * Turns a GTK theme name into one of four page styles, gives each style a palette, and writes that
 * palette out as a user style sheet whose !important rules change only colours, outlines and
 * borders. Light returns an empty sheet because its palette is the pages' own colours.
 * ContrastRatio gives the sRGB luminance ratio, so palette pairs can be measured.
 */
#include "platform/gui/PageStyle.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace platform {

namespace {

// Folds ASCII A-Z only; other bytes, including UTF-8 sequences, pass through unchanged.
std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool EndsWith(const std::string& text, std::string_view end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

std::string Css(unsigned int rgb) {
  char sz[8];
  // Masking to 24 bits keeps the output at seven characters plus NUL, which fits sz; 0x1e1e1e
  // gives "#1e1e1e".
  std::snprintf(sz, sizeof sz, "#%06x", rgb & 0xffffffu);
  return sz;
}

double Channel(unsigned int value) {
  const double c = value / 255.0;
  // Linearises one sRGB channel: a straight segment at or below 0.04045, a 2.4 power curve above
  // it.
  return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double Luminance(unsigned int rgb) {
  return 0.2126 * Channel((rgb >> 16) & 0xff) + 0.7152 * Channel((rgb >> 8) & 0xff) + 0.0722 * Channel(rgb & 0xff);
}

}  // namespace

PageStyle PageStyleForTheme(std::string_view themeName, bool bPreferDark) {
  const std::string name = Lower(themeName);
  const std::string::size_type colon = name.find(':');
  // With no colon, substr(0, npos) keeps the whole name and the variant stays empty;
  // "Adwaita:dark" gives "adwaita" and "dark".
  const std::string base = name.substr(0, colon);
  const std::string variant = colon == std::string::npos ? std::string() : name.substr(colon + 1);
  const bool bDark = bPreferDark || variant == "dark" || EndsWith(base, "-dark") || EndsWith(base, "inverse");
  // A prefix test, checked after dark: "HighContrastInverse" ends in "inverse", so it yields
  // HighContrastDark.
  if (base.rfind("highcontrast", 0) == 0)
    return bDark ? PageStyle::HighContrastDark : PageStyle::HighContrast;
  return bDark ? PageStyle::Dark : PageStyle::Light;
}

PagePalette PaletteForStyle(PageStyle style) {
  switch (style) {
    case PageStyle::Dark:
      // Brace order follows PagePalette's fields: text, background, label, link, inputText,
      // inputBackground, border, focus, buttonText, buttonBackground.
      return {0xe8e8e8, 0x1e1e1e, 0xc4c4c4, 0x6cb6ef, 0xf0f0f0, 0x2a2a2a, 0x8c8c8c, 0x6cb6ef, 0xe8e8e8, 0x333333};
    case PageStyle::HighContrast:
      return {0x000000, 0xffffff, 0x000000, 0x0038a8, 0x000000, 0xffffff, 0x000000, 0x0038a8, 0x000000, 0xffffff};
    case PageStyle::HighContrastDark:
      return {0xffffff, 0x000000, 0xffffff, 0x8fd0ff, 0xffffff, 0x000000, 0xffffff, 0xffd700, 0xffffff, 0x000000};
    case PageStyle::Light:
      break;
  }
  // The pages' own colours.
  return {0x000000, 0xffffff, 0x666666, 0x359bdc, 0x000000, 0xffffff, 0xaaaaaa, 0x359bdc, 0x333333, 0xffffff};
}

std::string PageStyleSheet(PageStyle style) {
  if (style == PageStyle::Light)
    return {};
  const PagePalette p = PaletteForStyle(style);
  // A user sheet: its !important rules win over the pages' own, so the pages
  // keep their layout and sizes and change colours only.
  const bool bStrong = style != PageStyle::Dark;
  std::string css;
  css +=
      "html, body { background-color: " + Css(p.background) + " !important; color: " + Css(p.text) + " !important; }\n";
  css += ".form-control label { color: " + Css(p.label) + " !important; }\n";
  css += "a { color: " + Css(p.link) + " !important; }\n";
  css += "input, textarea { color: " + Css(p.inputText) + " !important; background-color: " + Css(p.inputBackground) +
      " !important; border-color: " + Css(p.border) + " !important; caret-color: " + Css(p.inputText) +
      " !important; }\n";
  css += "input::placeholder, textarea::placeholder { color: " + Css(p.label) + " !important; opacity: 1; }\n";
  css += "input:focus, textarea:focus { border-color: " + Css(p.focus) + " !important; }\n";
  css += ".btn, .btn:hover, .btn:active { color: " + Css(p.buttonText) +
      " !important; background-color: " + Css(p.buttonBackground) + " !important; border-color: " + Css(p.border) +
      " !important; }\n";
  css += ":focus { outline: " + std::string(bStrong ? "3px" : "2px") + " solid " + Css(p.focus) +
      " !important; outline-offset: 2px !important; }\n";
  if (bStrong)
    css += "input, textarea, .btn { border-width: 1px !important; box-shadow: none !important; }\n";
  return css;
}

double ContrastRatio(unsigned int rgb1, unsigned int rgb2) {
  const double l1 = Luminance(rgb1);
  const double l2 = Luminance(rgb2);
  // The 0.05 offsets keep black finite: white against black is 1.05 / 0.05 = 21.
  return (std::max(l1, l2) + 0.05) / (std::min(l1, l2) + 0.05);
}

}  // namespace platform
