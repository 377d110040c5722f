#pragma once
// The scripts' voice-chat bridge: a singleton that starts the voice service,
// forwards the scripts' operations to the kit, holds the game's sounds while
// a recording or a playback of its own runs, and reports every result to one
// script callback as (event name, "#"-joined text).
#include <cstdint>
#include <optional>
#include <string>

#include "engine/core/Ref.h"
#include "engine/yvsdk/YVNotifications.h"

struct lua_State;

namespace kiln {

class KilnYVTool : public Ref,
                   public YVSDK::YVListener<YVSDK::LoginResponse>,
                   public YVSDK::YVListener<YVSDK::ReconnectionNotify>,
                   public YVSDK::YVListener<YVSDK::RecordStopNotify>,
                   public YVSDK::YVListener<YVSDK::RecordFinishPlayNotify>,
                   public YVSDK::YVListener<YVSDK::UpLoadFileResponse>,
                   public YVSDK::YVListener<YVSDK::DownLoadFileResponse>,
                   public YVSDK::YVListener<YVSDK::RecordVoiceNotify>,
                   public YVSDK::YVListener<YVSDK::SpeechStopNotify> {
 public:
  static KilnYVTool* getInstance();
  static bool hasInstance();
  // Unregisters the listeners, releases the callback, gives the sounds back
  // the state they had if the bridge still holds them, and frees the bridge.
  static void destroyInstance();

  // Takes the handler (a script function reference in L); the previous one
  // is released. 0 clears.
  void setCallback(lua_State* L, int handler);
  int callbackHandler() const { return handler_; }

  // Each reports its event last: the callback may destroy the bridge.
  void cpLogin(const std::string& nickname, const std::string& uid);
  void startRecord(const std::string& path, uint32_t mode, const std::string& extra);
  void stopRecord();
  void playRecord(const std::string& url, const std::string& path, const std::string& extra);
  void stopPlay();
  void upLoadFile(const std::string& path, const std::string& fileId);
  void downLoadFile(const std::string& url, const std::string& path, const std::string& fileId);
  void setVolumn(uint32_t volume) { volume_ = volume; }
  uint32_t volume() const { return volume_; }

  // Recordings and playbacks of the bridge's under way, and whether it holds
  // the game's sounds.
  int activeCount() const { return active_; }
  bool holdsSounds() const { return saved_.has_value(); }

  // The application id as the service takes it: 7 decimal digits, else 0.
  static uint32_t parseAppId(const std::string& text);

  void onNotify(const YVSDK::LoginResponse& m) override;
  void onNotify(const YVSDK::ReconnectionNotify& m) override;
  void onNotify(const YVSDK::RecordStopNotify& m) override;
  void onNotify(const YVSDK::RecordFinishPlayNotify& m) override;
  void onNotify(const YVSDK::UpLoadFileResponse& m) override;
  void onNotify(const YVSDK::DownLoadFileResponse& m) override;
  void onNotify(const YVSDK::RecordVoiceNotify& m) override;
  void onNotify(const YVSDK::SpeechStopNotify& m) override;

 private:
  KilnYVTool();
  ~KilnYVTool() override;

  struct AudioState {
    bool enabled;
    bool musicPaused;
    bool effectsPaused;
  };
  void holdSounds();
  void endOne();
  void restoreSounds();
  void releaseHandler();
  void report(const char* event, const std::string& data);

  uint32_t volume_ = 80;
  int handler_ = 0;
  lua_State* handlerState_ = nullptr;
  std::optional<AudioState> saved_;
  int active_ = 0;
};

}  // namespace kiln
