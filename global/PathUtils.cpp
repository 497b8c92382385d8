/*
 * Splits "/" paths into folder, name and extension, finds the executable and temporary folders,
 * reads file sizes and byte order marks, and creates folder chains. GetFileFolder,
 * GetFileNameWithExt and GetFileExt all split at NameStart. GetExeFolder builds on GetExePath.
 * DetectFileBom reads a file's first bytes only when QueryFileSize gives more than 3.
 */
#include "global/PathUtils.h"

#include <vector>

#include "global/TextUtils.h"
#include "platform/FileSystem.h"
#include "platform/Process.h"

namespace {

// Index just after the last "/" (the folder part), 0 when there is none.
size_t NameStart(const std::u16string& path) {
  // For "/opt/q/x.log" the last slash is at 6, giving 7; for "x.log" there is none, giving 0.
  const size_t slash = path.find_last_of(u'/');
  return slash == std::u16string::npos ? 0 : slash + 1;
}

}  // namespace

std::u16string GetFileFolder(const std::u16string& path) { return path.substr(0, NameStart(path)); }

std::u16string GetFileNameWithExt(const std::u16string& path) { return path.substr(NameStart(path)); }

std::u16string GetFileExt(const std::u16string& path) {
  const size_t start = NameStart(path);
  const size_t dot = path.find_last_of(u'.');
  // A dot inside the folder part is no extension: in "/opt/q.d/x" the dot is at 6 and the name
  // starts at 9, so the result is empty.
  if (dot == std::u16string::npos || dot < start) {
    return {};
  }
  return path.substr(dot);
}

std::u16string GetLongPath(const std::u16string& path) {
  std::u16string longPath = platform::GetLongPathName(path);
  // An empty canonical form means failure, so the input is returned unchanged.
  return longPath.empty() ? path : longPath;
}

std::u16string GetExePath() {
  const std::u16string module = platform::GetModuleFileName();
  if (module.empty()) {
    return {};
  }
  std::u16string result = platform::GetLongPathName(module);
  // Unlike GetLongPath, a failed lookup gives an empty result here. Only an ASCII lower-case first
  // letter is raised; a path starting with "/" passes unchanged.
  if (!result.empty() && result[0] >= u'a' && result[0] <= u'z') {
    result[0] = static_cast<char16_t>(result[0] - u'a' + u'A');
  }
  return result;
}

std::u16string GetExeFolder() { return GetFileFolder(GetExePath()); }

std::u16string GetTempFolder() {
  std::u16string folder = platform::GetTempPath();
  if (!folder.empty() && folder.back() != u'/') {
    folder += u'/';
  }
  return folder;
}

uint64_t QueryFileSize(const std::u16string& path) {
  // A missing path, a folder and a failed size read all give 0.
  if (!platform::PathFileExists(path) || platform::IsDirectory(path)) {
    return 0;
  }
  uint64_t size = 0;
  return platform::GetFileSize(path, size) ? size : 0;
}

int DetectFileBom(const std::u16string& path) {
  // Three bytes or fewer count as no mark, so a file holding only FF FE gives 1.
  if (static_cast<uint32_t>(QueryFileSize(path)) <= 3) {
    return 1;
  }
  unsigned char bytes[3] = {};
  size_t read = 0;
  if (!platform::ReadFileStart(path, bytes, sizeof(bytes), read) || read < 2) {
    return 1;
  }
  if (bytes[0] == 0xFF && bytes[1] == 0xFE) {
    return 3;
  }
  // The UTF-8 mark counts only when all three bytes were read.
  if (read == 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) {
    return 2;
  }
  return 1;
}

bool CreateFolders(const std::u16string& path, uint32_t mode) {
  if (path.empty()) {
    return false;
  }
  // Any existing entry at path counts as done.
  if (platform::PathFileExists(path)) {
    return true;
  }
  std::vector<std::u16string> parts;
  SplitText(path, u'/', parts);
  // An absolute path starts at the root, which plays the drive's role and is
  // never created; a relative path starts with its first folder.
  std::u16string built = path[0] == u'/' ? u"/" : u"";
  for (const std::u16string& part : parts) {
    // Doubled, leading and trailing slashes give empty parts: "/a//b/" builds "/a/" and then
    // "/a/b/".
    if (part.empty()) {
      continue;
    }
    built += part;
    built += u'/';
    // A folder made meanwhile by another process counts as created.
    if (!platform::IsDirectory(built) && !platform::CreateDirectory(built, mode) && !platform::IsDirectory(built)) {
      return false;
    }
  }
  return true;
}
