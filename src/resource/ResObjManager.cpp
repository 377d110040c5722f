/*
 * Keeps one kind of resource object in a table keyed by name hash and takes each object from first
 * request to destruction. A request finds or creates the object, then starts its load, joins the
 * one under way, or queues a call for the next update if the object has already loaded or failed.
 * Releases wait in a fast and a timed queue as handle and ticket, and act only while the ticket
 * still matches and nobody holds the object. Objects removed while held or busy wait in a detached
 * list, which update sweeps last.
 */
#include "resource/ResObjManager.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "app/StringHash.h"
#include "engine/app/Director.h"
#include "engine/core/Data.h"
#include "engine/core/Log.h"
#include "resource/ResourceProtocol.h"

namespace kiln {
namespace {

// Folds only A to Z, so "Hero.PNG" equals "hero.png" while bytes above 0x7F must match exactly.
// The end mark is compared too: for "ab" and "abc" the third step meets 0 and 'c' and returns
// false, so neither text is read past its end.
bool sameIgnoringAsciiCase(const char* a, const char* b) {
  for (;; ++a, ++b) {
    unsigned char x = static_cast<unsigned char>(*a);
    unsigned char y = static_cast<unsigned char>(*b);
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y - 'A' + 'a');
    if (x != y) return false;
    if (x == 0) return true;
  }
}

// Byte-wise equality of two texts of `length` bytes, a word at a time and
// inline (the names are short; a library call costs more than the compare).
bool sameBytes(const char* a, const char* b, size_t length) {
  size_t i = 0;
  // With length 11 one word covers bytes 0 to 7, then 8 + 8 exceeds 11 and the byte loop below
  // handles 8, 9 and 10. memcpy makes the word reads valid at any alignment.
  for (; i + 8 <= length; i += 8) {
    uint64_t x;
    uint64_t y;
    std::memcpy(&x, a + i, 8);
    std::memcpy(&y, b + i, 8);
    if (x != y) return false;
  }
  for (; i < length; ++i)
    if (a[i] != b[i]) return false;
  return true;
}

}  // namespace

ResObjManager::ResObjManager() = default;

ResObjManager::~ResObjManager() { ResObjManager::DestroyAll(); }

uint32_t ResObjManager::nowMs() {
  if (!Director::hasInstance()) return 0;
  const double ms = Director::getInstance()->getFrameTime() * 1000.0;
  // The negated test also turns NaN into 0. The upper bound lies just under 2^64, beyond which the
  // conversion to uint64_t would be undefined. A frame time of 4294967.5 s gives 4294967500 ms,
  // and the cast to 32 bits leaves 204.
  if (!(ms > 0) || ms >= 1.8e19) return 0;
  // The 32-bit stamp wraps about every 49.7 days; comparisons use signed
  // differences (atOrAfter).
  return static_cast<uint32_t>(static_cast<uint64_t>(ms));
}

// ---------------------------------------------------------------- requests

// Inline: AsyncLoad and AsyncPresent, in this file, are its only callers.
inline ResObj* ResObjManager::findOrCreate(const char* name, ResObj** out, uint8_t priority, int32_t param, bool flag,
                                    uint32_t* id) {
  if (out) *out = nullptr;
  *id = nextListenerId();
  if (!name || !*name) {
    log("ResObjManager: a resource was asked for without a name");
    return nullptr;
  }
  size_t length = 0;
  const uint32_t handle = hashStringMeasured(name, &length);
  ResObj* obj = GetByHandle(handle);
  if (obj) {
    // The hashing pass measured the name, so the usual case (the very same
    // text) is a length check and a memcmp.
    const bool same = obj->name_.length() == length && sameBytes(obj->GetName(), name, length);
    // Names that differ only in ASCII case are meant to share a handle and pass silently. Other
    // names meeting here are a hash collision, and the later one is served by the object of the
    // first.
    if (!same && !sameIgnoringAsciiCase(obj->GetName(), name))
      log("ResObjManager: \"%s\" and \"%s\" share the handle 0x%08X; both get the first", obj->GetName(), name,
          handle);
  } else {
    obj = Create(name, handle);
    if (!obj) {
      log("ResObjManager: no resource made for %s", name);
      return nullptr;
    }
    // Create normally registers the object itself; this adds one that is not in the table yet. If
    // another object owns the handle, AddResource refuses and the new object is deleted, since
    // nothing would own it.
    if (GetByHandle(handle) != obj && !AddResource(obj)) {
      delete obj;
      return nullptr;
    }
  }
  obj->priority_ = priority;
  obj->SetLoadArguments(param, flag);
  if (out) *out = obj;
  return obj;
}

