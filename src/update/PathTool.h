#pragma once
// File and path helpers shared by the updaters and the resource service.
// Stateless; every operation is static and safe from any thread.
//
// Paths given here are used as they are: a name that comes from outside (a
// server list, a package, a script) goes through safeJoinPath (SafePath.h)
// before it reaches these functions.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace kiln {

class PathTool {
 public:
  // True when the path can be stat'ed (a file or a directory).
  static bool IsFileExsit(const std::string& path);
  // size = 0, then the size in bytes; false when the path cannot be stat'ed.
  static bool GetFileSize(const std::string& path, int64_t& size);
  // Removes the file; true unless the removal reports an error (a missing
  // file is an error).
  static bool DeleteFileInDisk(const std::string& path);

  // The file's digest text (Md5.h). A missing or unreadable file gives 32
  // zero digits, as the update lists have always had it; an empty file
  // gives the standard digest of empty input. Callers that must tell
  // "unreadable" apart use GetFileMd5Checked, and compare with
  // FileMatchesMd5 rather than with string equality.
  static std::string GetFileMd5(const std::string& path);
  static std::optional<std::string> GetFileMd5Checked(const std::string& path);
  // True when the file is readable and its digest is `expected` (any case).
  // An empty file also matches the zero text older lists carry for it; an
  // unreadable file matches nothing.
  static bool FileMatchesMd5(const std::string& path, const std::string& expected);

  // Creates every missing directory along the path: split on slashes and
  // backslashes, empty pieces dropped, from "/" when the path starts with
  // one. False when a piece exists as something other than a directory,
  // when a directory cannot be created, or when the path is longer than
  // 1023 bytes.
  static bool CreateDirectoryInDisk(const std::string& path);
  // The path without its last component, separators turned into single
  // slashes: "/x/y/z.dat" -> "/x/y", "x\\y\\z.dat" -> "x/y", "z" -> "",
  // "/z" -> "/".
  static std::string GetParentPath(const std::string& path);

  // Replace-write, creating the parent directory. Atomic: a failure (a short
  // write, a full disk) returns false and leaves any old file intact.
  static bool SaveDataToFile(const std::string& path, const void* bytes, size_t length);
  // As SaveDataToFile, but an existing file is kept: true without writing.
  static bool SaveDataToFileNoExist(const std::string& path, const void* bytes, size_t length);
  // Replace-write with log lines ("PathTool::CopyFileToTarget ..."). An
  // empty buffer is a failure and leaves the target untouched.
  static bool CopyFileToTarget(const void* bytes, size_t length, const std::string& path);
};

}  // namespace kiln
