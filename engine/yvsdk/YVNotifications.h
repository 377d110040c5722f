/*
 * Gives each answer of the voice service a plain struct with its command id fixed at construction.
 * YVTool::decode fills one from a packet, and the tool queues it as a YVMessage pointer and picks
 * listeners by the command. The kCommand constant ties a struct to its id, so code that knows the
 * type needs no separate number.
 */
#pragma once
// The kit's typed notifications, one struct per kind the service answers
// with, and the listener interface for each kind.
#include <cstdint>
#include <string>

#include "engine/yvsdk/YvImCommands.h"

namespace YVSDK {

// Also used bare for commands without a struct of their own. The virtual destructor matters
// because the queue deletes derived messages through this type.
struct YVMessage {
  explicit YVMessage(uint32_t id) : command(id) {}
  virtual ~YVMessage() = default;
  const uint32_t command;
};

struct LoginResponse : YVMessage {
  static constexpr uint32_t kCommand = kNotifyLogin;
  LoginResponse() : YVMessage(kCommand) {}
  int32_t result = 0;  // 0 = success
  std::string msg;
  std::string userId;
};

struct ReconnectionNotify : YVMessage {
  static constexpr uint32_t kCommand = kNotifyReconnect;
  ReconnectionNotify() : YVMessage(kCommand) {}
  // A number here, while LoginResponse carries the user id as text.
  uint32_t userId = 0;
};

struct RecordStopNotify : YVMessage {
  static constexpr uint32_t kCommand = kNotifyRecordStop;
  RecordStopNotify() : YVMessage(kCommand) {}
  uint32_t time = 0;
  std::string path;
  std::string ext;
};

struct RecordFinishPlayNotify : YVMessage {
  static constexpr uint32_t kCommand = kNotifyFinishPlay;
  RecordFinishPlayNotify() : YVMessage(kCommand) {}
  int32_t result = 0;
  std::string describe;
  std::string ext;
};

struct UpLoadFileResponse : YVMessage {
  static constexpr uint32_t kCommand = kNotifyUpLoad;
  UpLoadFileResponse() : YVMessage(kCommand) {}
  int32_t result = 0;
  std::string msg;
  std::string fileUrl;
  uint32_t percent = 0;
};

struct DownLoadFileResponse : YVMessage {
  static constexpr uint32_t kCommand = kNotifyDownLoad;
  DownLoadFileResponse() : YVMessage(kCommand) {}
  int32_t result = 0;
  std::string msg;
  std::string fileName;
  uint32_t percent = 0;
};

struct RecordVoiceNotify : YVMessage {
  static constexpr uint32_t kCommand = kNotifyRecordVoice;
  RecordVoiceNotify() : YVMessage(kCommand) {}
  std::string text;
};

struct SpeechStopNotify : YVMessage {
  static constexpr uint32_t kCommand = kNotifyRecognition;
  SpeechStopNotify() : YVMessage(kCommand) {}
  int32_t result = 0;
  std::string msg;
  std::string text;
};

// A listener of one kind; a class listens to several by deriving from each.
template <class M>
class YVListener {
 public:
  // Virtual, so a listener deleted through this interface is destroyed completely.
  virtual ~YVListener() = default;
  virtual void onNotify(const M& message) = 0;
};

}  // namespace YVSDK
