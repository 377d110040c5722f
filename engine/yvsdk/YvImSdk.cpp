/*
 * Runs one process-wide service that stores replies as batches with due times and delivers them
 * from its own thread. A command passed to YVIM_SendCmd is logged, checked against its module and
 * answered from the script's rules or, without a script, from built-in defaults. The thread picks
 * the batch that is due first and hands its messages to the callback with the service's mutex
 * released. Methods ending in Locked expect that mutex to be held. Scripts live under a mutex of
 * their own and are copied by init, so a new script takes effect at the next start after a
 * release.
 */
#include "engine/yvsdk/YvImSdk.h"

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/Log.h"
#include "engine/yvsdk/FakeVoiceScript.h"
#include "engine/yvsdk/YvImCommands.h"

// With hasText set the packet renders as its text and the fields are left out. Otherwise each
// field's type tells which member holds its value; a bool is kept in u as 0 or 1.
struct yvpacket {
  struct Field {
    std::string name;
    char type = 's';  // 'u', 'i', 'b', 's'
    uint32_t u = 0;
    int32_t i = 0;
    std::string s;
  };
  bool hasText = false;
  std::string text;
  std::vector<Field> fields;

  // Finds the field or appends it, so setting a name twice overwrites the value and keeps its
  // first position. The reference holds only until the next append, which may move the vector.
  Field& slot(const char* name) {
    for (Field& f : fields)
      if (f.name == name) return f;
    fields.push_back({});
    fields.back().name = name;
    return fields.back();
  }
  const Field* find(const char* name) const {
    for (const Field& f : fields)
      if (f.name == name) return &f;
    return nullptr;
  }

  // The text for the log: the text of a text packet, else a JSON object.
  std::string render() const {
    if (hasText) return text;
    rapidjson::StringBuffer out;
    rapidjson::Writer<rapidjson::StringBuffer> w(out);
    w.StartObject();
    for (const Field& f : fields) {
      w.Key(f.name.data(), static_cast<rapidjson::SizeType>(f.name.size()));
      switch (f.type) {
        case 'u': w.Uint(f.u); break;
        case 'i': w.Int(f.i); break;
        case 'b': w.Bool(f.u != 0); break;
        default: w.String(f.s.data(), static_cast<rapidjson::SizeType>(f.s.size())); break;
      }
    }
    w.EndObject();
    return std::string(out.GetString(), out.GetSize());
  }
};

extern "C" {

yvpacket* yvpacket_get_parser(void) { return new yvpacket; }
void yvpacket_free_parser(yvpacket* packet) { delete packet; }

void parser_set_text(yvpacket* p, const char* text) {
  p->hasText = true;
  p->text = text ? text : "";
}
void parser_set_uint32(yvpacket* p, const char* name, uint32_t value) {
  auto& f = p->slot(name);
  f.type = 'u';
  f.u = value;
}
void parser_set_int32(yvpacket* p, const char* name, int32_t value) {
  auto& f = p->slot(name);
  f.type = 'i';
  f.i = value;
}
void parser_set_bool(yvpacket* p, const char* name, bool value) {
  auto& f = p->slot(name);
  f.type = 'b';
  f.u = value ? 1 : 0;
}
void parser_set_string(yvpacket* p, const char* name, const char* value) {
  auto& f = p->slot(name);
  f.type = 's';
  f.s = value ? value : "";
}
uint32_t parser_get_uint32(const yvpacket* p, const char* name, uint32_t fallback) {
  const auto* f = p ? p->find(name) : nullptr;
  if (!f) return fallback;
  // A signed field converts modulo 2^32, so -1 reads as 4294967295. A string field is not parsed
  // and gives the fallback, while a bool reads as 0 or 1.
  if (f->type == 'i') return static_cast<uint32_t>(f->i);
  return f->type == 's' ? fallback : f->u;
}
int32_t parser_get_int32(const yvpacket* p, const char* name, int32_t fallback) {
  const auto* f = p ? p->find(name) : nullptr;
  if (!f) return fallback;
  if (f->type == 'i') return f->i;
  return f->type == 's' ? fallback : static_cast<int32_t>(f->u);
}
// The pointer leads into the packet's own string: copy it before that field is set again or the
// packet is freed.
const char* parser_get_string(const yvpacket* p, const char* name) {
  const auto* f = p ? p->find(name) : nullptr;
  return f && f->type == 's' ? f->s.c_str() : "";
}
const char* parser_get_text(const yvpacket* p) { return p && p->hasText ? p->text.c_str() : ""; }

}  // extern "C"

