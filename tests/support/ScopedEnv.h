#pragma once

#include <cstdlib>
#include <optional>
#include <string>

namespace tests {

// Sets or clears an environment variable of this test process for one scope.
class ScopedEnv {
public:
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name))
      old_ = old;
    if (value)
      setenv(name, value->c_str(), 1);
    else
      unsetenv(name);
  }
  ~ScopedEnv() {
    if (old_)
      setenv(name_, old_->c_str(), 1);
    else
      unsetenv(name_);
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
#if defined(_WIN32)
  // An empty value removes the variable.
  static void setenv(const char* name, const char* value, int) { _putenv_s(name, value); }
  static void unsetenv(const char* name) { _putenv_s(name, ""); }
#endif

  const char* name_;
  std::optional<std::string> old_;
};

}  // namespace tests
