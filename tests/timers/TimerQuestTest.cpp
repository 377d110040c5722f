// TimerQuest through real Lua: the schedule rules as a table of scripted
// Update times, then the script binding's counts, conversions and ownership.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include <lua.hpp>

#include "app/TimerQuest.h"
#include "engine/script/LuaBinding.h"
#include "engine/script/LuaEngine.h"
#include "support/TestSupport.h"

namespace kiln {
namespace {

// Drives TimerQuest from Lua scripts and directly from C++, with times chosen by the tests, so no
// result waits on a real clock. The fixture starts an engine, loads these helpers and creates the
// global tq. Quests made by quest() append their name to runs, and takeRuns() joins and empties
// that record, so a check after an Update sees just the runs since the last check. The native
// tests at the end pass C++ functions in place of the script calls, or run with no engine at all.
const char* const kHarness = R"(
runs = {}
function quest(name, result) return function() runs[#runs + 1] = name; return result end end
function takeRuns() local s = table.concat(runs, " "); runs = {}; return s end
)";

class TimerQuestScript : public test::EngineFixture {
 protected:
  // The main script has to be written before launch(), and the Lua lines can run only after it.
  void SetUp() override {
    EngineFixture::SetUp();
    writeScript("main", "function Start() end\nfunction Update(now, dt) end\nfunction Stop() end\n");
    launch();
    runLua(kHarness);
    runLua("tq = TimerQuest:new()");
  }

  // Pops what it pushed, so the Lua stack stays level. The object belongs to Lua: the pointer is
  // good only while a script value still refers to it, and must be fetched again after tq is
  // replaced.
  TimerQuest* quests(const char* global = "tq") {
    lua_State* L = LuaEngine::getInstance()->getLuaState();
    lua_getglobal(L, global);
    TimerQuest* q = script::to<TimerQuest>(L, -1);
    lua_pop(L, 1);
    return q;
  }

