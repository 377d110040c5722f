// The render thread's loop, command dispatch, frames, context and state.
#include "renderer/RenderThread.h"

#include <EGL/egl.h>
#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>

#include <cstdlib>
#include <cstring>

#include "engine/app/GLView.h"
#include "engine/core/FrameTrace.h"
#include "engine/core/Log.h"
#include "engine/gl/GLCheck.h"
#include "engine/image/Image.h"
#include "renderer/ThreadedRenderer.h"

namespace kiln {

using namespace render;

namespace {
// Frames read back and not yet taken by the main thread; older ones are dropped.
constexpr size_t kMaxQueuedCaptures = 32;
}  // namespace

// Only keeps the reference; the owner holds the stream, handle pool and signals used throughout,
// so it must outlive this object. No GL call happens until takeContext.
RenderThread::RenderThread(ThreadedRenderer& owner) : owner_(owner) {}

// Must come before the context is first taken, which goes through view_. The view is borrowed and
// not deleted here.
void RenderThread::attachView(GLView* view, int frameWidth, int frameHeight) {
  view_ = view;
  frameWidth_ = frameWidth;
  frameHeight_ = frameHeight;
}

RenderThread::~RenderThread() = default;

// ---------------------------------------------------------------- the loop

void RenderThread::process() {
  // Set before any command runs, because kMakeCurrent takes the context only when a render thread
  // exists.
  threaded_ = true;
  if (FrameTrace::enabled()) FrameTrace::setThreadName("render");
  takeContext();
  // Signalled after the context attempt, so a waiter knows that GL setup is over, whether or not
  // it succeeded.
  owner_.ready_.Signal();
  while (!quit_) executeNext();
}

void RenderThread::drainWithoutContext() {
  ThreadedStreamBuffer& stream = owner_.stream_;
  // Publishes what has been written but not yet submitted, so the loop sees it. The loop tests for
  // data before each read and ends on an empty stream, where executeNext would block.
  stream.WriteSubmitData();
  while (!quit_ && stream.HasDataToRead()) {
    uint32_t id = 0;
    if (!stream.ReadValue(id)) desync(0);
    execute(id);
  }
  stream.ReadReleaseData();
  releasedAt_ = stream.GetReadTotal();
}

bool RenderThread::executeNext() {
  ThreadedStreamBuffer& stream = owner_.stream_;
  // Nothing of an executed command is still in use, so the space can go back
  // to the writer; before blocking it must, or a writer waiting for space
  // and this reader waiting for data would wait for each other.
  if (!stream.HasDataToRead() || stream.GetReadTotal() - releasedAt_ >= stream.GetSize() / 8) {
    // While data remains, space goes back in steps of an eighth of the stream, which spares a
    // release per command. releasedAt_ holds the read total at the last release.
    stream.ReadReleaseData();
    releasedAt_ = stream.GetReadTotal();
  }
  uint32_t id = 0;
  if (!stream.ReadValue(id)) desync(0);
  execute(id);
  return true;
}

// Does not return, so callers use what they read without a further check.
void RenderThread::desync(uint32_t id) {
  // Writer and reader disagree about the stream: nothing after this point
  // can be parsed. A programming error, not bad input.
  log("renderer: stream desync at command %u (Last command: %u)", id, lastCommand_);
  std::abort();
}

template <class R>
R RenderThread::read(uint32_t id) {
  // The type must be the one the writer used for this command: its size and alignment decide where
  // the next read begins.
  R record;
  if (!owner_.stream_.ReadValue(record)) desync(id);
  return record;
}

// Returns a pointer into the stream, not a copy. It holds until the space is released, which
// happens between commands, so a handler must use or copy the data before execute returns.
const void* RenderThread::readInline(uint32_t id, uint64_t bytes, uint32_t alignment) {
  // The size is 64-bit and is checked before being narrowed: 50,000,000 quads of 96 bytes are 4.8
  // billion, which would wrap in 32 bits and pass as a small request.
  if (bytes > owner_.maxCommandBytes_) desync(id);
  const void* p = owner_.stream_.GetReadDataPointer(static_cast<uint32_t>(bytes), alignment);
  if (!p) desync(id);
  return p;
}

// Each case must consume exactly its record and inline data even when no context is current, or
// the next id would be read from the middle of a record. That is why reads come before the
// contextCurrent_ tests. Cases that change state shared by the whole batch draw the waiting quads
// first, since those were issued under the old state.
void RenderThread::execute(uint32_t id) {
  switch (id) {
    case kClear:
      clear(read<ClearRecord>(id));
      break;
    case kDrawQuads: {
      const auto r = read<QuadRecord>(id);
      const V3F_C4B_T2F_Quad* quads = r.quads;
      if (!quads && r.quadCount)
        quads = static_cast<const V3F_C4B_T2F_Quad*>(readInline(id, uint64_t(r.quadCount) * 96, 4));
      drawQuads(r, quads);
      break;
    }
    case kFreeData:
      // Commands run in stream order, so those written before this one are done with the memory.
      // The pointer must come from malloc.
      std::free(read<PointerRecord>(id).pointer);
      break;
    case kSetBlendFunc: {
      const auto r = read<BlendRecord>(id);
      // Each batched record carries its own blend in its material, so the waiting quads need not
      // be drawn first.
      if (contextCurrent_) glBlendFunc(r.src, r.dst);
      invalidateState();
      break;
    }
    case kSetDepthTest: {
      const auto r = read<WordRecord>(id);
      drawBatchedQuads();
      if (contextCurrent_) {
        if (r.value == 0) {
          glDisable(GL_DEPTH_TEST);
        } else {
          glClearDepthf(1.0f);
          glEnable(GL_DEPTH_TEST);
          // Fragments at equal depth pass, so of two things drawn at the same depth the later one
          // shows.
          glDepthFunc(GL_LEQUAL);
        }
      }
      break;
    }
    case kSetStencil: {
      const auto flag = read<WordRecord>(id);
      StencilRecord state{};
      // The state follows only a nonzero flag; reading it regardless would swallow the next
      // command.
      if (flag.value) state = read<StencilRecord>(id);
      setStencil(flag.value != 0, state);
      break;
    }
    case kFlushWord:
      // The value is not used but must still be taken out of the stream.
      read<WordRecord>(id);
      drawBatchedQuads();
      break;
    case kFlush:
      drawBatchedQuads();
      break;
    case kSetViewMatrix:
    case kSetProjectionMatrix: {
      const auto r = read<MatrixRecord>(id);
      // Quads still waiting belong to the old matrices and must go out before the product changes.
      drawBatchedQuads();
      (id == kSetViewMatrix ? view_matrix_ : projection_) = Mat4(r.m);
      // Either matrix changes the product, so it is rebuilt in both cases. Points meet the view
      // matrix first, then the projection.
      projectionView_ = projection_ * view_matrix_;
      invalidateState();
      break;
    }
    case kSetViewport: {
      const auto r = read<RectRecord>(id);
      drawBatchedQuads();
      if (contextCurrent_)
        glViewport(static_cast<GLint>(r.x), static_cast<GLint>(r.y), static_cast<GLsizei>(r.width),
                   static_cast<GLsizei>(r.height));
      break;
    }
    case kSetScissor: {
      const auto r = read<RectRecord>(id);
      drawBatchedQuads();
      if (contextCurrent_) {
        // A rectangle without area switches the scissor off instead of clipping everything away.
        if (r.width > 0 && r.height > 0) {
          glEnable(GL_SCISSOR_TEST);
          glScissor(static_cast<GLint>(r.x), static_cast<GLint>(r.y), static_cast<GLsizei>(r.width),
                    static_cast<GLsizei>(r.height));
        } else {
          glDisable(GL_SCISSOR_TEST);
        }
      }
      break;
    }
    case kSetTextureParameters: {
      const auto r = read<TextureParametersRecord>(id);
      drawBatchedQuads();
      if (contextCurrent_) {
        glActiveTexture(GL_TEXTURE0);
        // This binds the texture on unit 0 outside the draw path, so the state is invalidated
        // below.
        glBindTexture(GL_TEXTURE_2D, nameOf(r.texture));
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, static_cast<GLint>(r.wrapS));
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, static_cast<GLint>(r.wrapT));
        KILN_CHECK_GL_ERROR_DEBUG();
      }
      invalidateState();
      break;
    }
    case kSetMaterialProperties: {
      const auto r = read<MaterialRecord>(id);
      const auto* bytes = static_cast<const uint8_t*>(r.byteCount ? readInline(id, r.byteCount, 1) : nullptr);
      // Copied now: the stream may hand these bytes back to the writer long
      // before the draw that uses them.
      pendingState_ = r.programState;
      pendingBytes_.assign(bytes, bytes + r.byteCount);
      // Set even for zero bytes. One set of bytes can be pending, so a second command before the
      // draw replaces the first.
      hasPending_ = true;
      break;
    }
    case kSetUniform:
      setUniform(read<UniformRecord>(id));
      break;
    case kDeleteProgram:
      deleteProgram(read<WordRecord>(id).value);
      break;
    case kCreateProgram:
      createProgram(read<CreateProgramRecord>(id));
      break;
    case kCreateRenderSurface:
      createRenderSurface(read<RenderSurfaceRecord>(id));
      break;
    case kDestroyRenderSurface:
      destroyRenderSurface(read<WordRecord>(id).value);
      break;
    case kSetRenderTarget: {
      const auto r = read<RenderTargetRecord>(id);
      drawBatchedQuads();
      if (contextCurrent_) {
        // Remembers whatever was bound, which need not be framebuffer 0, for kRestoreRenderTarget.
        // There is one slot, so set and restore commands must alternate.
        glGetIntegerv(GL_FRAMEBUFFER_BINDING, &savedFramebuffer_);
        glBindFramebuffer(GL_FRAMEBUFFER, nameOf(r.surface));
        KILN_CHECK_GL_ERROR_DEBUG();
      }
      break;
    }
    case kRestoreRenderTarget:
      drawBatchedQuads();
      if (contextCurrent_) glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(savedFramebuffer_));
      break;
    case kUpdateTexture:
      updateTexture(read<TextureUploadRecord>(id));
      break;
    case kDeleteTexture:
      deleteTexture(read<WordRecord>(id).value);
      break;
    case kCreateTexture:
      createTexture(read<TextureCreateRecord>(id));
      break;
    case kBeginFrame:
      // Shifted by one so that 0 can mean that no trace is running, even if the clock reads 0;
      // present subtracts it again.
      frameBegin_ = FrameTrace::enabled() ? FrameTrace::now() + 1 : 0;
      frameDrawCalls_ = 0;
      frameVertices_ = 0;
      break;
    case kPresent:
      present(read<PresentRecord>(id));
      break;
    case kDrawElements:
    case kDrawArrays:
    case kDrawArraysLayout:
      drawFromBuffers(id, read<DrawRecord>(id));
      break;
    case kQuit:
      drawBatchedQuads();
      quit_ = true;
      // GL objects are deleted while the context is still current, then the context is released,
      // and only then is the waiter woken, so it finds the context free.
      tearDownGL();
      releaseContext();
      owner_.ready_.Signal();
      break;
    case kMakeNoContext:
      // The waiting quads need the context, so they are drawn before it goes; the signal comes
      // last because the other side may use the context at once.
      drawBatchedQuads();
      releaseContext();
      owner_.ready_.Signal();
      break;
    case kMakeCurrent:
      // The platform gave the context back: own it again on this thread.
      if (threaded_) takeContext();
      owner_.ready_.Signal();
      break;
    case kBufferData:
    case kBufferIndexData: {
      auto r = read<BufferDataRecord>(id);
      if (r.usage & kBufferDataStreamed) {
        // The top bit is a marker of the stream, not part of the GL usage: 0x800088E4 becomes
        // 0x88E4, GL_STATIC_DRAW.
        r.usage &= ~kBufferDataStreamed;
        std::vector<uint8_t> bytes(r.size);
        // Gathers the pieces into one block. The alignment and chunk size must match the writer's,
        // or the pieces would be cut at the wrong places.
        if (!owner_.stream_.ReadStreamingData(bytes.data(), r.size, 4, owner_.streamChunkBytes_)) desync(id);
        bufferData(id, r, bytes.data());
        break;
      }
      const void* data = r.data;
      // Null data with a size means the bytes are inline; null with size 0 is passed on as null.
      if (!data && r.size) data = readInline(id, r.size, 1);
      bufferData(id, r, data);
      break;
    }
    case kDrawBuffer:
      drawBuffer(read<BufferDrawRecord>(id));
      break;
    case kCreateBuffer: {
      GLID* handle = owner_.pool_.get(read<WordRecord>(id).value);
      // Without a context no name is generated and the handle stays as it was.
      if (handle && contextCurrent_) {
        GLuint name = 0;
        glGenBuffers(1, &name);
        handle->name.store(name);
      }
      break;
    }
    case kDeleteBuffer: {
      GLID* handle = owner_.pool_.get(read<WordRecord>(id).value);
      if (!handle) break;
      const GLuint name = handle->name.load();
      if (name && contextCurrent_) glDeleteBuffers(1, &name);
      // The name is read and deleted first, because the main thread may take the handle again as
      // soon as it is back. It goes back without a context too, or the pool would run dry.
      owner_.pool_.giveBack(handle);
      break;
    }
    case kDrawDynamic: {
      const auto r = read<DynamicDrawRecord>(id);
      // Checked before anything is read, since 16-bit indices could not reach further vertices.
      if (r.vertexCount > kMaxDynamicVertices) desync(id);
      const auto* vertices = static_cast<const V3F_C4B_T2F*>(
          r.vertexCount ? readInline(id, uint64_t(r.vertexCount) * sizeof(V3F_C4B_T2F), 4) : nullptr);
      const uint16_t* indices = nullptr;
      // Inline indices exist only when no index buffer is named, and they follow the vertices, so
      // the two reads must keep this order.
      if (r.indexBuffer == 0 && r.indexCount > 0)
        indices = static_cast<const uint16_t*>(readInline(id, uint64_t(r.indexCount) * 2, 2));
      drawDynamic(r, vertices, indices);
      break;
    }
    default:
      log("Gfx command not handled: %d (Last command: %d)", static_cast<int>(id), static_cast<int>(lastCommand_));
      return;  // an unknown id is not remembered as the last command
  }
  lastCommand_ = id;
}

