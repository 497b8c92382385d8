/*
 * Exercises the file helpers on a path whose folder and file names are not ASCII. A locked append
 * file writes bytes, then the size and read-from-start helpers read them back, and a second open
 * must see the existing size. The fixture makes a fresh folder per process under the temp path and
 * removes it, with everything in it, after each test.
 */
#include "platform/FileSystem.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "platform/LockedAppendFile.h"
#include "platform/Process.h"
#include "platform/Utf.h"

namespace {

// Turns a number into UTF-16 digits; for example, 4711 becomes u"4711".
std::u16string Number(uint32_t value) { return platform::Utf8ToUtf16(std::to_string(value)); }

// A file in a folder whose name is outside ASCII (and outside any ANSI code
// page but the Chinese ones), as a user's profile folder may be.
class NonAsciiPath : public ::testing::Test {
protected:
  void SetUp() override {
    // The process id in the folder name keeps concurrent test processes from sharing one folder.
    m_folder = platform::GetTempPath() + u"/qen_\u6587\u4EF6_\u00E9_" + Number(platform::GetCurrentProcessId());
    ASSERT_TRUE(platform::CreateDirectory(m_folder));
    m_file = m_folder + u"/\u65E5\u5FD7.log";
  }
  void TearDown() override {
    std::error_code ignored;
    // The UTF-16 name is converted to UTF-8 and passed through u8path so std::filesystem gets it
    // as UTF-8.
    std::filesystem::remove_all(std::filesystem::u8path(platform::Utf16ToUtf8(m_folder)), ignored);
  }
  std::u16string m_folder;
  std::u16string m_file;
};

TEST_F(NonAsciiPath, AppendedBytesReadBackFromTheStart) {
  {
    // The inner scope destroys the file object before the size is read.
    platform::LockedAppendFile file;
    ASSERT_EQ(file.OpenAndLock(m_file, std::chrono::milliseconds(1000)), platform::LockedOpenResult::kOpened);
    EXPECT_EQ(file.Size(), 0u);
    ASSERT_TRUE(
        file.AppendAll(std::string("\xFF\xFE"
                                   "a\0b\0",
                                   6)));
  }
  uint64_t size = 0;
  ASSERT_TRUE(platform::GetFileSize(m_file, size));
  EXPECT_EQ(size, 6u);

  struct Case {
    size_t count;
    std::string expected;
  };
  const Case cases[] = {{2, "\xFF\xFE"},
                        {3,
                         std::string("\xFF\xFE"
                                     "a",
                                     3)},
                        {16,
                         std::string("\xFF\xFE"
                                     "a\0b\0",
                                     6)}};
  // ReadFileStart reads at most count bytes and reports the number read: 2 and 3 give prefixes,
  // while 16 stops at the file's 6 bytes.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    char buffer[16] = {};
    // read starts at 99 so each check sees the value the call itself wrote.
    size_t read = 99;
    ASSERT_TRUE(platform::ReadFileStart(m_file, buffer, c.count, read));
    EXPECT_EQ(std::string(buffer, read), c.expected);
  }

  // A second open appends after what is there and sees its size.
  platform::LockedAppendFile again;
  ASSERT_EQ(again.OpenAndLock(m_file, std::chrono::milliseconds(1000)), platform::LockedOpenResult::kOpened);
  EXPECT_EQ(again.Size(), 6u);
  char head[2] = {};
  EXPECT_TRUE(again.ReadHead(head, sizeof(head)));
  EXPECT_EQ(std::string(head, 2), "\xFF\xFE");
}

TEST_F(NonAsciiPath, MissingFileIsNotRead) {
  char buffer[4] = {};
  size_t read = 99;
  EXPECT_FALSE(platform::ReadFileStart(m_file, buffer, sizeof(buffer), read));
  // A failed read still sets read to 0.
  EXPECT_EQ(read, 0u);
  EXPECT_FALSE(platform::ReadFileStart(u"", buffer, sizeof(buffer), read));
}

}  // namespace
