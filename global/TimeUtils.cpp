/*
 * Formats a local time as a long date, a time, or both joined by one space, each in the locale
 * chosen for times.
 */
#include "global/TimeUtils.h"

#include "platform/Locale.h"

std::u16string GetDateText(const platform::LocalTime& time) {
  return platform::FormatLongDate(time, platform::GetTimeLocaleName());
}

std::u16string GetTimeText(const platform::LocalTime& time) {
  return platform::FormatTime(time, platform::GetTimeLocaleName());
}

std::u16string GetDateTimeText(const platform::LocalTime& time) { return GetDateText(time) + u" " + GetTimeText(time); }
