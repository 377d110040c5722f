#include "engine/script/ScriptInterrupt.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <lua.hpp>

namespace kiln::script {

std::atomic<bool> detail::interruptsEnabled{false};

namespace {

using Clock = std::chrono::steady_clock;

// Once set, the hook raises at every instruction: a pcall that catches the
// error returns into its caller, whose next instruction raises again, so the
// error climbs out of every protected level.
constexpr int kHookCount = 1;
constexpr auto kWatchInterval = std::chrono::milliseconds(10);

enum Reason : int { kStopRequested = 0, kTimedOut = 1 };

// Read by the signal handler: lock-free atomics only.
std::atomic<bool> g_inCall{false};
std::atomic<uint64_t> g_callId{0};
std::atomic<uint64_t> g_requestedCall{0};
std::atomic<int> g_reason{kStopRequested};
std::atomic<uint64_t> g_interrupted{0};

// Main thread only.
int g_depth = 0;

// Guarded by g_mutex: the outermost call in progress and whether its hook is set.
std::mutex g_mutex;
std::condition_variable g_wake;
lua_State* g_state = nullptr;
uint64_t g_stateCall = 0;
Clock::time_point g_callStart;
bool g_hookSet = false;
double g_timeout = 0;
bool g_stopWatching = false;
std::thread g_watchdog;

void interruptHook(lua_State* L, lua_Debug*) {
  if (g_reason.load() == kTimedOut) luaL_error(L, "interrupted: the script call ran longer than its time limit");
  luaL_error(L, "interrupted");
}

// Compiled traces never reach the hook; the interpreter always does.
void turnJitOff(lua_State* L) {
  static const char key = 0;
  lua_pushlightuserdata(L, const_cast<char*>(&key));
  lua_rawget(L, LUA_REGISTRYINDEX);
  const bool done = lua_toboolean(L, -1);
  lua_pop(L, 1);
  if (done) return;
  luaJIT_setmode(L, 0, LUAJIT_MODE_ENGINE | LUAJIT_MODE_OFF);
  lua_pushlightuserdata(L, const_cast<char*>(&key));
  lua_pushboolean(L, 1);
  lua_rawset(L, LUA_REGISTRYINDEX);
}

void watch() {
  std::unique_lock<std::mutex> lock(g_mutex);
  while (!g_stopWatching) {
    g_wake.wait_for(lock, kWatchInterval);
    if (g_stopWatching || !g_state || g_hookSet) continue;
    int reason = -1;
    if (g_requestedCall.load() == g_stateCall) {
      reason = kStopRequested;
    } else if (g_timeout > 0 && std::chrono::duration<double>(Clock::now() - g_callStart).count() > g_timeout) {
      reason = kTimedOut;
    }
    if (reason < 0) continue;
    g_reason.store(reason);
    // Setting a hook from another thread is what Lua's own interpreter does
    // from its signal handler; the running call picks it up at its next
    // instruction count.
    lua_sethook(g_state, interruptHook, LUA_MASKCOUNT, kHookCount);
    g_hookSet = true;
    g_interrupted.fetch_add(1);
  }
}

}  // namespace

void enableInterrupts(double callTimeoutSeconds) {
  disableInterrupts();
  std::lock_guard<std::mutex> lock(g_mutex);
  g_timeout = callTimeoutSeconds > 0 ? callTimeoutSeconds : 0;
  g_stopWatching = false;
  g_interrupted.store(0);
  g_requestedCall.store(0);
  g_watchdog = std::thread(watch);
  detail::interruptsEnabled.store(true);
}

void disableInterrupts() {
  detail::interruptsEnabled.store(false);
  std::thread watchdog;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_stopWatching = true;
    watchdog = std::move(g_watchdog);
  }
  g_wake.notify_all();
  if (watchdog.joinable()) watchdog.join();
}

void requestInterrupt() {
  if (g_inCall.load()) g_requestedCall.store(g_callId.load());
}

uint64_t interruptedCalls() { return g_interrupted.load(); }

void ScriptCallScope::enter(lua_State* L) {
  counted_ = true;
  if (g_depth++ > 0) return;
  outermost_ = true;
  turnJitOff(L);
  std::lock_guard<std::mutex> lock(g_mutex);
  g_state = L;
  g_stateCall = g_callId.load() + 1;  // never 0, the "no request" value
  g_callStart = Clock::now();
  g_callId.store(g_stateCall);
  g_inCall.store(true);
}

void ScriptCallScope::leave() {
  --g_depth;
  if (!outermost_) return;
  std::lock_guard<std::mutex> lock(g_mutex);
  g_inCall.store(false);
  if (g_hookSet) lua_sethook(g_state, nullptr, 0, 0);
  g_hookSet = false;
  g_state = nullptr;
}

}  // namespace kiln::script
