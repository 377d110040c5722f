/*
 * Turns script calls into requests to the voice kit, and the kit's notifications into "#"-joined
 * events for one Lua callback. The constructor registers for the notifications and then starts the
 * kit; the destructor takes the registrations back. Starting a recording or a playback mutes the
 * game through holdSounds and raises active_; the end notification goes through endOne, which
 * gives the sounds back once the count is zero again. State changes come before report, since the
 * callback may call into the bridge or destroy it.
 */
#include "voice/KilnYVTool.h"

#include <lua.hpp>

#include "app/AppSettings.h"
#include "engine/audio/AudioEngine.h"
#include "engine/core/Log.h"
#include "engine/io/FileUtils.h"
#include "engine/script/LuaEngine.h"
#include "engine/yvsdk/YVTool.h"

namespace kiln {
namespace {

KilnYVTool* g_bridge = nullptr;

// The flag, rather than a test for an empty out, decides on the separator, so empty parts keep
// their place: {"a.amr", "2", ""} gives "a.amr#2#" and {"", "x"} gives "#x".
std::string joined(std::initializer_list<std::string> parts) {
  std::string out;
  bool first = true;
  for (const std::string& p : parts) {
    if (!first) out += '#';
    first = false;
    out += p;
  }
  return out;
}

// Callers must name M: the bridge derives from several YVListener bases, so passing this alone
// would leave the choice ambiguous.
template <class M>
void listen(YVSDK::YVTool* kit, YVSDK::YVListener<M>* listener) {
  kit->addListener<M>(listener);
}

template <class M>
void unlisten(YVSDK::YVTool* kit, YVSDK::YVListener<M>* listener) {
  kit->removeListener<M>(listener);
}

}  // namespace

KilnYVTool* KilnYVTool::getInstance() {
  if (!g_bridge) g_bridge = new KilnYVTool;
  return g_bridge;
}

bool KilnYVTool::hasInstance() { return g_bridge != nullptr; }

void KilnYVTool::destroyInstance() {
  KilnYVTool* bridge = g_bridge;
  if (!bridge) return;
  // Cleared before the release, so hasInstance already answers false while the destructor runs.
  g_bridge = nullptr;
  bridge->release();
}

// The length check also rules out overflow, as the largest result, 9999999, fits in 32 bits.
// "0012345" gives 12345; "12345" and "12a4567" give 0.
uint32_t KilnYVTool::parseAppId(const std::string& text) {
  if (text.size() != 7) return 0;
  uint32_t id = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return 0;
    id = id * 10 + static_cast<uint32_t>(c - '0');
  }
  return id;
}

KilnYVTool::KilnYVTool() {
  YVSDK::YVTool* kit = YVSDK::YVTool::getInstance();
  // Registered before initSDK, so a notification raised during start-up already finds its
  // listener.
  listen<YVSDK::LoginResponse>(kit, this);
  listen<YVSDK::ReconnectionNotify>(kit, this);
  listen<YVSDK::RecordStopNotify>(kit, this);
  listen<YVSDK::RecordFinishPlayNotify>(kit, this);
  listen<YVSDK::UpLoadFileResponse>(kit, this);
  listen<YVSDK::DownLoadFileResponse>(kit, this);
  listen<YVSDK::RecordVoiceNotify>(kit, this);
  listen<YVSDK::SpeechStopNotify>(kit, this);

  const std::string& configured = appSettings().voiceAppId;
  const uint32_t appId = parseAppId(configured);
  if (appId == 0) log("KilnYVTool: the voice app id '%s' is not 7 decimal digits", configured.c_str());
  const std::string writable = FileUtils::getInstance()->getWritablePath();
  kit->initSDK(appId, writable, false, false);
  if (writable.empty()) {
    log("KilnYVTool: no writable directory; no voice directory made");
  } else if (!FileUtils::getInstance()->createDirectory(writable + "voice")) {
    log("KilnYVTool: cannot create %svoice", writable.c_str());
  }
}

KilnYVTool::~KilnYVTool() {
  // The kit may be gone before the bridge; then there is nothing left to unregister from.
  if (YVSDK::YVTool::hasInstance()) {
    YVSDK::YVTool* kit = YVSDK::YVTool::getInstance();
    unlisten<YVSDK::LoginResponse>(kit, this);
    unlisten<YVSDK::ReconnectionNotify>(kit, this);
    unlisten<YVSDK::RecordStopNotify>(kit, this);
    unlisten<YVSDK::RecordFinishPlayNotify>(kit, this);
    unlisten<YVSDK::UpLoadFileResponse>(kit, this);
    unlisten<YVSDK::DownLoadFileResponse>(kit, this);
    unlisten<YVSDK::RecordVoiceNotify>(kit, this);
    unlisten<YVSDK::SpeechStopNotify>(kit, this);
  }
  releaseHandler();
  restoreSounds();
  // After destroyInstance the pointer is already null or belongs to a newer bridge, which must be
  // left alone.
  if (g_bridge == this) g_bridge = nullptr;
}

void KilnYVTool::releaseHandler() {
  const int handler = handler_;
  lua_State* state = handlerState_;
  handler_ = 0;
  handlerState_ = nullptr;
  // A handler lives in the state it came from; a closed state took it along.
  if (handler && LuaEngine::hasInstance() && LuaEngine::getInstance()->getLuaState() == state)
    LuaEngine::getInstance()->getLuaStack()->removeScriptHandler(handler);
}

// L has to be the state that report finds as the engine's own; events for a handler recorded under
// another state are dropped.
void KilnYVTool::setCallback(lua_State* L, int handler) {
  releaseHandler();
  handler_ = handler;
  handlerState_ = handler ? L : nullptr;
}

