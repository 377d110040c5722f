#pragma once
// File utilities: the assets directory (the application package, read-only),
// search paths, the writable and external data directories, whole-file reads
// and existence checks. The system reroutes reads through hooks: the resource
// service serves the whole-file read and the existence check, and the raw
// read passes bytes through a filter (the compressed-file wrapper).
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "engine/core/Data.h"

namespace kiln {

class FileUtils {
 public:
  static FileUtils* getInstance();
  static void destroyInstance();

  // The application package; relative names resolve against it last.
  void setDefaultResourceRootPath(const std::string& path);
  const std::string& getDefaultResourceRootPath() const { return defaultRoot_; }
  void setSearchPaths(const std::vector<std::string>& paths);
  void addSearchPath(const std::string& path, bool front = false);
  const std::vector<std::string>& getSearchPaths() const { return searchPaths_; }

  // Private writable directory and the external data directory; both end in "/".
  void setWritablePath(const std::string& path);
  const std::string& getWritablePath() const { return writablePath_; }
  void setExternalStoragePath(const std::string& path);
  // When none was set, asks the platform once (AndroidHost) and adds "/".
  const std::string& getExternalStoragePath() const;
  void setExternalAssetPath(const std::string& path) { externalAssetPath_ = path; }
  const std::string& getExternalAssetPath() const { return externalAssetPath_; }

  static bool isAbsolutePath(const std::string& path) { return !path.empty() && path[0] == '/'; }
  // The path a relative name resolves to on disk (search paths, then the
  // assets directory), or "" when no such file exists.
  std::string fullPathForFilename(const std::string& name) const;

  // Whole-file read of a name: the installed reader hook when there is one,
  // otherwise the file on disk found through fullPathForFilename. Empty on failure.
  Data getDataFromFile(const std::string& name);
  std::string getStringFromFile(const std::string& name);
  // The engine's own lookup, bypassing the hook: disk only.
  Data getDataFromDisk(const std::string& name);
  // The raw whole-file read of a path; the bytes pass through the raw filter.
  // An empty path or an unreadable file gives an empty buffer.
  Data readRawFile(const std::string& fullPath);

  bool isFileExist(const std::string& name) const;
  bool isFileExistOnDisk(const std::string& name) const;
  bool isDirectoryExist(const std::string& path) const;
  bool createDirectory(const std::string& path) const;  // with parents
  bool removeFile(const std::string& path) const;
  int64_t getFileSize(const std::string& path) const;

  using ReadHook = std::function<bool(const std::string& name, Data& out)>;
  using ExistHook = std::function<bool(const std::string& name)>;
  using RawFilter = std::function<void(Data& bytes)>;
  void setReadHook(ReadHook hook) { readHook_ = std::move(hook); }
  void setExistHook(ExistHook hook) { existHook_ = std::move(hook); }
  void setRawFilter(RawFilter filter) { rawFilter_ = std::move(filter); }

 private:
  FileUtils() = default;
  std::string defaultRoot_;
  std::vector<std::string> searchPaths_;
  std::string writablePath_;
  mutable std::string externalPath_;
  mutable std::mutex externalMutex_;
  mutable bool externalAsked_ = false;
  std::string externalAssetPath_;
  ReadHook readHook_;
  ExistHook existHook_;
  RawFilter rawFilter_;
};

}  // namespace kiln
