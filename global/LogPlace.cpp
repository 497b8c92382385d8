#include "global/LogPlace.h"

#include <mutex>
#include <string_view>

#include "global/NeverDestroyed.h"
#include "global/PathUtils.h"
#include "platform/FileSystem.h"
#include "platform/Process.h"

namespace {

constexpr std::u16string_view kLogName = u"QenBoxClient.log";
constexpr std::u16string_view kStateSubfolder = u"qenbox-client/";
constexpr uint32_t kStateFolderMode = 0700;

bool StartsWith(const std::u16string& text, std::u16string_view prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

// Package-managed folders never take a log, even when root may write there.
bool IsSystemProgramFolder(const std::u16string& folder) {
  for (std::u16string_view prefix : {u"/usr/", u"/bin/", u"/sbin/"}) {
    if (StartsWith(folder, prefix))
      return true;
  }
  return false;
}

std::u16string WithSlash(std::u16string folder) {
  if (!folder.empty() && folder.back() != u'/')
    folder += u'/';
  return folder;
}

struct CLogPlace {
  LOG_PLACE_FACTS facts;
  std::u16string folder;
  bool state = false;

  CLogPlace() {
    facts.strExeFolder = GetExeFolder();
    facts.bExeFolderWritable = platform::CanWriteFolder(facts.strExeFolder);
    facts.strStateHome = platform::GetEnvironmentVariable("XDG_STATE_HOME");
    facts.strHome = platform::GetHomeFolder();
    folder = ChooseLogFolder(facts);
    state = !folder.empty() && folder != WithSlash(facts.strExeFolder);
  }
};

struct CTestLogPath {
  std::mutex lock;
  std::u16string path;
};

CTestLogPath& TestLogPath() {
  static NeverDestroyed<CTestLogPath> testPath;
  return testPath.Get();
}

}  // namespace

std::u16string ChooseLogFolder(const LOG_PLACE_FACTS& facts) {
  const std::u16string exeFolder = WithSlash(facts.strExeFolder);
  if (!exeFolder.empty() && facts.bExeFolderWritable && !IsSystemProgramFolder(exeFolder))
    return exeFolder;
  // Relative values are invalid by the XDG rules and are ignored.
  if (StartsWith(facts.strStateHome, u"/"))
    return WithSlash(facts.strStateHome) + std::u16string(kStateSubfolder);
  if (StartsWith(facts.strHome, u"/"))
    return WithSlash(facts.strHome) + u".local/state/" + std::u16string(kStateSubfolder);
  return {};
}

std::u16string GetLogFilePath() {
  {
    CTestLogPath& test = TestLogPath();
    std::lock_guard<std::mutex> guard(test.lock);
    if (!test.path.empty())
      return test.path;
  }
  static NeverDestroyed<CLogPlace> place;
  const CLogPlace& chosen = place.Get();
  if (chosen.folder.empty())
    return {};
  // Made again if removed while the program runs; an existing folder keeps
  // whatever mode its owner gave it.
  if (chosen.state && !CreateFolders(chosen.folder, kStateFolderMode))
    return {};
  return chosen.folder + std::u16string(kLogName);
}

std::u16string SetLogFilePathForTest(std::u16string path) {
  CTestLogPath& test = TestLogPath();
  std::lock_guard<std::mutex> guard(test.lock);
  test.path.swap(path);
  return path;
}
