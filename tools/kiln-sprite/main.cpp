// kiln-sprite: packs frame images into a packed sprite file (".csprite")
// and prints what one holds.
#include <cstdio>
#include <cstring>
#include <exception>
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
    "       build's setting).\n"
    "\n"
    "The description is one JSON object (at most 16 MiB; each image at most 64 MiB):\n"
    "  \"images\"             \"png\" (default) or \"jpeg\": how the atlas images are stored\n"
    "  \"separateAlpha\"      true: PNG atlases keep alpha in a separate image (default false;\n"
    "                       JPEG atlases always do)\n"
    "  \"premultipliedAlpha\" true: colours are stored multiplied by alpha (default false)\n"
    "  \"jpegQuality\"        1-100 (default 90)\n"
    "  \"maxAtlasSize\"       largest atlas side in pixels, 16-8192 (default 2048)\n"
    "  \"padding\"            pixels between frames on an atlas, 0-64 (default 1)\n"
    "  \"animations\"         required, not empty; each animation an object with:\n"
    "      \"name\"           required, the animation's name\n"
    "      \"frames\"         required; each frame an image path, or an object\n"
    "                       {\"image\": path, \"delay\": ms, \"offset\": [x, y]}\n"
    "      \"twin\"           the name of its mirrored twin animation\n"
    "      \"loop\"           loop type, 0-255 (default 0)\n"
    "      \"delay\"          frame delay in ms (default 100, at least 1)\n"
    "      \"sort\"           sort point [x, y] (default [0, 0])\n"
    "  \"aliases\"            [{\"name\": alias, \"target\": animation}, ...]\n"
    "  \"regions\"            [{\"animation\": name, \"value\": n, \"kind\": n,\n"
    "                         \"rects\": [[x, y, w, h], ...]}, ...]\n"
    "Example:\n"
    "  {\"images\": \"png\", \"padding\": 1,\n"
    "   \"animations\": [{\"name\": \"walk\", \"twin\": \"walk_mirror\", \"delay\": 100,\n"
    "                   \"sort\": [12, -30],\n"
    "                   \"frames\": [\"walk_0.png\", {\"image\": \"walk_1.png\", \"delay\": 120,\n"
    "                                               \"offset\": [1.5, -2]}]}],\n"
    "   \"aliases\": [{\"name\": \"run\", \"target\": \"walk\"}],\n"
    "   \"regions\": [{\"animation\": \"walk\", \"value\": 7, \"kind\": 1,\n"
    "                \"rects\": [[0, 0, 10, 20]]}]}\n"
    "\n"
    "Exit status: 0 success, 1 failure, 2 bad usage.\n";

// Returns the status for bad usage, so a caller can report and leave with one `return usage()`.
int usage() {
  std::fputs(kHelp, stderr);
  return 2;
}

// Reads the command from the first argument, then options and file names in any order, and hands
// the work to packSprite() or describeSprite(). Returns the process exit status: 0, 1 when a file
// or its content fails, 2 when the command line or the key is wrong.
int run(int argc, char** argv) {
  kiln::setLogToStdout(false);  // decoder messages would mix with the output
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty() || args[0] == "--help" || args[0] == "-h") {
    // No arguments at all is a mistake (stderr, status 2), while a request for help is a success
    // (stdout, status 0).
    std::fputs(kHelp, args.empty() ? stderr : stdout);
    return args.empty() ? 2 : 0;
  }
  kiln::sprite::PackOptions options;
  // The configured key is only the default; a --key further on replaces it.
  options.key = kiln::appSettings().cspriteScrambleKey;
  std::vector<std::string> positional;
  for (size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--scramble") {
      options.scramble = true;
    } else if (args[i] == "--key" && i + 1 < args.size()) {
      // Steps over the value, so the key itself isn't read as an option or a file name. A --key at
      // the very end has no value, fails the test above and falls through to the usage text.
      options.key = args[++i];
    } else if (args[i].rfind("--", 0) == 0) {
      return usage();
    } else {
      // Words with a single dash land here too, and are then treated as file names.
      positional.push_back(args[i]);
    }
  }
  // Checked for both commands, and for pack even without --scramble, so a configured key of
  // another length stops the tool here unless --key gives 16 characters.
  if (options.key.size() != 16) {
    std::fprintf(stderr, "kiln-sprite: the scramble key must be 16 characters\n");
    return 2;
  }
  // A wrong number of file names fails this test and the one for info, and so ends at the usage
  // text below.
  if (args[0] == "pack" && positional.size() == 2) {
    kiln::sprite::PackResult result;
    std::string error;
    if (!kiln::sprite::packSprite(positional[0], options, result, error)) {
      std::fprintf(stderr, "kiln-sprite: %s\n", error.c_str());
      return 1;
    }
    // Output is written only after packing has succeeded, so a bad description leaves an existing
    // output file as it was.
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
    std::string why;
    if (!kiln::sprite::readFileBytes(positional[0], bytes, kiln::sprite::kMaxSpriteBytes, why)) {
      std::fprintf(stderr, "kiln-sprite: cannot read %s: %s\n", positional[0].c_str(), why.c_str());
      return 1;
    }
    std::string text, error;
    // The bytes are moved in, so `bytes` must not be relied on after this call.
    if (!kiln::sprite::describeSprite(std::move(bytes), options.key, text, error)) {
      std::fprintf(stderr, "kiln-sprite: %s: %s\n", positional[0].c_str(), error.c_str());
      return 1;
    }
    // fputs and not printf, because names from the sprite may contain a percent sign.
    std::fputs(text.c_str(), stdout);
    return 0;
  }
  return usage();
}

}  // namespace

int main(int argc, char** argv) {
  // Whatever a library throws (memory, a stream) ends with a message.
  try {
    return run(argc, argv);
  } catch (const std::exception& e) {
    // Gives the same status 1 as the failures run() reports itself.
    std::fprintf(stderr, "kiln-sprite: %s\n", e.what());
    return 1;
  }
}
