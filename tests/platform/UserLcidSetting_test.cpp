#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "platform/Locale.h"
#include "tests/support/U8.h"
#include "tests/support/UserRegistry.h"

namespace {

// The per-user "LCID" setting is a DWORD named "LCID" under the user's key:
// a value of another type, or another name, is no setting. Linux has no
// registry, so there every row reads as no setting.
TEST(UserLcidSetting, OnlyTheDwordNamedLcidCounts) {
  struct Row {
    const char* name;
    bool (*write)(const std::u16string& key);
    bool found;
    uint32_t value;
  };
  const std::vector<Row> rows = {
      {"DWORD 2052", [](const std::u16string& key) { return tests::SetUserDword(key, u"LCID", 2052); }, true, 2052},
      {"DWORD 0, read as stored", [](const std::u16string& key) { return tests::SetUserDword(key, u"LCID", 0); }, true,
       0},
      {"text \"2052\"", [](const std::u16string& key) { return tests::SetUserText(key, u"LCID", u"2052"); }, false, 0},
      {"DWORD under another name", [](const std::u16string& key) { return tests::SetUserDword(key, u"Lcid2", 2052); },
       false, 0},
      {"no key", [](const std::u16string&) { return true; }, false, 0},
  };
  std::random_device random;
  const std::u16string key = u"Software\\QenBoxTest" + tests::U16(std::to_string(random()));
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    tests::DeleteUserKey(key);
    const bool written = row.write(key);
    EXPECT_TRUE(written || !tests::kHasUserRegistry);
    uint32_t value = 12345;
    const bool found = platform::ReadUserLcidSetting(key, value);
    if (tests::kHasUserRegistry) {
      EXPECT_EQ(row.found, found);
      EXPECT_EQ(row.found ? row.value : 12345u, value);
    } else {
      EXPECT_FALSE(found);
      EXPECT_EQ(12345u, value);
    }
  }
  tests::DeleteUserKey(key);
}

}  // namespace
