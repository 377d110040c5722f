/*
 * Keeps the registry of sprites, made on first use, and limits how much texture memory unheld
 * sprites may occupy. Each timed release compares the textures alive with the budget and, when
 * they exceed it, walks the release queue from its front until enough is freed or the queue ends.
 * In the second case the budget itself may grow.
 */
#include "csprite/ResCspriteManager.h"

#include <algorithm>

#include "csprite/ResCsprite.h"
#include "engine/app/Director.h"
#include "engine/core/Log.h"
#include "engine/render/TextureMemory.h"

namespace kiln {
namespace {
ResCspriteManager* g_instance = nullptr;
}

ResCspriteManager* ResCspriteManager::getInstance() {
  if (!g_instance) g_instance = new ResCspriteManager;
  return g_instance;
}

bool ResCspriteManager::hasInstance() { return g_instance != nullptr; }

void ResCspriteManager::destroyInstance() {
  ResCspriteManager* registry = g_instance;
  // Cleared before DestroyAll, so hasInstance() is already false during the teardown; a
  // getInstance() call in that time would make a new registry.
  g_instance = nullptr;
  if (!registry) return;
  registry->DestroyAll();
  registry->release();
}

ResCspriteManager::ResCspriteManager() {
  if (g_instance) log("ResCspriteManager:Attempted to allocate a second instance of a singleton.");
}

ResCspriteManager::~ResCspriteManager() {
  // Compared first, because a second instance, or one already detached by destroyInstance, must
  // not clear the pointer to another.
  if (g_instance == this) g_instance = nullptr;
}

ResObj* ResCspriteManager::Create(const char* name, uint32_t handle) {
  auto* sprite = new ResCsprite(name, handle, this);
  if (!AddResource(sprite)) {
    delete sprite;
    return nullptr;
  }
  return sprite;
}

ResCsprite* ResCspriteManager::GetSprite(const char* name) const { return static_cast<ResCsprite*>(GetByName(name)); }

void ResCspriteManager::UpdateTimedRelease(uint32_t) {
  // Entries superseded by a later release of their object are dropped now
  // and then, so that the queue does not grow with re-used sprites.
  const uint64_t frames = Director::hasInstance() ? Director::getInstance()->getTotalFrames() : 0;
  // Runs at frames 0, 2000, 4000 and so on; without a Director the count stays 0 and every call
  // compacts.
  if (frames % kCompactEveryFrames == 0) {
    timedQueue_.erase(std::remove_if(timedQueue_.begin(), timedQueue_.end(),
                                     [this](const ReleaseEntry& e) { return ResolveRelease(e) == nullptr; }),
                      timedQueue_.end());
  }

  const uint32_t budget = budgetMiB();
  if (textureMemoryMiB() <= budget) return;
  size_t walked = 0;
  bool stopped = false;
  while (walked < timedQueue_.size()) {
    // Adding the slack to the total, not taking it from the budget, keeps the unsigned sum from
    // wrapping for budgets under 10. With a budget of 70 the walk stops at 59, since 59 + 10 < 70.
    if (textureMemoryMiB() + kBudgetSlackMiB < budget) {
      stopped = true;
      break;
    }
    // A copy: releasing may touch the queue's storage.
    const ReleaseEntry entry = timedQueue_[walked++];
    ReleaseEntryNow(entry);  // held or stale entries are just dropped
  }
  if (!stopped && textureMemoryMiB() + kBudgetSlackMiB >= budget && budget < kMaxBudgetMiB)
    setBudgetMiB(budget + 1);
  timedQueue_.erase(timedQueue_.begin(), timedQueue_.begin() + static_cast<std::ptrdiff_t>(walked));
}

}  // namespace kiln
