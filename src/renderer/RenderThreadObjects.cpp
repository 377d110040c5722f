// The render thread's objects: programs and uniforms, textures, render
// surfaces and buffers.
#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/core/Log.h"
#include "engine/gl/GLCheck.h"
#include "engine/render/Renderer.h"
#include "renderer/RenderThread.h"
#include "renderer/ThreadedRenderer.h"

namespace kiln {

using namespace render;

namespace {

using TexImage3DFunction = void (*)(GLenum, GLint, GLenum, GLsizei, GLsizei, GLsizei, GLint, GLenum, GLenum,
                                    const void*);

std::string infoLog(GLuint object, bool isProgram) {
  GLint length = 0;
  if (isProgram)
    glGetProgramiv(object, GL_INFO_LOG_LENGTH, &length);
  else
    glGetShaderiv(object, GL_INFO_LOG_LENGTH, &length);
  // The length GL reports includes the terminating zero, so 1 still means an empty log.
  if (length <= 1) return "no log";
  std::string text(static_cast<size_t>(length), '\0');
  if (isProgram)
    glGetProgramInfoLog(object, length, nullptr, text.data());
  else
    glGetShaderInfoLog(object, length, nullptr, text.data());
  while (!text.empty() && (text.back() == '\0' || text.back() == '\n')) text.pop_back();
  return text;
}

// Returns 0 after logging a failure, with the shader object already deleted. On success the caller
// owns the shader and must delete it.
GLuint compileShader(GLenum kind, const std::string& source, const std::string& program) {
  GLuint shader = glCreateShader(kind);
  const char* text = source.c_str();
  glShaderSource(shader, 1, &text, nullptr);
  glCompileShader(shader);
  GLint ok = 0;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    log("renderer: the %s shader of \"%s\" does not compile: %s", kind == GL_VERTEX_SHADER ? "vertex" : "fragment",
        program.c_str(), infoLog(shader, false).c_str());
    glDeleteShader(shader);
    return 0;
  }
  return shader;
}

// v must hold as many floats as the kind needs, up to 16 for a matrix.
void setUniformValue(GLint location, UniformKind kind, const float* v) {
  switch (kind) {
    case UniformKind::Float: glUniform1fv(location, 1, v); break;
    case UniformKind::Vec2: glUniform2fv(location, 1, v); break;
    case UniformKind::Vec3: glUniform3fv(location, 1, v); break;
    case UniformKind::Vec4: glUniform4fv(location, 1, v); break;
    case UniformKind::Mat4: glUniformMatrix4fv(location, 1, GL_FALSE, v); break;
  }
}

}  // namespace

// Gives 0 both for a handle the pool does not know and for an object that has no GL name yet.
// Callers either bind that 0, which unbinds, or skip their work.
uint32_t RenderThread::nameOf(uint32_t handle) {
  GLID* id = owner_.pool_.get(handle);
  return id ? id->name.load(std::memory_order_relaxed) : 0;
}

// ---------------------------------------------------------------- programs

void RenderThread::createProgram(const CreateProgramRecord& r) {
  // The record carries a heap-allocated shared_ptr that this method must delete. It is copied and
  // deleted before the first return, so no path leaks the source.
  auto* holder = static_cast<const std::shared_ptr<const ProgramSource>*>(r.source);
  std::shared_ptr<const ProgramSource> source = holder ? *holder : nullptr;
  delete holder;
  if (!owner_.pool_.get(r.program) || !source) return;
  auto existing = programs_.find(r.program);
  // A handle may be given a new source. The old GL program goes before the entry is reset, because
  // the entry holds its only name here.
  if (existing != programs_.end() && existing->second.program && contextCurrent_)
    glDeleteProgram(existing->second.program);
  CompiledProgram& program = programs_[r.program];
  program = CompiledProgram{};
  program.source = std::move(source);
  programOf(r.program);  // compiles now when there is a context, else at first use
}

