#pragma once
// Names from the downloaded version database become paths under the
// "patchs" directory only through updateFilePath: the name must be a safe
// relative path (SafePath.h) and none of the updater's own files there (the
// two databases with their journals, and its partial downloads), which a
// listed file would otherwise overwrite. Android's external storage ignores
// case, so the reserved names are compared without it.
#include <optional>
#include <string>
#include <string_view>

namespace kiln {

// The suffix of a download in progress; it is renamed over the file once
// its digest matches.
inline constexpr std::string_view kPartialDownloadSuffix = ".kiln-part";

// True for a (normalised) name the updater keeps for itself.
bool isReservedUpdateName(std::string_view name);

// patchsDir (ending in "/") + the normalised name, or nullopt with a log
// line for an unsafe or reserved name.
std::optional<std::string> updateFilePath(const std::string& patchsDir, std::string_view name);

// The same check without the log line.
bool isUsableUpdateName(std::string_view name);

}  // namespace kiln
