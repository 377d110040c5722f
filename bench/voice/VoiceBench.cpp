// One voice notification from the library's thread to the script callback:
// decode, the kit's queue, dispatchMsg, the bridge's listener and the Lua
// call, against a bare mutex-guarded deque hand-off of the same text plus a
// direct lua_pcall of the same function.
#include <benchmark/benchmark.h>

#include <atomic>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include <lua.hpp>

#include "engine/io/FileUtils.h"
#include "engine/script/LuaBinding.h"
#include "engine/script/LuaEngine.h"
#include "engine/yvsdk/YVTool.h"
#include "support/BenchRatio.h"
#include "voice/KilnYVTool.h"

namespace {

// The callback only bumps a global counter, so the cost of getting there dominates. Running the
// chunk again resets n and redefines cb.
constexpr char kCallback[] = "n = 0 function cb(name, data) n = n + 1 end";

// A thread that runs `produce` once for each unit of work the main thread asks for.
class Producer {
 public:
  explicit Producer(std::function<void()> produce) : produce_(std::move(produce)), thread_([this] { run(); }) {}
  // The flag is checked between items, so a running produce_ call finishes first and outstanding
  // requests are dropped. After the join nothing touches what the callback captured.
  ~Producer() {
    stop_ = true;
    thread_.join();
  }
  void request(int n) { todo_.fetch_add(n); }

 private:
  void run() {
    while (!stop_.load()) {
      if (todo_.load() > 0) {
        // The count goes down only after the work is done, and only this thread lowers it, so it
        // cannot fall below zero.
        produce_();
        todo_.fetch_sub(1);
      } else {
        // Spinning with a yield keeps the wake-up delay of a sleeping thread out of both
        // benchmarks.
        std::this_thread::yield();
      }
    }
  }
  std::function<void()> produce_;
  std::atomic<int> todo_{0};
  std::atomic<bool> stop_{false};
  // Must stay the last member: members are initialised in declaration order, and the thread reads
  // the callback and both atomics as soon as it starts.
  std::thread thread_;
};

void BM_Bridge(benchmark::State& state) {
  const int batch = static_cast<int>(state.range(0));
  lua_State* L = kiln::LuaEngine::getInstance()->getLuaState();
  luaL_dostring(L, kCallback);
  kiln::KilnYVTool* bridge = kiln::KilnYVTool::getInstance();
  lua_getglobal(L, "cb");
  // refHandler takes the function from the top of the stack, and the stack is cleared afterwards.
  bridge->setCallback(L, kiln::script::refHandler(L, -1));
  lua_settop(L, 0);
  YVSDK::YVTool* kit = YVSDK::YVTool::getInstance();
  Producer producer([kit] {
    yvpacket* p = yvpacket_get_parser();
    parser_set_string(p, "text", "level 3");
    const yvmessage m{YVSDK::kNotifyRecordVoice, p};
    YVSDK::YVTool::onLibraryMessages(kit, &m, 1);
    yvpacket_free_parser(p);
  });
  for (auto _ : state) {
    producer.request(batch);
    // Polls until the whole batch has arrived, so the next request starts with nothing outstanding
    // and at most 256 messages are ever waiting.
    for (int delivered = 0; delivered < batch;) {
      if (kit->pending()) {
        kit->dispatchMsg(0);
        ++delivered;
      }
    }
  }
  state.SetItemsProcessed(state.iterations() * batch);
  kiln::KilnYVTool::destroyInstance();
  YVSDK::YVTool::destroyInstance();
}

void BM_BareHandOff(benchmark::State& state) {
  const int batch = static_cast<int>(state.range(0));
  lua_State* L = kiln::LuaEngine::getInstance()->getLuaState();
  luaL_dostring(L, kCallback);
  std::mutex mutex;
  std::deque<std::string> queue;
  // Declared after the mutex and the queue it captures, so it is destroyed, and its thread joined,
  // before they are. The string is built before the lock is taken, which leaves only the push
  // under it.
  Producer producer([&] {
    std::string text = "55#level 3";
    std::lock_guard<std::mutex> lock(mutex);
    queue.push_back(std::move(text));
  });
  for (auto _ : state) {
    producer.request(batch);
    for (int delivered = 0; delivered < batch;) {
      std::string text;
      {
        // The inner scope frees the lock before the Lua call, so the producer can push while the
        // callback runs. An empty queue just tries again without counting a delivery.
        std::lock_guard<std::mutex> lock(mutex);
        if (queue.empty()) continue;
        text = std::move(queue.front());
        queue.pop_front();
      }
      lua_getglobal(L, "cb");
      lua_pushstring(L, "recordVoice");
      lua_pushlstring(L, text.data(), text.size());
      lua_pcall(L, 2, 0, 0);
      ++delivered;
    }
  }
  state.SetItemsProcessed(state.iterations() * batch);
}

// Real time is used because the work is split between two threads, and the main thread's CPU time
// would miss the producer's share.
BENCHMARK(BM_Bridge)->Arg(256)->UseRealTime();
BENCHMARK(BM_BareHandOff)->Arg(256)->UseRealTime();

}  // namespace

KILN_BENCH_MAIN({{"BM_Bridge/256/real_time", "BM_BareHandOff/256/real_time"}})
