#include "update/UpdateFileNames.h"

#include <strings.h>

#include "engine/core/Log.h"
#include "update/SafePath.h"

namespace kiln {
namespace {

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && strncasecmp(text.data(), prefix.data(), prefix.size()) == 0;
}

bool endsWithNoCase(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() &&
         strncasecmp(text.data() + text.size() - suffix.size(), suffix.data(), suffix.size()) == 0;
}

}  // namespace

bool isReservedUpdateName(std::string_view name) {
  // The databases live at the top of "patchs/", with their journals and the
  // copies a repair moves aside beside them.
  if (name.find('/') == std::string_view::npos &&
      (startsWithNoCase(name, "CurrentVersion.file") || startsWithNoCase(name, "RemoteVersion.file"))) {
    return true;
  }
  if (endsWithNoCase(name, kPartialDownloadSuffix)) return true;
  // The temporary files of atomic saves.
  const size_t slash = name.rfind('/');
  const std::string_view last = slash == std::string_view::npos ? name : name.substr(slash + 1);
  return startsWithNoCase(last, ".save-");
}

bool isUsableUpdateName(std::string_view name) {
  // Only names that need no rewriting: the name in the database, the path
  // on disk and the path the resource service derives from it stay one.
  std::optional<std::string> normalised = normalizeSafeRelativePath(name);
  return normalised && *normalised == name && !isReservedUpdateName(name);
}

std::optional<std::string> updateFilePath(const std::string& patchsDir, std::string_view name) {
  if (!isUsableUpdateName(name)) {
    std::optional<std::string> joined = safeJoinPath(patchsDir, name);  // logs an unsafe name
    if (joined) log("NewUpdateManager: file name refused: %s", std::string(name).c_str());
    return std::nullopt;
  }
  return patchsDir + std::string(name);
}

}  // namespace kiln
