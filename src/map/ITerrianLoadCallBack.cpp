/*
 * Passes the events of one terrain load to script functions and, at the end, to the map that asked
 * for it. The object owns both handler references until Free, which gives them back and deletes
 * it.
 */
#include "map/ITerrianLoadCallBack.h"

#include "engine/script/LuaEngine.h"
#include "engine/script/LuaStack.h"
#include "map/TerrainLoadTarget.h"

namespace kiln {
namespace {

LuaStack* scriptStack() { return LuaEngine::hasInstance() ? LuaEngine::getInstance()->getLuaStack() : nullptr; }

}  // namespace

ScriptTerrianLoadCallBack::ScriptTerrianLoadCallBack(int finishHandler, int progressHandler, TerrainLoadTarget* target)
    : finishHandler_(finishHandler), progressHandler_(progressHandler), target_(target) {
  // A weak token: it does not keep the map alive, but shows later whether target_ still points at
  // something.
  if (target) targetAlive_ = target->lifetime();
}

void ScriptTerrianLoadCallBack::LoadTerrianFinish(bool mapDataInstalled) {
  // Without a handler or a script stack the target is still told below.
  if (finishHandler_ != 0)
    if (LuaStack* stack = scriptStack()) {
      stack->pushBoolean(mapDataInstalled);
      stack->executeFunctionByHandler(finishHandler_, 1);
    }
  // The handler may have destroyed the map instance.
  if (target_ && !targetAlive_.expired()) target_->OnLoadedTerrainData();
}

void ScriptTerrianLoadCallBack::LoadTerrianProgress(int32_t done, int32_t total, float fraction) {
  if (progressHandler_ == 0) return;
  if (LuaStack* stack = scriptStack()) {
    stack->pushInt(done);
    stack->pushInt(total);
    stack->pushNumber(fraction);
    stack->executeFunctionByHandler(progressHandler_, 3);
  }
}

void ScriptTerrianLoadCallBack::Free() {
  if (LuaStack* stack = scriptStack()) {
    if (finishHandler_ != 0) stack->removeScriptHandler(finishHandler_);
    if (progressHandler_ != 0) stack->removeScriptHandler(progressHandler_);
  }
  // Must stay last, as no member exists afterwards.
  delete this;
}

}  // namespace kiln
