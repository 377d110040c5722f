// The resource object's own paths: synchronous loads, bytes handed in
// memory, kinds that present off the main thread, handle collisions, calls
// in the wrong state, the director's registries, and KVMap.
#include <cstdio>
#include <map>
#include <memory>
#include <unordered_map>

#include "app/StringHash.h"
#include "csprite/ResCspriteManager.h"
#include "engine/core/Data.h"
#include "mesh/Mesh.h"
#include "mesh/MeshManager.h"
#include "mesh/Skeleton.h"
#include "mesh/Skeleton3DManager.h"
#include "registries/RegistryFixture.h"
#include "resource/KVMap.h"
#include "resource/ResService.h"

namespace kiln::test {
namespace {

using Kinds = RegistryFixture;

TEST_F(Kinds, SyncLoadFinishesBeforeItReturnsAndDropsTheRead) {
  std::vector<Call> calls;
  TextHolder holder(registry(), "text/a.txt", "waiting", &calls);
  TextRes* res = holder.res();
  // Confirms that the holder's load is still under way, so SyncLoad has a waiting user and an
  // outstanding read to deal with.
  ASSERT_EQ(res->GetState(), Loading);
  res->SyncLoad();
  EXPECT_EQ(res->GetState(), Loaded);
  ASSERT_EQ(calls.size(), 1u) << "the waiting user is called from inside SyncLoad";
  EXPECT_EQ(calls[0].text, "alpha");
  EXPECT_EQ(ResService::getInstance()->pendingRequestCount(), 0u);
  // Gives the dropped read twenty frames to turn up; a late delivery would add a second call or
  // log a completion in the wrong state.
  for (int i = 0; i < 20; ++i) frame();
  EXPECT_EQ(calls.size(), 1u);
  EXPECT_FALSE(logs().contains("_OnAsyncPrepareFinish")) << "the aborted read never arrives";
}

TEST_F(Kinds, AsyncPresentUsesTheGivenBytes) {
  std::vector<Call> calls;
  TestUser first("first", &calls);
  TestUser second("second", &calls);
  // The length is 9, the characters without the terminating zero.
  const Data bytes("in memory", 9);
  ResObj* res = nullptr;
  // No such file: the bytes are the content, presented at once.
  const uint32_t id = registry().AsyncPresent(bytes, "mem/x.txt", &first, &res);
  EXPECT_NE(id, 0u);
  ASSERT_NE(res, nullptr);
  // Takes a reference so the object stays alive through the frame below; the release at the end
  // pairs with it.
  res->retain();
  EXPECT_EQ(res->GetState(), Loaded);
  ASSERT_EQ(calls.size(), 1u) << "a kind that presents synchronously calls back inside AsyncPresent";
  EXPECT_EQ(calls[0].text, "in memory");
  // Now loaded: another AsyncPresent waits for the next update like AsyncLoad.
  ResObj* again = nullptr;
  // The name differs in case yet finds the same object. Since that is already loaded, the new
  // bytes "other" are ignored and the second user gets "in memory".
  registry().AsyncPresent(Data("other", 5), "MEM/X.TXT", &second, &again);
  EXPECT_EQ(again, res);
  EXPECT_EQ(calls.size(), 1u);
  frame();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[1].text, "in memory");
  res->release();
}

TEST_F(Kinds, AsynchronousPresentWaitsForTheKind) {
  // With this switch on, the kind stays in Presenting until the test calls finishPresent(), which
  // stands for work done elsewhere.
  registry().asyncPresent = true;
  std::vector<Call> calls;
  auto holder = std::make_unique<TextHolder>(registry(), "text/b.txt", "user", &calls);
  TextRes* res = holder->res();
  ASSERT_TRUE(frameUntil([&] { return res->GetState() == Presenting; }));
  // Frames alone must not complete the load. The user is then called from inside finishPresent(),
  // with no frame in between.
  for (int i = 0; i < 5; ++i) frame();
  EXPECT_TRUE(calls.empty());
  res->finishPresent();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].state, Loaded);
  EXPECT_EQ(calls[0].text, "bravo");

  // Unloading while presenting aborts the kind's work.
  res->Reload();
  ASSERT_TRUE(frameUntil([&] { return res->GetState() == Presenting; }));
  res->Unload();
  EXPECT_EQ(res->aborts, 1);
  EXPECT_EQ(res->GetState(), Unloaded);
  // Dropping the holder gives up its reference, and the next frame frees the object. `res` must
  // not be used after that, which is why aborts and the state are read earlier.
  holder.reset();
  frame();
  EXPECT_EQ(TextRes::live, 0);
}

