/*
 * Keeps shader programs and one shared program state for each name, building the known programs on
 * first request. A lookup in programs_ that misses goes through makeBuiltIn and addGLProgram, and
 * getGLProgramState builds its state on top of that result. Both maps hold one reference to each
 * entry, so callers get borrowed pointers that they must retain to keep past a replacement or
 * destroyInstance.
 */
#include "engine/render/GLProgramCache.h"

namespace kiln {
namespace {

GLProgramCache* g_cache = nullptr;

const char* const kPositionTextureColorVertex = R"(
attribute vec4 a_position;
attribute vec4 a_color;
attribute vec2 a_texCoord;
uniform mat4 u_MVPMatrix;
varying vec4 v_color;
varying vec2 v_texCoord;
void main() {
  gl_Position = u_MVPMatrix * a_position;
  v_color = a_color;
  v_texCoord = a_texCoord;
}
)";

const char* const kPositionTextureColorFragment = R"(
precision mediump float;
varying vec4 v_color;
varying vec2 v_texCoord;
uniform sampler2D u_texture;
void main() {
  gl_FragColor = v_color * texture2D(u_texture, v_texCoord);
}
)";

// Colour and opacity come from two textures sampled at the same coordinates. The colour texture's
// own alpha is overwritten by the red channel of the alpha texture, and the vertex colour then
// scales all four channels.
const char* const kPositionTextureColorAlphaFragment = R"(
precision mediump float;
varying vec4 v_color;
varying vec2 v_texCoord;
uniform sampler2D u_texture;
uniform sampler2D u_alphaTexture;
void main() {
  vec4 color = texture2D(u_texture, v_texCoord);
  color.a = texture2D(u_alphaTexture, v_texCoord).r;
  gl_FragColor = v_color * color;
}
)";

const char* const kPositionColorVertex = R"(
attribute vec4 a_position;
attribute vec4 a_color;
uniform mat4 u_MVPMatrix;
varying vec4 v_color;
void main() {
  gl_Position = u_MVPMatrix * a_position;
  v_color = a_color;
}
)";

const char* const kPositionColorFragment = R"(
precision mediump float;
varying vec4 v_color;
void main() {
  gl_FragColor = v_color;
}
)";

// The 3D entity's programs: texture (times vertex colour) times blend_color,
// texture coordinates moved by uv_offset.
const char* const kModelBlendVertex = R"(
attribute vec4 a_position;
attribute vec4 a_color;
attribute vec2 a_texCoord;
uniform mat4 u_MVPMatrix;
uniform vec2 uv_offset;
varying vec4 v_color;
varying vec2 v_texCoord;
void main() {
  gl_Position = u_MVPMatrix * a_position;
  v_color = a_color;
  v_texCoord = a_texCoord + uv_offset;
}
)";

const char* const kModelBlendFragment = R"(
precision mediump float;
varying vec4 v_color;
varying vec2 v_texCoord;
uniform sampler2D u_texture;
uniform vec4 blend_color;
void main() {
  gl_FragColor = texture2D(u_texture, v_texCoord) * v_color * blend_color;
}
)";

// For meshes without a colour attribute: a_color is neither declared nor read, and the result
// equals the coloured variant with white, opaque vertices.
const char* const kModelBlendNoColourVertex = R"(
attribute vec4 a_position;
attribute vec2 a_texCoord;
uniform mat4 u_MVPMatrix;
uniform vec2 uv_offset;
varying vec2 v_texCoord;
void main() {
  gl_Position = u_MVPMatrix * a_position;
  v_texCoord = a_texCoord + uv_offset;
}
)";

const char* const kModelBlendNoColourFragment = R"(
precision mediump float;
varying vec2 v_texCoord;
uniform sampler2D u_texture;
uniform vec4 blend_color;
void main() {
  gl_FragColor = texture2D(u_texture, v_texCoord) * blend_color;
}
)";

// Shared by both model programs. Program states pack values in this order, blend_color first, and
// the names must match the GLSL: the fragment shader reads blend_color, the vertex shader
// uv_offset.
const std::vector<std::pair<std::string, UniformKind>> kModelBlendUniforms = {{"blend_color", UniformKind::Vec4},
                                                                              {"uv_offset", UniformKind::Vec2}};

// The colour is multiplied by its alpha here, and u_alpha scales only the alpha written out. A
// half-opaque red (1, 0, 0, 0.5) gives (0.5, 0, 0, 0.5) with u_alpha 1 and (0.5, 0, 0, 0) with
// u_alpha 0. Under a ONE, ONE_MINUS_SRC_ALPHA blend the first covers the background normally and
// the second is purely additive.
const char* const kAddBlendFragment = R"(
precision mediump float;
varying vec4 v_color;
varying vec2 v_texCoord;
uniform sampler2D u_texture;
uniform float u_alpha;
void main() {
  vec4 c = v_color * texture2D(u_texture, v_texCoord);
  gl_FragColor = vec4(c.rgb * c.a, c.a * u_alpha);
}
)";

