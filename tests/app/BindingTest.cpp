// The binding layer's rules: argument counts, conversions, ownership,
// identity, inheritance, dead objects and handlers.
#include "engine/script/LuaBinding.h"
#include "engine/script/LuaEngine.h"
#include "support/TestSupport.h"

namespace kiln {
namespace {

// Registers three small C++ classes with the Lua state and checks from script what their bindings
// accept, convert and refuse. SetUp registers the classes for each test; the tests then run Lua
// code through eval or luaL_dostring and compare the result, the captured log and the state of the
// C++ objects. Helpers and tests share one Lua stack, and eval empties it completely. The counter
// here holds the number of live Widget objects, Gadget included, which lets a test see that a
// collected script object was really destroyed.
int g_sprockets = 0;

class Widget {
 public:
  Widget() { ++g_sprockets; }
  virtual ~Widget() { --g_sprockets; }
  int add(int a, int b) { return a + b; }
  double half(double v) { return v / 2; }
  unsigned count(unsigned n) { return n; }
  uint16_t port(uint16_t p) { return p; }
  bool flip(bool b) { return !b; }
  std::string echo(const std::string& s) { return s + "!"; }
  // An absent second argument reads as 100, so optional(1) gives 101 and optional(1, 2) gives 3.
  // Absent and wrong are separate cases: 'x' in that place is refused, not replaced by 100.
  int optional(int a, script::Opt<int> b) { return a + b.valueOr(100); }
  // Keeps only the handler's number. The destructor does not give the handler back, so the test
  // that calls take passes lastHandler to removeScriptHandler itself.
  void take(script::ScriptHandler handler, double delay) {
    lastHandler = handler.handler;
    lastDelay = delay;
  }
  // Stays 0 until a take call goes through, so the handler test can read 0 as "no handler taken".
  int lastHandler = 0;
  double lastDelay = 0;
};

class Gadget : public Widget {
 public:
  int gadget() { return 7; }
};

class Counted : public Ref {
 public:
  int value() const { return 42; }
};

// The object that Counted:native() hands to script. The test that sets it owns the reference from
// new, releases it and then resets the pointer to null.
Counted* g_native = nullptr;
Counted* nativeCounted() { return g_native; }
// Returns the same object under its base type. Script must get back the userdata it already has,
// not a second one of class Widget.
Widget* asWidget(Gadget* g) { return g; }

class BindingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    stack_ = LuaEngine::getInstance()->getLuaStack();
    L = stack_->getLuaState();
    using script::Class;
    Class<Widget>(L, "Widget")
        .constructor()
        .method<&Widget::add>("add")
        .method<&Widget::half>("half")
        .method<&Widget::count>("count")
        .method<&Widget::port>("port")
        .method<&Widget::flip>("flip")
        .method<&Widget::echo>("echo")
        .method<&Widget::optional>("optional")
        .method<&Widget::take>("take");
    Class<Gadget, Widget>(L, "Gadget").constructor().method<&Gadget::gadget>("gadget").staticFunction<&asWidget>(
        "asWidget");
    Class<Counted, Ref>(L, "Counted").constructor().method<&Counted::value>("value").classMethod<&nativeCounted>(
        "native");
  }
  // Ends the engine with the test. stack_ and L are not usable after this; the next SetUp fetches
  // both again and registers the classes anew.
  void TearDown() override { LuaEngine::destroyInstance(); }

  // Runs `code` (which must return one value) and gives it as text ("nil"
  // when it returned nothing).
  std::string eval(const std::string& code) {
    // The inner parentheses cut the expression to exactly one value. A refused call that returns
    // nothing becomes nil and reads "nil"; without them tostring would get no argument and raise
    // an error.
    if (luaL_dostring(L, ("return tostring((" + code + "))").c_str()) != 0) {
      std::string e = lua_tostring(L, -1);
      lua_settop(L, 0);
      return "error: " + e;
    }
    // The text is copied before the stack is cleared, because Lua may collect the string once
    // nothing refers to it. Clearing also drops whatever the caller had pushed, so a test moves
    // its values into globals before calling eval.
    std::string v = lua_tostring(L, -1);
    lua_settop(L, 0);
    return v;
  }

  LuaStack* stack_ = nullptr;
  lua_State* L = nullptr;
  test::LogCapture logs_;
};

