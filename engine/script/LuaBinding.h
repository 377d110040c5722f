#pragma once
// The binding layer between native classes and scripts.
//
// A class is registered with Class<T, Base>(L, "Name"): its table becomes the
// global Name and registry["Name"], its methods live in the table, and a base
// class's table is found through the metatable chain. Objects cross as full
// userdata boxes {pointer, class, owned}; pushing the same object twice gives
// the same userdata. Objects made by a script's "new" are owned by the script
// and destroyed when it collects them (printing the finalizer line); native
// objects pushed by native code are borrowed. A Ref that dies while a script
// still holds its box leaves the box empty, and calls on it log and do nothing.
//
// Method rules, shared by every bound call:
//   - the receiver comes first (an object for methods, the class table for
//     class methods called with ':'); arguments are counted after it;
//   - a wrong count logs "%s has wrong number of arguments: %d, was expecting %d \n"
//     with the method name and returns nothing (or raises it as a script
//     error under ArgumentPolicy::RaiseError);
//   - an argument that does not convert makes the call do nothing and return nothing,
//     with one log line naming the class, the method and the argument;
//   - function arguments become handlers only after every argument converted.
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <typeinfo>
#include <utility>

#include <lua.hpp>

#include "engine/core/Data.h"
#include "engine/core/Geometry.h"
#include "engine/core/Log.h"
#include "engine/core/Mat4.h"
#include "engine/core/Ref.h"