uint32_t ResObjManager::AsyncLoad(const char* name, ResourceProtocol* user, ResObj** out, uint8_t priority,
                                  int32_t param, bool flag) {
  uint32_t id = 0;
  ResObj* obj = findOrCreate(name, out, priority, param, flag, &id);
  if (!obj) return 0;
  if (obj->state_ == Loaded || obj->state_ == Failed) {
    delayedCalls_.insert(id, DelayCallListner{user, obj});
    return id;
  }
  // Registered before the load is started, so a load that ends inside PrepareResAsync or Present
  // already finds this user. While the object is Loading or Presenting neither is called and the
  // user just joins.
  obj->AddLoadedListner(id, user);
  if (obj->state_ == Unloaded) {
    obj->PrepareResAsync();
  } else if (obj->state_ == Prepared) {
    obj->Present();
  }
  return id;
}

uint32_t ResObjManager::AsyncPresent(const Data& bytes, const char* name, ResourceProtocol* user, ResObj** out,
                                     uint8_t priority, int32_t param, bool flag) {
  uint32_t id = 0;
  ResObj* obj = findOrCreate(name, out, priority, param, flag, &id);
  if (!obj) return 0;
  if (obj->state_ == Loaded || obj->state_ == Failed) {
    delayedCalls_.insert(id, DelayCallListner{user, obj});
    return id;
  }
  obj->AddLoadedListner(id, user);
  if (obj->state_ != Unloaded) return id;  // the load under way serves this user too
  const size_t size = bytes.getSize();
  if (size > 0xFFFFFFFEu) {
    log("ResObjManager::AsyncPresent: %s is too large", name);
    return id;
  }
  // Five bytes of input take six: copy[5] is the end mark while info.size stays 5. Because of the
  // extra byte, empty input never asks malloc for zero bytes.
  auto* copy = static_cast<uint8_t*>(std::malloc(size + 1));
  if (!copy) {
    log("ResObjManager::AsyncPresent: out of memory for %s", name);
    return id;
  }
  if (size) std::memcpy(copy, bytes.getBytes(), size);
  copy[size] = 0;
  obj->state_ = Loading;
  ResLoadInfo info;
  info.result = ResResultOk;
  info.data = copy;
  info.size = static_cast<uint32_t>(size);
  obj->_OnAsyncPrepareFinish(0, info);
  std::free(info.data);  // left when the object kept no buffer
  return id;
}

void ResObjManager::CancelAsyncLoad(ResObj* res, uint32_t id) {
  if (!res) return;
  // An id sits in one of three places: the calls waiting for the next update, the batch being
  // delivered, or the object's own listeners. They are tried in that order and the first hit ends
  // the search.
  if (delayedCalls_.erase(id)) return;
  if (deliveringCalls_) {
    for (auto& entry : *deliveringCalls_) {
      if (entry.first != id) continue;
      // Blanked, not erased, because DeliverDelayedCalls is walking this batch by index.
      entry.second.user = nullptr;
      return;
    }
  }
  res->RemoveLoadedListner(id);
}

// ---------------------------------------------------------------- the registry

ResObj* ResObjManager::GetByHandle(uint32_t handle) const {
  ResObj* const* found = registry_.find(handle);
  return found ? *found : nullptr;
}

ResObj* ResObjManager::GetByName(const char* name) const {
  if (!name) return nullptr;
  return GetByHandle(hashString(name, 0));
}

bool ResObjManager::AddResource(ResObj* obj) {
  if (!obj) return false;
  if (ResObj* const* registered = registry_.find(obj->handle_)) {
    if (*registered != obj) {
      // Replacing would leak the registered object and hand its queued
      // releases and its holders' lookups to the newcomer.
      log("ResObjManager::AddResource: handle 0x%08X of %s belongs to %s; refused", obj->handle_, obj->GetName(),
          (*registered)->GetName());
      return false;
    }
  } else {
    registry_.insert(obj->handle_, obj);
  }
  obj->manager_ = this;
  return true;
}

void ResObjManager::Remove(uint32_t handle) {
  ResObj* const* found = registry_.find(handle);
  if (!found) return;
  // Copied out first because `found` points into the table, which erase changes. The handle is
  // free before retire runs, so a request made during the unload builds a new object instead of
  // finding this one.
  ResObj* obj = *found;
  registry_.erase(handle);
  retire(obj);
}

