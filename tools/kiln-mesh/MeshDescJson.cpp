// Mesh and skeleton descriptions from JSON. Every refusal names the field.
#include <rapidjson/document.h>
#include <rapidjson/error/en.h>

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>

#include "MeshWriter.h"
#include "mesh/MeshTypes.h"

namespace kiln::meshtool {
namespace {

using Value = rapidjson::Value;

// Checked access to JSON values. The methods return false after recording an error, and true
// otherwise. Those that take a key also return true when it is absent and leave the output as it
// was (array sets it to null), so the defaults of the description structs stand and a mandatory
// field needs its own HasMember test. One Parser serves one document.
struct Parser {
  std::string error;

  // Returns false so that callers can write "return fail(...)". The first message is kept, which
  // is the one nearest to the cause.
  bool fail(const std::string& field, const std::string& message) {
    if (error.empty()) error = field + ": " + message;
    return false;
  }

  bool integer(const Value& v, const std::string& field, int64_t lo, int64_t hi, int64_t& out) {
    if (!v.IsInt64() && !(v.IsUint64())) return fail(field, "expected an integer");
    // A value that is only a Uint64 lies above INT64_MAX, and GetInt64 may not be used on it.
    // Pinning it to INT64_MAX makes the range test refuse it: 18446744073709551615 against
    // 0..65535 is out of range instead of wrapping to -1.
    const int64_t n = v.IsInt64() ? v.GetInt64() : INT64_MAX;
    if (n < lo || n > hi) return fail(field, "out of range " + std::to_string(lo) + ".." + std::to_string(hi));
    out = n;
    return true;
  }
  template <typename T>
  bool integerField(const Value& obj, const char* key, const std::string& where, T& out, int64_t lo, int64_t hi) {
    if (!obj.HasMember(key)) return true;
    int64_t n = 0;
    if (!integer(obj[key], where + "." + key, lo, hi, n)) return false;
    // The cast does not check anything, so the caller's lo..hi has to fit T.
    out = static_cast<T>(n);
    return true;
  }
  // Accepts integers as well as fractions and narrows to float, so 16777217 is stored as 16777216.
  bool number(const Value& v, const std::string& field, float& out) {
    if (!v.IsNumber()) return fail(field, "expected a number");
    out = static_cast<float>(v.GetDouble());
    return true;
  }
  bool floats(const Value& obj, const char* key, const std::string& where, float* out, int n) {
    if (!obj.HasMember(key)) return true;
    const Value& v = obj[key];
    const std::string field = where + "." + key;
    // The length must match exactly; a shorter list is not filled up with defaults. Values are
    // stored as they are read, so [1, 2, "x"] leaves the first two in out before failing at index
    // 2.
    if (!v.IsArray() || v.Size() != static_cast<unsigned>(n))
      return fail(field, "expected " + std::to_string(n) + " numbers");
    for (int i = 0; i < n; ++i)
      if (!number(v[i], field + "[" + std::to_string(i) + "]", out[i])) return false;
    return true;
  }
  bool text(const Value& obj, const char* key, const std::string& where, std::string& out) {
    if (!obj.HasMember(key)) return true;
    const Value& v = obj[key];
    if (!v.IsString()) return fail(where + "." + key, "expected a string");
    out.assign(v.GetString(), v.GetStringLength());
    if (out.find('\n') != std::string::npos || out.find('\0') != std::string::npos)
      return fail(where + "." + key, "holds a newline or NUL");
    return true;
  }
  bool flag(const Value& obj, const char* key, const std::string& where, bool& out) {
    if (!obj.HasMember(key)) return true;
    if (!obj[key].IsBool()) return fail(where + "." + key, "expected true or false");
    out = obj[key].GetBool();
    return true;
  }
  // The pointer leads into the JSON document and is valid only while that lives. Null means the
  // key is absent, while an empty array gives a non-null pointer with size 0.
  bool array(const Value& obj, const char* key, const std::string& where, const Value*& out) {
    out = nullptr;
    if (!obj.HasMember(key)) return true;
    if (!obj[key].IsArray()) return fail(where + "." + key, "expected an array");
    out = &obj[key];
    return true;
  }
  // Has to come before HasMember or a lookup by key, which RapidJSON permits only on objects.
  bool object(const Value& v, const std::string& field) {
    if (!v.IsObject()) return fail(field, "expected an object");
    return true;
  }