namespace YVSDK::fake {
namespace {

using Clock = std::chrono::steady_clock;

std::mutex g_scriptMutex;
std::optional<Script> g_script;

// Owns its packet until delivery; the callback sees only a raw pointer to it.
struct Answer {
  uint32_t command = 0;
  std::unique_ptr<yvpacket> packet;
};

// What a default or scripted reply carries until its time comes.
struct Batch {
  Clock::time_point due;
  // Breaks ties between equal due times, so batches due together go out in posting order.
  uint64_t seq = 0;
  bool endsPlayback = false;  // a default end of playback, dropped by stopPlay
  std::vector<Answer> answers;
};

// Builds a fresh packet at each posting, because the batch owns and frees it while the rule stays
// for the next match. Numbers are narrowed to 32 bits, and a type other than 'u' or 'i' is stored
// as a string.
std::unique_ptr<yvpacket> packetOf(const ScriptRule& rule) {
  auto p = std::make_unique<yvpacket>();
  for (const ScriptField& f : rule.fields) {
    if (f.type == 'u') parser_set_uint32(p.get(), f.name.c_str(), static_cast<uint32_t>(f.number));
    else if (f.type == 'i') parser_set_int32(p.get(), f.name.c_str(), static_cast<int32_t>(f.number));
    else parser_set_string(p.get(), f.name.c_str(), f.text.c_str());
  }
  return p;
}

class Service {
 public:
  // Destroying a std::thread that is still joinable ends the process, so the worker has to be
  // joined first.
  ~Service() { release(); }

  int init(YVIM_MessageCallback callback, void* context, uint32_t appId) {
    // Copied before mutex_ is taken, so the two mutexes are not held together here and no lock
    // order arises between them.
    std::optional<Script> script;
    {
      std::lock_guard<std::mutex> lock(g_scriptMutex);
      script = g_script;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    if (running_) return 0;  // the first init holds
    // Exactly the seven-digit numbers pass: 999999 and 10000000 are refused, 1000000 and 9999999
    // accepted.
    if (!callback || appId < 1000000 || appId > 9999999) return -1;
    if (script && script->initFails) return -1;
    script_ = std::move(script);
    callback_ = callback;
    context_ = context;
    running_ = true;
    stop_ = false;
    // The new thread blocks on mutex_ until init returns, so it finds the start rules already
    // queued.
    thread_ = std::thread([this] { run(); });
    if (script_) postRulesLocked(true, 0);
    return 0;
  }

  int send(uint32_t module, uint32_t command, const yvpacket* packet) {
    const std::string text = packet ? packet->render() : std::string("{}");
    // Logged ahead of the checks, so a refused command shows up in the log too.
    kiln::log("YVIM_SendCmd %d 0x%x %s", static_cast<int>(module), command, text.c_str());
    std::lock_guard<std::mutex> lock(mutex_);
    if (!running_ || moduleOfCommand(command) != module) return -1;
    // A script replaces the defaults entirely: a command no rule matches is still accepted but
    // gets no answer.
    if (script_) {
      postRulesLocked(false, command);
    } else {
      answerByDefaultLocked(command, packet);
    }
    return 0;
  }

  // Stops in two locked steps with the join between them. The worker needs mutex_ to see stop_ and
  // leave its loop, so joining under the lock would deadlock. A callback under way finishes first,
  // which also means that release must not be called from the callback, where the thread would
  // join itself.
  void release() {
    std::thread worker;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!running_) return;
      stop_ = true;
      worker = std::move(thread_);
    }
    cv_.notify_all();
    worker.join();
    std::lock_guard<std::mutex> lock(mutex_);
    // Replies still waiting are dropped undelivered; with the worker gone, nothing reads the
    // callback or context being cleared.
    batches_.clear();
    running_ = false;
    callback_ = nullptr;
    context_ = nullptr;
    script_.reset();
  }

