/*
 * Puts a 3D model into the scene tree and offers it to Lua. Scripts build the node through
 * previewCreate, the setters pass their values on to its Ent3D, and draw hands that entity the
 * frame delta before drawing it.
 */
#include "ModelPreview.h"

#include "engine/app/Director.h"
#include "engine/script/LuaBinding.h"

namespace kiln::host {

ModelPreview* ModelPreview::create(const std::string& mesh, const std::string& sprite) {
  auto* node = new ModelPreview();
  // The pool now holds the creation reference, so a caller that keeps the node must retain it.
  node->autorelease();
  node->entity_.SetMesh(mesh.c_str());
  if (!sprite.empty()) node->entity_.SetMaterialTexture(sprite.c_str());
  return node;
}

void ModelPreview::setWrap(bool repeatS, bool repeatT) {
  // Both flags start true, so setWrap(true, true) on a new node returns here without touching the
  // entity.
  if (repeatS == repeatS_ && repeatT == repeatT_) return;
  repeatS_ = repeatS;
  repeatT_ = repeatT;
  entity_.setWrap(repeatS ? Ent3D::kRepeat : Ent3D::kClampToEdge, repeatT ? Ent3D::kRepeat : Ent3D::kClampToEdge);
}

void ModelPreview::draw(Renderer& renderer, const Mat4& transform) {
  (void)renderer;  // the entity draws through the director's renderer
  const float dt = Director::hasInstance() ? Director::getInstance()->getDeltaTime() : 0;
  // PreDraw gets the delta first, and its result decides whether Draw runs.
  if (entity_.PreDraw(dt)) entity_.Draw(transform);
}

namespace {
ModelPreview* previewCreate(std::string mesh, std::string sprite) { return ModelPreview::create(mesh, sprite); }
}  // namespace

void openHostScriptClasses(lua_State* L) {
  script::Class<ModelPreview, Node>(L, "ModelPreview")
      .classMethod<&previewCreate>("create")
      .method<&ModelPreview::setMesh>("setMesh")
      .method<&ModelPreview::setAnimation>("setAnimation")
      .method<&ModelPreview::setMaterialType>("setMaterialType")
      .method<&ModelPreview::setBlendColor>("setBlendColor")
      .method<&ModelPreview::setUVOffset>("setUVOffset")
      .method<&ModelPreview::setWrap>("setWrap");
}

}  // namespace kiln::host
