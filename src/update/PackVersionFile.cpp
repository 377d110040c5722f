#include "update/PackVersionFile.h"

#include <rapidjson/document.h>
#include <rapidjson/error/en.h>
#include <tinyxml2.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string_view>

#include "engine/core/Log.h"
#include "engine/io/FileUtils.h"
#include "update/AtomicFile.h"
#include "update/PackNames.h"

namespace kiln {
namespace {

// A remote list holds one entry per published pack; far fewer than this.
// The cap keeps a hostile list of empty entries from taking the phone's memory.
constexpr size_t kMaxPackEntries = 1u << 16;

bool comesBefore(const PackInfo& a, const PackInfo& b) { return a.version < b.version; }

// The leading-digits rule of the formats (optional blanks, an optional sign,
// then digits; anything after them is ignored), without atoi's overflow: the
// value saturates. False when there are no digits.
bool parseLeadingInteger(std::string_view text, int64_t& out) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  constexpr int64_t kCap = int64_t{1} << 40;  // beyond every 32-bit range
  int64_t value = 0;
  bool digits = false;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    digits = true;
    if (value < kCap) value = value * 10 + (text[i] - '0');
  }
  out = negative ? -value : value;
  return digits;
}

int32_t saturateInt32(int64_t v) {
  return static_cast<int32_t>(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(),
                                                  std::numeric_limits<int32_t>::max()));
}

uint32_t saturateUint32(int64_t v) {
  return static_cast<uint32_t>(std::clamp<int64_t>(v, 0, std::numeric_limits<uint32_t>::max()));
}

int32_t textToInt32(std::string_view text) {
  int64_t v = 0;
  parseLeadingInteger(text, v);
  return saturateInt32(v);
}

uint32_t textToUint32(std::string_view text) {
  int64_t v = 0;
  parseLeadingInteger(text, v);
  return saturateUint32(v);
}

void setText(char (&field)[kPackTextCapacity], std::string_view text, const char* key) {
  if (!setPackText(field, text)) {
    log("PackVersionFile: \"%s\" of %zu bytes cut to %zu", key, text.size(), kPackTextCapacity - 1);
  }
}

// ---- Version.xml ----

int32_t intAttribute(const tinyxml2::XMLElement* e, const char* name, int32_t fallback) {
  const char* text = e->Attribute(name);
  int64_t v = 0;
  if (!text || !parseLeadingInteger(text, v)) return fallback;
  return saturateInt32(v);
}

uint32_t uintAttribute(const tinyxml2::XMLElement* e, const char* name) {
  const char* text = e->Attribute(name);
  int64_t v = 0;
  if (!text || !parseLeadingInteger(text, v)) return 0;
  return saturateUint32(v);
}

std::string textAttribute(const tinyxml2::XMLElement* e, const char* name, const char* fallback) {
  const char* text = e->Attribute(name);
  return text ? text : fallback;
}

// ---- remote JSON list ----

using JsonValue = rapidjson::Value;

// The first member of that name, or null.
const JsonValue* findMember(const JsonValue& object, const char* key) {
  if (!object.IsObject() || !object.HasMember(key)) return nullptr;
  return &object[key];
}

// A member's text when it is a string, cut at an embedded NUL (the fields are C texts).
bool stringMember(const JsonValue& object, const char* key, std::string_view& out) {
  const JsonValue* value = findMember(object, key);
  if (!value || !value->IsString()) return false;
  std::string_view text(value->GetString(), value->GetStringLength());
  out = text.substr(0, text.find('\0'));
  return true;
}

int32_t saturateJsonInt(const JsonValue& v) {
  if (v.IsInt()) return v.GetInt();
  if (v.IsInt64()) return saturateInt32(v.GetInt64());
  return std::numeric_limits<int32_t>::max();  // a uint64 above the int64 range
}

PackInfo readPackEntry(const JsonValue& entry) {
  PackInfo pack{};
  std::string_view text;
  if (stringMember(entry, "version", text)) pack.version = textToInt32(text);
  if (stringMember(entry, "size", text)) pack.size = textToUint32(text);
  if (stringMember(entry, "code", text)) setText(pack.md5, text, "code");
  if (stringMember(entry, "url", text)) setText(pack.name, text, "url");
  if (stringMember(entry, "skip", text)) pack.skip = textToInt32(text);
  if (stringMember(entry, "cfgVersion", text)) pack.cfgVersion = textToInt32(text);
  if (stringMember(entry, "mapVersion", text)) pack.mapVersion = textToInt32(text);
  return pack;
}