namespace kiln::script {

// ---------------------------------------------------------------- classes

struct ClassInfo {
  const char* name = nullptr;
  const ClassInfo* base = nullptr;
  void* (*toBase)(void*) = nullptr;   // this class's pointer -> base class's pointer
  void (*destroy)(void*) = nullptr;   // for objects the script owns
  Ref* (*asRef)(void*) = nullptr;     // non-null for Ref classes
};

struct ObjectBox {
  void* ptr;               // typed as `cls`; null once the object is gone
  const ClassInfo* cls;
  bool owned;
};

template <class T>
struct ClassSlot {
  static inline ClassInfo info;
  static inline bool registered = false;
};

// Looks up the registered class of a dynamic type (null when not registered).
const ClassInfo* classForType(const std::type_info& type);
void registerClassType(const std::type_info& type, const ClassInfo* info);

// Pushes a box; `identity` is the key that makes one object one userdata.
void pushBox(lua_State* L, void* ptr, const ClassInfo* cls, void* identity, bool owned);
// The box at idx when it is a live object of class `want` (or derived), converted.
void* toClassPointer(lua_State* L, int idx, const ClassInfo* want);
bool isObject(lua_State* L, int idx);
// Moves ownership of a boxed object from the script to native code (or back).
void setOwned(lua_State* L, int idx, bool owned);

template <class T>
const ClassInfo* classInfo() {
  return ClassSlot<std::remove_cv_t<T>>::registered ? &ClassSlot<std::remove_cv_t<T>>::info : nullptr;
}

// Pushes p (nil when null), as its most derived registered class.
template <class T>
void push(lua_State* L, T* p, bool owned = false) {
  if (!p) {
    lua_pushnil(L);
    return;
  }
  const ClassInfo* cls = classInfo<T>();
  void* ptr = const_cast<std::remove_cv_t<T>*>(p);
  void* identity = ptr;
  if constexpr (std::is_polymorphic_v<T>) {
    identity = dynamic_cast<void*>(const_cast<std::remove_cv_t<T>*>(p));
    if (const ClassInfo* dyn = classForType(typeid(*p))) {
      cls = dyn;
      ptr = identity;  // the complete object is of the registered dynamic class
    }
  }
  if (!cls) {
    log("script: push of an unregistered class %s", typeid(T).name());
    lua_pushnil(L);
    return;
  }
  if constexpr (std::is_base_of_v<Ref, T>) {
    const_cast<std::remove_cv_t<T>*>(p)->setScriptKey(identity);
  }
  pushBox(L, ptr, cls, identity, owned);
}

template <class T>
T* to(lua_State* L, int idx) {
  const ClassInfo* want = classInfo<T>();
  return want ? static_cast<T*>(toClassPointer(L, idx, want)) : nullptr;
}

// The installer of the Ref destruction hook and the shared metatables; called
// once per state before any class is registered.
void openBindingLayer(lua_State* L);
void closeBindingLayer(lua_State* L);

enum class ArgumentPolicy { Log, RaiseError };

// Reports a wrong argument count by the policy; always returns 0 results.
int wrongArgumentCount(lua_State* L, const char* name, int got, int expected, ArgumentPolicy policy);

// ---------------------------------------------------------------- arguments

// A script function argument; `handler` becomes valid after conversion
// succeeded for every argument. The callee owns the handler.
struct ScriptHandler {
  int handler = 0;
  int stackIndex = 0;
};

// An optional trailing argument.
template <class T>
struct Opt {
  std::optional<T> value;
  const T& valueOr(const T& fallback) const { return value ? *value : fallback; }
};

// Script function references ("handlers"), kept in a registry table so any
// native code holding the state can make, push and drop them. 0 means none.
int refHandler(lua_State* L, int idx);
void pushHandler(lua_State* L, int handler);
void unrefHandler(lua_State* L, int handler);

template <class T, class = void>
struct Arg;

inline bool numberArg(lua_State* L, int idx, double& out) {
  if (!lua_isnumber(L, idx)) return false;
  out = lua_tonumber(L, idx);
  return !std::isnan(out);
}

template <class T>
struct Arg<T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>>> {
  static bool get(lua_State* L, int idx, T& out) {
    double v;
    if (!numberArg(L, idx, v)) return false;
    v = std::trunc(v);
    if (v < static_cast<double>(std::numeric_limits<T>::min()) ||
        v > static_cast<double>(std::numeric_limits<T>::max()))
      return false;
    out = static_cast<T>(v);
    return true;
  }
};

template <class T>
struct Arg<T, std::enable_if_t<std::is_floating_point_v<T>>> {
  static bool get(lua_State* L, int idx, T& out) {
    double v;
    if (!numberArg(L, idx, v)) return false;
    out = static_cast<T>(v);
    return true;
  }
};

template <>
struct Arg<bool> {
  static bool get(lua_State* L, int idx, bool& out) {
    if (!lua_isboolean(L, idx)) return false;
    out = lua_toboolean(L, idx) != 0;
    return true;
  }
};

template <>
struct Arg<std::string> {
  static bool get(lua_State* L, int idx, std::string& out) {
    if (!lua_isstring(L, idx)) return false;
    size_t n = 0;
    const char* s = lua_tolstring(L, idx, &n);
    out.assign(s, n);
    return true;
  }
};

template <>
struct Arg<const char*> {
  static bool get(lua_State* L, int idx, const char*& out) {
    if (!lua_isstring(L, idx)) return false;
    out = lua_tostring(L, idx);
    return true;
  }
};

template <>
struct Arg<ScriptHandler> {
  static bool get(lua_State* L, int idx, ScriptHandler& out) {
    if (!lua_isfunction(L, idx)) return false;
    out.stackIndex = idx;
    return true;
  }
  static void finish(lua_State* L, ScriptHandler& out) { out.handler = refHandler(L, out.stackIndex); }
};

template <class T>
struct Arg<T*, std::enable_if_t<std::is_class_v<T>>> {
  static bool get(lua_State* L, int idx, T*& out) {
    if (lua_isnil(L, idx)) {
      out = nullptr;
      return true;
    }
    out = to<T>(L, idx);
    return out != nullptr;
  }
};

template <>
struct Arg<Size> {
  static bool get(lua_State* L, int idx, Size& out);
};
template <>
struct Arg<Vec2> {
  static bool get(lua_State* L, int idx, Vec2& out);
};

// {x, y, z}; {x, y, width, height}; a matrix as 16 numbers, column-major.
// A missing field or a NaN makes the argument not convert.
template <>
struct Arg<Vec3> {
  static bool get(lua_State* L, int idx, Vec3& out);
};
template <>
struct Arg<Rect> {
  static bool get(lua_State* L, int idx, Rect& out);
};
template <>
struct Arg<Mat4> {
  static bool get(lua_State* L, int idx, Mat4& out);
};

template <class T>
struct Arg<Opt<T>> {
  static bool get(lua_State* L, int idx, Opt<T>& out) {
    if (idx > lua_gettop(L)) return true;
    T value{};
    if (!Arg<T>::get(L, idx, value)) return false;
    out.value = std::move(value);
    return true;
  }
};

template <class T>
struct IsOpt : std::false_type {};
template <class T>
struct IsOpt<Opt<T>> : std::true_type {};

template <class T, class = void>
struct HasFinish : std::false_type {};
template <class T>
struct HasFinish<T, std::void_t<decltype(Arg<T>::finish(nullptr, std::declval<T&>()))>> : std::true_type {};

// ---------------------------------------------------------------- results

template <class T, class = void>
struct Result;

template <class T>
struct Result<T, std::enable_if_t<std::is_arithmetic_v<T> && !std::is_same_v<T, bool>>> {
  static void push(lua_State* L, T v) { lua_pushnumber(L, static_cast<lua_Number>(v)); }
};
template <>
struct Result<bool> {
  static void push(lua_State* L, bool v) { lua_pushboolean(L, v); }
};
template <>
struct Result<std::string> {
  static void push(lua_State* L, const std::string& v) { lua_pushlstring(L, v.data(), v.size()); }
};
template <>
struct Result<const char*> {
  static void push(lua_State* L, const char* v) { lua_pushstring(L, v ? v : ""); }
};
template <class T>
struct Result<T*, std::enable_if_t<std::is_class_v<T>>> {
  static void push(lua_State* L, T* v) { script::push(L, v); }
};
template <>
struct Result<Size> {
  static void push(lua_State* L, const Size& v);
};
template <>
struct Result<Vec2> {
  static void push(lua_State* L, const Vec2& v);
};
template <>
struct Result<Vec3> {
  static void push(lua_State* L, const Vec3& v);
};
template <>
struct Result<Rect> {
  static void push(lua_State* L, const Rect& v);
};
template <>
struct Result<Mat4> {
  static void push(lua_State* L, const Mat4& v);
};

// ---------------------------------------------------------------- calls

namespace detail {

// One log line for an argument that does not convert: class, method, argument.
void logBadArgument(lua_State* L, int number, int index);

template <class... Args>
struct ArgList {
  using Tuple = std::tuple<std::decay_t<Args>...>;
  static constexpr int total = sizeof...(Args);
  static constexpr int optional = (0 + ... + (IsOpt<std::decay_t<Args>>::value ? 1 : 0));
  static constexpr int required = total - optional;

