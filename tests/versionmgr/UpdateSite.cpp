/*
 * Builds update sites on disk by running the Python site tool through the shell, and steers an
 * engine that updates from them. UpdateSite writes the content trees, runs the tool and reads its
 * JSON back into BuiltPack records; when a step fails, the reason is left in log. The fixture
 * works in a fixed order: installClient puts the old game files into the assets, launchDriver
 * starts the engine, startUpdate calls the driver script, and the stepping methods run frames
 * until a condition holds. Test and script share the Lua global U, through which calls go in and
 * results are read back.
 */
#include "UpdateSite.h"

#include <rapidjson/document.h>

#include <cstdio>
#include <filesystem>

#include "update/DownloadManager.h"
#include "update/Md5.h"
#include "update/VersionManager.h"

#ifndef KILN_PACK_PATH
#define KILN_PACK_PATH ""
#endif

namespace kiln::test {

// Only adds or replaces files. Whatever dir already holds stays, so two different trees need two
// directories.
void writeTree(const std::string& dir, const Tree& files) {
  for (const auto& [name, content] : files) writeFile(dir + "/" + name, content);
}

// Inside single quotes the shell takes every character literally except the quote itself. That one
// is written by closing the quotes, adding an escaped quote and opening them again: it's becomes
// 'it'\''s'.
std::string shellQuote(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

// Returns the exit status, or -1 both when the pipe cannot be opened and when the shell did not
// exit normally. In the first case *output is left as it was.
int runCommand(const std::string& command, std::string* output) {
  // The redirection is appended to the text, so in a command line with several commands it applies
  // to the last one only.
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return -1;
  std::string text;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, n);
  // Comes after reading to the end of the output, so the command is never left blocked on a full
  // pipe while this waits for it.
  const int status = ::pclose(pipe);
  if (output) *output = text;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int runUpdateServer(const std::vector<std::string>& args, std::string* output) {
  std::string command = "python3 " + shellQuote(std::string(KILN_SOURCE_DIR) + "/tools/update-server/update_server.py");
  for (const std::string& a : args) command += " " + shellQuote(a);
  // Only the site and pack commands are given this option, and only when the path is not empty.
  if (*KILN_PACK_PATH && args.size() > 0 && (args[0] == "site" || args[0] == "pack"))
    command += " --kiln-pack " + shellQuote(KILN_PACK_PATH);
  return runCommand(command, output);
}

std::string md5OfBytes(const std::string& bytes) { return md5HexUpper(bytes.data(), bytes.size()); }

// A xorshift generator: the same size and seed give the same bytes, so a test can compute the
// expected content again instead of storing it.
std::string noise(size_t size, uint32_t seed) {
  std::string out(size, '\0');
  // The + 1 keeps seed 0 from starting at state 0, which the shifts and xors below could never
  // leave.
  uint32_t x = seed * 2654435761u + 1;
  for (size_t i = 0; i < size; ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    out[i] = static_cast<char>(x);
  }
  return out;
}

// Empty when no pack has this version, so a caller should check before opening the path.
std::string UpdateSite::packPath(int version) const {
  for (const BuiltPack& p : packs)
    if (p.version == version) return site() + "/update/" + p.name + "/patch.data";
  return {};
}

bool UpdateSite::build(const Tree& oldTree, const Tree& newTree, int oldPacks, int newPacks) {
  writeTree(out + "/trees/old", oldTree);
  writeTree(out + "/trees/new", newTree);
  // A tree without files writes nothing, and its directory would then be missing when the tool is
  // pointed at it. Existing directories are left alone.
  std::filesystem::create_directories(out + "/trees/old");
  std::filesystem::create_directories(out + "/trees/new");
  if (runUpdateServer({"site", "--old", out + "/trees/old", "--new", out + "/trees/new", "--out", out,
                       "--old-packs", std::to_string(oldPacks), "--new-packs", std::to_string(newPacks)},
                      &log) != 0)
    return false;
  rapidjson::Document manifest;
  const std::string text = readFile(out + "/manifest.json");
  // Checked before any member is looked up, because rapidjson asserts when a value that is not an
  // object is indexed by name.
  if (manifest.Parse(text.c_str()).HasParseError() || !manifest.IsObject()) {
    log += "\nmanifest does not parse";
    return false;
  }
  // Cleared only once the manifest has parsed, so a failed build keeps the earlier list and a
  // repeated one does not append to it.
  packs.clear();
  for (const auto& p : manifest["packs"].GetArray()) {
    BuiltPack pack;
    pack.version = p["version"].GetInt();
    pack.name = p["name"].GetString();
    pack.md5 = p["md5"].GetString();
    pack.size = p["size"].GetUint();
    for (const auto& f : p["files"].GetArray()) pack.files.push_back(f.GetString());
    packs.push_back(pack);
  }
  return true;
}

bool UpdateSite::addSinglePack(const std::string& kind, const std::string& name, const Tree& tree, BuiltPack& pack) {
  // The name is hashed because it may contain slashes, which would otherwise turn into further
  // directories.
  const std::string dir = out + "/trees/" + kind + "-" + std::to_string(std::hash<std::string>()(name));
  writeTree(dir, tree);
  std::string output;
  if (runUpdateServer({"pack", "--tree", dir, "--site", site(), "--kind", kind, "--name", name}, &output) != 0) {
    log = output;
    return false;
  }
  rapidjson::Document info;
  // The whole output is parsed, standard error included, so a successful run must print one JSON
  // object and nothing else.
  if (info.Parse(output.c_str()).HasParseError() || !info.IsObject()) {
    log = output;
    return false;
  }
  // version and files are not filled in here and keep the caller's values.
  pack.name = name;
  pack.md5 = info["md5"].GetString();
  pack.size = info["size"].GetUint();
  return true;
}

// ---------------------------------------------------------------- fixture

void UpdateFixture::SetUp() { EngineFixture::SetUp(); }

void UpdateFixture::TearDown() {
  EngineFixture::TearDown();
  // Managers made without a launched application have nobody else to end them.
  VersionManager::releaseInstance();
  DownloadManager::releaseInstance();
}

// Overwriting lets a test install a second site over the first. A failed copy throws
// std::filesystem::filesystem_error.
void UpdateFixture::installClient(const UpdateSite& site) {
  std::filesystem::copy_file(site.client() + "/game.data", assets() + "/game.data",
                             std::filesystem::copy_options::overwrite_existing);
  std::filesystem::copy_file(site.client() + "/Version.xml", assets() + "/Version.xml",
                             std::filesystem::copy_options::overwrite_existing);
}

void UpdateFixture::launchDriver() {
  writeScript("update_driver", readFile(std::string(KILN_TESTS_DIR) + "/versionmgr/scripts/update_driver.lua"));
  // ShowError collects its argument in the global errors table, where a test can look at it. U is
  // global for the same reason: runLua and luaString reach the driver through it.
  writeScript("main", R"(
errors = {}
function Start() end
function Stop() end
function Update() end
function ShowError(where) errors[#errors + 1] = where end
U = require("update_driver")
)");
  launch();
  step();  // the first frame has a zero delta
}

// The text is pasted into Lua source unchanged, so string values need their own Lua quotes:
// url='x' becomes U.start{url='x'}.
void UpdateFixture::startUpdate(const std::string& fields) { runLua("U.start{" + fields + "}"); }

// The condition is tested before the deadline, so one that already holds returns true without a
// step. The time limit is looked at only between steps, and a slow step can overrun it.
bool UpdateFixture::stepUntil(const std::function<bool()>& done, double seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    step();
    // Gives the server and background threads time to work instead of spinning through frames.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

bool UpdateFixture::runUntilFinished(double seconds) {
  // luaString returns text, so the flag is compared with the word "true".
  return stepUntil([this] { return luaString("U.finished") == "true"; }, seconds);
}

std::string UpdateFixture::lines() { return luaString("table.concat(U.lines, '|')"); }

}  // namespace kiln::test