// Why a list entry cannot be used, or "" when it can: a version that is not a
// positive 32-bit integer would never be fetched (the walk starts above 0),
// and a size outside 32 bits would be stored as some other size.
std::string refusePackEntry(const JsonValue& entry) {
  std::string_view text;
  int64_t v = 0;
  if (!stringMember(entry, "version", text) || !parseLeadingInteger(text, v) || v <= 0 ||
      v > std::numeric_limits<int32_t>::max())
    return "version is not a positive integer";
  if (stringMember(entry, "size", text) && parseLeadingInteger(text, v) &&
      (v < 0 || v > std::numeric_limits<uint32_t>::max()))
    return v < 0 ? "size is negative" : "size does not fit 32 bits";
  return {};
}

}  // namespace

// ---- Version.xml ----

bool PackVersionFile::Load(const std::string& path) {
  Data data = FileUtils::getInstance()->getDataFromFile(path);
  if (data.isNull()) return false;
  return LoadFromData(data.getBytes(), data.getSize());
}

bool PackVersionFile::LoadFromData(const void* bytes, size_t length) {
  if (!bytes || length == 0) return false;
  tinyxml2::XMLDocument document;
  if (document.Parse(static_cast<const char*>(bytes), length) != tinyxml2::XML_SUCCESS) {
    log("PackVersionFile: Version.xml does not parse: %s", document.ErrorStr());
    return false;
  }
  return ParseXML(document);
}

bool PackVersionFile::ParseXML(const tinyxml2::XMLDocument& document) {
  const tinyxml2::XMLElement* root = document.FirstChildElement();
  if (!root) return false;
  maxVersion = intAttribute(root, "maxVersion", 0);
  cfgVersion = intAttribute(root, "cfgVersion", cfgVersion);
  mapVersion = intAttribute(root, "mapVersion", mapVersion);
  lastCombinedVersion = intAttribute(root, "lastCombinedVersion", 1);
  level = intAttribute(root, "level", 0);
  versionCode = intAttribute(root, "versionCode", 0);
  appVersion = textAttribute(root, "appVersion", "0");
  install = textAttribute(root, "install", "");
  timestamp = intAttribute(root, "timestamp", -1);
  gameSize = 0;
  gameUrl.clear();
  firstVersion = maxVersion;

  const tinyxml2::XMLElement* infoList = root->FirstChildElement("infoList");
  if (!infoList) return false;
  const size_t firstNew = packList.size();
  for (const tinyxml2::XMLElement* info = infoList->FirstChildElement("info"); info;
       info = info->NextSiblingElement("info")) {
    PackInfo pack{};
    pack.version = intAttribute(info, "version", 0);
    pack.cfgVersion = intAttribute(info, "cfgVersion", 0);
    pack.size = uintAttribute(info, "size");
    setText(pack.md5, textAttribute(info, "md5", ""), "md5");
    // The first "info" of an ordered file; the lowest one of a file that is not.
    if (packList.size() == firstNew || pack.version < firstVersion) firstVersion = pack.version;
    packList.push_back(pack);
  }
  if (!std::is_sorted(packList.begin(), packList.end(), comesBefore)) {
    log("PackVersionFile: Version.xml packs out of order, sorted");
    std::stable_sort(packList.begin(), packList.end(), comesBefore);
  }
  return true;
}

std::string PackVersionFile::toXml() const {
  tinyxml2::XMLDocument document;
  document.InsertEndChild(document.NewDeclaration());
  tinyxml2::XMLElement* root = document.NewElement("VersionFile");
  document.InsertEndChild(root);
  root->SetAttribute("maxVersion", maxVersion);
  root->SetAttribute("cfgVersion", cfgVersion);
  root->SetAttribute("mapVersion", mapVersion);
  root->SetAttribute("lastCombinedVersion", lastCombinedVersion);
  root->SetAttribute("level", level);
  root->SetAttribute("versionCode", versionCode);
  root->SetAttribute("appVersion", appVersion.c_str());
  root->SetAttribute("install", install.c_str());
  root->SetAttribute("timestamp", timestamp);
  tinyxml2::XMLElement* infoList = root->InsertNewChildElement("infoList");
  for (const PackInfo& pack : packList) {
    tinyxml2::XMLElement* info = infoList->InsertNewChildElement("info");
    info->SetAttribute("version", pack.version);
    info->SetAttribute("cfgVersion", pack.cfgVersion);
    info->SetAttribute("md5", std::string(packText(pack.md5)).c_str());
  }
  tinyxml2::XMLPrinter printer;  // indented
  document.Print(&printer);
  return std::string(printer.CStr(), static_cast<size_t>(std::max(printer.CStrSize() - 1, 0)));
}