// Compiles and links on first need. Null means the handle has no entry; an entry whose program is
// 0 cannot draw, so callers check both. The pointer stays good until the entry is erased, as an
// unordered_map does not move its elements.
RenderThread::CompiledProgram* RenderThread::programOf(uint32_t handle) {
  auto it = programs_.find(handle);
  if (it == programs_.end()) return nullptr;
  CompiledProgram& p = it->second;
  // Nothing to do when it is already linked, when an earlier failure dropped the source, or when
  // there is no context. In the last case the source stays, so a later call can still compile it.
  if (p.program || !p.source || !contextCurrent_) return &p;

  const ProgramSource& source = *p.source;
  const GLuint vertex = compileShader(GL_VERTEX_SHADER, source.vertex, source.name);
  const GLuint fragment = compileShader(GL_FRAGMENT_SHADER, source.fragment, source.name);
  // One of the two may have compiled, and it would leak if it were not deleted here.
  if (!vertex || !fragment) {
    if (vertex) glDeleteShader(vertex);
    if (fragment) glDeleteShader(fragment);
    p.source.reset();  // never tried again
    return &p;
  }
  const GLuint program = glCreateProgram();
  glAttachShader(program, vertex);
  glAttachShader(program, fragment);
  // Attribute numbers take effect only at linking, so they are bound before it. Fixed numbers let
  // setVertexLayout serve every program without asking for locations.
  glBindAttribLocation(program, GLProgram::VERTEX_ATTRIB_POSITION, GLProgram::ATTRIBUTE_NAME_POSITION);
  glBindAttribLocation(program, GLProgram::VERTEX_ATTRIB_COLOR, GLProgram::ATTRIBUTE_NAME_COLOR);
  glBindAttribLocation(program, GLProgram::VERTEX_ATTRIB_TEX_COORD, GLProgram::ATTRIBUTE_NAME_TEX_COORD);
  glLinkProgram(program);
  // An attached shader is only marked for deletion and goes away with the program, so this is
  // right whether or not the link succeeded.
  glDeleteShader(vertex);
  glDeleteShader(fragment);
  GLint linked = 0;
  glGetProgramiv(program, GL_LINK_STATUS, &linked);
  if (!linked) {
    log("renderer: the shader program \"%s\" does not link: %s", source.name.c_str(), infoLog(program, true).c_str());
    glDeleteProgram(program);
    p.source.reset();
    return &p;
  }
  p.program = program;
  p.mvpLocation = glGetUniformLocation(program, GLProgram::UNIFORM_NAME_MVP_MATRIX);
  // One location per declared uniform, in the same order, with -1 kept for those the linker
  // removed. applyUniformBytes and setUniform use the declaration's index here, so no entry may be
  // skipped.
  p.uniformLocations.clear();
  for (const UniformDeclaration& u : source.uniforms) p.uniformLocations.push_back(glGetUniformLocation(program, u.name.c_str()));
  // Sampler values belong to the program and never change afterwards, so they are set once.
  // glUniform1i acts on the program in use, hence glUseProgram first.
  glUseProgram(program);
  const GLint texture = glGetUniformLocation(program, GLProgram::UNIFORM_NAME_TEXTURE);
  if (texture >= 0) glUniform1i(texture, 0);
  const GLint alpha = glGetUniformLocation(program, GLProgram::UNIFORM_NAME_ALPHA_TEXTURE);
  if (alpha >= 0) glUniform1i(alpha, 1);
  if (GLID* id = owner_.pool_.get(handle)) id->name.store(program);
  // The program in use has changed behind the recorded material, so the next batched record must
  // apply its own again.
  invalidateState();
  KILN_CHECK_GL_ERROR_DEBUG();
  return &p;
}

// Batched quads may still refer to this program, so they are drawn before it goes. The map entry
// is erased before the handle returns to the pool, so a reuse of the handle cannot find the old
// program.
void RenderThread::deleteProgram(uint32_t handle) {
  drawBatchedQuads();
  auto it = programs_.find(handle);
  if (it != programs_.end()) {
    if (it->second.program && contextCurrent_) glDeleteProgram(it->second.program);
    programs_.erase(it);
  }
  if (GLID* id = owner_.pool_.get(handle)) owner_.pool_.giveBack(id);
  invalidateState();
}

