/*
 * Turns calls on a load target into text lines, so that an installation can be printed or compared
 * as a plain list. Overrides other than the two getters format their arguments with add(), which
 * appends to lines_; text() joins the lines in call order. Terrain data and zone planes are also
 * kept as copies, so a later delivery replaces them, while clear() empties just the lines.
 */
#include "map/TerrainCallLog.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>

#include "update/Md5.h"

namespace kiln {
namespace {

// Four decimals, with no "-0.0000".
double tidy(double v) { return std::fabs(v) < 5e-5 ? 0.0 : v; }

}  // namespace

void TerrainCallLog::add(const char* fmt, ...) {
  char line[1024];
  va_list args;
  va_start(args, fmt);
  // The write is bounded by the buffer: a line longer than 1023 characters is cut there and still
  // ends in a zero.
  std::vsnprintf(line, sizeof line, fmt, args);
  va_end(args);
  lines_.emplace_back(line);
}

std::string TerrainCallLog::text() const {
  std::string out;
  for (const std::string& l : lines_) out += l + "\n";
  return out;
}

void TerrainCallLog::SetSceneInfo(int32_t width, int32_t height, int32_t sliceSize) {
  add("SetSceneInfo %d %d %d", width, height, sliceSize);
}
void TerrainCallLog::SetMiniMapInfo(int32_t width, int32_t height, const std::string& name) {
  add("SetMiniMapInfo %d %d %s", width, height, name.c_str());
}
void TerrainCallLog::SetBackGroundInfo(const std::string& name, const TerrainBackgroundNumbers& n) {
  add("SetBackGroundInfo %s %d %d %.4f %d %d %d %d", name.c_str(), n.n0, n.n1, tidy(n.f2), n.n3, n.n4, n.n5, n.n6);
}
void TerrainCallLog::LoadTerrainData(const SGlobalTerrainData& d) {
  data_ = d;
  add("LoadTerrainData %d %d %d %.4f %.4f %u '%s' '%s'", d.cols, d.rows, d.sliceSize, tidy(d.originX),
      tidy(d.originY), d.flags, d.namePrefix.c_str(), d.directory.c_str());
}
void TerrainCallLog::CreateTile(int32_t type, const std::string& name, const std::string& resourceName) {
  add("CreateTile %d %s '%s'", type, name.c_str(), resourceName.c_str());
}
void TerrainCallLog::SetTileOutLayer(const std::string& name, uint32_t layer) {
  add("SetTileOutLayer %s %u", name.c_str(), layer);
}
void TerrainCallLog::SetTileBox(const std::string& name, const SweepAndPrune::AABB& b) {
  add("SetTileBox %s %.4f %.4f %.4f %.4f %.4f %.4f", name.c_str(), tidy(b.minX), tidy(b.minY), tidy(b.minZ),
      tidy(b.maxX), tidy(b.maxY), tidy(b.maxZ));
}
void TerrainCallLog::SetTilePosition(const std::string& name, const Vec3& p) {
  add("SetTilePosition %s %.4f %.4f %.4f", name.c_str(), tidy(p.x), tidy(p.y), tidy(p.z));
}
void TerrainCallLog::SetTileScale(const std::string& name, float scaleX, float scaleY) {
  add("SetTileScale %s %.4f %.4f", name.c_str(), tidy(scaleX), tidy(scaleY));
}
void TerrainCallLog::SetTileOrient(const std::string& name, const Quaternion& q) {
  // For a half turn w is the cosine of 90 degrees, which in float may come out as a tiny value of
  // either sign; tidy() turns it into 0.0000, so the line is stable.
  add("SetTileOrient %s %.4f %.4f %.4f %.4f", name.c_str(), tidy(q.x), tidy(q.y), tidy(q.z), tidy(q.w));
}
void TerrainCallLog::SetTileShowLevel(const std::string& name, int32_t level) {
  add("SetTileShowLevel %s %d", name.c_str(), level);
}
void TerrainCallLog::UpdateObject(const std::string& name) { add("UpdateObject %s", name.c_str()); }
void TerrainCallLog::CreateZoneInfo(const uint8_t* planes, int32_t cols, int32_t rows) {
  // Widened before multiplying, so the product is not limited to a 32-bit int. Counts must not be
  // negative; 100 x 50 cells give 15000 bytes.
  const size_t n = size_t{3} * static_cast<uint32_t>(cols) * static_cast<uint32_t>(rows);
  planes_.assign(planes, planes + n);
  add("CreateZoneInfo %d %d %s", cols, rows, md5HexLower(planes, n).c_str());
}
int32_t TerrainCallLog::GetLogicTileWidth() const {
  // Appended directly because add() is not const. A rejected terrain file still leaves this line,
  // since the loader asks for the sizes before parsing.
  lines_.emplace_back("GetLogicTileWidth");
  return logicWidth_;
}
int32_t TerrainCallLog::GetLogicTileHeight() const {
  lines_.emplace_back("GetLogicTileHeight");
  return logicHeight_;
}
void TerrainCallLog::OnLoadedTerrainData() { add("OnLoadedTerrainData"); }

}  // namespace kiln
