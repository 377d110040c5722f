// The main thread's side of the renderer: frame handshake, context hand-off
// and the writers of state commands. Drawing and object writers are in
// ThreadedRendererDraw.cpp.
#include "renderer/ThreadedRenderer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "engine/app/GLView.h"
#include "engine/core/Log.h"
#include "engine/render/GLProgramState.h"
#include "renderer/RenderThread.h"

namespace kiln {

using namespace render;

namespace {
// A wait that lasts this long is logged (and goes on): a render thread that
// never answers is a bug worth a line.
constexpr double kWaitWarningSeconds = 10.0;
// Submissions within a frame, so the render thread starts on a long frame early.
constexpr uint32_t kSubmitEveryBytes = 64 * 1024;

// Each timeout adds a log line and the wait starts over, so this returns only once the semaphore
// was signalled.
void waitLogged(Semaphore& semaphore, const char* what) {
  while (!semaphore.WaitForSignal(kWaitWarningSeconds)) log("renderer: still waiting for the render thread (%s)", what);
}
}  // namespace

ThreadedRenderer::ThreadedRenderer(uint32_t streamSize)
    : maxCommandBytes_(streamSize / 4), streamChunkBytes_(std::min<uint32_t>(64 * 1024, streamSize / 8)) {
  // Copied quads go in records of at most a batch (the render thread draws a
  // batch when it reaches that many) and of bounded size.
  const uint64_t fit = maxCommandBytes_ > sizeof(QuadRecord) + 32 ? (maxCommandBytes_ - sizeof(QuadRecord) - 32) / 96 : 0;
  // `fit` is how many 96-byte quads one command can hold beside its record; the comparison above
  // keeps the unsigned subtraction from wrapping on a small stream.
  quadsPerRecord_ = static_cast<uint32_t>(std::min<uint64_t>(fit, kFlushQuadCount));
  if (!stream_.Create(ThreadedStreamBuffer::kModeThreaded, streamSize)) log("renderer: no command stream");
  ready_.Create();
  presented_.Create();
  presented_.Signal();  // the first frame does not wait
  executor_ = std::make_unique<RenderThread>(*this);
}

ThreadedRenderer::~ThreadedRenderer() {
  // The thread has to be finished before executor_ is destroyed, because it runs executor_'s
  // process(). After an earlier quitRenderThread the call returns at once, so the thread is not
  // joined twice.
  if (threadStarted_) {
    quitRenderThread();
  } else if (executor_) {
    // Commands that never ran still own memory (texture pixels, program sources).
    executor_->drainWithoutContext();
  }
  executor_.reset();
}

// Carries the state's address along with the program's handle index; takePendingMaterial compares
// the whole reference to match uniform bytes to their draw.
render::ProgramRef ThreadedRenderer::programRef(const GLProgramState* state) const {
  ProgramRef ref;
  ref.state = state;
  if (state && state->getGLProgram()) ref.program = handleIndex(state->getGLProgram()->getHandle());
  return ref;
}

// Starts a command of `bytes` bytes in total, the four of its id included. On false nothing of it
// was written, and the caller must not write its payload either, or the reader would take those
// bytes for the next command's id.
bool ThreadedRenderer::beginCommand(uint32_t id, uint64_t bytes) {
  closeOpenQuads();
  if (quitWritten_) return false;
  if (bytes > maxCommandBytes_) {
    log("renderer: command %u of %llu bytes is larger than a command may be (%llu); dropped", id,
        static_cast<unsigned long long>(bytes), static_cast<unsigned long long>(maxCommandBytes_));
    return false;
  }
  if (!threadStarted_) {
    // Without a render thread nothing else empties the stream, so the commands are run here once
    // more than half of it is in use.
    if (stream_.GetWriteTotal() - stream_.GetReadTotal() > stream_.GetSize() / 2) {
      log("renderer: no render thread yet; commands run without a graphics context");
      drainWithoutThread();
    }
  }
  // Submitting before the id is written puts the boundary between two commands, so the reader is
  // not handed the first part of this one.
  if (stream_.GetWriteTotal() - lastSubmitTotal_ >= kSubmitEveryBytes) submit();
  return stream_.WriteValue<uint32_t>(id);
}

void ThreadedRenderer::submit() {
  closeOpenQuads();
  stream_.WriteSubmitData();
  lastSubmitTotal_ = stream_.GetWriteTotal();
}

void ThreadedRenderer::drainWithoutThread() {
  closeOpenQuads();
  executor_->drainWithoutContext();
}

// For commands that consist of their id alone; they are submitted at once rather than with the
// next larger batch of bytes.
void ThreadedRenderer::writeRawCommand(uint32_t id) {
  if (beginCommand(id, 4)) submit();
}

bool ThreadedRenderer::hasWorkingContext() const { return threadStarted_ && executor_ && executor_->hasContext(); }

// ---------------------------------------------------------------- frame and context

void ThreadedRenderer::initGLView(GLView* view) {
  if (threadStarted_ || quitWritten_ || !view) return;
  const Size frame = view->getFrameSize();
  executor_->attachView(view, static_cast<int>(frame.width), static_cast<int>(frame.height));
  if (!view->hasContext()) log("renderer: the view has no graphics context; frames are not drawn");
  // Commands written before there was a thread are submitted now, so it finds them when it starts.
  // The view is attached before that too, since the thread takes its context from there.
  submit();
  thread_ = std::thread([this] { executor_->process(); });
  threadStarted_ = true;
  waitReady();
}

void ThreadedRenderer::waitReady() { waitLogged(ready_, "ready"); }

void ThreadedRenderer::waitForPendingPresent() {
  if (quitWritten_) return;
  // Running the commands here executes a waiting present, which signals presented_; otherwise the
  // wait below would have nobody to end it.
  if (!threadStarted_) drainWithoutThread();  // nobody else would present
  waitLogged(presented_, "present");
}

void ThreadedRenderer::beginFrame(const Color4F& clearColour) {
  Renderer::beginFrame(clearColour);
  if (beginCommand(kBeginFrame, 4)) clearColor(kClearColorBit | kClearDepthBit, clearColour);
}

void ThreadedRenderer::clearColor(uint32_t mask, const Color4F& c) {
  writeCommand(kClear, ClearRecord{mask, c.r, c.g, c.b, c.a});
}

void ThreadedRenderer::presentFrame(uint64_t frameNumber) {
  frameCounter_ = frameNumber;
  PresentRecord r{kPresentSignal, static_cast<uint32_t>(frameNumber)};
  // The filter sees the full 64-bit frame number, while the record carries its low 32 bits.
  if (captureFilter_ && captureFilter_(frameNumber)) r.flags |= kPresentCapture;
  if (!writeCommand(kPresent, r)) return;
  submit();
}

void ThreadedRenderer::makeNoContext() {
  if (!threadStarted_ || !beginCommand(kMakeNoContext, 4)) return;
  // The command must be submitted before the wait, or the render thread would not see it and never
  // answer. ready_ also serves start-up, makeContextCurrent and quitting, so each request has to
  // consume its own signal before the next is made.
  submit();
  waitReady();
}

void ThreadedRenderer::makeContextCurrent() {
  if (!threadStarted_ || !beginCommand(kMakeCurrent, 4)) return;
  submit();
  waitReady();
}

void ThreadedRenderer::quitRenderThread() {
  if (quitWritten_) return;
  if (!threadStarted_) {
    drainWithoutThread();
    quitWritten_ = true;
    return;
  }
  const bool written = beginCommand(kQuit, 4);
  // Set only after the quit command is begun, because beginCommand refuses everything once this is
  // true.
  quitWritten_ = true;
  if (!written) return;
  submit();
  waitReady();
  thread_.join();
}

FrameStatistics ThreadedRenderer::getLastFrameStatistics() const {
  return {presentedDrawCalls_.load(), presentedVertices_.load()};
}

std::vector<CapturedFrame> ThreadedRenderer::takeCapturedFrames() {
  std::lock_guard<std::mutex> lock(capturedMutex_);
  // Moves the frames out instead of copying them; the lock covers the clear as well, so a frame
  // added meanwhile cannot be lost between the two steps.
  std::vector<CapturedFrame> frames(std::make_move_iterator(captured_.begin()),
                                    std::make_move_iterator(captured_.end()));
  captured_.clear();
  return frames;
}

// ---------------------------------------------------------------- state

void ThreadedRenderer::setViewport(float x, float y, float width, float height) {
  writeCommand(kSetViewport, RectRecord{x, y, width, height});
}

void ThreadedRenderer::setScissor(float x, float y, float width, float height) {
  writeCommand(kSetScissor, RectRecord{x, y, width, height});
}

void ThreadedRenderer::setProjectionMatrix(const Mat4& projection) {
  Renderer::setProjectionMatrix(projection);
  MatrixRecord r;
  // The record holds its own copy of the matrix, so the caller may change or destroy `projection`
  // before the render thread gets to it.
  std::memcpy(r.m, projection.m, sizeof r.m);
  writeCommand(kSetProjectionMatrix, r);
}

void ThreadedRenderer::setViewMatrix(const Mat4& view) {
  Renderer::setViewMatrix(view);
  MatrixRecord r;
  std::memcpy(r.m, view.m, sizeof r.m);
  writeCommand(kSetViewMatrix, r);
}

void ThreadedRenderer::setBlendFunc(const BlendFunc& blend) {
  writeCommand(kSetBlendFunc, BlendRecord{blend.src, blend.dst});
}

void ThreadedRenderer::setDepthTest(bool enabled) { writeCommand(kSetDepthTest, WordRecord{enabled ? 1u : 0u}); }

void ThreadedRenderer::setStencilState(const StencilState& s) {
  // The word 1 announces that a StencilRecord follows; disableStencilState writes 0 and nothing
  // after it. The reader must read the record only for 1, or it loses its place in the stream.
  if (!writeCommand(kSetStencil, WordRecord{1})) return;
  stream_.WriteValue(StencilRecord{s.reference, s.readMask, s.writeMask, 0, s.function, s.stencilFail, s.depthFail,
                                   s.pass});
}

void ThreadedRenderer::disableStencilState() { writeCommand(kSetStencil, WordRecord{0}); }

// Ends an open quad record and writes the command, but does not submit; it reaches the render
// thread with the next submission.
void ThreadedRenderer::flush() { beginCommand(kFlush, 4); }

}  // namespace kiln
