// The style fuzz entry over seeded mutations of a style file, so the
// sanitizer trees exercise the parser, the ordered insert and applying
// (cycles included) even where the libFuzzer tree is not built.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

#include "support/TestSupport.h"
#include "ui/ControlFactoryManager.h"
#include "ui/ControlPropertyManager.h"
#include "ui/StyleManager.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace kiln {
namespace {

TEST(StyleMutation, SeededMutationsStaySafe) {
  const std::string seed = test::readFile(KILN_STYLE_CORPUS "/styles.xml");
  ASSERT_FALSE(seed.empty());
  std::mt19937 rng(20270102);
  const char* tokens[] = {"<Style CtrlName=\"Control\" StyleName=\"A\">", "</Style>",
                          "<Property Name=\"Style\" Value=\"A\"/>", "<Property Name=\"Opacity\" Value=\"-9e99\"/>",
                          "&amp;", "&#x41;", "<!-- c -->", "\xEF\xBB\xBF"};
  test::LogCapture quiet;
  for (int i = 0; i < 5000; ++i) {
    std::string s = seed;
    const int edits = 1 + static_cast<int>(rng() % 8);
    for (int e = 0; e < edits && !s.empty(); ++e) {
      const size_t at = rng() % s.size();
      switch (rng() % 4) {
        case 0: s[at] = static_cast<char>(rng() & 0xFF); break;
        case 1: s.erase(at, 1 + rng() % 16); break;
        case 2: s.insert(at, tokens[rng() % (sizeof tokens / sizeof *tokens)]); break;
        default: s.insert(at, s.substr(rng() % s.size(), rng() % 64)); break;
      }
    }
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(s.data()), s.size());
  }
  StyleManager::releaseInstance();
  ControlPropertyManager::releaseInstance();
  ControlFactoryManager::releaseInstance();
}

}  // namespace
}  // namespace kiln
