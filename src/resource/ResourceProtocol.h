#pragma once
// The interface of a resource's users (sprite nodes, 3D entities, particle
// render buffers, map tiles, art-font labels...). A registry calls
// setResource once the resource a user asked for has finished loading, on
// the main thread, never from inside the request itself.
namespace kiln {

class ResObj;

class ResourceProtocol {
 public:
  // `res`'s state tells the outcome: ResState::Loaded means usable,
  // ResState::Failed that the load failed. The registries pass a null `extra`.
  virtual void setResource(ResObj* res, void* extra) = 0;

 protected:
  ~ResourceProtocol() = default;  // users are never deleted through this interface
};

}  // namespace kiln