// Serves one texture that holds colour in one half and opacity in the other. The alpha lookup is
// shifted by half the texture height, so a texel at y 0.2 takes its alpha from y 0.7; mesh
// coordinates must therefore stay within 0 to 0.5 in y.
const char* const kAddBlendEtcVertex = R"(
attribute vec4 a_position;
attribute vec4 a_color;
attribute vec2 a_texCoord;
uniform mat4 u_MVPMatrix;
varying vec4 v_color;
varying vec2 v_texCoord;
varying vec2 v_alphaCoord;
void main() {
  gl_Position = u_MVPMatrix * a_position;
  v_color = a_color;
  v_texCoord = a_texCoord;
  v_alphaCoord = vec2(a_texCoord.x, a_texCoord.y + 0.5);
}
)";

// Opacity is the red channel at the shifted coordinate; the output then follows the same formula
// as kAddBlendFragment.
const char* const kAddBlendEtcFragment = R"(
precision mediump float;
varying vec4 v_color;
varying vec2 v_texCoord;
varying vec2 v_alphaCoord;
uniform sampler2D u_texture;
uniform float u_alpha;
void main() {
  vec4 texel = vec4(texture2D(u_texture, v_texCoord).rgb, texture2D(u_texture, v_alphaCoord).r);
  vec4 c = v_color * texel;
  gl_FragColor = vec4(c.rgb * c.a, c.a * u_alpha);
}
)";

}  // namespace

GLProgramCache* GLProgramCache::getInstance() {
  if (!g_cache) g_cache = new GLProgramCache;
  return g_cache;
}

bool GLProgramCache::hasInstance() { return g_cache != nullptr; }

void GLProgramCache::destroyInstance() {
  delete g_cache;
  g_cache = nullptr;
}

GLProgramCache::~GLProgramCache() {
  for (auto& [name, state] : states_) state->release();
  for (auto& [name, program] : programs_) program->release();
}

GLProgram* GLProgramCache::makeBuiltIn(const std::string& name) {
  if (name == SHADER_NAME_POSITION_TEXTURE_COLOR)
    return GLProgram::createWithSources(name, kPositionTextureColorVertex, kPositionTextureColorFragment);
  if (name == SHADER_NAME_POSITION_TEXTURE_COLOR_ALPHA_TEXTURE)
    return GLProgram::createWithSources(name, kPositionTextureColorVertex, kPositionTextureColorAlphaFragment);
  if (name == SHADER_NAME_POSITION_COLOR)
    return GLProgram::createWithSources(name, kPositionColorVertex, kPositionColorFragment);
  if (name == SHADER_NAME_ADD_BLEND)
    return GLProgram::createWithSources(name, kPositionTextureColorVertex, kAddBlendFragment,
                                        {{"u_alpha", UniformKind::Float}});
  if (name == SHADER_NAME_ADD_BLEND_ETC)
    return GLProgram::createWithSources(name, kAddBlendEtcVertex, kAddBlendEtcFragment,
                                        {{"u_alpha", UniformKind::Float}});
  if (name == SHADER_NAME_MODEL_BLEND)
    return GLProgram::createWithSources(name, kModelBlendVertex, kModelBlendFragment, kModelBlendUniforms);
  if (name == SHADER_NAME_MODEL_BLEND_NC)
    return GLProgram::createWithSources(name, kModelBlendNoColourVertex, kModelBlendNoColourFragment,
                                        kModelBlendUniforms);
  return nullptr;
}

GLProgram* GLProgramCache::getGLProgram(const std::string& name) {
  auto it = programs_.find(name);
  if (it != programs_.end()) return it->second;
  // An unknown name gives null and is not recorded, so a program added under it later is still
  // found.
  GLProgram* program = makeBuiltIn(name);
  if (program) addGLProgram(program, name);
  return program;
}

void GLProgramCache::addGLProgram(GLProgram* program, const std::string& name) {
  if (!program) return;
  // Retained before the old entry is released, so adding the same program again under its name
  // cannot drop its last reference in between.
  program->retain();
  auto it = programs_.find(name);
  if (it != programs_.end()) {
    it->second->release();
    it->second = program;
  } else {
    programs_.emplace(name, program);
  }
  // A cached state was made from the program just replaced, so it is dropped and the next
  // getGLProgramState call builds one from the new program.
  auto state = states_.find(name);
  if (state != states_.end()) {
    state->second->release();
    states_.erase(state);
  }
}

// Every caller asking for a name gets the same state object, so a uniform value set on it is seen
// by all of them. Use a separate GLProgramState where values must differ.
GLProgramState* GLProgramCache::getGLProgramState(const std::string& name) {
  auto it = states_.find(name);
  if (it != states_.end()) return it->second;
  GLProgram* program = getGLProgram(name);
  if (!program) return nullptr;
  GLProgramState* state = GLProgramState::create(program);
  state->retain();
  states_.emplace(name, state);
  return state;
}

}  // namespace kiln
