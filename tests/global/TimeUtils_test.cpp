/*
 * Tests the locale-dependent date and time text. It sets locale variables with ScopedEnv and
 * formats fixed LocalTime values built by At. The tests check the user-locale formats, which
 * variable picks the locale, that invalid fields give empty parts, and that the current time
 * formats cleanly.
 */
#include "global/TimeUtils.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/Utf.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/U8.h"

namespace {

using tests::U8;

using tests::ScopedEnv;

// Fills only the six date and time fields that the formatters are given here.
platform::LocalTime At(int year, int month, int day, int hour, int minute, int second) {
  platform::LocalTime time;
  time.year = year;
  time.month = month;
  time.day = day;
  time.hour = hour;
  time.minute = minute;
  time.second = second;
  return time;
}

TEST(DateTimeText, LongDateOneBlankTimeInTheUserLocale) {
  struct Case {
    const char* locale;
    platform::LocalTime time;
    std::u16string expected;
  };
  // The C locale gives the same text as en_US, with a 12-hour clock and AM/PM.
  const Case cases[] = {
      {"en_US.UTF-8", At(2015, 6, 2, 15, 4, 5), u"Tuesday, June 2, 2015 3:04:05 PM"},
      {"en_US.UTF-8", At(2000, 1, 1, 0, 0, 0), u"Saturday, January 1, 2000 12:00:00 AM"},
      {"zh_CN.UTF-8", At(2015, 6, 2, 15, 4, 5), u"2015\u5E746\u67082\u65E5\u661F\u671F\u4E8C 15:04:05"},
      {"C", At(2015, 6, 2, 15, 4, 5), u"Tuesday, June 2, 2015 3:04:05 PM"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.locale);
    ScopedEnv all("LC_ALL", std::string(c.locale));
    EXPECT_EQ(U8(GetDateTimeText(c.time)), U8(c.expected));
    // The combined text must always be the date, one blank, then the time.
    EXPECT_EQ(GetDateTimeText(c.time), GetDateText(c.time) + u" " + GetTimeText(c.time));
  }
}

// The log's dates follow LC_TIME (LC_ALL over it, LANG under it) with the
// locale's modifier kept. ICU's own data formats them: no locale here needs
// to be installed.
TEST(DateTimeText, FollowsTheTimeLocaleWithItsModifier) {
  struct Case {
    const char* name;
    std::optional<std::string> all, time, messages, lang;
    std::u16string expected;  // the long date
  };
  const std::u16string english = u"Tuesday, June 2, 2015";
  const std::u16string german = u"Dienstag, 2. Juni 2015";
  const Case cases[] = {
      {"Serbian, Latin script", std::nullopt, "sr_RS.UTF-8@latin", std::nullopt, "en_US.UTF-8",
       u"utorak, 2. jun 2015."},
      {"Serbian, Cyrillic script", std::nullopt, "sr_RS.UTF-8", std::nullopt, "en_US.UTF-8",
       u"\u0443\u0442\u043E\u0440\u0430\u043A, 2. \u0458\u0443\u043D 2015."},
      {"LC_TIME over LANG", std::nullopt, "de_DE.UTF-8", std::nullopt, "zh_CN.UTF-8", german},
      {"LC_ALL over LC_TIME", "en_US.UTF-8", "de_DE.UTF-8", std::nullopt, std::nullopt, english},
      {"LANG alone", std::nullopt, std::nullopt, std::nullopt, "de_DE.UTF-8", german},
      {"LC_MESSAGES has no say", std::nullopt, std::nullopt, "de_DE.UTF-8", "en_US.UTF-8", english},
  };
  const platform::LocalTime time = At(2015, 6, 2, 15, 4, 5);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // All four variables are scoped for every row, so one row's values never carry into the next.
    ScopedEnv all("LC_ALL", c.all), lcTime("LC_TIME", c.time), messages("LC_MESSAGES", c.messages),
        lang("LANG", c.lang);
    EXPECT_EQ(U8(GetDateText(time)), U8(c.expected));
  }
}

// A month of 13 or an hour of 25 gives an empty part.
TEST(DateTimeText, FieldsOutOfRangeGiveEmptyParts) {
  ScopedEnv all("LC_ALL", std::string("en_US.UTF-8"));
  EXPECT_EQ(GetDateText(At(2015, 13, 2, 0, 0, 0)), u"");
  EXPECT_EQ(GetTimeText(At(2015, 6, 2, 25, 0, 0)), u"");
  // February 30 empties both parts, so only the joining blank is left.
  EXPECT_EQ(GetDateTimeText(At(2015, 2, 30, 0, 0, 0)), u" ");
}

TEST(DateTimeText, CurrentTimeFormats) {
  const platform::LocalTime now = platform::GetLocalTime();
  EXPECT_GE(now.year, 2020);
  const std::u16string text = GetDateTimeText(now);
  EXPECT_GT(text.size(), 10u);
  EXPECT_LT(text.size(), 260u);
  // The formatted text must hold no U+202F narrow no-break space.
  EXPECT_EQ(text.find(u'\u202F'), std::u16string::npos);
}

}  // namespace
