#include "app/TimerQuestBindings.h"

#include <lua.hpp>

#include "app/TimerQuest.h"
#include "engine/script/LuaBinding.h"

namespace kiln {
namespace {

using script::Arg;

// A delay, period or interval: a finite number.
bool timeArg(lua_State* L, int idx, double& out) { return Arg<double>::get(L, idx, out) && TimerQuest::validTime(out); }

// A run count: a number from 0 to 2^32 - 1, truncated toward zero like every
// integer argument; a negative count does not convert.
bool timesArg(lua_State* L, int idx, uint32_t& out) {
  double v;
  if (!Arg<double>::get(L, idx, v) || v < 0) return false;
  return Arg<uint32_t>::get(L, idx, out);
}

int pushId(lua_State* L, uint32_t id) {
  lua_pushnumber(L, static_cast<lua_Number>(id));
  return 1;
}

// The function is referenced only after every number converted, so a call
// that does nothing leaves nothing behind.
int l_AddDelayQuest(lua_State* L) {
  const char* name = script::detail::upvalueName(L);
  TimerQuest* self = script::checkedReceiver<TimerQuest>(L, name, 2);
  double delay;
  if (!self || !lua_isfunction(L, 2) || !timeArg(L, 3, delay)) return 0;
  return pushId(L, self->AddDelayQuest(script::refHandler(L, 2), delay));
}

int l_AddPeriodQuest(lua_State* L) {
  const char* name = script::detail::upvalueName(L);
  TimerQuest* self = script::checkedReceiver<TimerQuest>(L, name, 3);
  double period;
  double total;
  if (!self || !lua_isfunction(L, 2) || !timeArg(L, 3, period) || !Arg<double>::get(L, 4, total)) return 0;
  return pushId(L, self->AddPeriodQuest(script::refHandler(L, 2), period, total));
}

int l_AddRunTimesQuest(lua_State* L) {
  const char* name = script::detail::upvalueName(L);
  TimerQuest* self = script::checkedReceiver<TimerQuest>(L, name, 3);
  double interval;
  uint32_t times;
  if (!self || !lua_isfunction(L, 2) || !timeArg(L, 3, interval) || !timesArg(L, 4, times)) return 0;
  return pushId(L, self->AddRunTimesQuest(script::refHandler(L, 2), interval, times));
}

}  // namespace

void registerTimerQuestClass(lua_State* L) {
  // The adding methods take a script function and are set by the manual set.
  script::Class<TimerQuest>(L, "TimerQuest")
      .constructor()
      .method<&TimerQuest::CancelQuest>("CancelQuest")
      .method<&TimerQuest::Stop>("Stop")
      .method<&TimerQuest::Update>("Update");
}

void registerTimerQuestManual(lua_State* L) {
  script::setFunctionInRegisteredClass(L, "TimerQuest", "AddDelayQuest", l_AddDelayQuest);
  script::setFunctionInRegisteredClass(L, "TimerQuest", "AddRunTimesQuest", l_AddRunTimesQuest);
  script::setFunctionInRegisteredClass(L, "TimerQuest", "AddPeriodQuest", l_AddPeriodQuest);
}

}  // namespace kiln
