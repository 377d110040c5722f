#pragma once
// The handle sprite users keep: asks the sprite registry for a sprite and
// holds a reference; on destruction, cancels the wait and lets go.
#include <cstdint>

#include "engine/core/Data.h"
#include "resource/ResObj.h"
#include "resource/ResourceProtocol.h"

namespace kiln {

class ResCsprite;

class ResCspriteLoader {
 public:
  ResCspriteLoader(const char* path, ResourceProtocol* user, uint8_t priority = ResObj::kDefaultPriority);
  // The sprite is built from `bytes` instead of its file.
  ResCspriteLoader(const Data& bytes, const char* name, ResourceProtocol* user,
                   uint8_t priority = ResObj::kDefaultPriority);
  ~ResCspriteLoader();
  ResCspriteLoader(const ResCspriteLoader&) = delete;
  ResCspriteLoader& operator=(const ResCspriteLoader&) = delete;

  ResCsprite* get() const;
  ResObj* resource() const { return res_; }
  uint32_t listenerId() const { return id_; }

 private:
  ResObj* res_ = nullptr;
  uint32_t id_ = 0;
};

}  // namespace kiln
