#pragma once
// A free function F(C*, args...) bound as a method of C: the receiver comes
// first and the arguments are counted after it, as for member functions.
// For methods whose script form differs from the native one (colours as
// three numbers, handlers taken from a function argument):
//   Class<Sprite, Node>(L, "Sprite").raw("setColor", &script::ReceiverMethod<&spriteSetColor>::call);
#include "engine/script/LuaBinding.h"

namespace kiln::script {

template <auto F>
struct ReceiverMethod;

template <class C, class R, class... Args, R (*F)(C*, Args...)>
struct ReceiverMethod<F> {
  static int call(lua_State* L) {
    const char* name = detail::upvalueName(L);
    C* self = static_cast<C*>(detail::receiver(L, classInfo<C>(), name));
    if (!self) return 0;
    using List = detail::ArgList<Args...>;
    if (!detail::countMatches(L, name, lua_gettop(L) - 1, List::required, List::total, ArgumentPolicy::Log))
      return 0;
    typename List::Tuple args;
    if (!List::convertAll(L, 2, args)) return 0;
    return detail::invokeAndPush<R>(L, [self](auto&&... a) -> R { return F(self, a...); }, args);
  }
};

}  // namespace kiln::script