void KilnYVTool::holdSounds() {
  AudioEngine* audio = AudioEngine::getInstance();
  // The state before the first hold is what the game gets back.
  if (!saved_)
    saved_ = AudioState{audio->isEnabled(), audio->isBackgroundMusicPaused(), audio->areEffectsPaused()};
  audio->pauseAllEffects();
  audio->pauseBackgroundMusic();
  audio->setEnabled(false);
}

// Does nothing without a hold. What was paused before the hold stays paused. Zeroing active_ makes
// endOne ignore end notifications that arrive afterwards.
void KilnYVTool::restoreSounds() {
  if (!saved_) return;
  const AudioState state = *saved_;
  saved_.reset();
  active_ = 0;
  if (!AudioEngine::hasInstance()) return;
  AudioEngine* audio = AudioEngine::getInstance();
  audio->setEnabled(state.enabled);
  if (!state.effectsPaused) audio->resumeAllEffects();
  if (!state.musicPaused) audio->resumeBackgroundMusic();
}

// With a recording and a playback running, active_ is 2: the first end leaves 1 and the sounds
// held, the second reaches 0 and restores them. An end that arrives at 0 changes nothing, so the
// count never goes negative.
void KilnYVTool::endOne() {
  if (active_ > 0 && --active_ == 0) restoreSounds();
}

void KilnYVTool::report(const char* event, const std::string& data) {
  if (!handler_ || !LuaEngine::hasInstance()) return;
  LuaStack* stack = LuaEngine::getInstance()->getLuaStack();
  lua_State* L = stack->getLuaState();
  // A handler number has meaning only in the state it came from; in another it could name a
  // different function.
  if (L != handlerState_) return;
  const int handler = handler_;  // the call may replace it or destroy the bridge
  const int top = lua_gettop(L);
  stack->pushString(event);
  stack->pushString(data.data(), data.size());
  stack->executeFunctionByHandler(handler, 2);
  // Leave the stack as found: the caller may be a frame of a running script.
  lua_settop(L, top);
}

void KilnYVTool::cpLogin(const std::string& nickname, const std::string& uid) {
  YVSDK::YVTool::getInstance()->cpLogin(nickname, uid);
}

// The hold comes first, so the game is muted before recording begins. A start refused while
// another operation runs leaves the hold to that one. The event is sent either way and repeats the
// arguments, so it tells of the request, not of its success.
void KilnYVTool::startRecord(const std::string& path, uint32_t mode, const std::string& extra) {
  holdSounds();
  if (YVSDK::YVTool::getInstance()->startRecord(path, mode, extra)) {
    ++active_;
  } else if (active_ == 0) {
    restoreSounds();  // no end will come for a refused start
  }
  report("startRecord", joined({path, std::to_string(mode), extra}));
}

// Only asks the kit: the count drops and the "stopRecord" event goes out when RecordStopNotify
// arrives.
void KilnYVTool::stopRecord() { YVSDK::YVTool::getInstance()->stopRecord(); }

void KilnYVTool::playRecord(const std::string& url, const std::string& path, const std::string& extra) {
  holdSounds();
  if (YVSDK::YVTool::getInstance()->playRecord(url, path, extra)) {
    ++active_;
  } else if (active_ == 0) {
    restoreSounds();
  }
  report("playRecord", joined({url, path, extra}));
}

// The sounds stay held until RecordFinishPlayNotify arrives.
void KilnYVTool::stopPlay() { YVSDK::YVTool::getInstance()->stopPlay(); }

void KilnYVTool::upLoadFile(const std::string& path, const std::string& fileId) {
  YVSDK::YVTool::getInstance()->upLoadFile(path, fileId);
}

void KilnYVTool::downLoadFile(const std::string& url, const std::string& path, const std::string& fileId) {
  YVSDK::YVTool::getInstance()->downLoadFile(url, path, fileId);
}

void KilnYVTool::onNotify(const YVSDK::LoginResponse& m) {
  if (m.result == 0) {
    // Comes before the report, so a script that starts recording from its login callback does so
    // after this call.
    YVSDK::YVTool::getInstance()->setRecord(60, true);
    report("login", "login succeedUId:" + m.userId);
  } else {
    report("login", "login Error:" + m.msg);
  }
}

void KilnYVTool::onNotify(const YVSDK::ReconnectionNotify&) {}

void KilnYVTool::onNotify(const YVSDK::RecordStopNotify& m) {
  // Must precede the report: the callback may destroy the bridge, and endOne uses its members.
  endOne();
  report("stopRecord", joined({std::to_string(m.time), m.path, m.ext}));
}

void KilnYVTool::onNotify(const YVSDK::RecordFinishPlayNotify& m) {
  endOne();
  // An empty description still takes its place: result 0 with ext "x" gives "0##x".
  report("finishPlay", joined({std::to_string(m.result), m.describe, m.ext}));
}

void KilnYVTool::onNotify(const YVSDK::UpLoadFileResponse& m) {
  report("upLoadFile", joined({std::to_string(m.result), m.msg, m.fileUrl, std::to_string(m.percent)}));
}

void KilnYVTool::onNotify(const YVSDK::DownLoadFileResponse& m) {
  report("downLoadFile", joined({std::to_string(m.result), m.msg, m.fileName, std::to_string(m.percent)}));
}

void KilnYVTool::onNotify(const YVSDK::RecordVoiceNotify& m) {
  // The number is the one stored by setVolumn, 80 until it is called, and not a value from the
  // notification: "80#hello".
  report("recordVoice", joined({std::to_string(volume_), m.text}));
}

void KilnYVTool::onNotify(const YVSDK::SpeechStopNotify&) {}

}  // namespace kiln
