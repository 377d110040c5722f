// Loading through the registry on a real director loop: one object and one
// read per name, users called in order and never from inside AsyncLoad,
// cancels before and during delivery, failed loads.
#include <memory>

#include "registries/RegistryFixture.h"
#include "resource/ResService.h"

namespace kiln::test {
namespace {

using Loads = RegistryFixture;

std::vector<std::string> userOrder(const std::vector<Call>& calls) {
  std::vector<std::string> names;
  for (const Call& c : calls) names.push_back(c.user);
  return names;
}

// ---------------------------------------------------------------- sharing

struct ShareCase {
  const char* label;
  std::vector<const char*> names;  // requested in this order, all in one frame
  int objects;                     // distinct objects made
  std::vector<std::string> texts;  // what each user sees, in request order
};

TEST_F(Loads, OneObjectAndOneReadPerName) {
  const ShareCase cases[] = {
      {"same name twice", {"text/a.txt", "text/a.txt"}, 1, {"alpha", "alpha"}},
      {"ASCII case differs", {"text/a.txt", "TEXT/A.TXT", "Text/A.txt"}, 1, {"alpha", "alpha", "alpha"}},
      {"two names", {"text/a.txt", "text/b.txt", "text/a.txt"}, 2, {"alpha", "bravo", "alpha"}},
  };
  for (const ShareCase& c : cases) {
    SCOPED_TRACE(c.label);
    const int before = registry().creates;
    std::vector<Call> calls;
    std::vector<std::unique_ptr<TextHolder>> holders;
    for (size_t i = 0; i < c.names.size(); ++i)
      holders.push_back(std::make_unique<TextHolder>(registry(), c.names[i], "u" + std::to_string(i), &calls));
    EXPECT_TRUE(calls.empty()) << "a user was called from inside AsyncLoad";
    ASSERT_TRUE(frameUntil([&] { return calls.size() == c.names.size(); }));
    EXPECT_EQ(registry().creates - before, c.objects);
    // Each user once, with its object; users of one object in the order
    // they asked (different files may finish in either order).
    std::vector<int> position(c.names.size(), -1);
    for (size_t k = 0; k < calls.size(); ++k) position[std::stoi(calls[k].user.substr(1))] = static_cast<int>(k);
    for (size_t i = 0; i < c.names.size(); ++i) {
      ASSERT_GE(position[i], 0);
      const Call& call = calls[static_cast<size_t>(position[i])];
      EXPECT_EQ(call.state, Loaded);
      EXPECT_EQ(call.text, c.texts[i]);
      EXPECT_TRUE(call.extraWasNull);
      EXPECT_EQ(call.res, holders[i]->res());
      for (size_t j = 0; j < i; ++j) {
        if (holders[j]->res() == holders[i]->res()) {
          EXPECT_LT(position[j], position[i]) << "asked first, called first";
        }
      }
    }
    int presents = 0;
    for (const char* name : {"text/a.txt", "text/b.txt"})
      if (TextRes* res = registry().get(name)) presents += res->presents;
    EXPECT_EQ(presents, c.objects) << "each file is read and presented once";
    holders.clear();
    registry().RecycleRes();
    frame();
  }
}

// A loaded object: the call comes at the next update, in request order.
TEST_F(Loads, LoadedObjectCallsAtTheNextUpdate) {
  TextRes* res = loaded("text/a.txt");
  ASSERT_NE(res, nullptr);
  std::vector<Call> calls;
  TextHolder first(registry(), "text/a.txt", "first", &calls);
  TextHolder second(registry(), "TEXT/a.txt", "second", &calls);
  EXPECT_TRUE(calls.empty());
  EXPECT_EQ(registry().delayedCallCount(), 2u);
  frame();
  EXPECT_EQ(userOrder(calls), (std::vector<std::string>{"first", "second"}));
  EXPECT_EQ(calls[0].res, res);
  frame();
  EXPECT_EQ(calls.size(), 2u) << "called once";
  res->release();
}

// ---------------------------------------------------------------- cancels

enum class Path { Loading, Loaded };
enum class Action {
  None,
  CancelBefore,       // B cancels before anybody is called
  CancelInCallback,   // A's callback cancels C
  DestroyInCallback,  // A's callback destroys holder C (cancel + release)
  AskInCallback,      // A's callback asks for the same name again (D)
};

struct DeliveryCase {
  const char* label;
  Path path;
  Action action;
  std::vector<std::string> firstRound;  // users called in the round
  std::vector<std::string> nextFrame;   // users called one frame later
};

TEST_F(Loads, CancelsReachTheUsersBeingCalled) {
  const DeliveryCase cases[] = {
      {"loading, nothing", Path::Loading, Action::None, {"A", "B", "C"}, {}},
      {"loading, cancel before", Path::Loading, Action::CancelBefore, {"A", "C"}, {}},
      {"loading, cancel in callback", Path::Loading, Action::CancelInCallback, {"A", "B"}, {}},
      {"loading, destroy in callback", Path::Loading, Action::DestroyInCallback, {"A", "B"}, {}},
      // Asked during the service's delivery: the registry's update of the
      // same frame calls it.
      {"loading, ask in callback", Path::Loading, Action::AskInCallback, {"A", "B", "C", "D"}, {}},
      {"loaded, nothing", Path::Loaded, Action::None, {"A", "B", "C"}, {}},
      {"loaded, cancel before", Path::Loaded, Action::CancelBefore, {"A", "C"}, {}},
      {"loaded, cancel in callback", Path::Loaded, Action::CancelInCallback, {"A", "B"}, {}},
      {"loaded, destroy in callback", Path::Loaded, Action::DestroyInCallback, {"A", "B"}, {}},
      // Asked during the registry's own round of calls: the next update.
      {"loaded, ask in callback", Path::Loaded, Action::AskInCallback, {"A", "B", "C"}, {"D"}},
  };
  for (const DeliveryCase& c : cases) {
    SCOPED_TRACE(c.label);
    TextRes* keep = c.path == Path::Loaded ? loaded("text/c.txt") : nullptr;
    std::vector<Call> calls;
    auto a = std::make_unique<TextHolder>(registry(), "text/c.txt", "A", &calls);
    auto b = std::make_unique<TextHolder>(registry(), "text/c.txt", "B", &calls);
    auto cHolder = std::make_unique<TextHolder>(registry(), "text/c.txt", "C", &calls);
    std::unique_ptr<TextHolder> d;
    switch (c.action) {
      case Action::None:
        break;
      case Action::CancelBefore:
        registry().CancelAsyncLoad(b->res(), b->id());
        break;
      case Action::CancelInCallback:
        a->onSet = [&](ResObj* res) { registry().CancelAsyncLoad(res, cHolder->id()); };
        break;
      case Action::DestroyInCallback:
        a->onSet = [&](ResObj*) { cHolder.reset(); };
        break;
      case Action::AskInCallback:
        a->onSet = [&](ResObj*) { d = std::make_unique<TextHolder>(registry(), "text/c.txt", "D", &calls); };
        break;
    }
    ASSERT_TRUE(frameUntil([&] { return !calls.empty(); }));
    EXPECT_EQ(userOrder(calls), c.firstRound);
    calls.clear();
    frame();
    EXPECT_EQ(userOrder(calls), c.nextFrame);
    a.reset();
    b.reset();
    cHolder.reset();
    d.reset();
    if (keep) keep->release();
    registry().RecycleRes();
    frame();
    EXPECT_EQ(TextRes::live, 0);
  }
}

// ---------------------------------------------------------------- failures

TEST_F(Loads, FailedLoadReachesItsUsersAndIsRetriedOnceUnheld) {
  std::vector<Call> calls;
  auto a = std::make_unique<TextHolder>(registry(), "text/missing.txt", "A", &calls);
  auto b = std::make_unique<TextHolder>(registry(), "text/missing.txt", "B", &calls);
  ASSERT_TRUE(frameUntil([&] { return calls.size() == 2; }));
  EXPECT_EQ(calls[0].state, Failed);
  EXPECT_EQ(calls[1].state, Failed);
  EXPECT_TRUE(logs().contains("load error: text/missing.txt"));

  // Held: a new request is answered with the failed object, a frame later,
  // and the object is noted in the error set.
  TextRes* failed = a->res();
  calls.clear();
  auto late = std::make_unique<TextHolder>(registry(), "text/missing.txt", "late", &calls);
  EXPECT_EQ(late->res(), failed);
  EXPECT_TRUE(calls.empty());
  frame();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].state, Failed);
  EXPECT_TRUE(registry().isInErrorSet(failed));

  // The script's Director:cleanErrorResObj() empties the error sets.
  runLua("Director:getInstance():cleanErrorResObj()");
  EXPECT_EQ(registry().errorCount(), 0u);
  runLua("Director:getInstance():cleanErrorResObj(1)");
  EXPECT_TRUE(logs().contains("cleanErrorResObj has wrong number of arguments: 1, was expecting 0"));

  // Unheld, it goes at the next update, not after a delay; once the file
  // exists the next request loads it.
  a.reset();
  b.reset();
  late.reset();
  EXPECT_EQ(registry().fastQueueSize(), 1u);
  frame();
  EXPECT_EQ(registry().get("text/missing.txt"), nullptr);
  EXPECT_EQ(TextRes::live, 0);
  writeFile(assets() + "/text/missing.txt", "found");
  calls.clear();
  TextHolder again(registry(), "text/missing.txt", "again", &calls);
  ASSERT_TRUE(frameUntil([&] { return !calls.empty(); }));
  EXPECT_EQ(calls[0].state, Loaded);
  EXPECT_EQ(calls[0].text, "found");
}

}  // namespace
}  // namespace kiln::test
