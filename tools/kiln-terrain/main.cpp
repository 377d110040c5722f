// kiln-terrain: builds terrain files from a text description, cuts a
// background picture into slices, and shows what the loader makes of a file.
#include <sys/stat.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "FileBytes.h"
#include "ImageEncode.h"
#include "TerrainDescription.h"
#include "csprite/CspriteWriter.h"
#include "engine/image/Image.h"
#include "map/AStarFindPath.h"
#include "map/TerrainCallLog.h"
#include "map/TerrainResLoader.h"
#include "map/TerrainWriter.h"
#include "map/WalkQueries.h"
#include "tools/map-gen/MovingAiMap.h"

namespace {

using kiln::sprite::readFileBytes;
using kiln::sprite::writeFileBytes;

// Stays below 4 GiB, so the size of a file read under this limit fits the uint32_t the loader
// takes.
constexpr uint64_t kMaxTerrainBytes = 512u << 20;
constexpr uint64_t kMaxDescriptionBytes = 64u << 20;

const char kHelp[] =
    "usage: kiln-terrain build DESCRIPTION OUT [--block FILE]\n"
    "       kiln-terrain slices IMAGE DIR --slice N\n"
    "       kiln-terrain info FILE [--block FILE] [--logic W H]\n"
    "       kiln-terrain from-map MAP OUT\n"
    "       kiln-terrain path FILE --from X,Y --to X,Y [--distance D]\n"
    "\n"
    "build   writes a terrain file from a text description; the layout follows\n"
    "        its selector. --block also writes the zone planes alone to FILE.\n"
    "slices  cuts a PNG or JPEG background into N x N packed sprites in DIR,\n"
    "        named RRCC.csprite with rows counted from the bottom (0101 is the\n"
    "        bottom-left slice); edge slices keep what is left of the picture.\n"
    "info    parses FILE as the game does and prints each call it makes on the\n"
    "        map, one a line (planes as cols, rows and MD5); a rejected file\n"
    "        prints the log line and exits 1. --logic sets the logic tile size\n"
    "        (default 60 30).\n"
    "from-map  a Moving AI benchmark map (.map: '.', 'G' and 'S' passable) as a\n"
    "        terrain file whose walk plane holds map cell (x, y) at (x + 1, y + 1),\n"
    "        behind a blocked column 0 and row 0 (60 x 30 logic tiles).\n"
    "path    finds a way over FILE's zone grid (cells, fractions allowed) and\n"
    "        prints the waypoints start to end as \"X Y JUMP\" lines, or \"no path\"\n"
    "        (exit 1). --distance is the waypoints' spacing hint (default 0).\n"
    "\n"
    "The description, one keyword a line ('#' starts a comment):\n"
    "  selector 1          1-11 or negative: compressed stream; 0 or above 11: fixed\n"
    "  slice 256           slice size in pixels\n"
    "  scene W H           scene width and height in pixels\n"
    "  directory \\maps\\m1\\ slice directory, stored as written\n"
    "  logic 60 30         logic tile size the planes are made for\n"
    "  minimap W H NAME\n"
    "  background NAME I I F I I I I\n"
    "  sprite TYPE RESOURCE LAYER X Y LEFT TOP RIGHT BOTTOM ROTATION SX SY SHOW\n"
    "  particle (the same fields)\n"
    "  fill walk|jump|air VALUE   every cell of a plane\n"
    "  plane walk|jump|air        then one line per row, one character per\n"
    "                             column: 0-9, a-z (10-35); '.' and '#' are 0\n"
    "\n"
    "Exit status: 0 success, 1 failure, 2 bad usage.\n";

int usage() {
  std::fputs(kHelp, stderr);
  return 2;
}

int failWith(const std::string& message) {
  std::fprintf(stderr, "kiln-terrain: %s\n", message.c_str());
  return 1;
}

// Removes "--name VALUE..." from args; false when it is there without its values.
bool takeOption(std::vector<std::string>& args, const char* name, size_t values, std::vector<std::string>& out) {
  // Only the first occurrence is taken. A repeated option stays in args and then fails the
  // caller's count of file names.
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] != name) continue;
    // With args {"f", "--logic", "60"} and two values, i is 1 and 1 + 2 >= 3, so the missing value
    // is noticed before the copy.
    if (i + values >= args.size()) return false;
    out.assign(args.begin() + static_cast<std::ptrdiff_t>(i) + 1,
               args.begin() + static_cast<std::ptrdiff_t>(i + values) + 1);
    args.erase(args.begin() + static_cast<std::ptrdiff_t>(i),
               args.begin() + static_cast<std::ptrdiff_t>(i + values) + 1);
    return true;
  }
  // An absent option is no error: `out` stays as it was, and callers test whether it is empty.
  return true;
}

