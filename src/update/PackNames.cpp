/*
 * Decides whether a pack job's digest, name and configuration URL are fit for a download, and
 * makes such texts printable for logs. isUsablePackJob runs its checks in order and stops at the
 * first failure, storing the reason when the caller asks for it. Pack names must pass a strict
 * list of permitted bytes, URL paths a looser test of each segment.
 */
#include "update/PackNames.h"

#include <cstdio>

#include "update/Md5.h"

namespace kiln {
namespace {

bool isNameByte(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
         c == '-';
}

bool isUrlSegment(std::string_view segment) {
  if (segment.empty() || segment == "." || segment == "..") return false;
  for (unsigned char c : segment) {
    if (c <= 0x20 || c == 0x7F || c == '?' || c == '#' || c == '%' || c == '\\') return false;
  }
  return true;
}

bool isUrlPath(std::string_view path) {
  size_t start = 0;
  for (;;) {
    const size_t end = path.find('/', start);
    // The piece after the last slash is tested too, so "a/b" passes, while "/a", "a//b" and "a/"
    // each yield an empty segment and fail.
    if (!isUrlSegment(path.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start)))
      return false;
    if (end == std::string_view::npos) return true;
    start = end + 1;
  }
}

bool isAbsoluteHttpUrl(std::string_view url) {
  if (url.compare(0, 7, "http://") != 0 && url.compare(0, 8, "https://") != 0) return false;
  for (unsigned char c : url)
    if (c <= 0x20 || c == 0x7F) return false;
  return true;
}

}  // namespace

bool isSafePackName(std::string_view name) {
  if (name.empty() || name.size() >= kPackTextCapacity || name == "." || name == "..") return false;
  for (unsigned char c : name)
    if (!isNameByte(c)) return false;
  return true;
}

bool isSafePackUrlPath(std::string_view path) { return path.size() < kPackTextCapacity && isUrlPath(path); }

bool isUsablePackJob(const DiffPackInfo& job, std::string* why) {
  auto refuse = [why](const char* reason) {
    if (why) *why = reason;
    return false;
  };
  // Comes first, so that the texts read below are known to end inside their fields.
  if (!packTextsTerminated(job.info)) return refuse("unterminated text");
  if (!isMd5Text(packText(job.info.md5))) return refuse("the digest is not 32 hexadecimal digits");
  const std::string_view name = packText(job.info.name);
  if (!isSafePackName(name)) {
    // A map pack's name is only part of its URL; its local file is named by
    // the map number.
    if (job.kind != PackKindMap || !isSafePackUrlPath(name)) return refuse("the name is not a plain path segment");
  }
  if (job.kind == PackKindConfig) {
    // An absolute http(s) URL, or a path under the remote base.
    const std::string_view url = job.configUrl();
    if (!isAbsoluteHttpUrl(url) && (url.empty() || !isUrlPath(url)))
      return refuse("the configuration URL is neither http(s) nor a plain path");
  }
  return true;
}

std::string printablePackText(std::string_view text) {
  std::string out;
  for (unsigned char c : text) {
    // The backslash is escaped as well, so a newline byte, written as \x0A, cannot be confused
    // with those four characters in the text itself. Bytes from 0x80 up pass unchanged, which
    // keeps UTF-8 readable.
    if (c < 0x20 || c == 0x7F || c == '\\') {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

}  // namespace kiln
