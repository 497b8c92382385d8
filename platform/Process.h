// Process-level facts: module path, temp folder, ids, command line.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// Path of the running executable (/proc/self/exe); empty on failure.
std::u16string GetModuleFileName();
// $TMPDIR when set and not empty, else "/tmp"; no trailing separator added.
std::u16string GetTempPath();
uint32_t GetCurrentProcessId();
// The kernel thread id (gettid), as the log lines show it.
uint32_t GetCurrentThreadId();
// argv of this process without argv[0] (the program's own path), joined by
// single blanks (/proc/self/cmdline); empty when unreadable or without arguments.
std::u16string GetCommandLineArguments();
// The command line of a console program as UTF-8 texts, its own path first:
// argv as it is on Linux. On Windows, where argv is in the ANSI code page, the
// texts come from the wide command line, and the console is set to UTF-8.
std::vector<std::string> GetConsoleArguments(int argc, char** argv);
// The variable's value; empty when it is unset.
std::u16string GetEnvironmentVariable(const char* name);
// $HOME when set and not empty, else the user's home folder from the user
// database; empty when neither is known.
std::u16string GetHomeFolder();

}  // namespace platform
