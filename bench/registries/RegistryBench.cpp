// A cache hit on a registry of 1000 loaded objects: AsyncLoad by name,
// retain, then CancelAsyncLoad and release, as a user's handle does. The
// anchors, measured in the same run: a std::unordered_map lookup of the
// precomputed handle, and the same lookup after hashing the name.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/StringHash.h"
#include "engine/core/Data.h"
#include "resource/ResObjManager.h"
#include "resource/ResourceProtocol.h"
#include "support/BenchRatio.h"

namespace {

using namespace kiln;

class BenchRes : public ResObj {
 public:
  using ResObj::ResObj;
};

class BenchRegistry : public ResObjManager {
 public:
  ResObj* Create(const char* name, uint32_t handle) override {
    auto* res = new BenchRes(name, handle, this);
    if (!AddResource(res)) {
      delete res;
      return nullptr;
    }
    return res;
  }
};

class NullUser : public ResourceProtocol {
 public:
  void setResource(ResObj*, void*) override {}
};

constexpr int kObjects = 1000;

const std::vector<std::string>& names() {
  static const std::vector<std::string> list = [] {
    std::vector<std::string> out;
    char buffer[96];
    for (int i = 0; i < kObjects; ++i) {
      std::snprintf(buffer, sizeof buffer, "ui/icons/item_%04d.csprite", i);
      out.emplace_back(buffer);
    }
    return out;
  }();
  return list;
}

// Every object loaded from bytes in memory, so no service is involved.
BenchRegistry* makeRegistry(std::vector<ResObj*>* objects) {
  auto* registry = new BenchRegistry;
  NullUser user;
  const Data bytes("x", 1);
  for (const std::string& name : names()) {
    ResObj* res = nullptr;
    registry->AsyncPresent(bytes, name.c_str(), &user, &res);
    objects->push_back(res);
  }
  return registry;
}

// Another user keeps every object, so the release does not reach zero.
void BM_CacheHitHeld(benchmark::State& state) {
  std::vector<ResObj*> objects;
  BenchRegistry* registry = makeRegistry(&objects);
  for (ResObj* res : objects) res->retain();
  NullUser user;
  size_t i = 0;
  for (auto _ : state) {
    ResObj* res = nullptr;
    const uint32_t id = registry->AsyncLoad(names()[i].c_str(), &user, &res);
    res->retain();
    registry->CancelAsyncLoad(res, id);
    res->release();
    benchmark::DoNotOptimize(res);
    if (++i == names().size()) i = 0;
  }
  for (ResObj* res : objects) res->release();
  registry->release();
}

// The last reference: each release queues a timed release.
void BM_CacheHitLastReference(benchmark::State& state) {
  std::vector<ResObj*> objects;
  BenchRegistry* registry = makeRegistry(&objects);
  NullUser user;
  size_t i = 0;
  uint32_t sinceDrain = 0;
  for (auto _ : state) {
    ResObj* res = nullptr;
    const uint32_t id = registry->AsyncLoad(names()[i].c_str(), &user, &res);
    res->retain();
    registry->CancelAsyncLoad(res, id);
    res->release();
    benchmark::DoNotOptimize(res);
    if (++i == names().size()) i = 0;
    if (++sinceDrain == 4096) {
      // Consumes the queued entries while every object is held, so nothing
      // goes; giving the references back queues one entry per object.
      state.PauseTiming();
      for (ResObj* r : objects) r->retain();
      registry->RecycleRes();
      for (ResObj* r : objects) r->release();
      sinceDrain = 0;
      state.ResumeTiming();
    }
  }
  registry->release();
}

void BM_UnorderedMapLookup(benchmark::State& state) {
  std::unordered_map<uint32_t, int*> map;
  static int values[kObjects];
  std::vector<uint32_t> handles;
  for (int k = 0; k < kObjects; ++k) {
    handles.push_back(hashString(names()[static_cast<size_t>(k)].c_str(), 0));
    map.emplace(handles.back(), &values[k]);
  }
  size_t i = 0;
  for (auto _ : state) {
    auto found = map.find(handles[i]);
    benchmark::DoNotOptimize(found->second);
    if (++i == handles.size()) i = 0;
  }
}

void BM_HashAndUnorderedMapLookup(benchmark::State& state) {
  std::unordered_map<uint32_t, int*> map;
  static int values[kObjects];
  for (int k = 0; k < kObjects; ++k) map.emplace(hashString(names()[static_cast<size_t>(k)].c_str(), 0), &values[k]);
  size_t i = 0;
  for (auto _ : state) {
    auto found = map.find(hashString(names()[i].c_str(), 0));
    benchmark::DoNotOptimize(found->second);
    if (++i == names().size()) i = 0;
  }
}

BENCHMARK(BM_UnorderedMapLookup);
BENCHMARK(BM_HashAndUnorderedMapLookup);
BENCHMARK(BM_CacheHitHeld);
BENCHMARK(BM_CacheHitLastReference);

}  // namespace

KILN_BENCH_MAIN({{"BM_CacheHitHeld", "BM_UnorderedMapLookup"},
                 {"BM_CacheHitLastReference", "BM_UnorderedMapLookup"},
                 {"BM_CacheHitHeld", "BM_HashAndUnorderedMapLookup"},
                 {"BM_CacheHitLastReference", "BM_HashAndUnorderedMapLookup"}})
