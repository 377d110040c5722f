#pragma once
// ResCspriteManager: the registry of sprite sheets. Sprites that nobody
// holds are not released by time but under memory pressure: when the
// textures alive exceed the cache budget, the oldest released sprites go
// first until the total is 10 MiB under it. A budget that cannot be met
// (every queued sprite is held again) rises by 1 MiB per frame, up to 80.
#include <atomic>
#include <cstdint>

#include "resource/ResObjManager.h"

namespace kiln {

class ResCsprite;

class ResCspriteManager : public ResObjManager {
 public:
  static constexpr uint32_t kInitialBudgetMiB = 70;
  static constexpr uint32_t kMaxBudgetMiB = 80;
  static constexpr uint32_t kBudgetSlackMiB = 10;
  static constexpr uint64_t kCompactEveryFrames = 2000;

  static ResCspriteManager* getInstance();
  static bool hasInstance();
  // DestroyAll, then drops the singleton's reference.
  static void destroyInstance();

  // Public like the other singletons'; a second construction is reported.
  ResCspriteManager();
  ~ResCspriteManager() override;

  ResObj* Create(const char* name, uint32_t handle) override;
  ResCsprite* GetSprite(const char* name) const;

  uint32_t budgetMiB() const { return budget_.load(std::memory_order_relaxed); }
  void setBudgetMiB(uint32_t mib) { budget_.store(mib, std::memory_order_relaxed); }

 protected:
  void UpdateTimedRelease(uint32_t nowMs) override;

 private:
  std::atomic<uint32_t> budget_{kInitialBudgetMiB};
};

}  // namespace kiln