// Chains the description parser, the terrain writer and the file output, and stops at the first
// step that fails. The arguments come by value because takeOption removes the options from them,
// which leaves just the file names to count.
int build(std::vector<std::string> args) {
  std::vector<std::string> block;
  if (!takeOption(args, "--block", 1, block) || args.size() != 2) return usage();
  std::vector<uint8_t> text;
  std::string why;
  if (!readFileBytes(args[0], text, kMaxDescriptionBytes, why)) return failWith("cannot read " + args[0] + ": " + why);
  kiln::TerrainFileData file;
  if (!kiln::terrain_tool::parseDescription(std::string(text.begin(), text.end()), file, why))
    return failWith(args[0] + ": " + why);
  std::vector<uint8_t> bytes;
  if (!kiln::writeTerrainFile(file, bytes, why)) return failWith(args[0] + ": " + why);
  if (!writeFileBytes(args[1], bytes)) return failWith("cannot write " + args[1]);
  // Written last, from the same planes as the terrain file. If this write fails, the terrain file
  // is already in place.
  if (!block.empty() && !writeFileBytes(block[0], file.planes)) return failWith("cannot write " + block[0]);
  std::printf("%s: %s layout, %zu sprites, %zu particles, zone grid %dx%d\n", args[1].c_str(),
              kiln::terrain::isCompressedSelector(file.selector) ? "compressed" : "fixed", file.sprites.size(),
              file.particles.size(), file.zoneCols, file.zoneRows);
  return 0;
}

// Widens the decoded picture to four bytes a pixel, the form slices() cuts from. Pictures without
// alpha get 255, fully opaque, and a grey value is repeated in red, green and blue, so grey 80
// becomes 80, 80, 80, 255. Another pixel format gives false.
bool toRgba(const kiln::Image& image, std::vector<uint8_t>& rgba) {
  const size_t count = size_t(image.getWidth()) * size_t(image.getHeight());
  rgba.resize(count * 4);
  const uint8_t* src = image.getData();
  for (size_t i = 0; i < count; ++i) {
    uint8_t* dst = &rgba[i * 4];
    switch (image.getPixelFormat()) {
      case kiln::PixelFormat::RGBA8888: std::memcpy(dst, src + i * 4, 4); break;
      case kiln::PixelFormat::RGB888: std::memcpy(dst, src + i * 3, 3), dst[3] = 255; break;
      case kiln::PixelFormat::I8: dst[0] = dst[1] = dst[2] = src[i], dst[3] = 255; break;
      default: return false;
    }
  }
  return true;
}

// Decodes the picture once to RGBA, then copies out each rectangle, encodes it as PNG and wraps it
// in a packed sprite of its own. A failure part way leaves the slices already written in the
// directory.
int slices(std::vector<std::string> args) {
  std::vector<std::string> sliceArg;
  if (!takeOption(args, "--slice", 1, sliceArg) || sliceArg.empty() || args.size() != 2) return usage();
  // atoi gives 0 for text that is no number, so the range test refuses that too. The upper limit
  // also keeps slice sizes within the int16_t frame fields below.
  const int n = std::atoi(sliceArg[0].c_str());
  if (n <= 0 || n > 4096) return failWith("--slice must be 1-4096");
  std::vector<uint8_t> bytes;
  std::string why;
  if (!readFileBytes(args[0], bytes, kiln::sprite::kMaxImageBytes, why))
    return failWith("cannot read " + args[0] + ": " + why);
  kiln::Image image;
  if (!image.initWithImageData(bytes.data(), bytes.size())) return failWith("cannot decode " + args[0]);
  std::vector<uint8_t> rgba;
  if (!toRgba(image, rgba)) return failWith(args[0] + ": not a PNG or JPEG picture");
  const int w = image.getWidth(), h = image.getHeight();
  // Rounds up, so a partial slice counts: 1000 pixels at N = 256 give (1000 + 255) / 256 = 4
  // columns.
  const int cols = (w + n - 1) / n, rows = (h + n - 1) / n;
  // The result of mkdir is not checked: the directory may exist already, and if it can't be
  // created the first write fails with a message. Parent directories aren't created.
  std::string dir = args[1];
  ::mkdir(dir.c_str(), 0755);
  if (!dir.empty() && dir.back() != '/') dir += '/';
  for (int r = 1; r <= rows; ++r)
    for (int c = 1; c <= cols; ++c) {
      // Row 1 is the bottom of the picture; the top row keeps what is left.
      const int y1 = h - (r - 1) * n, y0 = std::max(0, h - r * n);
      const int x0 = (c - 1) * n, x1 = std::min(w, c * n);
      // For a 1000 x 600 picture and N = 256, slice 0304 has y from 0 to 88 and x from 768 to
      // 1000, so it is 232 x 88. Without the max() y0 would be -168.
      const int sw = x1 - x0, sh = y1 - y0;
      std::vector<uint8_t> part(size_t(sw) * sh * 4);
      for (int y = 0; y < sh; ++y)
        std::memcpy(&part[size_t(y) * sw * 4], &rgba[(size_t(y0 + y) * w + x0) * 4], size_t(sw) * 4);
      std::vector<uint8_t> png;
      if (!kiln::sprite::encodePng(part, sw, sh, 4, png)) return failWith("cannot encode a slice");
      // Each slice is a sprite with one animation of one frame that spans the whole atlas image.
      kiln::CspriteFile file;
      kiln::CspriteAnimationRecord anim;
      anim.name = "slice";
      anim.baseDelay = 100;
      kiln::CspriteFrameRecord frame;
      frame.width = static_cast<int16_t>(sw);
      frame.height = static_cast<int16_t>(sh);
      frame.delay = 100;
      anim.frames.push_back(frame);
      file.animations.push_back(anim);
      std::vector<uint8_t> out;
      if (!kiln::writeCsprite(file, {{png, {}}}, nullptr, out, why)) return failWith(why);
      char name[32];
      // Padded to two digits: row 2, column 3 becomes 0203.csprite.
      std::snprintf(name, sizeof name, "%02d%02d.csprite", r, c);
      if (!writeFileBytes(dir + name, out)) return failWith("cannot write " + dir + name);
    }
  std::printf("%d slices (%d columns, %d rows) of %d pixels in %s\n", cols * rows, cols, rows, n, dir.c_str());
  return 0;
}

