/*
 * Connects a sprite-like node to the sprite registry: it starts a load, holds a reference to the
 * resource and turns the answer into a frame for the node. A new request first clears the old one,
 * then either waits for the registry to call setResource() or calls it directly. That method ends
 * in OnTextureFinish(), with a frame or with null.
 */
#include "csprite/UIResUser.h"

#include <utility>

#include "csprite/ResCsprite.h"
#include "csprite/ResCspriteManager.h"
#include "engine/core/Data.h"
#include "engine/script/LuaEngine.h"

namespace kiln {
namespace {
LuaStack* liveStack() { return LuaEngine::hasInstance() ? LuaEngine::getInstance()->getLuaStack() : nullptr; }
}  // namespace

UIResUser::~UIResUser() { clear(); }

void UIResUser::holdResource(ResObj* resource) {
  // Retains before releasing, so passing the resource already held cannot destroy it.
  if (resource) resource->retain();
  if (resource_) resource_->release();
  resource_ = resource;
}

ResCsprite* UIResUser::getResource() const { return static_cast<ResCsprite*>(resource_); }

const char* UIResUser::getResName() const { return resource_ ? resource_->GetName() : ""; }

void UIResUser::clear() {
  // The cancel needs resource_ and its manager, so it comes before the reference is dropped.
  if (requestId_ && resource_) {
    if (ResObjManager* registry = resource_->GetManager()) registry->CancelAsyncLoad(resource_, requestId_);
  }
  requestId_ = 0;
  holdResource(nullptr);
  if (scriptHandler_) {
    if (LuaStack* stack = liveStack()) stack->removeScriptHandler(scriptHandler_);
    scriptHandler_ = 0;
  }
}

int UIResUser::takeScriptHandler() {
  const int handler = scriptHandler_;
  // From here the caller must remove the handler itself; clear() no longer sees it.
  scriptHandler_ = 0;
  return handler;
}

bool UIResUser::initWithResCspriteLoader(const char* resName, const char* imageName, int handler) {
  if (handler && handler == scriptHandler_) scriptHandler_ = 0;  // kept, not dropped by clear()
  clear();
  scriptHandler_ = handler;
  imageName_ = imageName ? imageName : "";
  if (!resName || !*resName) {
    setResource(nullptr, nullptr);
    return true;
  }
  ResCspriteManager* registry = ResCspriteManager::getInstance();
  ResObj* existing = registry->GetByName(resName);
  if (existing && (existing->GetState() == Loaded || existing->GetState() == Failed)) {
    // The answer is given inside this call, so the handler and the callbacks can run before the
    // caller gets control back.
    holdResource(existing);
    setResource(existing, nullptr);
    return true;
  }
  ResObj* resource = nullptr;
  const uint32_t id = registry->AsyncLoad(resName, this, &resource, kLoadPriority, -1, false);
  holdResource(resource);
  requestId_ = resource ? id : 0;
  if (!resource) setResource(nullptr, nullptr);  // the registry made nothing: a failure
  return true;
}

bool UIResUser::initWithData(const Data* data, const char* name) {
  if (!data) return false;
  clear();
  imageName_ = "";
  ResObj* resource = nullptr;
  const uint32_t id =
      ResCspriteManager::getInstance()->AsyncPresent(*data, name ? name : "", this, &resource, kLoadPriority, -1, false);
  holdResource(resource);
  requestId_ = resource ? id : 0;
  if (!resource) setResource(nullptr, nullptr);
  return true;
}

void UIResUser::setResource(ResObj* resource, void* param) {
  (void)param;
  // The request has been answered; with the id at 0 a later clear() has nothing to cancel.
  requestId_ = 0;
  if (resource && resource->GetState() == Loaded) {
    auto* sprite = static_cast<ResCsprite*>(resource);
    Animation* animation = imageName_.empty() ? sprite->GetFirstAnimation() : sprite->GetAnimationByName(imageName_.c_str());
    if (animation && !animation->getFrames().empty()) {
      OnTextureFinish(animation->getFrames().front()->getSpriteFrame());
      return;
    }
  }
  OnTextureFinish(nullptr);
}

void UIResUser::setImageName(const char* name) {
  imageName_ = name ? name : "";
  // Before the resource is loaded only the name is stored, and setResource() reads it on arrival.
  if (resource_ && resource_->GetState() == Loaded) setResource(resource_, nullptr);
}

void UIResUser::registerUserCallback(std::function<void()> callback) {
  if (!callback) return;
  if (loaded_) {
    callback();
    return;
  }
  waiting_.push_back(std::move(callback));
}

void UIResUser::onUISourceLoaded() {
  // Set before the callbacks run, so one that registers another has it called at once. The swap
  // keeps a nested arrival from running the same callbacks twice.
  loaded_ = true;
  std::vector<std::function<void()>> callbacks;
  callbacks.swap(waiting_);
  for (auto& callback : callbacks) callback();
}

}  // namespace kiln