  // Stops at the first argument that does not convert; `bad` is its number (from 1).
  template <size_t... I>
  static bool convert([[maybe_unused]] lua_State* L, [[maybe_unused]] int first, [[maybe_unused]] Tuple& t,
                      [[maybe_unused]] int& bad, std::index_sequence<I...>) {
    return (true && ... &&
            (Arg<std::tuple_element_t<I, Tuple>>::get(L, first + static_cast<int>(I), std::get<I>(t)) ||
             (bad = static_cast<int>(I) + 1, false)));
  }
  template <size_t... I>
  static void finish([[maybe_unused]] lua_State* L, [[maybe_unused]] Tuple& t, std::index_sequence<I...>) {
    (
        [&] {
          using E = std::tuple_element_t<I, Tuple>;
          if constexpr (HasFinish<E>::value) Arg<E>::finish(L, std::get<I>(t));
        }(),
        ...);
  }
  static bool convertAll(lua_State* L, int first, Tuple& t) {
    int bad = 0;
    if (!convert(L, first, t, bad, std::index_sequence_for<Args...>{})) {
      logBadArgument(L, bad, first + bad - 1);
      return false;
    }
    finish(L, t, std::index_sequence_for<Args...>{});
    return true;
  }
};

inline const char* upvalueName(lua_State* L) { return lua_tostring(L, lua_upvalueindex(1)); }

bool countMatches(lua_State* L, const char* name, int got, int required, int total, ArgumentPolicy policy);
void* receiver(lua_State* L, const ClassInfo* cls, const char* name);

template <class R, class F, class Tuple>
int invokeAndPush(lua_State* L, F&& f, Tuple& args) {
  if constexpr (std::is_void_v<R>) {
    std::apply(f, args);
    return 0;
  } else {
    R r = std::apply(f, args);
    Result<std::decay_t<R>>::push(L, r);
    return 1;
  }
}

template <auto Method, ArgumentPolicy Policy>
struct MethodThunk;

template <class C, class R, class... Args, R (C::*M)(Args...), ArgumentPolicy Policy>
struct MethodThunk<M, Policy> {
  static int call(lua_State* L) {
    const char* name = upvalueName(L);
    C* self = static_cast<C*>(receiver(L, classInfo<C>(), name));
    if (!self) return 0;
    using List = ArgList<Args...>;
    if (!countMatches(L, name, lua_gettop(L) - 1, List::required, List::total, Policy)) return 0;
    typename List::Tuple args;
    if (!List::convertAll(L, 2, args)) return 0;
    return invokeAndPush<R>(L, [self](auto&&... a) -> R { return (self->*M)(a...); }, args);
  }
};

template <class C, class R, class... Args, R (C::*M)(Args...) const, ArgumentPolicy Policy>
struct MethodThunk<M, Policy> {
  static int call(lua_State* L) {
    const char* name = upvalueName(L);
    const C* self = static_cast<const C*>(receiver(L, classInfo<C>(), name));
    if (!self) return 0;
    using List = ArgList<Args...>;
    if (!countMatches(L, name, lua_gettop(L) - 1, List::required, List::total, Policy)) return 0;
    typename List::Tuple args;
    if (!List::convertAll(L, 2, args)) return 0;
    return invokeAndPush<R>(L, [self](auto&&... a) -> R { return (self->*M)(a...); }, args);
  }
};

// Free functions: `skipReceiver` counts arguments after a class-table receiver
// (class methods called with ':'); otherwise from the first argument.
template <auto Fn, bool SkipReceiver, ArgumentPolicy Policy>
struct FunctionThunk;

template <class R, class... Args, R (*F)(Args...), bool SkipReceiver, ArgumentPolicy Policy>
struct FunctionThunk<F, SkipReceiver, Policy> {
  static int call(lua_State* L) {
    const char* name = upvalueName(L);
    const int first = SkipReceiver ? 2 : 1;
    using List = ArgList<Args...>;
    if (!countMatches(L, name, lua_gettop(L) - (first - 1), List::required, List::total, Policy)) return 0;
    typename List::Tuple args;
    if (!List::convertAll(L, first, args)) return 0;
    return invokeAndPush<R>(L, F, args);
  }
};

template <class T>
void destroyObject(void* p) {
  if constexpr (std::is_base_of_v<Ref, T>) {
    static_cast<T*>(p)->release();
  } else {
    delete static_cast<T*>(p);
  }
}

template <class T>
int constructThunk(lua_State* L) {
  const char* name = upvalueName(L);
  if (!countMatches(L, name, lua_gettop(L) - 1, 0, 0, ArgumentPolicy::Log)) return 0;
  push(L, new T, true);
  return 1;
}

void registerClass(lua_State* L, const char* name, const ClassInfo* info);
void setClassFunction(lua_State* L, const char* className, const char* name, lua_CFunction fn);

}  // namespace detail

// For hand-written methods: the receiver as a C, with `minArgs` to `maxArgs`
// arguments after it (exactly `minArgs` when maxArgs < 0). Null, after the
// usual log line, when either check fails.
template <class C>
C* checkedReceiver(lua_State* L, const char* name, int minArgs, int maxArgs = -1) {
  auto* self = static_cast<C*>(detail::receiver(L, classInfo<C>(), name));
  if (!self) return nullptr;
  if (!detail::countMatches(L, name, lua_gettop(L) - 1, minArgs, maxArgs < 0 ? minArgs : maxArgs,
                            ArgumentPolicy::Log))
    return nullptr;
  return self;
}

// Registers (or extends) class T with base class Base (void for none).
template <class T, class Base = void>
class Class {
 public:
  Class(lua_State* L, const char* name) : L_(L), name_(name) {
    ClassInfo& info = ClassSlot<T>::info;
    info.name = name;
    if constexpr (!std::is_void_v<Base>) {
      static_assert(std::is_base_of_v<Base, T>, "Base must be a base class of T");
      info.base = classInfo<Base>();
      info.toBase = [](void* p) -> void* { return static_cast<Base*>(static_cast<T*>(p)); };
    }
    if constexpr (std::is_base_of_v<Ref, T>) {
      info.asRef = [](void* p) -> Ref* { return static_cast<T*>(p); };
    }
    if constexpr (std::is_destructible_v<T>) {
      info.destroy = &detail::destroyObject<T>;
    }
    ClassSlot<T>::registered = true;
    registerClassType(typeid(T), &info);
    detail::registerClass(L, name, &info);
  }

