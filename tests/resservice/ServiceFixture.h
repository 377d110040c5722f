#pragma once
// A launched engine with the resource service running on a real director
// loop, and listeners that record what reaches them.
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/Thread.h"
#include "resource/ResService.h"
#include "support/TestSupport.h"

namespace kiln::test {

// Every call a listener receives, in order, across all recorders.
struct CallLog {
  std::vector<std::string> entries;
  void add(std::string entry) { entries.push_back(std::move(entry)); }
};

class Recorder : public IResourceLoadListner {
 public:
  struct Completion {
    uint32_t id;
    int32_t type;
    int32_t result;
    std::string bytes;
    bool onMainThread;
  };

  explicit Recorder(std::string name = "", CallLog* log = nullptr) : name_(std::move(name)), log_(log) {}

  void OperationCompleted(uint32_t requestId, ResLoadInfo& info) override {
    completions.push_back({requestId, info.type, info.result,
                           info.data ? std::string(reinterpret_cast<const char*>(info.data), info.size) : "",
                           isMainThread()});
    if (log_) log_->add(name_ + ":done");
    if (takeBytes && info.data) std::free(info.takeData());
    if (onComplete) onComplete(requestId, info);
  }
  void Free() override {
    ++frees;
    if (log_) log_->add(name_ + ":free");
    if (onFree) onFree();
  }

  std::vector<Completion> completions;
  int frees = 0;
  bool takeBytes = false;
  std::function<void(uint32_t, ResLoadInfo&)> onComplete;
  std::function<void()> onFree;

 private:
  std::string name_;
  CallLog* log_;
};

class ServiceFixture : public EngineFixture {
 protected:
  void SetUp() override {
    EngineFixture::SetUp();
    writeScript("main", R"(
errors = {}
downloaded = {}
function Start() end
function Stop() end
function Update() end
function ShowError(where) errors[#errors + 1] = where end
function OnFileDownloaded(path) downloaded[#downloaded + 1] = path end
)");
    prepareAssets();
    launch();
    step();  // the first frame has a zero delta
  }

  // Runs before the launch, while the assets can still be laid out.
  virtual void prepareAssets() {}

  ResService* service() { return ResService::getInstance(); }

  // Steps the director until `done` holds or `seconds` of real time pass.
  bool stepUntil(const std::function<bool()>& done, double seconds = 10) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      step();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }
  // Waits, without running a frame, until the workers have put `n`
  // requests on the completed queue.
  bool waitCompleted(size_t n, double seconds = 10) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (service()->completedQueueSize() < n) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }

  std::string patchs() const { return external() + "patchs/"; }
};

}  // namespace kiln::test
