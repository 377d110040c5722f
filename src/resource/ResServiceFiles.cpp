// The resource service's packages and the lookup order of every file read.
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>

#include "engine/core/Log.h"
#include "engine/io/FileUtils.h"
#include "resource/ResService.h"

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

// A relative name that stays below its base directory: no empty, ".", ".."
// or drive components, no control characters; backslashes separate too.
bool isSafeRelativeName(const std::string& name) {
  if (name.empty() || name[0] == '/' || name[0] == '\\') return false;
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = name.find_first_of("/\\", start);
    if (end == std::string::npos) end = name.size();
    const std::string part = name.substr(start, end - start);
    if (part.empty() || part == "." || part == "..") return false;
    if (part.size() >= 2 && part[1] == ':') return false;
    for (unsigned char c : part)
      if (c < 0x20 || c == 0x7f) return false;
    start = end + 1;
  }
  return true;
}

}  // namespace

std::optional<std::string> ResService::patchsPathFor(const std::string& name) {
  const std::string& external = FileUtils::getInstance()->getExternalStoragePath();
  if (external.empty()) return std::nullopt;
  if (!isSafeRelativeName(name)) {
    log("unsafe path refused: %s (under %spatchs/)", name.c_str(), external.c_str());
    return std::nullopt;
  }
  std::string path = external + "patchs/" + name;
  for (char& c : path)
    if (c == '\\') c = '/';
  return path;
}

bool ResService::isFileInPatchs(const std::string& name) const {
  if (name.empty() || FileUtils::isAbsolutePath(name) || !isSafeRelativeName(name)) return false;
  std::optional<std::string> path = patchsPathFor(name);
  struct stat st{};
  return path && ::stat(path->c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

uint8_t* ResService::getFileDataFromFileSytem(const std::string& name, uint32_t* size, bool forText) {
  if (size) *size = 0;
  if (name.empty()) return nullptr;
  FileUtils* files = FileUtils::getInstance();
  // 1. An updated single file under "patchs/" wins over every package.
  if (!FileUtils::isAbsolutePath(name) && isSafeRelativeName(name)) {
    if (std::optional<std::string> path = patchsPathFor(name)) {
      Data bytes = files->readRawFile(*path);
      if (!bytes.isNull()) return copyOut(bytes, size);
    }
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
