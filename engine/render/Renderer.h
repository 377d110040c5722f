#pragma once
// What the director and the scene graph ask of a renderer.
//
// Every call is made on the main thread and returns at once unless stated.
// The system's threaded renderer turns each call into a command record for
// the render thread, which owns the graphics context; nothing here touches
// GL. This base class draws nothing (a director without the system, unit
// tests of the scene graph): object creation yields no handle and ownership
// handed over is released at once.
//
// Objects (textures, buffers, programs, render surfaces) are named by GLID
// handles from the renderer's pool; a null handle means "no object" and is
// accepted everywhere. Program states are passed as pointers and only
// identify the state: their uniform values reach the render thread by value,
// through setMaterialProperties, so a state may change or die after a call.
//
// Drawing a node:
//   if (state->hasUniforms())
//     renderer.setMaterialProperties(state, state->getUniformBytes(), state->getUniformByteCount());
//   renderer.drawQuads(texture, state, blend, modelView, nullptr, 1, &quad, true);
// Consecutive quad draws with the same texture, program state, blend and
// alpha texture (and no uniform bytes of their own) are drawn by one call.
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "engine/core/Geometry.h"
#include "engine/core/Mat4.h"
#include "engine/render/RenderTypes.h"

namespace kiln {

class GLView;
class GLProgramState;
class Node;
struct GLID;
struct ProgramSource;

enum class TextureTarget : uint32_t { Texture2D = 0, Texture3D = 1, Compressed2D = 2 };

// How a texture is made (GL enums throughout).
struct TextureDescriptor {
  TextureTarget target = TextureTarget::Texture2D;
  uint32_t width = 0, height = 0, depth = 1;
  uint32_t internalFormat = 0x1908;  // GL_RGBA; the compressed format for Compressed2D
  uint32_t format = 0x1908;          // GL_RGBA
  uint32_t type = 0x1401;            // GL_UNSIGNED_BYTE
  uint32_t minFilter = 0x2601, magFilter = 0x2601;  // GL_LINEAR
  uint32_t wrapS = 0x812F, wrapT = 0x812F;          // GL_CLAMP_TO_EDGE
  uint32_t unpackAlignment = 4;
};

// A vertex-buffer draw (the 3D entity's): the buffers hold vertices of
// position (3 floats), texture coordinate (2 floats) and, when `formatFlags`
// has bit 2, a colour (4 bytes); 16-bit indices drawn as triangles.
struct BufferDraw {
  Mat4 modelView;
  GLID* texture = nullptr;
  GLProgramState* programState = nullptr;
  BlendFunc blend;
  uint32_t formatFlags = 5;  // 7 with vertex colour
  uint32_t vertexSize = 20;
  uint32_t indexCount = 0;
  GLID* vertexBuffer = nullptr;
  GLID* indexBuffer = nullptr;
};

// A draw from a vertex buffer of the standard 24-byte vertices (or, with a
// layout, of the given stride and offsets; an offset of -1 leaves the
// attribute off).
struct ArrayDraw {
  Mat4 modelView;
  GLID* texture = nullptr;
  GLProgramState* programState = nullptr;
  BlendFunc blend;
  GLID* buffer = nullptr;
  uint32_t mode = 4;  // GL_TRIANGLES
  uint32_t first = 0, count = 0;
  uint32_t stride = 24;
  int32_t positionOffset = 0, colorOffset = 12, texCoordOffset = 16;
};

// The draw calls and vertices (indices for indexed draws) of one frame.
struct FrameStatistics {
  uint32_t drawCalls = 0;
  uint32_t vertices = 0;
};

// A presented frame read back for saving: RGBA, rows from the bottom up as
// GL reads them.
struct CapturedFrame {
  uint64_t frameNumber = 0;
  int width = 0, height = 0;
  std::vector<uint8_t> pixels;
  // The pixel at (x, y), y counted from the bottom row; 0 outside the frame.
  uint32_t rgbaAt(int x, int y) const {
    if (x < 0 || y < 0 || x >= width || y >= height) return 0;
    const uint8_t* p = &pixels[(static_cast<size_t>(y) * width + x) * 4];
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
  }
};

// What a game scene hands the renderer for one frame: nodes with a pick type
// are culled against `visibleRect` and, while a query is pending, reported
// to the pick callback when their type shares a bit with `pickType` and
// their box holds `pickPoint`. Inactive (nothing culled) until a scene sets it.
struct FramePickState {
  bool active = false;
  bool pickPending = false;
  uint32_t pickType = 0;
  Vec2 pickPoint;
  Rect visibleRect;
};

class Renderer {
 public:
  virtual ~Renderer() = default;

