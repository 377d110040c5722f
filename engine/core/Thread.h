#pragma once
// Which thread is the engine's main thread. The first caller of
// markMainThread() (the platform glue, or the host at start) owns it.
namespace kiln {
void markMainThread();
bool isMainThread();

// A hint to the core, inside a short spin on another thread's progress,
// that this thread is waiting (and nothing on a core without one).
inline void cpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__) || defined(__arm__)
  asm volatile("yield");
#endif
}
}  // namespace kiln
