/*
 * Reads the local clock into LocalTime, and formats a LocalTime as a long date or a time text in a
 * named locale through that locale's LCID and the Win32 date and time formatters. Any failure
 * along the way gives an empty string: an unknown locale, an impossible date or an empty result.
 */
#include "platform/LocalTime.h"

#include "platform/Utf.h"
#include "platform/windows/Win32.h"

namespace platform {

namespace {

enum class Kind { kLongDate, kTime };

std::u16string Format(Kind kind, const LocalTime& time, const std::string& localeName) {
  const std::u16string wideName = Utf8ToUtf16(localeName);
  // An unknown name gives LCID 0, which ends the formatting with an empty text.
  const LCID lcid = ::LocaleNameToLCID(reinterpret_cast<const wchar_t*>(wideName.c_str()), 0);
  if (lcid == 0) {
    return {};
  }
  SYSTEMTIME fields = {};
  // Each field is narrowed to WORD; the round trip below rejects values that form no valid date.
  fields.wYear = static_cast<WORD>(time.year);
  fields.wMonth = static_cast<WORD>(time.month);
  fields.wDay = static_cast<WORD>(time.day);
  fields.wHour = static_cast<WORD>(time.hour);
  fields.wMinute = static_cast<WORD>(time.minute);
  fields.wSecond = static_cast<WORD>(time.second);
  // The day of the week follows from the date; an impossible date is refused.
  FILETIME asFileTime = {};
  // Converting SYSTEMTIME to FILETIME and back also fills wDayOfWeek, which the long date may
  // show.
  if (!::SystemTimeToFileTime(&fields, &asFileTime) || !::FileTimeToSystemTime(&asFileTime, &fields)) {
    return {};
  }
  wchar_t buffer[256] = {};
  // The returned length counts the terminator, so 1 or less means no text, and length - 1 drops
  // the terminator.
  const int length = kind == Kind::kLongDate ? ::GetDateFormatW(lcid, DATE_LONGDATE, &fields, nullptr, buffer, 256)
                                             : ::GetTimeFormatW(lcid, 0, &fields, nullptr, buffer, 256);
  if (length <= 1) {
    return {};
  }
  std::u16string result(reinterpret_cast<const char16_t*>(buffer), static_cast<size_t>(length - 1));
  // Narrow and no-break spaces read as a plain blank in the log.
  for (char16_t& ch : result) {
    if (ch == u'\u202F' || ch == u'\u00A0') {
      ch = u' ';
    }
  }
  return result;
}

}  // namespace

LocalTime GetLocalTime() {
  SYSTEMTIME now = {};
  ::GetLocalTime(&now);
  LocalTime result;
  result.year = now.wYear;
  result.month = now.wMonth;
  result.day = now.wDay;
  result.hour = now.wHour;
  result.minute = now.wMinute;
  result.second = now.wSecond;
  return result;
}

std::u16string FormatLongDate(const LocalTime& time, const std::string& localeName) {
  return Format(Kind::kLongDate, time, localeName);
}

std::u16string FormatTime(const LocalTime& time, const std::string& localeName) {
  return Format(Kind::kTime, time, localeName);
}

}  // namespace platform
