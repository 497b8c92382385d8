#include "global/LogFile.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "global/PathUtils.h"
#include "global/TimeUtils.h"
#include "platform/FileSystem.h"
#include "platform/LocalTime.h"
#include "platform/Process.h"
#include "platform/Utf.h"
#include "tests/support/FileBytes.h"
#include "tests/support/LogReader.h"
#include "tests/support/U8.h"
#include "tests/support/WaitForChild.h"

extern char** environ;

namespace {

constexpr size_t kLimit = 1048576;
// Environment of the second writer process: "<log path>|<lines per thread>".
constexpr const char* kChildEnv = "QEN_LOGFILE_TEST_CHILD";
// The second writer waits on this descriptor for the start signal.
constexpr int kChildGoFd = 10;

using tests::DecodeUtf16Le;
using tests::LogLine;
using tests::ParseLogLine;
using tests::ReadBytes;
using tests::SplitLogLines;
using tests::U16;
using tests::U8;
using tests::WaitForChild;
using tests::WriteBytes;

// The messages of a well-formed log (mark, whole stamped lines); false otherwise.
bool ReadLogMessages(const std::string& path, std::vector<std::u16string>& messages) {
  const tests::LogContent log = tests::ReadLog(path);
  messages = log.messages;
  return log.bWellFormed;
}

std::u16string ProgramName() { return GetFileNameWithExt(GetLongPath(platform::GetModuleFileName())); }

class LogFileTest : public ::testing::Test {
protected:
  void SetUp() override {
    std::string pattern = U8(GetTempFolder()) + "qen_logfile_XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    m_dir = pattern + "/";
    m_path = m_dir + "QenBoxClient.log";
  }
  void TearDown() override {
    std::string command = "rm -rf '" + m_dir + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
  }

