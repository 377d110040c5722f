#pragma once
// A shader program: GLSL ES 1.00 sources, the uniforms its program states set,
// and the renderer handle of its GL program. The program is compiled and
// linked on the render thread; the main thread only ever sees the handle.
//
// Every program uses the same attribute slots and built-in uniforms:
//   attribute vec4 a_position;  (slot 0)
//   attribute vec4 a_color;     (slot 1, normalised bytes)
//   attribute vec2 a_texCoord;  (slot 2)
//   uniform mat4 u_MVPMatrix;       projection x view x model-view of the draw
//   uniform sampler2D u_texture;    texture unit 0, the draw's texture
//   uniform sampler2D u_alphaTexture; texture unit 1, the draw's alpha texture
// The declared uniforms are the rest; a program state packs their values into
// bytes in declaration order (see GLProgramState).
#include <memory>
#include <string>
#include <vector>

#include "engine/core/Ref.h"

namespace kiln {

struct GLID;

enum class UniformKind : uint32_t { Float = 0, Vec2 = 1, Vec3 = 2, Vec4 = 3, Mat4 = 4 };
uint32_t uniformKindSize(UniformKind kind);

struct UniformDeclaration {
  std::string name;
  UniformKind kind = UniformKind::Float;
  uint32_t offset = 0;  // in the program state's value bytes
};

// Immutable once made; the render thread keeps its own reference.
struct ProgramSource {
  std::string name;
  std::string vertex;
  std::string fragment;
  std::vector<UniformDeclaration> uniforms;
  uint32_t uniformBytes = 0;
};

class GLProgram : public Ref {
 public:
  static constexpr const char* ATTRIBUTE_NAME_POSITION = "a_position";
  static constexpr const char* ATTRIBUTE_NAME_COLOR = "a_color";
  static constexpr const char* ATTRIBUTE_NAME_TEX_COORD = "a_texCoord";
  static constexpr const char* UNIFORM_NAME_MVP_MATRIX = "u_MVPMatrix";
  static constexpr const char* UNIFORM_NAME_TEXTURE = "u_texture";
  static constexpr const char* UNIFORM_NAME_ALPHA_TEXTURE = "u_alphaTexture";
  enum : uint32_t { VERTEX_ATTRIB_POSITION = 0, VERTEX_ATTRIB_COLOR = 1, VERTEX_ATTRIB_TEX_COORD = 2 };

  // A program from sources and the uniforms its states set (autoreleased).
  // The renderer compiles it on the render thread; a compile or link error
  // is logged there and draws with the program are skipped.
  static GLProgram* createWithSources(const std::string& name, const std::string& vertex,
                                      const std::string& fragment,
                                      const std::vector<std::pair<std::string, UniformKind>>& uniforms = {});
  ~GLProgram() override;

  const std::string& getName() const { return source_->name; }
  GLID* getHandle() const { return handle_; }
  const ProgramSource& getSource() const { return *source_; }
  // The declared uniform's index, or -1.
  int getUniformIndex(const std::string& name) const;

 private:
  GLProgram() = default;
  std::shared_ptr<const ProgramSource> source_;
  GLID* handle_ = nullptr;  // the renderer's; null when the renderer gave none
};

}  // namespace kiln
