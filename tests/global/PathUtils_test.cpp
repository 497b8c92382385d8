/*
 * Checks the path helpers against literal cases and against real files. One group splits paths
 * into folder, name and extension with "/" as the only separator, and another canonicalises paths.
 * Others find the running executable and the temp folder, read file sizes and byte-order marks,
 * and create nested folders. Tests that touch the disk make a TempDir first, write files with
 * WriteBytes, and assert that the folder was made before using its path.
 */
#include "global/PathUtils.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

#include "tests/support/FileBytes.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/U8.h"

namespace {

namespace fs = std::filesystem;

using tests::U16;
using tests::U8;

// A fresh folder under /tmp, removed with everything in it.
class TempDir {
public:
  // mkdtemp fills in the XXXXXX of the writable array in place and returns null on failure; path_
  // then stays empty, which each test using TempDir asserts against.
  TempDir() {
    char name[] = "/tmp/qen_paths_XXXXXX";
    path_ = mkdtemp(name) != nullptr ? name : "";
  }
  // An empty path_ means nothing was made, so nothing is removed; the error_code overload keeps
  // remove_all from throwing out of the destructor.
  ~TempDir() {
    std::error_code ignored;
    if (!path_.empty())
      fs::remove_all(path_, ignored);
  }
  const std::string& path() const { return path_; }

private:
  std::string path_;
};

using tests::ScopedEnv;
using tests::WriteBytes;

TEST(PathParts, FolderNameAndExtension) {
  struct Case {
    std::u16string path, folder, name, ext;
  };
  // The extension starts at the last "." of the name alone: "b.tar.gz" gives ".gz", a leading dot
  // makes the whole name the extension, and the dot in the folder "q.d" is never seen.
  const Case cases[] = {
      {u"/opt/q/x.exe", u"/opt/q/", u"x.exe", u".exe"},
      {u"x.exe", u"", u"x.exe", u".exe"},
      {u"/opt/q.d/x", u"/opt/q.d/", u"x", u""},
      {u"/opt/q/", u"/opt/q/", u"", u""},
      {u"/x", u"/", u"x", u""},
      {u"/a/b.tar.gz", u"/a/", u"b.tar.gz", u".gz"},
      {u"/a/.hidden", u"/a/", u".hidden", u".hidden"},
      {u"dir/x.", u"dir/", u"x.", u"."},
      {u"/a/\u65E5\u672C.log", u"/a/", u"\u65E5\u672C.log", u".log"},
      // "/" is the only separator: a backslash is part of a name.
      {u"a\\b/c\\d.txt", u"a\\b/", u"c\\d.txt", u".txt"},
      {u"C:\\q\\x.exe", u"", u"C:\\q\\x.exe", u".exe"},
      {u"", u"", u"", u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(U8(c.path));
    EXPECT_EQ(U8(GetFileFolder(c.path)), U8(c.folder));
    EXPECT_EQ(U8(GetFileNameWithExt(c.path)), U8(c.name));
    EXPECT_EQ(U8(GetFileExt(c.path)), U8(c.ext));
  }
}

// An existing path is resolved, with "." and ".." removed and no trailing slash; a path that does
// not exist comes back as given, as does the empty string.
TEST(PathParts, LongPathIsCanonicalOrUnchanged) {
  EXPECT_EQ(GetLongPath(u"/tmp/../tmp/."), u"/tmp");
  EXPECT_EQ(GetLongPath(u"/no/such/place/x.log"), u"/no/such/place/x.log");
  EXPECT_EQ(GetLongPath(u""), u"");
}

TEST(ExePath, NamesThisTestProgram) {
  const std::u16string exe = GetExePath();
  const std::u16string folder = GetExeFolder();
  ASSERT_FALSE(exe.empty());
  EXPECT_EQ(exe[0], u'/');
  EXPECT_EQ(folder.back(), u'/');
  // The expected name ties this check to the test binary's own name; the folder ends in "/", so
  // the two join with no separator added.
  EXPECT_EQ(U8(exe), U8(folder + u"global_PathUtils_test"));
}

// An unset or empty TMPDIR falls back to "/tmp/", and a slash is added only when missing, so
// "/var/tmp" and "/var/tmp/" both give "/var/tmp/".
TEST(TempFolder, AlwaysEndsInSlash) {
  const std::pair<std::optional<std::string>, std::u16string> cases[] = {
      {std::nullopt, u"/tmp/"}, {"", u"/tmp/"}, {"/var/tmp", u"/var/tmp/"}, {"/var/tmp/", u"/var/tmp/"}};
  for (const auto& [tmpdir, expected] : cases) {
    SCOPED_TRACE(tmpdir.value_or("(unset)"));
    ScopedEnv env("TMPDIR", tmpdir);
    EXPECT_EQ(U8(GetTempFolder()), U8(expected));
  }
}

// Zero is returned for an empty file, a missing path and a folder alike, so the result alone
// cannot tell them apart.
TEST(QueryFileSize, SizeOfFilesOnly) {
  TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  WriteBytes(dir.path() + "/five", "12345");
  WriteBytes(dir.path() + "/empty", "");
  EXPECT_EQ(QueryFileSize(U16(dir.path() + "/five")), 5u);
  EXPECT_EQ(QueryFileSize(U16(dir.path() + "/empty")), 0u);
  EXPECT_EQ(QueryFileSize(U16(dir.path() + "/missing")), 0u);
  EXPECT_EQ(QueryFileSize(U16(dir.path())), 0u);
}

TEST(DetectFileBom, ByteOrderMarks) {
  TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  struct Case {
    const char* name;
    std::string bytes;
    int expected;
  };
  // The result is a number, not a flag: a mark followed by content gives 3 for UTF-16LE and 2 for
  // UTF-8, while a bare mark, a UTF-16BE mark, no mark, an empty file or a missing file give 1.
  const Case cases[] = {
      {"UTF-16LE mark only, 2 bytes", "\xFF\xFE", 1},
      {"UTF-16LE, 4 bytes", std::string("\xFF\xFE\x41\x00", 4), 3},
      {"UTF-8 mark only, 3 bytes", "\xEF\xBB\xBF", 1},
      {"UTF-8, 4 bytes", "\xEF\xBB\xBF\x41", 2},
      {"UTF-16BE", std::string("\xFE\xFF\x00\x41", 4), 1},
      {"no mark", "ABCD", 1},
      {"empty", "", 1},
  };
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The index gives each case its own file, "f0", "f1" and so on, so no case reads bytes left by
    // another.
    const std::string path = dir.path() + "/f" + std::to_string(index++);
    WriteBytes(path, c.bytes);
    EXPECT_EQ(DetectFileBom(U16(path)), c.expected);
  }
  EXPECT_EQ(DetectFileBom(U16(dir.path() + "/missing")), 1);
}

TEST(CreateFolders, CreatesEveryMissingLevel) {
  TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  const std::string base = dir.path();

  EXPECT_TRUE(CreateFolders(U16(base + "/a/b/c/")));
  for (const char* level : {"/a", "/a/b", "/a/b/c"}) {
    SCOPED_TRACE(level);
    EXPECT_TRUE(fs::is_directory(base + level));
  }
  // Existing levels are fine; only the missing one is made.
  EXPECT_TRUE(CreateFolders(U16(base + "/a/b/d")));
  EXPECT_TRUE(fs::is_directory(base + "/a/b/d"));
  EXPECT_TRUE(CreateFolders(U16(base + "/a/b/c/")));

  // A file in the way stops the chain; folders made before stay.
  WriteBytes(base + "/file", "x");
  EXPECT_FALSE(CreateFolders(U16(base + "/file/sub/")));
  EXPECT_FALSE(fs::exists(base + "/file/sub"));
  // An empty path counts as a failure, not as nothing to do.
  EXPECT_FALSE(CreateFolders(u""));
}

TEST(CreateFolders, RelativePath) {
  TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  const fs::path before = fs::current_path();
  // The working directory is shared by the whole process, so it is changed only around the call.
  // It is restored before the check, and EXPECT does not return early, so the restore always runs.
  fs::current_path(dir.path());
  EXPECT_TRUE(CreateFolders(u"rel/x/y"));
  fs::current_path(before);
  EXPECT_TRUE(fs::is_directory(dir.path() + "/rel/x/y"));
}

}  // namespace
