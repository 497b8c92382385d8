#include "platform/Locale.h"

#include <langinfo.h>
#include <locale.h>

#include <atomic>
#include <cstdlib>
#include <initializer_list>

#include "platform/CodePage.h"

namespace platform {

namespace {

std::atomic<uint32_t> g_testLcid{0};
std::atomic<uint32_t> g_testCodePage{0};

// The locale name the user chose for one category: the first of the
// variables, in POSIX order, that is set and not empty.
std::string LocaleEnvironment(std::initializer_list<const char*> variables) {
  for (const char* variable : variables) {
    const char* value = std::getenv(variable);
    if (value != nullptr && *value != '\0') {
      return value;
    }
  }
  return {};
}

std::string UserLocaleEnvironment() { return LocaleEnvironment({"LC_ALL", "LC_MESSAGES", "LANG"}); }

// "zh_CN.UTF-8@modifier" -> "zh_CN".
std::string_view StripCodesetAndModifier(std::string_view name) {
  const size_t end = name.find_first_of(".@");
  return end == std::string_view::npos ? name : name.substr(0, end);
}

// "zh_CN.UTF-8@modifier" -> "UTF-8"; empty when the name gives none.
std::string_view CodesetOfName(std::string_view name) {
  const size_t dot = name.find('.');
  if (dot == std::string_view::npos) {
    return {};
  }
  const std::string_view codeset = name.substr(dot + 1);
  return codeset.substr(0, codeset.find('@'));
}

// "sr_RS.UTF-8@latin" -> "latin"; empty when there is none.
std::string_view ModifierOfName(std::string_view name) {
  const size_t at = name.find('@');
  return at == std::string_view::npos ? std::string_view() : name.substr(at + 1);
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

// The modifiers glibc's locales use to choose a script, as ICU script codes.
std::string_view ScriptOfModifier(std::string_view modifier) {
  if (modifier == "latin") {
    return "Latn";
  }
  if (modifier == "cyrillic") {
    return "Cyrl";
  }
  if (modifier == "devanagari") {
    return "Deva";
  }
  return {};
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
  static const uint32_t codePage = CodePageOfUserLocale();
  return codePage;
}

void SetACPForTest(uint32_t codePage) { g_testCodePage.store(codePage); }

uint32_t CodePageOfUserLocale() {
  // A private locale object reads the environment without changing the
  // locale of the process that other code relies on.
  const locale_t locale = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0));
  if (locale == static_cast<locale_t>(0)) {
    // Not installed: the name still tells the codeset the user's terminal
    // and files are in. A name without one is an unknown codeset.
    return CodePageFromCodeset(CodesetOfName(LocaleEnvironment({"LC_ALL", "LC_CTYPE", "LANG"})));
  }
  const char* codeset = nl_langinfo_l(CODESET, locale);
  const uint32_t codePage = CodePageFromCodeset(codeset != nullptr ? codeset : "");
  freelocale(locale);
  return codePage;
}

std::string IcuLocaleFromPosixName(std::string_view name) {
  const std::string_view base = StripCodesetAndModifier(name);
  if (base.empty() || base == "C" || base == "POSIX") {
    return "en_US";
  }
  const std::string_view modifier = ModifierOfName(name);
  const size_t underscore = base.find('_');
  const std::string_view language = base.substr(0, underscore);
  const std::string_view region = underscore == std::string_view::npos ? std::string_view() : base.substr(underscore);
  const std::string_view script = ScriptOfModifier(modifier);
  if (!script.empty()) {
    return std::string(language) + "_" + std::string(script) + std::string(region);
  }
  // "euro" only names the currency, which dates never show.
  if (modifier.empty() || modifier == "euro") {
    return std::string(base);
  }
  // Any other modifier is a variant in ICU's terms (ca_ES@valencia).
  std::string result(base);
  result += region.empty() ? "__" : "_";
  for (char ch : modifier) {
    result += UpperAscii(ch);
  }
  return result;
}

std::string GetTimeLocaleName() { return IcuLocaleFromPosixName(LocaleEnvironment({"LC_ALL", "LC_TIME", "LANG"})); }

}  // namespace platform