  // ---- frame and context
  // The view is set: a threaded renderer starts its thread, which takes the context.
  virtual void initGLView(GLView* view) { (void)view; }
  // Blocks until the previous frame has been presented (not before the first).
  virtual void waitForPendingPresent() {}
  // Starts a frame: zeroes its statistics and clears colour and depth with
  // `clearColor`. Also drops the frame's pick state (overrides call this).
  virtual void beginFrame(const Color4F& clearColor) {
    (void)clearColor;
    framePick_ = FramePickState{};
  }
  // Sets the clear colour and clears the buffers in `mask` (kClear*Bit).
  virtual void clearColor(uint32_t mask, const Color4F& colour) { (void)mask; (void)colour; }
  // Ends the frame: the render thread draws what is batched and shows it.
  virtual void presentFrame(uint64_t frameNumber) { (void)frameNumber; }
  // The platform takes the context away (pause; waits until the render thread
  // has let it go) and gives it back (resume; waits until it is current again).
  virtual void makeNoContext() {}
  virtual void makeContextCurrent() {}
  // Ends the render thread (waits for it); later calls do nothing.
  virtual void quitRenderThread() {}

  // ---- state (each flushes batched quads first on the render thread)
  virtual void setViewport(float x, float y, float width, float height) { (void)x; (void)y; (void)width; (void)height; }
  // In pixels of the view's frame; a rectangle without area turns scissoring off.
  virtual void setScissor(float x, float y, float width, float height) { (void)x; (void)y; (void)width; (void)height; }
  virtual void setProjectionMatrix(const Mat4& projection) { projection_ = projection; }
  virtual void setViewMatrix(const Mat4& view) { view_ = view; }
  const Mat4& getProjectionMatrix() const { return projection_; }
  const Mat4& getViewMatrix() const { return view_; }
  virtual void setBlendFunc(const BlendFunc& blend) { (void)blend; }
  // On: depth clears go to 1 and the depth test is less-or-equal; off: no depth test.
  virtual void setDepthTest(bool enabled) { (void)enabled; }
  virtual void setStencilState(const StencilState& state) { (void)state; }
  virtual void disableStencilState() {}
  // Draws what is batched now.
  virtual void flush() {}

  // ---- drawing
  // `quadCount` quads transformed by `modelView`. With `copy` the quads are
  // copied into the command; without it they must stay untouched until the
  // frame has been presented.
  virtual void drawQuads(GLID* texture, GLProgramState* programState, const BlendFunc& blend, const Mat4& modelView,
                         GLID* alphaTexture, uint32_t quadCount, const V3F_C4B_T2F_Quad* quads, bool copy) {
    (void)texture; (void)programState; (void)blend; (void)modelView; (void)alphaTexture; (void)quadCount;
    (void)quads; (void)copy;
  }
  // Vertices (copied) drawn with `mode`: with `indexBuffer` its indices, else
  // the `indexCount` 16-bit indices (copied), else as an array.
  virtual void drawDynVBO(GLID* texture, GLProgramState* programState, const BlendFunc& blend, const Mat4& modelView,
                          GLID* alphaTexture, uint32_t vertexCount, const V3F_C4B_T2F* vertices,
                          const uint16_t* indices, uint32_t indexCount, GLID* indexBuffer, uint32_t mode) {
    (void)texture; (void)programState; (void)blend; (void)modelView; (void)alphaTexture; (void)vertexCount;
    (void)vertices; (void)indices; (void)indexCount; (void)indexBuffer; (void)mode;
  }
  // The uniform bytes (GLProgramState layout) of the next draw with this state.
  virtual void setMaterialProperties(GLProgramState* programState, const void* bytes, uint32_t count) {
    (void)programState; (void)bytes; (void)count;
  }
  // One uniform of the state's program, kept until changed.
  virtual void setUniform(GLProgramState* programState, int uniformIndex, const float* values) {
    (void)programState; (void)uniformIndex; (void)values;
  }
  virtual void drawBuffer(const BufferDraw& draw) { (void)draw; }
  virtual void drawArrays(const ArrayDraw& draw, bool customLayout) { (void)draw; (void)customLayout; }
  // Indexed triangles from two buffers of standard 24-byte vertices.
  virtual void drawElements(const ArrayDraw& draw, GLID* indexBuffer, uint32_t indexCount) {
    (void)draw; (void)indexBuffer; (void)indexCount;
  }