  std::string m_dir;
  std::string m_path;
};

TEST_F(LogFileTest, LineLayoutDecodedFromTheFile) {
  struct Row {
    const char* name;
    std::u16string message;
    std::u16string expected;
  };
  const std::vector<Row> rows = {
      {"plain", u"Can't enable boardcast!", u"Can't enable boardcast!"},
      {"CR LF becomes two blanks", u"first\r\nsecond", u"first  second"},
      {"lone CR and LF", u"a\rb\nc\r", u"a b c "},
      {"empty message", u"", u""},
      {"wide text", u"找到Qen盒子 <&>", u"找到Qen盒子 <&>"},
  };
  const std::u16string path = U16(m_path);
  const std::u16string before = GetDateTimeText(platform::GetLocalTime());
  for (const Row& row : rows)
    AppendLogLine(path, row.message);
  uint32_t workerTid = 0;
  std::thread worker([&] {
    workerTid = platform::GetCurrentThreadId();
    AppendLogLine(path, u"from a worker");
  });
  worker.join();
  const std::u16string after = GetDateTimeText(platform::GetLocalTime());

  const std::string bytes = ReadBytes(m_path);
  ASSERT_GE(bytes.size(), 2u);
  EXPECT_EQ(bytes.substr(0, 2), std::string("\xFF\xFE"));
  std::vector<std::u16string> lines;
  ASSERT_TRUE(SplitLogLines(DecodeUtf16Le(bytes, 2), lines)) << "the last line lacks CR LF";
  ASSERT_EQ(lines.size(), rows.size() + 1);

  for (size_t i = 0; i < lines.size(); ++i) {
    const bool fromWorker = i == rows.size();
    SCOPED_TRACE(fromWorker ? "worker thread" : rows[i].name);
    LogLine parsed;
    ASSERT_TRUE(ParseLogLine(lines[i], parsed)) << U8(lines[i]);
    EXPECT_EQ(parsed.name, ProgramName());
    EXPECT_TRUE(parsed.stamp == before || parsed.stamp == after) << U8(parsed.stamp);
    EXPECT_EQ(parsed.pid, platform::GetCurrentProcessId());
    EXPECT_EQ(parsed.tid, fromWorker ? workerTid : platform::GetCurrentThreadId());
    EXPECT_EQ(parsed.message, fromWorker ? u"from a worker" : rows[i].expected);
    // The exact layout, not just what the parser accepts.
    const std::u16string prefix = parsed.name + u" " + parsed.stamp + u" (" + U16(std::to_string(parsed.pid)) + u"-" +
        U16(std::to_string(parsed.tid)) + u"): ";
    EXPECT_EQ(lines[i], prefix + parsed.message);
  }
}

TEST_F(LogFileTest, ResetOnlyAboveTheLimitOrWithoutTheUtf16Mark) {
  const std::string bom = "\xFF\xFE";
  struct Row {
    const char* name;
    bool exists;
    std::string content;
    bool appended;
  };
  const std::vector<Row> rows = {
      {"no file yet", false, "", false},
      {"empty file", true, "", false},
      {"exactly the limit", true, bom + std::string(kLimit - 2, 'a'), true},
      {"one byte above the limit", true, bom + std::string(kLimit - 1, 'a'), false},
      {"UTF-8 mark", true,
       "\xEF\xBB\xBF"
       "abcdef",
       false},
      {"no mark", true, "abcdef", false},
      {"mark only", true, bom, false},
      {"mark and one byte", true, bom + "A", false},
      {"odd byte count", true, bom + std::string("A\0B", 3), false},
      {"one stray byte after a whole line", true, bom + std::string("A\0\r\0\n\0", 6) + "x", false},
      {"small UTF-16 log", true, bom + std::string("A\0", 2), true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::remove(m_path.c_str());
    if (row.exists)
      WriteBytes(m_path, row.content);
    AppendLogLine(U16(m_path), u"new line");

    const std::string bytes = ReadBytes(m_path);
    const std::string kept = row.appended ? row.content : bom;
    ASSERT_GE(bytes.size(), kept.size());
    EXPECT_TRUE(bytes.compare(0, kept.size(), kept) == 0);
    std::vector<std::u16string> lines;
    ASSERT_TRUE(SplitLogLines(DecodeUtf16Le(bytes, kept.size()), lines));
    ASSERT_EQ(lines.size(), 1u);
    LogLine parsed;
    ASSERT_TRUE(ParseLogLine(lines[0], parsed));
    EXPECT_EQ(parsed.message, u"new line");
  }
}

TEST_F(LogFileTest, UnwritablePlacesDropTheLine) {
  WriteBytes(m_dir + "plain-file", "x");
  struct Row {
    const char* name;
    std::string path;
  };
  const std::vector<Row> rows = {
      {"empty path", ""},
      {"missing folder", m_dir + "missing/QenBoxClient.log"},
      {"path is a folder", m_dir},
      {"folder is a file", m_dir + "plain-file/QenBoxClient.log"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    AppendLogLine(U16(row.path), u"dropped");
  }
  struct stat st = {};
  EXPECT_NE(stat((m_dir + "missing").c_str(), &st), 0);
  EXPECT_EQ(ReadBytes(m_dir + "plain-file"), "x");
}

// Makes the platform's lock call fail with an errno for one scope.
class CLockError {
public:
  explicit CLockError(int error) { platform::SetFileLockErrorForTest(error); }
  ~CLockError() { platform::SetFileLockErrorForTest(0); }
};

// A file system that cannot lock at all (NFS without a lock daemon gives
// ENOLCK) still gets every line, at once and without the lock; only a lock
// another writer holds is waited for.
TEST_F(LogFileTest, LockTheFileSystemCannotTakeStillWritesTheLine) {
  struct Row {
    const char* name;
    int error;
    bool existingLog;      // the log holds "first" already
    std::string rawBytes;  // else these bytes are the file (none: no file)
  };
  const std::vector<Row> rows = {
      {"ENOLCK, no log yet", ENOLCK, false, ""},
      {"ENOLCK, existing log", ENOLCK, true, ""},
      {"ENOLCK, file without the mark is reset", ENOLCK, false, "abcdef"},
      {"EOPNOTSUPP, existing log", EOPNOTSUPP, true, ""},
  };
  const std::u16string path = U16(m_path);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::remove(m_path.c_str());
    if (row.existingLog)
      AppendLogLine(path, u"first");
    else if (!row.rawBytes.empty())
      WriteBytes(m_path, row.rawBytes);

    CLockError lockError(row.error);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(AppendLogLine(path, u"without the lock"), LogWriteResult::kWritten);
    EXPECT_EQ(AppendLogLine(path, u"again"), LogWriteResult::kWritten);
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 0.5)
        << "the writer waited for a lock that can never be taken";
    std::vector<std::u16string> messages;
    EXPECT_TRUE(ReadLogMessages(m_path, messages)) << "not a well-formed log";
    std::vector<std::u16string> expected = {u"without the lock", u"again"};
    if (row.existingLog)
      expected.insert(expected.begin(), u"first");
    EXPECT_EQ(messages, expected);
  }
}

// Lowers the file size limit for this process (writes past it come back short,
// as on a full disk) and ignores SIGXFSZ, until destroyed.
class CFileSizeLimit {
public:
  explicit CFileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &m_saved);
    m_oldHandler = signal(SIGXFSZ, SIG_IGN);
    rlimit lowered = m_saved;
    lowered.rlim_cur = bytes;
    m_ok = setrlimit(RLIMIT_FSIZE, &lowered) == 0;
  }
  ~CFileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &m_saved);
    signal(SIGXFSZ, m_oldHandler);
  }
  bool Ok() const { return m_ok; }

