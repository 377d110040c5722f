#pragma once
// What the resource service asks of the file-level updater: which local
// files are out of date, where the content network is, each file's digest
// and version, and the list of files to fetch in the background. The
// default source forwards to NewUpdateManager; tests put their own in.
//
// Called from the main thread (CompareFileMD5) and from the download
// thread (everything else).
#include <memory>
#include <string>

namespace kiln {

class UpdateFileSource {
 public:
  virtual ~UpdateFileSource() = default;
  // True when the local copy of `name` matches the update set.
  virtual bool CompareFileMD5(const std::string& name) = 0;
  virtual std::string GetCDNPath() = 0;
  // The update set's digest text for `name` ("" when unknown).
  virtual std::string GetRemoteFileMD5(const std::string& name) = 0;
  // Its file_version; "0" puts no version directory in the URL.
  virtual std::string GetRemoteFileVersion(const std::string& name) = 0;
  virtual bool CanDownload() = 0;
  // The next file to fetch in the background; "" when none is left.
  virtual std::string GetDownloadFile() = 0;
  virtual int GetDownloadSpeed() = 0;
  // Checks the file at `path` against the update set and records it; false
  // asks for another attempt (from the fallback network).
  virtual bool RefreshLocalFileInfo(const std::string& path, bool advance) = 0;
  // A name of the download list that can never be fetched (it would leave
  // the "patchs/" directory): skip it as a failed file.
  virtual void GiveUpDownloadFile(const std::string& name) = 0;
  // A background transfer of `name` failed (no body to check): the updater
  // counts it like a wrong digest, so a file that cannot be had is given
  // up in the end instead of holding the list.
  virtual void DownloadFileFailed(const std::string& name) { (void)name; }
};

// Forwards to NewUpdateManager while it exists, holding it for the length
// of each call (releasing it waits); without it every file counts as
// current and nothing is listed.
std::shared_ptr<UpdateFileSource> makeNewUpdateManagerSource();

}  // namespace kiln