void ResObjManager::Remove(const char* name) {
  if (name) Remove(hashString(name, 0));
}

bool ResObjManager::Reload(const char* name) {
  ResObj* obj = GetByName(name);
  return obj ? obj->Reload() : false;
}

// Takes an object already out of the registry. Delayed calls of a held or busy object stay queued,
// since their users still wait for them; an object that goes at once loses them in destroy.
void ResObjManager::retire(ResObj* obj) {
  errorSet_.erase(obj);
  if (obj->refCount_ > 0 || obj->busy_ > 0) {
    // Its holders keep a valid object; the next request builds a fresh
    // one, so this one must not keep reading the same file under the same
    // key.
    obj->detached_ = true;
    obj->releaseTicket_ = 0;
    obj->timedReleaseQueued_ = false;
    if (obj->state_ == Loading || obj->state_ == Presenting) obj->Unload();
    detached_.push_back(obj);
    return;
  }
  destroy(obj);
}

// The object must already be out of the registry and out of detached_. forget comes first, so that
// no waiting call still names the object once it is deleted.
void ResObjManager::destroy(ResObj* obj) {
  forget(obj);
  obj->Unload();
  delete obj;
}

void ResObjManager::forget(ResObj* obj) {
  errorSet_.erase(obj);
  for (auto it = delayedCalls_.begin(); it != delayedCalls_.end();) {
    if (it->second.resource == obj) {
      it = delayedCalls_.erase(it);
    } else {
      ++it;
    }
  }
  if (deliveringCalls_) {
    for (auto& entry : *deliveringCalls_)
      if (entry.second.resource == obj) entry.second = DelayCallListner{};
  }
}

void ResObjManager::onDetachedUnheld(ResObj* obj) {
  if (obj->busy_ > 0) return;  // swept once its callbacks return
  auto found = std::find(detached_.begin(), detached_.end(), obj);
  if (found != detached_.end()) detached_.erase(found);
  destroy(obj);
}

void ResObjManager::sweepDetached() {
  // After an erase the next object slides into slot i, so i advances only past objects that stay.
  // The size is read anew each round because destroy may change the list.
  for (size_t i = 0; i < detached_.size();) {
    ResObj* obj = detached_[i];
    if (obj->refCount_ == 0 && obj->busy_ == 0) {
      detached_.erase(detached_.begin() + static_cast<ptrdiff_t>(i));
      destroy(obj);
    } else {
      ++i;
    }
  }
}

void ResObjManager::DestroyAll() {
  delayedCalls_.clear();
  if (deliveringCalls_)
    for (auto& entry : *deliveringCalls_) entry.second = DelayCallListner{};
  // The objects are collected and the containers emptied before the first Unload, so code reached
  // from an unload finds an empty registry and cannot get at an object about to be deleted.
  std::vector<ResObj*> all;
  all.reserve(registry_.size() + detached_.size());
  registry_.forEach([&all](uint32_t, ResObj* obj) { all.push_back(obj); });
  all.insert(all.end(), detached_.begin(), detached_.end());
  registry_.clear();
  detached_.clear();
  errorSet_.clear();
  fastQueue_.clear();
  timedQueue_.clear();
  uint32_t held = 0;
  for (ResObj* obj : all) {
    obj->Unload();
    if (obj->refCount_ > 0 || obj->busy_ > 0) {
      // Deleting it would leave its holders with a dangling pointer; it
      // goes with its last release instead.
      obj->manager_ = nullptr;
      obj->orphaned_ = true;
      obj->detached_ = false;
      obj->releaseTicket_ = 0;
      obj->timedReleaseQueued_ = false;
      if (obj->refCount_ > 0) ++held;
    } else {
      delete obj;
    }
  }
  if (held) log("ResObjManager::DestroyAll: %u resources still held; each goes with its last release", held);
}

// Each queue is swapped out before it is walked, so releases queued by an unload go to the live
// vector and leave the loop undisturbed. The timed queue is taken after the fast one has run and
// so includes timed releases queued by it.
void ResObjManager::RecycleRes() {
  std::vector<ReleaseEntry> fast;
  fast.swap(fastQueue_);
  for (const ReleaseEntry& entry : fast) ReleaseEntryNow(entry);
  std::vector<ReleaseEntry> timed;
  timed.swap(timedQueue_);
  for (const ReleaseEntry& entry : timed) ReleaseEntryNow(entry);
  // The queues keep their storage: the next releases append without growing.
  if (fastQueue_.empty()) {
    fast.clear();
    fastQueue_.swap(fast);
  }
  if (timedQueue_.empty()) {
    timed.clear();
    timedQueue_.swap(timed);
  }
  errorSet_.clear();
  sweepDetached();
}

