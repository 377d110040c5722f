#pragma once
// The application object: launch, background and foreground, the per-frame
// call into the scripts, device notifications, and the shutdown order.
#include <memory>

#include "engine/app/Application.h"

namespace kiln {

class AutoreleasePool;
class DispatchMsgNode;

extern const char* const UpdateFunction;  // "Update"
extern const char* const packs;           // "game.data"

class GameApp : public Application {
 public:
  GameApp();
  ~GameApp() override;

  bool applicationDidFinishLaunching() override;
  void applicationDidEnterBackground() override;
  void applicationWillEnterForeground() override;
  void onEnd() override;
  void logicUpdate(float dt) override;
  void onNetworkChange(int type) override;
  void onBatteryChange(float level) override;
  void onNetworkSpeedChange(long kbPerSecond) override;
  void onSize(int width, int height) override;

  DispatchMsgNode* messagePumpNode() const { return messagePump_; }

 private:
  void RecycleCache();
  void callGlobal(const char* name);

  DispatchMsgNode* messagePump_ = nullptr;  // strong reference
  std::unique_ptr<AutoreleasePool> ownPool_;  // when the app made the pool
  bool updateMissingLogged_ = false;  // a missing Update is reported once, not every frame
};

}  // namespace kiln
