/*
 * Wraps file queries, digests, directory creation and saving for the updaters. Every save goes
 * through saveWithParent, which finds the parent with GetParentPath, builds it with
 * CreateDirectoryInDisk and only then passes the bytes to saveFileAtomically; the callers differ
 * in the mode and in how they read the result. The digest calls share md5OfFile, whose empty
 * result means that the file could not be read.
 */
#include "update/PathTool.h"

#include <sys/stat.h>

#include <cstdio>
#include <vector>

#include "engine/core/Log.h"
#include "update/AtomicFile.h"
#include "update/Md5.h"

namespace kiln {
namespace {

constexpr size_t kMaxDirectoryPath = 1023;

std::vector<std::string> splitPath(const std::string& path) {
  std::vector<std::string> pieces;
  std::string piece;
  for (char c : path) {
    if (c == '/' || c == '\\') {
      if (!piece.empty()) pieces.push_back(std::move(piece));
      // A moved-from string has an unspecified value, so it is cleared before the next piece is
      // collected.
      piece.clear();
    } else {
      piece += c;
    }
  }
  if (!piece.empty()) pieces.push_back(std::move(piece));
  return pieces;
}

bool startsWithSeparator(const std::string& path) {
  return !path.empty() && (path[0] == '/' || path[0] == '\\');
}

bool isDirectory(const std::string& path) {
  struct stat st;
  // stat follows symbolic links, so a link to a directory counts as a directory.
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

AtomicSaveResult saveWithParent(const std::string& path, const void* bytes, size_t length,
                                AtomicSaveMode mode) {
  const std::string parent = PathTool::GetParentPath(path);
  // A bare file name has an empty parent and needs no directory. For "/z" the parent is "/", which
  // splits into no pieces and succeeds at once.
  if (!parent.empty() && !PathTool::CreateDirectoryInDisk(parent)) return AtomicSaveResult::OpenFailed;
  return saveFileAtomically(path, bytes, length, mode);
}

}  // namespace

bool PathTool::IsFileExsit(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

bool PathTool::GetFileSize(const std::string& path, int64_t& size) {
  size = 0;
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return false;
  size = static_cast<int64_t>(st.st_size);
  return true;
}

bool PathTool::DeleteFileInDisk(const std::string& path) { return std::remove(path.c_str()) == 0; }

std::optional<std::string> PathTool::GetFileMd5Checked(const std::string& path) {
  const std::optional<Md5Digest> digest = md5OfFile(path);
  if (!digest) return std::nullopt;
  return md5Text(*digest);
}

std::string PathTool::GetFileMd5(const std::string& path) {
  std::optional<std::string> text = GetFileMd5Checked(path);
  return text ? *text : std::string(kZeroMd5Text);
}

bool PathTool::FileMatchesMd5(const std::string& path, const std::string& expected) {
  const std::optional<Md5Digest> digest = md5OfFile(path);
  if (!digest) return false;
  const std::string text = md5Text(*digest);
  if (md5TextEquals(text, expected)) return true;
  // Unreadable files have already returned false, so the zero text can match only a file that was
  // read and found empty.
  return text == kEmptyMd5Text && expected == kZeroMd5Text;
}

bool PathTool::CreateDirectoryInDisk(const std::string& path) {
  std::string working = startsWithSeparator(path) ? "/" : "";
  for (const std::string& piece : splitPath(path)) {
    working += piece;
    // Counts the separator appended below, so the path up to this piece may take 1022 bytes at
    // most. Directories made for earlier pieces stay in place after a failure.
    if (working.size() + 1 > kMaxDirectoryPath) return false;
    // Not only EEXIST on a file: after EACCES, ENOSPC or EROFS nothing below
    // can be created either.
    if (::mkdir(working.c_str(), 0777) != 0 && !isDirectory(working)) return false;
    // Also reached when mkdir failed because the directory was already there, even if another
    // thread created it a moment before.
    working += '/';
  }
  return true;
}

std::string PathTool::GetParentPath(const std::string& path) {
  std::vector<std::string> pieces = splitPath(path);
  std::string out = startsWithSeparator(path) ? "/" : "";
  // The path was empty or only separators: "" gives "" and "//" gives "/".
  if (pieces.empty()) return out;
  pieces.pop_back();
  for (size_t i = 0; i < pieces.size(); ++i) {
    if (i > 0) out += '/';
    out += pieces[i];
  }
  return out;
}

bool PathTool::SaveDataToFile(const std::string& path, const void* bytes, size_t length) {
  return saveWithParent(path, bytes, length, AtomicSaveMode::Replace) == AtomicSaveResult::Saved;
}

bool PathTool::SaveDataToFileNoExist(const std::string& path, const void* bytes, size_t length) {
  return saveSucceeded(saveWithParent(path, bytes, length, AtomicSaveMode::KeepExisting));
}

bool PathTool::CopyFileToTarget(const void* bytes, size_t length, const std::string& path) {
  // Refused before saving, because Replace would otherwise put an empty file over the target.
  if (length == 0 || !bytes) {
    log("PathTool::CopyFileToTarget failed!!!  tar_path:%s", path.c_str());
    return false;
  }
  switch (saveWithParent(path, bytes, length, AtomicSaveMode::Replace)) {
    case AtomicSaveResult::Saved:
    case AtomicSaveResult::AlreadyExists:
      log("PathTool::CopyFileToTarget Succeeded!!!  tar_path:%s", path.c_str());
      return true;
    case AtomicSaveResult::OpenFailed:
      log("PathTool::CopyFileToTarget open tar_path failed:%s", path.c_str());
      return false;
    // Both leave the switch for the general failure line below, while a failed open has its own
    // message.
    case AtomicSaveResult::WriteFailed:
    case AtomicSaveResult::RenameFailed:
      break;
  }
  log("PathTool::CopyFileToTarget failed!!!  tar_path:%s", path.c_str());
  return false;
}

}  // namespace kiln
