#pragma once
// DownloadManager: single content packs fetched on demand while the game
// runs (map packs and role-level packs), each applied into the writable
// "game.data" like the version manager's patches, without touching
// Version.xml, and reported to its own script function as the same 7-value
// events (code, ok, done, progress, speed, pack kind, cancelled):
//
//   1  download progress; done (ok); failed (ok false, after a code 3 with ok false)
//   3  apply progress; finished (ok = the result)
//
// Each request starts at once and replaces the bookkeeping of the one
// before, so scripts issue one at a time; a request for a file that another
// job is downloading or applying is refused.
//
// A singleton and a reference-counted object, like the version manager.
// Main thread only.
#include <cstdint>
#include <memory>
#include <string>

#include "engine/core/Ref.h"
#include "update/PackInfo.h"
#include "update/PackJobRunner.h"
#include "update/UpdateScriptHandler.h"

namespace kiln {

class DownloadManager : public Ref, private PackJobRunner::Client {
 public:
  static DownloadManager* getInstance();
  static bool hasInstance();
  // A new manager as the singleton (the scripts' "new"); an existing one is
  // reported as a second instance and replaced.
  static DownloadManager* createInstance();
  static void releaseInstance();

  // False (nothing started) for a name or digest that cannot be used, or
  // when the pack's file is busy with another job.
  bool LoadMapPack(int32_t mapNumber, uint32_t size, const std::string& name, const std::string& md5);
  bool LoadRoleLevelPack(int32_t level, uint32_t size, const std::string& name, const std::string& md5);
  void SetUpdateCallBack(int handler) { updateHandler_.set(handler); }
  void setIsCallbackProgress(bool on) { callbackProgress_ = on; }
  void resetHandles() { updateHandler_.reset(); }
  void CancelJob() { runner_.cancel(); }

  // ---- inspection (tests)
  const DiffPackInfo& currentJob() const { return currentJob_; }
  int32_t currentKind() const { return currentKind_; }
  const std::string& currentPath() const { return currentPath_; }
  uint32_t taskId() const { return runner_.taskId(); }
  bool callbackProgress() const { return callbackProgress_; }

  DownloadManager();
  ~DownloadManager() override;

 private:
  bool ImmediateDiffPatch(const DiffPackInfo& job);
  void sendEvent(int code, bool ok, bool done, double progress, double speed, int32_t kind, bool cancelled);

  void onPackDownloadProgress(const PackJobPlan& plan, double progress, double speed) override;
  void onPackDownloaded(const PackJobPlan& plan, const PackDownloadResult& result) override;
  void onPackApplyProgress(const PackJobPlan& plan, double progress) override;
  void onPackApplied(const PackJobPlan& plan, bool ok) override;

  UpdateScriptHandler updateHandler_;
  DiffPackInfo currentJob_{};
  int32_t currentKind_ = -1;
  std::string currentPath_;
  bool callbackProgress_ = true;
  PackJobRunner runner_{*this};
};

}  // namespace kiln