private:
  rlimit m_saved{};
  void (*m_oldHandler)(int) = SIG_DFL;
  bool m_ok = false;
};

// A write cut short leaves the file as it was, not with part of a line that
// would shift every later UTF-16 line by a byte; the next line goes in whole.
TEST_F(LogFileTest, WriteCutShortLeavesNoPartialLine) {
  struct Row {
    const char* name;
    bool existing;   // starts from a log holding one line
    size_t allowed;  // bytes the file may grow by before writes come back short
  };
  const std::vector<Row> rows = {
      {"new file, cut inside the mark", false, 1},   {"new file, cut inside the line", false, 51},
      {"existing log, cut after one byte", true, 1}, {"existing log, cut mid-line", true, 40},
      {"existing log, no room at all", true, 0},
  };
  const std::u16string path = U16(m_path);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::remove(m_path.c_str());
    if (row.existing)
      AppendLogLine(path, u"first");
    const std::string before = ReadBytes(m_path);
    {
      CFileSizeLimit limit(before.size() + row.allowed);
      ASSERT_TRUE(limit.Ok());
      AppendLogLine(path, u"cut short");
    }
    EXPECT_EQ(ReadBytes(m_path), before);

    AppendLogLine(path, u"after");
    std::vector<std::u16string> messages;
    EXPECT_TRUE(ReadLogMessages(m_path, messages)) << "not a well-formed log";
    const std::vector<std::u16string> expected =
        row.existing ? std::vector<std::u16string>{u"first", u"after"} : std::vector<std::u16string>{u"after"};
    EXPECT_EQ(messages, expected);
  }
}

// How many descriptors of this process have the file at path open.
size_t OpenCount(const std::string& path) {
  struct stat target = {};
  if (stat(path.c_str(), &target) != 0)
    return 0;
  size_t count = 0;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
    struct stat st = {};
    if (stat(entry.path().c_str(), &st) == 0 && st.st_dev == target.st_dev && st.st_ino == target.st_ino)
      ++count;
  }
  return count;
}