// Two names with one handle are one object; the registry says so.
TEST_F(Kinds, HandleCollisionsShareTheFirstObjectAndAreLogged) {
  // Maps each handle to the first name that produced it. With 32-bit handles spread evenly, a
  // first repeat is expected after roughly 82,000 names, so the limit of two million leaves ample
  // room.
  std::unordered_map<uint32_t, std::string> seen;
  std::string first, second;
  char name[32];
  for (int i = 0; first.empty() && i < 2000000; ++i) {
    std::snprintf(name, sizeof name, "c/%d", i);
    // emplace leaves an existing entry alone, so when nothing was added, `at` still holds the
    // earlier name of the pair.
    auto [at, added] = seen.emplace(hashString(name, 0), name);
    if (!added) {
      first = at->second;
      second = name;
    }
  }
  ASSERT_FALSE(first.empty()) << "no colliding pair found";
  // Just the first name gets a file, so the second user receiving "first file" proves it was given
  // the shared object.
  writeFile(assets() + "/" + first, "first file");
  std::vector<Call> calls;
  TextHolder a(registry(), first.c_str(), "a", &calls);
  TextHolder b(registry(), second.c_str(), "b", &calls);
  EXPECT_EQ(a.res(), b.res());
  EXPECT_TRUE(logs().contains("share the handle"));
  ASSERT_TRUE(frameUntil([&] { return calls.size() == 2; }));
  EXPECT_EQ(calls[1].text, "first file");
}

// Calls made at the wrong time are reported and change nothing.
TEST_F(Kinds, CallsInTheWrongStateChangeNothing) {
  TextRes* res = loaded("text/c.txt");
  ASSERT_NE(res, nullptr);

  struct Case {
    const char* label;
    std::function<void()> call;
    // Null when the call is expected to leave no particular message, as with the cancel case.
    const char* logged;
  };
  const Case cases[] = {
      {"a completion after the load",
       [&] { res->deliver(77, ResResultOk, "late bytes"); },
       // GBK bytes of the stored text.
       "ResObj::_OnAsyncPrepareFinish \xD4\xDA\xB4\xED\xCE\xF3\xB5\xC4\xD7\xB4\xCC\xAC\xB5\xF7\xD3\xC3!"},
      {"release below zero",
       [&] {
         // The first release gives back the reference that came with loaded(), taking the count
         // from 1 to 0. The second is refused and logged, so the count stays 0, as the last check
         // of the test confirms.
         res->release();
         res->release();
       },
       "Error occur, a obj reference already zero try release!"},
      {"cancel with no resource", [&] { registry().CancelAsyncLoad(nullptr, 5); }, nullptr},
      {"an empty name",
       [&] {
         // Starts out non-null to show that a refused load clears the output pointer as well as
         // returning id 0.
         ResObj* out = res;
         EXPECT_EQ(registry().AsyncLoad("", nullptr, &out), 0u);
         EXPECT_EQ(out, nullptr);
       },
       "without a name"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Clears earlier messages so that a case can't pass on a line logged by the one before it.
    logs().clear();
    c.call();
    if (c.logged) {
      EXPECT_TRUE(logs().contains(c.logged));
    }
    EXPECT_EQ(res->GetState(), Loaded);
    EXPECT_EQ(res->text, "charlie");
    checkValid();
  }
  EXPECT_EQ(res->refCount(), 0);
}

// An unheld object removed from inside a user's delayed call: the other
// users of the round still get a live object; it goes after the round.
TEST_F(Kinds, RemoveFromInsideADelayedCall) {
  TextRes* res = loaded("text/a.txt");
  ASSERT_NE(res, nullptr);
  // Leaves the object loaded but unheld, so Remove has no reference to respect and could destroy
  // it while b is still waiting.
  res->release();
  std::vector<Call> calls;
  TestUser a("a", &calls);
  TestUser b("b", &calls);
  a.onSet = [&](ResObj* r) { registry().Remove(r->GetHandle()); };
  ResObj* out = nullptr;
  // The object is already loaded, so both calls wait for the next frame and fall in the same
  // round, a before b.
  registry().AsyncLoad("text/a.txt", &a, &out);
  registry().AsyncLoad("text/a.txt", &b, &out);
  frame();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[1].text, "alpha");
  EXPECT_EQ(TextRes::live, 0);
  EXPECT_EQ(registry().detachedCount(), 0u);
}

