// Rich label markup from arbitrary bytes: the parse ends, every text is a
// piece of the input in order, and valid UTF-8 input gives valid UTF-8 texts.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "ui/MiniHtmlParser.h"

namespace {
bool validUtf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > s.size()) return false;
    for (size_t k = 1; k < n; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    i += n;
  }
  return true;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static kiln::MiniHtmlParser* parser = new kiln::MiniHtmlParser;
  std::string_view in(reinterpret_cast<const char*>(data), size);
  const auto& segs = parser->parse(in);
  bool utf8 = validUtf8(in);
  size_t pos = 0;
  for (const auto& s : segs) {
    if (s.lineBreak) continue;
    size_t at = in.find(s.text, pos);
    if (at == std::string_view::npos) abort();
    pos = at + s.text.size();
    if (utf8 && !validUtf8(s.text)) abort();
    if (s.tagCount > kiln::MiniHtmlParser::kMaxDepth) abort();
  }
  return 0;
}
