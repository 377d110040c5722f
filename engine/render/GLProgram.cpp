/*
 * Builds a program's immutable source description, asks the director's renderer for a handle and
 * gives the handle back on destruction. The source is shared with the renderer, so it can outlive
 * this object.
 */
#include "engine/render/GLProgram.h"

#include "engine/app/Director.h"
#include "engine/render/Renderer.h"

namespace kiln {

uint32_t uniformKindSize(UniformKind kind) {
  switch (kind) {
    case UniformKind::Float: return 4;
    case UniformKind::Vec2: return 8;
    case UniformKind::Vec3: return 12;
    case UniformKind::Vec4: return 16;
    case UniformKind::Mat4: return 64;
  }
  return 0;
}

GLProgram* GLProgram::createWithSources(const std::string& name, const std::string& vertex,
                                        const std::string& fragment,
                                        const std::vector<std::pair<std::string, UniformKind>>& uniforms) {
  auto source = std::make_shared<ProgramSource>();
  source->name = name;
  source->vertex = vertex;
  source->fragment = fragment;
  for (const auto& [uniformName, kind] : uniforms) {
    // Each offset is the running total before the uniform is added, with no padding: a Float
    // followed by a Vec4 get offsets 0 and 4, and uniformBytes ends at 20.
    source->uniforms.push_back({uniformName, kind, source->uniformBytes});
    source->uniformBytes += uniformKindSize(kind);
  }
  auto* program = new GLProgram;
  program->source_ = std::move(source);
  program->handle_ = Director::getInstance()->getRenderer()->createProgram(program->source_);
  program->autorelease();
  return program;
}

GLProgram::~GLProgram() {
  // A program may outlive the director, and then there is no renderer to return the handle to.
  if (handle_ && Director::hasInstance()) Director::getInstance()->getRenderer()->deleteProgram(handle_);
}

int GLProgram::getUniformIndex(const std::string& name) const {
  for (size_t i = 0; i < source_->uniforms.size(); ++i)
    if (source_->uniforms[i].name == name) return static_cast<int>(i);
  return -1;
}

}  // namespace kiln
