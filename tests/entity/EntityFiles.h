#pragma once
// Model files for the 3D entity's tests, written with kiln-mesh's writer:
// grids of position + texture coordinate (+ colour) vertices, optionally
// skinned by a two-bone skeleton whose "walk" moves bone 1.
#include <cstring>
#include <string>
#include <vector>

#include "engine/render/PngWriter.h"
#include "engine/render/Renderer.h"
#include "support/TestSupport.h"
#include "MeshWriter.h"

namespace kiln::entitytest {

struct GridSpec {
  uint32_t columns = 1, rows = 1;  // quads; vertices (columns+1)*(rows+1)
  float size = 1;                  // model units across
  bool colour = false;
  uint32_t colourABGR = 0xFFFFFFFF;
  std::string skeleton;            // link; bones: the top half of the grid follows bone 1
  bool normals = false;            // an extra element the entity cannot draw
};

inline std::string meshBytes(const GridSpec& g) {
  meshtool::MeshDesc mesh;
  mesh.skeletonLink = g.skeleton;
  mesh.skeletallyAnimated = !g.skeleton.empty();
  meshtool::SubMeshDesc sub;
  sub.elements.push_back({0, 2, 1, 0, 0});
  sub.elements.push_back({0, 1, 7, 12, 0});
  uint16_t stride = 20;
  if (g.colour) {
    sub.elements.push_back({0, 11, 5, 20, 0});
    stride = 24;
  }
  if (g.normals) {
    sub.elements.push_back({0, 2, 4, stride, 0});
    stride += 12;
  }
  meshtool::BufferDesc buffer;
  buffer.vertexSize = stride;
  const uint32_t w = g.columns + 1, h = g.rows + 1;
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      const float v[5] = {g.size * x / g.columns, g.size * y / g.rows, 0, float(x) / g.columns,
                          1 - float(y) / g.rows};
      const uint8_t* p = reinterpret_cast<const uint8_t*>(v);
      buffer.bytes.insert(buffer.bytes.end(), p, p + 20);
      if (g.colour) {
        const uint8_t* c = reinterpret_cast<const uint8_t*>(&g.colourABGR);
        buffer.bytes.insert(buffer.bytes.end(), c, c + 4);
      }
      if (g.normals) buffer.bytes.insert(buffer.bytes.end(), 12, 0);
      if (!g.skeleton.empty())
        sub.boneAssignments.push_back({y * w + x, static_cast<uint16_t>(y * 2 >= h ? 1 : 0), 1.0f});
    }
  }
  for (uint32_t y = 0; y < g.rows; ++y)
    for (uint32_t x = 0; x < g.columns; ++x) {
      const uint32_t a = y * w + x;
      sub.indices.insert(sub.indices.end(), {a, a + 1, a + w + 1, a, a + w + 1, a + w});
    }
  sub.vertexCount = w * h;
  sub.buffers.push_back(buffer);
  mesh.subMeshes.push_back(sub);
  const std::vector<uint8_t> bytes = meshtool::writeMesh(mesh);
  return std::string(bytes.begin(), bytes.end());
}

// Two bones at the origin; "walk" (length 1) moves bone 1 from (0,0,0) to
// (move, 0, 0) at 0.5 and back at 1; "idle" keeps it still.
inline std::string skeletonBytes(float move = 1) {
  meshtool::SkeletonDesc s;
  s.bones.resize(2);
  s.bones[1].handle = 1;
  meshtool::AnimationDesc walk{"walk", 1, {}};
  meshtool::TrackDesc track;
  track.bone = 1;
  track.keys.resize(3);
  track.keys[1].time = 0.5f;
  track.keys[1].translation[0] = move;
  track.keys[2].time = 1;
  walk.tracks.push_back(track);
  s.animations.push_back(walk);
  s.animations.push_back({"idle", 2, {}});
  const std::vector<uint8_t> bytes = meshtool::writeSkeleton(s);
  return std::string(bytes.begin(), bytes.end());
}

// A w x h PNG of one colour (RGBA), or of four quadrant colours when given.
inline void writeImage(const std::string& path, int w, int h, std::vector<uint32_t> quadrants) {
  CapturedFrame f;
  f.width = w;
  f.height = h;
  f.pixels.resize(size_t(w) * h * 4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // rgbaAt counts y from the bottom; quadrant 0 = top left in the image.
      const int q = quadrants.size() == 1 ? 0 : (x >= w / 2 ? 1 : 0) + (y < h / 2 ? 2 : 0);
      const uint32_t c = quadrants[q];
      uint8_t* p = &f.pixels[(size_t(y) * w + x) * 4];
      p[0] = uint8_t(c >> 24);
      p[1] = uint8_t(c >> 16);
      p[2] = uint8_t(c >> 8);
      p[3] = uint8_t(c);
    }
  std::string error;
  test::writeFile(path, "");
  writePng(path, f, error);
}

}  // namespace kiln::entitytest