 private:
  void postLocked(Batch batch, uint32_t afterMs) {
    batch.due = Clock::now() + std::chrono::milliseconds(afterMs);
    batch.seq = ++seq_;
    batches_.push_back(std::move(batch));
    // The worker may be sleeping until a later due time, so it is woken to choose again.
    cv_.notify_all();
  }

  // Gathers all matching rules, in script order, into a single batch that waits for the longest
  // delay among them: rules of 10 ms and 50 ms both arrive after 50 ms, in one callback. Without a
  // match nothing is posted.
  void postRulesLocked(bool onStart, uint32_t command) {
    Batch batch;
    uint32_t afterMs = 0;
    for (const ScriptRule& rule : script_->rules) {
      if (rule.onStart != onStart || (!onStart && rule.on != command)) continue;
      afterMs = std::max(afterMs, rule.afterMs);
      batch.answers.push_back({rule.notification, packetOf(rule)});
    }
    if (!batch.answers.empty()) postLocked(std::move(batch), afterMs);
  }

  void postOneLocked(uint32_t notification, std::unique_ptr<yvpacket> packet, uint32_t afterMs,
                     bool endsPlayback = false) {
    Batch batch;
    batch.endsPlayback = endsPlayback;
    batch.answers.push_back({notification, std::move(packet)});
    postLocked(std::move(batch), afterMs);
  }

  void answerByDefaultLocked(uint32_t command, const yvpacket* in) {
    auto out = std::make_unique<yvpacket>();
    switch (command) {
      case kCmdLogin: {
        rapidjson::Document doc;
        const char* text = parser_get_text(in);
        // A packet without text yields "", which fails to parse and so takes the error branch with
        // result 1.
        doc.Parse(text);
        if (doc.HasParseError() || !doc.IsObject() || !doc.HasMember("uid") || !doc["uid"].IsString()) {
          parser_set_int32(out.get(), "result", 1);
          parser_set_string(out.get(), "msg", "bad login packet");
          parser_set_string(out.get(), "userid", "");
        } else {
          parser_set_int32(out.get(), "result", 0);
          parser_set_string(out.get(), "msg", "");
          parser_set_string(out.get(), "userid", doc["uid"].GetString());
        }
        postOneLocked(kNotifyLogin, std::move(out), 10);
        break;
      }
      // Only remembers the path, extra and start time; the stop command sends them back in its
      // notification.
      case kCmdStartRecord:
        recordPath_ = parser_get_string(in, "path");
        recordExtra_ = parser_get_string(in, "extra");
        recordStart_ = Clock::now();
        break;
      case kCmdStopRecord: {
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - recordStart_).count();
        // Whole seconds, rounded down: a recording of 2900 ms reports 2.
        parser_set_uint32(out.get(), "time", static_cast<uint32_t>(ms / 1000));
        parser_set_string(out.get(), "path", recordPath_.c_str());
        parser_set_string(out.get(), "ext", recordExtra_.c_str());
        postOneLocked(kNotifyRecordStop, std::move(out), 10);
        break;
      }
      case kCmdPlayRecord:
        parser_set_int32(out.get(), "result", 0);
        parser_set_string(out.get(), "describe", "");
        parser_set_string(out.get(), "ext", parser_get_string(in, "extra"));
        // The natural end comes after one second whatever the file, marked so that a stop can find
        // it.
        postOneLocked(kNotifyFinishPlay, std::move(out), 1000, true);
        break;
      case kCmdStopPlay: {
        // The playback under way ends now rather than at its natural end.
        auto it = std::find_if(batches_.begin(), batches_.end(), [](const Batch& b) { return b.endsPlayback; });
        // The batch stays queued and is only moved forward, so its listener still gets the end of
        // playback. Clearing the mark keeps a second stop from picking it again. With no playback
        // pending, a stop has no answer.
        if (it != batches_.end()) {
          it->due = Clock::now();
          it->endsPlayback = false;
          cv_.notify_all();
        }
        break;
      }
      case kCmdUpLoadFile: {
        const std::string url = std::string("http://voice.invalid/") + parser_get_string(in, "fileId");
        parser_set_int32(out.get(), "result", 0);
        parser_set_string(out.get(), "msg", "");
        parser_set_string(out.get(), "fileurl", url.c_str());
        parser_set_uint32(out.get(), "percent", 100);
        postOneLocked(kNotifyUpLoad, std::move(out), 10);
        break;
      }
      case kCmdDownLoadFile:
        parser_set_int32(out.get(), "result", 0);
        parser_set_string(out.get(), "msg", "");
        parser_set_string(out.get(), "filename", parser_get_string(in, "path"));
        parser_set_uint32(out.get(), "percent", 100);
        postOneLocked(kNotifyDownLoad, std::move(out), 10);
        break;
      default:
        break;  // logout and the recording limit have no answer
    }
  }