void RenderThread::applyUniformBytes(const CompiledProgram& program, const uint8_t* bytes, uint32_t count) {
  const auto& uniforms = program.source ? program.source->uniforms : std::vector<UniformDeclaration>{};
  for (size_t i = 0; i < uniforms.size() && i < program.uniformLocations.size(); ++i) {
    const UniformDeclaration& u = uniforms[i];
    const uint32_t size = uniformKindSize(u.kind);
    // Stops at the first uniform that does not fit completely. With 20 bytes, a four-float vector
    // at offset 16 would end at 32, so it and all that follow keep their values.
    if (u.offset + size > count) break;
    const GLint location = program.uniformLocations[i];
    if (location < 0) continue;
    // Copied out because the bytes need not be aligned for floats. 16 floats hold the largest
    // kind, a matrix.
    float v[16];
    std::memcpy(v, bytes + u.offset, size);
    setUniformValue(location, u.kind, v);
  }
}

void RenderThread::setUniform(const UniformRecord& r) {
  // A uniform's value lives in the GL program, so quads batched before this command must be drawn
  // before it changes.
  drawBatchedQuads();
  CompiledProgram* program = programOf(r.programState.program);
  if (!program || !program->program || !program->source || !contextCurrent_) return;
  if (r.uniformIndex < 0 || static_cast<size_t>(r.uniformIndex) >= program->source->uniforms.size()) return;
  const UniformDeclaration& u = program->source->uniforms[r.uniformIndex];
  // The kind decides how many floats are read from the record, so a mismatch with the declaration
  // is ignored.
  if (static_cast<uint32_t>(u.kind) != r.kind) return;
  const GLint location = program->uniformLocations[r.uniformIndex];
  if (location < 0) return;
  glUseProgram(program->program);
  setUniformValue(location, u.kind, r.values);
  // glUseProgram may have left another program in use than the recorded material names.
  invalidateState();
}

// ---------------------------------------------------------------- textures

void RenderThread::createTexture(const TextureCreateRecord& r) {
  // The record owns malloc'ed pixels, and each return below frees them. The batch need not be
  // drawn first: the binding changes here, but invalidateState makes waiting quads bind their
  // textures again.
  GLID* handle = owner_.pool_.get(r.texture);
  const auto target = static_cast<TextureTarget>(r.target);
  if (!handle || !contextCurrent_) {
    std::free(r.pixels);
    return;
  }
  if (target == TextureTarget::Texture3D && !texture3D_) {
    log("renderer: a 3D texture of %ux%ux%u is skipped: the device has no 3D textures", r.width, r.height, r.depth);
    std::free(r.pixels);
    return;
  }
  const GLenum glTarget = target == TextureTarget::Texture3D ? GL_TEXTURE_3D_OES : GL_TEXTURE_2D;
  GLuint name = 0;
  glGenTextures(1, &name);
  const uint32_t alignment = r.unpackAlignment;
  // GL rejects an alignment other than 1, 2, 4 or 8 and would keep the previous one, so odd values
  // become 1. It sets the row step: 3 RGB pixels of one byte per channel take 9 bytes at alignment
  // 1, but 12 at alignment 4.
  glPixelStorei(GL_UNPACK_ALIGNMENT,
                alignment == 1 || alignment == 2 || alignment == 4 || alignment == 8 ? static_cast<GLint>(alignment) : 1);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(glTarget, name);
  glTexParameteri(glTarget, GL_TEXTURE_MIN_FILTER, static_cast<GLint>(r.minFilter));
  glTexParameteri(glTarget, GL_TEXTURE_MAG_FILTER, static_cast<GLint>(r.magFilter));
  glTexParameteri(glTarget, GL_TEXTURE_WRAP_S, static_cast<GLint>(r.wrapS));
  glTexParameteri(glTarget, GL_TEXTURE_WRAP_T, static_cast<GLint>(r.wrapT));
  switch (target) {
    case TextureTarget::Texture2D:
      glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(r.internalFormat), static_cast<GLsizei>(r.width),
                   static_cast<GLsizei>(r.height), 0, r.format, r.type, r.pixels);
      break;
    case TextureTarget::Compressed2D:
      glCompressedTexImage2D(GL_TEXTURE_2D, 0, r.internalFormat, static_cast<GLsizei>(r.width),
                             static_cast<GLsizei>(r.height), 0, static_cast<GLsizei>(r.byteCount), r.pixels);
      break;
    case TextureTarget::Texture3D:
      glTexParameteri(GL_TEXTURE_3D_OES, GL_TEXTURE_WRAP_R_OES, GL_CLAMP_TO_EDGE);
      reinterpret_cast<TexImage3DFunction>(texImage3D_)(
          GL_TEXTURE_3D_OES, 0, r.internalFormat, static_cast<GLsizei>(r.width), static_cast<GLsizei>(r.height),
          static_cast<GLsizei>(r.depth), 0, r.format, r.type, r.pixels);
      break;
  }
  glBindTexture(glTarget, 0);
  handle->name.store(name);
  // GL has read the pixels by the time the upload call returns, so they can go now.
  std::free(r.pixels);
  invalidateState();
  KILN_CHECK_GL_ERROR_DEBUG();
}

