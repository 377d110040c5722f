/*
 * Collects quads into one array and describes them by records, each a contiguous range sharing a
 * material. append either extends the last record, moving vertices to world coordinates when the
 * transforms differ, or starts a new one. Records refer to quads and uniform bytes by offset, so
 * the three arrays are filled and cleared together.
 */
#include "renderer/QuadBatch.h"

#include <algorithm>
#include <cstring>

namespace kiln::render {

QuadBatch::QuadBatch() {
  // Twice the limit that append enforces, so the quad array does not reallocate while a batch
  // fills.
  quads_.reserve(kInitialBatchQuads);
  records_.reserve(1024);
}

// Works on quads already stored in quads_. The flag makes a second call do nothing; without it the
// matrix could be applied twice.
void QuadBatch::toWorld(BatchedRecord& record) {
  if (record.transformed) return;
  if (!record.modelView.isIdentity()) {
    V3F_C4B_T2F_Quad* q = quads_.data() + record.firstQuad;
    for (uint32_t i = 0; i < record.quadCount; ++i, ++q) {
      q->tl.vertices = record.modelView.transformPoint(q->tl.vertices);
      q->bl.vertices = record.modelView.transformPoint(q->bl.vertices);
      q->tr.vertices = record.modelView.transformPoint(q->tr.vertices);
      q->br.vertices = record.modelView.transformPoint(q->br.vertices);
    }
  }
  record.modelView.setIdentity();
  record.transformed = true;
}

void QuadBatch::append(const BatchMaterial& material, const Mat4& modelView, const V3F_C4B_T2F_Quad* quads,
                       uint32_t count, const uint8_t* uniforms, uint32_t uniformBytes) {
  // Excess quads are cut without notice: with 16380 held, a request for 10 stores 4. A caller must
  // read room() beforehand to know how many went in.
  count = std::min(count, room());
  if (count == 0) return;
  BatchedRecord record;
  record.material = material;
  record.modelView = modelView;
  // Taken before the insertion below, so it is the index of the first new quad.
  record.firstQuad = quadCount();
  record.quadCount = count;
  const bool ownBytes = uniforms && uniformBytes;
  // Bytes equal to the previous record's (same material) set the program to
  // what it already holds, so the record may still join.
  bool sameBytes = false;
  if (ownBytes && !records_.empty()) {
    const BatchedRecord& previous = records_.back();
    sameBytes = previous.material == material && previous.uniformOffset >= 0 && previous.uniformBytes == uniformBytes &&
                std::memcmp(uniformStore_.data() + previous.uniformOffset, uniforms, uniformBytes) == 0;
  }
  if (ownBytes && !sameBytes) {
    // An offset, not a pointer, because the store may reallocate as it grows.
    record.uniformOffset = static_cast<int32_t>(uniformStore_.size());
    record.uniformBytes = uniformBytes;
    uniformStore_.insert(uniformStore_.end(), uniforms, uniforms + uniformBytes);
  }
  quads_.insert(quads_.end(), quads, quads + count);

  if (!records_.empty() && (!ownBytes || sameBytes) && records_.back().material == material) {
    BatchedRecord& previous = records_.back();
    // A transformed record holds the identity, not its old matrix, so equality means something
    // only before the move.
    if (!previous.transformed && previous.modelView == modelView) {
      previous.quadCount += count;  // same transform: nothing to move
      return;
    }
    toWorld(previous);
    // This local record is not pushed; its quads already follow the previous range, so raising the
    // count is enough to take them in.
    toWorld(record);
    previous.quadCount += count;
    return;
  }
  // Keeps its own matrix and local coordinates until a later record with another transform joins.
  records_.push_back(record);
}

void QuadBatch::clear() {
  quads_.clear();
  records_.clear();
  uniformStore_.clear();
}

bool QuadBatch::validate(std::string* why) const {
  uint32_t next = 0;
  for (const BatchedRecord& r : records_) {
    if (r.firstQuad != next) {
      if (why) *why = "record ranges are not contiguous";
      return false;
    }
    if (r.transformed && !r.modelView.isIdentity()) {
      if (why) *why = "a transformed record keeps its model-view";
      return false;
    }
    if (r.uniformOffset >= 0 && static_cast<size_t>(r.uniformOffset) + r.uniformBytes > uniformStore_.size()) {
      if (why) *why = "uniform bytes out of the store";
      return false;
    }
    // Each range must start where the last one ended: counts of 3 and 5 require starts of 0 and 3
    // and a total of 8.
    next += r.quadCount;
  }
  if (next != quadCount()) {
    if (why) *why = "records do not cover the quads";
    return false;
  }
  if (quadCount() > kMaxBatchQuads) {
    if (why) *why = "more quads than 16-bit indices reach";
    return false;
  }
  return true;
}

}  // namespace kiln::render
