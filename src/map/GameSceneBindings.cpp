/*
 * Exposes Camera, RenderGroup and GameScene to Lua, each registered with its C++ base class. Many
 * methods are bound straight by member pointer. Small wrapper functions stand between where the
 * script call differs from the C++ one: an optional argument, a result that is dropped, a refused
 * call or a function value that has to become a handler reference. All of it takes effect through
 * registerGameSceneClasses, which must run on a Lua state before scripts there can use these
 * names.
 */
#include "map/GameSceneBindings.h"

#include "engine/core/Log.h"
#include "engine/script/LuaBinding.h"
#include "engine/script/ReceiverMethod.h"
#include "map/Camera.h"
#include "map/GameScene.h"
#include "map/RenderGroup.h"

namespace kiln {
namespace {

GameScene* gameSceneCreate() { return GameScene::create(); }
// A script may leave z out; it then counts as 0, the same default as in C++.
void sceneAddToRenderGroup(GameScene* scene, Node* node, int id, script::Opt<int> z) {
  scene->addToRenderGroup(node, id, z.valueOr(0));
}
// Returns void, so the bool from init does not reach the script.
void sceneInit(GameScene* scene) { scene->init(); }
void cameraSetScale(Camera* camera, float scale) { camera->setScale(scale); }
void cameraSetViewMatrix(Camera* camera, Mat4 m) { camera->setViewMatrix(m); }

// addChild in any form: refused with the scene's log line.
int sceneAddChild(lua_State* L) {
  auto* scene = static_cast<GameScene*>(script::detail::receiver(L, script::classInfo<GameScene>(), "addChild"));
  // The scene ignores the arguments of addChild, so null is enough to get the log line and the
  // script's own arguments need no check.
  if (scene) scene->addChild(nullptr);
  return 0;
}

// setPickHandler(function | nil): the previous handler is released.
int sceneSetPickHandler(lua_State* L) {
  const char* name = script::detail::upvalueName(L);
  auto* scene = script::checkedReceiver<GameScene>(L, name, 1);
  if (!scene) return 0;
  if (lua_isnil(L, 2)) {
    scene->setPickHandler(0);
  } else if (lua_isfunction(L, 2)) {
    // The reference is made only after the scene and the argument type have been checked, so no
    // path drops one unowned. The scene owns it from here and removes it when another handler
    // takes its place.
    scene->setPickHandler(script::refHandler(L, 2));
  } else {
    // The current handler stays in place.
    log("GameScene:setPickHandler takes a function or nil");
  }
  return 0;
}

}  // namespace

void registerGameSceneClasses(lua_State* L) {
  using script::Class;
  Class<Camera, Ref>(L, "Camera")
      .constructor()
      .method<&Camera::init>("init")
      .method<&Camera::restore>("restore")
      .method<&Camera::getEye>("getEye")
      .method<&Camera::setEye>("setEye")
      .method<&Camera::setEyeXY>("setEyeXY")
      .method<&Camera::setOffset>("setOffset")
      .method<&Camera::getScale>("getScale")
      .raw("setScale", &script::ReceiverMethod<&cameraSetScale>::call)
      .method<&Camera::pitch>("pitch")
      .method<&Camera::yaw>("yaw")
      .method<&Camera::roll>("roll")
      .method<&Camera::isDirty>("isDirty")
      .method<&Camera::setDirty>("setDirty")
      .method<&Camera::getUpdateFlag>("getUpdateFlag")
      .method<&Camera::setUpdateFlag>("setUpdateFlag")
      .raw("setViewMatrix", &script::ReceiverMethod<&cameraSetViewMatrix>::call);

  // Adds no methods of its own: scripts handle a group through what is bound for Node.
  Class<RenderGroup, Node>(L, "RenderGroup");

  // No constructor is bound here; scripts get a scene from create, which has already run init.
  Class<GameScene, Scene>(L, "GameScene")
      .classMethod<&gameSceneCreate>("create")
      .raw("init", &script::ReceiverMethod<&sceneInit>::call)
      .method<&GameScene::getCamera>("getCamera")
      .method<&GameScene::getUICamera>("getUICamera")
      .raw("addToRenderGroup", &script::ReceiverMethod<&sceneAddToRenderGroup>::call)
      .raw("addChild", sceneAddChild)
      .method<&GameScene::screenToWorld>("screenToWorld")
      .method<&GameScene::worldToScreen>("worldToScreen")
      .method<&GameScene::screenToUI>("screenToUI")
      .method<&GameScene::uiToScreen>("uiToScreen")
      .method<&GameScene::worldToUI>("worldToUI")
      .method<&GameScene::uiToWorld>("uiToWorld")
      .method<&GameScene::GetVisibleWorldRect>("GetVisibleWorldRect")
      .method<&GameScene::GetNewVisibleRect>("GetNewVisibleRect")
      .method<&GameScene::asyncIntersectQuery>("asyncIntersectQuery")
      .method<&GameScene::isInQuery>("isInQuery")
      .method<&GameScene::getQueryPoint>("getQueryPoint")
      .method<&GameScene::isCullDirty>("isCullDirty")
      .method<&GameScene::pushIntersect>("pushIntersect")
      .raw("setPickHandler", sceneSetPickHandler)
      .method<&GameScene::preDraw>("preDraw")
      .method<&GameScene::afterDraw>("afterDraw");
}

}  // namespace kiln
