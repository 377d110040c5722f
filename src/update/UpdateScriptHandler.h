#pragma once
// A script function reference held by an update manager. Replacing or
// resetting it releases the reference it held; "none" is 0 or -1, as the
// scripts have always seen it (resetHandles sets -1). A reference is used and
// released only in the Lua state it came from (states are told apart by a
// mark in their registry, not by address), so a manager that outlives a
// state never touches the next one.
//
// Main thread only.
#include <cstdint>

struct lua_State;

namespace kiln {

class UpdateScriptHandler {
 public:
  UpdateScriptHandler() = default;
  ~UpdateScriptHandler() { release(); }
  UpdateScriptHandler(const UpdateScriptHandler&) = delete;
  UpdateScriptHandler& operator=(const UpdateScriptHandler&) = delete;

  // Takes over `handler`, a reference made in the engine's current state.
  void set(int handler);
  void reset();  // -1
  int get() const { return handler_; }
  // A live reference in the engine's current state.
  bool callable() const;
  // The engine's state, for pushing the arguments of call(); only when callable().
  static lua_State* state();
  // Calls the function with the `count` values pushed on the engine's stack.
  void call(int count) const;
  // The pack managers' seven-value event: (code, ok, done, progress, speed,
  // pack kind, cancelled). Nothing happens when no function is set.
  void callPackEvent(int code, bool ok, bool done, double progress, double speed, int32_t kind,
                     bool cancelled) const;

 private:
  // The mark of the engine's current state (0 when there is none).
  static uint64_t currentStateMark();
  void release();

  int handler_ = 0;
  uint64_t stateMark_ = 0;
};

}  // namespace kiln