// ---------------------------------------------------------------- context

void RenderThread::takeContext() {
  // Cleared first, so that a missing view, a view without a context or a failed attempt all leave
  // drawing switched off.
  contextCurrent_ = false;
  if (view_ && view_->hasContext()) {
    contextCurrent_ = view_->makeCurrent();
    if (!contextCurrent_) log("renderer: the view's context cannot be made current; drawing is skipped");
  }
  // Setup runs once; regaining the context later finds glReady_ set and keeps the buffers, until
  // tearDownGL clears the flag.
  if (contextCurrent_ && !glReady_) setUpGL();
  invalidateState();
  enabledAttributes_ = 0;
}

void RenderThread::releaseContext() {
  // A repeated release does nothing. Past this test view_ is not null, as the flag becomes true
  // only through a view.
  if (!contextCurrent_) return;
  // Waits until the GL has finished its work before the context can move to another thread.
  glFinish();
  view_->releaseCurrent();
  contextCurrent_ = false;
}

void RenderThread::setUpGL() {
  // Two triangles for each quad, built once because the pattern does not depend on the vertices.
  // Quad 1 has base 4 and gives 4, 5, 6, 7, 6, 5; the last, 16383, has base 65532 and ends at
  // vertex 65535, the highest a 16-bit index can name.
  quadIndices_.resize(size_t(kMaxBatchQuads) * 6);
  for (uint32_t k = 0; k < kMaxBatchQuads; ++k) {
    const auto base = static_cast<uint16_t>(4 * k);
    uint16_t* q = &quadIndices_[size_t(k) * 6];
    q[0] = base;
    q[1] = static_cast<uint16_t>(base + 1);
    q[2] = static_cast<uint16_t>(base + 2);
    q[3] = static_cast<uint16_t>(base + 3);
    q[4] = static_cast<uint16_t>(base + 2);
    q[5] = static_cast<uint16_t>(base + 1);
  }
  GLuint buffers[4];
  glGenBuffers(4, buffers);
  batchVertexBuffer_ = buffers[0];
  streamVertexBuffer_ = buffers[1];
  batchIndexBuffer_ = buffers[2];
  streamIndexBuffer_ = buffers[3];
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, batchIndexBuffer_);
  glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(quadIndices_.size() * 2), quadIndices_.data(),
               GL_STATIC_DRAW);
  glBindBuffer(GL_ARRAY_BUFFER, batchVertexBuffer_);
  // Reserves 16384 x 96 = 1,572,864 bytes without filling them, room for the largest batch.
  glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(kMaxBatchQuads) * 96, nullptr, GL_DYNAMIC_DRAW);
  // With a buffer left bound, later vertex or index pointers to client memory would be taken as
  // offsets into it.
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);

  glClearColor(0, 0, 0, 1);
  glLineWidth(2.0f);
  // GLES 2 has no switch for 3D textures: it is a capability (an extension
  // and its entry point), checked once.
  const auto* extensions = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
  if (extensions && std::strstr(extensions, "GL_OES_texture_3D")) {
    texImage3D_ = reinterpret_cast<void*>(eglGetProcAddress("glTexImage3DOES"));
    // Both tests count: eglGetProcAddress may return a pointer for a function the context does not
    // support, so the extension string is checked first.
    texture3D_ = texImage3D_ != nullptr;
  }
  // Lookup tables decode to 3D textures only where they can be drawn.
  Image::setSupports3DTextures(texture3D_);
  KILN_CHECK_GL_ERROR();
  const auto* name = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
  log("renderer: drawing with %s%s", name ? name : "an unnamed renderer", texture3D_ ? " (3D textures)" : "");
  glReady_ = true;
}

