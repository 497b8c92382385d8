/*
 * Tests how a desktop theme name and a dark preference map to a page style, and checks the
 * contrast ratio on known colour pairs. It also checks the palette of every non-light style
 * against contrast minima, and the style sheet built from those palettes. PaletteForStyle feeds
 * both the contrast test and the sheet test. A palette change must therefore keep every listed
 * ratio and still show up, as lower-case hex, in the sheet for that style.
 */
#include "platform/gui/PageStyle.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

using platform::ContrastRatio;
using platform::PagePalette;
using platform::PageStyle;

// The rows show the rules. Case does not matter. "Darkish" stays Light, so the dark marker must
// stand as its own word rather than begin a longer one. Either a dark preference or a dark or
// inverse marker turns HighContrast into HighContrastDark.
TEST(PageStyleForTheme, NamesAndPreference) {
  struct Row {
    const char* theme;
    bool bPreferDark;
    PageStyle expected;
  };
  const Row rows[] = {
      {"Adwaita", false, PageStyle::Light},
      {"", false, PageStyle::Light},
      {"Adwaita", true, PageStyle::Dark},
      {"Adwaita:dark", false, PageStyle::Dark},
      {"Adwaita-dark", false, PageStyle::Dark},
      {"Yaru-Dark", false, PageStyle::Dark},
      {"Darkish", false, PageStyle::Light},  // a name that only starts with the word
      {"Adwaita:light", false, PageStyle::Light},
      {"HighContrast", false, PageStyle::HighContrast},
      {"highcontrast", false, PageStyle::HighContrast},
      {"HighContrast", true, PageStyle::HighContrastDark},
      {"HighContrastInverse", false, PageStyle::HighContrastDark},
      {"HighContrast:dark", false, PageStyle::HighContrastDark},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(platform::PageStyleForTheme(row.theme, row.bPreferDark), row.expected)
        << row.theme << (row.bPreferDark ? " preferring dark" : "");
  }
}

TEST(ContrastRatio, KnownPairs) {
  // The ratio is the same whichever colour comes first. Black on white gives 21, the largest
  // possible value, and two equal colours give 1, the smallest.
  EXPECT_NEAR(ContrastRatio(0x000000, 0xffffff), 21.0, 1e-9);
  EXPECT_NEAR(ContrastRatio(0xffffff, 0x000000), 21.0, 1e-9);
  EXPECT_NEAR(ContrastRatio(0x777777, 0x777777), 1.0, 1e-9);
  // About 4.54 sits just above the 4.5 minimum for text used in the palette test below.
  EXPECT_NEAR(ContrastRatio(0x767676, 0xffffff), 4.54, 0.01);  // the lightest grey that passes on white
}

// Text against its background at least 4.5:1; borders and the focus mark,
// which are no text, at least 3:1 against what they sit on.
TEST(PagePalette, EveryStyleReadsWell) {
  // Light is left out because it has no palette to check; its sheet is empty, as the sheet test
  // asserts.
  const struct {
    PageStyle style;
    const char* name;
  } styles[] = {{PageStyle::Dark, "dark"},
                {PageStyle::HighContrast, "high contrast"},
                {PageStyle::HighContrastDark, "high contrast dark"}};
  for (const auto& s : styles) {
    const PagePalette p = platform::PaletteForStyle(s.style);
    const struct {
      unsigned int fore, back;
      double min;
      const char* what;
    } pairs[] = {
        {p.text, p.background, 4.5, "text"},
        {p.label, p.background, 4.5, "labels"},
        {p.link, p.background, 4.5, "links"},
        {p.inputText, p.inputBackground, 4.5, "typed text"},
        {p.label, p.inputBackground, 4.5, "placeholders"},
        {p.buttonText, p.buttonBackground, 4.5, "button text"},
        {p.border, p.background, 3.0, "borders"},
        {p.border, p.inputBackground, 3.0, "input borders"},
        {p.focus, p.background, 3.0, "focus mark"},
    };
    // Each pair is checked on its own, so one failing pair names its style and role and does not
    // hide the others.
    for (const auto& pair : pairs) {
      EXPECT_GE(ContrastRatio(pair.fore, pair.back), pair.min) << s.name << ": " << pair.what;
    }
  }
}

// Formats a colour as '#' plus six lower-case hex digits, padded with zeros. For example, 0x0000ff
// becomes "#0000ff". The buffer of 8 holds exactly '#', six digits and the terminator.
std::string Hex(unsigned int rgb) {
  char sz[8];
  std::snprintf(sz, sizeof sz, "#%06x", rgb);
  return sz;
}

// The sheet carries every colour of the palette and a focus mark.
TEST(PageStyleSheet, CarriesThePalette) {
  // The light style adds no CSS at all.
  EXPECT_EQ(platform::PageStyleSheet(PageStyle::Light), "");
  for (PageStyle style : {PageStyle::Dark, PageStyle::HighContrast, PageStyle::HighContrastDark}) {
    const std::string css = platform::PageStyleSheet(style);
    const PagePalette p = platform::PaletteForStyle(style);
    // Each colour is searched for as the exact "#rrggbb" text, so the sheet must write colours in
    // lower case with six digits.
    for (unsigned int colour : {p.text, p.background, p.label, p.link, p.inputText, p.inputBackground, p.border,
                                p.focus, p.buttonText, p.buttonBackground})
      EXPECT_NE(css.find(Hex(colour)), std::string::npos) << Hex(colour) << " in\n" << css;
    // The focus rule is matched as literal text, spacing included.
    EXPECT_NE(css.find(":focus { outline:"), std::string::npos) << css;
  }
}

}  // namespace