  // Takes a name from the table or the raw number. A number is checked only against 0..65535, not
  // against the table, so values without a name can be written too.
  bool named(const Value& v, const std::string& field, const std::map<std::string, int>& names, uint16_t& out) {
    if (v.IsString()) {
      const auto it = names.find(v.GetString());
      if (it == names.end()) return fail(field, std::string("unknown name \"") + v.GetString() + "\"");
      out = static_cast<uint16_t>(it->second);
      return true;
    }
    int64_t n = 0;
    if (!integer(v, field, 0, 0xFFFF, n)) return false;
    out = static_cast<uint16_t>(n);
    return true;
  }

  bool chunks(const Value& obj, const std::string& where, std::vector<ChunkDesc>& out) {
    const Value* list = nullptr;
    if (!array(obj, "extraChunks", where, list)) return false;
    if (!list) return true;
    for (unsigned i = 0; i < list->Size(); ++i) {
      const std::string field = where + ".extraChunks[" + std::to_string(i) + "]";
      const Value& c = (*list)[i];
      if (!object(c, field)) return false;
      ChunkDesc chunk;
      // integerField lets an absent key pass, so the mandatory id is tested here. An absent "hex"
      // is allowed and gives an empty chunk.
      if (!c.HasMember("id")) return fail(field + ".id", "missing");
      if (!integerField(c, "id", field, chunk.id, 0, 0xFFFF)) return false;
      std::string hex;
      if (!text(c, "hex", field, hex)) return false;
      // An even length guarantees that each substr below yields two characters.
      if (hex.size() % 2) return fail(field + ".hex", "odd number of digits");
      for (size_t k = 0; k < hex.size(); k += 2) {
        char* end = nullptr;
        const std::string byte = hex.substr(k, 2);
        const long v = std::strtol(byte.c_str(), &end, 16);
        // strtol alone would accept a leading space or sign, as in "+5", so the first character is
        // tested as well; *end catches a bad second one, as in "5g". "1F" gives 31.
        if (*end || !std::isxdigit(static_cast<unsigned char>(byte[0]))) return fail(field + ".hex", "not hex");
        chunk.content.push_back(static_cast<uint8_t>(v));
      }
      out.push_back(std::move(chunk));
    }
    return true;
  }
};

// typeShape computes with these numbers, so the order of the float and short entries matters.
const std::map<std::string, int> kTypes = {
    {"float1", 0}, {"float2", 1}, {"float3", 2}, {"float4", 3}, {"colour", 4}, {"short1", 5},
    {"short2", 6}, {"short3", 7}, {"short4", 8}, {"ubyte4", 9}, {"colour_argb", 10}, {"colour_abgr", 11}};
const std::map<std::string, int> kSemantics = {
    {"position", 1}, {"blend_weights", 2}, {"blend_indices", 3}, {"normal", 4}, {"diffuse", 5},
    {"specular", 6}, {"texcoord", 7}, {"binormal", 8}, {"tangent", 9}};

// Value count and width of one element's value list.
void typeShape(uint16_t type, int& count, int& width, bool& isFloat) {
  // Types 0 to 3 are float1 to float4, so the count is type + 1; types 5 to 8 are short1 to
  // short4, so it is type - 4. For example float3 is 2 and gives three values of 4 bytes, and
  // short2 is 6 and gives two of 2 bytes. A colour is one 32-bit integer, not four channels.
  isFloat = type <= 3;
  if (type <= 3) {
    count = type + 1;
    width = 4;
  } else if (type >= 5 && type <= 8) {
    count = type - 4;
    width = 2;
  } else if (type == 9) {
    count = 4;
    width = 1;
  } else if (type == 4 || type == 10 || type == 11) {
    count = 1;
    width = 4;
  } else {
    // An unnamed type has no values, so a vertex must give an empty list for such an element.
    count = 0;
    width = 0;
  }
}

// Writes the low byte first whatever the host's byte order. A negative value arrives in two's
// complement, so -2 at width 2 becomes FE FF. There is no bounds check: the caller must make sure
// that at + width stays inside bytes.
void put(std::vector<uint8_t>& bytes, size_t at, uint64_t bits, int width) {
  for (int i = 0; i < width; ++i) bytes[at + i] = static_cast<uint8_t>(bits >> (8 * i));
}

// The order of the sections matters: the elements fix the size of a vertex in each source, the
// buffers are allocated from that and the vertex count, and then the values are written into them.
// On failure sub is left partly filled.
bool parseSubMesh(Parser& p, const Value& s, const std::string& where, SubMeshDesc& sub) {
  if (!p.object(s, where)) return false;
  if (!p.text(s, "material", where, sub.material) || !p.flag(s, "sharedVertices", where, sub.sharedVertices) ||
      !p.flag(s, "indices32", where, sub.indices32) || !p.flag(s, "geometry", where, sub.hasGeometry))
    return false;

  const Value* elements = nullptr;
  if (!p.array(s, "elements", where, elements)) return false;
  // Running byte total per source. While elements are read it is the next default offset;
  // afterwards it is the vertex size of that source.
  std::map<uint16_t, uint32_t> sourceSize;
  if (elements) {
    for (unsigned i = 0; i < elements->Size(); ++i) {
      const std::string field = where + ".elements[" + std::to_string(i) + "]";
      const Value& e = (*elements)[i];
      if (!p.object(e, field)) return false;
      ElementDesc el;
      if (!p.integerField(e, "source", field, el.source, 0, 0xFFFF)) return false;
      if (!e.HasMember("type")) return p.fail(field + ".type", "missing");
      if (!p.named(e["type"], field + ".type", kTypes, el.type)) return false;
      if (!e.HasMember("semantic")) return p.fail(field + ".semantic", "missing");
      if (!p.named(e["semantic"], field + ".semantic", kSemantics, el.semantic)) return false;
      // The default packs elements in list order. With sizes that agree with typeShape, float3,
      // float3 and float2 in one source land at 0, 12 and 24, for a vertex of 32 bytes. An
      // "offset" in the JSON replaces the default on the next line.
      el.offset = static_cast<uint16_t>(sourceSize[el.source]);
      if (!p.integerField(e, "offset", field, el.offset, 0, 0xFFFF)) return false;
      if (!p.integerField(e, "index", field, el.index, 0, 0xFFFF)) return false;
      // Adds the element's size, not the end of its explicit offset, so the vertex size is the sum
      // of the sizes however the elements are placed.
      sourceSize[el.source] += vertexElementTypeSize(el.type);
      // Keeps the total within 16 bits, which the casts for the default offset and for vertexSize
      // depend on.
      if (sourceSize[el.source] > 0xFFFF) return p.fail(field, "vertex too large");
      sub.elements.push_back(el);
    }
  }
  // Needs a second pass because the totals are complete only now: an element listed first at
  // offset 12 is valid if a later one fills bytes 0 to 11. A lone 12-byte element at offset 4
  // would end at 16, past the 12-byte vertex, and is refused.
  for (const ElementDesc& el : sub.elements)
    if (uint32_t{el.offset} + vertexElementTypeSize(el.type) > sourceSize[el.source])
      return p.fail(where + ".elements", "element at offset " + std::to_string(el.offset) + " runs past source " +
                                             std::to_string(el.source));

  const Value* vertices = nullptr;
  if (!p.array(s, "vertices", where, vertices)) return false;
  // Without "vertices" the count is 0, and the sources still get their buffers, with no bytes in
  // them.
  const unsigned count = vertices ? vertices->Size() : 0;
  sub.vertexCount = count;
  for (const auto& [source, size] : sourceSize) {
    BufferDesc b;
    b.source = source;
    b.vertexSize = static_cast<uint16_t>(size);
    // Widened to size_t before multiplying, so the product is not cut to 32 bits on a 64-bit
    // build.
    b.bytes.assign(size_t{size} * count, 0);
    sub.buffers.push_back(std::move(b));
  }
  for (unsigned v = 0; v < count; ++v) {
    const std::string field = where + ".vertices[" + std::to_string(v) + "]";
    const Value& vertex = (*vertices)[v];
    // A vertex is a list with one value list per element, in the order of "elements".
    if (!vertex.IsArray() || vertex.Size() != sub.elements.size())
      return p.fail(field, "expected " + std::to_string(sub.elements.size()) + " value lists, one per element");
    for (unsigned e = 0; e < sub.elements.size(); ++e) {
      const ElementDesc& el = sub.elements[e];
      const std::string vf = field + "[" + std::to_string(e) + "]";
      int n = 0, width = 0;
      bool isFloat = false;
      typeShape(el.type, n, width, isFloat);
      const Value& values = vertex[e];
      if (!values.IsArray() || values.Size() != static_cast<unsigned>(n))
        return p.fail(vf, "expected " + std::to_string(n) + " values");
      // A match is certain: reading an element made an entry for its source in sourceSize, and
      // each entry got a buffer.
      BufferDesc* buffer = nullptr;
      for (BufferDesc& b : sub.buffers)
        if (b.source == el.source) buffer = &b;
      // Vertex 2 with a vertex size of 32 and an offset of 12 starts at byte 76.
      const size_t base = size_t{v} * buffer->vertexSize + el.offset;
      for (int k = 0; k < n; ++k) {
        const std::string kf = vf + "[" + std::to_string(k) + "]";
        if (isFloat) {
          float f = 0;
          if (!p.number(values[k], kf, f)) return false;
          uint32_t bits;
          // Copies the bit pattern, so that put can store a float in the same byte order as the
          // integers.
          std::memcpy(&bits, &f, 4);
          put(buffer->bytes, base + size_t(k) * 4, bits, 4);
        } else {
          int64_t x = 0;
          // Two-byte values may be written as signed or unsigned, hence the wide range: -1 and
          // 65535 both store FF FF. One-byte values and colours are unsigned.
          const int64_t lo = width == 2 ? -32768 : 0;
          const int64_t hi = width == 2 ? 65535 : width == 1 ? 255 : 0xFFFFFFFFll;
          if (!p.integer(values[k], kf, lo, hi, x)) return false;
          put(buffer->bytes, base + size_t(k) * width, static_cast<uint64_t>(x), width);
        }
      }
    }
  }

  const Value* indices = nullptr;
  if (!p.array(s, "indices", where, indices)) return false;
  if (indices) {
    for (unsigned i = 0; i < indices->Size(); ++i) {
      int64_t x = 0;
      // indices32 was read at the top of the function, so the limit is known here. Without it
      // 65536 is refused, although the description holds indices as 32-bit values either way.
      if (!p.integer((*indices)[i], where + ".indices[" + std::to_string(i) + "]", 0,
                     sub.indices32 ? 0xFFFFFFFFll : 0xFFFF, x))
        return false;
      sub.indices.push_back(static_cast<uint32_t>(x));
    }
  }
  const Value* assignments = nullptr;
  if (!p.array(s, "boneAssignments", where, assignments)) return false;
  if (assignments) {
    for (unsigned i = 0; i < assignments->Size(); ++i) {
      const std::string field = where + ".boneAssignments[" + std::to_string(i) + "]";
      const Value& a = (*assignments)[i];
      if (!a.IsArray() || a.Size() != 3) return p.fail(field, "expected [vertex, bone, weight]");
      int64_t vertex = 0, bone = 0;
      BoneAssignmentDesc d;
      // The ranges match the casts below, so vertex and bone are stored unchanged.
      if (!p.integer(a[0], field + "[0]", 0, 0xFFFFFFFFll, vertex) || !p.integer(a[1], field + "[1]", 0, 0xFFFF, bone) ||
          !p.number(a[2], field + "[2]", d.weight))
        return false;
      d.vertex = static_cast<uint32_t>(vertex);
      d.bone = static_cast<uint16_t>(bone);
      sub.boneAssignments.push_back(d);
    }
  }
  return p.chunks(s, where, sub.extraChunks);
}

// Syntax errors give a character offset, since no field is known yet. The top level must be an
// object because the callers look up keys in doc straight away.
bool parseDocument(const std::string& json, rapidjson::Document& doc, std::string& error) {
  doc.Parse(json.c_str(), json.size());
  if (doc.HasParseError()) {
    error = std::string("offset ") + std::to_string(doc.GetErrorOffset()) + ": " +
            rapidjson::GetParseError_En(doc.GetParseError());
    return false;
  }
  if (!doc.IsObject()) {
    error = "(top): expected an object";
    return false;
  }
  return true;
}

}  // namespace

// out is reset only once the JSON itself has parsed, so a syntax error leaves it untouched. After
// a refused field it holds what was read up to then, and is meant for use only when the result is
// true.
bool parseMeshDesc(const std::string& json, MeshDesc& out, std::string& error) {
  rapidjson::Document doc;
  if (!parseDocument(json, doc, error)) return false;
  Parser p;
  out = MeshDesc();
  const std::string top = "mesh";
  // The && chain stops at the first refusal, and ok then keeps the later sections from running.
  bool ok = p.text(doc, "version", top, out.version) && p.flag(doc, "skeletallyAnimated", top, out.skeletallyAnimated) &&
            p.text(doc, "skeleton", top, out.skeletonLink);
  const Value* subs = nullptr;
  ok = ok && p.array(doc, "subMeshes", top, subs);
  if (ok && subs) {
    for (unsigned i = 0; ok && i < subs->Size(); ++i) {
      SubMeshDesc sub;
      ok = parseSubMesh(p, (*subs)[i], top + ".subMeshes[" + std::to_string(i) + "]", sub);
      // Added even if it was refused, in which case the loop ends and the function returns false.
      out.subMeshes.push_back(std::move(sub));
    }
  }
  ok = ok && p.chunks(doc, top, out.extraChunks);
  // On success this clears whatever the caller's string held, because p.error is still empty.
  error = p.error;
  return ok;
}

// Follows the same pattern as parseMeshDesc: ok guards each further step, and out may be partly
// filled when the result is false.
bool parseSkeletonDesc(const std::string& json, SkeletonDesc& out, std::string& error) {
  rapidjson::Document doc;
  if (!parseDocument(json, doc, error)) return false;
  Parser p;
  out = SkeletonDesc();
  const std::string top = "skeleton";
  bool ok = p.text(doc, "version", top, out.version);
  const Value* bones = nullptr;
  ok = ok && p.array(doc, "bones", top, bones);
  for (unsigned i = 0; ok && bones && i < bones->Size(); ++i) {
    const std::string field = top + ".bones[" + std::to_string(i) + "]";
    const Value& b = (*bones)[i];
    BoneDesc bone;
    // The position in the list is the default handle, so the third bone without a "handle" gets 2.
    bone.handle = static_cast<uint16_t>(i);
    // The object test has to stay first, as the calls after it look up keys in b.
    ok = p.object(b, field) && p.integerField(b, "handle", field, bone.handle, 0, 0xFFFF) &&
         p.floats(b, "position", field, bone.position, 3) && p.floats(b, "orientation", field, bone.orientation, 4) &&
         p.floats(b, "scale", field, bone.scale, 3);
    out.bones.push_back(bone);
  }
  ok = ok && p.chunks(doc, top, out.extraChunks);
  const Value* animations = nullptr;
  ok = ok && p.array(doc, "animations", top, animations);
  for (unsigned i = 0; ok && animations && i < animations->Size(); ++i) {
    const std::string field = top + ".animations[" + std::to_string(i) + "]";
    const Value& a = (*animations)[i];
    AnimationDesc anim;
    ok = p.object(a, field) && p.text(a, "name", field, anim.name);
    // ok is tested before HasMember because a may not be an object. A missing length leaves the
    // default of AnimationDesc.
    if (ok && a.HasMember("length")) ok = p.number(a["length"], field + ".length", anim.length);
    const Value* tracks = nullptr;
    ok = ok && p.array(a, "tracks", field, tracks);
    for (unsigned t = 0; ok && tracks && t < tracks->Size(); ++t) {
      const std::string tf = field + ".tracks[" + std::to_string(t) + "]";
      const Value& tv = (*tracks)[t];
      TrackDesc track;
      ok = p.object(tv, tf) && p.integerField(tv, "bone", tf, track.bone, 0, 0xFFFF);
      const Value* keys = nullptr;
      ok = ok && p.array(tv, "keys", tf, keys);
      for (unsigned k = 0; ok && keys && k < keys->Size(); ++k) {
        const std::string kf = tf + ".keys[" + std::to_string(k) + "]";
        const Value& kv = (*keys)[k];
        KeyDesc key;
        ok = p.object(kv, kf);
        if (ok && kv.HasMember("time")) ok = p.number(kv["time"], kf + ".time", key.time);
        // Rotation takes four numbers, translation and scale three; a part that is left out keeps
        // the default of KeyDesc.
        ok = ok && p.floats(kv, "rotation", kf, key.rotation, 4) && p.floats(kv, "translation", kf, key.translation, 3) &&
             p.floats(kv, "scale", kf, key.scale, 3);
        track.keys.push_back(key);
      }
      anim.tracks.push_back(std::move(track));
    }
    out.animations.push_back(std::move(anim));
  }
  error = p.error;
  return ok;
}

}  // namespace kiln::meshtool