void ResObjManager::dumpRes() const {
  log("******************dump resource***************");
  registry_.forEach([](uint32_t, const ResObj* obj) { log("%s", obj->GetName()); });
}

// ---------------------------------------------------------------- releases

void ResObjManager::AddToFastReleaseQueue(ResObj* obj) {
  if (!obj) return;
  // A new ticket makes the object's earlier entries stale. Released with ticket 7, taken again and
  // released with ticket 9, the object is acted on only through the entry carrying 9. Zero is
  // skipped on wrap because it stands for no pending release.
  uint32_t ticket = ++releaseTickets_;
  if (ticket == 0) ticket = ++releaseTickets_;
  obj->releaseTicket_ = ticket;
  obj->timedReleaseQueued_ = false;
  fastQueue_.push_back(ReleaseEntry{0, obj->handle_, ticket});
}

void ResObjManager::AddToTimedReleaseQueue(ResObj* obj, uint32_t releaseAtMs) {
  if (!obj) return;
  uint32_t ticket = ++releaseTickets_;
  if (ticket == 0) ticket = ++releaseTickets_;
  obj->releaseTicket_ = ticket;
  obj->timedReleaseQueued_ = true;
  obj->releaseAt_ = releaseAtMs;
  timedQueue_.push_back(ReleaseEntry{releaseAtMs, obj->handle_, ticket});
}

ResObj* ResObjManager::ResolveRelease(const ReleaseEntry& entry) const {
  // Objects without a pending release carry ticket 0, so an entry with 0 would match any of them.
  if (entry.ticket == 0) return nullptr;
  ResObj* obj = GetByHandle(entry.handle);
  return obj && obj->releaseTicket_ == entry.ticket ? obj : nullptr;
}

bool ResObjManager::ReleaseEntryNow(const ReleaseEntry& entry) {
  ResObj* obj = ResolveRelease(entry);
  if (!obj) return false;
  // The ticket is used up even if the object turns out to be held; its next last release queues a
  // new entry.
  obj->releaseTicket_ = 0;
  obj->timedReleaseQueued_ = false;
  if (obj->refCount_ != 0) return false;  // taken again since
  ReleaseObject(obj);
  return true;
}

void ResObjManager::ReleaseObject(ResObj* obj) {
  const uint32_t handle = obj->handle_;
  {
    ResObj::BusyScope busy(obj);  // the kind's unload cannot destroy it under us
    if (!obj->embedded_) {
      obj->Unload();
    } else if (obj->state_ == Loaded) {
      obj->Depresent(false);
    }
  }
  // Compares the address only, as the object may be gone once the busy scope has ended. If the
  // unload already removed it, nothing is left to do.
  if (GetByHandle(handle) == obj) Remove(handle);
}

// ---------------------------------------------------------------- update

