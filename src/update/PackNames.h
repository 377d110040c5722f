#pragma once
// Which pack names and digests from the remote list (or a script) a pack
// job may carry. A name becomes part of a local path ("patchs/<name>.data")
// and of the download URL, so it must be one plain path segment; a map
// pack's name only goes into the URL and may have several segments.
#include <string>
#include <string_view>

#include "update/PackInfo.h"

namespace kiln {

// Non-empty, at most 63 bytes of [A-Za-z0-9._-], and not "." or "..".
bool isSafePackName(std::string_view name);
// "/"-separated segments for a URL path: no empty, "." or ".." segment, no
// leading "/", and no "?", "#", "%", "\", space or control bytes.
bool isSafePackUrlPath(std::string_view path);
// Whether the job may be downloaded: a usable digest (32 hexadecimal
// digits), a safe name (a URL path for map packs) and, for configuration
// packs, an http(s) URL without control bytes or a plain path. False with the reason in *why.
bool isUsablePackJob(const DiffPackInfo& job, std::string* why = nullptr);
// The name as it may appear in a log line (control bytes written as \xNN).
std::string printablePackText(std::string_view text);

}  // namespace kiln
