/*
 * Creates a scene sized to the director's window, turning about its centre while its position
 * places its lower-left corner.
 */
#include "engine/scene/Scene.h"

#include "engine/app/Director.h"

namespace kiln {

Scene* Scene::create() {
  Scene* scene = new Scene;
  if (!scene->init()) {
    scene->release();
    return nullptr;
  }
  scene->autorelease();
  return scene;
}

bool Scene::init() {
  setAnchorPoint(Vec2(0.5f, 0.5f));
  setIgnoreAnchorPointForPosition(true);
  setContentSize(Director::getInstance()->getWinSize());
  return true;
}

}  // namespace kiln
