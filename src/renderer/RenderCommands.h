#pragma once
// The render-command stream's records, shared by the writers (main thread)
// and the executor (render thread) so that both make the same requests.
//
// A command is a 32-bit id at a 4-byte boundary, then its record at the
// record's own alignment (at least 4; records holding pointers are 8-aligned
// on 64-bit, where pointers keep their real width), then any inline data.
// Handles travel as pool indices (0 = none). Program states travel as an
// identity (never dereferenced on the render thread) plus their program's
// handle; their uniform values come only through kSetMaterialProperties.
#include <cstdint>

#include "engine/render/RenderTypes.h"

namespace kiln {
struct ProgramSource;
}

namespace kiln::render {

enum Command : uint32_t {
  kClear = 10004,
  kDrawQuads = 10005,
  kFreeData = 10007,
  kSetBlendFunc = 10016,
  kSetDepthTest = 10017,
  kSetStencil = 10018,
  kFlushWord = 10019,
  kSetViewMatrix = 10023,
  kSetProjectionMatrix = 10024,
  kSetViewport = 10030,
  kSetScissor = 10031,
  kFlush = 10032,
  kSetTextureParameters = 10037,
  kSetMaterialProperties = 10039,
  kSetUniform = 10043,
  kDeleteProgram = 10044,
  kCreateProgram = 10045,  // our own: programs are compiled on the render thread
  kCreateRenderSurface = 10061,
  kDestroyRenderSurface = 10063,
  kSetRenderTarget = 10065,
  kUpdateTexture = 10071,
  kDeleteTexture = 10074,
  kCreateTexture = 10075,
  kBeginFrame = 10076,
  kPresent = 10078,
  kDrawElements = 10089,
  kDrawArrays = 10102,
  kQuit = 10103,
  kMakeNoContext = 10104,
  kMakeCurrent = 10105,
  kBufferData = 10106,
  kBufferIndexData = 10107,
  kDrawBuffer = 10108,
  kCreateBuffer = 10119,
  kDeleteBuffer = 10120,
  kDrawDynamic = 10123,
  kDrawArraysLayout = 10158,
  kRestoreRenderTarget = 10164,
};

// The identity of a program state and the handle of its program.
struct ProgramRef {
  const void* state = nullptr;
  uint32_t program = 0;
  bool operator==(const ProgramRef&) const = default;
};

struct ClearRecord {  // 10004
  uint32_t mask;
  float r, g, b, a;
};

struct QuadRecord {  // 10005, then quadCount quads inline when quads is null
  uint32_t texture;
  ProgramRef programState;
  uint32_t blendSrc, blendDst;
  float modelView[16];
  uint32_t alphaTexture;
  const V3F_C4B_T2F_Quad* quads;  // main-thread memory, or null: inline
  uint32_t quadCount;
  uint32_t zero;
};

struct PointerRecord {  // 10007
  void* pointer;
};

struct WordRecord {  // 10017, 10019, 10044, 10063, 10074, 10119, 10120
  uint32_t value;
};

struct BlendRecord {  // 10016
  uint32_t src, dst;
};

struct StencilRecord {  // 10018: the flag, then (when set) the state
  uint8_t reference, readMask, writeMask, spare;
  uint32_t function, stencilFail, depthFail, pass;
};

struct MatrixRecord {  // 10023, 10024
  float m[16];
};

struct RectRecord {  // 10030, 10031
  float x, y, width, height;
};

struct TextureParametersRecord {  // 10037
  uint32_t texture, wrapS, wrapT;
};

struct MaterialRecord {  // 10039, then byteCount bytes (alignment 1)
  ProgramRef programState;
  uint32_t byteCount;
};

struct UniformRecord {  // 10043
  ProgramRef programState;
  int32_t uniformIndex;
  uint32_t kind;  // UniformKind
  float values[16];
};

struct CreateProgramRecord {  // 10045
  uint32_t program;
  // A heap-held reference the render thread takes over and deletes.
  const void* source;  // std::shared_ptr<const ProgramSource>*
};

struct RenderSurfaceRecord {  // 10061
  uint32_t surface, texture, width, height, spare;
};

struct RenderTargetRecord {  // 10065
  uint32_t surface, word1, word2;
};

struct TextureUploadRecord {  // 10071, then the pixels as streamed data
  uint32_t texture;
  int32_t level, x, y, width, height;
  uint32_t format, type, byteCount, spare;
};

struct TextureCreateRecord {  // 10075
  uint32_t texture;
  uint32_t target;  // TextureTarget
  uint32_t width, height, depth;
  uint32_t internalFormat, format, type;
  uint32_t minFilter, magFilter, wrapS, wrapT;
  uint32_t unpackAlignment;
  uint32_t byteCount;
  void* pixels;  // std::malloc memory the render thread frees
};

struct PresentRecord {  // 10078
  uint32_t flags;  // kPresentSignal | kPresentCapture
  uint32_t frameNumber;
};
constexpr uint32_t kPresentSignal = 1;
constexpr uint32_t kPresentCapture = 2;

struct DrawRecord {  // 10089, 10102, 10158
  uint32_t texture;
  ProgramRef programState;
  uint32_t blendSrc, blendDst;
  float modelView[16];
  uint32_t buffer, indexBuffer;
  uint32_t mode, first, count;
  uint32_t stride;
  int32_t positionOffset, colorOffset, texCoordOffset;
};

// In a BufferDataRecord's usage: the data follows as streaming pieces.
constexpr uint32_t kBufferDataStreamed = 0x80000000u;

struct BufferDataRecord {  // 10106 (with usage), 10107; data null: size bytes inline (alignment 1)
  uint32_t buffer;
  const void* data;
  uint32_t size;
  uint32_t usage;
};

struct BufferDrawRecord {  // 10108
  float modelView[16];
  uint32_t texture;
  ProgramRef programState;
  uint32_t blendSrc, blendDst;
  uint32_t formatFlags, vertexSize, indexCount;
  uint32_t vertexBuffer, indexBuffer;
};

struct DynamicDrawRecord {  // 10123, then vertices (alignment 4) and inline indices (alignment 2)
  uint32_t texture;
  ProgramRef programState;
  uint32_t blendSrc, blendDst;
  float modelView[16];
  uint32_t zero;
  uint32_t vertexCount;
  uint32_t indexCount;
  uint32_t indexBuffer;
  uint32_t mode;
  uint32_t alphaTexture;
};

// Limits that keep every draw inside 16-bit indices.
constexpr uint32_t kMaxBatchQuads = 16384;       // the static index array; 4 x 16384 = 65536 vertices
constexpr uint32_t kFlushQuadCount = 1024;       // a batch is drawn when it reaches this many quads
constexpr uint32_t kMaxDynamicVertices = 65536;  // 16-bit indices address no more
constexpr uint32_t kInitialBatchQuads = 32768;   // room the batch array starts with

}  // namespace kiln::render
