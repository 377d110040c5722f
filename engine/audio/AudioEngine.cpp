/*
 * Keeps the state of background music and effects as plain flags, playing no sound, and exposes it
 * to Lua. The C++ methods change a lazily created single instance and append their own name to a
 * call log. The l_ functions are thin wrappers that read Lua arguments and forward to that
 * instance, so scripts and C++ share one state.
 */
#include "engine/audio/AudioEngine.h"

#include <lua.hpp>

namespace kiln {
namespace {
AudioEngine* g_audio = nullptr;
}

AudioEngine* AudioEngine::getInstance() {
  if (!g_audio) g_audio = new AudioEngine;
  return g_audio;
}

bool AudioEngine::hasInstance() { return g_audio != nullptr; }

// Safe to repeat, since deleting null does nothing. A later getInstance() builds a new object with
// default flags and an empty call log.
void AudioEngine::end() {
  delete g_audio;
  g_audio = nullptr;
}

void AudioEngine::playBackgroundMusic(const std::string& path, bool loop) {
  (void)loop;
  // Logged before the enabled check, so a request ignored while disabled still shows up in
  // calls().
  calls_.push_back("playBackgroundMusic");
  if (!enabled_) return;
  music_ = path;
  playing_ = true;
  paused_ = false;
}

void AudioEngine::stopBackgroundMusic() {
  calls_.push_back("stopBackgroundMusic");
  playing_ = false;
  paused_ = false;
}

void AudioEngine::pauseBackgroundMusic() {
  calls_.push_back("pauseBackgroundMusic");
  // Pausing without music is ignored, which keeps the rule that paused_ is true only while
  // playing_ is.
  if (playing_) paused_ = true;
}

void AudioEngine::resumeBackgroundMusic() {
  calls_.push_back("resumeBackgroundMusic");
  paused_ = false;
}

void AudioEngine::pauseAllEffects() {
  calls_.push_back("pauseAllEffects");
  effectsPaused_ = true;
}

void AudioEngine::resumeAllEffects() {
  calls_.push_back("resumeAllEffects");
  effectsPaused_ = false;
}

namespace {
int l_play(lua_State* L) {
  // A missing or nil path becomes an empty string, and a missing loop argument reads as false.
  const char* path = luaL_optstring(L, 1, "");
  AudioEngine::getInstance()->playBackgroundMusic(path, lua_toboolean(L, 2) != 0);
  return 0;
}
int l_stop(lua_State*) {
  AudioEngine::getInstance()->stopBackgroundMusic();
  return 0;
}
int l_pause(lua_State*) {
  AudioEngine::getInstance()->pauseBackgroundMusic();
  return 0;
}
int l_resume(lua_State*) {
  AudioEngine::getInstance()->resumeBackgroundMusic();
  return 0;
}
int l_isPlaying(lua_State* L) {
  lua_pushboolean(L, AudioEngine::getInstance()->isBackgroundMusicPlaying());
  return 1;
}
int l_setEnabled(lua_State* L) {
  // The flag only gates later play calls; music already marked as playing stays so.
  AudioEngine::getInstance()->setEnabled(lua_toboolean(L, 1) != 0);
  return 0;
}
int l_pauseEffects(lua_State*) {
  AudioEngine::getInstance()->pauseAllEffects();
  return 0;
}
int l_resumeEffects(lua_State*) {
  AudioEngine::getInstance()->resumeAllEffects();
  return 0;
}
int l_isEnabled(lua_State* L) {
  lua_pushboolean(L, AudioEngine::getInstance()->isEnabled());
  return 1;
}
int l_isMusicPaused(lua_State* L) {
  lua_pushboolean(L, AudioEngine::getInstance()->isBackgroundMusicPaused());
  return 1;
}
int l_areEffectsPaused(lua_State* L) {
  lua_pushboolean(L, AudioEngine::getInstance()->areEffectsPaused());
  return 1;
}
}  // namespace

void AudioEngine::registerScriptModule(lua_State* L) {
  static const luaL_Reg functions[] = {
      {"playBackgroundMusic", l_play},   {"stopBackgroundMusic", l_stop},
      {"pauseBackgroundMusic", l_pause}, {"resumeBackgroundMusic", l_resume},
      {"isBackgroundMusicPlaying", l_isPlaying}, {"setEnabled", l_setEnabled},
      {"pauseAllEffects", l_pauseEffects},       {"resumeAllEffects", l_resumeEffects},
      {"isEnabled", l_isEnabled},                {"isBackgroundMusicPaused", l_isMusicPaused},
      {"areEffectsPaused", l_areEffectsPaused},
      {nullptr, nullptr}};
  lua_newtable(L);
  // With a null name the functions go into the table on top of the stack, which lua_setglobal then
  // pops.
  luaL_register(L, nullptr, functions);
  lua_setglobal(L, "AudioEngine");
}

}  // namespace kiln
