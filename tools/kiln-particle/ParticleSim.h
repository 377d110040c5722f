#pragma once
// kiln-particle sim: runs a copy of an effect headless (no GL) on a fixed
// frame delta and writes one JSON line per frame, for content teams to see
// an effect's particle budget and where it ends.
#include <cstdint>
#include <iosfwd>
#include <string>

namespace kiln::particle_tool {

struct SimOptions {
  std::string file;
  double dt = 0;
  int64_t frames = 0;
  uint32_t seed = 0;
  bool cycle = false;     // keep cycling instead of playing once
  bool hasAt = false;     // place the effect node at `at`
  float at[3] = {0, 0, 0};
  bool particles = false; // list every active particle
};

// Reads the options after "sim"; false (with a reason in `error`) on a
// missing or malformed one.
bool parseSimOptions(int argc, char** argv, SimOptions& options, std::string& error);
// 0 after the last frame; 1 when the file cannot be read or parsed (the
// reader's message on `err`).
int runSim(const SimOptions& options, std::ostream& out, std::ostream& err);

}  // namespace kiln::particle_tool