TEST_F(Kinds, DirectorHoldsTheRegistriesInUpdateOrder) {
  const auto& held = ResourceRegistries::held();
  ASSERT_EQ(held.size(), 4u);
  EXPECT_EQ(held[0], ResCspriteManager::getInstance());
  EXPECT_EQ(held[1], Skeleton3DManager::getInstance());
  EXPECT_EQ(held[2], MeshManager::getInstance());
  EXPECT_EQ(held[3], &registry());
  // The mesh and skeleton registries make objects of their own kinds.
  for (ResObjManager* kind : {static_cast<ResObjManager*>(MeshManager::getInstance()),
                              static_cast<ResObjManager*>(Skeleton3DManager::getInstance())}) {
    ResObj* out = nullptr;
    std::vector<Call> calls;
    TestUser user("u", &calls);
    const uint32_t id = kind->AsyncLoad("model/hero.mesh", &user, &out);
    ASSERT_NE(out, nullptr);
    EXPECT_NE(id, 0u);
    EXPECT_EQ(kind->GetAllResourceCount(), 1u);
    // `user` ends with this iteration, so its request is cancelled first. Cancelling leaves the
    // object in the registry, where GetByName finds it below.
    kind->CancelAsyncLoad(out, id);
  }
  // Both registries were given the same name, yet each holds an object of its own type. The cast
  // also gives null if the lookup finds nothing.
  EXPECT_NE(dynamic_cast<Mesh*>(MeshManager::getInstance()->GetByName("model/hero.mesh")), nullptr);
  EXPECT_NE(dynamic_cast<Skeleton*>(Skeleton3DManager::getInstance()->GetByName("model/hero.mesh")), nullptr);
  frame();
}

TEST(KVMap, InsertReplacesAnEntryWithTheSameKey) {
  KVMap<std::string> map;
  map.insert(7, "old");
  map.insert(8, "other");
  map.insert(7, "new");
  EXPECT_EQ(map.size(), 2u);
  EXPECT_EQ(map.find(7)->second, "new");
  map.erase(map.find(8));
  EXPECT_FALSE(map.contains(8));
  // The unsigned literal selects erasing by key, which returns the number of entries removed: 0
  // for an absent key.
  EXPECT_EQ(map.erase(9u), 0u);
}

// Random inserts, replacements and erases (by key and while iterating)
// against std::map, with the table's invariants checked after every step.
TEST(KVMap, StaysEqualToAnOrderedMapThroughChurn) {
  KVMap<uint32_t> map;
  std::map<uint32_t, uint32_t> model;
  // A fixed seed makes every run identical, so the step number in a failure message is enough to
  // reproduce it.
  uint32_t seed = 12345;
  auto next = [&seed] { return seed = seed * 1103515245u + 12345u; };
  for (int step = 0; step < 20000; ++step) {
    // The shift discards the generator's low bits, which repeat in short cycles. The first 10000
    // steps use 64 keys, so replacements and successful erases are frequent; after that 4096 keys
    // let the table grow.
    const uint32_t key = (next() >> 8) % (step < 10000 ? 64u : 4096u);
    switch ((next() >> 16) % 4) {
      case 0:
      case 1:
        map.insert(key, static_cast<uint32_t>(step));
        model[key] = static_cast<uint32_t>(step);
        break;
      case 2:
        EXPECT_EQ(map.erase(key), model.erase(key));
        break;
      default:
        if (step % 97 == 0) {  // erase every odd value while walking
          for (auto it = map.begin(); it != map.end();) {
            if (it->second % 2) {
              // The model's entry goes first because it is looked up through `it`, which the map's
              // erase invalidates. That erase returns the next position, so this branch doesn't
              // advance the iterator itself.
              model.erase(it->first);
              it = map.erase(it);
            } else {
              ++it;
            }
          }
        }
        break;
    }
    ASSERT_TRUE(map.validate()) << "step " << step;
    ASSERT_EQ(map.size(), model.size()) << "step " << step;
    // Walking the whole table is costly, so it is done every 500 steps. The last step is named
    // separately because 19999 is not a multiple of 500.
    if (step % 500 == 0 || step == 19999) {
      std::map<uint32_t, uint32_t> seen;
      // Checks that the insertion took place, since an entry visited twice would otherwise vanish
      // in the map and the comparison would still succeed.
      for (const auto& [k, v] : map) EXPECT_TRUE(seen.emplace(k, v).second) << "key " << k << " visited twice";
      EXPECT_EQ(seen, model) << "step " << step;
    }
    const auto found = map.find(key);
    const auto expected = model.find(key);
    ASSERT_EQ(found == map.end(), expected == model.end()) << "step " << step;
    if (expected != model.end()) {
      EXPECT_EQ(found->second, expected->second);
    }
  }
  map.clear();
  EXPECT_TRUE(map.empty());
  EXPECT_TRUE(map.validate());
}

}  // namespace
}  // namespace kiln::test
