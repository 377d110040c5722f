// The layout fuzz entry over many seeded mutations of real documents, so the
// sanitizer trees exercise the parser and the walk even where the libFuzzer
// tree is not built.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "support/TestSupport.h"
#include "ui/ControlFactoryManager.h"
#include "ui/ControlPropertyManager.h"

// Hands 20000 mutated layout documents to the fuzz entry point inside an ordinary test. Each round
// copies one of three seed documents, applies one to eight random edits and passes the bytes on.
// The result is not examined, so a failure shows as a crash or a sanitizer report. The generator
// starts from a fixed number, so a failing run can be repeated.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace kiln {
namespace {

TEST(LayoutMutation, SeededMutationsStaySafe) {
  std::vector<std::string> seeds = {
      test::readFile(KILN_UI_CORPUS "/title.xml"),
      "<L><W Type=\"ControlButton\" Name=\"b\"><P Name=\"StateNormalTitle\" Value=\"x\"/>"
      "<P Name=\"Dimensions\" Value=\"{1e40, nan}\"/><W Type=\"ControlScrollView\" Name=\"t\">"
      "<P Name=\"CellNum\" Value=\"-5\"/><P Name=\"CellSize\" Value=\"{10, 10}\"/><W Type=\"LabelTTF\" Name=\"l\">"
      "<P Name=\"String\" Value=\"\xE4\xBD\xA0\"/><P Name=\"FontSize\" Value=\"9999\"/></W></W></W></L>",
      "<L><W Type=\"Slider\" Name=\"s\"/><W Type=\"ControlSlider\" Name=\"s2\"><P Name=\"Value\" Value=\"inf\"/></W>"
      "<W Type=\"EditBox\" Name=\"e\"><P Name=\"MaxLength\" Value=\"1\"/><P Name=\"Text\" Value=\"\xC3\xA9z\"/></W></L>",
  };
  // An unreadable corpus file would otherwise go unnoticed, as the rounds that pick an empty seed
  // make no edits.
  ASSERT_FALSE(seeds[0].empty());
  std::mt19937 rng(20270102);
  const char* tokens[] = {"<W Type=\"Node\" Name=\"n\">", "</W>", "<P Name=\"Position\" Value=\"{1,2}\"/>",
                          "&amp;", "&#x41;", "<![CDATA[x]]>", "<!-- c -->", "\xEF\xBB\xBF", "<S Name=\"a\"/>"};
  test::LogCapture quiet;
  for (int i = 0; i < 20000; ++i) {
    std::string s = seeds[rng() % seeds.size()];
    const int edits = 1 + static_cast<int>(rng() % 8);
    // Stops once an erase has emptied the string, because the remainder by a size of 0 below is
    // undefined.
    for (int e = 0; e < edits && !s.empty(); ++e) {
      const size_t at = rng() % s.size();
      switch (rng() % 4) {
        case 0: s[at] = static_cast<char>(rng() & 0xFF); break;
        // May reach past the end; erase then removes only what is left.
        case 1: s.erase(at, 1 + rng() % 16); break;
        case 2: s.insert(at, tokens[rng() % (sizeof tokens / sizeof *tokens)]); break;
        // Inserts a copy of up to 63 bytes of the document itself, which can repeat names or
        // unbalance tags.
        default: s.insert(at, s.substr(rng() % s.size(), rng() % 64)); break;
      }
    }
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(s.data()), s.size());
  }
  ControlPropertyManager::releaseInstance();
  ControlFactoryManager::releaseInstance();
}

}  // namespace
}  // namespace kiln
