#pragma once
// The renderer of the system: every call of the main thread becomes a
// command record in a ThreadedStreamBuffer (threaded, 0x333333 bytes), which
// the render thread reads and executes with the GL context it owns. The main
// thread prepares frame N + 1 while the render thread executes frame N; the
// present handshake keeps them at most one frame apart.
//
// Threads: everything public is for the main thread (the statistics and the
// captured frames may be read from any). Before the render thread starts
// (no view yet) commands wait in the stream for it; only when frames are
// drawn without a view, or the waiting commands fill half the ring, does the
// main thread run their bookkeeping itself (the latter is logged). A view without a
// graphics context gets a render thread that runs every command's
// bookkeeping (frees data, gives handles back, signals presents) and no GL.
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "engine/render/Renderer.h"
#include "renderer/GLHandlePool.h"
#include "renderer/RenderCommands.h"
#include "renderer/Semaphore.h"
#include "renderer/ThreadedStreamBuffer.h"

namespace kiln {

class RenderThread;

class ThreadedRenderer : public Renderer {
 public:
  static constexpr uint32_t kStreamSize = 0x333333;

  explicit ThreadedRenderer(uint32_t streamSize = kStreamSize);
  ~ThreadedRenderer() override;

  // ---- frame and context
  void initGLView(GLView* view) override;
  void waitForPendingPresent() override;
  void beginFrame(const Color4F& clearColor) override;
  void clearColor(uint32_t mask, const Color4F& colour) override;
  void presentFrame(uint64_t frameNumber) override;
  void makeNoContext() override;
  void makeContextCurrent() override;
  void quitRenderThread() override;

  // ---- state
  void setViewport(float x, float y, float width, float height) override;
  void setScissor(float x, float y, float width, float height) override;
  void setProjectionMatrix(const Mat4& projection) override;
  void setViewMatrix(const Mat4& view) override;
  void setBlendFunc(const BlendFunc& blend) override;
  void setDepthTest(bool enabled) override;
  void setStencilState(const StencilState& state) override;
  void disableStencilState() override;
  void flush() override;

  // ---- drawing
  void drawQuads(GLID* texture, GLProgramState* programState, const BlendFunc& blend, const Mat4& modelView,
                 GLID* alphaTexture, uint32_t quadCount, const V3F_C4B_T2F_Quad* quads, bool copy) override;
  void drawDynVBO(GLID* texture, GLProgramState* programState, const BlendFunc& blend, const Mat4& modelView,
                  GLID* alphaTexture, uint32_t vertexCount, const V3F_C4B_T2F* vertices, const uint16_t* indices,
                  uint32_t indexCount, GLID* indexBuffer, uint32_t mode) override;
  void setMaterialProperties(GLProgramState* programState, const void* bytes, uint32_t count) override;
  void setUniform(GLProgramState* programState, int uniformIndex, const float* values) override;
  void drawBuffer(const BufferDraw& draw) override;
  void drawArrays(const ArrayDraw& draw, bool customLayout) override;
  void drawElements(const ArrayDraw& draw, GLID* indexBuffer, uint32_t indexCount) override;

  // ---- objects
  GLID* createTexture(const TextureDescriptor& descriptor, void* pixels, uint32_t byteCount) override;
  void updateTexture(GLID* texture, int x, int y, int width, int height, uint32_t format, uint32_t type,
                     const void* pixels, uint32_t byteCount) override;
  void setTextureParameters(GLID* texture, uint32_t wrapS, uint32_t wrapT) override;
  void deleteTexture(GLID* texture) override;
  GLID* createProgram(std::shared_ptr<const ProgramSource> source) override;
  void deleteProgram(GLID* program) override;
  GLID* createRenderSurface(GLID* texture, uint32_t width, uint32_t height) override;
  void destroyRenderSurface(GLID* surface) override;
  void setRenderTarget(GLID* surface) override;
  void restoreRenderTarget() override;
  GLID* constructorVBO() override;
  void destructorVBO(GLID* buffer) override;
  void updateVBOData(GLID* buffer, const void* data, uint32_t size, uint32_t usage, bool copy) override;
  void updateVBOIndex(GLID* buffer, const void* data, uint32_t size) override;
  void freeRenderData(void* pointer) override;

