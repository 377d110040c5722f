#pragma once
// ResObj: the base of every file-backed asset that is expensive to build
// (sprite sheets, meshes, skeletons). One object per file name and kind,
// owned by its kind's registry (a ResObjManager), shared by its users
// through a reference count, loaded in the background through the resource
// service, and released some time after its last user lets go.
//
// Lifecycle (ResState): Unloaded -> Loading (the service reads the bytes)
// -> Prepared (the bytes are here) -> Loaded, through Presenting when the
// kind builds its content off the main thread. A failed read ends in
// Failed. The kind overrides the Impl hooks; the base runs the states.
//
// Main thread only. The resource service reports through
// OperationCompleted from its per-frame update.
#include <cstdint>
#include <string>

#include "app/StackString.h"
#include "app/VectorMap.h"
#include "resource/IResourceLoadListner.h"

namespace kiln {

class ResObjManager;
class ResourceProtocol;

enum ResState : int32_t {
  Unloaded = 0,
  Loading = 1,
  Prepared = 2,
  Presenting = 3,
  Loaded = 4,
  Failed = 5,
};

class ResObj : public IResourceLoadListner {
 public:
  using ListenerMap = VectorMap<uint32_t, ResourceProtocol*>;
  static constexpr uint8_t kDefaultPriority = 2;

  // `manager` may be null for an object no registry owns.
  ResObj(const char* name, uint32_t handle, ResObjManager* manager);
  ResObj(const ResObj&) = delete;
  ResObj& operator=(const ResObj&) = delete;

  // ---- virtual operations
  // Forwards to _OnAsyncPrepareFinish.
  void OperationCompleted(uint32_t requestId, ResLoadInfo& info) override;
  // The service is done with this listener: nothing to do, the registry owns it.
  void Free() override {}
  // Cancels a pending request, unloads, frees the buffer. The kind's own
  // Unload override no longer runs here: the registry calls Unload() before
  // it destroys an object.
  ~ResObj() override;
  // Asks the resource service for the bytes of the name (Unloaded, not
  // embedded objects only).
  virtual void PrepareResAsync();
  // Reads the bytes on the spot; the base does nothing.
  virtual void PrepareResSync() {}
  // Prepared only: builds the content (PresentImpl, or PresentImplAsync
  // when asyncPresent is set) and tells the waiting users.
  virtual void Present();
  // Loaded only: drops the content and the bytes; back to Unloaded.
  virtual void Depresent(bool force);
  // Drops the waiting users, stops whatever is in progress, drops content
  // and bytes; back to Unloaded.
  virtual void Unload();
  virtual void PresentImpl() {}
  virtual void DepresentImpl() {}
  // Starts building the content elsewhere. A kind that keeps asyncPresent
  // set finishes later on the main thread with SetState(Loaded) and
  // NotifyLoadFinish().
  virtual void PresentImplAsync() {}
  virtual void AbortPresentImpl() {}

  // ---- loading
  // Cancels a pending read, runs PrepareResSync, and presents what it
  // prepared synchronously.
  void SyncLoad();
  void _OnAsyncPrepareFinish(uint32_t requestId, ResLoadInfo& info);
  // Unload, then PrepareResAsync; true.
  bool Reload();
  // Unload, then the given bytes become the object's (copied); Prepared.
  void SetAsEmbeded(const void* bytes, uint32_t length);
  // Unload, then Prepared with whatever buffer the kind set up itself.
  void SetAsEmbededByFlag();

  // ---- users waiting for the load
  // Calls setResource(this, null) on every waiting user in ascending id
  // order. The list is moved out first: users that register during the
  // calls wait for the next round; a user removed during the calls (for
  // example by another user's callback) is not called.
  void NotifyLoadFinish();
  void CallLoadedListners() { NotifyLoadFinish(); }
  void AddLoadedListner(uint32_t id, ResourceProtocol* user);
  // Also reaches the list being delivered.
  void RemoveLoadedListner(uint32_t id);
  bool HasLoadedListner(uint32_t id) const;
  size_t GetLoadedListnerCount() const { return listeners_.size(); }

  // ---- references
  // Users take a reference right after AsyncLoad and give it back with
  // release(). The last release queues the object for release by its registry.
  void retain() { ++refCount_; }
  void release();
  int32_t refCount() const { return refCount_; }

