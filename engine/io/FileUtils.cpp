/*
 * Turns file names into disk paths and reads whole files, with hooks that can take over. A named
 * read goes to the read hook when one is installed; otherwise fullPathForFilename picks a path and
 * readRawFile loads it and runs the raw filter. Roots and search paths are stored with a trailing
 * slash, so lookups join strings directly, and they must be set before relative names are
 * resolved.
 */
#include "engine/io/FileUtils.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "engine/app/AndroidHost.h"

namespace kiln {
namespace {
FileUtils* g_fileUtils = nullptr;

// An empty path stays empty: turning it into "/" would make an unset directory mean the filesystem
// root.
std::string withSlash(const std::string& path) {
  if (path.empty() || path.back() == '/') return path;
  return path + "/";
}
}  // namespace

FileUtils* FileUtils::getInstance() {
  if (!g_fileUtils) g_fileUtils = new FileUtils;
  return g_fileUtils;
}

void FileUtils::destroyInstance() {
  delete g_fileUtils;
  g_fileUtils = nullptr;
}

void FileUtils::setDefaultResourceRootPath(const std::string& path) { defaultRoot_ = withSlash(path); }

void FileUtils::setSearchPaths(const std::vector<std::string>& paths) {
  searchPaths_.clear();
  for (const auto& p : paths) searchPaths_.push_back(withSlash(p));
}

void FileUtils::addSearchPath(const std::string& path, bool front) {
  std::string p = withSlash(path);
  if (front) {
    searchPaths_.insert(searchPaths_.begin(), p);
  } else {
    searchPaths_.push_back(p);
  }
}

void FileUtils::setWritablePath(const std::string& path) { writablePath_ = withSlash(path); }

void FileUtils::setExternalStoragePath(const std::string& path) {
  std::lock_guard<std::mutex> lock(externalMutex_);
  externalPath_ = withSlash(path);
}

const std::string& FileUtils::getExternalStoragePath() const {
  std::lock_guard<std::mutex> lock(externalMutex_);
  if (externalPath_.empty() && !externalAsked_) {
    // Marked before the call so that an empty answer is remembered too and the platform is not
    // asked again. The lock is held throughout, so two threads cannot both ask.
    externalAsked_ = true;
    const std::string path = androidHost()->getAbsolutePathOnExternalStorage();
    if (!path.empty()) externalPath_ = path + "/";
  }
  return externalPath_;
}

std::string FileUtils::fullPathForFilename(const std::string& name) const {
  if (name.empty()) return {};
  struct stat st{};
  auto asIs = [&] { return stat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode) ? name : std::string(); };
  if (isAbsolutePath(name)) return asIs();
  // A name made from a relative root (root + "Version.xml") is already
  // resolved: prefixing it again would look for root/root/name.
  auto startsWith = [&](const std::string& root) { return !root.empty() && name.compare(0, root.size(), root) == 0; };
  if (startsWith(defaultRoot_)) return asIs();
  for (const auto& dir : searchPaths_)
    if (startsWith(isAbsolutePath(dir) ? dir : defaultRoot_ + dir)) return asIs();
  // The first regular file wins, in search path order. With root "assets/", search path "ui/" and
  // name "a.png" this tries "assets/ui/a.png", then "assets/a.png" below.
  for (const auto& dir : searchPaths_) {
    std::string candidate = isAbsolutePath(dir) ? dir + name : defaultRoot_ + dir + name;
    if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return candidate;
  }
  std::string candidate = defaultRoot_ + name;
  if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return candidate;
  return {};
}

Data FileUtils::getDataFromFile(const std::string& name) {
  if (readHook_) {
    Data out;
    readHook_(name, out);
    return out;
  }
  return getDataFromDisk(name);
}

std::string FileUtils::getStringFromFile(const std::string& name) {
  Data d = getDataFromFile(name);
  return std::string(d.view());
}

Data FileUtils::getDataFromDisk(const std::string& name) { return readRawFile(fullPathForFilename(name)); }

Data FileUtils::readRawFile(const std::string& fullPath) {
  Data out;
  if (fullPath.empty()) return out;
  FILE* f = std::fopen(fullPath.c_str(), "rb");
  if (!f) return out;
  std::vector<uint8_t> bytes;
  uint8_t buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.insert(bytes.end(), buffer, buffer + n);
  // fread returns 0 both at the end of the file and on an error; ferror tells them apart, and a
  // partly read file is dropped rather than returned short.
  const bool failed = std::ferror(f) != 0;
  std::fclose(f);
  if (failed) return out;
  out.fastSet(std::move(bytes));
  if (rawFilter_) rawFilter_(out);
  return out;
}

bool FileUtils::isFileExist(const std::string& name) const {
  // Only a yes from the hook is final; after a no the disk still decides.
  if (existHook_ && existHook_(name)) return true;
  return isFileExistOnDisk(name);
}

bool FileUtils::isFileExistOnDisk(const std::string& name) const { return !fullPathForFilename(name).empty(); }

bool FileUtils::isDirectoryExist(const std::string& path) const {
  struct stat st{};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool FileUtils::createDirectory(const std::string& path) const {
  if (path.empty()) return false;
  std::string partial;
  size_t pos = 0;
  while (pos != std::string::npos) {
    // Searching from pos + 1 steps over a leading slash: "/a/b" makes "/a", then "/a/b" once find
    // returns npos and substr takes the whole path.
    pos = path.find('/', pos + 1);
    partial = path.substr(0, pos);
    if (partial.empty()) continue;
    if (mkdir(partial.c_str(), 0755) != 0 && errno != EEXIST) return false;
  }
  // EEXIST also covers a plain file of that name, so this confirms that a directory is there.
  return isDirectoryExist(path);
}

bool FileUtils::removeFile(const std::string& path) const { return ::unlink(path.c_str()) == 0; }

// The path is used as given, without the search paths; -1 marks a failure because 0 is a valid
// size.
int64_t FileUtils::getFileSize(const std::string& path) const {
  struct stat st{};
  if (stat(path.c_str(), &st) != 0) return -1;
  return static_cast<int64_t>(st.st_size);
}

}  // namespace kiln
