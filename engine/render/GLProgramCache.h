#pragma once
// Named shader programs and their cached program states. The built-in
// programs are made on first use; the cache is emptied when the director is
// purged, before the render thread quits, so the programs are deleted on it.
#include <map>
#include <string>

#include "engine/render/GLProgram.h"
#include "engine/render/GLProgramState.h"

namespace kiln {

class GLProgramCache {
 public:
  // Texture colour times vertex colour.
  static constexpr const char* SHADER_NAME_POSITION_TEXTURE_COLOR = "ShaderPositionTextureColor";
  // Like the above with the alpha taken from the red channel of the alpha texture.
  static constexpr const char* SHADER_NAME_POSITION_TEXTURE_COLOR_ALPHA_TEXTURE =
      "ShaderPositionTextureColorAlphaTexture";
  // Vertex colour only.
  static constexpr const char* SHADER_NAME_POSITION_COLOR = "ShaderPositionColor";
  // Particles: premultiplied output whose alpha is scaled by the uniform
  // "u_alpha" (1 ordinary blending, 0 pure addition under GL_ONE,
  // GL_ONE_MINUS_SRC_ALPHA); the _ETC variant takes the alpha from the red
  // channel of the texture's lower half (combined alpha).
  static constexpr const char* SHADER_NAME_ADD_BLEND = "ShaderAddBlend";
  static constexpr const char* SHADER_NAME_ADD_BLEND_ETC = "ShaderAddBlend_ETC";
  // 3D models: texture (times vertex colour) times "blend_color", texture
  // coordinates plus "uv_offset"; the NC form has no vertex colour.
  static constexpr const char* SHADER_NAME_MODEL_BLEND = "ShaderModelBlend";
  static constexpr const char* SHADER_NAME_MODEL_BLEND_NC = "ShaderModelBlendNC";

  static GLProgramCache* getInstance();
  static bool hasInstance();
  static void destroyInstance();

  // Null for an unknown name.
  GLProgram* getGLProgram(const std::string& name);
  // Adds or replaces; the cache keeps a reference.
  void addGLProgram(GLProgram* program, const std::string& name);
  // The program's cached state (made on first use), or null.
  GLProgramState* getGLProgramState(const std::string& name);

 private:
  GLProgramCache() = default;
  ~GLProgramCache();
  GLProgram* makeBuiltIn(const std::string& name);

  std::map<std::string, GLProgram*> programs_;    // retained
  std::map<std::string, GLProgramState*> states_;  // retained
};

}  // namespace kiln
