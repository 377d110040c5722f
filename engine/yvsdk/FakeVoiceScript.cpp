/*
 * Turns a text of JSON lines into a Script and checks every line strictly, so a mistake is
 * reported with its place instead of being ignored. parseScript walks the lines and parseLine
 * turns each into a rule or the init setting, using the table of notification kinds to check field
 * count and types. Results gather in a local Script that replaces the caller's only when the whole
 * text parsed. loadScriptFile adds the file reading and installs the result.
 */
#include "engine/yvsdk/FakeVoiceScript.h"

#include <rapidjson/document.h>
#include <rapidjson/error/en.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <sstream>

#include "engine/yvsdk/YvImCommands.h"

namespace YVSDK::fake {
namespace {

// The type letter is one of the codes ScriptField uses: 'u', 'i' or 's'.
struct FieldDef {
  const char* name;
  char type;
};

struct KindDef {
  const char* name;
  uint32_t notification;
  std::vector<FieldDef> fields;
};

// Field order here is the order of values in a script's "fields". Names and types match what
// YVTool::decode reads for each kind, so change both together. The table is static, which keeps
// pointers to its entries valid.
const std::vector<KindDef>& kinds() {
  static const std::vector<KindDef> table = {
      {"login", kNotifyLogin, {{"result", 'i'}, {"msg", 's'}, {"userid", 's'}}},
      {"reconnect", kNotifyReconnect, {{"userid", 'u'}}},
      {"stopRecord", kNotifyRecordStop, {{"time", 'u'}, {"path", 's'}, {"ext", 's'}}},
      {"finishPlay", kNotifyFinishPlay, {{"result", 'i'}, {"describe", 's'}, {"ext", 's'}}},
      {"upLoadFile", kNotifyUpLoad, {{"result", 'i'}, {"msg", 's'}, {"fileurl", 's'}, {"percent", 'u'}}},
      {"downLoadFile", kNotifyDownLoad, {{"result", 'i'}, {"msg", 's'}, {"filename", 's'}, {"percent", 'u'}}},
      {"recordVoice", kNotifyRecordVoice, {{"text", 's'}}},
      {"recognition", kNotifyRecognition, {{"result", 'i'}, {"msg", 's'}, {"text", 's'}}},
  };
  return table;
}

bool parseCommand(const std::string& s, uint32_t& out) {
  // strtoull would accept a minus sign and wrap the value, so signs are refused first.
  if (s.empty() || s[0] == '-' || s[0] == '+') return false;
  char* end = nullptr;
  errno = 0;
  // Base 0 takes the base from the prefix: "0x19001" is 102401, "20" is 20 and "010" is octal 8.
  // Trailing characters or a value above 32 bits fail and leave out unchanged.
  const unsigned long long v = std::strtoull(s.c_str(), &end, 0);
  if (errno != 0 || *end != '\0' || v > std::numeric_limits<uint32_t>::max()) return false;
  out = static_cast<uint32_t>(v);
  return true;
}

// Adds one rule or sets initFails. On failure it fills why and leaves the script as it was,
// because the rule is built locally and pushed last.
bool parseLine(const std::string& line, Script& script, std::string& why) {
  rapidjson::Document doc;
  doc.Parse(line.c_str(), line.size());
  if (doc.HasParseError()) {
    why = std::string("not JSON: ") + rapidjson::GetParseError_En(doc.GetParseError());
    return false;
  }
  if (!doc.IsObject()) {
    why = "not a JSON object";
    return false;
  }
  if (doc.HasMember("init")) {
    const auto& v = doc["init"];
    if (doc.MemberCount() != 1 || !v.IsString()) {
      why = "\"init\" stands alone with \"fail\" or \"ok\"";
      return false;
    }
    const std::string mode = v.GetString();
    if (mode != "fail" && mode != "ok") {
      why = "\"init\" takes \"fail\" or \"ok\", got '" + mode + "'";
      return false;
    }
    script.initFails = mode == "fail";
    return true;
  }
  ScriptRule rule;
  // Unknown keys are errors, so a misspelt optional key such as "after" cannot pass as a missing
  // delay.
  for (auto it = doc.MemberBegin(); it != doc.MemberEnd(); ++it) {
    const std::string key = it->name.GetString();
    if (key != "on" && key != "after_ms" && key != "notify" && key != "fields") {
      why = "unknown key '" + key + "'";
      return false;
    }
  }
  if (!doc.HasMember("on") || !doc.HasMember("notify") || !doc.HasMember("fields")) {
    why = "a rule needs \"on\", \"notify\" and \"fields\"";
    return false;
  }
  const auto& on = doc["on"];
  // The three accepted forms are tried in turn. The string command's branch is empty because
  // parseCommand has already stored the number in rule.on; a number for which moduleOfCommand
  // gives 0 is refused.
  if (on.IsString() && std::string(on.GetString()) == "start") {
    rule.onStart = true;
  } else if (on.IsString() && parseCommand(on.GetString(), rule.on) && moduleOfCommand(rule.on) != 0) {
  } else if (on.IsUint() && moduleOfCommand(on.GetUint()) != 0) {
    rule.on = on.GetUint();
  } else {
    why = "\"on\" takes \"start\" or one of the service's command numbers";
    return false;
  }
  if (doc.HasMember("after_ms")) {
    const auto& ms = doc["after_ms"];
    if (!ms.IsUint() || ms.GetUint() > 600000) {
      why = "\"after_ms\" takes an integer from 0 to 600000";
      return false;
    }
    rule.afterMs = ms.GetUint();
  }
  const auto& notify = doc["notify"];
  const KindDef* kind = nullptr;
  if (notify.IsString())
    for (const KindDef& k : kinds())
      if (notify.GetString() == std::string(k.name)) kind = &k;
  if (!kind) {
    why = "\"notify\" takes login, reconnect, stopRecord, finishPlay, upLoadFile, downLoadFile, recordVoice or "
          "recognition";
    return false;
  }
  rule.notification = kind->notification;
  const auto& fields = doc["fields"];
  // The exact count is required before the loop, which indexes kind->fields by the same i.
  if (!fields.IsArray() || fields.Size() != kind->fields.size()) {
    why = std::string("\"fields\" of ") + kind->name + " takes " + std::to_string(kind->fields.size()) + " values";
    return false;
  }
  for (rapidjson::SizeType i = 0; i < fields.Size(); ++i) {
    const FieldDef& def = kind->fields[i];
    const auto& v = fields[i];
    ScriptField f;
    f.type = def.type;
    f.name = def.name;
    bool ok = true;
    if (def.type == 'u') {
      // The 64-bit number member holds both ranges, from negative results up to 4294967295.
      ok = v.IsUint();
      if (ok) f.number = v.GetUint();
    } else if (def.type == 'i') {
      ok = v.IsInt();
      if (ok) f.number = v.GetInt();
    } else if (v.IsString()) {
      f.text.assign(v.GetString(), v.GetStringLength());
    } else if (v.IsUint()) {
      f.text = std::to_string(v.GetUint());  // a numeric user id reads as its digits
    } else {
      ok = false;
    }
    if (!ok) {
      // Positions count from 1: a string as the first value of stopRecord gives "field 1 (time) of
      // stopRecord must be an unsigned 32-bit integer".
      why = std::string("field ") + std::to_string(i + 1) + " (" + def.name + ") of " + kind->name + " must be " +
            (def.type == 'u' ? "an unsigned 32-bit integer" : def.type == 'i' ? "a 32-bit integer" : "a string");
      return false;
    }
    rule.fields.push_back(std::move(f));
  }
  script.rules.push_back(std::move(rule));
  return true;
}

}  // namespace

bool parseScript(const std::string& text, Script& out, std::string& error) {
  std::stringstream lines(text);
  std::string line;
  int number = 0;
  Script script;
  while (std::getline(lines, line)) {
    ++number;
    // getline leaves the carriage return of Windows line ends in place.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const size_t first = line.find_first_not_of(" \t");
    // Blank and # lines are skipped after counting, so reported numbers match an editor's.
    if (first == std::string::npos || line[first] == '#') continue;
    std::string why;
    const size_t before = script.rules.size();
    if (!parseLine(line, script, why)) {
      error = "line " + std::to_string(number) + ": " + why;
      return false;
    }
    // An init line adds no rule; without this check it would overwrite the previous rule's line.
    if (script.rules.size() > before) script.rules.back().line = number;
  }
  out = std::move(script);
  return true;
}

bool loadScriptFile(const std::string& path, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot read the voice script '" + path + "'";
    return false;
  }
  std::stringstream text;
  text << in.rdbuf();
  Script script;
  std::string why;
  if (!parseScript(text.str(), script, why)) {
    error = "voice script " + path + ": " + why;
    return false;
  }
  // Reached only after a full parse, so a bad file does not replace the script installed before
  // it.
  installScript(std::move(script));
  return true;
}

}  // namespace YVSDK::fake
