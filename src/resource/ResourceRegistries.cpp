/*
 * Keeps one process-wide list of registries, in the order they were held, which the walks over all
 * of them share. Holding a registry retains it and ties its update to the scheduler; releaseAll
 * undoes both, so a registry stays alive as long as its update can be called.
 */
#include "resource/ResourceRegistries.h"

#include <algorithm>

#include "engine/app/Director.h"
#include "engine/app/Scheduler.h"
#include "resource/ResObjManager.h"

namespace kiln {
namespace {

std::vector<ResObjManager*>& registries() {
  static std::vector<ResObjManager*> list;
  return list;
}

}  // namespace

void ResourceRegistries::hold(ResObjManager* registry) {
  if (!registry || isHeld(registry)) return;
  registry->retain();
  registries().push_back(registry);
  Director::getInstance()->getScheduler()->scheduleUpdate(registry, Scheduler::PRIORITY_SYSTEM, false,
                                                          [registry](float dt) { registry->update(dt); });
}

bool ResourceRegistries::isHeld(const ResObjManager* registry) {
  const auto& list = registries();
  return std::find(list.begin(), list.end(), registry) != list.end();
}

const std::vector<ResObjManager*>& ResourceRegistries::held() { return registries(); }

void ResourceRegistries::RecycleRes() {
  // A copy: a registry's releases may not change the list under the walk.
  const std::vector<ResObjManager*> list = registries();
  for (ResObjManager* registry : list) registry->RecycleRes();
}

void ResourceRegistries::cleanErrorResObj() {
  for (ResObjManager* registry : registries()) registry->cleanErrorResObj();
}

void ResourceRegistries::releaseAll() {
  std::vector<ResObjManager*> list;
  // Emptied first, so while the objects are destroyed isHeld answers false and the shared list is
  // not the one being walked.
  list.swap(registries());
  Scheduler* scheduler = Director::hasInstance() ? Director::getInstance()->getScheduler() : nullptr;
  for (auto it = list.rbegin(); it != list.rend(); ++it) {
    if (scheduler) scheduler->unscheduleUpdate(*it);
    (*it)->DestroyAll();
  }
  // A second pass, so that no reference is dropped before each registry has destroyed its objects.
  for (auto it = list.rbegin(); it != list.rend(); ++it) (*it)->release();
}

}  // namespace kiln