// Runs the loader against a TerrainCallLog in place of a map, so the printed lines are the calls
// the loader made.
int info(std::vector<std::string> args) {
  std::vector<std::string> block, logic;
  if (!takeOption(args, "--block", 1, block) || !takeOption(args, "--logic", 2, logic) || args.size() != 1)
    return usage();
  // The same defaults as in the description parser, so a file built without a logic line has
  // matching planes here.
  int32_t lw = 60, lh = 30;
  if (!logic.empty()) {
    lw = std::atoi(logic[0].c_str());
    lh = std::atoi(logic[1].c_str());
  }
  std::vector<uint8_t> bytes;
  std::string why;
  if (!readFileBytes(args[0], bytes, kMaxTerrainBytes, why)) return failWith("cannot read " + args[0] + ": " + why);
  kiln::TerrainCallLog calls(lw, lh);
  int32_t cols = 0, rows = 0;
  // cols and rows come out of this call and are passed on to installBlockFile, so the terrain file
  // has to be installed first.
  const bool ok = kiln::TerrainResLoader::installTerrainFile(calls, bytes.data(), static_cast<uint32_t>(bytes.size()),
                                                             args[0], cols, rows);
  if (!ok) return 1;  // the loader has logged why
  if (!block.empty()) {
    std::vector<uint8_t> planes;
    if (!readFileBytes(block[0], planes, kMaxTerrainBytes, why)) return failWith("cannot read " + block[0] + ": " + why);
    if (!kiln::TerrainResLoader::installBlockFile(calls, planes.data(), static_cast<uint32_t>(planes.size()), block[0],
                                                  cols, rows)) {
      // The terrain file itself was accepted, so its calls are still printed before the failure
      // status.
      std::fputs(calls.text().c_str(), stdout);
      return 1;
    }
  }
  std::fputs(calls.text().c_str(), stdout);
  return 0;
}

