#pragma once
// One state of the game's resource packs: the ordered pack list with the
// digest, size and configuration and map versions of each pack, plus the
// header fields of the whole set. The local copy is the XML file
// "Version.xml" (read and written here); the remote copy is the update
// server's JSON list (read only).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "update/PackInfo.h"

namespace tinyxml2 {
class XMLDocument;
}

namespace kiln {

class PackVersionFile {
 public:
  // The largest remote list accepted; a bigger body is a failed parse.
  static constexpr size_t kDefaultMaxJsonBytes = 4u << 20;

  // Sorted by ascending version (stably: equal versions keep their order).
  std::vector<PackInfo> packList;
  std::vector<LevelPackInfo> levelPacks;  // no file format carries them yet
  int32_t mapVersion = 0;
  int32_t maxVersion = -1;  // -1: nothing has been loaded into this file
  int32_t firstVersion = 0;
  int32_t lastCombinedVersion = 0;
  int32_t cfgVersion = 0;
  std::string appVersion;
  int32_t versionCode = 0;
  int32_t gameSize = 0;
  std::string gameCode;
  int32_t level = 0;
  int32_t localFlag = 0;
  int32_t timestamp = -1;
  std::string install;
  std::string gameUrl;

  // Reads a Version.xml through the engine's file utilities. False when the
  // file is missing or empty, does not parse, or its root has no "infoList"
  // (the root attributes are applied even then).
  bool Load(const std::string& path);
  bool LoadFromData(const void* bytes, size_t length);
  // Applies a parsed Version.xml. The "info" packs are appended to packList;
  // a list that is out of order is sorted (stably) and logged, since the
  // version lookups need it sorted. False when "infoList" is missing.
  bool ParseXML(const tinyxml2::XMLDocument& document);

  // Reads the remote JSON list into this file, as the format has it: first
  // resetJsonFields(), then, when the text parses, the packs are appended to
  // packList, the list is sorted and the header taken from its last pack.
  // A text that does not parse, is not an object or is longer than maxBytes
  // returns false with packList unchanged (but the resets done). Entries of a
  // list parsed earlier stay in front of the new ones: for a refresh of the
  // remote list use ReplaceFromJsonData.
  bool LoadFromJsonData(const char* text);  // NUL-terminated
  bool LoadFromJsonData(const char* text, size_t length, size_t maxBytes = kDefaultMaxJsonBytes);
  // Parses the remote list into a fresh file and, only when that succeeds,
  // replaces this whole file with it; on failure this file is left exactly
  // as it was. The result equals LoadFromJsonData on a new PackVersionFile.
  bool ReplaceFromJsonData(const char* text, size_t length, size_t maxBytes = kDefaultMaxJsonBytes);
  // The header resets LoadFromJsonData makes before parsing: versionCode,
  // gameSize, level, maxVersion and lastCombinedVersion to 0, appVersion to
  // "0", gameCode, install and gameUrl emptied.
  void resetJsonFields();

  // Writes Version.xml atomically: a crash leaves the old file or the new
  // one, never a torn one. The per-pack "size" is not written.
  bool Save(const std::string& path) const;
  // The same document as text.
  std::string toXml() const;

  bool GetLatestPack(PackInfo& out) const;
  // The first pack of that version (binary search); false when there is none.
  bool GetPack(int32_t version, PackInfo& out) const;
  // Clears out; false when packList is empty or fromVersion is not below the
  // latest version. Otherwise one PackKindDiff job for every version above
  // fromVersion that the list holds (the first pack of each version), in
  // ascending order; versions the list lacks are skipped.
  bool GetDiffPacks(int32_t fromVersion, std::vector<DiffPackInfo>& out) const;
  // PackKindDiff jobs only: takes cfgVersion, mapVersion and maxVersion from
  // the job's pack and adds the pack after every pack of a version not above
  // its own (at the end when jobs are applied in order). Other kinds are ignored.
  void AddDiffPack(const DiffPackInfo& job);
  // Walking v down from maxVersion to keepVersion + 1, drops the last pack
  // while its version is v (at most one pack per v). maxVersion is unchanged.
  void clearDirtyData(int32_t keepVersion);
  // True when the timestamps differ.
  bool compare(const PackVersionFile& other) const;
  // Copies the header fields except gameUrl and localFlag, empties packList.
  bool clone(const PackVersionFile& other);

  // Checks the invariants: packList in ascending version order and every text
  // field of every record terminated.
  bool validate() const;
};

}  // namespace kiln
