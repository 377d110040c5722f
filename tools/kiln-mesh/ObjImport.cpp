// Wavefront OBJ to a mesh description: positions and texture coordinates,
// faces fanned into triangles, each distinct (v, vt) pair one vertex.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>

#include "MeshWriter.h"

namespace kiln::meshtool {
namespace {

// At least `need` and at most `allowed` numbers; the first `store` kept.
bool parseFloats(std::istringstream& in, float* out, int need, int store, int allowed) {
  // Counts every number on the line, including those past store, which are checked and then
  // dropped. For "v 1 2 3 1" got reaches 4 while out receives three values.
  int got = 0;
  std::string word;
  while (in >> word) {
    if (got >= allowed) return false;
    char* end = nullptr;
    const float v = std::strtof(word.c_str(), &end);
    // The whole word must be a finite number; strtof alone would accept "1.5x" as 1.5 and also
    // read "nan".
    if (*end || end == word.c_str() || !std::isfinite(v)) return false;
    if (got < store) out[got] = v;
    ++got;
  }
  return got >= need;
}

// One "v", "v/vt", "v//vn" or "v/vt/vn" reference, 1-based or negative.
bool parseRef(const std::string& word, size_t positions, size_t coords, long& v, long& vt) {
  const size_t slash = word.find('/');
  // Zero is refused here because OBJ references count from 1 upwards or from -1 downwards.
  auto number = [](const std::string& s, long& out) {
    if (s.empty()) return false;
    char* end = nullptr;
    out = std::strtol(s.c_str(), &end, 10);
    return *end == 0 && out != 0;
  };
  // Turns a reference into a 0-based index and checks its range. With four entries, 1 becomes 0,
  // -1 becomes 4 - 1 = 3, and 5 becomes 4, which is out of range.
  auto resolve = [](long ref, size_t count, long& out) {
    const long n = static_cast<long>(count);
    out = ref > 0 ? ref - 1 : n + ref;
    return out >= 0 && out < n;
  };
  long ref = 0;
  if (!number(word.substr(0, slash), ref) || !resolve(ref, positions, v)) return false;
  // -1 marks a vertex without a texture coordinate, and it stays that way for both "3" and "3//5".
  vt = -1;
  if (slash == std::string::npos) return true;
  const size_t second = word.find('/', slash + 1);
  // For "7/2/5" the slashes are at 1 and 3, so this takes the one character "2". The part after
  // the second slash is never looked at.
  const std::string coord = word.substr(slash + 1, second == std::string::npos ? std::string::npos : second - slash - 1);
  if (coord.empty()) return true;
  return number(coord, ref) && resolve(ref, coords, vt);
}

}  // namespace

// Works in one pass, so a reference can only name v and vt lines already read. out is reset at the
// start and receives the sub-mesh only on success.
bool importObj(const std::string& text, MeshDesc& out, std::string& error) {
  out = MeshDesc();
  std::vector<float> positions, coords;
  std::map<std::pair<long, long>, uint32_t> vertexOf;
  SubMeshDesc sub;
  sub.material = "obj";
  std::vector<uint8_t> bytes;
  std::istringstream lines(text);
  std::string line;
  int lineNumber = 0;
  // Returns false so that callers can report and leave in one statement; a line number of 0 drops
  // the "line N" prefix.
  auto fail = [&](const std::string& message) {
    error = (lineNumber ? "line " + std::to_string(lineNumber) + ": " : std::string()) + message;
    return false;
  };
  while (std::getline(lines, line)) {
    ++lineNumber;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::istringstream in(line);
    std::string tag;
    if (!(in >> tag) || tag[0] == '#') continue;
    if (tag == "v") {
      float p[3];
      if (!parseFloats(in, p, 3, 3, 4)) return fail("a vertex needs three numbers (and an optional w)");
      positions.insert(positions.end(), p, p + 3);
    } else if (tag == "vt") {
      // A coordinate with only one number keeps 0 as its second.
      float t[2] = {0, 0};
      if (!parseFloats(in, t, 1, 2, 3)) return fail("a texture coordinate needs one to three numbers");
      coords.insert(coords.end(), t, t + 2);
    } else if (tag == "f") {
      std::vector<uint32_t> face;
      std::string word;
      while (in >> word) {
        long v = 0, vt = 0;
        if (!parseRef(word, positions.size() / 3, coords.size() / 2, v, vt))
          return fail("face reference \"" + word + "\" names no earlier vertex");
        // The key holds resolved indexes, so "-1" and the positive number of the same entry share
        // one vertex.
        const auto key = std::make_pair(v, vt);
        auto it = vertexOf.find(key);
        if (it == vertexOf.end()) {
          // With at most 65536 vertices the highest index is 65535, which fits the 16-bit indices
          // writeMesh uses while indices32 stays false.
          if (vertexOf.size() >= 65536) return fail("more than 65536 vertices");
          // The size is taken before the insertion, so the new index equals the number of vertices
          // so far. The bytes are appended in the same order, which places vertex i at i * 20.
          it = vertexOf.emplace(key, static_cast<uint32_t>(vertexOf.size())).first;
          float vertex[5] = {positions[v * 3], positions[v * 3 + 1], positions[v * 3 + 2], 0, 0};
          if (vt >= 0) {
            vertex[3] = coords[vt * 2];
            // Flips v to count from the top: 0.25 becomes 0.75. A vertex without a coordinate
            // keeps 0, 0 and is not flipped.
            vertex[4] = 1.0f - coords[vt * 2 + 1];
          }
          const size_t at = bytes.size();
          bytes.resize(at + sizeof vertex);
          std::memcpy(bytes.data() + at, vertex, sizeof vertex);
        }
        face.push_back(it->second);
      }
      if (face.size() < 3) return fail("a face needs at least three vertices");
      // Every triangle starts at the first corner: a face 0 1 2 3 gives 0 1 2 and 0 2 3. n corners
      // give n - 2 triangles.
      for (size_t i = 1; i + 1 < face.size(); ++i) {
        sub.indices.push_back(face[0]);
        sub.indices.push_back(face[i]);
        sub.indices.push_back(face[i + 1]);
      }
    }
    // Normals, groups, materials and smoothing do not reach this layout.
  }
  if (sub.indices.empty()) {
    // The problem concerns the whole text, so the number of the last line must not appear in the
    // message.
    lineNumber = 0;
    return fail("no faces");
  }
  sub.vertexCount = static_cast<uint32_t>(vertexOf.size());
  ElementDesc position;
  position.type = 2;
  position.semantic = 1;
  ElementDesc uv;
  // Two floats, placed right after the 12 bytes of the position. Together with the 20-byte
  // vertexSize below this must match the five floats of the vertex array above.
  uv.type = 1;
  uv.semantic = 7;
  uv.offset = 12;
  sub.elements = {position, uv};
  BufferDesc buffer;
  buffer.vertexSize = 20;
  buffer.bytes = std::move(bytes);
  sub.buffers.push_back(std::move(buffer));
  out.subMeshes.push_back(std::move(sub));
  return true;
}

}  // namespace kiln::meshtool