void RenderThread::tearDownGL() {
  // GL names can be deleted only with their context current; without it nothing is touched and
  // glReady_ keeps its value.
  if (!contextCurrent_ || !glReady_) return;
  const GLuint buffers[4] = {batchVertexBuffer_, streamVertexBuffer_, batchIndexBuffer_, streamIndexBuffer_};
  glDeleteBuffers(4, buffers);
  for (auto& [handle, program] : programs_)
    if (program.program) glDeleteProgram(program.program);
  programs_.clear();
  glReady_ = false;
}

// ---------------------------------------------------------------- frames

void RenderThread::clear(const ClearRecord& r) {
  // Quads issued before the clear must be drawn before it, or they would appear on top of the
  // cleared surface.
  drawBatchedQuads();
  if (!contextCurrent_) return;
  // Any other bit would make glClear fail with GL_INVALID_VALUE and clear nothing.
  const GLbitfield mask = r.mask & (GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
  // The colour first, then the clear: a new colour shows in this frame.
  glClearColor(r.r, r.g, r.b, r.a);
  // Clears honour the write masks; a stencil pass may have left them off.
  if (mask & GL_DEPTH_BUFFER_BIT) glDepthMask(GL_TRUE);
  if (mask & GL_STENCIL_BUFFER_BIT) glStencilMask(0xFF);
  glClear(mask);
  // The masks forced open above return to what the current stencil pass had set, so a clear in
  // mid-pass does not change how later draws write.
  if ((mask & GL_DEPTH_BUFFER_BIT) && depthWritesOff_) glDepthMask(GL_FALSE);
  if (mask & GL_STENCIL_BUFFER_BIT) glStencilMask(stencilWriteMask_);
  KILN_CHECK_GL_ERROR_DEBUG();
}

void RenderThread::present(const PresentRecord& r) {
  drawBatchedQuads();
  if (contextCurrent_) {
    FrameTrace::Scope trace("present");
    // Read before the swap, because the back buffer's contents are undefined afterwards.
    if (r.flags & kPresentCapture) capture(r.frameNumber);
    KILN_CHECK_GL_ERROR();
    view_->swapBuffers();
  }
  if (frameBegin_) {
    FrameTrace::record("frame", frameBegin_ - 1, FrameTrace::now());
    frameBegin_ = 0;
  }
  // Stored without a context as well, so a waiter is not left hanging. The counts go in before the
  // frame number and the signal, so whoever sees the new number finds its counts there.
  owner_.presentedDrawCalls_.store(frameDrawCalls_);
  owner_.presentedVertices_.store(frameVertices_);
  owner_.lastPresented_.store(r.frameNumber);
  if (r.flags & kPresentSignal) owner_.presented_.Signal();
}

void RenderThread::capture(uint32_t frameNumber) {
  CapturedFrame frame;
  frame.frameNumber = frameNumber;
  // The surface may have been resized since the view was attached, so the size is asked for again
  // at each capture.
  if (view_) view_->getSurfaceSize(frameWidth_, frameHeight_);
  frame.width = frameWidth_;
  frame.height = frameHeight_;
  // Four bytes a pixel, so rows are multiples of 4 and the pack alignment adds no padding: 1280 x
  // 720 needs 3,686,400 bytes. glReadPixels delivers the bottom row first.
  frame.pixels.resize(size_t(frameWidth_) * frameHeight_ * 4);
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glReadPixels(0, 0, frameWidth_, frameHeight_, GL_RGBA, GL_UNSIGNED_BYTE, frame.pixels.data());
  // A frame whose read failed is dropped instead of being queued with blank or partial pixels.
  if (KILN_CHECK_GL_ERROR() > 0) return;
  // Locked only for the queue, after the slow read, so the main thread is not held up by it. At 32
  // waiting frames the oldest makes room.
  std::lock_guard<std::mutex> lock(owner_.capturedMutex_);
  if (owner_.captured_.size() >= kMaxQueuedCaptures) {
    log("renderer: frame %llu dropped from the capture queue (nobody took it)",
        static_cast<unsigned long long>(owner_.captured_.front().frameNumber));
    owner_.captured_.pop_front();
  }
  owner_.captured_.push_back(std::move(frame));
}

// ---------------------------------------------------------------- stencil and depth

void RenderThread::setDepthWrites(bool on) {
  if (contextCurrent_) glDepthMask(on ? GL_TRUE : GL_FALSE);
  // Recorded even without a context, since clear and setStencil consult it later.
  depthWritesOff_ = !on;
}

// Sets one stencil pass or ends stencilling. A typical pair writes a shape with writeMask 0xFF,
// which turns depth writes off, then draws against it with writeMask 0, which turns them on again.
void RenderThread::setStencil(bool enabled, const StencilRecord& r) {
  drawBatchedQuads();
  if (!enabled) {
    if (contextCurrent_) glDisable(GL_STENCIL_TEST);
    // A stencil-writing pass turned depth writes off; they come back with
    // the end of stencilling.
    if (depthWritesOff_) setDepthWrites(true);
    return;
  }
  if (contextCurrent_) {
    glEnable(GL_STENCIL_TEST);
    glStencilMask(r.writeMask);
  }
  // Kept so that clear can put the mask back after opening it.
  stencilWriteMask_ = r.writeMask;
  // Depth writes are off only while the stencil itself is written.
  setDepthWrites(r.writeMask == 0);
  if (contextCurrent_) {
    glStencilFunc(r.function, r.reference, r.readMask);
    glStencilOp(r.stencilFail, r.depthFail, r.pass);
    KILN_CHECK_GL_ERROR_DEBUG();
  }
}

}  // namespace kiln
