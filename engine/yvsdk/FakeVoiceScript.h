#pragma once
// What the stand-in voice library answers, as a script of JSON lines:
//   {"on": "0x19001", "after_ms": 20, "notify": "stopRecord", "fields": [12, "v/a.amr", "x"]}
//   {"init": "fail"}
// "on" is a command number (a string "0x..." or decimal, or a JSON number) or
// "start" (the library's successful init). Every line with the same trigger
// is posted in one go, after the longest "after_ms" of them, each time the
// trigger happens. "notify" is one of login, reconnect, stopRecord,
// finishPlay, upLoadFile, downLoadFile, recordVoice, recognition, and
// "fields" gives that notification's fields in order:
//   login        result (0 = success), message, user id
//   reconnect    user id
//   stopRecord   time, path, extra
//   finishPlay   result, message, extra
//   upLoadFile   result, message, file url, percent
//   downLoadFile result, message, file name, percent
//   recordVoice  text
//   recognition  result, message, text
// With a script installed only the script answers. Without one the library
// answers by default: logins succeed, an end of recording follows stop,
// playback ends a second after play (or at stopPlay), transfers succeed.
#include <cstdint>
#include <string>
#include <vector>

namespace YVSDK::fake {

struct ScriptField {
  char type = 's';  // 'u' unsigned, 'i' signed, 's' string
  std::string name;
  int64_t number = 0;
  std::string text;
};

struct ScriptRule {
  bool onStart = false;
  uint32_t on = 0;        // the command, unless onStart
  uint32_t afterMs = 0;
  uint32_t notification = 0;
  std::vector<ScriptField> fields;
  int line = 0;
};

struct Script {
  bool initFails = false;
  std::vector<ScriptRule> rules;
};

// Parses a script; on failure `error` names the line ("line 3: ...").
bool parseScript(const std::string& text, Script& out, std::string& error);
// Reads and parses a file, then installs it; false with `error` otherwise.
bool loadScriptFile(const std::string& path, std::string& error);
// The script the next YVIM_Init uses; clearScript goes back to the defaults.
void installScript(Script script);
void clearScript();

}  // namespace YVSDK::fake
