// kiln-mesh: writes mesh and skeleton files from descriptions or OBJ models,
// and prints what the library's readers make of one.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "MeshWriter.h"
#include "engine/core/Log.h"
#include "update/PathTool.h"

namespace {

const char kHelp[] =
    "usage: kiln-mesh mesh DESCRIPTION.json OUT.mesh\n"
    "       kiln-mesh obj MODEL.obj OUT.mesh [--skeleton LINK]\n"
    "       kiln-mesh skeleton DESCRIPTION.json OUT.skeleton\n"
    "       kiln-mesh info FILE [--name NAME]\n"
    "       kiln-mesh pose SKELETON [--mesh MESH] --play NAME:TIME[:WEIGHT]...\n"
    "\n"
    "mesh      writes a mesh file; the description's format is at the top of\n"
    "          tools/kiln-mesh/MeshWriter.h (every field, another version\n"
    "          string, unknown chunks).\n"
    "obj       one sub-mesh of position (3 floats) and texture coordinates\n"
    "          (2 floats, v from the top) from the OBJ's v, vt and f lines.\n"
    "skeleton  writes a skeleton file (bones, animations, tracks, keys).\n"
    "info      prints JSON of what the readers make of FILE. --name is the\n"
    "          resource name the mesh gets (its skeleton name is joined to\n"
    "          that name's directory; default: FILE).\n"
    "          mesh keys: kind, name, version, loaded, error, skippedAssignments,\n"
    "            vertexSize, vertexCount, indexSize, indexCount, hasColour,\n"
    "            skeleton, skinnable, elements [{source, offset, type, semantic,\n"
    "            index}], vertices [per vertex, per element the values],\n"
    "            indices, boneWeights [{bones, weights}].\n"
    "          skeleton keys: kind, name, version, complete, skippedChunks,\n"
    "            bones [null for a gap | {handle, position, orientation, scale,\n"
    "            inverseBindingPosition, inverseBindingOrientation,\n"
    "            inverseBindingScale}], bindPose [16 floats, column-major, or\n"
    "            null], boneMatrices [16 floats], animations [{name, length,\n"
    "            tracks [{bone, keys [{time, rotation, translation, scale}]}]}].\n"
    "pose      enables the named animations of SKELETON in the order given,\n"
    "          looping, at TIME seconds with WEIGHT (default 1), applies them as\n"
    "          a shown model does and prints JSON: states [{name, time, weight}],\n"
    "          bones [null | {handle, position, orientation, scale}],\n"
    "          boneMatrices [16 floats, column-major] and, with --mesh,\n"
    "          skinnedPositions [[x, y, z] per vertex].\n"
    "\n"
    "Bad input: a message naming the field or line, exit 1, no output file.\n";

// Also reads binary mesh and skeleton files, which is why it opens in binary mode: newline
// translation would change their bytes on some platforms. An empty file is a success with empty
// text.
bool readText(const std::string& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

// Returns the exit code 1 so that callers can report and leave in one statement.
int failed(const std::string& path, const std::string& message) {
  std::fprintf(stderr, "kiln-mesh: %s: %s\n", path.c_str(), message.c_str());
  return 1;
}

int save(const std::string& path, const std::vector<uint8_t>& bytes) {
  // Written through a temporary file and renamed: a failure leaves no partial file.
  if (!kiln::PathTool::SaveDataToFile(path, bytes.data(), bytes.size())) return failed(path, "cannot write");
  return 0;
}

}  // namespace

// Collects the options, then runs one command. Exit code 0 means done, 1 means that an input or
// output failed with a message on stderr, and 2 means the command line did not fit, with the usage
// text on stderr.
int main(int argc, char** argv) {
  // info and pose print their JSON to stdout, where log lines would spoil it for a program that
  // reads it.
  kiln::setLogToStdout(false);
  std::vector<std::string> args(argv + 1, argv + argc);
  // Help that was asked for goes to stdout with exit 0; a call without arguments gets the same
  // text on stderr with exit 2.
  if (args.empty() || args[0] == "--help" || args[0] == "-h") {
    std::fputs(kHelp, args.empty() ? stderr : stdout);
    return args.empty() ? 2 : 0;
  }
  std::string name, skeletonLink, meshPath;
  std::vector<std::string> positional;
  std::vector<kiln::meshtool::PlaySpec> plays;
  // Starts at 1 because args[0] is the command. Options are gathered without looking at the
  // command, so one it has no use for is accepted and ignored.
  for (size_t i = 1; i < args.size(); ++i) {
    // The bound check means an option given last, without a value, falls through to the "--"
    // branch and gets the usage text. Otherwise the next word is taken as the value, even if it
    // starts with dashes.
    if (args[i] == "--name" && i + 1 < args.size()) {
      name = args[++i];
    } else if (args[i] == "--skeleton" && i + 1 < args.size()) {
      skeletonLink = args[++i];
    } else if (args[i] == "--mesh" && i + 1 < args.size()) {
      meshPath = args[++i];
    } else if (args[i] == "--play" && i + 1 < args.size()) {
      kiln::meshtool::PlaySpec play;
      std::string error;
      // Parsed during the scan, so a malformed --play ends the run before any file is opened.
      if (!kiln::meshtool::parsePlay(args[++i], play, error)) {
        std::fprintf(stderr, "kiln-mesh: %s\n", error.c_str());
        return 1;
      }
      plays.push_back(play);
    } else if (args[i].rfind("--", 0) == 0) {
      std::fputs(kHelp, stderr);
      return 2;
    } else {
      positional.push_back(args[i]);
    }
  }
  const std::string& command = args[0];
  std::string text, error;
  // All three writers follow the same path: read the text, build a description, turn it into bytes
  // in memory, then save. The output path is not touched until everything before it has succeeded.
  if ((command == "mesh" || command == "obj" || command == "skeleton") && positional.size() == 2) {
    if (!readText(positional[0], text)) return failed(positional[0], "cannot read");
    std::vector<uint8_t> bytes;
    if (command == "skeleton") {
      kiln::meshtool::SkeletonDesc desc;
      if (!kiln::meshtool::parseSkeletonDesc(text, desc, error)) return failed(positional[0], error);
      bytes = kiln::meshtool::writeSkeleton(desc);
    } else {
      kiln::meshtool::MeshDesc desc;
      const bool ok = command == "mesh" ? kiln::meshtool::parseMeshDesc(text, desc, error)
                                        : kiln::meshtool::importObj(text, desc, error);
      if (!ok) return failed(positional[0], error);
      // Only obj takes its link from the command line; for mesh the link is a field of the
      // description.
      if (command == "obj" && !skeletonLink.empty()) {
        // The file ends a string at its first newline, so one inside the link would cut it short
        // and leave the rest as stray bytes. This link does not pass through the description
        // parser, so it is checked here.
        if (skeletonLink.find('\n') != std::string::npos) return failed(positional[0], "--skeleton holds a newline");
        desc.skeletonLink = skeletonLink;
      }
      bytes = kiln::meshtool::writeMesh(desc);
    }
    return save(positional[1], bytes);
  }
  if (command == "info" && positional.size() == 1) {
    std::vector<uint8_t> bytes;
    if (!readText(positional[0], text)) return failed(positional[0], "cannot read");
    bytes.assign(text.begin(), text.end());
    std::string json;
    // The name affects only what is reported, not which file is read. A file with a proper header
    // that fails to import still returns true here, so the run prints its JSON and exits 0.
    if (!kiln::meshtool::describeFile(bytes, name.empty() ? positional[0] : name, json, error))
      return failed(positional[0], error);
    std::fputs(json.c_str(), stdout);
    return 0;
  }
  // At least one --play is required; without it the call falls through to the usage text.
  if (command == "pose" && positional.size() == 1 && !plays.empty()) {
    if (!readText(positional[0], text)) return failed(positional[0], "cannot read");
    const std::vector<uint8_t> skeletonBytes(text.begin(), text.end());
    std::vector<uint8_t> meshBytes;
    if (!meshPath.empty()) {
      std::string meshText;
      if (!readText(meshPath, meshText)) return failed(meshPath, "cannot read");
      meshBytes.assign(meshText.begin(), meshText.end());
    }
    std::string json;
    // A null mesh pointer, not an empty vector, tells describePose that no mesh was given. An
    // empty mesh file is still passed on and goes to the reader.
    if (!kiln::meshtool::describePose(skeletonBytes, positional[0], meshPath.empty() ? nullptr : &meshBytes, plays,
                                      json, error))
      return failed(positional[0], error);
    std::fputs(json.c_str(), stdout);
    return 0;
  }
  // Reached by an unknown command and by a known one with the wrong number of positional
  // arguments.
  std::fputs(kHelp, stderr);
  return 2;
}