  // Holds the lock except while waiting and during the callback. After each wait the loop starts
  // over, since the wake may mean a stop, an earlier batch, a changed due time or nothing at all.
  void run() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stop_) {
      if (batches_.empty()) {
        cv_.wait(lock);
        continue;
      }
      auto next = std::min_element(batches_.begin(), batches_.end(), [](const Batch& a, const Batch& b) {
        return a.due != b.due ? a.due < b.due : a.seq < b.seq;
      });
      if (const Clock::time_point due = next->due; Clock::now() < due) {
        // By value: the batches may move while the lock is released.
        cv_.wait_until(lock, due);
        continue;
      }
      // Taken out before unlocking, because a command sent meanwhile can grow the vector and
      // invalidate the iterator.
      Batch batch = std::move(*next);
      batches_.erase(next);
      YVIM_MessageCallback callback = callback_;
      void* context = context_;
      // Lets the callback send commands, which lock the same mutex, without deadlock.
      lock.unlock();
      std::vector<yvmessage> messages;
      messages.reserve(batch.answers.size());
      // The messages borrow the packets from the local batch, which outlives the call.
      for (const Answer& a : batch.answers) messages.push_back({a.command, a.packet.get()});
      callback(context, messages.data(), static_cast<uint32_t>(messages.size()));
      lock.lock();
    }
  }

  std::mutex mutex_;
  std::condition_variable cv_;
  std::thread thread_;
  bool running_ = false;
  bool stop_ = false;
  YVIM_MessageCallback callback_ = nullptr;
  void* context_ = nullptr;
  std::optional<Script> script_;
  std::vector<Batch> batches_;
  uint64_t seq_ = 0;
  std::string recordPath_;
  std::string recordExtra_;
  Clock::time_point recordStart_{};
};

// Built on first use; its destructor stops the thread at program exit.
Service& service() {
  static Service s;
  return s;
}

}  // namespace

void installScript(Script script) {
  std::lock_guard<std::mutex> lock(g_scriptMutex);
  g_script = std::move(script);
}

void clearScript() {
  std::lock_guard<std::mutex> lock(g_scriptMutex);
  g_script.reset();
}

}  // namespace YVSDK::fake

extern "C" {

// The path and the two flags have no effect here.
int YVIM_Init(YVIM_MessageCallback callback, void* context, uint32_t appId, const char*, bool, bool) {
  return YVSDK::fake::service().init(callback, context, appId);
}

int YVIM_SendCmd(uint32_t module, uint32_t command, const yvpacket* packet) {
  return YVSDK::fake::service().send(module, command, packet);
}

void YVIM_Release(void) { YVSDK::fake::service().release(); }

}  // extern "C"
