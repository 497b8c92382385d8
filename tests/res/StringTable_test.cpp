// The two string tables are kept by hand side by side. These tests fail when
// an id is in one language only, when a table is out of order (the lookup
// relies on it), when the languages disagree on a text's placeholders, and
// when a table holds an id that no code of the program loads, or the code
// loads an id that a table lacks.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "res/StringTable.h"
#include "res/StringTableData.h"

namespace {

struct Table {
  uint32_t language;
  const StringResourceEntry* entries;
  size_t size;
};

const Table kTables[] = {{1033, g_stringTable1033, g_stringTable1033Size},
                         {2052, g_stringTable2052, g_stringTable2052Size}};

std::map<uint32_t, const char16_t*> Texts(const Table& table) {
  std::map<uint32_t, const char16_t*> texts;
  for (size_t i = 0; i < table.size; ++i)
    texts.emplace(table.entries[i].id, table.entries[i].text != nullptr ? table.entries[i].text : u"");
  return texts;
}

std::set<uint32_t> Ids(const Table& table) {
  std::set<uint32_t> ids;
  for (const auto& entry : Texts(table))
    ids.insert(entry.first);
  return ids;
}

// The "%1".."%9" a text fills, and whether it has an access key ("&").
std::string Shape(const char16_t* text) {
  std::string shape;
  for (const char16_t* p = text; *p != u'\0'; ++p) {
    if (*p == u'%' && p[1] >= u'1' && p[1] <= u'9')
      shape += "%" + std::string(1, static_cast<char>(p[1])) + " ";
    if (*p == u'&')
      shape += "& ";
  }
  return shape;
}

TEST(StringTable, BothLanguagesHoldTheSameIdsInOrder) {
  for (const Table& table : kTables) {
    SCOPED_TRACE(table.language);
    for (size_t i = 0; i < table.size; ++i) {
      SCOPED_TRACE(table.entries[i].id);
      if (i > 0) {
        EXPECT_LT(table.entries[i - 1].id, table.entries[i].id) << "ids must be unique and ascending";
      }
      ASSERT_NE(table.entries[i].text, nullptr);
      EXPECT_NE(table.entries[i].text[0], u'\0');
      EXPECT_EQ(FindStringResource(table.entries[i].id, table.language), table.entries[i].text);
    }
  }
  const std::map<uint32_t, const char16_t*> english = Texts(kTables[0]);
  const std::map<uint32_t, const char16_t*> chinese = Texts(kTables[1]);
  for (const auto& [id, text] : english) {
    if (!chinese.count(id)) {
      ADD_FAILURE() << "id " << id << " is in the English table only";
      continue;
    }
    EXPECT_EQ(Shape(text), Shape(chinese.at(id)))
        << "id " << id << ": the languages differ in placeholders or access key";
  }
  for (const auto& entry : chinese) {
    EXPECT_TRUE(english.count(entry.first)) << "id " << entry.first << " is in the Chinese table only";
  }
}

// Every id the program's sources load: as the first argument of a string
// loader, or as the message id of a row of the form's checks
// ({condition, id, u"ElementId"}).
std::map<uint32_t, std::string> IdsLoadedBySources() {
  static const std::regex kCall(R"((?:LoadText|LoadTextFormat|LoadStringResource|loadStringResource)\(\s*(\d+))");
  static const std::regex kCheckRow(R"(\{[^{}\n]*,\s*(\d+),\s*u"\w+"\},)");
  std::map<uint32_t, std::string> ids;
  const std::filesystem::path root(QENBOX_SOURCE_DIR);
  for (const char* folder : {"app", "platform", "queue", "global", "discovery", "http", "tools"}) {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root / folder)) {
      const std::string ext = entry.path().extension().string();
      if (ext != ".cpp" && ext != ".h")
        continue;
      std::ifstream in(entry.path());
      std::stringstream text;
      text << in.rdbuf();
      const std::string source = text.str();
      for (const std::regex* pattern : {&kCall, &kCheckRow}) {
        for (std::sregex_iterator it(source.begin(), source.end(), *pattern), end; it != end; ++it)
          ids.emplace(static_cast<uint32_t>(std::stoul((*it)[1])),
                      std::filesystem::relative(entry.path(), root).string());
      }
    }
  }
  return ids;
}

TEST(StringTable, EveryIdIsLoadedByTheProgramAndEveryLoadedIdExists) {
  const std::map<uint32_t, std::string> loaded = IdsLoadedBySources();
  ASSERT_FALSE(loaded.empty()) << "no source found under " << QENBOX_SOURCE_DIR;
  const std::set<uint32_t> tableIds = Ids(kTables[0]);
  for (uint32_t id : tableIds) {
    EXPECT_TRUE(loaded.count(id)) << "id " << id << " is in the string tables but no code loads it";
  }
  for (const auto& [id, file] : loaded) {
    EXPECT_TRUE(tableIds.count(id)) << file << " loads id " << id << ", which the string tables lack";
  }
}

}  // namespace
