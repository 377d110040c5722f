#pragma once
// The render thread's batch of quads waiting to be drawn, and the rule that
// lets many sprites share one draw call.
//
// A record whose material (texture, program state, blend, alpha texture)
// equals the previous record's, and which brings no uniform bytes of its own
// or bytes equal to the previous record's, joins it: both records' quads are moved to world coordinates with their
// model-view matrices (the previous one's unless already done), which become
// the identity, so one draw covers both. The batch never holds more quads
// than the static index array covers, so every draw stays in 16-bit indices.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/Mat4.h"
#include "renderer/RenderCommands.h"

namespace kiln::render {

struct BatchMaterial {
  uint32_t texture = 0;
  uint32_t alphaTexture = 0;
  ProgramRef programState;
  BlendFunc blend;
  bool operator==(const BatchMaterial&) const = default;
};

struct BatchedRecord {
  BatchMaterial material;
  Mat4 modelView;
  bool transformed = false;  // quads already in world coordinates
  uint32_t firstQuad = 0;
  uint32_t quadCount = 0;
  // Uniform bytes this record brought (offset into the batch's byte store), or none.
  int32_t uniformOffset = -1;
  uint32_t uniformBytes = 0;
};

class QuadBatch {
 public:
  QuadBatch();

  uint32_t quadCount() const { return static_cast<uint32_t>(quads_.size()); }
  bool empty() const { return quads_.empty(); }
  // Room for `count` more quads without passing the index range.
  uint32_t room() const { return kMaxBatchQuads - quadCount(); }

  // Appends at most room() quads (the caller flushes and calls again for the
  // rest); `uniforms` are the record's own uniform bytes, or null.
  void append(const BatchMaterial& material, const Mat4& modelView, const V3F_C4B_T2F_Quad* quads, uint32_t count,
              const uint8_t* uniforms, uint32_t uniformBytes);

  const std::vector<BatchedRecord>& records() const { return records_; }
  const V3F_C4B_T2F_Quad* quads() const { return quads_.data(); }
  const uint8_t* uniformBytes(const BatchedRecord& record) const {
    return record.uniformOffset < 0 ? nullptr : uniformStore_.data() + record.uniformOffset;
  }
  void clear();

  // Quads in the record ranges, ranges contiguous, within the index range.
  bool validate(std::string* why = nullptr) const;

 private:
  void toWorld(BatchedRecord& record);

  std::vector<V3F_C4B_T2F_Quad> quads_;
  std::vector<BatchedRecord> records_;
  std::vector<uint8_t> uniformStore_;
};

}  // namespace kiln::render
