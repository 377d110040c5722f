/*
 * Holds uniform values for one program as a packed byte buffer. The named setters flatten their
 * argument to floats and go through set(), which looks up the index, to setUniformByIndex(), which
 * checks and copies.
 */
#include "engine/render/GLProgramState.h"

#include <cstring>

namespace kiln {

GLProgramState* GLProgramState::create(GLProgram* program) {
  if (!program) return nullptr;
  auto* state = new GLProgramState(program);
  state->autorelease();
  return state;
}

GLProgramState::GLProgramState(GLProgram* program) : program_(program) {
  program_->retain();
  // The buffer gets its full size once and starts at zero, so a Mat4 that was not set is all
  // zeros, not the identity.
  bytes_.assign(program_->getSource().uniformBytes, 0);
}

GLProgramState::~GLProgramState() { program_->release(); }

bool GLProgramState::setUniformByIndex(int index, UniformKind kind, const float* values) {
  const auto& uniforms = program_->getSource().uniforms;
  // An unknown name arrives here as index -1 and is refused. The kind must match exactly, since it
  // decides how many bytes are read from values: 4 for a Float, 64 for a Mat4.
  if (index < 0 || static_cast<size_t>(index) >= uniforms.size() || uniforms[index].kind != kind) return false;
  std::memcpy(bytes_.data() + uniforms[index].offset, values, uniformKindSize(kind));
  return true;
}

bool GLProgramState::set(const std::string& name, UniformKind kind, const float* values) {
  return setUniformByIndex(program_->getUniformIndex(name), kind, values);
}

bool GLProgramState::setUniformFloat(const std::string& name, float value) {
  return set(name, UniformKind::Float, &value);
}

bool GLProgramState::setUniformVec2(const std::string& name, const Vec2& value) {
  const float v[2] = {value.x, value.y};
  return set(name, UniformKind::Vec2, v);
}

bool GLProgramState::setUniformVec3(const std::string& name, const Vec3& value) {
  const float v[3] = {value.x, value.y, value.z};
  return set(name, UniformKind::Vec3, v);
}

bool GLProgramState::setUniformVec4(const std::string& name, const Color4F& value) {
  const float v[4] = {value.r, value.g, value.b, value.a};
  return set(name, UniformKind::Vec4, v);
}

bool GLProgramState::setUniformMat4(const std::string& name, const Mat4& value) {
  return set(name, UniformKind::Mat4, value.m);
}

}  // namespace kiln