TEST_F(BindingTest, CallsCountsAndConversionsAsATable) {
  struct Case {
    const char* code;
    const char* result;
    const char* logLine;  // expected in the log, or null
  };
  // The reported count leaves out self: Widget:new():add(2) passes two values and logs 1, while
  // Widget.new() passes none and logs 0 - 1 = -1. A result of "nil" stands for a refused call, and
  // in the last row for a missing field.
  const Case cases[] = {
      {"Widget:new():add(2, 3)", "5", nullptr},
      {"Widget:new():add('2', 3)", "5", nullptr},  // numeric strings convert, as in Lua
      {"Widget:new():add(2)", "nil", "add has wrong number of arguments: 1, was expecting 2 "},
      {"Widget:new():add(2, 3, 4)", "nil", "add has wrong number of arguments: 3, was expecting 2 "},
      {"Widget:new():add(2, {})", "nil", "Widget:add: argument 2 (table) does not convert; the call does nothing"},
      {"Widget:new():add(2, 0/0)", "nil", "Widget:add: argument 2 (number "},  // NaN does not convert
      {"Widget:new():add(2, 2^40)", "nil", "Widget:add: argument 2 (number 1099511627776)"},  // out of range
      {"Widget:new():half(5)", "2.5", nullptr},
      {"Widget:new():count(-1)", "nil", "Widget:count: argument 1 (number -1)"},  // negative is not unsigned
      {"Widget:new():count(3.7)", "3", nullptr},         // truncates
      {"Widget:new():port(65535)", "65535", nullptr},
      {"Widget:new():port(65536)", "nil", "Widget:port: argument 1 (number 65536) does not convert"},
      {"Widget:new():port(-1)", "nil", nullptr},
      {"Widget:new():flip(true)", "false", nullptr},
      {"Widget:new():flip(1)", "nil", "Widget:flip: argument 1 (number 1)"},  // only booleans convert to bool
      {"Widget:new():echo(12)", "12!", nullptr},
      {"Widget:new():echo(nil)", "nil", "Widget:echo: argument 1 (nil)"},
      {"Widget:new():optional(1)", "101", nullptr},
      {"Widget:new():optional(1, 2)", "3", nullptr},
      {"Widget:new():optional(1, 'x')", "nil", "Widget:optional: argument 2 (string)"},
      {"Widget:new():optional()", "nil", "optional has wrong number of arguments: 0, was expecting 1 "},
      {"Widget.new()", "nil", "new has wrong number of arguments: -1, was expecting 0 "},
      {"Widget.add(5, 1, 2)", "nil", "invalid 'self' in function 'add'"},
      {"Widget.add(Counted:new(), 1, 2)", "nil", "invalid 'self' in function 'add'"},
      {"Gadget:new():add(1, 1)", "2", nullptr},          // inherited method
      {"Gadget:new():gadget()", "7", nullptr},
      {"Widget:new().gadget", "nil", nullptr},            // no derived methods on the base
  };
  for (const Case& c : cases) {
    logs_.clear();
    EXPECT_EQ(eval(c.code), c.result) << c.code;
    if (c.logLine) {
      EXPECT_TRUE(logs_.contains(c.logLine)) << c.code << " should log: " << c.logLine;
    }
    // One line per refused argument, none for a call that converted.
    EXPECT_LE(logs_.count("does not convert"), 1u) << c.code;
    // The limit above would still let one refusal line through, so calls that gave a value get
    // this stricter check.
    if (std::string(c.result) != "nil") {
      EXPECT_EQ(logs_.count("does not convert"), 0u) << c.code;
    }
  }
}

TEST_F(BindingTest, ScriptOwnedObjectsAreFinalizedWithTheirLine) {
  const int before = g_sprockets;
  // Clearing the local leaves the userdata unreachable, so the full collections run its finalizer
  // before the chunk returns. The counter being back at its earlier value shows that the C++
  // destructor ran as well.
  ASSERT_EQ(luaL_dostring(L, "local w = Widget:new(); w = nil; collectgarbage(); collectgarbage()"), 0);
  EXPECT_EQ(g_sprockets, before);
  EXPECT_TRUE(logs_.contains("luabindings: finalizing LUA object (Widget)"));
}

TEST_F(BindingTest, PushingTheSameObjectGivesTheSameUserdataWithItsDynamicClass) {
  auto* gadget = new Gadget;
  // The base pointer goes first, so the userdata is created from a Widget* and must still find the
  // Gadget methods. Both pushes stay on the stack for the raw comparison; lua_setglobal then takes
  // one and lua_pop the other.
  script::push(L, static_cast<Widget*>(gadget));
  script::push(L, gadget);
  EXPECT_TRUE(lua_rawequal(L, -1, -2));
  lua_setglobal(L, "g");
  lua_pop(L, 1);
  EXPECT_EQ(eval("g:gadget()"), "7") << "pushed as a base pointer, it still has its own class";
  EXPECT_EQ(eval("Gadget.asWidget(g) == g"), "true");
  // Drops the global so that the collection can reach the userdata; while g still held it, the
  // missing log line would prove nothing.
  lua_pushnil(L);
  lua_setglobal(L, "g");
  lua_gc(L, LUA_GCCOLLECT, 0);
  EXPECT_FALSE(logs_.contains("finalizing")) << "a native object is borrowed, never finalized by the script";
  delete gadget;
}

// The global c keeps its userdata across the release. The same call gives 42 before it and is
// refused after it, so the script's reference does not keep the C++ object alive.
TEST_F(BindingTest, ADeadRefLeavesAnEmptyBoxThatRefusesCalls) {
  g_native = new Counted;
  ASSERT_EQ(luaL_dostring(L, "c = Counted:native()"), 0);
  EXPECT_EQ(eval("c:value()"), "42");
  g_native->release();  // native code drops its object while the script holds it
  g_native = nullptr;
  logs_.clear();
  EXPECT_EQ(eval("c:value()"), "nil");
  EXPECT_TRUE(logs_.contains("invalid 'self' in function 'value'"));
}

