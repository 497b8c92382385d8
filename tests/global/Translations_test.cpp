/*
 * Tests the translation layer. It covers placeholder substitution and escaped entries in
 * CQenTranslationsStringTable, the escape and unescape rules, the built-in string tables and how
 * FindStringResource looks them up, and which table LoadText and LoadTextFormat pick for the
 * user's language. The fixture resets the language override after each test, and kTableIds, taken
 * once from the English table, drives the checks.
 */
#include "global/Translations.h"

#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/Locale.h"
#include "platform/Utf.h"
#include "res/StringTable.h"
#include "res/StringTableData.h"
#include "tests/support/U8.h"

namespace {

using tests::U8;

// Every id of the English table; StringTable_test checks that the Chinese one
// holds the same.
std::set<uint32_t> TableIds() {
  // Collects the ids in a set, so the ids are sorted and the largest is last.
  std::set<uint32_t> ids;
  for (size_t i = 0; i < g_stringTable1033Size; ++i)
    ids.insert(g_stringTable1033[i].id);
  return ids;
}

// Built once before any test runs, so every test sees the same ids.
const std::set<uint32_t> kTableIds = TableIds();

class TranslationsTest : public ::testing::Test {
protected:
  // Clears the language override, so a test that sets it does not change later tests.
  void TearDown() override { platform::SetUserDefaultLCIDForTest(0); }
};

// With no entries, {p} is replaced everywhere, but {P} is replaced only when it is the whole text,
// as the rows show. Only an empty source returns false, and the stale result is overwritten even
// then.
TEST_F(TranslationsTest, EmptyTablePutsTheProductNameInPlaceOfP) {
  struct Row {
    std::u16string source;
    std::u16string expected;
    bool result;
  };
  const std::vector<Row> rows = {
      {u"{p}", u"QenNote", true},
      {u"{P}", u"QenNote", true},
      {u"Use {p} and {p}.", u"Use QenNote and QenNote.", true},
      {u"{p}{p}", u"QenNoteQenNote", true},
      {u"Keep {P} inside", u"Keep {P} inside", true},
      {u"{ p}", u"{ p}", true},
      {u"no placeholder", u"no placeholder", true},
      {u"", u"", false},
  };
  const CQenTranslationsStringTable table;
  for (const Row& row : rows) {
    SCOPED_TRACE(U8(row.source));
    std::u16string result = u"stale";
    EXPECT_EQ(table.Translate(row.source, result), row.result);
    EXPECT_EQ(result, row.expected);
  }
}

// The source is matched against the escaped keys, so a real tab finds "Tab\\there". The stored
// value is then unescaped and its {p} filled. A value of one character is not unescaped, and a
// source that no key matches comes back unchanged with true.
TEST_F(TranslationsTest, StoredEntriesReplaceTheWholeText) {
  // Keys and values are stored escaped.
  const CQenTranslationsStringTable table(std::map<std::u16string, std::u16string>{
      {u"Hello", u"Bonjour"},
      {u"Tab\\there", u"A\\tB {p}"},
      {u"Say \"\"hi\"\"", u"Dis \"\"salut\"\""},
      {u"Short", u"\\"},
      {u"Blank {p}", u""},
      {u"Only p", u"{p}"},
  });
  struct Row {
    std::u16string source;
    std::u16string expected;
  };
  const std::vector<Row> rows = {
      {u"Hello", u"Bonjour"},
      {u"Tab\there", u"A\tB QenNote"},
      {u"Say \"hi\"", u"Dis \"salut\""},
      {u"Short", u"\\"},                 // one character is not unescaped
      {u"Blank {p}", u"Blank QenNote"},  // an empty value falls back to the source
      {u"Only p", u"QenNote"},
      {u"hello", u"hello"},  // keys are case-sensitive
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(U8(row.source));
    std::u16string result;
    EXPECT_TRUE(table.Translate(row.source, result));
    EXPECT_EQ(result, row.expected);
  }
}

// Escaping doubles backslashes and quotes and writes tab, LF and CR as \t, \n and \r. Unescaping
// leaves unknown escapes, a trailing backslash and a lone quote as they are, so three backslashes
// become two.
TEST_F(TranslationsTest, EscapeAndUnescape) {
  struct Row {
    std::u16string text;
    std::u16string escaped;
  };
  const std::vector<Row> roundTrip = {
      {u"", u""},
      {u"plain", u"plain"},
      {u"back\\slash", u"back\\\\slash"},
      {u"say \"hi\"", u"say \"\"hi\"\""},
      {u"tab\tlf\ncr\r", u"tab\\tlf\\ncr\\r"},
      {u"\\n is not a line feed", u"\\\\n is not a line feed"},
      {u"\"", u"\"\""},
      {u"\\\"\t", u"\\\\\"\"\\t"},
  };
  for (const Row& row : roundTrip) {
    SCOPED_TRACE(U8(row.text));
    std::u16string text = row.text;
    EscapeText(text);
    EXPECT_EQ(text, row.escaped);
    UnescapeText(text);
    EXPECT_EQ(text, row.text);
  }
  const std::vector<Row> unescapeOnly = {
      {u"\\x stays", u"\\x stays"},
      {u"ends in \\", u"ends in \\"},
      {u"lone \" quote", u"lone \" quote"},
      {u"\\", u"\\"},
      {u"\\\\\\", u"\\\\"},
  };
  for (const Row& row : unescapeOnly) {
    SCOPED_TRACE(U8(row.text));
    std::u16string text = row.text;
    UnescapeText(text);
    EXPECT_EQ(text, row.escaped);
  }
}

// Every id must have non-empty text in both the 1033 and 2052 tables. Every other id from 0 to one
// past the largest, and also 0xFFFFFFFF, must give null.
TEST_F(TranslationsTest, BothStringTablesHoldEveryTableId) {
  ASSERT_FALSE(kTableIds.empty());
  for (uint32_t language : {1033u, 2052u}) {
    for (uint32_t id : kTableIds) {
      SCOPED_TRACE(std::to_string(language) + "/" + std::to_string(id));
      const char16_t* text = FindStringResource(id, language);
      ASSERT_NE(text, nullptr);
      EXPECT_NE(text[0], u'\0');
    }
    // The gaps between the ids, the ends and beyond have no text.
    std::vector<uint32_t> absent = {0xFFFFFFFFu};
    for (uint32_t id = 0; id <= *kTableIds.rbegin() + 1; ++id) {
      if (!kTableIds.count(id))
        absent.push_back(id);
    }
    for (uint32_t id : absent) {
      SCOPED_TRACE(std::to_string(language) + "/" + std::to_string(id));
      EXPECT_EQ(FindStringResource(id, language), nullptr);
    }
  }
  // Shows that the two tables really differ, so the loop above did not pass by reading one table
  // twice.
  EXPECT_NE(std::u16string(FindStringResource(112, 1033)), FindStringResource(112, 2052));
  // Languages without a table of their own read English.
  EXPECT_EQ(FindStringResource(112, 1028), FindStringResource(112, 1033));

  struct Row {
    uint32_t id;
    uint32_t language;
    std::u16string text;
  };
  const std::vector<Row> spotChecks = {
      {101, 1033, u"&About QenBox Client..."},
      {108, 1033, u"IP address has been reseted, please wait for re-finding QenBox."},
      {122, 1033, u"Manage Consol"},
      {124, 1033, u"User Name:"},
      {162, 1033, u"Please ensure you QenBox is opened and has connected to your router."},
      {113, 2052, u"您的Qen盒子 (%1) 运行正常。"},
      {108, 2052, u"IP 地址已经被重新设置，请稍等重新发现Qen盒子。"},
      {162, 2052,
       u"请确认您的Qen盒子已经打开，并且已经连接您的路由器。如果您是第一次使用Qen盒子，"
       u"并且您的路由器自动分配IP（DHCP）服务被禁止，那么您需要手工配置Qen盒子。"},
      {170, 2052, u"网关（可以为空）"},
  };
  for (const Row& row : spotChecks) {
    SCOPED_TRACE(std::to_string(row.language) + "/" + std::to_string(row.id));
    const char16_t* text = FindStringResource(row.id, row.language);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::u16string(text), row.text);
  }
}

