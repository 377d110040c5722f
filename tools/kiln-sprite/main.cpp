// kiln-sprite: packs frame images into a packed sprite file (".csprite")
// and prints what one holds.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "FileBytes.h"
#include "SpriteInfo.h"
#include "SpritePacker.h"
#include "app/AppSettings.h"
#include "engine/core/Log.h"

namespace {

const char kHelp[] =
    "usage: kiln-sprite pack DESCRIPTION.json OUTPUT.csprite [--scramble] [--key KEY]\n"
    "       kiln-sprite info FILE.csprite [--key KEY]\n"
    "\n"
    "pack   lays the frame images named in the description (PNG or JPEG, paths\n"
    "       relative to it) out on atlas images and writes the packed sprite.\n"
    "       --scramble writes the scrambled form (\"AMAT\").\n"
    "info   prints the header, images, animations with their frames, aliases\n"
    "       and regions.\n"
    "--key  the 16-character scramble key (default: KILN_CSPRITE_KEY or the\n"
    "       build's setting).\n";

// Returns the exit status so a caller can write "return usage()"; 2 marks a bad command line,
// while 1 marks a pack or info run that failed.
int usage() {
  std::fputs(kHelp, stderr);
  return 2;
}

}  // namespace

// Options are collected first, then the command is matched by its name together with its number of
// paths, so anything that fits neither command falls through to the usage text.
int main(int argc, char** argv) {
  kiln::setLogToStdout(false);  // decoder messages would mix with the output
  std::vector<std::string> args(argv + 1, argv + argc);
  // Must come before args[0] is read as a command. Requested help goes to stdout with status 0; a
  // bare call gets the same text on stderr with status 2.
  if (args.empty() || args[0] == "--help" || args[0] == "-h") {
    std::fputs(kHelp, args.empty() ? stderr : stdout);
    return args.empty() ? 2 : 0;
  }
  kiln::sprite::PackOptions options;
  options.key = kiln::appSettings().cspriteScrambleKey;
  std::vector<std::string> positional;
  // Starts at 1 because args[0] is the command; options may stand before, between or after the
  // paths.
  for (size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--scramble") {
      options.scramble = true;
    } else if (args[i] == "--key" && i + 1 < args.size()) {
      options.key = args[++i];
    } else if (args[i].rfind("--", 0) == 0) {
      return usage();
    } else {
      positional.push_back(args[i]);
    }
  }
  // Applies to both commands, even without --scramble, so a setting of the wrong length stops a
  // plain pack too.
  if (options.key.size() != 16) {
    std::fprintf(stderr, "kiln-sprite: the scramble key must be 16 characters\n");
    return 2;
  }
  if (args[0] == "pack" && positional.size() == 2) {
    kiln::sprite::PackResult result;
    std::string error;
    if (!kiln::sprite::packSprite(positional[0], options, result, error)) {
      std::fprintf(stderr, "kiln-sprite: %s\n", error.c_str());
      return 1;
    }
    // Reached only after packing succeeded, so a failed pack leaves an existing output file
    // untouched.
    if (!kiln::sprite::writeFileBytes(positional[1], result.bytes)) {
      std::fprintf(stderr, "kiln-sprite: cannot write %s\n", positional[1].c_str());
      return 1;
    }
    std::printf("%s: %zu bytes, %d frame images on %d atlas image(s)%s\n", positional[1].c_str(), result.bytes.size(),
                result.frameCount, result.atlasCount, options.scramble ? ", scrambled" : "");
    return 0;
  }
  if (args[0] == "info" && positional.size() == 1) {
    std::vector<uint8_t> bytes;
    if (!kiln::sprite::readFileBytes(positional[0], bytes)) {
      std::fprintf(stderr, "kiln-sprite: cannot read %s\n", positional[0].c_str());
      return 1;
    }
    std::string text, error;
    // The buffer is moved from here, so don't use bytes afterwards.
    if (!kiln::sprite::describeSprite(std::move(bytes), options.key, text, error)) {
      std::fprintf(stderr, "kiln-sprite: %s: %s\n", positional[0].c_str(), error.c_str());
      return 1;
    }
    std::fputs(text.c_str(), stdout);
    return 0;
  }
  return usage();
}
