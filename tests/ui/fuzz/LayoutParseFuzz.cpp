// Layout documents from arbitrary bytes: parsing, the walk, property texts.
#include <cstddef>
#include <cstdint>

#include "engine/core/AutoreleasePool.h"
#include "engine/core/Log.h"
#include "ui/ControlLayoutAuxiliary.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static kiln::AutoreleasePool* pool = new kiln::AutoreleasePool;
  auto* layout = new kiln::ControlLayoutAuxiliary;
  layout->createLayoutAuxiliaryByData(reinterpret_cast<const char*>(data), size);
  layout->release();
  pool->clear();
  return 0;
}
