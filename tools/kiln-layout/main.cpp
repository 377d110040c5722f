// kiln-layout: the layout framework's property vocabulary, checks of layout
// documents and re-saving them with their non-default values.
//   kiln-layout props [TYPE]      every property of every (or one) GUI type
//   kiln-layout check FILE...     what loading each document skips, and why (style
//                                 files first: what of theirs never applies)
//   kiln-layout save FILE OUT     the document rebuilt, non-default saved values only
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "LayoutTool.h"
#include "engine/core/AutoreleasePool.h"
#include "engine/core/Log.h"
#include "engine/text/FontMetrics.h"
#include "ui/ControlFactoryManager.h"
#include "ui/ControlPropertyManager.h"
#include "ui/StyleManager.h"

namespace {

bool readAll(const char* path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  s << in.rdbuf();
  out = s.str();
  return true;
}

int usage() {
  std::fprintf(stderr,
               "usage: kiln-layout props [TYPE]\n"
               "       kiln-layout check FILE...\n"
               "       kiln-layout save FILE OUT\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  const std::string cmd = argv[1];
  kiln::AutoreleasePool pool;
  kiln::FontMetrics::getInstance()->setFixedMetrics(true);
  int rc = 0;
  if (cmd == "props" && argc <= 3) {
    int type = 0;
    if (argc == 3) {
      char* end = nullptr;
      type = static_cast<int>(std::strtol(argv[2], &end, 10));
      if (!end || *end || type <= 0) {
        type = kiln::ControlFactoryManager::shareControlFactoryMgr()->getTypeByName(argv[2]);
        if (!type) {
          std::fprintf(stderr, "kiln-layout: no GUI type '%s'\n", argv[2]);
          return 2;
        }
      }
    }
    std::fputs(kiln::layouttool::props(type).c_str(), stdout);
  } else if (cmd == "check" && argc >= 3) {
    // Style files first (in the order given), so the layouts see their styles.
    std::map<std::string, std::string> defined;
    for (int pass = 0; pass < 2; ++pass)
    for (int i = 2; i < argc; ++i) {
      std::string text, report;
      if (!readAll(argv[i], text)) {
        if (pass == 1) continue;
        std::fprintf(stderr, "kiln-layout: cannot read %s\n", argv[i]);
        rc = 1;
        continue;
      }
      const bool styles = kiln::layouttool::isStyleDocument(text);
      if (styles != (pass == 0)) continue;
      if (!(styles ? kiln::layouttool::checkStyles(argv[i], text, defined, report)
                   : kiln::layouttool::check(argv[i], text, report)))
        rc = 1;
      std::fputs(report.empty() ? (std::string(argv[i]) + ": nothing skipped\n").c_str() : report.c_str(), stdout);
    }
  } else if (cmd == "save" && argc == 4) {
    std::string text, out;
    if (!readAll(argv[2], text)) {
      std::fprintf(stderr, "kiln-layout: cannot read %s\n", argv[2]);
      return 1;
    }
    if (!kiln::layouttool::save(text, out)) {
      std::fprintf(stderr, "kiln-layout: %s does not parse\n", argv[2]);
      return 1;
    }
    std::ofstream o(argv[3], std::ios::binary);
    o << out;
    if (!o) {
      std::fprintf(stderr, "kiln-layout: cannot write %s\n", argv[3]);
      return 1;
    }
  } else {
    return usage();
  }
  pool.clear();
  kiln::StyleManager::releaseInstance();
  kiln::ControlPropertyManager::releaseInstance();
  kiln::ControlFactoryManager::releaseInstance();
  kiln::FontMetrics::destroyInstance();
  return rc;
}