// Polls done until it holds or the time is up; whether it held.
template <class Predicate>
bool WaitUntil(Predicate done, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// A writer waits for a lock another writer holds, and follows a file that
// was replaced while it waited instead of writing into the old inode.
TEST_F(LogFileTest, WaitsForTheLockAndWritesToTheFileThePathNames) {
  struct Row {
    const char* name;
    bool replaceWhileLocked;
  };
  const std::vector<Row> rows = {{"lock released", false}, {"file moved away while locked", true}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::remove(m_path.c_str());
    const std::string moved = m_dir + "moved.log";
    std::remove(moved.c_str());
    AppendLogLine(U16(m_path), u"first");

    const int fd = open(m_path.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(flock(fd, LOCK_EX), 0);
    std::thread writer([&] { AppendLogLine(U16(m_path), u"second"); });
    // The writer has the file open, so it is at the lock now; a writer that
    // ignored the lock would write within the short pause that follows.
    EXPECT_TRUE(WaitUntil([&] { return OpenCount(m_path) >= 2; }, std::chrono::seconds(10)))
        << "the writer never opened the log";
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const size_t sizeWhileLocked = ReadBytes(m_path).size();
    if (row.replaceWhileLocked) {
      ASSERT_EQ(rename(m_path.c_str(), moved.c_str()), 0);
    }
    ASSERT_EQ(flock(fd, LOCK_UN), 0);
    close(fd);
    writer.join();

    std::vector<std::u16string> messages;
    EXPECT_TRUE(ReadLogMessages(m_path, messages)) << "not a well-formed log";
    if (row.replaceWhileLocked) {
      EXPECT_EQ(messages, std::vector<std::u16string>{u"second"});
      EXPECT_EQ(ReadBytes(moved).size(), sizeWhileLocked);
    } else {
      EXPECT_EQ(messages, (std::vector<std::u16string>{u"first", u"second"}));
      EXPECT_LT(sizeWhileLocked, ReadBytes(m_path).size()) << "the writer did not wait for the lock";
    }
  }
}

// A stopped process that holds the lock costs each writer about a second, not
// for ever; the line is dropped, the file is left as it was, and the first
// line after the holder is gone goes in at once.
TEST_F(LogFileTest, GivesUpOnALockHeldByAnotherProcessAfterAboutOneSecond) {
  const std::u16string path = U16(m_path);
  AppendLogLine(path, u"before");
  const std::string before = ReadBytes(m_path);

  int ready[2];
  ASSERT_EQ(pipe2(ready, O_CLOEXEC), 0);
  const pid_t holder = fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    // Only async-signal-safe calls between fork and _exit.
    const int fd = open(m_path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0 || flock(fd, LOCK_EX) != 0)
      _exit(1);
    if (write(ready[1], "L", 1) != 1)
      _exit(1);
    for (;;)
      pause();
  }
  close(ready[1]);
  char signal = 0;
  const bool locked = read(ready[0], &signal, 1) == 1;
  close(ready[0]);
  if (locked)
    kill(holder, SIGSTOP);
  auto reapHolder = [&] {
    kill(holder, SIGKILL);
    int status = 0;
    waitpid(holder, &status, 0);
  };
  if (!locked)
    reapHolder();
  ASSERT_TRUE(locked) << "the holder could not lock the log";

  // The window's thread and a worker log at the same time.
  using Clock = std::chrono::steady_clock;
  double workerSeconds = 0;
  std::thread worker([&] {
    const auto start = Clock::now();
    AppendLogLine(path, u"worker while locked");
    workerSeconds = std::chrono::duration<double>(Clock::now() - start).count();
  });
  const auto start = Clock::now();
  AppendLogLine(path, u"main while locked");
  const double mainSeconds = std::chrono::duration<double>(Clock::now() - start).count();
  worker.join();
  const std::string whileLocked = ReadBytes(m_path);
  reapHolder();

  std::printf("[ figure ] writers gave up after %.3f s and %.3f s\n", mainSeconds, workerSeconds);
  // Generous upper bounds on two shared cores: the faults they catch are a
  // writer that waits for ever, or waits out the lock time with nobody holding it.
  for (double seconds : {mainSeconds, workerSeconds}) {
    EXPECT_GE(seconds, 0.9) << "the writer did not wait for the lock";
    EXPECT_LT(seconds, 3.0) << "the writer waited too long";
  }
  EXPECT_EQ(whileLocked, before);

  const auto afterStart = Clock::now();
  AppendLogLine(path, u"after");
  EXPECT_LT(std::chrono::duration<double>(Clock::now() - afterStart).count(), 0.9);
  std::vector<std::u16string> messages;
  EXPECT_TRUE(ReadLogMessages(m_path, messages));
  EXPECT_EQ(messages, (std::vector<std::u16string>{u"before", u"after"}));
}

std::u16string WriterMessage(const std::string& writer, int seq) {
  char buffer[64];
  std::snprintf(buffer, sizeof(buffer), "writer %s line %06d end", writer.c_str(), seq);
  return U16(buffer);
}

void WriteLines(const std::u16string& path, const std::string& writer, int count) {
  for (int seq = 0; seq < count; ++seq)
    AppendLogLine(path, WriterMessage(writer, seq));
}

// Two writer threads of one process, started together on a signal.
class CWriterPair {
public:
  CWriterPair(const std::u16string& path, const std::string& process, int count) {
    for (int i = 0; i < 2; ++i) {
      m_threads.emplace_back([this, path, process, count, i] {
        {
          std::unique_lock<std::mutex> lock(m_mutex);
          m_cv.wait(lock, [this] { return m_go; });
        }
        WriteLines(path, process + std::to_string(i), count);
      });
    }
  }
  void Go() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_go = true;
    m_cv.notify_all();
  }
  void Join() {
    for (std::thread& thread : m_threads) {
      if (thread.joinable())
        thread.join();
    }
  }
  // A failed assertion may leave before the start signal.
  ~CWriterPair() {
    Go();
    Join();
  }

private:
  std::mutex m_mutex;
  std::condition_variable m_cv;
  bool m_go = false;
  std::vector<std::thread> m_threads;
};