void RenderThread::updateTexture(const TextureUploadRecord& r) {
  // Quads already batched must show the texture as it was before this update.
  drawBatchedQuads();
  // The pixels follow the record in the stream and are read even if the texture turns out to be
  // unusable. Returning sooner would leave them in the stream, where the next command id is
  // expected.
  std::vector<uint8_t> pixels(r.byteCount);
  if (!owner_.stream_.ReadStreamingData(pixels.data(), r.byteCount, 4, owner_.streamChunkBytes_))
    desync(kUpdateTexture);
  const GLuint name = nameOf(r.texture);
  if (!name || !contextCurrent_) return;
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, name);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexSubImage2D(GL_TEXTURE_2D, r.level, r.x, r.y, r.width, r.height, r.format, r.type, pixels.data());
  invalidateState();
  KILN_CHECK_GL_ERROR_DEBUG();
}

void RenderThread::deleteTexture(uint32_t handle) {
  // Waiting quads may still use the texture, so they are drawn while its name exists.
  drawBatchedQuads();
  GLID* id = owner_.pool_.get(handle);
  if (!id) return;
  const GLuint name = id->name.load();
  if (name && contextCurrent_) glDeleteTextures(1, &name);
  owner_.pool_.giveBack(id);
  invalidateState();
}

// ---------------------------------------------------------------- render surfaces

void RenderThread::createRenderSurface(const RenderSurfaceRecord& r) {
  GLID* surface = owner_.pool_.get(r.surface);
  if (!surface || !contextCurrent_) return;
  GLint saved = 0;
  // Another surface may be bound at this moment, so the binding is restored to what it was, not to
  // 0.
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &saved);
  GLuint framebuffer = 0;
  glGenFramebuffers(1, &framebuffer);
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, nameOf(r.texture), 0);
  // An incomplete framebuffer is only logged; its name is stored all the same.
  if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
    log("Could not attach texture to framebuffer");
  glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(saved));
  surface->name.store(framebuffer);
  KILN_CHECK_GL_ERROR_DEBUG();
}

void RenderThread::destroyRenderSurface(uint32_t handle) {
  drawBatchedQuads();
  GLID* surface = owner_.pool_.get(handle);
  if (!surface) return;
  const GLuint framebuffer = surface->name.load();
  if (framebuffer && contextCurrent_) {
    GLint saved = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &saved);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
    // If the surface being destroyed was itself bound, its name must not be bound again, so the
    // default framebuffer 0 takes its place.
    glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(saved) == framebuffer ? 0 : static_cast<GLuint>(saved));
    glDeleteFramebuffers(1, &framebuffer);
  }
  owner_.pool_.giveBack(surface);
}

// ---------------------------------------------------------------- buffers

void RenderThread::bufferData(uint32_t id, const BufferDataRecord& r, const void* data) {
  // The batch is left waiting because it draws from the thread's own buffers, and draws from other
  // buffers run at once, so none can still depend on the old contents.
  const GLuint name = nameOf(r.buffer);
  if (!name || !contextCurrent_) return;
  const GLenum target = id == kBufferIndexData ? GL_ELEMENT_ARRAY_BUFFER : GL_ARRAY_BUFFER;
  GLenum usage = GL_STATIC_DRAW;
  // Only kBufferData can ask for dynamic or stream usage; any other value, and all index data, is
  // static.
  if (id == kBufferData && (r.usage == GL_DYNAMIC_DRAW || r.usage == GL_STREAM_DRAW)) usage = r.usage;
  glBindBuffer(target, name);
  glBufferData(target, static_cast<GLsizeiptr>(r.size), data, usage);
  glBindBuffer(target, 0);
  KILN_CHECK_GL_ERROR_DEBUG();
}

}  // namespace kiln
