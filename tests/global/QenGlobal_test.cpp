/*
 * Tests the process-wide global object and the helpers around it. The cases cover a single
 * instance under racing first calls, product settings read from built-in text, and the language
 * suffix chosen from a registry-like lookup and the user's locale. They also cover resource-path
 * and debug-switch detection, the data folder, and where log lines go. The user locale is forced
 * through platform::SetUserDefaultLCIDForTest and reset in TearDown. Work that must not touch this
 * process runs elsewhere: in spawned copies of this program marked by an environment variable, in
 * forked children that drop to the nobody user, and in death tests. Log placement is fed
 * LOG_PLACE_FACTS, so the choice is checked without depending on the real machine.
 */
#include "global/QenGlobal.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "global/LogFile.h"
#include "global/LogPlace.h"
#include "global/PathUtils.h"
#include "global/ProductSettings.h"
#include "global/QenGlobalDefault.h"
#include "platform/FileSystem.h"
#include "platform/Locale.h"
#include "platform/Utf.h"
#include "tests/support/FileBytes.h"
#include "tests/support/LogReader.h"
#include "tests/support/ScopedLogPath.h"
#include "tests/support/U8.h"
#include "tests/support/WaitForChild.h"

// The current environment, copied into every spawned child's envp so the child sees all of it plus
// two added entries.
extern char** environ;