// A Moving AI map: "type", "height H", "width W", "map", then H rows of W cells.
int fromMap(std::vector<std::string> args) {
  if (args.size() != 2) return usage();
  std::vector<uint8_t> bytes;
  std::string why;
  if (!readFileBytes(args[0], bytes, kMaxDescriptionBytes, why)) return failWith("cannot read " + args[0] + ": " + why);
  kiln::movingai::Map map;
  if (!kiln::movingai::parseMap(std::string(bytes.begin(), bytes.end()), map, why))
    return failWith(args[0] + ": " + why);
  constexpr int32_t kLogicW = 60, kLogicH = 30;
  // Widened before the additions and products below, so the limits are tested on exact values.
  const long long width = map.width, height = map.height;
  // One column and one row more for the blocked border: a 512 x 512 map becomes 513 x 513 cells.
  const long long cols = width + 1, rows = height + 1;
  if (cols * rows > kiln::terrain::kMaxZoneCells || cols * kLogicW > INT32_MAX / 2 || rows * kLogicH > INT32_MAX / 2)
    return failWith(args[0] + ": a map of " + std::to_string(width) + "x" + std::to_string(height) + " is too large");
  // Map cell (x, y) becomes zone cell (x + 1, y + 1) behind a blocked column
  // 0 and row 0, which the path finder never enters.
  const kiln::movingai::Planes planes = kiln::movingai::toPlanes(map);
  kiln::TerrainFileData file;
  file.selector = 1;
  file.sliceSize = 256;
  // The scene is an exact multiple of the logic tile, so dividing it again gives cols and rows
  // with nothing to round: 513 columns make 513 * 60 = 30780 pixels.
  file.sceneWidth = static_cast<int32_t>(cols * kLogicW);
  file.sceneHeight = static_cast<int32_t>(rows * kLogicH);
  file.zoneCols = static_cast<int32_t>(cols);
  file.zoneRows = static_cast<int32_t>(rows);
  // The planes are joined in the order walk, jump, air, the order path() relies on when it splits
  // them.
  file.planes = planes.walk;
  file.planes.insert(file.planes.end(), planes.jump.begin(), planes.jump.end());
  file.planes.insert(file.planes.end(), planes.air.begin(), planes.air.end());
  long long passable = 0;
  for (uint8_t cell : planes.walk) passable += cell != 0;
  std::vector<uint8_t> out;
  if (!kiln::writeTerrainFile(file, out, why)) return failWith(why);
  if (!writeFileBytes(args[1], out)) return failWith("cannot write " + args[1]);
  std::printf("%s: %lldx%lld map, %lld passable cells, zone grid %lldx%lld\n", args[1].c_str(), width, height,
              passable, cols, rows);
  return 0;
}

// Splits at the first comma and requires each half to be a number to its last character: "3.5,4"
// is accepted, "1,2,3" is not, because "2,3" stops at its comma. An empty half needs its own test,
// since strtof leaves `end` on the terminator there and it would pass as 0.
bool pointArg(const std::string& text, float& x, float& y) {
  const size_t comma = text.find(',');
  if (comma == std::string::npos) return false;
  char* end = nullptr;
  const std::string a = text.substr(0, comma), b = text.substr(comma + 1);
  x = std::strtof(a.c_str(), &end);
  if (a.empty() || *end) return false;
  y = std::strtof(b.c_str(), &end);
  return !b.empty() && !*end;
}

// Parses the terrain file without a map, gives its three planes to the path finder and prints the
// way found. --from and --to are required.
int path(std::vector<std::string> args) {
  std::vector<std::string> from, to, distance;
  if (!takeOption(args, "--from", 1, from) || !takeOption(args, "--to", 1, to) ||
      !takeOption(args, "--distance", 1, distance) || args.size() != 1 || from.empty() || to.empty())
    return usage();
  kiln::Vec2 a, b;
  if (!pointArg(from[0], a.x, a.y) || !pointArg(to[0], b.x, b.y)) return usage();
  const float spacing = distance.empty() ? 0.0f : std::strtof(distance[0].c_str(), nullptr);
  std::vector<uint8_t> bytes;
  std::string why;
  if (!readFileBytes(args[0], bytes, kMaxTerrainBytes, why)) return failWith("cannot read " + args[0] + ": " + why);
  kiln::TerrainFileData file;
  // The logic tile is fixed at 60 x 30 here, with no option to change it as info has.
  if (!kiln::terrain::parseTerrainFile(bytes.data(), static_cast<uint32_t>(bytes.size()), 60, 30, file, why))
    return failWith(args[0] + " rejected: " + why);
  const size_t plane = static_cast<size_t>(file.zoneCols) * static_cast<size_t>(file.zoneRows);
  // `file` is declared before grid and lives to the end of the function, so the plane pointers
  // given to init stay valid as long as grid does.
  kiln::AStarFindPath grid;
  if (!grid.init({file.planes.data(), file.planes.data() + plane, file.planes.data() + 2 * plane}, file.zoneCols,
                 file.zoneRows))
    return failWith(args[0] + ": the zone grid is not usable");
  kiln::WalkQueries walk(grid);
  std::vector<AStar::Point> points;
  if (!walk.findWay(a, b, spacing, points)) {
    // Goes to stdout as an answer, while failures go to stderr through failWith; both give status
    // 1.
    std::puts("no path");
    return 1;
  }
  for (const AStar::Point& p : points) std::printf("%d %d %d\n", p.x, p.y, p.jump);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  const std::string command = argv[1];
  std::vector<std::string> args(argv + 2, argv + argc);
  if (command == "build") return build(args);
  if (command == "slices") return slices(args);
  if (command == "info") return info(args);
  if (command == "from-map") return fromMap(args);
  if (command == "path") return path(args);
  if (command == "--help" || command == "-h") {
    std::fputs(kHelp, stdout);
    return 0;
  }
  return usage();
}
