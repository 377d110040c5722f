// kiln-particle: checks particle scripts with the engine's reader and
// rewrites them through its writer.
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "ParticleCheck.h"
#include "ParticleSim.h"
#include "particle_system/ParticleDataManager.h"

namespace {

// Printed whole, on request and after a usage error. The sim part restates what parseSimOptions
// and runSim do, so a change to an option or an exit status there needs one here too.
const char* kUsage =
    "usage: kiln-particle check [--strict] FILE...\n"
    "       kiln-particle format FILE [-o OUT]\n"
    "       kiln-particle sim FILE --dt S --frames N [--seed K] [--cycle] [--at X,Y,Z] [--particles]\n"
    "\n"
    "  check   parse each script; warn of unregistered types, unrecognised keys,\n"
    "          unknown dyn_type and dynamic text without a prefix (read as fixed 0);\n"
    "          list the techniques and the textures, meshes and child effects used.\n"
    "          Exits 1 when a file does not parse (--strict: also on warnings).\n"
    "  format  rewrite FILE (or write OUT) through the script writer; on failure\n"
    "          the input is left as it was.\n"
    "  sim     run a copy of the effect headless (no GL) for N frames of S seconds,\n"
    "          the particle generator seeded with K (default 0); the copy plays once\n"
    "          unless --cycle; --at places the effect node (world-space techniques\n"
    "          emit there). One JSON line per frame, positions as stored:\n"
    "          {\"frame\",\"elapsed\",\"ended\",\"techniques\":[{\"name\",\"active\"\n"
    "          (the number of active particles), with --particles \"particles\":\n"
    "          [{\"type\",\"pos\",\"dir\",\"ttl\",\"colour\",\"size\",\"rot\",\"uv\"}]}]}.\n"
    "          A renderer type not registered runs as the renderer base, and a\n"
    "          technique without a renderer does not update (both said on stderr).\n"
    "          Exits 2 on a missing or malformed option, 1 when FILE cannot be read\n"
    "          or parsed.\n"
    "\n"
    "Key names of our own (older scripts reach these keys by their hash only):\n"
    "  Emitter:    cycle_start, cycle_end (one end of cycle_time), color (start_color\n"
    "              and end_color at once)\n"
    "  Box:        box_width, box_height, box_depth (one side of size)\n"
    "  Circle:     circle_radius (circle_x_radius and circle_z_radius at once)\n"
    "  Randomiser: max_deviation_x, max_deviation_y, max_deviation_z\n";

// Kept apart from main so that each early return still passes through the purge there. Usage
// errors give 2, and the status of a command is returned as it is. Help that was asked for goes to
// standard output with 0; help shown for a mistake goes to standard error.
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
    // --strict may stand anywhere among the files; every other argument is taken as a file name,
    // with a leading dash or not.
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
      // -o counts only with a name after it. In "format a.xml -o" the input is already set, so the
      // lone -o falls to the last branch and ends in the usage text.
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
  if (command == "sim") {
    kiln::particle_tool::SimOptions options;
    std::string error;
    // Skips the program name and the command. argc is at least 2 here because of the check at the
    // top, so the count cannot go negative.
    if (!kiln::particle_tool::parseSimOptions(argc - 2, argv + 2, options, error)) {
      std::cerr << "kiln-particle sim: " << error << "\n" << kUsage;
      return 2;
    }
    return kiln::particle_tool::runSim(options, std::cout, std::cerr);
  }
  std::cerr << "kiln-particle: unknown command '" << command << "'\n" << kUsage;
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  // The purge waits until run has returned, so the effect and the autorelease pool of a simulation
  // are gone before the shared manager is.
  const int status = run(argc, argv);
  kiln::PurgeParticleDataMgr();
  return status;
}
