// The render thread's drawing: the quad batch, materials and the draws.
#include <GLES2/gl2.h>

#include <algorithm>
#include <cstdint>

#include "engine/core/FrameTrace.h"
#include "engine/core/Log.h"
#include "engine/gl/GLCheck.h"
#include "renderer/RenderThread.h"
#include "renderer/ThreadedRenderer.h"

namespace kiln {

using namespace render;

namespace {
// Turns a byte position into the pointer argument of glVertexAttribPointer and glDrawElements;
// with a buffer bound to the matching target, GL reads that pointer as an offset into the buffer.
const void* byteOffset(uint64_t offset) { return reinterpret_cast<const void*>(static_cast<uintptr_t>(offset)); }
}  // namespace

// Hands the pending uniform bytes to at most one draw. The swap moves them out without a copy, and
// `out` ends up empty when nothing matched. Bytes that belong to another program state stay
// pending for a draw with that state.
bool RenderThread::takePendingMaterial(const ProgramRef& state, std::vector<uint8_t>& out) {
  out.clear();
  if (!hasPending_ || !(pendingState_ == state)) return false;
  out.swap(pendingBytes_);
  pendingBytes_.clear();
  hasPending_ = false;
  return !out.empty();
}

// A negative offset means the vertices lack that attribute. enabledAttributes_ mirrors GL's
// enabled arrays, one bit per attribute, so enable and disable calls go out only on a change.
// glVertexAttribPointer records the buffer bound to GL_ARRAY_BUFFER at that moment, so the caller
// binds its vertex buffer first.
void RenderThread::setVertexLayout(uint32_t stride, int32_t position, int32_t color, int32_t texCoord) {
  const int32_t offsets[3] = {position, color, texCoord};
  const GLint sizes[3] = {3, 4, 2};
  const GLenum types[3] = {GL_FLOAT, GL_UNSIGNED_BYTE, GL_FLOAT};
  for (uint32_t a = 0; a < 3; ++a) {
    const uint32_t bit = 1u << a;
    if (offsets[a] < 0) {
      if (enabledAttributes_ & bit) glDisableVertexAttribArray(a);
      enabledAttributes_ &= ~bit;
      // With its array off, the attribute has one constant value for all vertices; opaque white
      // leaves a shader's result unchanged where it multiplies by the vertex colour.
      if (a == GLProgram::VERTEX_ATTRIB_COLOR) glVertexAttrib4f(a, 1, 1, 1, 1);
      continue;
    }
    if (!(enabledAttributes_ & bit)) glEnableVertexAttribArray(a);
    enabledAttributes_ |= bit;
    // Colour bytes are normalised, so 255 arrives in the shader as 1.0; the float attributes pass
    // through as they are.
    glVertexAttribPointer(a, sizes[a], types[a], types[a] == GL_UNSIGNED_BYTE ? GL_TRUE : GL_FALSE,
                          static_cast<GLsizei>(stride), byteOffset(static_cast<uint32_t>(offsets[a])));
  }
}

void RenderThread::countDraw(uint32_t vertices) {
  ++frameDrawCalls_;
  frameVertices_ += vertices;
}

bool RenderThread::applyMaterial(const BatchMaterial& material, const Mat4& modelView, const uint8_t* uniforms,
                                 uint32_t uniformBytes) {
  // Cleared until the end, so a false return never leaves a half-set material that the next batch
  // would take for the current one.
  materialValid_ = false;
  CompiledProgram* program = programOf(material.programState.program);
  if (!program || !program->program) return false;
  glUseProgram(program->program);
  if (program->mvpLocation >= 0) {
    const Mat4 mvp = projectionView_ * modelView;
    glUniformMatrix4fv(program->mvpLocation, 1, GL_FALSE, mvp.m);
  }
  // Unit 1 goes first so that unit 0 is the active one afterwards.
  glActiveTexture(GL_TEXTURE1);
  glBindTexture(GL_TEXTURE_2D, nameOf(material.alphaTexture));
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, nameOf(material.texture));
  // ONE with ZERO writes the source colour unchanged, which is what GL does with blending off.
  if (material.blend.src == GL_ONE && material.blend.dst == GL_ZERO) {
    glDisable(GL_BLEND);
  } else {
    glEnable(GL_BLEND);
    glBlendFunc(material.blend.src, material.blend.dst);
  }
  if (uniforms && uniformBytes) applyUniformBytes(*program, uniforms, uniformBytes);
  currentMaterial_ = material;
  currentModelView_ = modelView;
  materialValid_ = true;
  return true;
}

// ---------------------------------------------------------------- the quad batch

