#pragma once
// UIResUser: what makes a sprite-like node take its picture from a sprite
// resource instead of a texture file. It asks the sprite registry for the
// resource, picks one animation of it by image name (or the first), hands
// the node that animation's first frame when the resource is there
// (OnTextureFinish), runs the callbacks that were waiting for the picture
// and tells a script handler once whether it worked (scriptNotify).
//
// A resource that fails, an unknown image name or an animation without
// frames give OnTextureFinish(null): the node keeps its previous picture,
// the handler hears false and the waiting callbacks are kept; they never
// run unless a later picture arrives.
//
// Main thread only.
#include <cstdint>
#include <functional>
#include <vector>

#include "app/StackString.h"
#include "resource/ResourceProtocol.h"

namespace kiln {

class Data;
class ResCsprite;
class ResObj;
class SpriteFrame;

class UIResUser : public ResourceProtocol {
 public:
  static constexpr uint8_t kLoadPriority = 1;  // interface pictures keep full colour

  UIResUser() = default;
  UIResUser(const UIResUser&) = delete;
  UIResUser& operator=(const UIResUser&) = delete;
  // clear(); the waiting callbacks are dropped.
  virtual ~UIResUser();

  // Asks for `resName` and shows animation `imageName` of it ("" or null:
  // the first). `handler` (a script function reference, 0: none) now
  // belongs to this object. An empty name fails at once; a resource the
  // registry already has loaded (or failed) is used at once. Always true.
  bool initWithResCspriteLoader(const char* resName, const char* imageName, int handler);
  bool initWithResFile(const char* resName) { return initWithResCspriteLoader(resName, "", 0); }
  // The resource is built from `data` (a packed sprite or an image file in
  // memory) under `name`. False for null data.
  bool initWithData(const Data* data, const char* name);

  // The registry's call: picks the animation and calls OnTextureFinish.
  void setResource(ResObj* resource, void* param) override;
  // The picture's frame, or null when there is none to show.
  virtual void OnTextureFinish(SpriteFrame* frame) { (void)frame; }
  // Tells the script handler the outcome; the base has no script side.
  virtual void scriptNotify(bool success) { (void)success; }
  // Another animation of the resource; shown at once when it is loaded.
  virtual void setImageName(const char* name);

  // Runs `callback` when the picture is there: now, or at its arrival in
  // registration order.
  void registerUserCallback(std::function<void()> callback);
  // The picture has arrived: marks it and runs the waiting callbacks.
  void onUISourceLoaded();
  // Cancels the pending request, lets the resource and the handler go.
  void clear();

  const char* getResName() const;
  const char* getImageName() const { return imageName_.c_str(); }
  void setResName(const char* name) { (void)name; }
  // When false (the default) the node keeps its own anchor point when the
  // picture arrives.
  void useResAnchor(bool use) { useResAnchor_ = use; }
  bool isUseResAnchor() const { return useResAnchor_; }
  bool isUISourceLoaded() const { return loaded_; }
  size_t waitingCallbackCount() const { return waiting_.size(); }
  ResCsprite* getResource() const;
  uint32_t getRequestId() const { return requestId_; }
  int getScriptHandler() const { return scriptHandler_; }

 protected:
  // The handler, handed over to the caller (0 when none); it is called at most once.
  int takeScriptHandler();

 private:
  // Takes one reference on `resource` (null: none), letting the previous one go.
  void holdResource(ResObj* resource);

  bool loaded_ = false;
  std::vector<std::function<void()>> waiting_;
  StackStringT<char, 256> imageName_;
  ResObj* resource_ = nullptr;  // one reference held
  uint32_t requestId_ = 0;
  int scriptHandler_ = 0;
  bool useResAnchor_ = false;
};

}  // namespace kiln