bool PackVersionFile::Save(const std::string& path) const {
  if (path.empty()) return false;
  // Written in place, a crash would leave a torn file, and a Version.xml that
  // does not load sends the client back to the packaged list and every pack since.
  const std::string xml = toXml();
  AtomicSaveResult result = saveFileAtomically(path, xml.data(), xml.size(), AtomicSaveMode::Replace);
  if (result != AtomicSaveResult::Saved) {
    log("PackVersionFile: cannot save %s (%d)", path.c_str(), static_cast<int>(result));
    return false;
  }
  return true;
}

// ---- remote JSON list ----

void PackVersionFile::resetJsonFields() {
  versionCode = 0;
  gameSize = 0;
  level = 0;
  maxVersion = 0;
  lastCombinedVersion = 0;
  appVersion.assign(1, '0');  // not = "0": GCC 12 reports a false -Wrestrict at -O3 there
  gameCode.clear();
  install.clear();
  gameUrl.clear();
}

bool PackVersionFile::LoadFromJsonData(const char* text) {
  if (!text) {
    resetJsonFields();
    return false;
  }
  // One byte past the cap is enough to tell an oversized text.
  return LoadFromJsonData(text, strnlen(text, kDefaultMaxJsonBytes + 1), kDefaultMaxJsonBytes);
}

bool PackVersionFile::LoadFromJsonData(const char* text, size_t length, size_t maxBytes) {
  resetJsonFields();
  if (!text) return false;
  if (length > maxBytes) {
    log("PackVersionFile: remote version list of %zu bytes exceeds %zu", length, maxBytes);
    return false;
  }
  rapidjson::Document document;
  // Iterative: nesting depth costs heap, not stack.
  document.Parse<rapidjson::kParseIterativeFlag>(text, length);
  if (document.HasParseError()) {
    log("PackVersionFile: remote version list does not parse: %s (offset %zu)",
        rapidjson::GetParseError_En(document.GetParseError()), document.GetErrorOffset());
    return false;
  }
  if (!document.IsObject()) {
    log("PackVersionFile: remote version list is not an object");
    return false;
  }

  // Every check that can fail comes before the first field is set.
  const JsonValue* res = findMember(document, "resVersion");
  const bool hasList = res && !res->IsNull();
  if (hasList && res->IsArray() && res->Size() > kMaxPackEntries) {
    log("PackVersionFile: remote version list holds %u entries, more than %zu", res->Size(), kMaxPackEntries);
    return false;
  }

  if (hasList && res->IsArray()) {
    size_t index = 0;
    for (const JsonValue& entry : res->GetArray()) {
      if (entry.IsObject()) {
        const std::string why = refusePackEntry(entry);
        if (!why.empty()) {
          std::string_view version;
          stringMember(entry, "version", version);
          log("PackVersionFile: remote pack %zu (version \"%s\") refused: %s", index,
              printablePackText(version.substr(0, 32)).c_str(), why.c_str());
          return false;
        }
      }
      ++index;
    }
  }

  if (const JsonValue* game = findMember(document, "gameVersion"); game && game->IsObject()) {
    std::string_view s;
    if (stringMember(*game, "version", s)) versionCode = textToInt32(s);
    if (stringMember(*game, "size", s)) gameSize = textToInt32(s);
    if (stringMember(*game, "code", s)) gameCode = s;
    if (stringMember(*game, "url", s)) gameUrl = s;
  }
  if (hasList) {
    if (res->IsArray()) {
      log("size: %d", static_cast<int>(res->Size()));
      size_t skipped = 0;
      packList.reserve(packList.size() + res->Size());
      for (const JsonValue& entry : res->GetArray()) {
        if (entry.IsObject()) {
          packList.push_back(readPackEntry(entry));
        } else {
          ++skipped;
        }
      }
      if (skipped) log("PackVersionFile: %zu remote entries are not objects, skipped", skipped);
    }
    const JsonValue* local = findMember(document, "local");
    if (local && (local->IsInt64() || local->IsUint64())) localFlag = saturateJsonInt(*local);
  }

  std::stable_sort(packList.begin(), packList.end(), comesBefore);
  if (!packList.empty()) {
    const PackInfo& last = packList.back();
    maxVersion = last.version;
    cfgVersion = last.cfgVersion;
    mapVersion = last.mapVersion;
  }
  return true;
}

