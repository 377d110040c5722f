/*
 * Sends voice commands to the library and brings its answers back to listeners. Each command is
 * refused until initSDK has succeeded; then it fills a packet and passes it on, and the outcome
 * comes later as a notification. onLibraryMessages decodes answers and queues them under a mutex,
 * and each dispatchMsg call takes one off and calls the listeners registered for its command. The
 * mutex guards only the queue, so listeners, flags and dispatchMsg belong on one thread.
 */
#include "engine/yvsdk/YVTool.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <algorithm>

#include "engine/core/Log.h"

using kiln::log;

namespace YVSDK {
namespace {
// Owned here: made by getInstance on first use, deleted by destroyInstance, after which
// getInstance makes a new one.
YVTool* g_tool = nullptr;

// Frees a packet when the command was sent (or refused).
struct Packet {
  Packet() : p(yvpacket_get_parser()) {}
  ~Packet() { yvpacket_free_parser(p); }
  // A copy would free the same packet twice.
  Packet(const Packet&) = delete;
  Packet& operator=(const Packet&) = delete;
  yvpacket* p;
};
}  // namespace

YVTool* YVTool::getInstance() {
  if (!g_tool) g_tool = new YVTool;
  return g_tool;
}

bool YVTool::hasInstance() { return g_tool != nullptr; }

void YVTool::destroyInstance() {
  if (!g_tool) return;
  // No answer may reach the kit once it is gone.
  if (g_tool->inited_) YVIM_Release();
  delete g_tool;
  g_tool = nullptr;
}

bool YVTool::initSDK(uint32_t appId, const std::string& path, bool test, bool oversea) {
  // A repeated call succeeds without looking at its arguments; after a failure init can be tried
  // again.
  if (inited_) return true;
  // The library keeps this as the context handed to onLibraryMessages, so the tool must live until
  // YVIM_Release.
  if (YVIM_Init(&YVTool::onLibraryMessages, this, appId, path.c_str(), test, oversea) == 0) {
    inited_ = true;
    log("YVIM_Init: Success.");
  } else {
    log("YVIM_Init: Fail.");
  }
  return inited_;
}

// True means the caller must stop; every command method asks this before it builds a packet.
bool YVTool::refusedBeforeInit() const {
  if (inited_) return false;
  log("YVSDK not Init.");
  return true;
}

// The module is derived from the command id, so callers pass only the id. True says the library
// took the command, not that the action has succeeded.
bool YVTool::send(uint32_t command, yvpacket* packet) {
  return YVIM_SendCmd(moduleOfCommand(command), command, packet) == 0;
}

bool YVTool::cpLogin(const std::string& nickname, const std::string& uid) {
  if (refusedBeforeInit()) return false;
  // Written by a JSON writer so that a quote or backslash in a name stays
  // inside its string; plain names give {"nickname":"..","uid":".."}.
  rapidjson::StringBuffer text;
  rapidjson::Writer<rapidjson::StringBuffer> w(text);
  w.StartObject();
  w.Key("nickname");
  // The explicit length keeps a zero byte in the name; the writer escapes it, so the finished text
  // can still be passed as a zero-terminated string.
  w.String(nickname.data(), static_cast<rapidjson::SizeType>(nickname.size()));
  w.Key("uid");
  w.String(uid.data(), static_cast<rapidjson::SizeType>(uid.size()));
  w.EndObject();
  Packet p;
  parser_set_text(p.p, text.GetString());
  return send(kCmdLogin, p.p);
}

bool YVTool::cpLogout() {
  if (refusedBeforeInit()) return false;
  Packet p;
  return send(kCmdLogout, p.p);
}

bool YVTool::setRecord(uint32_t seconds, bool flag) {
  if (refusedBeforeInit()) return false;
  Packet p;
  parser_set_uint32(p.p, "seconds", seconds);
  parser_set_bool(p.p, "flag", flag);
  return send(kCmdSetRecord, p.p);
}

bool YVTool::startRecord(const std::string& path, uint32_t mode, const std::string& extra) {
  if (refusedBeforeInit()) return false;
  // Recording and playback exclude each other, and a second start of either is refused too.
  if (recording_ || playing_) {
    log(recording_ ? "isRecording" : "isPlaying");
    return false;
  }
  Packet p;
  parser_set_string(p.p, "path", path.c_str());
  parser_set_uint32(p.p, "mode", mode);
  parser_set_string(p.p, "extra", extra.c_str());
  if (!send(kCmdStartRecord, p.p)) return false;
  // Set only once the command was accepted. An answer arriving during send waits in the queue, so
  // it cannot clear the flag before this point.
  recording_ = true;
  return true;
}

// Leaves recording_ set: a new recording or playback is refused until dispatchMsg handles the
// kNotifyRecordStop answer.
bool YVTool::stopRecord() {
  if (refusedBeforeInit()) return false;
  Packet p;
  return send(kCmdStopRecord, p.p);
}

bool YVTool::playRecord(const std::string& url, const std::string& path, const std::string& extra) {
  if (refusedBeforeInit()) return false;
  if (recording_ || playing_) {
    log(recording_ ? "isRecording" : "isPlaying");
    return false;
  }
  Packet p;
  parser_set_string(p.p, "url", url.c_str());
  parser_set_string(p.p, "path", path.c_str());
  parser_set_string(p.p, "extra", extra.c_str());
  if (!send(kCmdPlayRecord, p.p)) return false;
  playing_ = true;
  return true;
}

// As with stopRecord, playing_ falls only when kNotifyFinishPlay is dispatched, whether playback
// was stopped or ran out.
bool YVTool::stopPlay() {
  if (refusedBeforeInit()) return false;
  Packet p;
  return send(kCmdStopPlay, p.p);
}

bool YVTool::upLoadFile(const std::string& path, const std::string& fileId) {
  if (refusedBeforeInit()) return false;
  Packet p;
  parser_set_string(p.p, "path", path.c_str());
  parser_set_string(p.p, "fileId", fileId.c_str());
  return send(kCmdUpLoadFile, p.p);
}

bool YVTool::downLoadFile(const std::string& url, const std::string& path, const std::string& fileId) {
  if (refusedBeforeInit()) return false;
  Packet p;
  parser_set_string(p.p, "url", url.c_str());
  parser_set_string(p.p, "path", path.c_str());
  parser_set_string(p.p, "fileId", fileId.c_str());
  return send(kCmdDownLoadFile, p.p);
}

// Handles at most one message a call, so five queued messages take five calls. The count of calls
// includes those that find the queue empty.
void YVTool::dispatchMsg(float) {
  ++dispatchCalls_;
  std::unique_ptr<YVMessage> message;
  {
    // Held just for the pop. Listeners run unlocked, because one that calls pending() or triggers
    // an immediate answer would otherwise lock the same mutex again.
    std::lock_guard<std::mutex> lock(mutex_);
    if (queue_.empty()) return;
    message = std::move(queue_.front());
    queue_.pop_front();
  }
  // The flags fall before the listeners run, so a listener may start the next recording or
  // playback from its callback; they fall even when nobody listens.
  if (message->command == kNotifyRecordStop) recording_ = false;
  if (message->command == kNotifyFinishPlay) playing_ = false;

  // The ids of this round's listeners: a call may add or remove listeners.
  uint64_t fixed[8];
  // The first eight ids stay on the stack and later ones go here: with ten listeners, the ninth
  // and tenth are more[0] and more[1].
  std::vector<uint64_t> more;
  size_t count = 0;
  for (const Slot& s : slots_) {
    if (s.command != message->command) continue;
    if (count < 8) fixed[count] = s.id;
    else more.push_back(s.id);
    ++count;
  }
  if (count == 0) {
    log("CallBackFunc not find: 0x%x ", message->command);
    return;
  }
  for (size_t i = 0; i < count; ++i) {
    const uint64_t id = i < 8 ? fixed[i] : more[i - 8];
    // Looked up by id, since positions in slots_ shift when a call adds or removes listeners. One
    // added during the round is not among the ids and waits for the next message.
    auto it = std::find_if(slots_.begin(), slots_.end(), [id](const Slot& s) { return s.id == id; });
    if (it == slots_.end()) continue;  // removed by an earlier call of this round
    // Copied out, because the call may remove its own slot or make slots_ reallocate, which would
    // destroy the function while it runs.
    std::function<void(const YVMessage&)> call = it->call;
    call(*message);
  }
}

// A listener is known by command and key together; adding the same pair again keeps the first
// call. A pair removed and added again gets a new id, so the current round does not call it.
void YVTool::addSlot(uint32_t command, const void* key, std::function<void(const YVMessage&)> call) {
  for (const Slot& s : slots_)
    if (s.command == command && s.key == key) return;
  slots_.push_back({nextSlotId_++, command, key, std::move(call)});
}

void YVTool::removeSlot(uint32_t command, const void* key) {
  slots_.erase(std::remove_if(slots_.begin(), slots_.end(),
                              [&](const Slot& s) { return s.command == command && s.key == key; }),
               slots_.end());
}

size_t YVTool::listenerCount(uint32_t command) const {
  return static_cast<size_t>(
      std::count_if(slots_.begin(), slots_.end(), [command](const Slot& s) { return s.command == command; }));
}

void YVTool::post(std::vector<std::unique_ptr<YVMessage>> messages) {
  // One lock for the whole batch keeps its messages together and in order; null entries are
  // dropped.
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto& m : messages)
    if (m) queue_.push_back(std::move(m));
}

