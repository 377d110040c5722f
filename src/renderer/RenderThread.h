#pragma once
// The render thread's side of the renderer: it owns the GL context and all GL
// state, reads commands from the stream in order and executes them.
//
// Nothing read from the stream is used after its command has run: quads go
// into the batch array, uniform bytes into buffers of our own. So the stream
// can be released between any two commands; it is released whenever there is
// nothing left to read (before blocking) and after every eighth of the ring.
//
// Without a current context (a view without one, or between makeNoContext and
// makeCurrent) commands keep their bookkeeping (owned memory is freed, handles
// go back to the pool, presents are signalled) and make no GL call.
#include <atomic>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "engine/core/Mat4.h"
#include "engine/render/GLProgram.h"
#include "renderer/QuadBatch.h"
#include "renderer/RenderCommands.h"

namespace kiln {

class GLView;
class ThreadedRenderer;

class RenderThread {
 public:
  explicit RenderThread(ThreadedRenderer& owner);
  ~RenderThread();

  // The view whose context the thread takes (before the thread starts).
  void attachView(GLView* view, int frameWidth, int frameHeight);

  // The thread body: takes the context, sets up, signals ready, executes
  // commands until the quit command.
  void process();
  // Executes the commands already submitted, without GL, on the calling
  // thread (only while no render thread runs).
  void drainWithoutContext();
  bool hasContext() const { return contextCurrent_.load(); }

 private:
  struct CompiledProgram {
    std::shared_ptr<const ProgramSource> source;
    uint32_t program = 0;  // GL name; 0 when it did not compile or link
    int32_t mvpLocation = -1;
    std::vector<int32_t> uniformLocations;
  };

  bool executeNext();
  void execute(uint32_t id);
  [[noreturn]] void desync(uint32_t id);
  template <class R>
  R read(uint32_t id);
  const void* readInline(uint32_t id, uint64_t bytes, uint32_t alignment);

  // Set-up and context.
  void setUpGL();
  void tearDownGL();
  void takeContext();
  void releaseContext();
  void invalidateState() { materialValid_ = false; }

  // Frames.
  void present(const render::PresentRecord& record);
  void capture(uint32_t frameNumber);
  void clear(const render::ClearRecord& record);

  // Drawing.
  void drawQuads(const render::QuadRecord& record, const V3F_C4B_T2F_Quad* quads);
  void drawBatchedQuads();
  void drawDynamic(const render::DynamicDrawRecord& record, const V3F_C4B_T2F* vertices, const uint16_t* indices);
  void drawFromBuffers(uint32_t id, const render::DrawRecord& record);
  void drawBuffer(const render::BufferDrawRecord& record);
  // Takes the pending uniform bytes when they belong to `state`.
  bool takePendingMaterial(const render::ProgramRef& state, std::vector<uint8_t>& out);
  // Program, matrices, textures, blend and uniform bytes of a draw; false
  // when the program cannot draw.
  bool applyMaterial(const render::BatchMaterial& material, const Mat4& modelView, const uint8_t* uniforms,
                     uint32_t uniformBytes);
  void setVertexLayout(uint32_t stride, int32_t position, int32_t color, int32_t texCoord);
  void countDraw(uint32_t vertices);

  // Objects.
  void createProgram(const render::CreateProgramRecord& record);
  void deleteProgram(uint32_t handle);
  void setUniform(const render::UniformRecord& record);
  void applyUniformBytes(const CompiledProgram& program, const uint8_t* bytes, uint32_t count);
  void createTexture(const render::TextureCreateRecord& record);
  void updateTexture(const render::TextureUploadRecord& record);
  void deleteTexture(uint32_t handle);
  void createRenderSurface(const render::RenderSurfaceRecord& record);
  void destroyRenderSurface(uint32_t handle);
  void bufferData(uint32_t id, const render::BufferDataRecord& record, const void* data);
  uint32_t nameOf(uint32_t handle);
  CompiledProgram* programOf(uint32_t handle);

  // Stencil and depth.
  void setStencil(bool enabled, const render::StencilRecord& record);
  void setDepthWrites(bool on);

  ThreadedRenderer& owner_;
  GLView* view_ = nullptr;
  int frameWidth_ = 0, frameHeight_ = 0;
  bool threaded_ = false;  // running as the render thread (not draining)
  bool quit_ = false;
  std::atomic<bool> contextCurrent_{false};  // read by the main thread for diagnostics
  bool glReady_ = false;  // buffers made in this context
  uint32_t lastCommand_ = 0;
  uint32_t releasedAt_ = 0;  // read total at the last release

  // GL objects of our own.
  uint32_t batchVertexBuffer_ = 0;
  uint32_t streamVertexBuffer_ = 0;
  uint32_t batchIndexBuffer_ = 0;   // the static quad pattern
  uint32_t streamIndexBuffer_ = 0;  // inline indices of dynamic draws
  std::vector<uint16_t> quadIndices_;
  bool texture3D_ = false;
  void* texImage3D_ = nullptr;  // glTexImage3DOES when the device has 3D textures

  render::QuadBatch batch_;
  render::BatchMaterial currentMaterial_;
  Mat4 currentModelView_;
  bool materialValid_ = false;
  Mat4 projection_, view_matrix_, projectionView_;
  render::ProgramRef pendingState_;
  std::vector<uint8_t> pendingBytes_;
  bool hasPending_ = false;
  std::vector<uint8_t> scratch_;  // uniform bytes of one draw
  std::unordered_map<uint32_t, CompiledProgram> programs_;
  int32_t savedFramebuffer_ = 0;
  bool depthWritesOff_ = false;  // a stencil-writing pass turned them off
  uint8_t stencilWriteMask_ = 0xFF;
  uint32_t enabledAttributes_ = 0;

  uint64_t frameBegin_ = 0;  // trace time + 1 of the frame's begin command; 0 when not traced
  uint32_t frameDrawCalls_ = 0;
  uint32_t frameVertices_ = 0;
};

}  // namespace kiln