  // "new" with no arguments; the object belongs to the script.
  Class& constructor(const char* name = "new") {
    if constexpr (std::is_default_constructible_v<T>) {
      return raw(name, &detail::constructThunk<T>);
    } else {
      return *this;
    }
  }

  template <auto M, ArgumentPolicy Policy = ArgumentPolicy::Log>
  Class& method(const char* name) {
    return raw(name, &detail::MethodThunk<M, Policy>::call);
  }

  // A free function called as Class:fn(...) (the class table is the receiver).
  template <auto F, ArgumentPolicy Policy = ArgumentPolicy::Log>
  Class& classMethod(const char* name) {
    return raw(name, &detail::FunctionThunk<F, true, Policy>::call);
  }

  // A free function called as Class.fn(...) (no receiver).
  template <auto F, ArgumentPolicy Policy = ArgumentPolicy::Log>
  Class& staticFunction(const char* name) {
    return raw(name, &detail::FunctionThunk<F, false, Policy>::call);
  }

  // A hand-written function; its first upvalue is its name.
  Class& raw(const char* name, lua_CFunction fn) {
    detail::setClassFunction(L_, name_, name, fn);
    return *this;
  }

 private:
  lua_State* L_;
  const char* name_;
};

// Finds a class table by name in the registry and sets a function in it
// (with its name as first upvalue). Returns false when the class is not there.
bool setFunctionInRegisteredClass(lua_State* L, const char* className, const char* name, lua_CFunction fn);

}  // namespace kiln::script