// Only 2052 picks its own table, and every other LCID listed here reads 1033. Id 111 is not in the
// table, so all three loaders give empty text for it.
TEST_F(TranslationsTest, LoadTextPicksTheTableOfTheUsersLanguage) {
  struct Row {
    uint32_t userLcid;
    uint32_t language;
  };
  const std::vector<Row> rows = {
      {1033, 1033}, {2052, 2052}, {1028, 1033}, {3076, 1033}, {1031, 1033},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.userLcid);
    platform::SetUserDefaultLCIDForTest(row.userLcid);
    EXPECT_EQ(GetStringTableLanguage(), row.language);
    // The tables hold no "{p}", so every text comes out as stored.
    for (uint32_t id : kTableIds) {
      SCOPED_TRACE(id);
      const std::u16string stored = FindStringResource(id, row.language);
      EXPECT_EQ(LoadText(id), stored);
      EXPECT_EQ(LoadStringResource(id), stored);
    }
    EXPECT_EQ(LoadText(111), u"");
    EXPECT_EQ(LoadStringResource(111), u"");
    EXPECT_EQ(LoadTextFormat(111, u"x"), u"");
  }
}

// %1 takes the parameter, which is not scanned again, so "%1" stays literal. Id 112 has no
// placeholder, so the parameter is ignored.
TEST_F(TranslationsTest, LoadTextFormatFillsTheAddress) {
  struct Row {
    uint32_t userLcid;
    uint32_t id;
    std::u16string param;
    std::u16string expected;
  };
  const std::vector<Row> rows = {
      {1033, 102, u"192.168.1.20", u"QenBox was found at 192.168.1.20. Please reset the IP address of your QenBox."},
      {2052, 102, u"192.168.1.20", u"在 192.168.1.20 找到Qen盒子。 请重新设置Qen盒子的IP地址。"},
      {2052, 113, u"10.0.0.5", u"您的Qen盒子 (10.0.0.5) 运行正常。"},
      {1033, 113, u"%1", u"Your QenBox (%1) is running normally."},
      {1033, 112, u"ignored", u"Welcome to QenNote"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.userLcid) + "/" + std::to_string(row.id));
    platform::SetUserDefaultLCIDForTest(row.userLcid);
    EXPECT_EQ(LoadTextFormat(row.id, row.param), row.expected);
  }
}

}  // namespace