// The second writer process of the concurrency test is this program started
// again with kChildEnv set: it writes its lines and ends before any test runs.
bool RunAsSecondWriterWhenAsked() {
  const char* env = std::getenv(kChildEnv);
  if (env == nullptr)
    return false;
  const std::string writerArgs = env;
  const size_t bar = writerArgs.rfind('|');
  if (bar == std::string::npos)
    _exit(2);
  const int count = std::atoi(writerArgs.c_str() + bar + 1);
  pollfd pfd{kChildGoFd, POLLIN, 0};
  char go = 0;
  // No signal (the test ended early): write nothing.
  if (poll(&pfd, 1, 60000) != 1 || read(kChildGoFd, &go, 1) != 1)
    _exit(3);
  CWriterPair writers(U16(writerArgs.substr(0, bar)), "B", count);
  writers.Go();
  writers.Join();
  std::exit(0);  // not _exit: a sanitizer's findings must reach the exit code
}

[[maybe_unused]] const bool g_secondWriter = RunAsSecondWriterWhenAsked();

// 2 processes x 2 threads write into one log; no line is lost or torn.
// Below the limit every line must be there; across resets the lines since the
// last reset must be complete for every writer.
TEST_F(LogFileTest, ConcurrentWritersLoseNoLineAndTearNone) {
  struct Row {
    const char* name;
    int linesPerThread;
    bool crossesLimit;
  };
  const std::vector<Row> rows = {{"below the limit", 800, false}, {"across resets", 10000, true}};
  const std::vector<std::string> writers = {"A0", "A1", "B0", "B1"};

  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::remove(m_path.c_str());
    const std::u16string path = U16(m_path);

    int go[2];
    ASSERT_EQ(pipe2(go, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, go[0], kChildGoFd);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> envStrings;
    for (char** e = environ; *e != nullptr; ++e)
      envStrings.emplace_back(*e);
    envStrings.push_back(std::string(kChildEnv) + "=" + m_path + "|" + std::to_string(row.linesPerThread));
    std::vector<char*> envp;
    for (std::string& s : envStrings)
      envp.push_back(s.data());
    envp.push_back(nullptr);
    std::string exe = "/proc/self/exe";
    char* argv[] = {exe.data(), nullptr};
    pid_t child = 0;
    const int spawned = posix_spawn(&child, exe.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(go[0]);
    ASSERT_EQ(spawned, 0);

    CWriterPair own(path, "A", row.linesPerThread);
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(write(go[1], "g", 1), 1);
    own.Go();
    own.Join();
    int status = 0;
    const bool exited = WaitForChild(child, std::chrono::steady_clock::now() + std::chrono::seconds(300), status);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    close(go[1]);
    ASSERT_TRUE(exited) << "the second writer process did not finish";
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    const std::string bytes = ReadBytes(m_path);
    ASSERT_GE(bytes.size(), 2u);
    EXPECT_EQ(bytes.substr(0, 2), std::string("\xFF\xFE"));
    std::vector<std::u16string> lines;
    EXPECT_TRUE(SplitLogLines(DecodeUtf16Le(bytes, 2), lines)) << "the file ends in a torn line";

    const std::u16string programName = ProgramName();
    std::map<std::string, std::vector<int>> seen;
    std::map<std::string, std::set<uint32_t>> pids;
    size_t torn = 0, processSwitches = 0;
    char lastProcess = 0;
    for (const std::u16string& line : lines) {
      LogLine parsed;
      char writer[8] = {};
      int seq = -1;
      if (!ParseLogLine(line, parsed) || parsed.name != programName ||
          std::sscanf(U8(parsed.message).c_str(), "writer %2s line %d", writer, &seq) != 2 ||
          std::find(writers.begin(), writers.end(), writer) == writers.end() ||
          parsed.message != WriterMessage(writer, seq)) {
        ++torn;
        continue;
      }
      seen[writer].push_back(seq);
      pids[writer].insert(parsed.pid);
      if (lastProcess != 0 && lastProcess != writer[0])
        ++processSwitches;
      lastProcess = writer[0];
    }

    // Each writer's lines appear in its own order, each once and without a
    // gap, up to its last line; below the limit from its first line on.
    size_t lost = 0, duplicated = 0, disordered = 0, present = 0;
    for (const std::string& writer : writers) {
      SCOPED_TRACE(writer);
      const std::vector<int>& seqs = seen[writer];
      present += seqs.size();
      if (seqs.empty() && row.crossesLimit)
        continue;
      const std::set<int> unique(seqs.begin(), seqs.end());
      duplicated += seqs.size() - unique.size();
      if (!std::is_sorted(seqs.begin(), seqs.end()))
        ++disordered;
      const int first = row.crossesLimit ? seqs.front() : 0;
      for (int seq = first; seq < row.linesPerThread; ++seq)
        lost += unique.count(seq) == 0;
      if (seqs.empty())
        continue;
      EXPECT_EQ(pids[writer].size(), 1u);
      EXPECT_EQ(*pids[writer].begin() == platform::GetCurrentProcessId(), writer[0] == 'A');
    }
    EXPECT_EQ(torn, 0u);
    EXPECT_EQ(lost, 0u);
    EXPECT_EQ(duplicated, 0u);
    EXPECT_EQ(disordered, 0u);
    if (row.crossesLimit) {
      EXPECT_LT(present, static_cast<size_t>(4 * row.linesPerThread)) << "no reset happened";
      EXPECT_LE(bytes.size(), kLimit + 2 * 200) << "the log outgrew its limit";
    } else {
      EXPECT_LE(bytes.size(), kLimit) << "this row must stay below the limit";
    }
    const int total = 4 * row.linesPerThread;
    std::printf(
        "[ figure ] %s: %d lines, 2 processes x 2 threads, %.2f s, %zu lines in the "
        "final file (%zu switches between the processes), lost %zu, torn %zu\n",
        row.name, total, seconds, present, processSwitches, lost, torn);
    RecordProperty(std::string(row.crossesLimit ? "across_resets" : "below_limit") + "_seconds",
                   std::to_string(seconds));
  }
}

}  // namespace
