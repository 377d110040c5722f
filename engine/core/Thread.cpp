/*
 * Remembers one thread's id so that callers can test for it; until markMainThread() has run, every
 * thread counts as main.
 */
#include "engine/core/Thread.h"

#include <atomic>
#include <thread>

namespace kiln {
namespace {
std::atomic<bool> g_marked{false};
std::thread::id g_main;
}  // namespace

void markMainThread() {
  g_main = std::this_thread::get_id();
  g_marked.store(true, std::memory_order_release);
}

bool isMainThread() {
  if (!g_marked.load(std::memory_order_acquire)) return true;
  return std::this_thread::get_id() == g_main;
}

}  // namespace kiln
