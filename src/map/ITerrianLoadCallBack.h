#pragma once
// What a terrain load reports to: finish (also for a missing or rejected
// file, whose argument is then false), progress, and Free once the loader is
// done with it.
#include <cstdint>
#include <memory>

namespace kiln {

class TerrainLoadTarget;

class ITerrianLoadCallBack {
 public:
  // `mapDataInstalled`: the file was parsed and its data delivered.
  virtual void LoadTerrianFinish(bool mapDataInstalled) = 0;
  virtual void LoadTerrianProgress(int32_t done, int32_t total, float fraction) = 0;
  virtual void Free() = 0;

 protected:
  virtual ~ITerrianLoadCallBack() = default;
};

// The scripts' callback: script function references (0: none) and the map
// instance, told after the finish handler only while it still exists.
class ScriptTerrianLoadCallBack final : public ITerrianLoadCallBack {
 public:
  ScriptTerrianLoadCallBack(int finishHandler, int progressHandler, TerrainLoadTarget* target);

  // Calls the finish handler with (installed), then the target's
  // OnLoadedTerrainData when the target is still alive.
  void LoadTerrianFinish(bool mapDataInstalled) override;
  void LoadTerrianProgress(int32_t done, int32_t total, float fraction) override;
  // Releases both references and deletes the object.
  void Free() override;

 private:
  ~ScriptTerrianLoadCallBack() override = default;

  int finishHandler_;
  int progressHandler_;
  TerrainLoadTarget* target_;
  std::weak_ptr<void> targetAlive_;
};

}  // namespace kiln