  // ---- statistics and capture
  FrameStatistics getLastFrameStatistics() const override;
  uint64_t getLastPresentedFrame() const override { return lastPresented_.load(); }
  void setCaptureFilter(std::function<bool(uint64_t)> wanted) override { captureFilter_ = std::move(wanted); }
  std::vector<CapturedFrame> takeCapturedFrames() override;

  // ---- for tests and benchmarks
  // Writes a bare command id (an unknown one is logged by the render thread).
  void writeRawCommand(uint32_t id);
  bool isRenderThreadRunning() const { return threadStarted_ && !quitWritten_; }
  // Whether the render thread has a current context of a view that has one.
  bool hasWorkingContext() const;
  ThreadedStreamBuffer& stream() { return stream_; }
  GLHandlePool& handles() { return pool_; }

 private:
  friend class RenderThread;

  // Starts a command: false once the thread has quit or the command can
  // never fit (`bytes` is the whole command with its inline data).
  bool beginCommand(uint32_t id, uint64_t bytes);
  template <class R>
  bool writeCommand(uint32_t id, const R& record) {
    if (!beginCommand(id, sizeof(R) + 16)) return false;
    return stream_.WriteValue(record);
  }
  // A buffer-data command (10106/10107): by pointer, inline, or streamed when large.
  void writeBufferData(uint32_t id, GLID* buffer, const void* data, uint32_t size, uint32_t usage, bool copy);
  void submit();
  render::ProgramRef programRef(const GLProgramState* state) const;
  // With no render thread yet, runs the waiting commands' bookkeeping here so
  // the stream never fills up with nobody to read it.
  void drainWithoutThread();
  void writeQuadRecords(const render::QuadRecord& header, const V3F_C4B_T2F_Quad* quads, uint32_t quadCount);
  // Adds copied quads to the quad record written last when it is still open
  // (unsubmitted, nothing written after it) and has the same material; false
  // when they need a record of their own.
  bool appendToOpenQuads(const render::QuadRecord& header, const Mat4& modelView, const V3F_C4B_T2F_Quad* quads,
                         uint32_t quadCount);
  // No more quads join the open record (before any other command or a submission).
  void closeOpenQuads() { openQuads_.active = false; }
  void waitReady();

  ThreadedStreamBuffer stream_;
  GLHandlePool pool_;
  Semaphore ready_;      // the render thread started, let the context go, took it again, or quit
  Semaphore presented_;  // a frame was presented (signalled once at start: the first frame never waits)
  std::unique_ptr<RenderThread> executor_;
  std::thread thread_;
  bool threadStarted_ = false;
  bool quitWritten_ = false;
  uint64_t maxCommandBytes_;   // one command with its inline data: a quarter of the ring
  uint32_t streamChunkBytes_;  // pieces in which texture pixels stream through the ring
  uint32_t lastSubmitTotal_ = 0;
  // The quad record that consecutive quads of one material extend in place:
  // the first draw's quads stay in their own space with its model-view; when
  // a draw with another model-view joins, all are moved to world space here
  // and the record's model-view becomes the identity (what the render
  // thread's batch would do with one record per draw), so the stream carries
  // a quad per sprite and the render thread only copies them.
  struct OpenQuads {
    bool active = false;
    bool world = false;           // quads already in world space
    uint8_t* header = nullptr;    // the QuadRecord in the ring
    V3F_C4B_T2F_Quad* quads = nullptr;
    uint32_t count = 0;
    uint32_t endTotal = 0;        // the stream's write total after the record
    render::QuadRecord record{};  // material and model-view as written
  };
  OpenQuads openQuads_;
  uint32_t quadsPerRecord_ = 0;  // most quads one copied record carries
  uint64_t frameCounter_ = 0;
  std::function<bool(uint64_t)> captureFilter_;

  // Written by the render thread.
  std::atomic<uint64_t> lastPresented_{0};
  std::atomic<uint32_t> presentedDrawCalls_{0};
  std::atomic<uint32_t> presentedVertices_{0};
  std::mutex capturedMutex_;
  std::deque<CapturedFrame> captured_;
};

}  // namespace kiln
