// kiln-particle: checks particle scripts with the engine's reader and
// rewrites them through its writer.
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "ParticleCheck.h"
#include "particle_system/ParticleDataManager.h"

namespace {

const char* kUsage =
    "usage: kiln-particle check [--strict] FILE...\n"
    "       kiln-particle format FILE [-o OUT]\n"
    "\n"
    "  check   parse each script; warn of unregistered types, unrecognised keys,\n"
    "          unknown dyn_type and dynamic text without a prefix (read as fixed 0);\n"
    "          list the techniques and the textures, meshes and child effects used.\n"
    "          Exits 1 when a file does not parse (--strict: also on warnings).\n"
    "  format  rewrite FILE (or write OUT) through the script writer; on failure\n"
    "          the input is left as it was.\n";

int run(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << kUsage;
    return 2;
  }
  const std::string command = argv[1];
  if (command == "--help" || command == "-h") {
    std::cout << kUsage;
    return 0;
  }
  if (command == "check") {
    bool strict = false;
    std::vector<std::string> files;
    for (int i = 2; i < argc; ++i) {
      if (std::strcmp(argv[i], "--strict") == 0) strict = true;
      else files.emplace_back(argv[i]);
    }
    if (files.empty()) {
      std::cerr << kUsage;
      return 2;
    }
    return kiln::particle_tool::checkFiles(files, strict, std::cout);
  }
  if (command == "format") {
    std::string input, output;
    for (int i = 2; i < argc; ++i) {
      if (std::strcmp(argv[i], "-o") == 0 && i + 1 < argc) output = argv[++i];
      else if (input.empty()) input = argv[i];
      else {
        std::cerr << kUsage;
        return 2;
      }
    }
    if (input.empty()) {
      std::cerr << kUsage;
      return 2;
    }
    return kiln::particle_tool::formatFile(input, output, std::cout);
  }
  std::cerr << "kiln-particle: unknown command '" << command << "'\n" << kUsage;
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  const int status = run(argc, argv);
  kiln::PurgeParticleDataMgr();
  return status;
}
