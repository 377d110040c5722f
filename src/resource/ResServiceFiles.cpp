// The resource service's packages and the lookup order of every file read.
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>

#include "engine/core/Log.h"
#include "engine/io/FileUtils.h"
#include "resource/ResService.h"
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
  (void)name;
  (void)forText;
  if (size) *size = 0;
  return nullptr;
}

bool ResService::isFileExistInData(const std::string& name) {
  (void)name;
  return false;
}

bool ResService::OpenAssetsPak(const std::string& name) {
  (void)name;
  return IsAssetsPakOpen();
}

zp::IPackage* ResService::GetOrCreatePatchPak(const std::string& name) {
  (void)name;
  return patchPak_.load(std::memory_order_acquire);
}

bool ResService::OpenPatchPakIfExists(const std::string& name) {
  (void)name;
  return IsPatchPakOpen();
}

bool ResService::OpenExpansionPak(int index, const std::string& path) {
  (void)path;
  if (index < 0 || index > 1) return false;
  return expansionPak_[index].load(std::memory_order_acquire) != nullptr;
}

bool ResService::CheckPatchPak(const std::string& name) {
  (void)name;
  return IsPatchPakOpen();
}

bool ResService::readFromPatchWriteToDisk(const std::string& name) {
  (void)name;
  return false;
}

void ResService::closePackages() {}

}  // namespace kiln
