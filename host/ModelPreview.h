#pragma once
// ModelPreview: a scene node of kiln-host's own script set that shows one 3D
// model (an Ent3D) in its node space, so the sample game and the host's
// pixel tests can put models on screen. The model animates with the
// director's frame delta when it draws.
#include <string>

#include "engine/scene/Node.h"
#include "mesh/Ent3D.h"

struct lua_State;

namespace kiln::host {

class ModelPreview : public Node {
 public:
  // Autoreleased; loads the mesh and the sprite resource (its first texture).
  static ModelPreview* create(const std::string& mesh, const std::string& sprite);

  void setMesh(const std::string& mesh) { entity_.SetMesh(mesh.c_str()); }
  // False when disabling an animation that was not playing.
  bool setAnimation(const std::string& name, bool enable, bool loop) {
    return entity_.SetAnimationEnable(name, enable, loop);
  }
  void setMaterialType(int type) { entity_.SetMaterialType(type); }
  // Channels 0..1.
  void setBlendColor(float r, float g, float b, float a) { entity_.SetBlendColor({r, g, b, a}); }
  void setUVOffset(float u, float v) { entity_.setUVOffset(u, v); }
  // Each true repeats, false clamps; sent with the next draw only when changed.
  void setWrap(bool repeatS, bool repeatT);

  void draw(Renderer& renderer, const Mat4& transform) override;
  Ent3D& entity() { return entity_; }

 private:
  ModelPreview() = default;
  Ent3D entity_;
  bool repeatS_ = true, repeatT_ = true;
};

// Registers "ModelPreview" (kiln-host's extra script classes).
void openHostScriptClasses(lua_State* L);

}  // namespace kiln::host
