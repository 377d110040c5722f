/*
 * Loads a text file's bytes into a resource and records what its users are told, so tests can
 * compare both. Bytes arrive through PrepareResSync or a hand-made completion, PresentImpl copies
 * them into text, and setResource logs state and text at the moment of the call. A holder asks the
 * registry on construction, then cancels and releases on destruction.
 */
#include "registries/TextResource.h"

#include <cstdlib>
#include <cstring>
#include <set>

#include <gtest/gtest.h>

#include "resource/ResService.h"

namespace kiln::test {

int TextRes::live = 0;

TextRes::TextRes(const char* name, uint32_t handle, TextResManager* manager) : ResObj(name, handle, manager) {
  ++live;
  SetAsyncPresent(manager && manager->asyncPresent);
}

TextRes::~TextRes() { --live; }

void TextRes::PrepareResSync() {
  if (GetState() != Unloaded) return;
  uint32_t size = 0;
  uint8_t* bytes = ResService::getInstance()->getFileDataFromFileSytem(GetName(), &size, false);
  if (!bytes) {
    SetState(Failed);
    return;
  }
  SetBuffer(bytes, size, true);
  SetState(Prepared);
}

void TextRes::PresentImpl() {
  text.assign(reinterpret_cast<const char*>(GetData() ? GetData() : reinterpret_cast<const uint8_t*>("")), GetSize());
  ++presents;
}

void TextRes::DepresentImpl() {
  text.clear();
  ++depresents;
}

void TextRes::PresentImplAsync() {}  // stays Presenting until finishPresent

void TextRes::AbortPresentImpl() { ++aborts; }

void TextRes::finishPresent() {
  // Finishing twice, or after the state has moved on, does nothing, so presents isn't counted
  // again.
  if (GetState() != Presenting) return;
  PresentImpl();
  // Set before notifying, because users record GetState() during the call.
  SetState(Loaded);
  NotifyLoadFinish();
}

void TextRes::deliver(uint32_t requestId, int32_t result, const std::string& bytes) {
  ResLoadInfo info;
  info.result = result;
  // One extra byte holds a terminating zero that size leaves out: "alpha" allocates 6 bytes and
  // reports 5.
  info.data = static_cast<uint8_t*>(std::malloc(bytes.size() + 1));
  std::memcpy(info.data, bytes.data(), bytes.size());
  info.data[bytes.size()] = 0;
  info.size = static_cast<uint32_t>(bytes.size());
  OperationCompleted(requestId, info);
  std::free(info.data);
}

ResObj* TextResManager::Create(const char* name, uint32_t handle) {
  auto* res = new TextRes(name, handle, this);
  // A refused object is deleted here, which also takes live back down; creates counts only
  // accepted ones.
  if (!AddResource(res)) {
    delete res;
    return nullptr;
  }
  ++creates;
  return res;
}

namespace {
// Users destroyed so far, by address: a call that reaches one is a fault
// of the registry (checked before any member is touched).
std::set<const void*>& destroyedUsers() {
  static std::set<const void*> users;
  return users;
}
}  // namespace

TestUser::TestUser(std::string name, std::vector<Call>* calls) : name_(std::move(name)), calls_(calls) {
  // A new user can reuse a destroyed one's address; without the erase its valid calls would be
  // reported as faults.
  destroyedUsers().erase(this);
}

TestUser::~TestUser() { destroyedUsers().insert(this); }

void TestUser::setResource(ResObj* res, void* extra) {
  if (destroyedUsers().count(this)) {
    ADD_FAILURE() << "setResource reached a destroyed user";
    return;
  }
  auto* text = static_cast<TextRes*>(res);
  calls_->push_back({name_, res, res->GetState(), text->text, extra == nullptr});
  if (onSet) onSet(res);
}

TextHolder::TextHolder(TextResManager& registry, const char* path, std::string name, std::vector<Call>* calls)
    : TestUser(std::move(name), calls) {
  id_ = registry.AsyncLoad(path, this, &res_);
  if (res_) res_->retain();
}

TextHolder::~TextHolder() {
  if (!res_) return;
  // Cancel comes before release, since the release may destroy the object that res_ points to.
  if (ResObjManager* registry = res_->GetManager()) registry->CancelAsyncLoad(res_, id_);
  res_->release();
}

}  // namespace kiln::test
