// Writers sharing one log, through the platform's own lock and file calls
// only, so the same tests run on Linux and on Windows: two writers lose no
// line, a held lock costs a writer about a second and no more, and a link at
// the log's path is never written through.
#include "global/LogFile.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/LockedAppendFile.h"
#include "tests/support/FileBytes.h"
#include "tests/support/LogReader.h"
#include "tests/support/U8.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using tests::ReadBytes;
using tests::WriteBytes;

constexpr size_t kLimit = 1048576;

class LogWriters : public ::testing::Test {
protected:
  void SetUp() override {
    std::random_device random;
    m_dir = fs::temp_directory_path() / ("qen_logwriters_" + std::to_string(random()));
    ASSERT_TRUE(fs::create_directory(m_dir));
    m_path = m_dir / "QenBoxClient.log";
  }
  void TearDown() override {
    std::error_code error;
    fs::remove_all(m_dir, error);
  }
  // The log writer's form of the path: "/" separators on every system.
  std::u16string LogPath() const { return m_path.generic_u16string(); }
  std::string Narrow(const fs::path& path) const { return tests::U8(path.generic_u16string()); }
  std::vector<std::u16string> Messages(bool& wellFormed) const {
    const tests::LogContent log = tests::ReadLog(Narrow(m_path));
    wellFormed = log.bWellFormed;
    return log.messages;
  }

  fs::path m_dir;
  fs::path m_path;
};

// Two threads, each with its own opens of the file, as two processes would
// have: every line lands once, whole, in each writer's order.
TEST_F(LogWriters, TwoWritersLoseNoLineAndTearNone) {
  constexpr int kLines = 300;
  auto write = [this](char16_t writer) {
    for (int i = 0; i < kLines; ++i) {
      AppendLogLine(LogPath(), std::u16string(1, writer) + u" " + tests::U16(std::to_string(i)));
    }
  };
  std::thread a(write, u'a');
  std::thread b(write, u'b');
  a.join();
  b.join();

  bool wellFormed = false;
  const std::vector<std::u16string> messages = Messages(wellFormed);
  EXPECT_TRUE(wellFormed) << "a line is torn";
  ASSERT_EQ(2u * kLines, messages.size());
  int next[2] = {0, 0};
  for (const std::u16string& message : messages) {
    const int writer = message[0] == u'a' ? 0 : 1;
    EXPECT_EQ(std::u16string(1, message[0]) + u" " + tests::U16(std::to_string(next[writer])), message);
    ++next[writer];
  }
}

// Another writer that keeps the lock (a stopped process) costs a line about
// the bounded wait, then the line is dropped and the file left as it was; the
// first line after the holder lets go goes in at once.
TEST_F(LogWriters, HeldLockCostsAboutOneSecondThenTheLineIsDropped) {
  ASSERT_EQ(LogWriteResult::kWritten, AppendLogLine(LogPath(), u"before"));
  const std::string before = ReadBytes(Narrow(m_path));
  {
    platform::LockedAppendFile holder;
    ASSERT_EQ(platform::LockedOpenResult::kOpened, holder.OpenAndLock(LogPath(), std::chrono::milliseconds(0)));
    const Clock::time_point start = Clock::now();
    EXPECT_EQ(LogWriteResult::kDropped, AppendLogLine(LogPath(), u"while locked"));
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    EXPECT_GE(seconds, 0.9);
    EXPECT_LT(seconds, 3.0);
    EXPECT_EQ(before, ReadBytes(Narrow(m_path)));
  }
  const Clock::time_point start = Clock::now();
  EXPECT_EQ(LogWriteResult::kWritten, AppendLogLine(LogPath(), u"after"));
  EXPECT_LT(std::chrono::duration<double>(Clock::now() - start).count(), 0.5);
  bool wellFormed = false;
  EXPECT_EQ((std::vector<std::u16string>{u"before", u"after"}), Messages(wellFormed));
  EXPECT_TRUE(wellFormed);
}

// A link at the log path is never written through: the file it names keeps
// its bytes, whether the writer would have appended to it or reset it, and
// the log starts afresh as a plain file of its own. A system that cannot make
// a kind of link here (Windows without the symbolic-link right) skips its rows.
TEST_F(LogWriters, NeverWritesThroughALinkAtTheLogPath) {
  const std::string smallLog = std::string("\xFF\xFE", 2) + std::string("A\0", 2);
  struct Row {
    const char* name;
    std::string victimBytes;  // empty: the link points at nothing
    bool hardLink;
  };
  const std::vector<Row> rows = {
      {"symbolic link to a small UTF-16 file (would be appended to)", smallLog, false},
      {"symbolic link to a file without the mark (would be reset)", "secret\n", false},
      {"symbolic link to a file over the limit (would be reset)", std::string("\xFF\xFE", 2) + std::string(kLimit, 'a'),
       false},
      {"dangling symbolic link", "", false},
      {"hard link to a small UTF-16 file", smallLog, true},
      {"hard link to a file without the mark", "secret\n", true},
  };
  const fs::path victim = m_dir / "victim";
  std::vector<std::string> skipped;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::error_code error;
    fs::remove(m_path, error);
    fs::remove(victim, error);
    if (!row.victimBytes.empty()) {
      WriteBytes(Narrow(victim), row.victimBytes);
    }
    if (row.hardLink) {
      fs::create_hard_link(victim, m_path, error);
    } else {
      fs::create_symlink(victim, m_path, error);
    }
    if (error) {
      skipped.push_back(std::string(row.name) + ": " + error.message());
      continue;
    }

    AppendLogLine(LogPath(), u"after the link");
    AppendLogLine(LogPath(), u"second line");

    if (row.victimBytes.empty()) {
      EXPECT_FALSE(fs::exists(fs::symlink_status(victim))) << "the dangling link's target was created";
    } else {
      const std::string after = ReadBytes(Narrow(victim));
      EXPECT_TRUE(after == row.victimBytes)
          << "the linked file changed: " << row.victimBytes.size() << " bytes became " << after.size();
    }
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(m_path)));
    EXPECT_EQ(1u, fs::hard_link_count(m_path));
    bool wellFormed = false;
    EXPECT_EQ((std::vector<std::u16string>{u"after the link", u"second line"}), Messages(wellFormed));
    EXPECT_TRUE(wellFormed);
  }
  for (const std::string& row : skipped) {
    std::printf("cannot make the link of row \"%s\"\n", row.c_str());
  }
  if (skipped.size() == rows.size()) {
    GTEST_SKIP() << "no kind of link can be made here";
  }
}

}  // namespace