  // ---- fields
  const char* GetName() const { return name_.c_str(); }
  uint32_t GetHandle() const { return handle_; }
  ResState GetState() const { return state_; }
  bool IsLoaded() const { return state_ == Loaded; }
  bool IsFailed() const { return state_ == Failed; }
  bool IsEmbedded() const { return embedded_; }
  uint32_t GetPendingRequest() const { return pendingRequest_; }
  uint8_t GetPriority() const { return priority_; }
  void SetPriority(uint8_t priority) { priority_ = priority; }
  int32_t GetLoadParam() const { return loadParam_; }
  bool GetLoadFlag() const { return loadFlag_; }
  void SetLoadArguments(int32_t param, bool flag) {
    loadParam_ = param;
    loadFlag_ = flag;
  }
  uint32_t GetDelayReleaseTime() const { return delayReleaseTime_; }
  void SetDelayReleaseTime(uint32_t ms) { delayReleaseTime_ = ms; }
  // Time stamp (ms, wrapping) of the latest timed release.
  uint32_t GetReleaseAt() const { return releaseAt_; }
  ResObjManager* GetManager() const { return manager_; }
  // Out of its registry (Remove while held), waiting for its last holder.
  bool IsDetached() const { return detached_; }
  // Outlived its registry (DestroyAll while held); deletes itself at the last release.
  bool IsOrphaned() const { return orphaned_; }
  // The bytes between reading and presenting.
  const uint8_t* GetData() const { return data_; }
  uint32_t GetSize() const { return size_; }

  // "" when the object's bookkeeping is consistent, else what is wrong.
  std::string validate() const;

 protected:
  void SetState(ResState state) { state_ = state; }
  void SetAsyncPresent(bool async) { asyncPresent_ = async; }
  bool IsAsyncPresent() const { return asyncPresent_; }
  // Appends to the byte buffer, growing it (to powers of two when set).
  void AppendBytes(const void* bytes, uint32_t length);
  // Adopts a malloc'd buffer (owned) or borrows one (never freed here).
  void SetBuffer(uint8_t* bytes, uint32_t size, bool owned);
  void FreeBuffer();
  void SetPowerOfTwoGrowth(bool grow) { growPowerOfTwo_ = grow; }

  // The byte buffer: a kind's parser reads from readPos_.
  uint8_t* data_ = nullptr;
  uint32_t size_ = 0;
  uint32_t capacity_ = 0;
  uint32_t readPos_ = 0;

 private:
  friend class ResObjManager;

  // Marks the object as running user callbacks (or the service's report),
  // so that the registry postpones destroying it until they return.
  class BusyScope {
   public:
    explicit BusyScope(ResObj* obj) : obj_(obj) { ++obj_->busy_; }
    ~BusyScope() { --obj_->busy_; }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

   private:
    ResObj* obj_;
  };
  // One listener list being delivered; nested deliveries chain.
  struct Delivery {
    ListenerMap* users;
    Delivery* outer;
  };

  void OnRefCountZero();
  void AbortPendingRequest();

  uint32_t handle_;
  ResState state_ = Unloaded;
  bool notOwned_ = false;        // the buffer is borrowed: never freed here
  bool growPowerOfTwo_ = false;  // AppendBytes grows to powers of two
  bool embedded_ = false;
  uint32_t pendingRequest_ = 0;
  uint8_t priority_ = kDefaultPriority;
  ListenerMap listeners_;
  Delivery* delivering_ = nullptr;
  int32_t refCount_ = 0;
  uint32_t releaseAt_ = 0;
  ResObjManager* manager_;
  bool asyncPresent_ = false;
  uint32_t delayReleaseTime_;
  int32_t loadParam_ = -1;
  bool loadFlag_ = false;

  // Registry bookkeeping.
  uint32_t releaseTicket_ = 0;  // the latest queued release; 0: none queued
  bool timedReleaseQueued_ = false;  // ...and it is a timed one
  uint32_t busy_ = 0;
  bool detached_ = false;
  bool orphaned_ = false;
  // Last, so that the fields a cache hit touches share the first cache
  // lines with the start of the name instead of following 256 bytes of it.
  StackStringT<char, 256> name_;
};

}  // namespace kiln
