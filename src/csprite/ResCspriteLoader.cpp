/*
 * Turns a path or a block of bytes into a request to the sprite registry and retains the resource
 * it yields; the destructor cancels the request first and only then releases the resource.
 */
#include "csprite/ResCspriteLoader.h"

#include "csprite/ResCsprite.h"
#include "csprite/ResCspriteManager.h"

namespace kiln {

ResCspriteLoader::ResCspriteLoader(const char* path, ResourceProtocol* user, uint8_t priority) {
  id_ = ResCspriteManager::getInstance()->AsyncLoad(path, user, &res_, priority, -1, false);
  if (res_) res_->retain();
}

ResCspriteLoader::ResCspriteLoader(const Data& bytes, const char* name, ResourceProtocol* user, uint8_t priority) {
  id_ = ResCspriteManager::getInstance()->AsyncPresent(bytes, name, user, &res_, priority, -1, false);
  if (res_) res_->retain();
}

ResCspriteLoader::~ResCspriteLoader() {
  // A request that yielded no resource took no reference, so there is nothing to cancel or give
  // back.
  if (!res_) return;
  // The object's own registry; null once the registry is gone.
  if (ResObjManager* registry = res_->GetManager()) registry->CancelAsyncLoad(res_, id_);
  res_->release();
}

ResCsprite* ResCspriteLoader::get() const { return static_cast<ResCsprite*>(res_); }

}  // namespace kiln
