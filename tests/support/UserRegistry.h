// Values under HKEY_CURRENT_USER for tests of the per-user settings: the
// registry on Windows; Linux has none, so there every write fails and the
// tests expect what a missing value gives.
#pragma once

#ifdef _WIN32
#include <windows.h>
#endif

#include <cstdint>
#include <string>

namespace tests {

#ifdef _WIN32
constexpr bool kHasUserRegistry = true;

inline const wchar_t* Wide(const std::u16string& text) { return reinterpret_cast<const wchar_t*>(text.c_str()); }

inline bool SetUserDword(const std::u16string& key, const std::u16string& name, uint32_t value) {
  const DWORD data = value;
  return ::RegSetKeyValueW(HKEY_CURRENT_USER, Wide(key), Wide(name), REG_DWORD, &data, sizeof(data)) == ERROR_SUCCESS;
}
inline bool SetUserText(const std::u16string& key, const std::u16string& name, const std::u16string& text) {
  return ::RegSetKeyValueW(HKEY_CURRENT_USER, Wide(key), Wide(name), REG_SZ, text.c_str(),
                           static_cast<DWORD>((text.size() + 1) * sizeof(char16_t))) == ERROR_SUCCESS;
}
inline void DeleteUserKey(const std::u16string& key) { ::RegDeleteTreeW(HKEY_CURRENT_USER, Wide(key)); }
#else
constexpr bool kHasUserRegistry = false;

inline bool SetUserDword(const std::u16string&, const std::u16string&, uint32_t) { return false; }
inline bool SetUserText(const std::u16string&, const std::u16string&, const std::u16string&) { return false; }
inline void DeleteUserKey(const std::u16string&) {}
#endif

}  // namespace tests
