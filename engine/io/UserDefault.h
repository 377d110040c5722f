#pragma once
// The user-defaults store: small named values (integers, booleans, strings)
// kept across runs in one text file in the writable directory, one
// "key=value" line each. Keys and values are escaped ("\\", "\n", "\r",
// "\=") so any bytes survive the round trip.
//
// Every change is written out at once, atomically (a temporary file beside
// it, flushed, then renamed over it): a crash leaves the old store or the new
// one. The store follows the file utilities: when the writable directory
// changes, the next getInstance() reads the store found there.
//
// Main thread only.
#include <cstdint>
#include <map>
#include <string>

namespace kiln {

class UserDefault {
 public:
  // The file's name inside the writable directory.
  static constexpr const char* kFileName = "UserDefault.txt";

  static UserDefault* getInstance();
  static void destroyInstance();

  bool getBoolForKey(const std::string& key, bool fallback = false) const;
  int32_t getIntegerForKey(const std::string& key, int32_t fallback = 0) const;
  double getDoubleForKey(const std::string& key, double fallback = 0.0) const;
  std::string getStringForKey(const std::string& key, const std::string& fallback = std::string()) const;
  bool hasKey(const std::string& key) const { return values_.count(key) != 0; }

  void setBoolForKey(const std::string& key, bool value);
  void setIntegerForKey(const std::string& key, int32_t value);
  void setDoubleForKey(const std::string& key, double value);
  void setStringForKey(const std::string& key, const std::string& value);
  void deleteValueForKey(const std::string& key);
  // Empties the store (and its file).
  void clear();
  // Writes the store out; false when that failed (the old file stays). The
  // setters call it; it is public for callers that want the result.
  bool flush();

  // The file the store is kept in; empty while no writable directory is set
  // (the store then lives in memory only).
  const std::string& filePath() const { return path_; }
  size_t size() const { return values_.size(); }

  // The text form and its parser, exposed for tests. A line that is not
  // "key=value" is skipped.
  static std::string serialize(const std::map<std::string, std::string>& values);
  static std::map<std::string, std::string> parse(const std::string& text);

 private:
  explicit UserDefault(std::string path);
  void load();
  void set(const std::string& key, std::string value);

  std::string path_;
  std::map<std::string, std::string> values_;
};

}  // namespace kiln
