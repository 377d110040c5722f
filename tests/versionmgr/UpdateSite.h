#pragma once
// Test update sites made by tools/update-server from content trees, and an
// engine fixture that runs the update driver script (scripts/update_driver.lua)
// against them.
#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "support/TestSupport.h"

namespace kiln::test {

using Tree = std::map<std::string, std::string>;  // file name -> content

void writeTree(const std::string& dir, const Tree& files);
// Runs a command line through the shell; its standard output and error in *output.
int runCommand(const std::string& command, std::string* output);
std::string shellQuote(const std::string& text);
// tools/update-server/update_server.py with these arguments (kiln-pack from
// this build passed along).
int runUpdateServer(const std::vector<std::string>& args, std::string* output);
std::string md5OfBytes(const std::string& bytes);
// Deterministic incompressible bytes.
std::string noise(size_t size, uint32_t seed);

struct BuiltPack {
  int version = 0;
  std::string name;
  std::string md5;
  uint32_t size = 0;
  std::vector<std::string> files;
};

// OUT/site (the web root), OUT/client (the application's game.data and
// Version.xml), and the packs listed in OUT/manifest.json.
struct UpdateSite {
  std::string out;
  std::vector<BuiltPack> packs;
  std::string log;

  std::string site() const { return out + "/site"; }
  std::string client() const { return out + "/client"; }
  std::string packPath(int version) const;
  // False with the tool's output in `log`.
  bool build(const Tree& oldTree, const Tree& newTree, int oldPacks, int newPacks);
  // One single pack under the site; fills md5 and size.
  bool addSinglePack(const std::string& kind, const std::string& name, const Tree& tree, BuiltPack& out);
};

// A launched engine whose assets hold the application's side of a site and
// the update driver.
class UpdateFixture : public EngineFixture {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Copies the site's client files into the assets (before launchDriver).
  void installClient(const UpdateSite& site);
  // Writes the scripts, launches and runs the first frame.
  void launchDriver();
  // U.start{...} with the given Lua table fields (url and so on).
  void startUpdate(const std::string& fields);
  // Steps the director until `done` holds or `seconds` of real time pass.
  bool stepUntil(const std::function<bool()>& done, double seconds = 20);
  bool runUntilFinished(double seconds = 20);
  // The driver's event lines, joined with "|".
  std::string lines();
  std::string patchs() const { return external() + "patchs/"; }

  TempDir work_;
};

}  // namespace kiln::test
