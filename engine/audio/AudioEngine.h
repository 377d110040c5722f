#pragma once
// The audio facility, reduced to what the system drives: background music,
// effects pause/resume (a paused state), an enabled flag and the end call. It plays nothing;
// it keeps the state so the lifecycle can be observed.
#include <string>
#include <vector>

struct lua_State;

namespace kiln {

class AudioEngine {
 public:
  static AudioEngine* getInstance();
  // The engine's end call: stops everything and frees the instance.
  static void end();
  static bool hasInstance();

  void playBackgroundMusic(const std::string& path, bool loop);
  void stopBackgroundMusic();
  void pauseBackgroundMusic();
  void resumeBackgroundMusic();
  bool isBackgroundMusicPlaying() const { return playing_ && !paused_; }
  bool isBackgroundMusicPaused() const { return paused_; }
  void pauseAllEffects();
  void resumeAllEffects();
  bool areEffectsPaused() const { return effectsPaused_; }
  void setEnabled(bool enabled) { enabled_ = enabled; }
  bool isEnabled() const { return enabled_; }
  const std::string& currentMusic() const { return music_; }

  // Every call, in order ("pauseBackgroundMusic", ...), for tests.
  const std::vector<std::string>& calls() const { return calls_; }

  // The script module: a global "AudioEngine" table.
  static void registerScriptModule(lua_State* L);

 private:
  std::string music_;
  bool playing_ = false;
  bool paused_ = false;
  bool enabled_ = true;
  bool effectsPaused_ = false;
  std::vector<std::string> calls_;
};

}  // namespace kiln
