/*
 * Drives an asset from reading its bytes to building its content and letting it go again.
 * PrepareResAsync asks ResService for the bytes, the report returns through OperationCompleted,
 * and Present hands the buffered bytes to the kind's hooks before the waiting users are called.
 * Unload undoes this from whatever state it finds. When the last reference goes, the object
 * normally queues with its manager instead of destroying itself. Callbacks may change the
 * listeners or drop references in mid-round, which busy_ and the delivering_ chain keep track of.
 */
#include "resource/ResObj.h"

#include <cstdlib>
#include <cstring>
#include <utility>

#include "engine/core/Log.h"
#include "resource/ResObjManager.h"
#include "resource/ResService.h"
#include "resource/ResourceProtocol.h"

namespace kiln {
namespace {

// "在错误的状态调用!" as the GBK bytes the log has always carried.
constexpr const char* kWrongStateLine = "ResObj::_OnAsyncPrepareFinish \xD4\xDA\xB4\xED\xCE\xF3\xB5\xC4\xD7\xB4\xCC\xAC\xB5\xF7\xD3\xC3!";

uint32_t nextPowerOfTwo(uint32_t n) {
  // Gives 1 for 0, 8 for 5 and 8 for 8. The shift stops at 0x80000000, because one more would turn
  // p into 0 and the loop would never end; a larger n comes back unrounded.
  uint32_t p = 1;
  while (p < n && p != 0x80000000u) p <<= 1;
  return p < n ? n : p;
}

}  // namespace

ResObj::ResObj(const char* name, uint32_t handle, ResObjManager* manager)
    : handle_(handle),
      manager_(manager),
      delayReleaseTime_(manager ? manager->GetDefaultDelayReleaseTime() : ResObjManager::kDefaultDelayReleaseTime),
      name_(name ? name : "") {}

ResObj::~ResObj() {
  // Virtual calls made from a destructor reach only the base versions, so DepresentImpl and
  // AbortPresentImpl do nothing here; a kind's content must be dropped before destruction starts.
  AbortPendingRequest();
  ResObj::Unload();
  FreeBuffer();
}

void ResObj::OperationCompleted(uint32_t requestId, ResLoadInfo& info) { _OnAsyncPrepareFinish(requestId, info); }

void ResObj::AbortPendingRequest() {
  if (pendingRequest_ == 0) return;
  const uint32_t request = pendingRequest_;
  // Cleared before the service is called, so a nested call finds nothing left to abort.
  pendingRequest_ = 0;
  if (ResService::hasInstance()) ResService::getInstance()->AbortAsyncLoad(handle_, request);
}

// ---------------------------------------------------------------- loading

void ResObj::PrepareResAsync() {
  if (state_ != Unloaded || embedded_) return;
  if (detached_ || orphaned_) {
    // A fresh object under the same handle may be reading the same file;
    // this one no longer loads.
    log("ResObj::PrepareResAsync: %s is no longer registered", GetName());
    return;
  }
  // Set before the request goes out, since _OnAsyncPrepareFinish turns away a report in any state
  // but Loading.
  state_ = Loading;
  pendingRequest_ = ResService::getInstance()->RequestAsyncLoad(GetName(), handle_, this, priority_, false,
                                                               ResLocalFile, std::string());
}

void ResObj::SyncLoad() {
  if (pendingRequest_ != 0 || state_ == Loading) {
    AbortPendingRequest();
    state_ = Unloaded;
  }
  PrepareResSync();
  // Prepared only if the kind's PrepareResSync set it; otherwise nobody is notified here.
  if (state_ == Prepared) {
    asyncPresent_ = false;
    Present();
  }
}

void ResObj::_OnAsyncPrepareFinish(uint32_t requestId, ResLoadInfo& info) {
  BusyScope busy(this);
  // Cleared before users run, so an Unload from a callback does not abort a request that has
  // already finished.
  if (requestId == pendingRequest_) pendingRequest_ = 0;
  if (state_ != Loading) {
    log("%s", kWrongStateLine);
    return;
  }
  if (info.result != ResResultOk) {
    // Waiting users are told of a failure too and have to look at the state. The bytes stay in
    // info for the service to free.
    state_ = Failed;
    log("load error: %s", GetName());
    NotifyLoadFinish();
    return;
  }
  uint32_t size = 0;
  uint8_t* bytes = info.takeData(&size);
  // An empty file counts as a successful read: the object becomes Prepared with a null buffer,
  // which the kind's hooks must accept.
  if (size < 1) {
    std::free(bytes);
    bytes = nullptr;
    size = 0;
  }
  SetBuffer(bytes, size, true);
  growPowerOfTwo_ = false;
  state_ = Prepared;
  Present();
}

void ResObj::Present() {
  if (state_ != Prepared) return;
  if (asyncPresent_) {
    PresentImplAsync();
    // The hook reports that it finished at once by clearing asyncPresent_. If the flag is still
    // set, the state becomes Presenting, unless the hook has already moved it on, and users wait
    // for the kind's own NotifyLoadFinish.
    if (asyncPresent_) {
      if (state_ == Prepared) state_ = Presenting;
      return;
    }
    // The kind finished on the spot.
    if (state_ != Prepared) return;
  } else {
    PresentImpl();
  }
  state_ = Loaded;
  NotifyLoadFinish();
}

void ResObj::Depresent(bool) {
  if (state_ != Loaded) return;
  // Runs while the state is still Loaded and the bytes are still there, so the hook may use both.
  DepresentImpl();
  FreeBuffer();
  state_ = Unloaded;
}

void ResObj::Unload() {
  // Waiting users are dropped without a call. A round already being delivered holds its own list
  // and carries on.
  listeners_.clear();
  switch (state_) {
    case Unloaded:
    case Failed:
      break;
    case Loading:
      AbortPendingRequest();
      break;
    case Presenting:
      // Comes before FreeBuffer, so the bytes outlive the build that is being stopped.
      AbortPresentImpl();
      break;
    case Loaded:
      Depresent(true);
      break;
    case Prepared:
      break;
  }
  // A read still outstanding in another state (SyncLoad's kinds) goes too.
  AbortPendingRequest();
  FreeBuffer();
  state_ = Unloaded;
}

bool ResObj::Reload() {
  Unload();
  PrepareResAsync();
  return true;
}

void ResObj::SetAsEmbeded(const void* bytes, uint32_t length) {
  // This frees the current buffer, so the bytes passed in must not point into it.
  Unload();
  embedded_ = true;
  if (bytes && length) AppendBytes(bytes, length);
  state_ = Prepared;
}

void ResObj::SetAsEmbededByFlag() {
  // Frees any buffer already set, so the kind fills its buffer after this call.
  Unload();
  embedded_ = true;
  state_ = Prepared;
}

// ---------------------------------------------------------------- users

void ResObj::NotifyLoadFinish() {
  BusyScope busy(this);
  ListenerMap batch = std::move(listeners_);
  listeners_.clear();
  // Lives on the stack and links to the round around it, so removal can reach every list in
  // progress.
  Delivery delivery{&batch, delivering_};
  delivering_ = &delivery;
  for (size_t i = 0; i < batch.size(); ++i) {
    ResourceProtocol* user = batch[i].second;
    if (!user) continue;  // cancelled during the round
    // Emptied before the call, so HasLoadedListner is already false for this user unless it
    // registers again.
    batch[i].second = nullptr;
    user->setResource(this, nullptr);
  }
  delivering_ = delivery.outer;
}

void ResObj::AddLoadedListner(uint32_t id, ResourceProtocol* user) {
  auto found = listeners_.find(id);
  if (found != listeners_.end()) {
    // A second registration under the same id replaces the user, who is then called once.
    found->second = user;
    return;
  }
  listeners_.insert({id, user});
}

void ResObj::RemoveLoadedListner(uint32_t id) {
  if (listeners_.erase(id)) return;
  for (Delivery* d = delivering_; d; d = d->outer) {
    auto found = d->users->find(id);
    if (found != d->users->end()) {
      // Nulled, not erased, because NotifyLoadFinish walks by index: with users 3, 7 and 9,
      // erasing 3 while it is being called would move 9 into the slot after next and skip 7.
      found->second = nullptr;
      return;
    }
  }
}

bool ResObj::HasLoadedListner(uint32_t id) const {
  if (listeners_.contains(id)) return true;
  for (const Delivery* d = delivering_; d; d = d->outer) {
    auto found = d->users->find(id);
    if (found != d->users->end() && found->second) return true;
  }
  return false;
}

// ---------------------------------------------------------------- references

void ResObj::release() {
  if (refCount_ == 0) {
    log("Error occur, a obj reference already zero try release!");
    return;
  }
  if (--refCount_ == 0) OnRefCountZero();
}

void ResObj::OnRefCountZero() {
  if (orphaned_) {
    // Its registry is gone; nothing else will ever destroy it.
    if (busy_ == 0) {
      // No member may be touched after this. With busy_ above zero, a BusyScope still on the stack
      // would write to freed memory.
      delete this;
    } else {
      log("ResObj: %s released during its own callbacks after its registry went; left undestroyed", GetName());
    }
    return;
  }
  if (!manager_) return;
  if (detached_) {
    manager_->onDetachedUnheld(this);
    return;
  }
  if (state_ == Loaded) {
    // With the clock at 1000 and a delay of 500, two releases in the same millisecond both give
    // 1500; the second is moved to 1500 plus kReleaseAtStep.
    uint32_t at = ResObjManager::nowMs() + delayReleaseTime_;
    // Entries of one object stay strictly ordered, so the newest is the
    // one whose time matches releaseAt.
    if (timedReleaseQueued_ && ResObjManager::atOrAfter(releaseAt_, at)) at = releaseAt_ + ResObjManager::kReleaseAtStep;
    releaseAt_ = at;
    manager_->AddToTimedReleaseQueue(this, at);
  } else {
    // Only Loaded objects get the delay; in any other state there is no finished content to keep
    // for a next user.
    manager_->AddToFastReleaseQueue(this);
  }
}

// ---------------------------------------------------------------- bytes

void ResObj::AppendBytes(const void* bytes, uint32_t length) {
  if (!bytes || length == 0) return;
  if (notOwned_) {
    // Never write into a borrowed buffer: copy it out first.
    uint8_t* copy = static_cast<uint8_t*>(std::malloc(size_ + 1));
    if (!copy) return;
    if (size_) std::memcpy(copy, data_, size_);
    data_ = copy;
    // Equal to size_, so the append below has to reallocate: 10 borrowed bytes plus 4 need 14,
    // which is above 10.
    capacity_ = size_;
    notOwned_ = false;
  }
  // Summed in 64 bits, as a 32-bit sum could wrap to a small number, pass the capacity check and
  // let memcpy overrun the buffer.
  const uint64_t needed = static_cast<uint64_t>(size_) + length;
  if (needed > 0xFFFFFFFEu) {
    log("ResObj::AppendBytes: %s would exceed 4 GiB; bytes dropped", GetName());
    return;
  }
  if (needed > capacity_) {
    const uint32_t target = static_cast<uint32_t>(needed);
    const uint32_t capacity = growPowerOfTwo_ ? nextPowerOfTwo(target) : target;
    // One byte more for a terminating zero, as the service's buffers have.
    uint8_t* grown = static_cast<uint8_t*>(std::realloc(data_, static_cast<size_t>(capacity) + 1));
    // A failed realloc leaves the old block valid, so the object keeps its earlier bytes.
    if (!grown) {
      log("ResObj::AppendBytes: out of memory for %s", GetName());
      return;
    }
    data_ = grown;
    capacity_ = capacity;
  }
  std::memcpy(data_ + size_, bytes, length);
  size_ = static_cast<uint32_t>(needed);
  data_[size_] = 0;
}

void ResObj::SetBuffer(uint8_t* bytes, uint32_t size, bool owned) {
  // Frees an owned buffer first, so bytes must not be that same buffer. An owned one must come
  // from malloc, since it is later passed to free or realloc.
  FreeBuffer();
  data_ = bytes;
  size_ = bytes ? size : 0;
  capacity_ = size_;
  readPos_ = 0;
  notOwned_ = bytes && !owned;
}

void ResObj::FreeBuffer() {
  if (data_ && !notOwned_) std::free(data_);
  // Resetting every field makes a repeated call harmless, as happens in the destructor after
  // Unload.
  data_ = nullptr;
  size_ = 0;
  capacity_ = 0;
  readPos_ = 0;
  notOwned_ = false;
}

// ---------------------------------------------------------------- checks

std::string ResObj::validate() const {
  // Returns the first broken rule only. Meant to be called between callbacks, since busy_ and
  // delivering_ are rightly set during one.
  if (!listeners_.validate()) return std::string(GetName()) + ": listeners out of order";
  if (refCount_ < 0) return std::string(GetName()) + ": negative reference count";
  if (state_ < Unloaded || state_ > Failed) return std::string(GetName()) + ": state out of range";
  if (state_ == Loading && pendingRequest_ == 0) return std::string(GetName()) + ": loading without a request";
  if (size_ > capacity_) return std::string(GetName()) + ": size above capacity";
  if (readPos_ > size_) return std::string(GetName()) + ": read position past the bytes";
  if (!data_ && size_ != 0) return std::string(GetName()) + ": size without bytes";
  if (busy_ != 0) return std::string(GetName()) + ": busy outside a callback";
  if (delivering_) return std::string(GetName()) + ": delivering outside a callback";
  if (timedReleaseQueued_ && releaseTicket_ == 0) return std::string(GetName()) + ": timed release without a ticket";
  return {};
}

}  // namespace kiln
