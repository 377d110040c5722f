#pragma once
// The file-level updater. Only what the launch, the shutdown and the
// resource service call exists yet, with the least body: no remote
// database, so every local file counts as current and nothing is listed for
// background download. The instance pointer is read by the resource
// service's download thread, hence atomic.
#include <string>

namespace kiln {

class NewUpdateManager {
 public:
  static NewUpdateManager* getInstance();
  static void releaseInstance();
  static bool hasInstance();
  // Builds the updater's list of local files.
  bool InitLocalFiles();

  // For the resource service's request and download threads.
  // True when the local copy of `name` matches the update set.
  bool CompareFileMD5(const std::string& name);
  // The content network's base URL (the temporary one while falling back).
  std::string GetCDNPath();
  std::string GetTempCDNPath();
  // The update set's digest of `name`; empty when unknown.
  std::string GetRemoteFileMD5(const std::string& name);
  // The update set's file_version of `name` ("0": no version directory).
  std::string GetRemoteFileVersion(const std::string& name);
  // Whether background downloading is enabled.
  bool CanDownload();
  // The next file of the download list that differs locally; empty when none.
  std::string GetDownloadFile();
  // KB/s for background downloads.
  int GetDownloadSpeed();
  // Checks the file saved at `path` against the update set; see the updater.
  bool RefreshLocalFileInfo(const std::string& path, bool advance);
  // Skips `name` in the download list as a failed file (it can never be
  // fetched: it would leave the "patchs" directory).
  void GiveUpDownloadFile(const std::string& name);
};

}  // namespace kiln