bool PackVersionFile::ReplaceFromJsonData(const char* text, size_t length, size_t maxBytes) {
  PackVersionFile fresh;
  if (!fresh.LoadFromJsonData(text, length, maxBytes)) return false;
  *this = std::move(fresh);
  return true;
}

// ---- queries and edits ----

bool PackVersionFile::GetLatestPack(PackInfo& out) const {
  if (packList.empty()) return false;
  out = packList.back();
  return true;
}

bool PackVersionFile::GetPack(int32_t version, PackInfo& out) const {
  PackInfo key{};
  key.version = version;
  auto it = std::lower_bound(packList.begin(), packList.end(), key, comesBefore);
  if (it == packList.end() || it->version != version) return false;
  out = *it;
  return true;
}

bool PackVersionFile::GetDiffPacks(int32_t fromVersion, std::vector<DiffPackInfo>& out) const {
  out.clear();
  if (packList.empty() || fromVersion >= packList.back().version) return false;
  // One pass over the list (not over the version range, which a hostile list
  // can make 2^31 long): the first pack of each version above fromVersion.
  PackInfo key{};
  key.version = fromVersion;
  auto it = std::upper_bound(packList.begin(), packList.end(), key, comesBefore);
  for (; it != packList.end(); ++it) {
    if (!out.empty() && out.back().info.version == it->version) continue;
    out.push_back(makeDiffPack(PackKindDiff, *it));
  }
  return true;
}

void PackVersionFile::AddDiffPack(const DiffPackInfo& job) {
  if (job.kind != PackKindDiff) return;
  cfgVersion = job.info.cfgVersion;
  mapVersion = job.info.mapVersion;
  maxVersion = job.info.version;
  // Appending keeps the order only when packs are applied in version order;
  // the lookups need the list sorted whatever order the scripts chose.
  auto at = std::upper_bound(packList.begin(), packList.end(), job.info, comesBefore);
  packList.insert(at, job.info);
}

void PackVersionFile::clearDirtyData(int32_t keepVersion) {
  // The same as walking every v from maxVersion down to keepVersion + 1 and
  // dropping the last pack when its version is v, but in steps of the list:
  // versions the list lacks are jumped over, so a huge maxVersion costs nothing.
  int32_t v = maxVersion;
  while (!packList.empty() && v > keepVersion) {
    int32_t last = packList.back().version;
    if (last == v) {
      packList.pop_back();
      --v;  // v > keepVersion >= INT32_MIN, no overflow
    } else if (last < v) {
      v = last;
    } else {
      break;  // the last pack lies above v and is never reached
    }
  }
}

bool PackVersionFile::compare(const PackVersionFile& other) const { return timestamp != other.timestamp; }

bool PackVersionFile::clone(const PackVersionFile& other) {
  mapVersion = other.mapVersion;
  maxVersion = other.maxVersion;
  firstVersion = other.firstVersion;
  lastCombinedVersion = other.lastCombinedVersion;
  cfgVersion = other.cfgVersion;
  appVersion = other.appVersion;
  versionCode = other.versionCode;
  gameSize = other.gameSize;
  gameCode = other.gameCode;
  level = other.level;
  timestamp = other.timestamp;
  install = other.install;
  packList.clear();
  return true;
}

bool PackVersionFile::validate() const {
  if (!std::is_sorted(packList.begin(), packList.end(), comesBefore)) return false;
  for (const PackInfo& pack : packList) {
    if (!packTextsTerminated(pack)) return false;
  }
  for (const LevelPackInfo& pack : levelPacks) {
    if (!packTextsTerminated(pack)) return false;
  }
  return true;
}

}  // namespace kiln