  void update(double now) {
    char code[96];
    // 17 significant digits carry a double without loss, so a now such as 4.016 reaches Lua as
    // exactly the value in the table.
    std::snprintf(code, sizeof code, "tq:Update(%.17g, 0.016)", now);
    runLua(code);
  }
};

// One Update of a case. A null before means no script runs first; an empty runs means that this
// Update must run no quest.
struct Step {
  const char* before;  // Lua run before the Update (quests are added at the last Update's time)
  double now;
  const char* runs;  // the quests run by this Update, in order
};

// The steps share one TimerQuest, so later steps depend on earlier ones. scheduledAfter catches
// quests that no longer run but were never removed.
struct ScheduleCase {
  const char* name;
  std::vector<Step> steps;
  size_t scheduledAfter;
};

// A quest is due at the last Update's now plus its delay or interval. Added after an Update at 5
// with delay 0, a is due at 5, so 4.5 passes it by and the next 5 runs it. A total counts from the
// same moment: period 1 with total 3, added at 0, runs at 1, 2 and 3 and ends because 4 would pass
// 3. The end matters only after a run, so total 0 still gives one run, and period 0 with total 2
// still runs at 2.5 before it ends.
const std::vector<ScheduleCase>& scheduleCases() {
  // After a stall a period quest runs once per Update and keeps its grid. With period 1 and a
  // first Update at 4, the runs due at 1, 2, 3 and 4 happen at 4, 4.016, 4.033 and 4.05; the next
  // is due at 5, so 4.066 runs nothing. Ties run newest first, but of the quests due exactly at
  // now just one runs per Update. In the nested case, c is added with delay 0 and runs at 3, which
  // shows that the inner Update(100) did not move the clock.
  static const std::vector<ScheduleCase> cases = {
      {"delay 0 runs at the next Update whose now reaches the current now",
       {{nullptr, 5, ""}, {"tq:AddDelayQuest(quest'a', 0)", 4.5, ""}, {nullptr, 5, "a"}, {nullptr, 6, ""}},
       0},
      {"run-times 1 x 3 from 0 runs at 1, 2 and 3",
       {{"tq:AddRunTimesQuest(quest'a', 1, 3)", 0.5, ""},
        {nullptr, 1, "a"},
        {nullptr, 1.5, ""},
        {nullptr, 2, "a"},
        {nullptr, 3, "a"},
        {nullptr, 4, ""},
        {nullptr, 10, ""}},
       0},
      {"run-times truncates a fractional count",
       {{"tq:AddRunTimesQuest(quest'a', 1, 2.7)", 1, "a"}, {nullptr, 2, "a"}, {nullptr, 3, ""}},
       0},
      {"run-times 0 times still runs once",
       {{"tq:AddRunTimesQuest(quest'a', 1, 0)", 1, "a"}, {nullptr, 2, ""}},
       0},
      {"run-times with interval 0 ends after its runs",
       {{"tq:AddRunTimesQuest(quest'a', 0, 3)", 0, "a"}, {nullptr, 0, "a"}, {nullptr, 0, "a"}, {nullptr, 0, ""},
        {nullptr, 1, ""}},
       0},
      {"run-times with a negative interval ends after its runs",
       {{"tq:AddRunTimesQuest(quest'a', -1, 2)", 0, "a"}, {nullptr, 0, "a"}, {nullptr, 0, ""}},
       0},
      {"period 2 forever runs every 2 seconds until cancelled",
       {{"id = tq:AddPeriodQuest(quest'a', 2, -1)", 1, ""},
        {nullptr, 2, "a"},
        {nullptr, 3, ""},
        {nullptr, 4, "a"},
        {nullptr, 6, "a"},
        {"tq:CancelQuest(id)", 8, ""},
        {nullptr, 20, ""}},
       0},
      {"finite period ends when the next run passes the end",
       {{"tq:AddPeriodQuest(quest'a', 1, 3)", 1, "a"}, {nullptr, 2, "a"}, {nullptr, 3, "a"}, {nullptr, 4, ""}},
       0},
      {"a period quest with total 0 runs once",
       {{"tq:AddPeriodQuest(quest'a', 1, 0)", 1, "a"}, {nullptr, 2, ""}},
       0},
      {"finite period 0 ends once now has passed the end",
       {{"tq:AddPeriodQuest(quest'a', 0, 2)", 0, "a"},
        {nullptr, 1, "a"},
        {nullptr, 2, "a"},
        {nullptr, 2.5, "a"},
        {nullptr, 3, ""}},
       0},
      {"period 0 forever runs at every Update",
       {{"tq:AddPeriodQuest(quest'a', 0, -1)", 0, "a"}, {nullptr, 0, "a"}, {nullptr, 5, "a"}},
       1},
      {"equal due times exactly at now: newest first, one per Update",
       {{"tq:AddDelayQuest(quest'a', 1) tq:AddDelayQuest(quest'b', 1)", 1, "b"}, {nullptr, 1, "a"}, {nullptr, 1, ""}},
       0},
      {"equal due times before now all run, newest first",
       {{"tq:AddDelayQuest(quest'a', 1) tq:AddDelayQuest(quest'b', 1)", 2, "b a"}},
       0},
      {"due quests run in time order",
       {{"tq:AddDelayQuest(quest'c', 3) tq:AddDelayQuest(quest'a', 1) tq:AddDelayQuest(quest'b', 2)", 5, "a b c"}},
       0},
      {"returning true ends a quest of any kind",
       {{"tq:AddPeriodQuest(quest('a', true), 1, -1) tq:AddRunTimesQuest(quest('b', 1), 1, 5) "
         "tq:AddDelayQuest(quest('c', true), 1) tq:AddPeriodQuest(quest('d', false), 1, -1)",
         2, "d c b a"},
        {nullptr, 3, "d"}},
       1},
      {"cancel from inside another quest of the same Update",
       {{"idb = tq:AddDelayQuest(quest'b', 2) "
         "tq:AddDelayQuest(function() runs[#runs + 1] = 'a'; tq:CancelQuest(idb) end, 1)",
         3, "a"},
        {nullptr, 4, ""}},
       0},
      {"a quest cancelling itself runs no more",
       {{"local id; id = tq:AddPeriodQuest(function() runs[#runs + 1] = 'a'; tq:CancelQuest(id) end, 1, -1)", 1, "a"},
        {nullptr, 2, ""}},
       0},
      {"catch-up after a stall: once per Update on the same grid",
       {{"tq:AddPeriodQuest(quest'a', 1, -1)", 4, "a"},
        {nullptr, 4.016, "a"},
        {nullptr, 4.033, "a"},
        {nullptr, 4.05, "a"},
        {nullptr, 4.066, ""},
        {nullptr, 5, "a"}},
       1},
      {"Stop, then old ids do nothing and new ids continue",
       {{"local a = tq:AddDelayQuest(quest'a', 1); local b = tq:AddPeriodQuest(quest'b', 1, -1) "
         "assert(a == 1 and b == 2); tq:Stop(); tq:CancelQuest(1)",
         2, ""},
        {"assert(tq:AddDelayQuest(quest'c', 0) == 3)", 2, "c"},
        {nullptr, 3, ""}},
       0},
      {"Stop inside a quest: nothing else of that Update runs or comes back",
       {{"tq:AddPeriodQuest(quest'c', 2, -1) tq:AddDelayQuest(quest'b', 1.5) "
         "tq:AddPeriodQuest(function() runs[#runs + 1] = 'a'; tq:Stop(); tq:AddDelayQuest(quest'n', 0) end, 1, -1)",
         3, "a"},
        {nullptr, 3, "n"},
        {nullptr, 10, ""}},
       0},
      {"Stop after a finished quest's block was reused in the same Update",
       {{"tq:AddDelayQuest(quest'a', 1) "
         "tq:AddDelayQuest(function() runs[#runs + 1] = 'b'; tq:AddDelayQuest(quest'n', 0); tq:Stop() end, 2)",
         3, "a b"},
        {nullptr, 3, ""}},
       0},
      {"a nested Update returns at once",
       {{"tq:AddDelayQuest(quest'b', 2) "
         "tq:AddDelayQuest(function() runs[#runs + 1] = 'a'; tq:Update(100, 0) end, 1)",
         3, "a b"},
        {"tq:AddDelayQuest(quest'c', 0)", 3, "c"}},
       0},
      {"quests added by a quest function wait for the next Update",
       {{"tq:AddDelayQuest(function() runs[#runs + 1] = 'a'; tq:AddDelayQuest(quest'c', -5) end, 1)", 2, "a"},
        {nullptr, 2.5, "c"}},
       0},
  };
  return cases;
}

TEST_F(TimerQuestScript, ScheduleRules) {
  for (const ScheduleCase& c : scheduleCases()) {
    SCOPED_TRACE(c.name);
    // A fresh object puts now back to 0 and the ids back to 1; the case that asserts a == 1 and b
    // == 2 counts on both.
    runLua("runs = {} tq = TimerQuest:new()");
    TimerQuest* q = quests();
    ASSERT_NE(q, nullptr);
    for (size_t i = 0; i < c.steps.size(); ++i) {
      const Step& s = c.steps[i];
      SCOPED_TRACE("step " + std::to_string(i) + " at " + std::to_string(s.now));
      if (s.before) runLua(s.before);
      // Validating before and after the Update tells whether adding or running quests broke the
      // structure.
      ASSERT_TRUE(q->validate());
      update(s.now);
      EXPECT_EQ(luaString("takeRuns()"), s.runs);
      ASSERT_TRUE(q->validate());
    }
    EXPECT_EQ(q->scheduledCount(), c.scheduledAfter);
  }
}

// The delays 1 to 20 all lie before 100, so a single Update finishes all the quests and leaves 20
// blocks in the pool. The 20 period quests then use up exactly those.
TEST_F(TimerQuestScript, BlocksAreRecycled) {
  TimerQuest* q = quests();
  runLua("for i = 1, 20 do tq:AddDelayQuest(quest'x', i) end");
  update(100);
  EXPECT_EQ(q->pooledCount(), 20u);
  runLua("for i = 1, 20 do tq:AddPeriodQuest(quest'y', 1, -1) end");
  EXPECT_EQ(q->pooledCount(), 0u);  // taken back from the pool
  EXPECT_EQ(q->scheduledCount(), 20u);
  runLua("tq:Stop()");
  // Stop does not hand the blocks of the scheduled quests to the pool, so both counts are 0
  // afterwards.
  EXPECT_EQ(q->pooledCount(), 0u);
  EXPECT_EQ(q->scheduledCount(), 0u);
  EXPECT_EQ(q->indexedCount(), 0u);
}

// An error is logged and counted, then treated like a result that is not true: the period quest
// stays scheduled and runs again at 2. Two Updates therefore add two errors, and one quest
// remains.
TEST_F(TimerQuestScript, ScriptErrorsCountAsReturningNothing) {
  runLua("tq:AddPeriodQuest(function() runs[#runs + 1] = 'e'; error('boom') end, 1, -1)");
  LuaStack* stack = LuaEngine::getInstance()->getLuaStack();
  const uint64_t errors = stack->errorCount();
  stack->executeString("tq:Update(1, 0)");
  stack->executeString("tq:Update(2, 0)");
  EXPECT_EQ(stack->errorCount(), errors + 2);
  EXPECT_TRUE(logs().contains("[LUA ERROR]"));
  EXPECT_TRUE(logs().contains("boom"));
  EXPECT_EQ(luaString("takeRuns()"), "e e");
  EXPECT_EQ(quests()->scheduledCount(), 1u);
}

// The expected counts leave out self, which the colon call passes: tq:AddDelayQuest(f) is reported
// as 1 argument. The last case uses a dot call to put a plain table in the place of self.
TEST_F(TimerQuestScript, WrongArgumentCountsLogAndReturnNothing) {
  struct Case {
    const char* call;
    const char* line;
  } cases[] = {
      {"tq:AddDelayQuest(function() end)", "AddDelayQuest has wrong number of arguments: 1, was expecting 2"},
      {"tq:AddDelayQuest(function() end, 1, 2)", "AddDelayQuest has wrong number of arguments: 3, was expecting 2"},
      {"tq:AddPeriodQuest(function() end, 1)", "AddPeriodQuest has wrong number of arguments: 2, was expecting 3"},
      {"tq:AddRunTimesQuest(function() end, 1, 2, 3)",
       "AddRunTimesQuest has wrong number of arguments: 4, was expecting 3"},
      {"tq:CancelQuest()", "CancelQuest has wrong number of arguments: 0, was expecting 1"},
      {"tq:Stop(1)", "Stop has wrong number of arguments: 1, was expecting 0"},
      {"tq:Update(1)", "Update has wrong number of arguments: 1, was expecting 2"},
      {"TimerQuest:new(1)", "new has wrong number of arguments: 1, was expecting 0"},
      {"TimerQuest.AddDelayQuest({}, function() end, 1)", "invalid 'self' in function 'AddDelayQuest'"},
  };
  for (const Case& c : cases) {
    // Without the clear, a line logged for an earlier case could satisfy a later check.
    logs().clear();
    // select('#', ...) counts results, so it tells a call that returns nothing (0) from one that
    // returns nil (1).
    runLua(std::string("assert(select('#', ") + c.call + ") == 0)");
    EXPECT_TRUE(logs().contains(c.line)) << c.call;
  }
  EXPECT_EQ(quests()->scheduledCount(), 0u);
}

TEST_F(TimerQuestScript, ArgumentsThatDoNotConvertDoNothingAndKeepNothing) {
  // The edges are deliberate. A count of -0.5 is refused, not truncated to 0, although 2.7 is
  // accepted as 2 in the schedule cases; 2^32 is one more than an unsigned 32-bit number can hold.
  const char* calls[] = {
      "tq:AddDelayQuest(f, 0/0)",         "tq:AddDelayQuest(f, 1/0)",          "tq:AddDelayQuest(f, -1/0)",
      "tq:AddDelayQuest(f, 'soon')",      "tq:AddDelayQuest('f', 1)",          "tq:AddDelayQuest(nil, 1)",
      "tq:AddPeriodQuest(f, 0/0, 1)",     "tq:AddPeriodQuest(f, 1, 0/0)",      "tq:AddPeriodQuest(f, 1/0, -1)",
      "tq:AddRunTimesQuest(f, 1, -1)",    "tq:AddRunTimesQuest(f, 1, -0.5)",   "tq:AddRunTimesQuest(f, 1, 2^32)",
      "tq:AddRunTimesQuest(f, 0/0, 1)",   "tq:AddRunTimesQuest(f, 1, 0/0)",    "tq:AddRunTimesQuest(f, 1, {})",
      "tq:Update(0/0, 0)",                "tq:Update('now', 0)",               "tq:CancelQuest(-1)",
      "tq:CancelQuest(0/0)",
  };
  // The weak table does not keep f alive. Once the global f is cleared, weak[1] can survive a
  // collection only if a refused call still holds the function.
  runLua("weak = setmetatable({}, {__mode = 'v'}) f = function() end weak[1] = f");
  // The call is also pasted between double quotes as the assert message, so the calls in the table
  // may use only single quotes inside.
  for (const char* call : calls) runLua(std::string("assert(select('#', ") + call + ") == 0, \"" + call + "\")");
  runLua("tq:Update(1/0, 0)");  // not a time: ignored
  TimerQuest* q = quests();
  EXPECT_EQ(q->scheduledCount(), 0u);
  // None of the three refused Updates (NaN, a word, infinity) may move the clock, as later quests
  // are scheduled from it.
  EXPECT_EQ(q->now(), 0.0);
  runLua("f = nil collectgarbage() collectgarbage()");
  EXPECT_EQ(luaString("weak[1]"), "nil") << "a refused call kept a reference to its function";
}

// Ids count up from 1 across all three kinds of quest, and cancelling 2 must leave 3 active.
TEST_F(TimerQuestScript, IdsAreReturnedAsNumbers) {
  runLua("assert(tq:AddDelayQuest(quest'a', 1) == 1)");
  runLua("assert(tq:AddPeriodQuest(quest'a', 1, 5) == 2)");
  runLua("assert(tq:AddRunTimesQuest(quest'a', 1, 2) == 3)");
  runLua("assert(select('#', tq:CancelQuest(2)) == 0)");
  EXPECT_FALSE(quests()->isActive(2));
  EXPECT_TRUE(quests()->isActive(3));
}

// The do ... end blocks drop the local names, so afterwards only a quest can keep its function
// alive. The weak table then shows which functions were released.
TEST_F(TimerQuestScript, FinishedAndCollectedQuestsReleaseTheirFunctions) {
  runLua("weak = setmetatable({}, {__mode = 'v'})");
  runLua("do local f = function() end; weak.finished = f; tq:AddRunTimesQuest(f, 1, 2) end");
  runLua("do local f = function() end; weak.stopped = f; tq:AddPeriodQuest(f, 1, -1) end");
  runLua("do local f = function() end; weak.owned = f; local other = TimerQuest:new(); other:AddDelayQuest(f, 1) end");
  // The run-times quest is due at 1 and 2, so the Updates at 1.5 and 2.5 use up both of its runs
  // and finish it.
  update(1.5);
  update(2.5);
  // Two collections are needed for an owned function: the first finalizes the TimerQuest, which
  // lets go of its functions, and the second can then collect them.
  runLua("collectgarbage() collectgarbage()");
  EXPECT_EQ(luaString("weak.finished"), "nil");
  EXPECT_EQ(luaString("weak.owned"), "nil");
  EXPECT_TRUE(logs().contains("luabindings: finalizing LUA object (TimerQuest)"));
  // The endless period quest is still scheduled in tq, so its function must live until tq itself
  // is collected below.
  EXPECT_NE(luaString("weak.stopped"), "nil");
  runLua("tq = nil collectgarbage() collectgarbage()");
  EXPECT_EQ(luaString("weak.stopped"), "nil");
  // One line for the TimerQuest named other, and one for tq.
  EXPECT_EQ(logs().count("luabindings: finalizing LUA object (TimerQuest)"), 2u);
}

// Native users: handlers go through the QuestCalls given; refusals return 0
// and leave the handler with the caller.
std::vector<int> g_called;
// QuestCalls takes plain function pointers, which cannot capture, so the records are globals and
// the test clears them before use.
std::vector<int> g_dropped;
int recordCall(int handler) {
  g_called.push_back(handler);
  return 0;
}
void recordDrop(int handler) { g_dropped.push_back(handler); }

TEST(TimerQuestNative, HandlersGoThroughTheGivenCalls) {
  g_called.clear();
  g_dropped.clear();
  {
    TimerQuest q(QuestCalls{&recordCall, &recordDrop});
    EXPECT_EQ(q.AddDelayQuest(11, std::nan("")), 0u);
    EXPECT_EQ(q.AddPeriodQuest(12, 1, std::nan("")), 0u);
    EXPECT_EQ(q.AddRunTimesQuest(13, HUGE_VAL, 1), 0u);
    // The three refused calls used up no id: the first accepted quest gets 1.
    EXPECT_EQ(q.AddDelayQuest(21, 1), 1u);
    EXPECT_EQ(q.AddRunTimesQuest(22, 1, 1), 2u);
    EXPECT_EQ(q.AddPeriodQuest(23, 5, -1), 3u);
    q.Update(2, 0);
    // 21 and 22 are both due at 1, before now 2, so both run in this Update, newest first. 23 is
    // due at 5 and stays scheduled.
    EXPECT_EQ(g_called, (std::vector<int>{22, 21}));
    EXPECT_EQ(g_dropped, (std::vector<int>{22, 21}));
    EXPECT_TRUE(q.validate());
  }
  // Destruction drops 23 although it never ran. The refused 11, 12 and 13 do not appear, as they
  // still belong to the caller.
  EXPECT_EQ(g_dropped, (std::vector<int>{22, 21, 23}));  // destruction stops
}

TEST(TimerQuestNative, WithoutAnEngineNothingIsCalledOrCreated) {
  // An engine left over from another test would make the last check meaningless, so this is a
  // precondition and not a result.
  ASSERT_FALSE(LuaEngine::hasInstance());
  {
    // The inner block destroys q before the last check, so adding, running and dropping handler 5
    // are all covered.
    TimerQuest q;
    q.AddPeriodQuest(5, 1, -1);
    q.Update(1, 0);
    EXPECT_EQ(q.scheduledCount(), 1u);
  }
  EXPECT_FALSE(LuaEngine::hasInstance());
}

}  // namespace
}  // namespace kiln
