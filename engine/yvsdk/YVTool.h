#pragma once
// Stand-in for the voice service's native front object. Operations become
// commands for the library (YVIM_SendCmd); the library's answers arrive on its
// own thread, are decoded into typed notifications and queued under a mutex;
// dispatchMsg, on the main thread, takes at most one per call and hands it
// to every listener registered for its kind.
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/yvsdk/YVNotifications.h"
#include "engine/yvsdk/YvImSdk.h"

namespace YVSDK {

class YVTool {
 public:
  static YVTool* getInstance();
  static bool hasInstance();
  // Stops the library (its answering thread is joined), then frees the kit.
  static void destroyInstance();

  // Starts the library with the kit's message callback; logs "YVIM_Init:
  // Success." or "YVIM_Init: Fail.". Once it succeeded, later calls keep the
  // first and return true.
  bool initSDK(uint32_t appId, const std::string& path, bool test, bool oversea);
  bool isInit() const { return inited_; }

  // Each returns false when refused: "YVSDK not Init." before a successful
  // init; a start while a recording or playback runs logs "isRecording" or
  // "isPlaying"; or the library refused the command.
  bool cpLogin(const std::string& nickname, const std::string& uid);
  bool cpLogout();
  bool setRecord(uint32_t seconds, bool flag);
  bool startRecord(const std::string& path, uint32_t mode, const std::string& extra);
  bool stopRecord();
  bool playRecord(const std::string& url, const std::string& path, const std::string& extra);
  bool stopPlay();
  bool upLoadFile(const std::string& path, const std::string& fileId);
  bool downLoadFile(const std::string& url, const std::string& path, const std::string& fileId);
  // Under way from an accepted start until its end notification is dispatched.
  bool isRecording() const { return recording_; }
  bool isPlaying() const { return playing_; }

  // Main thread, once per frame.
  void dispatchMsg(float dt);

  // Main thread. Any number of listeners per kind; a listener may be removed
  // (or added) from inside any listener's call: a removed one is not called
  // again, one added during a dispatch waits for the next notification.
  template <class M>
  void addListener(YVListener<M>* listener) {
    addSlot(M::kCommand, listener, [listener](const YVMessage& m) { listener->onNotify(static_cast<const M&>(m)); });
  }
  template <class M>
  void removeListener(YVListener<M>* listener) {
    removeSlot(M::kCommand, listener);
  }
  size_t listenerCount(uint32_t command) const;

  // Thread-safe: the messages of one call are queued together.
  void post(std::vector<std::unique_ptr<YVMessage>> messages);
  // The message callback given to YVIM_Init (the library's thread).
  static void onLibraryMessages(void* context, const yvmessage* messages, uint32_t count);
  // The notification for a library message; an unknown command gives a bare
  // YVMessage, which no listener takes.
  static std::unique_ptr<YVMessage> decode(uint32_t command, const yvpacket* packet);

  uint64_t dispatchCalls() const { return dispatchCalls_; }
  size_t pending();
  // The listener table holds no duplicate and no empty call.
  bool validate() const;

 private:
  struct Slot {
    uint64_t id;
    uint32_t command;
    const void* key;
    std::function<void(const YVMessage&)> call;
  };
  void addSlot(uint32_t command, const void* key, std::function<void(const YVMessage&)> call);
  void removeSlot(uint32_t command, const void* key);
  bool send(uint32_t command, yvpacket* packet);
  bool refusedBeforeInit() const;

  std::mutex mutex_;
  std::deque<std::unique_ptr<YVMessage>> queue_;
  std::vector<Slot> slots_;
  uint64_t nextSlotId_ = 1;
  uint64_t dispatchCalls_ = 0;
  bool inited_ = false;
  bool recording_ = false;
  bool playing_ = false;
};

}  // namespace YVSDK
