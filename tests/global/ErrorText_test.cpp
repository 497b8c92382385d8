/*
 * Checks how error codes become text: GetErrorText gives a system message ending in CR LF for
 * known system and internet codes, and a "GetLastError()=" fallback otherwise; FormatMessage texts
 * are scanned for that ending; GetLastErrorText reads a last error that each thread keeps for
 * itself.
 */
#include "global/ErrorText.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <thread>

#include "platform/LastError.h"
#include "platform/Utf.h"
#include "tests/support/U8.h"

namespace {

using tests::U8;

TEST(ErrorText, TextsByCode) {
  struct Case {
    uint32_t code;
    std::u16string expected;
  };
  // The fallback prints the code as a signed 32-bit value, so 0xFFFFFFFFu shows as -1; code 0 gets
  // the fallback here, while GetLastErrorText below returns empty for 0.
  const Case cases[] = {
      {ENOENT, u"No such file or directory\r\n"},
      {ECONNREFUSED, u"Connection refused\r\n"},
      {platform::ERROR_NO_UNICODE_TRANSLATION,
       u"No mapping for the Unicode character exists in the target multi-byte code page.\r\n"},
      {platform::ERROR_INTERNET_CANNOT_CONNECT, u"A connection with the server could not be established\r\n"},
      {platform::ERROR_INTERNET_TIMEOUT, u"The operation timed out\r\n"},
      {platform::ERROR_INTERNET_NAME_NOT_RESOLVED, u"The server name or address could not be resolved\r\n"},
      {0, u"GetLastError()=0"},
      {4000, u"GetLastError()=4000"},
      {12345, u"GetLastError()=12345"},
      {0xFFFFFFFFu, u"GetLastError()=-1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(U8(GetErrorText(c.code)), U8(c.expected));
  }
}

TEST(ErrorText, SystemTextsEndInCrLf) {
  // Codes with no system text come back empty and are skipped; any text found must end in CR LF
  // and not be a generic "Unknown error".
  for (uint32_t code = 1; code < 13000; ++code) {
    const std::string text = U8(platform::FormatMessage(code));
    if (text.empty())
      continue;
    SCOPED_TRACE(code);
    ASSERT_GE(text.size(), 3u);
    EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
    EXPECT_EQ(text.find("Unknown error"), std::string::npos);
  }
}

TEST(ErrorText, LastErrorIsPerThread) {
  platform::SetLastError(0);
  EXPECT_EQ(GetLastErrorText(), u"");
  platform::SetLastError(platform::ERROR_INTERNET_TIMEOUT);
  EXPECT_EQ(GetLastErrorText(), u"The operation timed out\r\n");
  // Starts at 1, so a thread that never stored a value would fail the check below.
  uint32_t seenByOther = 1;
  std::thread([&] { seenByOther = platform::GetLastError(); }).join();
  EXPECT_EQ(seenByOther, 0u);
  EXPECT_EQ(platform::GetLastError(), platform::ERROR_INTERNET_TIMEOUT);
  // Puts this thread's last error back to 0 for later tests.
  platform::SetLastError(0);
}

}  // namespace
