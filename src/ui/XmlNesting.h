#pragma once
// rapidxml recurses once per element level, so a hostile document nested
// deep enough would use up the stack. The documents of the UI (layouts and
// style files) are checked first: tag opens minus closes, counted roughly,
// must stay within the limit.
#include <cstddef>

namespace kiln {

constexpr int kMaxXmlParseDepth = 4096;

inline bool xmlNestingWithinLimit(const char* text, size_t length, int maxDepth = kMaxXmlParseDepth) {
  int depth = 0;
  for (size_t i = 0; i + 1 < length; ++i) {
    if (text[i] == '<') {
      const char c = text[i + 1];
      if (c == '/') --depth;
      else if (c != '!' && c != '?' && ++depth > maxDepth) return false;
    } else if (text[i] == '/' && text[i + 1] == '>') {
      --depth;
    }
  }
  return true;
}

}  // namespace kiln