namespace {

// A child run of this program, started by DebugSwitchComesFromTheArgumentsOnly
// with the argv under test, exits with one of these: whether WriteDebugLog
// reached WriteLog.
constexpr const char* kDebugChildEnv = "QEN_GLOBAL_TEST_DEBUG_CHILD";
// Two codes other than 0 and 1, so an ordinary end of the test program cannot be read as either
// answer.
constexpr int kDebugLineWritten = 40;
constexpr int kDebugLineSkipped = 41;

class CRecordingGlobal : public CQenGlobalDefault {
public:
  // Only WriteLog is overridden, and it records that it was reached instead of writing, so
  // WriteDebugLog's decision shows in the flag without any file.
  void WriteLog(std::u16string_view, intptr_t) override { m_bWritten = true; }
  bool m_bWritten = false;
};

using tests::U16;
using tests::U8;

class QenGlobalTest : public ::testing::Test {
protected:
  // Each test may force a user locale; setting 0 afterwards keeps a forced value from carrying
  // into later tests in the same process.
  void TearDown() override { platform::SetUserDefaultLCIDForTest(0); }
};

// Under ctest each test runs in a process of its own, so this is the first call.
TEST_F(QenGlobalTest, OneObjectEvenWhenFirstCallsRace) {
  std::vector<std::thread> threads;
  // Each thread writes only its own slot, so no lock is needed, and the joins finish before any
  // slot is read.
  std::vector<IQenGlobal*> seen(8, nullptr);
  for (size_t i = 0; i < seen.size(); ++i) {
    threads.emplace_back([&seen, i] { seen[i] = &QenGlobal(); });
  }
  for (std::thread& thread : threads)
    thread.join();
  for (IQenGlobal* object : seen)
    EXPECT_EQ(object, &QenGlobal());
  EXPECT_EQ(QenGlobal().GetProductName(), u"QenNote");
}

TEST_F(QenGlobalTest, BuiltInSettingsNameTheProduct) {
  EXPECT_EQ(ReadProductName(), u"QenNote");
  EXPECT_EQ(ReadInnerProductName(), u"QenNote");
  EXPECT_EQ(ReadProductSetting(u"Company", true, false), u"");
  EXPECT_EQ(ReadProductSetting(u"UIExcludes", true, false), u"");
  // The user's locale decides on Linux, where no "LCID" value exists.
  platform::SetUserDefaultLCIDForTest(3076);
  // A locale of 3076 is mapped to 1028 rather than passed through, while 2052 stays as it is; the
  // product name has no localised override in either case.
  EXPECT_EQ(GetUiLanguageId(), 1028u);
  platform::SetUserDefaultLCIDForTest(2052);
  EXPECT_EQ(GetUiLanguageId(), 2052u);
  EXPECT_EQ(ReadProductName(), u"QenNote");
}

// A per-user "LCID" value standing in for the registry.
struct FakeRegistry {
  // Whether the lookup finds a value; value is only handed out when this is true.
  bool present = false;
  uint32_t value = 0;
  // Every key asked for, in order, so the test can check which key is read first.
  std::vector<std::u16string> keysRead;
};

// Each row builds settings from base plus its extra lines. The id is the registry value when
// present and nonzero, otherwise the user's locale. It then passes a mapping (3076 and 5124 become
// 1028, 4100 becomes 2052, others unchanged). A UIExcludes list naming the id as an exact
// comma-separated item, with no blank, turns it into 0. ProductName is read with the "_id" suffix
// first, then without it.
TEST_F(QenGlobalTest, LanguageIdChoosesTheLocalisedKey) {
  const std::u16string base = u"[Common]\nCompany=\nInnerProductName=QenNote\nProductName=QenNote\n";
  struct Row {
    const char* name;
    bool registryPresent;
    uint32_t registryValue;
    uint32_t userLcid;
    std::u16string extraLines;
    uint32_t expectedId;
    std::u16string expectedName;
  };
  const std::vector<Row> rows = {
      {"2052 tries the _2052 key, then falls back", true, 2052, 1033, u"", 2052, u"QenNote"},
      {"2052 finds the _2052 key", true, 2052, 1033, u"ProductName_2052=QenNote CN", 2052, u"QenNote CN"},
      {"3076 reads the _1028 key", true, 3076, 1033, u"ProductName_1028=QenNote TW", 1028, u"QenNote TW"},
      {"1033 stays", true, 1033, 2052, u"ProductName_1033=QenNote EN", 1033, u"QenNote EN"},
      {"a value of 0 counts as absent", true, 0, 2052, u"", 2052, u"QenNote"},
      {"no value: the user's default", false, 0, 4100, u"", 2052, u"QenNote"},
      {"5124 maps to 1028", false, 0, 5124, u"", 1028, u"QenNote"},
      {"ids not in the table pass unchanged", false, 0, 1031, u"", 1031, u"QenNote"},
      {"UIExcludes 1033,2052 excludes 2052", false, 0, 2052, u"UIExcludes=1033,2052\nProductName_0=Excluded", 0,
       u"Excluded"},
      {"UIExcludes item with a blank does not exclude", false, 0, 2052,
       u"UIExcludes=1033, 2052\nProductName_0=Excluded", 2052, u"QenNote"},
      {"UIExcludes items match whole", false, 0, 2052, u"UIExcludes=20520,205", 2052, u"QenNote"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    platform::SetUserDefaultLCIDForTest(row.userLcid);
    FakeRegistry registry{row.registryPresent, row.registryValue, {}};
    // Stands in for the per-user registry read: it records the key, sets value only when present,
    // and returns whether it was found.
    CQenProductSettings settings(base + row.extraLines, [&registry](const std::u16string& key, uint32_t& value) {
      registry.keysRead.push_back(key);
      if (registry.present)
        value = registry.value;
      return registry.present;
    });
    EXPECT_EQ(settings.ReadProductName(), row.expectedName);
    // The suffix is "_" plus the decimal id; an excluded id gives "_0", which is why those rows
    // add ProductName_0.
    EXPECT_EQ(settings.GetLanguageSuffix(),
              u"_" + std::u16string(platform::Utf8ToUtf16(std::to_string(row.expectedId))));
    EXPECT_EQ(settings.GetUiLanguageId(), row.expectedId);
    ASSERT_FALSE(registry.keysRead.empty());
    // The first key asked for is the product's key under Software.
    EXPECT_EQ(registry.keysRead.front(), u"Software\\QenNote");
  }
}

// The suffix is empty until the first localised read, which fixes it from the locale at that
// moment (2052). A later locale change moves GetUiLanguageId to 1028 but leaves the suffix and the
// name alone, so ProductName_1028 is never read.
TEST_F(QenGlobalTest, FirstLocalisedReadFixesTheSuffix) {
  platform::SetUserDefaultLCIDForTest(2052);
  CQenProductSettings settings(u"[Common]\nInnerProductName=QenNote\nProductName=QenNote\nProductName_1028=TW");
  EXPECT_EQ(settings.GetLanguageSuffix(), u"");
  EXPECT_EQ(settings.ReadProductName(), u"QenNote");
  platform::SetUserDefaultLCIDForTest(1028);
  EXPECT_EQ(settings.GetUiLanguageId(), 1028u);  // computed afresh on every call
  EXPECT_EQ(settings.ReadProductName(), u"QenNote");
  EXPECT_EQ(settings.GetLanguageSuffix(), u"_2052");
}

TEST_F(QenGlobalTest, MissingSettings) {
  // Without an inner name the product name stands in; finding the language
  // for that localised read must not recurse without end.
  CQenProductSettings noInner(u"[Common]\nProductName=Solo\nProductName_1033=Solo EN");
  // The locale is forced after construction but before the first read, since that read is what
  // fixes the suffix.
  platform::SetUserDefaultLCIDForTest(1033);
  EXPECT_EQ(noInner.ReadInnerProductName(), u"Solo EN");
  EXPECT_EQ(noInner.ReadProductName(), u"Solo EN");
  EXPECT_EQ(noInner.GetUiLanguageId(), 1033u);

  // A required setting that is missing ends the process with -1.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Exiting with -1 shows as status 255 because only the low eight bits are kept; the empty
  // pattern accepts any output.
  EXPECT_EXIT(
      {
        CQenProductSettings broken(u"[Common]\nInnerProductName=QenNote");
        broken.ReadProductName();
      },
      ::testing::ExitedWithCode(255), "");
}

TEST_F(QenGlobalTest, ResourceFilePathPrefix) {
  struct Row {
    std::u16string path;
    bool expected;
  };
  // Only the exact, case-sensitive prefix "%ResourceFilePath%/" at the very start counts; the bare
  // token, a lower-case form, or the token later in the path do not.
  const std::vector<Row> rows = {
      {u"%ResourceFilePath%/pages/104.html", true},  {u"%ResourceFilePath%/", true},
      {u"%resourcefilepath%/pages/104.html", false}, {u"%ResourceFilePath%", false},
      {u"/opt/%ResourceFilePath%/x", false},         {u"", false},
  };
  CQenGlobalDefault global;
  for (const Row& row : rows) {
    SCOPED_TRACE(U8(row.path));
    EXPECT_EQ(global.IsResourceFilePath(row.path), row.expected);
  }
}

TEST_F(QenGlobalTest, DataPathIsCreatedInTheTempFolder) {
  // The default data path is the product folder under the temp folder, created when first asked
  // for.
  const std::u16string expected = GetTempFolder() + u"QenNote/";
  rmdir(U8(expected).c_str());  // only when empty; a leftover folder is fine
  CQenGlobalDefault global;
  EXPECT_EQ(global.GetDataPath(), expected);
  EXPECT_TRUE(platform::IsDirectory(expected));

  // A null path leaves the data path as it was.
  global.SetDataPath(nullptr, 7);
  EXPECT_EQ(global.GetDataPath(), expected);

  char pattern[] = "/tmp/qen_datapath_XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  // The custom path lies two levels below a fresh folder, so both levels must be created; it is
  // kept with its trailing slash.
  const std::u16string custom = platform::Utf8ToUtf16(pattern) + u"/a/b/";
  global.SetDataPath(custom.c_str(), 0);
  EXPECT_EQ(global.GetDataPath(), custom);
  EXPECT_TRUE(platform::IsDirectory(custom));
  EXPECT_EQ(std::system((std::string("rm -rf ") + pattern).c_str()), 0);
}

TEST_F(QenGlobalTest, DebugSwitchAnywhereInTheCommandLine) {
  struct Row {
    std::u16string commandLine;
    bool expected;
  };
  // A "/" followed by "debug" in any case counts anywhere in the line, even inside a longer word
  // or after a path segment; "Debug" with no slash, or with "-" or "\\" before it, does not.
  const std::vector<Row> rows = {
      {u"QenBoxClient /Debug", true},
      {u"QenBoxClient /debug", true},
      {u"QenBoxClient /DEBUGGER", true},
      {u"/opt/q/QenBoxClient x/Debugy", true},
      {u"QenBoxClient", false},
      {u"QenBoxClient Debug -Debug \\Debug", false},
      {u"", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(U8(row.commandLine));
    EXPECT_EQ(HasDebugSwitch(row.commandLine), row.expected);
  }
}

// The program's own path never turns debug lines on, even from a build
// folder named Debug; an argument does, anywhere and in any case.
TEST_F(QenGlobalTest, DebugSwitchComesFromTheArgumentsOnly) {
  // Only the spawned copy has the marker set: it makes one debug write and reports through its
  // exit code. _exit skips static destructors and atexit handlers, so nothing else changes that
  // code.
  if (std::getenv(kDebugChildEnv) != nullptr) {
    CRecordingGlobal global;
    global.WriteDebugLog(u"debug line");
    _exit(global.m_bWritten ? kDebugLineWritten : kDebugLineSkipped);
  }
  struct Row {
    const char* name;
    std::vector<std::string> argv;
    bool debug;
  };
  // The first argv entry is the program path the child sees. Rows vary it and the later arguments
  // to show that only the arguments after it turn debug lines on.
  const std::vector<Row> rows = {
      {"program path in a Debug folder", {"/work/build/Debug/QenBoxClient"}, false},
      {"relative program path in a debug folder", {"./debug/QenBoxClient"}, false},
      {"program path ending in /Debug", {"/opt/q/Debug"}, false},
      {"plain program path", {"/opt/q/QenBoxClient"}, false},
      {"switch as an argument", {"/opt/q/QenBoxClient", "/Debug"}, true},
      {"switch in lower case after another argument", {"QenBoxClient", "x", "/debug"}, true},
      {"Debug folder and a switch", {"/work/build/Debug/QenBoxClient", "/DEBUG"}, true},
      {"argument without the slash", {"/work/build/Debug/QenBoxClient", "Debug"}, false},
  };
  // envStrings owns the text and envp points into it, so envStrings must not grow once envp is
  // built, or a reallocation would leave those pointers dangling.
  std::vector<std::string> envStrings;
  for (char** e = environ; *e != nullptr; ++e)
    envStrings.emplace_back(*e);
  envStrings.push_back(std::string(kDebugChildEnv) + "=1");
  // gtest takes its filter from the environment, so argv stays the row's own.
  envStrings.push_back("GTEST_FILTER=QenGlobalTest.DebugSwitchComesFromTheArgumentsOnly");
  std::vector<char*> envp;
  for (std::string& entry : envStrings)
    envp.push_back(entry.data());
  envp.push_back(nullptr);

  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // A copy is made so data() yields the non-const char* that posix_spawn takes; args outlives
    // the spawn call.
    std::vector<std::string> args = row.argv;
    std::vector<char*> argv;
    for (std::string& arg : args)
      argv.push_back(arg.data());
    argv.push_back(nullptr);
    // The child's stdout goes to /dev/null so its own test output stays out of this run's report.
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    // /proc/self/exe re-runs this same binary on Linux while argv[0] is the row's path, so the
    // program path the child sees differs from the real one.
    const int spawned = posix_spawn(&child, "/proc/self/exe", &quiet, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&quiet);
    ASSERT_EQ(spawned, 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // A child killed by a signal fails here instead of being misread as one of the two codes.
    ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
    EXPECT_EQ(WEXITSTATUS(status), row.debug ? kDebugLineWritten : kDebugLineSkipped);
  }
}

// Next to the executable while the program may write there (a build tree or a
// copied folder), never in a package-managed folder, else the state folder.
TEST_F(QenGlobalTest, LogFolderChoice) {
  struct Row {
    const char* name;
    LOG_PLACE_FACTS facts;
    std::u16string folder;
  };
  // LOG_PLACE_FACTS holds the exe folder, whether it is writable, the state home, and the home
  // folder. The exe folder is chosen when it is known, writable, and not under /usr or /bin as
  // whole segments. Otherwise an absolute state home plus "qenbox-client/" is used, then the home
  // folder plus ".local/state/qenbox-client/". A home that is not absolute gives "".
  const std::vector<Row> rows = {
      {"writable build folder", {u"/work/build/app/", true, u"", u"/home/ann"}, u"/work/build/app/"},
      {"writable copied folder, state home set",
       {u"/home/ann/Tools/", true, u"/home/ann/st", u"/home/ann"},
       u"/home/ann/Tools/"},
      {"installed, no state home", {u"/usr/bin/", false, u"", u"/home/ann"}, u"/home/ann/.local/state/qenbox-client/"},
      {"installed, state home", {u"/usr/bin/", false, u"/home/ann/st", u"/home/ann"}, u"/home/ann/st/qenbox-client/"},
      {"state home with a final slash",
       {u"/usr/bin/", false, u"/home/ann/st/", u"/home/ann"},
       u"/home/ann/st/qenbox-client/"},
      {"relative state home is ignored",
       {u"/usr/bin/", false, u"st", u"/home/ann"},
       u"/home/ann/.local/state/qenbox-client/"},
      {"root in /usr/bin", {u"/usr/bin/", true, u"", u"/root"}, u"/root/.local/state/qenbox-client/"},
      {"root in /usr/local/bin", {u"/usr/local/bin/", true, u"", u"/root"}, u"/root/.local/state/qenbox-client/"},
      {"root in /bin", {u"/bin/", true, u"", u"/root"}, u"/root/.local/state/qenbox-client/"},
      {"a folder that only starts like /usr", {u"/usrdata/q/", true, u"", u"/root"}, u"/usrdata/q/"},
      {"read-only copied folder", {u"/media/cd/", false, u"", u"/home/ann"}, u"/home/ann/.local/state/qenbox-client/"},
      {"executable's folder unknown", {u"", true, u"", u"/home/ann"}, u"/home/ann/.local/state/qenbox-client/"},
      {"relative home", {u"/usr/bin/", false, u"", u"ann"}, u""},
      {"nothing known", {u"/usr/bin/", false, u"", u""}, u""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(U8(ChooseLogFolder(row.facts)), U8(row.folder));
  }
}

// A log next to the program that this user may not write (root's, left by
// `sudo scripts/demo`, or a read-only one) sends the lines to the user's
// state folder, as an unwritable folder does; that file keeps its bytes.
TEST_F(QenGlobalTest, LogTheUserCannotWriteMovesToTheStateFolder) {
  // Only root can chown files to another user and then switch to that user.
  if (geteuid() != 0)
    GTEST_SKIP() << "needs root to write as another user (nobody)";
  constexpr uid_t kNobody = 65534;
  struct Row {
    const char* name;
    bool existingLog;  // the log next to the program holds "before"
    uid_t owner;       // of that log
    mode_t mode;
    bool moved;
  };
  const std::vector<Row> rows = {
      {"another user's log (root's, 0644)", true, 0, 0644, true},
      {"own read-only log (0444)", true, kNobody, 0444, true},
      {"own writable log stays", true, kNobody, 0644, false},
      {"no log yet", false, 0, 0, false},
  };
  std::string pattern = U8(GetTempFolder()) + "qen_logplace_XXXXXX";
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  const std::string root = pattern;
  // mkdtemp makes the folder 0700; opening it to 0755 lets the nobody child reach the folders
  // below.
  ASSERT_EQ(chmod(root.c_str(), 0755), 0);

  for (size_t i = 0; i < rows.size(); ++i) {
    const Row& row = rows[i];
    SCOPED_TRACE(row.name);
    const std::string exeFolder = root + "/exe" + std::to_string(i) + "/";
    const std::string stateHome = root + "/state" + std::to_string(i);
    // Both folders belong to nobody, so only the log file's own owner and mode decide whether the
    // child can write beside the program.
    for (const std::string& folder : {exeFolder, stateHome}) {
      ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
      ASSERT_EQ(chown(folder.c_str(), kNobody, kNobody), 0);
    }
    const std::string besideLog = exeFolder + "QenBoxClient.log";
    const std::string stateLog = stateHome + "/qenbox-client/QenBoxClient.log";
    // The log is written as root and then given the row's owner and mode.
    if (row.existingLog) {
      AppendLogLine(U16(besideLog), u"before");
      ASSERT_EQ(chown(besideLog.c_str(), row.owner, row.owner), 0);
      ASSERT_EQ(chmod(besideLog.c_str(), row.mode), 0);
    }
    const std::string besideBefore = tests::ReadBytes(besideLog);

    // setresuid cannot be undone, so it runs only in a forked child; exit code 3 marks a failed
    // switch and fails the status check below.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      if (setresgid(kNobody, kNobody, kNobody) != 0 || setresuid(kNobody, kNobody, kNobody) != 0)
        _exit(3);
      // Clearing the test log path makes WriteLog choose its place from the facts set next.
      SetLogFilePathForTest(u"");
      SetLogPlaceFactsForTest(LOG_PLACE_FACTS{U16(exeFolder), true, U16(stateHome), u"/nonexistent"});
      QenGlobal().WriteLog(u"first", 0);
      QenGlobal().WriteLog(u"second", 0);
      _exit(0);
    }
    int status = 0;
    // The 30-second deadline turns a hung child into a failure instead of a stuck test.
    ASSERT_TRUE(tests::WaitForChild(child, std::chrono::steady_clock::now() + std::chrono::seconds(30), status));
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;

    const std::vector<std::string> written = {"first", "second"};
    // When the lines moved, the beside log keeps its exact bytes and the state log holds just the
    // two lines; otherwise they follow any "before" line and no state log appears.
    if (row.moved) {
      EXPECT_EQ(tests::ReadBytes(besideLog), besideBefore);
      EXPECT_EQ(tests::ReadLogMessages(stateLog), written);
    } else {
      std::vector<std::string> expected = written;
      if (row.existingLog)
        expected.insert(expected.begin(), "before");
      EXPECT_EQ(tests::ReadLogMessages(besideLog), expected);
      EXPECT_FALSE(platform::PathFileExists(U16(stateLog)));
    }
  }
  const std::string command = "rm -rf '" + root + "'";
  EXPECT_EQ(std::system(command.c_str()), 0);
}

TEST_F(QenGlobalTest, WriteLogLandsNextToTheExecutable) {
  const std::string path = U8(GetExeFolder()) + "QenBoxClient.log";
  // The tick count makes each run's lines unique, since the shared log file may hold lines from
  // earlier runs.
  const auto ticks = std::chrono::steady_clock::now().time_since_epoch().count();
  const std::u16string message = u"QenGlobal test line " + platform::Utf8ToUtf16(std::to_string(ticks));

  // Other test programs log into the same folder, so look for our lines
  // anywhere in the file.
  CQenGlobalDefault silent;
  // Written through the default object, whose WriteLog leaves no line in the file, as checked at
  // the end.
  silent.WriteLog(message + u" default", 0);
  // No "/Debug" on a test's command line: debug lines stay out.
  QenGlobal().WriteDebugLog(message + u" debug");
  QenGlobal().WriteLog(message, 0);
  {
    // A test's own log path takes the lines while it is set, and only then.
    tests::ScopedLogPath own;
    QenGlobal().WriteLog(message + u" own", 0);
    EXPECT_THAT(own.Messages(), ::testing::ElementsAre(U8(message + u" own")));
  }
  QenGlobal().WriteLog(message + u" again", 0);
  const std::vector<std::string> messages = tests::ReadLogMessages(path);
  using ::testing::Contains;
  using ::testing::Not;
  EXPECT_THAT(messages, Contains(U8(message)));
  EXPECT_THAT(messages, Contains(U8(message + u" again")));
  EXPECT_THAT(messages, Not(Contains(U8(message + u" own"))));
  EXPECT_THAT(messages, Not(Contains(U8(message + u" default")))) << "the default object does not log";
  EXPECT_THAT(messages, Not(Contains(U8(message + u" debug"))));
}

TEST_F(QenGlobalTest, LoggingKeepsWorkingWhileTheProcessExits) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        alarm(30);  // a crash report stuck in exit must not hang the test
        QenGlobal().WriteLog(u"before exit", 0);
        static std::atomic<int> written{0};
        std::thread([] {
          for (;;) {
            QenGlobal().WriteLog(u"late worker line", 0);
            ++written;
          }
        }).detach();
        // Exit while the worker is in the middle of its lines.
        while (written < 3)
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