void RenderThread::drawQuads(const QuadRecord& record, const V3F_C4B_T2F_Quad* quads) {
  if (!quads || record.quadCount == 0) return;
  BatchMaterial material;
  material.texture = record.texture;
  material.alphaTexture = record.alphaTexture;
  material.programState = record.programState;
  material.blend = {record.blendSrc, record.blendDst};
  const Mat4 modelView(record.modelView);
  // Taken before the context check, so the bytes are used up even when nothing is drawn; left
  // pending, they would reach a later draw with the same state.
  const bool own = takePendingMaterial(record.programState, scratch_);
  if (!contextCurrent_) return;  // nothing will be drawn: skip the copies
  const uint8_t* uniforms = own ? scratch_.data() : nullptr;
  uint32_t uniformBytes = own ? static_cast<uint32_t>(scratch_.size()) : 0;

  // A record larger than what the index array reaches goes in runs, each
  // drawn before the next joins.
  for (uint32_t done = 0; done < record.quadCount;) {
    if (batch_.room() == 0) drawBatchedQuads();
    // If 300 quads arrive with room for 100, the first 100 join, the full batch is drawn, and the
    // other 200 follow as far as there is room again.
    const uint32_t n = std::min(record.quadCount - done, batch_.room());
    batch_.append(material, modelView, quads + done, n, uniforms, uniformBytes);
    // Only the first run carries the uniform bytes: GL keeps uniform values in the program, so the
    // later runs of this record draw with them already set.
    uniforms = nullptr;
    uniformBytes = 0;
    done += n;
  }
  if (batch_.quadCount() >= kFlushQuadCount) drawBatchedQuads();
}

// Uploads the whole batch once, then walks its records and draws neighbours that share material
// and matrix with a single call. The batch is empty afterwards in each case; without a context its
// quads are dropped.
void RenderThread::drawBatchedQuads() {
  if (batch_.empty()) return;
  if (!contextCurrent_) {
    batch_.clear();
    return;
  }
  FrameTrace::Scope trace("batch", static_cast<int64_t>(batch_.quadCount()) * 96);
  glBindBuffer(GL_ARRAY_BUFFER, batchVertexBuffer_);
  glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(batch_.quadCount()) * 96, batch_.quads(), GL_DYNAMIC_DRAW);
  setVertexLayout(24, 0, 12, 16);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, batchIndexBuffer_);

  auto drawRun = [this](uint32_t first, uint32_t count) {
    // A quad has six 16-bit indices, 12 bytes, so a run of two quads from quad 10 draws 12 indices
    // starting at byte 120 of the static pattern.
    glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(count * 6), GL_UNSIGNED_SHORT, byteOffset(uint64_t(first) * 12));
    countDraw(count * 6);
  };
  // The material of an earlier draw may still be in force; records that match it join a run from
  // quad 0 without another applyMaterial.
  bool drawable = materialValid_;
  uint32_t runFirst = 0, runCount = 0;
  for (const BatchedRecord& record : batch_.records()) {
    const uint8_t* uniforms = batch_.uniformBytes(record);
    // Records of 3, 2 and 4 quads, the last with another texture, give a run of 5 from quad 0 and
    // one of 4 from quad 5. A record with uniform bytes starts a new run even when its material is
    // equal, because its values must not affect the quads before it. After a failed applyMaterial
    // the next record tries again.
    if (!materialValid_ || uniforms || !(record.material == currentMaterial_) ||
        !(record.modelView == currentModelView_)) {
      if (runCount && drawable) drawRun(runFirst, runCount);
      drawable = applyMaterial(record.material, record.modelView, uniforms, record.uniformBytes);
      runFirst = record.firstQuad;
      runCount = 0;
    }
    runCount += record.quadCount;
  }
  // The loop draws a run only when the next one begins, so the last is still open here.
  if (runCount && drawable) drawRun(runFirst, runCount);

  glBindBuffer(GL_ARRAY_BUFFER, 0);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
  KILN_CHECK_GL_ERROR_DEBUG();
  batch_.clear();
}

// ---------------------------------------------------------------- other draws

