// Where "QenBoxClient.log" lies: next to the executable when the program may
// write there, else in the user's state folder.
#pragma once

#include <optional>
#include <string>

// What the choice depends on, gathered once per process.
struct LOG_PLACE_FACTS {
  std::u16string strExeFolder;  // ends in "/", empty when unknown
  bool bExeFolderWritable = false;
  std::u16string strStateHome;  // $XDG_STATE_HOME as set, may be empty
  std::u16string strHome;       // the user's home folder, may be empty
};

// The log's folder, ending in "/": the executable's folder when it is writable
// and not a system program folder (/usr, /bin, /sbin), else ChooseStateFolder.
std::u16string ChooseLogFolder(const LOG_PLACE_FACTS& facts);
// $XDG_STATE_HOME/qenbox-client/ (an absolute value only), else
// ~/.local/state/qenbox-client/; empty when neither is known.
std::u16string ChooseStateFolder(const LOG_PLACE_FACTS& facts);

// The log file's path for this process; the folder is chosen on the first
// call. A state folder that is missing is created (mode 0700) on every call
// that needs it. Empty when there is no place: the line is dropped.
// Any thread may call it.
std::u16string GetLogFilePath();

// Called when the log at path cannot be opened for writing (another user's
// file, a read-only one): if path is the log next to the executable, the
// process logs to the state folder from now on. True when GetLogFilePath now
// gives another path, so the line may be written again there.
bool MoveLogToStateFolder(const std::u16string& path);

// Tests only: makes GetLogFilePath return path as it is until it is called
// again; an empty path gives the chosen place back. Returns the path it
// replaces (empty when none was set).
std::u16string SetLogFilePathForTest(std::u16string path);
// Tests only: chooses the place from these facts instead of the process's
// own; nullopt gathers the process's own again on the next call.
void SetLogPlaceFactsForTest(std::optional<LOG_PLACE_FACTS> facts);
