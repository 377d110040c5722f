#pragma once
// ResObjManager: the registry of one kind of resource. It owns the objects
// of its kind by handle (hashString of the name, type 0: names differing
// only in ASCII case are one resource), creates them on first request,
// tells users when a load has finished, and destroys objects nobody holds
// any more: at the next update for objects that never finished loading,
// after their delay (200 ms by default) for loaded ones.
//
// Users: AsyncLoad, then retain() on the object; later CancelAsyncLoad (in
// case the call has not come yet) and release(). A user is never called
// from inside AsyncLoad for an object that is already loaded or failed: the
// call comes at the next update.
//
// Release queues hold (handle, ticket) and resolve through the registry, so
// an entry whose object is gone, replaced or released again since is simply
// stale. Times are the director's frame time in milliseconds, wrapping at
// 32 bits; they compare by signed difference.
//
// Main thread only.
#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "app/IdHashTable.h"
#include "engine/core/Ref.h"
#include "resource/KVMap.h"
#include "resource/ResObj.h"

namespace kiln {

class Data;
class ResourceProtocol;

// A user to call at the next update with an object that was already
// loaded (or failed) when it asked.
struct DelayCallListner {
  ResourceProtocol* user = nullptr;
  ResObj* resource = nullptr;
};

class ResObjManager : public Ref {
 public:
  static constexpr uint32_t kDefaultDelayReleaseTime = 200;  // ms
  static constexpr uint32_t kReleaseAtStep = 10;  // ms between timed releases of one object

  ResObjManager();
  // DestroyAll.
  ~ResObjManager() override;
  ResObjManager(const ResObjManager&) = delete;
  ResObjManager& operator=(const ResObjManager&) = delete;

  // ---- virtual operations
  // Constructs the kind's object for `name` and registers it (AddResource);
  // null when the kind cannot make one.
  virtual ResObj* Create(const char* name, uint32_t handle) = 0;
  virtual void Load(ResObj*, int) {}
  virtual void Unload(ResObj*) {}
  // Drops the delayed calls, unloads and destroys every object. An object
  // still held is unloaded and left to its holders (it deletes itself at
  // its last release); their number is logged.
  virtual void DestroyAll();
  virtual ResObj* GetByName(const char* name) const;
  virtual ResObj* GetByHandle(uint32_t handle) const;
  // Once per frame: the delayed calls, the fast queue, the timed releases.
  virtual void update(float dt);

  // ---- requests
  // Finds or creates the object for `name`, stores priority, param and
  // flag in it, writes it to *out and returns the listener id of `user`
  // (0, with *out null, when the name is empty or the kind makes nothing).
  uint32_t AsyncLoad(const char* name, ResourceProtocol* user, ResObj** out, uint8_t priority = ResObj::kDefaultPriority,
                     int32_t param = -1, bool flag = false);
  // As AsyncLoad, but an Unloaded object takes a copy of `bytes` instead of
  // reading its file, and is presented at once.
  uint32_t AsyncPresent(const Data& bytes, const char* name, ResourceProtocol* user, ResObj** out,
                        uint8_t priority = ResObj::kDefaultPriority, int32_t param = -1, bool flag = false);
  // The user with id `id` will not be called for `res` (null: nothing).
  // Also honoured while the users are being called.
  void CancelAsyncLoad(ResObj* res, uint32_t id);

  // ---- the registry
  // Registers `obj` under its handle. Refused (false, logged) when another
  // object already has the handle.
  bool AddResource(ResObj* obj);
  // Takes the object out of the registry and destroys it. One that is still
  // held is unloaded when it was loading, and destroyed when its last holder
  // lets go; the next request builds a fresh one.
  void Remove(uint32_t handle);
  void Remove(const char* name);
  // ResObj::Reload on the named object; false when absent.
  bool Reload(const char* name);
  // Releases now every unheld object of both release queues, whatever their
  // times; empties the queues and the error set.
  void RecycleRes();
  void cleanErrorResObj() { errorSet_.clear(); }
  uint32_t GetAllResourceCount() const { return static_cast<uint32_t>(registry_.size()); }
  void dumpRes() const;

