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

LOG_PLACE_FACTS GatherFacts() {
  LOG_PLACE_FACTS facts;
  facts.strExeFolder = GetExeFolder();
  facts.bExeFolderWritable = platform::CanWriteFolder(facts.strExeFolder);
  facts.strStateHome = platform::GetEnvironmentVariable("XDG_STATE_HOME");
  facts.strHome = platform::GetHomeFolder();
  return facts;
}

struct CLogPlace {
  std::u16string folder;
  std::u16string stateFolder;
  bool state = false;

  explicit CLogPlace(const LOG_PLACE_FACTS& facts)
      : folder(ChooseLogFolder(facts)), stateFolder(ChooseStateFolder(facts)) {
    state = !folder.empty() && folder == stateFolder;
  }
};

// The chosen place and the tests' replacements, under one lock: the place
// may move while other threads log.
struct CLogPlaceState {
  std::mutex lock;
  std::optional<CLogPlace> place;
  std::optional<LOG_PLACE_FACTS> testFacts;
  std::u16string testPath;

  CLogPlace& Place() {
    if (!place)
      place.emplace(testFacts ? *testFacts : GatherFacts());
    return *place;
  }
};

CLogPlaceState& PlaceState() {
  static NeverDestroyed<CLogPlaceState> state;
  return state.Get();
}

}  // namespace

std::u16string ChooseLogFolder(const LOG_PLACE_FACTS& facts) {
  const std::u16string exeFolder = WithSlash(facts.strExeFolder);
  if (!exeFolder.empty() && facts.bExeFolderWritable && !IsSystemProgramFolder(exeFolder))
    return exeFolder;
  return ChooseStateFolder(facts);
}

std::u16string ChooseStateFolder(const LOG_PLACE_FACTS& facts) {
  // Relative values are invalid by the XDG rules and are ignored.
  if (StartsWith(facts.strStateHome, u"/"))
    return WithSlash(facts.strStateHome) + std::u16string(kStateSubfolder);
  if (StartsWith(facts.strHome, u"/"))
    return WithSlash(facts.strHome) + u".local/state/" + std::u16string(kStateSubfolder);
  return {};
}

std::u16string GetLogFilePath() {
  CLogPlaceState& all = PlaceState();
  std::lock_guard<std::mutex> guard(all.lock);
  if (!all.testPath.empty())
    return all.testPath;
  const CLogPlace& chosen = all.Place();
  if (chosen.folder.empty())
    return {};
  // Made again if removed while the program runs; an existing folder keeps
  // whatever mode its owner gave it.
  if (chosen.state && !CreateFolders(chosen.folder, kStateFolderMode))
    return {};
  return chosen.folder + std::u16string(kLogName);
}

bool MoveLogToStateFolder(const std::u16string& path) {
  CLogPlaceState& all = PlaceState();
  std::lock_guard<std::mutex> guard(all.lock);
  if (!all.testPath.empty())
    return all.testPath != path;
  CLogPlace& chosen = all.Place();
  if (!chosen.state && !chosen.stateFolder.empty() && path == chosen.folder + std::u16string(kLogName)) {
    // One place for the rest of the run: lines never alternate between two files.
    chosen.folder = chosen.stateFolder;
    chosen.state = true;
  }
  return chosen.state && path != chosen.folder + std::u16string(kLogName);
}

std::u16string SetLogFilePathForTest(std::u16string path) {
  CLogPlaceState& all = PlaceState();
  std::lock_guard<std::mutex> guard(all.lock);
  all.testPath.swap(path);
  return path;
}

void SetLogPlaceFactsForTest(std::optional<LOG_PLACE_FACTS> facts) {
  CLogPlaceState& all = PlaceState();
  std::lock_guard<std::mutex> guard(all.lock);
  all.testFacts = std::move(facts);
  all.place.reset();
}
