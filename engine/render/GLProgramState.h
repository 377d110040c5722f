#pragma once
// The uniform values a node draws its program with. Values live on the main
// thread; a draw sends them to the render thread as bytes (the renderer's
// setMaterialProperties), so the render thread never reads this object.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/Geometry.h"
#include "engine/core/Mat4.h"
#include "engine/core/Ref.h"
#include "engine/render/GLProgram.h"

namespace kiln {

class GLProgramState : public Ref {
 public:
  // A state of its own for the program (autoreleased); the cached state of a
  // named program comes from GLProgramCache::getGLProgramState.
  static GLProgramState* create(GLProgram* program);
  ~GLProgramState() override;

  GLProgram* getGLProgram() const { return program_; }

  // Setters return false for a name the program does not declare or of
  // another kind.
  bool setUniformFloat(const std::string& name, float value);
  bool setUniformVec2(const std::string& name, const Vec2& value);
  bool setUniformVec3(const std::string& name, const Vec3& value);
  bool setUniformVec4(const std::string& name, const Color4F& value);
  bool setUniformMat4(const std::string& name, const Mat4& value);
  bool setUniformByIndex(int index, UniformKind kind, const float* values);

  // The declared uniforms' values, packed in declaration order.
  bool hasUniforms() const { return !bytes_.empty(); }
  const uint8_t* getUniformBytes() const { return bytes_.data(); }
  uint32_t getUniformByteCount() const { return static_cast<uint32_t>(bytes_.size()); }

 private:
  explicit GLProgramState(GLProgram* program);
  bool set(const std::string& name, UniformKind kind, const float* values);

  GLProgram* program_;  // retained
  std::vector<uint8_t> bytes_;
};

}  // namespace kiln
