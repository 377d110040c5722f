// Style documents from arbitrary bytes: parsing, the ordered insert, and
// applying every style read to a control of its type and to a plain one.
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/core/AutoreleasePool.h"
#include "engine/ui/Control.h"
#include "ui/ControlPropertyManager.h"
#include "ui/StyleManager.h"
#include "ui/UIBindings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static kiln::AutoreleasePool* pool = [] {
    kiln::installUIHooks();
    return new kiln::AutoreleasePool;
  }();
  kiln::StyleManager* mgr = kiln::StyleManager::sharePropManger();
  mgr->loadStyleByData(reinterpret_cast<const char*>(data), size, "fuzz");
  for (int type : kiln::ControlPropertyManager::sharePropManger()->getTypes()) {
    for (const std::string& name : mgr->GetStyleNameByType(type)) {
      kiln::Control* control = kiln::Control::create();
      mgr->applyStyle(name.c_str(), type, control);
      control->setStyle(name.c_str());
    }
  }
  if (!mgr->validate()) __builtin_trap();
  mgr->Clear();
  pool->clear();
  return 0;
}
