// The resource service's packages and the lookup order of every file read.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/core/Log.h"
#include "engine/io/FileUtils.h"
#include "resource/CompressedData.h"
#include "resource/Package.h"
#include "resource/ResService.h"
#include "update/PathTool.h"
#include "update/SafePath.h"

namespace kiln {
namespace {

uint8_t* copyOut(const Data& bytes, uint32_t* size) {
  const size_t n = bytes.getSize();
  auto* out = static_cast<uint8_t*>(std::malloc(n + 1));
  if (!out) return nullptr;
  if (n) std::memcpy(out, bytes.getBytes(), n);
  out[n] = 0;
  if (size) *size = static_cast<uint32_t>(n);
  return out;
}

}  // namespace

std::optional<std::string> ResService::patchsPathFor(const std::string& name) {
  const std::string& external = FileUtils::getInstance()->getExternalStoragePath();
  if (external.empty()) return std::nullopt;
  return safeJoinPath(external + "patchs", name);
}

namespace {
// The "patchs/" copy a read looks at first; quietly none for absolute or
// climbing names, which the later lookup steps resolve as the engine does.
std::optional<std::string> patchsCandidate(const std::string& name) {
  if (name.empty() || FileUtils::isAbsolutePath(name)) return std::nullopt;
  std::optional<std::string> relative = normalizeSafeRelativePath(name);
  const std::string& external = FileUtils::getInstance()->getExternalStoragePath();
  if (!relative || external.empty()) return std::nullopt;
  return external + "patchs/" + *relative;
}
}  // namespace

bool ResService::isFileInPatchs(const std::string& name) const {
  std::optional<std::string> path = patchsCandidate(name);
  struct stat st{};
  return path && ::stat(path->c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

uint8_t* ResService::getFileDataFromFileSytem(const std::string& name, uint32_t* size, bool forText) {
  if (size) *size = 0;
  if (name.empty()) return nullptr;
  FileUtils* files = FileUtils::getInstance();
  // 1. An updated single file under "patchs/" wins over every package.
  if (std::optional<std::string> path = patchsCandidate(name)) {
    Data bytes = files->readRawFile(*path);
    if (!bytes.isNull()) return copyOut(bytes, size);
  }
  // 2, 3. The patch package, then the assets package.
  if (uint8_t* bytes = getFileDataFromPatch(name, size, forText)) return bytes;
  // 4. The search paths and the application package directory.
  Data bytes = files->readRawFile(files->fullPathForFilename(name));
  if (!bytes.isNull()) return copyOut(bytes, size);
  return nullptr;
}

uint8_t* ResService::getFileDataFromPatch(const std::string& name, uint32_t* size, bool forText) {
  (void)forText;  // every buffer carries a terminating zero
  if (size) *size = 0;
  if (name.empty()) return nullptr;
  for (std::atomic<zp::IPackage*>* slot : {&patchPak_, &assetsPak_, &expansionPak_[0], &expansionPak_[1]}) {
    zp::IPackage* package = slot->load(std::memory_order_acquire);
    if (!package) continue;
    uint32_t length = 0;
    uint8_t* bytes = package->readFile(name.c_str(), &length, true);
    if (!bytes) continue;
    // Entries may themselves be wrapped data files; a corrupt one counts as
    // absent, so that the next package's copy is used.
    Data inflated;
    if (!getRealFileData(bytes, length, inflated)) {
      if (size) *size = length;
      return bytes;
    }
    std::free(bytes);
    if (!inflated.isNull()) return copyOut(inflated, size);
  }
  return nullptr;
}

bool ResService::isFileExistInData(const std::string& name) {
  if (name.empty()) return false;
  zp::IPackage* patch = patchPak_.load(std::memory_order_acquire);
  if (patch && patch->hasFile(name.c_str())) return true;
  zp::IPackage* assets = assetsPak_.load(std::memory_order_acquire);
  return assets && assets->hasFile(name.c_str());
}

bool ResService::OpenAssetsPak(const std::string& name) {
  FileUtils* files = FileUtils::getInstance();
  const std::string& root = files->getDefaultResourceRootPath();
  log("Default assets dir: %s", root.c_str());
  std::lock_guard<std::mutex> lock(packageOpenMutex_);
  if (IsAssetsPakOpen()) return true;
  const std::string path = root + name;
  Data bytes = files->readRawFile(path);
  if (bytes.isNull()) {
    log("read assets failed");
    return false;
  }
  zp::IPackage* package = zp::openStream(bytes.getBytes(), bytes.getSize(), zp::OPEN_READONLY);
  if (!package) {
    log("read assets failed: %s is not a valid package", path.c_str());
    return false;
  }
  assetsPak_.store(package, std::memory_order_release);
  log("read assets _assets_pak: %s", path.c_str());
  return true;
}

std::optional<std::string> ResService::externalPathFor(const std::string& name) {
  const std::string& external = FileUtils::getInstance()->getExternalStoragePath();
  if (external.empty()) {
    log("ResService: no external data directory for %s", name.c_str());
    return std::nullopt;
  }
  return safeJoinPath(external, name);
}

zp::IPackage* ResService::GetOrCreatePatchPak(const std::string& name) {
  if (zp::IPackage* open = patchPak_.load(std::memory_order_acquire)) return open;
  std::lock_guard<std::mutex> lock(packageOpenMutex_);
  if (zp::IPackage* open = patchPak_.load(std::memory_order_acquire)) return open;
  std::optional<std::string> path = externalPathFor(name);
  if (!path) return nullptr;
  zp::IPackage* package = nullptr;
  if (PathTool::IsFileExsit(*path)) {
    zp::OpenError why;
    package = zp::open(path->c_str(), 0, &why);
    if (!package && why.kind != zp::OpenError::NotValid) {
      // Busy (another writer holds it) or unreadable is not corrupt: keep it
      // where it is, with its patches.
      log("ResService: patch package %s cannot be opened now: %s", path->c_str(),
          why.kind == zp::OpenError::InUse ? "package in use" : std::strerror(why.code));
      return nullptr;
    }
    if (!package) {
      // Creating over it would wipe whatever it still holds; keep it aside
      // and say that the patches it carried are gone.
      const std::string aside = *path + ".corrupt";
      std::rename(path->c_str(), aside.c_str());
      patchLevelLost_.store(true, std::memory_order_release);
      log("ResService: patch package %s cannot be opened; kept as %s; patch level lost", path->c_str(),
          aside.c_str());
    }
  }
  if (!package) {
    PathTool::CreateDirectoryInDisk(PathTool::GetParentPath(*path));
    package = zp::create(path->c_str(), kPatchChunkSize, 0);
    if (!package) log("ResService: cannot create the patch package %s", path->c_str());
  }
  patchPak_.store(package, std::memory_order_release);
  return package;
}

bool ResService::OpenPatchPakIfExists(const std::string& name) {
  if (IsPatchPakOpen()) return true;
  std::lock_guard<std::mutex> lock(packageOpenMutex_);
  if (IsPatchPakOpen()) return true;
  std::optional<std::string> path = externalPathFor(name);
  if (!path || !PathTool::IsFileExsit(*path)) return false;
  zp::IPackage* package = zp::open(path->c_str(), 0);
  if (!package) {
    log("ResService: patch package %s cannot be opened; the packaged files are used", path->c_str());
    return false;
  }
  patchPak_.store(package, std::memory_order_release);
  log("ResService: patch package %s", path->c_str());
  return true;
}

bool ResService::OpenExpansionPak(int index, const std::string& path) {
  if (index < 0 || index > 1) return false;
  std::lock_guard<std::mutex> lock(packageOpenMutex_);
  std::atomic<zp::IPackage*>& slot = expansionPak_[index];
  if (!path.empty()) {
    if (zp::IPackage* current = slot.load(std::memory_order_acquire)) {
      // The loader may be reading it: a package is closed only at the end.
      log("ResService: expansion package %d already holds %s", index, current->packageFilename());
    } else if (zp::IPackage* package = zp::open(path.c_str(), zp::OPEN_READONLY | zp::OPEN_NO_FILENAME)) {
      slot.store(package, std::memory_order_release);
    } else {
      log("ResService: cannot open the expansion package %s", path.c_str());
    }
  }
  return slot.load(std::memory_order_acquire) != nullptr;
}

bool ResService::CheckPatchPak(const std::string& name) {
  if (IsPatchPakOpen()) return true;
  std::optional<std::string> target = externalPathFor(name);
  if (!target) return false;
  FileUtils* files = FileUtils::getInstance();
  if (!PathTool::IsFileExsit(*target)) {
    Data packaged = files->readRawFile(files->getDefaultResourceRootPath() + name);
    if (packaged.isNull()) return false;
    // Only when there is no external copy yet: an existing one holds the
    // patches applied since, and is never overwritten by the packaged one.
    if (!PathTool::CopyFileToTarget(packaged.getBytes(), packaged.getSize(), *target)) {
      setWriteError(true, "CheckPatchPak");
      return false;
    }
  }
  std::lock_guard<std::mutex> lock(packageOpenMutex_);
  if (IsPatchPakOpen()) return true;
  zp::IPackage* package = zp::open(target->c_str(), 0);
  if (!package) {
    log("ResService: patch package %s cannot be opened", target->c_str());
    return false;
  }
  patchPak_.store(package, std::memory_order_release);
  return true;
}

bool ResService::readFromPatchWriteToDisk(const std::string& name) {
  {
    std::lock_guard<std::mutex> lock(extractedMutex_);
    if (extracted_.count(name)) return true;
  }
  // The external data directory: this build has no OBB directory.
  std::optional<std::string> target = externalPathFor(name);
  if (!target) return false;
  uint32_t size = 0;
  uint8_t* bytes = getFileDataFromPatch(name, &size, false);
  if (!bytes) return false;
  // Atomic: a file that exists is a whole one, so "keep an existing file"
  // never keeps half of an interrupted write.
  const bool saved = PathTool::SaveDataToFileNoExist(*target, bytes, size);
  std::free(bytes);
  if (!saved) {
    log("ResService: cannot write %s", target->c_str());
    return false;
  }
  log("ApplicationProtocol::Platform::OS_ANDROI : path %s", target->c_str());
  std::lock_guard<std::mutex> lock(extractedMutex_);
  extracted_.insert(name);
  return true;
}

void ResService::closePackages() {
  for (std::atomic<zp::IPackage*>* slot : {&patchPak_, &assetsPak_, &expansionPak_[0], &expansionPak_[1]}) {
    if (zp::IPackage* package = slot->exchange(nullptr)) zp::close(package);
  }
}

}  // namespace kiln
