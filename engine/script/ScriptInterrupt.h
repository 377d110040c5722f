#pragma once
// Ends a script call that does not return. While enabled, a watchdog thread
// sets a Lua count hook in the running call when a stop is requested or the
// call passes its time limit; the hook raises "interrupted" in the script
// (again at every instruction, so a pcall cannot swallow it) until that
// call has returned. Off unless enabled (kiln-host enables it).
#include <atomic>
#include <cstdint>

struct lua_State;

namespace kiln::script {

// Starts the watchdog. `callTimeoutSeconds` > 0 also interrupts any single
// (outermost) script call that runs longer than that, in real time. The JIT
// compiler is turned off in every state a guarded call runs in: compiled
// loops run no hooks.
void enableInterrupts(double callTimeoutSeconds);
// Stops the watchdog; calls are no longer interrupted.
void disableInterrupts();
// Asks that the script call running now, if any, be interrupted. Safe to call
// from a signal handler; a call that starts later is not affected.
void requestInterrupt();
// How many calls were interrupted since enableInterrupts.
uint64_t interruptedCalls();

namespace detail {
extern std::atomic<bool> interruptsEnabled;
}

// Brackets one protected call (LuaStack does it); a nested call belongs to the
// outermost one. Inline so that a call with interrupts off (the game's case,
// a packet at a time) costs one load.
class ScriptCallScope {
 public:
  explicit ScriptCallScope(lua_State* L) {
    if (detail::interruptsEnabled.load()) enter(L);
  }
  ~ScriptCallScope() {
    if (counted_) leave();
  }
  ScriptCallScope(const ScriptCallScope&) = delete;
  ScriptCallScope& operator=(const ScriptCallScope&) = delete;

 private:
  void enter(lua_State* L);
  void leave();

  bool counted_ = false;
  bool outermost_ = false;
};

}  // namespace kiln::script
