#pragma once
// A small resource kind for the tests: a text file's contents. It can
// present synchronously (the default) or stay Presenting until the test
// finishes it, and it counts what happens to it.
#include <functional>
#include <string>
#include <vector>

#include "resource/ResObj.h"
#include "resource/ResObjManager.h"
#include "resource/ResourceProtocol.h"

namespace kiln::test {

class TextResManager;

class TextRes : public ResObj {
 public:
  TextRes(const char* name, uint32_t handle, TextResManager* manager);
  ~TextRes() override;

  void PrepareResSync() override;
  void PresentImpl() override;
  void DepresentImpl() override;
  void PresentImplAsync() override;
  void AbortPresentImpl() override;

  // Ends an asynchronous present: Loaded, users called.
  void finishPresent();
  // A completion delivered by hand, as the service would.
  void deliver(uint32_t requestId, int32_t result, const std::string& bytes);

  std::string text;
  int presents = 0;
  int depresents = 0;
  int aborts = 0;

  static int live;  // objects alive right now
};

class TextResManager : public ResObjManager {
 public:
  ResObj* Create(const char* name, uint32_t handle) override;

  TextRes* get(const char* name) const { return static_cast<TextRes*>(GetByName(name)); }

  bool asyncPresent = false;  // objects made from now on present asynchronously
  int creates = 0;
};

// One setResource call as a user saw it.
struct Call {
  std::string user;
  ResObj* res;
  ResState state;
  std::string text;
  bool extraWasNull;
};

class TestUser : public ResourceProtocol {
 public:
  TestUser(std::string name, std::vector<Call>* calls);
  virtual ~TestUser();
  void setResource(ResObj* res, void* extra) override;
  const std::string& name() const { return name_; }

  std::function<void(ResObj*)> onSet;  // runs after the call is recorded

 private:
  std::string name_;
  std::vector<Call>* calls_;
};

// What a sprite node keeps: asks in its constructor and takes a
// reference; cancels and releases in its destructor. The cancel goes to the
// object's own registry, which is null once the registry is gone.
class TextHolder : public TestUser {
 public:
  TextHolder(TextResManager& registry, const char* path, std::string name, std::vector<Call>* calls);
  ~TextHolder() override;
  TextHolder(const TextHolder&) = delete;
  TextHolder& operator=(const TextHolder&) = delete;

  TextRes* res() const { return static_cast<TextRes*>(res_); }
  uint32_t id() const { return id_; }

 private:
  ResObj* res_ = nullptr;
  uint32_t id_ = 0;
};

}  // namespace kiln::test
