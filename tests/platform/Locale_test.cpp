/*
 * Tests the platform locale helpers. They turn POSIX locale names into a language id, an ICU
 * locale name and a code page, and they pick which environment variable to read by precedence.
 * Each environment case sets its variables through ScopedEnv objects that belong to one loop
 * iteration. The test-only setters SetUserDefaultLCIDForTest and SetACPForTest override the
 * computed value, and passing 0 brings back the environment-derived value. ReadUserLcidSetting is
 * checked to leave its output untouched when no setting is found.
 */
#include "platform/Locale.h"

#include "platform/CodePage.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "tests/support/ScopedEnv.h"

namespace {

using tests::ScopedEnv;

TEST(Locale, LanguageIdFromLocaleName) {
  // Only language and territory decide the result. The codeset, the modifier and the spelling
  // ("zh-cn") make no difference. CN and SG give 2052, TW gives 1028 and HK gives 3076. Bare "zh",
  // other languages, C, POSIX and the empty name all fall back to 1033.
  const std::pair<const char*, uint32_t> cases[] = {{"zh_CN.UTF-8", 2052}, {"zh_CN", 2052},
                                                    {"zh_SG.GBK", 2052},   {"zh_CN.GB18030@stroke", 2052},
                                                    {"zh_TW.UTF-8", 1028}, {"zh_HK.UTF-8", 3076},
                                                    {"zh-cn", 2052},       {"en_US.UTF-8", 1033},
                                                    {"en_GB", 1033},       {"de_DE.UTF-8", 1033},
                                                    {"zh", 1033},          {"C.UTF-8", 1033},
                                                    {"POSIX", 1033},       {"", 1033}};
  for (const auto& [name, lcid] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(platform::LcidFromLocaleName(name), lcid);
  }
}

TEST(Locale, EnvironmentOrderAndTestSeam) {
  struct Case {
    const char* name;
    std::optional<std::string> all, messages, lang;
    uint32_t lcid;
  };
  // The variables are tried in the order LC_ALL, LC_MESSAGES, LANG, and an empty value counts as
  // unset. In "empty LC_ALL skipped", the empty LC_ALL falls through to LC_MESSAGES zh_TW, which
  // gives 1028 even though LANG is en_US.
  const Case cases[] = {
      {"LC_ALL first", "zh_CN.UTF-8", "zh_TW.UTF-8", "zh_HK.UTF-8", 2052},
      {"empty LC_ALL skipped", "", "zh_TW.UTF-8", "en_US.UTF-8", 1028},
      {"LANG last", std::nullopt, std::nullopt, "zh_HK.Big5@x", 3076},
      {"none set", std::nullopt, std::nullopt, std::nullopt, 1033},
      {"C locale", std::nullopt, std::nullopt, "C.UTF-8", 1033},
      {"POSIX locale", "POSIX", std::nullopt, std::nullopt, 1033},
      {"other language", std::nullopt, "de_DE.UTF-8", std::nullopt, 1033},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // These are declared inside the loop body, so each row's ScopedEnv objects are destroyed
    // before the next row builds its own.
    ScopedEnv all("LC_ALL", c.all), messages("LC_MESSAGES", c.messages), lang("LANG", c.lang);
    EXPECT_EQ(platform::GetUserDefaultLCID(), c.lcid);
    // The override wins whatever the environment holds. Resetting it to 0 afterwards must give
    // back the row's own environment result, so an override never leaks into later rows or tests.
    platform::SetUserDefaultLCIDForTest(2052);
    EXPECT_EQ(platform::GetUserDefaultLCID(), 2052u);
    platform::SetUserDefaultLCIDForTest(0);
    EXPECT_EQ(platform::GetUserDefaultLCID(), c.lcid);
  }
}

// Dates follow LC_TIME, which LC_ALL overrides and LANG stands in for;
// LC_MESSAGES has no say. ICU carries its own locale data, so none of these
// locales needs to be installed.
TEST(Locale, TimeLocaleFromEnvironment) {
  struct Case {
    const char* name;
    std::optional<std::string> all, time, messages, lang;
    std::string localeName;
  };
  // For dates the variables are tried in the order LC_ALL, LC_TIME, LANG, and the result is an ICU
  // name, not the raw variable. The codeset is dropped, and a script modifier becomes a script
  // subtag ("sr_RS.UTF-8@latin" gives "sr_Latn_RS"). With none of the three set, the result is
  // "en_US".
  const Case cases[] = {
      {"LC_ALL over LC_TIME", "de_DE.UTF-8", "fr_FR.UTF-8", std::nullopt, "it_IT.UTF-8", "de_DE"},
      {"LC_TIME over LANG", std::nullopt, "fr_FR.UTF-8", std::nullopt, "it_IT.UTF-8", "fr_FR"},
      {"empty LC_ALL and LC_TIME skipped", "", "", std::nullopt, "it_IT.UTF-8", "it_IT"},
      {"LC_MESSAGES ignored", std::nullopt, std::nullopt, "zh_CN.UTF-8", "en_GB.UTF-8", "en_GB"},
      {"LC_TIME alone beside an English LANG", std::nullopt, "zh_CN.UTF-8", "en_US.UTF-8", "en_US.UTF-8", "zh_CN"},
      {"modifier of LC_TIME kept", std::nullopt, "sr_RS.UTF-8@latin", std::nullopt, "en_US.UTF-8", "sr_Latn_RS"},
      {"none set", std::nullopt, std::nullopt, "de_DE.UTF-8", std::nullopt, "en_US"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedEnv all("LC_ALL", c.all), time("LC_TIME", c.time), messages("LC_MESSAGES", c.messages), lang("LANG", c.lang);
    EXPECT_EQ(platform::GetTimeLocaleName(), c.localeName);
  }
}

TEST(Locale, IcuLocaleFromPosixName) {
  // The codeset is always dropped. A script-like modifier becomes a script subtag between language
  // and territory (latin to Latn, cyrillic to Cyrl, devanagari to Deva), "valencia" becomes an
  // uppercase variant, and "@euro" disappears. C, C.UTF-8, POSIX and the empty name all map to
  // en_US.
  const std::pair<const char*, const char*> cases[] = {
      {"sr_RS.UTF-8@latin", "sr_Latn_RS"},
      {"sr_RS@latin", "sr_Latn_RS"},
      {"sr_RS.UTF-8", "sr_RS"},
      {"uz_UZ.UTF-8@cyrillic", "uz_Cyrl_UZ"},
      {"ks_IN@devanagari", "ks_Deva_IN"},
      {"ca_ES.UTF-8@valencia", "ca_ES_VALENCIA"},
      {"de_DE@euro", "de_DE"},
      {"zh_CN.GB18030", "zh_CN"},
      {"de", "de"},
      {"C", "en_US"},
      {"C.UTF-8", "en_US"},
      {"POSIX", "en_US"},
      {"", "en_US"},
  };
  for (const auto& [posix, icu] : cases) {
    SCOPED_TRACE(posix);
    EXPECT_EQ(platform::IcuLocaleFromPosixName(posix), icu);
  }
}

TEST(Locale, NoUserLcidSetting) {
  // The output is seeded with 7 so the test can see that a false return leaves it unchanged.
  uint32_t value = 7;
  EXPECT_FALSE(platform::ReadUserLcidSetting(u"Software\\QenNote", value));
  EXPECT_EQ(value, 7u);
}

// The locale's codeset goes through the same charset table as a reply's
// charset, so the two never disagree about a name.
TEST(Locale, CodePageFromCodeset) {
  // Different spellings of one charset share a code page. GB2312, EUC-CN and GBK all give 936,
  // both BIG5 names give 950, and ANSI_X3.4-1968 and ASCII give 20127. Names without an entry,
  // such as ISO-8859-11, CP1259, the empty name or "nonsense", fall back to 65001.
  const std::pair<const char*, uint32_t> cases[] = {
      {"UTF-8", 65001},          {"utf8", 65001},        {"GBK", 936},           {"GB18030", 54936},
      {"GB2312", 936},           {"EUC-CN", 936},        {"BIG5", 950},          {"BIG5-HKSCS", 950},
      {"EUC-KR", 51949},         {"SHIFT_JIS", 932},     {"EUC-JP", 51932},      {"ISO-8859-1", 28591},
      {"ANSI_X3.4-1968", 20127}, {"ASCII", 20127},       {"KOI8-R", 20866},      {"ISO-8859-2", 28592},
      {"ISO-8859-9", 28599},     {"ISO-8859-15", 28605}, {"ISO-8859-13", 28603}, {"ISO-8859-11", 65001},
      {"CP1251", 1251},          {"WINDOWS-1252", 1252}, {"CP1259", 65001},      {"", 65001},
      {"nonsense", 65001}};
  for (const auto& [codeset, codePage] : cases) {
    SCOPED_TRACE(codeset);
    EXPECT_EQ(platform::CodePageFromCodeset(codeset), codePage);
    // Rows expecting 65001 are skipped here, and they include every fallback row. For those rows
    // only CodePageFromCodeset is pinned.
    if (codePage != 65001) {
      EXPECT_EQ(platform::CharsetToWindowsCodePage(codeset), codePage);
    }
  }
}

// The code page follows the codeset the locale's name gives, whether or not
// the locale is installed (fresh systems and ssh sessions often lack it): the
// names below are either not installed anywhere or give the same code page
// installed or not.
TEST(Locale, CodePageOfTheUserLocaleInstalledOrNot) {
  struct Case {
    const char* name;
    std::optional<std::string> all, ctype, lang;
    uint32_t codePage;
  };
  // The variables are tried in the order LC_ALL, LC_CTYPE, LANG, skipping empty ones. The codeset
  // is the part after '.' and before '@'. A name without a codeset gives 65001, and C or no
  // variable at all gives 20127. C.UTF-8 gives 65001 because its codeset is named.
  const Case cases[] = {
      {"UTF-8 in LANG", std::nullopt, std::nullopt, "zh_CN.UTF-8", 65001},
      {"utf8 spelling", std::nullopt, std::nullopt, "qq_QQ.utf8", 65001},
      {"UTF-8 with a modifier", std::nullopt, std::nullopt, "sr_RS.UTF-8@latin", 65001},
      {"GBK named", std::nullopt, std::nullopt, "qq_QQ.GBK", 936},
      {"GB18030 named", std::nullopt, std::nullopt, "qq_QQ.GB18030", 54936},
      {"Latin-9 named", std::nullopt, std::nullopt, "qq_QQ.ISO-8859-15@euro", 28605},
      {"no codeset named", std::nullopt, std::nullopt, "qq_QQ", 65001},
      {"LC_CTYPE over LANG", std::nullopt, "qq_QQ.GB18030", "C", 54936},
      {"LC_ALL over LC_CTYPE", "qq_QQ.UTF-8", "C", "C", 65001},
      {"empty LC_ALL skipped", "", std::nullopt, "qq_QQ.UTF-8", 65001},
      {"C locale", "C", std::nullopt, "zh_CN.UTF-8", 20127},
      {"C.UTF-8", std::nullopt, std::nullopt, "C.UTF-8", 65001},
      {"nothing set", std::nullopt, std::nullopt, std::nullopt, 20127},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedEnv all("LC_ALL", c.all), ctype("LC_CTYPE", c.ctype), lang("LANG", c.lang);
    EXPECT_EQ(platform::CodePageOfUserLocale(), c.codePage);
  }
}

TEST(Locale, AnsiCodePageSeam) {
  // The value is captured before any override, so the final check holds whatever locale the
  // machine runs under.
  const uint32_t fromLocale = platform::GetACP();
  EXPECT_NE(fromLocale, 0u);
  platform::SetACPForTest(936);
  EXPECT_EQ(platform::GetACP(), 936u);
  platform::SetACPForTest(0);
  EXPECT_EQ(platform::GetACP(), fromLocale);
}

}  // namespace
