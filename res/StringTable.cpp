/*
 * Finds a UTF-16 string by id in a per-language table, by binary search, so each table must be
 * sorted by id.
 */
#include "res/StringTable.h"

#include <algorithm>

#include "res/StringTableData.h"

const char16_t* FindStringResource(uint32_t id, uint32_t language) {
  // Like the resource loader, any language without its own table gets English.
  const StringResourceEntry* begin = g_stringTable1033;
  const StringResourceEntry* end = g_stringTable1033 + g_stringTable1033Size;
  // Only 2052 has a table of its own; 1033 and every other language fall through to the English
  // one.
  if (language == 2052) {
    begin = g_stringTable2052;
    end = g_stringTable2052 + g_stringTable2052Size;
  }
  const StringResourceEntry* it =
      std::lower_bound(begin, end, id, [](const StringResourceEntry& entry, uint32_t key) { return entry.id < key; });
  // lower_bound gives the first entry not below id, so a missing id shows as end or a different
  // id, and returns nullptr.
  if (it == end || it->id != id)
    return nullptr;
  return it->text;
}
