// The resource service's HTTP work: URL fetches on the loader thread,
// content-network and background downloads on the download thread.
#include "engine/app/Director.h"
#include "engine/app/Scheduler.h"
#include "engine/core/Log.h"
#include "engine/core/Thread.h"
#include "engine/script/LuaEngine.h"
#include "resource/ResService.h"
#include "resource/ResServiceInternal.h"

namespace kiln {

namespace resservice {

void httpGlobalInit() {}
void httpGlobalCleanup() {}

void postScriptCall(const char* function, const std::string& argument) {
  auto call = [name = std::string(function), argument] {
    if (!LuaEngine::hasInstance()) return;
    LuaStack* stack = LuaEngine::getInstance()->getLuaStack();
    stack->pushString(argument.c_str(), argument.size());
    stack->executeGlobalFunction(name.c_str(), 1);
  };
  if (Director::hasInstance()) {
    Director::getInstance()->getScheduler()->performFunctionInMainThread(std::move(call));
  } else if (isMainThread()) {
    call();
  }
}

}  // namespace resservice

void ResService::cancelActiveTransfers() {}

void ResService::ExcuteHttpRequest(ResRequest* request) {
  request->result.result = ResResultFailed;
}

void ResService::ExcuteDownloadRequest(ResRequest* request) {
  request->result.result = ResResultFailed;
}

void ResService::ThreadHttpDownloadHandle() {
  for (;;) {
    ResRequest* request = nullptr;
    {
      std::unique_lock<std::mutex> lock(downloadMutex_);
      downloadCond_.wait(lock, [this] {
        return stopping_.load(std::memory_order_acquire) || !downloadQueue_.empty() || downloadWake_;
      });
      if (stopping_.load(std::memory_order_acquire)) return;
      downloadWake_ = false;
      downloadQueue_.tryPop(request);
    }
    if (!request) continue;
    ExcuteDownloadRequest(request);
    pushCompleted(request);
  }
}

}  // namespace kiln