void YVTool::onLibraryMessages(void* context, const yvmessage* messages, uint32_t count) {
  auto* tool = static_cast<YVTool*>(context);
  // Decoded before post takes the lock, so the dispatching side is not held up by the parsing.
  std::vector<std::unique_ptr<YVMessage>> decoded;
  decoded.reserve(count);
  for (uint32_t i = 0; i < count; ++i) decoded.push_back(decode(messages[i].command, messages[i].packet));
  tool->post(std::move(decoded));
}

std::unique_ptr<YVMessage> YVTool::decode(uint32_t command, const yvpacket* p) {
  switch (command) {
    case kNotifyLogin: {
      auto m = std::make_unique<LoginResponse>();
      // The fallback is -1, since 0 would make a packet without a result read as success.
      m->result = parser_get_int32(p, "result", -1);
      m->msg = parser_get_string(p, "msg");
      m->userId = parser_get_string(p, "userid");
      return m;
    }
    case kNotifyReconnect: {
      auto m = std::make_unique<ReconnectionNotify>();
      m->userId = parser_get_uint32(p, "userid", 0);
      return m;
    }
    case kNotifyRecordStop: {
      auto m = std::make_unique<RecordStopNotify>();
      m->time = parser_get_uint32(p, "time", 0);
      m->path = parser_get_string(p, "path");
      m->ext = parser_get_string(p, "ext");
      return m;
    }
    case kNotifyFinishPlay: {
      auto m = std::make_unique<RecordFinishPlayNotify>();
      m->result = parser_get_int32(p, "result", -1);
      m->describe = parser_get_string(p, "describe");
      m->ext = parser_get_string(p, "ext");
      return m;
    }
    case kNotifyUpLoad: {
      auto m = std::make_unique<UpLoadFileResponse>();
      m->result = parser_get_int32(p, "result", -1);
      m->msg = parser_get_string(p, "msg");
      m->fileUrl = parser_get_string(p, "fileurl");
      m->percent = parser_get_uint32(p, "percent", 0);
      return m;
    }
    case kNotifyDownLoad: {
      auto m = std::make_unique<DownLoadFileResponse>();
      m->result = parser_get_int32(p, "result", -1);
      m->msg = parser_get_string(p, "msg");
      m->fileName = parser_get_string(p, "filename");
      m->percent = parser_get_uint32(p, "percent", 0);
      return m;
    }
    case kNotifyRecordVoice: {
      auto m = std::make_unique<RecordVoiceNotify>();
      m->text = parser_get_string(p, "text");
      return m;
    }
    case kNotifyRecognition: {
      auto m = std::make_unique<SpeechStopNotify>();
      m->result = parser_get_int32(p, "result", -1);
      m->msg = parser_get_string(p, "msg");
      m->text = parser_get_string(p, "text");
      return m;
    }
    default:
      // An unknown id still becomes a message, so dispatchMsg can pass it to a listener or log it.
      return std::make_unique<YVMessage>(command);
  }
}

size_t YVTool::pending() {
  std::lock_guard<std::mutex> lock(mutex_);
  return queue_.size();
}

// Checks what addSlot should maintain: a callable and a key in every slot, unique ids, and no
// command and key pair twice. Starting j after i compares each pair of slots once.
bool YVTool::validate() const {
  for (size_t i = 0; i < slots_.size(); ++i) {
    if (!slots_[i].call || !slots_[i].key) return false;
    for (size_t j = i + 1; j < slots_.size(); ++j)
      if (slots_[i].id == slots_[j].id || (slots_[i].command == slots_[j].command && slots_[i].key == slots_[j].key))
        return false;
  }
  return true;
}

}  // namespace YVSDK
