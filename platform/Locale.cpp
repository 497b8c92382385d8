#include "platform/Locale.h"

#include <langinfo.h>
#include <locale.h>

#include <atomic>
#include <cstdlib>

#include "platform/CodePage.h"

namespace platform {

namespace {

std::atomic<uint32_t> g_testLcid{0};
std::atomic<uint32_t> g_testCodePage{0};

// The locale name the user chose for messages: LC_ALL, then LC_MESSAGES, then LANG.
std::string UserLocaleEnvironment() {
  for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(variable);
    if (value != nullptr && *value != '\0') {
      return value;
    }
  }
  return {};
}

// "zh_CN.UTF-8@modifier" -> "zh_CN".
std::string_view StripCodesetAndModifier(std::string_view name) {
  const size_t end = name.find_first_of(".@");
  return end == std::string_view::npos ? name : name.substr(0, end);
}

char UpperAscii(char ch) { return (ch >= 'a' && ch <= 'z') ? static_cast<char>(ch - 'a' + 'A') : ch; }

// Upper case without the separators the codeset spellings disagree on.
std::string NormalizeName(std::string_view name) {
  std::string result;
  for (char ch : name) {
    if (ch != '-' && ch != '_' && ch != ' ') {
      result += UpperAscii(ch);
    }
  }
  return result;
}

uint32_t CodePageOfProcessLocale() {
  // A private locale object reads the environment without changing the
  // locale of the process that other code relies on.
  locale_t locale = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0));
  if (locale == static_cast<locale_t>(0)) {
    locale = newlocale(LC_CTYPE_MASK, "C", static_cast<locale_t>(0));
  }
  if (locale == static_cast<locale_t>(0)) {
    return 65001;
  }
  const char* codeset = nl_langinfo_l(CODESET, locale);
  const uint32_t codePage = CodePageFromCodeset(codeset != nullptr ? codeset : "");
  freelocale(locale);
  return codePage;
}

}  // namespace

uint32_t LcidFromLocaleName(std::string_view name) {
  const std::string region = NormalizeName(StripCodesetAndModifier(name));
  if (region == "ZHCN" || region == "ZHSG") {
    return 2052;
  }
  if (region == "ZHTW") {
    return 1028;
  }
  if (region == "ZHHK") {
    return 3076;
  }
  return 1033;
}

uint32_t GetUserDefaultLCID() {
  const uint32_t testLcid = g_testLcid.load();
  if (testLcid != 0) {
    return testLcid;
  }
  return LcidFromLocaleName(UserLocaleEnvironment());
}

void SetUserDefaultLCIDForTest(uint32_t lcid) { g_testLcid.store(lcid); }

bool ReadUserLcidSetting(const std::u16string& /*keyName*/, uint32_t& /*value*/) { return false; }

uint32_t CodePageFromCodeset(std::string_view codeset) {
  // The charset table that reads reply charsets; a codeset it does not know
  // is taken for UTF-8.
  const uint32_t codePage = CharsetToWindowsCodePage(codeset);
  return codePage != 0 ? codePage : CP_UTF8;
}

uint32_t GetACP() {
  const uint32_t testCodePage = g_testCodePage.load();
  if (testCodePage != 0) {
    return testCodePage;
  }
  static const uint32_t codePage = CodePageOfProcessLocale();
  return codePage;
}

void SetACPForTest(uint32_t codePage) { g_testCodePage.store(codePage); }

std::string GetUserLocaleName() {
  const std::string environment = UserLocaleEnvironment();
  const std::string_view name = StripCodesetAndModifier(environment);
  if (name.empty() || name == "C" || name == "POSIX") {
    return "en_US";
  }
  return std::string(name);
}

}  // namespace platform