TEST_F(BindingTest, ScriptOwnedRefIsReleasedOnCollection) {
  ASSERT_EQ(luaL_dostring(L, "local c = Counted:new(); c = nil; collectgarbage(); collectgarbage()"), 0);
  EXPECT_TRUE(logs_.contains("luabindings: finalizing LUA object (Counted)"));
}

// The first call has a good function but a bad delay, and lastHandler must stay 0: a handler taken
// before the refusal would have no owner to remove it. The second call converts both, and the
// stored handler returns true, which reads as 1.
TEST_F(BindingTest, HandlersAreTakenOnlyAfterEveryArgumentConverted) {
  auto* w = new Widget;
  script::push(L, w);
  lua_setglobal(L, "w");
  ASSERT_EQ(luaL_dostring(L, "w:take(function() return 1 end, 'not a number')"), 0);
  EXPECT_EQ(w->lastHandler, 0);
  ASSERT_EQ(luaL_dostring(L, "w:take(function() return true end, 2)"), 0);
  ASSERT_GT(w->lastHandler, 0);
  EXPECT_EQ(w->lastDelay, 2);
  EXPECT_EQ(stack_->executeFunctionByHandler(w->lastHandler, 0), 1);
  stack_->removeScriptHandler(w->lastHandler);
  delete w;
}

TEST_F(BindingTest, HandlerResultsConvertToIntegers) {
  struct Case {
    const char* body;
    int result;
    bool error;
  };
  const Case cases[] = {
      {"return 5", 5, false},      {"return 5.9", 5, false},   {"return -3", -3, false},
      {"return true", 1, false},   {"return false", 0, false}, {"return 'x'", 0, false},
      {"return nil", 0, false},    {"", 0, false},             {"error('boom')", 0, true},
      {"return 0/0", 0, false},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(luaL_dostring(L, (std::string("return function() ") + c.body + " end").c_str()), 0);
    // The chunk leaves its function on top of the stack, and refFunction(-1) takes a handler for
    // it. The stack can then be cleared, and the later check for a top of 0 measures only what the
    // handler call leaves behind.
    const int handler = stack_->refFunction(-1);
    lua_settop(L, 0);
    logs_.clear();
    EXPECT_EQ(stack_->executeFunctionByHandler(handler, 0), c.result) << c.body;
    EXPECT_EQ(logs_.contains("[LUA ERROR]"), c.error) << c.body;
    EXPECT_EQ(lua_gettop(L), 0) << "the stack is left clean";
    stack_->removeScriptHandler(handler);
  }
}

// The two call forms report different things. executeGlobalFunction gives 0 when G ran, although G
// returns 9, and 1 when the global is missing; executeGlobalFunctionWithParam gives the function's
// own result, 9, or 0 after an error. Arguments are pushed first to last, and the calls must take
// them off the stack again.
TEST_F(BindingTest, GlobalsAreCalledWithPushedArgumentsAndErrorsAreSwallowed) {
  ASSERT_EQ(luaL_dostring(L, "function G(a, b) got = a .. b; return 9 end function Bad() error('bad') end"), 0);
  stack_->pushString("x");
  stack_->pushInt(1);
  EXPECT_EQ(stack_->executeGlobalFunction("G", 2), 0);
  EXPECT_EQ(eval("got"), "x1");
  EXPECT_EQ(lua_gettop(L), 0);
  stack_->pushInt(1);
  EXPECT_EQ(stack_->executeGlobalFunctionWithParam("Bad", 1), 0);
  EXPECT_TRUE(logs_.contains("[LUA ERROR]"));
  stack_->pushString("a");
  stack_->pushString("b");
  EXPECT_EQ(stack_->executeGlobalFunctionWithParam("G", 2), 9);
  EXPECT_EQ(lua_gettop(L), 0);
  EXPECT_EQ(stack_->executeGlobalFunction("Missing", 0), 1);
  EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(BindingTest, ClassTablesAreFoundByNameInTheRegistry) {
  EXPECT_EQ(eval("debug.getregistry().Widget == Widget"), "true");
  // The added function returns its first upvalue, so the result "extra" shows which name was bound
  // to it. An unknown class name gives false instead of creating a table.
  ASSERT_TRUE(script::setFunctionInRegisteredClass(L, "Widget", "extra", [](lua_State* L) -> int {
    lua_pushstring(L, lua_tostring(L, lua_upvalueindex(1)));
    return 1;
  }));
  EXPECT_EQ(eval("Widget:new():extra()"), "extra") << "manual functions get their name as upvalue";
  EXPECT_FALSE(script::setFunctionInRegisteredClass(L, "NoSuchClass", "f", [](lua_State*) -> int { return 0; }));
}

}  // namespace
}  // namespace kiln