  // ---- objects
  // `pixels` come from std::malloc and now belong to the renderer, which
  // frees them (after the upload) whatever happens. Null when no handle is free.
  virtual GLID* createTexture(const TextureDescriptor& descriptor, void* pixels, uint32_t byteCount);
  // A rectangle of new pixels (copied) for a texture.
  virtual void updateTexture(GLID* texture, int x, int y, int width, int height, uint32_t format, uint32_t type,
                             const void* pixels, uint32_t byteCount) {
    (void)texture; (void)x; (void)y; (void)width; (void)height; (void)format; (void)type; (void)pixels;
    (void)byteCount;
  }
  virtual void setTextureParameters(GLID* texture, uint32_t wrapS, uint32_t wrapT) {
    (void)texture; (void)wrapS; (void)wrapT;
  }
  virtual void deleteTexture(GLID* texture) { (void)texture; }
  virtual GLID* createProgram(std::shared_ptr<const ProgramSource> source) { (void)source; return nullptr; }
  virtual void deleteProgram(GLID* program) { (void)program; }
  // A framebuffer drawing into `texture`.
  virtual GLID* createRenderSurface(GLID* texture, uint32_t width, uint32_t height) {
    (void)texture; (void)width; (void)height; return nullptr;
  }
  virtual void destroyRenderSurface(GLID* surface) { (void)surface; }
  // Draws into the surface until restoreRenderTarget().
  virtual void setRenderTarget(GLID* surface) { (void)surface; }
  virtual void restoreRenderTarget() {}
  virtual GLID* constructorVBO() { return nullptr; }
  virtual void destructorVBO(GLID* buffer) { (void)buffer; }
  // Vertex data for a buffer (usage GL_STATIC_DRAW or GL_DYNAMIC_DRAW). With
  // `copy` false the data must stay valid until the frame has been presented.
  virtual void updateVBOData(GLID* buffer, const void* data, uint32_t size, uint32_t usage, bool copy) {
    (void)buffer; (void)data; (void)size; (void)usage; (void)copy;
  }
  virtual void updateVBOIndex(GLID* buffer, const void* data, uint32_t size) { (void)buffer; (void)data; (void)size; }
  // Memory from std::malloc, freed on the render thread after the commands
  // written before this one have run.
  virtual void freeRenderData(void* pointer);

  // ---- picking (main thread only; nothing reaches the render thread)
  void setFramePickState(const FramePickState& state) { framePick_ = state; }
  const FramePickState& getFramePickState() const { return framePick_; }
  // One callback for the nodes a pending query hits; a new one replaces the
  // old. clearPickCallback removes it only while `owner` still holds it.
  void setPickCallback(void* owner, std::function<void(Node*)> callback) {
    pickOwner_ = owner;
    pickCallback_ = std::move(callback);
  }
  void clearPickCallback(void* owner) {
    if (pickOwner_ != owner) return;
    pickOwner_ = nullptr;
    pickCallback_ = nullptr;
  }
  void* getPickCallbackOwner() const { return pickOwner_; }
  void reportPick(Node* node) {
    if (pickCallback_) pickCallback_(node);
  }

  // ---- statistics and frame capture
  virtual FrameStatistics getLastFrameStatistics() const { return {}; }
  virtual uint64_t getLastPresentedFrame() const { return 0; }
  // Which presented frames to read back (called with the frame number on the
  // main thread); null reads back none.
  virtual void setCaptureFilter(std::function<bool(uint64_t frameNumber)> wanted) { (void)wanted; }
  // The frames read back since the last call, oldest first.
  virtual std::vector<CapturedFrame> takeCapturedFrames() { return {}; }

 protected:
  Mat4 projection_;
  Mat4 view_;

 private:
  FramePickState framePick_;
  void* pickOwner_ = nullptr;
  std::function<void(Node*)> pickCallback_;
};

}  // namespace kiln
