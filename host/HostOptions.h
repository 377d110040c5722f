#pragma once
// The command line of kiln-host, the Linux stand-in for the Android activity.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kiln::host {

struct HostEvent {
  uint64_t frame = 0;   // delivered before the loop iteration with this index (0 = the first)
  std::string name;     // background, foreground, network, battery, quit
  int intValue = 0;
  float floatValue = 0;
  std::string path;     // imagesaved PATH, convert IN OUT
  std::string path2;
  float x = 0, y = 0;   // touch-* ID X Y: frame pixels from the top left; resize W H
  int line = 0;
};

struct HostOptions {
  std::string assets;
  std::string external;
  std::string writable;
  int width = 1136;
  int height = 640;
  std::optional<uint64_t> frames;
  std::optional<double> fixedDt;
  std::string eventsFile;
  bool failOnLuaError = false;
  std::string saveFramesDir;
  uint64_t saveEvery = 0;
  std::vector<uint64_t> saveAt;
  std::optional<int> versionCode;
  std::optional<std::string> versionName;
  std::string logFile;
  bool projection3d = false;  // --projection 3d: game scenes draw in perspective
  std::string voiceScript;    // what the stand-in voice service answers (JSON lines)
  std::string deviceFile;
  std::optional<uint32_t> particleSeed;
  double scriptTimeout = 0;  // seconds; 0 = script calls are not timed
  std::string traceFile;      // --trace: the frame trace written at exit
  bool window = false;        // --window: an X11 window instead of the headless view
  bool fixedFontMetrics = false;  // --font-metrics fixed: labels measure with fixed advances
};

// Parses argv. On failure returns false with a message for standard error;
// `helpRequested` is set for --help.
bool parseHostOptions(int argc, char** argv, HostOptions& out, std::string& error, bool& helpRequested);
// Parses an events file: lines "FRAME EVENT [ARGS]", blank lines and lines
// starting with '#' ignored. On failure `error` names the line.
bool parseHostEvents(const std::string& text, std::vector<HostEvent>& out, std::string& error);
const char* hostUsage();

}  // namespace kiln::host
