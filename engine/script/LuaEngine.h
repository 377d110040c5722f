#pragma once
// The Lua script engine: owns the one LuaStack. The state is made by a
// factory the system installs (its allocator and opening order); without one
// it is a plain state with the standard libraries.
#include <functional>
#include <memory>

#include "engine/script/LuaStack.h"

namespace kiln {

struct LuaStateHandle {
  lua_State* L = nullptr;
  std::function<void()> afterClose;  // frees what the state was built on
};

class LuaEngine {
 public:
  static LuaEngine* getInstance();
  static bool hasInstance();
  static void destroyInstance();
  // Used the next time the engine is created.
  static void setStateFactory(std::function<LuaStateHandle()> factory);

  // Valid for the engine's whole life, including while the state closes
  // (finalizers of script-owned objects may still drop their handlers).
  LuaStack* getLuaStack() const { return stack_.get(); }
  lua_State* getLuaState() const { return stack_->getLuaState(); }

 private:
  LuaEngine();
  ~LuaEngine();
  std::unique_ptr<LuaStack> stack_;
};

// The engine's choice of active script engine; destroying it destroys the Lua engine.
class ScriptEngineManager {
 public:
  static ScriptEngineManager* getInstance();
  static void destroyInstance();
  void setScriptEngine(LuaEngine* engine) { engine_ = engine; }
  LuaEngine* getScriptEngine() const { return engine_; }

 private:
  LuaEngine* engine_ = nullptr;
};

// Script handlers registered against native objects by event kind.
class ScriptHandlerMgr {
 public:
  static ScriptHandlerMgr* getInstance();
  static void destroyInstance();
  void addObjectHandler(void* object, int handler, int kind);
  void removeObjectHandlers(void* object);
  int getObjectHandler(void* object, int kind) const;

 private:
  struct Entry {
    void* object;
    int handler;
    int kind;
  };
  std::vector<Entry> entries_;
};

}  // namespace kiln