void RenderThread::drawDynamic(const DynamicDrawRecord& r, const V3F_C4B_T2F* vertices, const uint16_t* indices) {
  // Quads batched earlier are drawn first, which keeps the order of the commands and lets them use
  // the material still in force before this draw replaces it.
  drawBatchedQuads();
  const bool own = takePendingMaterial(r.programState, scratch_);
  if (!contextCurrent_ || r.vertexCount == 0) return;
  BatchMaterial material;
  material.texture = r.texture;
  material.alphaTexture = r.alphaTexture;
  material.programState = r.programState;
  material.blend = {r.blendSrc, r.blendDst};
  if (!applyMaterial(material, Mat4(r.modelView), own ? scratch_.data() : nullptr,
                     own ? static_cast<uint32_t>(scratch_.size()) : 0))
    return;
  glBindBuffer(GL_ARRAY_BUFFER, streamVertexBuffer_);
  glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(r.vertexCount) * 24, vertices, GL_DYNAMIC_DRAW);
  setVertexLayout(24, 0, 12, 16);
  uint32_t counted = r.vertexCount;
  if (r.indexBuffer) {
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, nameOf(r.indexBuffer));
    glDrawElements(r.mode, static_cast<GLsizei>(r.indexCount), GL_UNSIGNED_SHORT, nullptr);
    // Indexed draws are counted by indices, so a vertex shared by several triangles counts once
    // for each use.
    counted = r.indexCount;
  } else if (indices) {
    // Its own index buffer: the batch's holds the static quad pattern.
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, streamIndexBuffer_);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(r.indexCount) * 2, indices, GL_DYNAMIC_DRAW);
    glDrawElements(r.mode, static_cast<GLsizei>(r.indexCount), GL_UNSIGNED_SHORT, nullptr);
    counted = r.indexCount;
  } else {
    glDrawArrays(r.mode, 0, static_cast<GLsizei>(r.vertexCount));
  }
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
  countDraw(counted);
  KILN_CHECK_GL_ERROR_DEBUG();
}

void RenderThread::drawFromBuffers(uint32_t id, const DrawRecord& r) {
  drawBatchedQuads();
  const bool own = takePendingMaterial(r.programState, scratch_);
  // A buffer without a GL name skips the draw: with buffer 0 bound, GL would take the attribute
  // offsets for addresses in client memory.
  if (!contextCurrent_ || r.count == 0 || !nameOf(r.buffer)) return;
  BatchMaterial material;
  material.texture = r.texture;
  material.programState = r.programState;
  material.blend = {r.blendSrc, r.blendDst};
  if (!applyMaterial(material, Mat4(r.modelView), own ? scratch_.data() : nullptr,
                     own ? static_cast<uint32_t>(scratch_.size()) : 0))
    return;
  glBindBuffer(GL_ARRAY_BUFFER, nameOf(r.buffer));
  // Only this command brings its own stride and offsets; the others use 24-byte vertices with
  // position at 0, colour at 12 and texture coordinates at 16.
  if (id == kDrawArraysLayout)
    setVertexLayout(r.stride, r.positionOffset, r.colorOffset, r.texCoordOffset);
  else
    setVertexLayout(24, 0, 12, 16);
  if (id == kDrawElements) {
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, nameOf(r.indexBuffer));
    // `first` counts two-byte indices here, so 6 becomes byte offset 12; in the glDrawArrays
    // branch it counts vertices.
    glDrawElements(r.mode, static_cast<GLsizei>(r.count), GL_UNSIGNED_SHORT, byteOffset(uint64_t(r.first) * 2));
  } else {
    glDrawArrays(r.mode, static_cast<GLint>(r.first), static_cast<GLsizei>(r.count));
  }
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
  countDraw(r.count);
  KILN_CHECK_GL_ERROR_DEBUG();
}

void RenderThread::drawBuffer(const BufferDrawRecord& r) {
  drawBatchedQuads();
  const bool own = takePendingMaterial(r.programState, scratch_);
  if (!contextCurrent_ || r.indexCount == 0 || !nameOf(r.vertexBuffer) || !nameOf(r.indexBuffer)) return;
  BatchMaterial material;
  material.texture = r.texture;
  material.programState = r.programState;
  material.blend = {r.blendSrc, r.blendDst};
  if (!applyMaterial(material, Mat4(r.modelView), own ? scratch_.data() : nullptr,
                     own ? static_cast<uint32_t>(scratch_.size()) : 0))
    return;
  const bool colour = (r.formatFlags & 2) != 0;
  glBindBuffer(GL_ARRAY_BUFFER, nameOf(r.vertexBuffer));
  // Position takes bytes 0 to 11 and texture coordinates 12 to 19; colour, when present, follows
  // at 20 and makes the stride 24 instead of 20. This order differs from the batch's vertices,
  // where colour comes before the texture coordinates.
  setVertexLayout(colour ? 24 : 20, 0, colour ? 20 : -1, 12);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, nameOf(r.indexBuffer));
  glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(r.indexCount), GL_UNSIGNED_SHORT, nullptr);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
  countDraw(r.indexCount);
  KILN_CHECK_GL_ERROR_DEBUG();
}

}  // namespace kiln
