// The main thread's writers of drawing and object commands.
#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "engine/core/Log.h"
#include "engine/render/GLProgram.h"
#include "engine/render/GLProgramState.h"
#include "renderer/ThreadedRenderer.h"

namespace kiln {

using namespace render;

namespace {

// Bytes per pixel of an uncompressed GL format and type; 0 when unknown.
uint32_t bytesPerPixel(uint32_t format, uint32_t type) {
  // The three packed types hold a whole pixel in one 16-bit value, so the format is not consulted
  // for them. With GL_UNSIGNED_BYTE the size is the number of components.
  switch (type) {
    case 0x8363:  // GL_UNSIGNED_SHORT_5_6_5
    case 0x8033:  // GL_UNSIGNED_SHORT_4_4_4_4
    case 0x8034:  // GL_UNSIGNED_SHORT_5_5_5_1
      return 2;
    case 0x1401:  // GL_UNSIGNED_BYTE
      switch (format) {
        case 0x1908: return 4;  // GL_RGBA
        case 0x1907: return 3;  // GL_RGB
        case 0x190A: return 2;  // GL_LUMINANCE_ALPHA
        case 0x1909:            // GL_LUMINANCE
        case 0x1906: return 1;  // GL_ALPHA
      }
      // A 0 makes the callers refuse the pixels: createTexture tests it directly, and in
      // updateTexture it turns the needed size into 0.
      return 0;
  }
  return 0;
}

// What GL reads for an image of this size with the unpack alignment.
uint64_t imageBytes(uint32_t width, uint32_t height, uint32_t depth, uint32_t bpp, uint32_t alignment) {
  // The early return also keeps height * depth - 1 below from wrapping around. The alignment must
  // not be 0, because it is a divisor.
  if (width == 0 || height == 0 || depth == 0) return 0;
  const uint64_t row = uint64_t(width) * bpp;
  // Each row but the last is padded to the alignment. A 3x2 RGB image with alignment 4 has rows of
  // 9 bytes padded to 12, so 12 * 1 + 9 = 21 bytes are needed, not 24.
  const uint64_t paddedRow = (row + alignment - 1) / alignment * alignment;
  return paddedRow * (uint64_t(height) * depth - 1) + row;
}

}  // namespace

// ---------------------------------------------------------------- drawing

void ThreadedRenderer::drawQuads(GLID* texture, GLProgramState* programState, const BlendFunc& blend,
                                 const Mat4& modelView, GLID* alphaTexture, uint32_t quadCount,
                                 const V3F_C4B_T2F_Quad* quads, bool copy) {
  if (!quads || quadCount == 0) return;
  QuadRecord r{};
  r.texture = handleIndex(texture);
  r.programState = programRef(programState);
  r.blendSrc = blend.src;
  r.blendDst = blend.dst;
  std::memcpy(r.modelView, modelView.m, sizeof r.modelView);
  r.alphaTexture = handleIndex(alphaTexture);
  // Without a copy the record carries only the caller's pointer, so the quads must stay alive and
  // unchanged until the render thread has executed the command. Such a draw does not try to join
  // an open record.
  if (!copy) {
    r.quads = quads;
    r.quadCount = quadCount;
    writeCommand(kDrawQuads, r);
    return;
  }
  // Joining the open record is tried first because it costs no new command. When it returns false,
  // the quads get a record of their own.
  if (appendToOpenQuads(r, modelView, quads, quadCount)) return;
  writeQuadRecords(r, quads, quadCount);
}

namespace {
// Transforms the four corner positions in place and leaves the other vertex fields as they are.
// The quads must be in the space of modelView; a second call on the same quads would transform
// them twice.
void quadsToWorld(V3F_C4B_T2F_Quad* q, uint32_t count, const Mat4& modelView) {
  if (modelView.isIdentity()) return;
  for (uint32_t i = 0; i < count; ++i, ++q) {
    q->tl.vertices = modelView.transformPoint(q->tl.vertices);
    q->bl.vertices = modelView.transformPoint(q->bl.vertices);
    q->tr.vertices = modelView.transformPoint(q->tr.vertices);
    q->br.vertices = modelView.transformPoint(q->br.vertices);
  }
}
}  // namespace

// Grows the last quad record in place, which works only because the record is still unsubmitted
// and its quads are the last bytes in the ring. A draw of 2 quads followed by one of 3 with the
// same material ends as one record with a quad count of 5.
bool ThreadedRenderer::appendToOpenQuads(const QuadRecord& header, const Mat4& modelView,
                                         const V3F_C4B_T2F_Quad* quads, uint32_t quadCount) {
  OpenQuads& open = openQuads_;
  if (!open.active || quitWritten_) return false;
  const QuadRecord& was = open.record;
  // The model-view is left out of this comparison on purpose: a different one does not prevent
  // joining, it only forces the quads into world space below. Whatever else the record holds as
  // material must match.
  if (header.texture != was.texture || !(header.programState == was.programState) ||
      header.blendSrc != was.blendSrc || header.blendDst != was.blendDst || header.alphaTexture != was.alphaTexture)
    return false;
  // Another write since (none should come without closing the record) or a
  // full record: a new one.
  if (stream_.GetWriteTotal() != open.endTotal || uint64_t(open.count) + quadCount > quadsPerRecord_) return false;
  // Only below the writer limit: a wrap or a wait would publish the record
  // while it still grows.
  auto* p = static_cast<V3F_C4B_T2F_Quad*>(stream_.TryGetWriteDataPointer(quadCount * 96, 4));
  if (!p) return false;
  // The new quads land directly behind the old ones, so the render thread sees one contiguous
  // array of 96-byte quads. They are moved to world space in the ring, never in the caller's
  // array.
  std::memcpy(p, quads, size_t(quadCount) * 96);
  const Mat4 openModelView(was.modelView);
  // While all draws share one model-view, the quads stay in their own space and nothing is
  // transformed. After the first different one the record is in world space for good, and later
  // quads are transformed even if their matrix equals the first.
  if (open.world || !(openModelView == modelView)) {
    if (!open.world) {
      // The quads already in the ring need the old matrix, so they are transformed before it is
      // replaced. The identity then goes into both the local copy and the ring header; with the
      // old matrix left in the header, these quads would be transformed again.
      quadsToWorld(open.quads, open.count, openModelView);
      const Mat4 identity;
      std::memcpy(open.record.modelView, identity.m, sizeof identity.m);
      std::memcpy(open.header + offsetof(QuadRecord, modelView), identity.m, sizeof identity.m);
      open.world = true;
    }
    quadsToWorld(p, quadCount, modelView);
  }
  open.count += quadCount;
  // The count is patched in the ring header, since the render thread learns the number of quads
  // from there. The new write total below lets the next draw pass the check for writes in between.
  std::memcpy(open.header + offsetof(QuadRecord, quadCount), &open.count, sizeof open.count);
  open.endTotal = stream_.GetWriteTotal();
  return true;
}

void ThreadedRenderer::writeQuadRecords(const QuadRecord& header, const V3F_C4B_T2F_Quad* quads,
                                        uint32_t quadCount) {
  // Copied quads travel in records of bounded size; the render thread joins
  // the pieces again (same material, no uniform bytes of their own). The last
  // one stays open for the quads of the draws that follow.
  QuadRecord r = header;
  r.quads = nullptr;
  // At least one quad per record, as a bound of 0 would leave the loop without progress. With a
  // bound of 1000, a draw of 2500 quads becomes records of 1000, 1000 and 500.
  const uint32_t perRecord = std::max<uint32_t>(quadsPerRecord_, 1);
  for (uint32_t done = 0; done < quadCount;) {
    const uint32_t n = std::min(quadCount - done, perRecord);
    r.quadCount = n;
    if (!beginCommand(kDrawQuads, sizeof(QuadRecord) + uint64_t(n) * 96 + 16)) return;
    auto* h = static_cast<uint8_t*>(
        stream_.GetWriteDataPointer(sizeof(QuadRecord), ThreadedStreamBuffer::recordAlignment<QuadRecord>()));
    if (!h) return;
    // The header is copied in before space for the quads is requested, because that request may
    // publish everything written so far.
    std::memcpy(h, &r, sizeof r);
    // Quads that need a wrap or a wait publish the header on the way, so
    // that record can take no more.
    auto* p = static_cast<V3F_C4B_T2F_Quad*>(stream_.TryGetWriteDataPointer(n * 96, 4));
    const bool extensible = p != nullptr;
    if (!p) p = static_cast<V3F_C4B_T2F_Quad*>(stream_.GetWriteDataPointer(n * 96, 4));
    if (!p) return;
    std::memcpy(p, quads + done, size_t(n) * 96);
    done += n;
    // Only the last piece can stay open, and only if its quads directly followed the header
    // without a wrap or a wait. The quads begin in their own space, hence world is false; the
    // stored record supplies the material and matrix that later draws are compared with.
    if (done == quadCount && extensible) {
      openQuads_.active = true;
      openQuads_.world = false;
      openQuads_.header = h;
      openQuads_.quads = p;
      openQuads_.count = n;
      openQuads_.endTotal = stream_.GetWriteTotal();
      openQuads_.record = r;
    }
  }
}

void ThreadedRenderer::drawDynVBO(GLID* texture, GLProgramState* programState, const BlendFunc& blend,
                                  const Mat4& modelView, GLID* alphaTexture, uint32_t vertexCount,
                                  const V3F_C4B_T2F* vertices, const uint16_t* indices, uint32_t indexCount,
                                  GLID* indexBuffer, uint32_t mode) {
  if (!vertices || vertexCount == 0) return;
  // GL's primitive modes run from 0 (GL_POINTS) to 6 (GL_TRIANGLE_FAN), so anything higher is
  // refused before it reaches the stream.
  if (vertexCount > kMaxDynamicVertices || mode > 6) {
    log("renderer: a dynamic draw of %u vertices in mode %u is refused", vertexCount, mode);
    return;
  }
  // An index buffer takes precedence: with one given, the indices array is ignored and its
  // contents are not checked here. With neither a buffer nor a count, the draw has no indices.
  const bool inlineIndices = !indexBuffer && indexCount > 0;
  if (inlineIndices) {
    if (!indices) return;
    for (uint32_t i = 0; i < indexCount; ++i) {
      // Indices are zero-based, so 4 vertices allow 0 to 3. One bad index refuses the whole draw
      // before anything is written.
      if (indices[i] >= vertexCount) {
        log("renderer: a dynamic draw with index %u of %u vertices is refused", indices[i], vertexCount);
        return;
      }
    }
  }
  // The sum is built in 64 bits, so a large index count cannot wrap it to a small size that
  // beginCommand would accept.
  const uint64_t bytes = sizeof(DynamicDrawRecord) + uint64_t(vertexCount) * 24 +
                         (inlineIndices ? uint64_t(indexCount) * 2 : 0) + 32;
  DynamicDrawRecord r{};
  r.texture = handleIndex(texture);
  r.programState = programRef(programState);
  r.blendSrc = blend.src;
  r.blendDst = blend.dst;
  std::memcpy(r.modelView, modelView.m, sizeof r.modelView);
  r.vertexCount = vertexCount;
  r.indexCount = indexBuffer || inlineIndices ? indexCount : 0;
  r.indexBuffer = handleIndex(indexBuffer);
  r.mode = mode;
  r.alphaTexture = handleIndex(alphaTexture);
  if (!beginCommand(kDrawDynamic, bytes)) return;
  stream_.WriteValue(r);
  // The order in the stream is the record, then the vertices at 24 bytes each, then any inline
  // indices at 2 bytes each. A quad of 4 vertices and 6 indices carries 96 + 12 bytes. The reader
  // has to take them in the same order and with the same alignments.
  void* v = stream_.GetWriteDataPointer(vertexCount * 24, 4);
  if (!v) return;
  std::memcpy(v, vertices, size_t(vertexCount) * 24);
  if (inlineIndices) {
    void* i = stream_.GetWriteDataPointer(indexCount * 2, 2);
    if (!i) return;
    std::memcpy(i, indices, size_t(indexCount) * 2);
  }
}

void ThreadedRenderer::setMaterialProperties(GLProgramState* programState, const void* bytes, uint32_t count) {
  // Null bytes are accepted when count is 0; the record then goes out alone, with no bytes behind
  // it.
  if (!programState || (count && !bytes)) return;
  if (!beginCommand(kSetMaterialProperties, sizeof(MaterialRecord) + uint64_t(count) + 16)) return;
  stream_.WriteValue(MaterialRecord{programRef(programState), count});
  if (count == 0) return;
  void* p = stream_.GetWriteDataPointer(count, 1);
  if (p) std::memcpy(p, bytes, count);
}

void ThreadedRenderer::setUniform(GLProgramState* programState, int uniformIndex, const float* values) {
  if (!programState || !values) return;
  const auto& uniforms = programState->getGLProgram()->getSource().uniforms;
  // The index refers to the uniform list in the program's source, which is also where the kind
  // comes from. An index outside the list is dropped silently.
  if (uniformIndex < 0 || static_cast<size_t>(uniformIndex) >= uniforms.size()) return;
  UniformRecord r{};
  r.programState = programRef(programState);
  r.uniformIndex = uniformIndex;
  r.kind = static_cast<uint32_t>(uniforms[uniformIndex].kind);
  // Copies only as many bytes as the kind needs, so the caller's array may be shorter than
  // r.values; the rest stays zero from the initialisation. The caller may reuse its array at once.
  std::memcpy(r.values, values, uniformKindSize(uniforms[uniformIndex].kind));
  writeCommand(kSetUniform, r);
}

void ThreadedRenderer::drawBuffer(const BufferDraw& d) {
  BufferDrawRecord r{};
  std::memcpy(r.modelView, d.modelView.m, sizeof r.modelView);
  r.texture = handleIndex(d.texture);
  r.programState = programRef(d.programState);
  r.blendSrc = d.blend.src;
  r.blendDst = d.blend.dst;
  r.formatFlags = d.formatFlags;
  r.vertexSize = d.vertexSize;
  r.indexCount = d.indexCount;
  r.vertexBuffer = handleIndex(d.vertexBuffer);
  r.indexBuffer = handleIndex(d.indexBuffer);
  // Unlike the other draws here, this one is submitted right away, together with everything
  // written before it. If the command is refused, nothing is submitted.
  if (writeCommand(kDrawBuffer, r)) submit();
}

namespace {
// Fills what drawArrays and drawElements share. The program state is left to them because
// programRef is a member function, and indexBuffer stays zero unless drawElements sets it.
DrawRecord drawRecordOf(const ArrayDraw& d) {
  DrawRecord r{};
  r.texture = handleIndex(d.texture);
  r.blendSrc = d.blend.src;
  r.blendDst = d.blend.dst;
  std::memcpy(r.modelView, d.modelView.m, sizeof r.modelView);
  r.buffer = handleIndex(d.buffer);
  r.mode = d.mode;
  r.first = d.first;
  r.count = d.count;
  r.stride = d.stride;
  r.positionOffset = d.positionOffset;
  r.colorOffset = d.colorOffset;
  r.texCoordOffset = d.texCoordOffset;
  return r;
}
}  // namespace

void ThreadedRenderer::drawArrays(const ArrayDraw& d, bool customLayout) {
  DrawRecord r = drawRecordOf(d);
  r.programState = programRef(d.programState);
  // Both commands carry the same record; the layout choice travels in the command id alone.
  writeCommand(customLayout ? kDrawArraysLayout : kDrawArrays, r);
}

void ThreadedRenderer::drawElements(const ArrayDraw& d, GLID* indexBuffer, uint32_t indexCount) {
  DrawRecord r = drawRecordOf(d);
  r.programState = programRef(d.programState);
  r.indexBuffer = handleIndex(indexBuffer);
  // Replaces the count taken from the ArrayDraw, since an indexed draw counts indices.
  r.count = indexCount;
  writeCommand(kDrawElements, r);
}

// ---------------------------------------------------------------- objects

GLID* ThreadedRenderer::createTexture(const TextureDescriptor& d, void* pixels, uint32_t byteCount) {
  // Takes ownership of pixels, which must come from malloc: each refusal below frees them.
  // Compressed data is not measured here, and null pixels need no check.
  if (d.target != TextureTarget::Compressed2D && pixels) {
    const uint32_t bpp = bytesPerPixel(d.format, d.type);
    const uint32_t alignment = d.unpackAlignment == 0 ? 1 : d.unpackAlignment;
    const uint64_t needed =
        imageBytes(d.width, d.height, d.target == TextureTarget::Texture3D ? d.depth : 1, bpp, alignment);
    if (bpp == 0 || needed == 0 || byteCount < needed) {
      log("renderer: a %ux%u texture with %u bytes of pixels (%llu needed) is refused", d.width, d.height, byteCount,
          static_cast<unsigned long long>(needed));
      std::free(pixels);
      return nullptr;
    }
  }
  // Tested before a handle is taken, so a renderer that has quit does not use one up.
  if (quitWritten_) {
    std::free(pixels);
    return nullptr;
  }
  GLID* handle = pool_.take();
  if (!handle) {
    std::free(pixels);
    return nullptr;
  }
  TextureCreateRecord r{};
  r.texture = handle->index;
  r.target = static_cast<uint32_t>(d.target);
  r.width = d.width;
  r.height = d.height;
  r.depth = d.depth;
  r.internalFormat = d.internalFormat;
  r.format = d.format;
  r.type = d.type;
  r.minFilter = d.minFilter;
  r.magFilter = d.magFilter;
  r.wrapS = d.wrapS;
  r.wrapT = d.wrapT;
  r.unpackAlignment = d.unpackAlignment;
  r.byteCount = byteCount;
  r.pixels = pixels;
  // Once written, the record carries the pointer to the render thread and this thread must not
  // touch the pixels again. If the write is refused, they are still owned here and are freed.
  if (!writeCommand(kCreateTexture, r)) std::free(pixels);
  return handle;
}

void ThreadedRenderer::updateTexture(GLID* texture, int x, int y, int width, int height, uint32_t format,
                                     uint32_t type, const void* pixels, uint32_t byteCount) {
  if (!texture || !pixels || x < 0 || y < 0 || width <= 0 || height <= 0) return;
  // Rows are counted without padding, so a 3x2 RGB update needs 18 bytes. An unknown format or
  // type gives 0 and is refused.
  const uint64_t needed = uint64_t(width) * height * bytesPerPixel(format, type);
  if (needed == 0 || byteCount < needed) {
    log("renderer: a texture update of %dx%d with %u bytes is refused", width, height, byteCount);
    return;
  }
  TextureUploadRecord r{};
  r.texture = texture->index;
  r.x = x;
  r.y = y;
  r.width = width;
  r.height = height;
  r.format = format;
  r.type = type;
  // The narrowing loses nothing, because needed is at most byteCount, a 32-bit value. Bytes beyond
  // needed are not sent.
  r.byteCount = static_cast<uint32_t>(needed);
  // If the record was refused, no pixels may follow, or the reader would take them for the next
  // command.
  if (!writeCommand(kUpdateTexture, r)) return;
  // The pixels follow in pieces the render thread consumes as they come.
  stream_.WriteStreamingData(pixels, r.byteCount, 4, streamChunkBytes_);
}

void ThreadedRenderer::setTextureParameters(GLID* texture, uint32_t wrapS, uint32_t wrapT) {
  if (texture) writeCommand(kSetTextureParameters, TextureParametersRecord{texture->index, wrapS, wrapT});
}

void ThreadedRenderer::deleteTexture(GLID* texture) {
  if (texture) writeCommand(kDeleteTexture, WordRecord{texture->index});
}

GLID* ThreadedRenderer::createProgram(std::shared_ptr<const ProgramSource> source) {
  if (!source || quitWritten_) return nullptr;
  GLID* handle = pool_.take();
  if (!handle) return nullptr;
  // The record holds a plain pointer to a heap-allocated shared_ptr, which keeps the source alive
  // while the command waits. Once written, the holder belongs to the reader of the command;
  // otherwise it is deleted here.
  auto* holder = new std::shared_ptr<const ProgramSource>(std::move(source));
  if (!writeCommand(kCreateProgram, CreateProgramRecord{handle->index, holder})) delete holder;
  return handle;
}

void ThreadedRenderer::deleteProgram(GLID* program) {
  if (program) writeCommand(kDeleteProgram, WordRecord{program->index});
}

GLID* ThreadedRenderer::createRenderSurface(GLID* texture, uint32_t width, uint32_t height) {
  if (!texture || quitWritten_) return nullptr;
  GLID* surface = pool_.take();
  if (!surface) return nullptr;
  // The surface handle can be used at once: commands are read in the order they were written, so
  // this one runs before any that name its index.
  writeCommand(kCreateRenderSurface, RenderSurfaceRecord{surface->index, texture->index, width, height, 0});
  return surface;
}

void ThreadedRenderer::destroyRenderSurface(GLID* surface) {
  if (surface) writeCommand(kDestroyRenderSurface, WordRecord{surface->index});
}

void ThreadedRenderer::setRenderTarget(GLID* surface) {
  if (surface) writeCommand(kSetRenderTarget, RenderTargetRecord{surface->index, 0, 0});
}

// The command has no record; its id is the whole message.
void ThreadedRenderer::restoreRenderTarget() { beginCommand(kRestoreRenderTarget, 4); }

GLID* ThreadedRenderer::constructorVBO() {
  if (quitWritten_) return nullptr;
  GLID* buffer = pool_.take();
  if (!buffer) return nullptr;
  writeCommand(kCreateBuffer, WordRecord{buffer->index});
  return buffer;
}

void ThreadedRenderer::destructorVBO(GLID* buffer) {
  if (buffer) writeCommand(kDeleteBuffer, WordRecord{buffer->index});
}

void ThreadedRenderer::updateVBOData(GLID* buffer, const void* data, uint32_t size, uint32_t usage, bool copy) {
  if (!buffer || !data || size == 0) return;
  writeBufferData(kBufferData, buffer, data, size, usage, copy);
}

void ThreadedRenderer::updateVBOIndex(GLID* buffer, const void* data, uint32_t size) {
  if (!buffer || !data || size == 0) return;
  // Always copied, so the caller's memory is free at once.
  writeBufferData(kBufferIndexData, buffer, data, size, 0x88E4 /* GL_STATIC_DRAW */, true);
}

void ThreadedRenderer::writeBufferData(uint32_t id, GLID* buffer, const void* data, uint32_t size, uint32_t usage,
                                       bool copy) {
  // Copied data that fits a command comfortably goes inline; larger data
  // follows in pieces the render thread consumes as they come, as pixels do.
  const bool streamed = copy && size + uint64_t(sizeof(BufferDataRecord)) + 32 > maxCommandBytes_ / 2;
  // Suppose maxCommandBytes_ is 800000: 400000 bytes of copied data are streamed, while 300000 go
  // inline. Data passed by pointer is never streamed, whatever its size.
  if (streamed) {
    // An inline record has a null pointer too, so the flag in usage is what tells the reader that
    // the data comes in pieces.
    const BufferDataRecord r{buffer->index, nullptr, size, usage | kBufferDataStreamed};
    if (!writeCommand(id, r)) return;
    stream_.WriteStreamingData(data, size, 4, streamChunkBytes_);
    return;
  }
  // Without a copy only the pointer travels, and the caller must keep the data alive until the
  // command has run.
  const BufferDataRecord r{buffer->index, copy ? nullptr : data, size, usage};
  if (!beginCommand(id, sizeof r + (copy ? size : 0) + 16)) return;
  stream_.WriteValue(r);
  if (copy)
    if (void* p = stream_.GetWriteDataPointer(size, 1)) std::memcpy(p, data, size);
}

void ThreadedRenderer::freeRenderData(void* pointer) {
  if (!pointer) return;
  // The free goes through the stream so that commands written earlier, which may still point at
  // this memory, run first. It must be malloc memory, as the fallback here shows.
  if (!writeCommand(kFreeData, PointerRecord{pointer})) std::free(pointer);
}

}  // namespace kiln