  // ---- release queues (ResObj's last release lands here)
  void AddToFastReleaseQueue(ResObj* obj);
  void AddToTimedReleaseQueue(ResObj* obj, uint32_t releaseAtMs);
  void AddToErrorResObjQueue(ResObj* obj) {
    if (obj) errorSet_.insert(obj);
  }

  uint32_t GetDefaultDelayReleaseTime() const { return defaultDelay_; }
  void SetDefaultDelayReleaseTime(uint32_t ms) { defaultDelay_ = ms; }
  // The frame time stamp the release queues use: the director's frame time
  // in ms, wrapping at 32 bits (0 without a director).
  static uint32_t nowMs();
  // a at or after b, on the wrapping clock.
  static bool atOrAfter(uint32_t a, uint32_t b) { return static_cast<int32_t>(a - b) >= 0; }

  // ---- inspection (tests)
  std::string validate() const;
  size_t fastQueueSize() const { return fastQueue_.size(); }
  size_t timedQueueSize() const { return timedQueue_.size(); }
  size_t errorCount() const { return errorSet_.size(); }
  bool isInErrorSet(const ResObj* obj) const { return errorSet_.count(const_cast<ResObj*>(obj)) != 0; }
  size_t delayedCallCount() const { return delayedCalls_.size(); }
  size_t detachedCount() const { return detached_.size(); }

 protected:
  // One queued release. `ticket` is the object's release ticket when it was
  // queued: a later release, or another object under the handle, no longer
  // matches.
  struct ReleaseEntry {
    uint32_t time;  // timed queue: when it falls due (ms); fast queue: unused
    uint32_t handle;
    uint32_t ticket;
  };

  // The object `entry` was queued for, when it is registered and this is
  // still its latest release; null otherwise.
  ResObj* ResolveRelease(const ReleaseEntry& entry) const;
  // Consumes the entry: when it resolves and its object is unheld, releases
  // the object (ReleaseObject) and returns true.
  bool ReleaseEntryNow(const ReleaseEntry& entry);
  // Unload (or Depresent for an embedded loaded object), then Remove.
  void ReleaseObject(ResObj* obj);
  // Step 3 of update: walks the timed queue from the front while entries
  // are due, releasing unheld objects. Kinds with their own cache policy
  // override it (they may call the helpers above).
  virtual void UpdateTimedRelease(uint32_t nowMs);

  std::vector<ReleaseEntry> fastQueue_;
  std::vector<ReleaseEntry> timedQueue_;  // in insertion order

 private:
  friend class ResObj;
  using DelayedBatch = std::vector<std::pair<uint32_t, DelayCallListner>>;

  uint32_t nextListenerId() {
    uint32_t id = ++listenerIds_;
    if (id == 0) id = ++listenerIds_;  // 0 means "no listener"
    return id;
  }
  ResObj* findOrCreate(const char* name, ResObj** out, uint8_t priority, int32_t param, bool flag, uint32_t* id);
  void DeliverDelayedCalls();
  void ProcessFastQueue();
  // Destroys an unregistered object, or detaches it while held or busy.
  void retire(ResObj* obj);
  void destroy(ResObj* obj);
  // Forgets every delayed call and error entry that names `obj`.
  void forget(ResObj* obj);
  void sweepDetached();
  // The last holder let go of a detached object.
  void onDetachedUnheld(ResObj* obj);

  IdHashTable<ResObj*> registry_;
  std::vector<ResObj*> detached_;  // removed while held or busy, still owned
  std::unordered_set<ResObj*> errorSet_;
  KVMap<DelayCallListner> delayedCalls_;
  DelayedBatch* deliveringCalls_ = nullptr;  // the batch update is calling
  DelayedBatch deliveryStorage_;             // reused by the next delivery
  uint32_t defaultDelay_ = kDefaultDelayReleaseTime;
  uint32_t listenerIds_ = 0;
  uint32_t releaseTickets_ = 0;
  bool updating_ = false;
};

}  // namespace kiln