void ResObjManager::DeliverDelayedCalls() {
  if (delayedCalls_.empty()) return;
  // The batch's storage is kept between updates (a nested call finds it
  // taken and uses a fresh one).
  DelayedBatch batch;
  batch.swap(deliveryStorage_);
  batch.reserve(delayedCalls_.size());
  for (const auto& entry : delayedCalls_) batch.emplace_back(entry.first, entry.second);
  delayedCalls_.clear();  // calls registered from here on wait for the next update
  // Ids grow with every request: ascending ids are the order users asked in.
  std::sort(batch.begin(), batch.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  deliveringCalls_ = &batch;
  for (size_t i = 0; i < batch.size(); ++i) {
    ResourceProtocol* user = batch[i].second.user;
    ResObj* res = batch[i].second.resource;
    if (!user || !res) continue;  // cancelled, or its resource went
    batch[i].second.user = nullptr;
    bool failed;
    {
      ResObj::BusyScope busy(res);
      user->setResource(res, nullptr);
      // Read inside the busy scope, because a detached or orphaned object may go when the scope
      // ends. Only a failed object that is still registered may enter errorSet_, as validate
      // requires.
      failed = res->state_ == Failed && !res->detached_ && !res->orphaned_;
    }
    if (failed) errorSet_.insert(res);
  }
  deliveringCalls_ = nullptr;
  batch.clear();
  if (batch.capacity() > deliveryStorage_.capacity()) deliveryStorage_.swap(batch);
}

void ResObjManager::ProcessFastQueue() {
  if (fastQueue_.empty()) return;
  std::vector<ReleaseEntry> batch;
  batch.swap(fastQueue_);  // releases queued while these run wait for the next update
  for (const ReleaseEntry& entry : batch) ReleaseEntryNow(entry);
  if (fastQueue_.empty()) {
    batch.clear();
    fastQueue_.swap(batch);  // keeps the capacity
  }
}

void ResObjManager::UpdateTimedRelease(uint32_t now) {
  size_t walked = 0;
  // The walk ends at the first entry not yet due: with now at 1000 and entries at 990, 1200 and
  // 995, the last one waits behind 1200. The signed difference survives the wrap, so an entry at
  // 0xFFFFFFF0 is due when now is 0x10, 32 ms later.
  while (walked < timedQueue_.size() && atOrAfter(now, timedQueue_[walked].time)) {
    // A copy, because a release may append to timedQueue_ and move its storage while the entry is
    // in use.
    const ReleaseEntry entry = timedQueue_[walked];
    ++walked;
    ReleaseEntryNow(entry);
  }
  // A release may have led to RecycleRes or DestroyAll emptying the queue, so the count is limited
  // to what is left.
  walked = std::min(walked, timedQueue_.size());
  timedQueue_.erase(timedQueue_.begin(), timedQueue_.begin() + static_cast<ptrdiff_t>(walked));
}

void ResObjManager::update(float) {
  // Makes an update called from a user's callback a no-op. Calls are delivered before releases are
  // processed, so a user that retains its object in setResource saves it from a release due in the
  // same frame.
  if (updating_) return;
  updating_ = true;
  DeliverDelayedCalls();
  ProcessFastQueue();
  UpdateTimedRelease(nowMs());
  sweepDetached();
  updating_ = false;
}

// ---------------------------------------------------------------- checks

std::string ResObjManager::validate() const {
  if (updating_ || deliveringCalls_) return "update in progress";
  std::vector<std::pair<uint32_t, const ResObj*>> registered;
  registry_.forEach([&registered](uint32_t handle, const ResObj* obj) { registered.emplace_back(handle, obj); });
  for (const auto& entry : registered) {
    // Plain names, not a structured binding: clang refuses to capture those.
    const uint32_t handle = entry.first;
    const ResObj* obj = entry.second;
    if (!obj) return "null object registered";
    const std::string name = obj->GetName();
    if (obj->handle_ != handle) return name + ": registered under another handle";
    if (obj->manager_ != this) return name + ": belongs to another registry";
    if (obj->detached_ || obj->orphaned_) return name + ": registered while detached";
    std::string problem = obj->validate();
    if (!problem.empty()) return problem;
    // A live ticket must have its entry in the queue the flag names. The reverse is not checked,
    // as entries left over from older tickets are normal.
    if (obj->releaseTicket_ != 0) {
      const auto& queue = obj->timedReleaseQueued_ ? timedQueue_ : fastQueue_;
      auto entry = std::find_if(queue.begin(), queue.end(), [&](const ReleaseEntry& e) {
        return e.handle == handle && e.ticket == obj->releaseTicket_;
      });
      if (entry == queue.end()) return name + ": release ticket without its queue entry";
      if (obj->timedReleaseQueued_ && entry->time != obj->releaseAt_) return name + ": timed entry off its releaseAt";
    }
  }
  for (const ResObj* obj : detached_) {
    if (!obj->detached_) return std::string(obj->GetName()) + ": in the detached list unmarked";
    if (GetByHandle(obj->handle_) == obj) return std::string(obj->GetName()) + ": detached yet registered";
    if (obj->refCount_ <= 0 && obj->busy_ == 0) return std::string(obj->GetName()) + ": detached and unheld";
  }
  for (const ResObj* obj : errorSet_)
    if (GetByHandle(obj->handle_) != obj) return "error set names an unregistered object";
  for (const auto& [id, call] : delayedCalls_) {
    if (id == 0) return "delayed call with id 0";
    const ResObj* obj = call.resource;
    const bool known = obj && (GetByHandle(obj->handle_) == obj ||
                               std::find(detached_.begin(), detached_.end(), obj) != detached_.end());
    if (!known) return "delayed call for an unknown object";
  }
  return {};
}

}  // namespace kiln
