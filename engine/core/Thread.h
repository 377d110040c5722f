#pragma once
// Which thread is the engine's main thread. The first caller of
// markMainThread() (the platform glue, or the host at start) owns it.
namespace kiln {
void markMainThread();
bool isMainThread();
}  // namespace kiln
