#pragma once
// The kiln-pack commands. Each returns the process exit code: 0 success,
// 1 failure (a bad package, a file that does not verify), 2 bad usage.
#include <string>
#include <vector>

namespace kilnpack {

constexpr int kOk = 0;
constexpr int kFailed = 1;
constexpr int kUsage = 2;

struct Options {
  bool compress = true;
  bool checkVersion = false;
  bool all = false;   // list: deleted entries too
  bool wait = false;  // writers: wait for a package another writer holds
  unsigned chunkSize = 262144;
  unsigned userDataSize = 0;
  unsigned fileVersion = 0;
};

int createCommand(const std::string& package, const std::string& directory, const Options& options);
int listCommand(const std::string& package, const Options& options);
int extractCommand(const std::string& package, const std::string& outDir, const std::string* name);
int addCommand(const std::string& package, const std::string& name, const std::string& file, const Options& options);
int removeCommand(const std::string& package, const std::vector<std::string>& names, const Options& options);
int patchCommand(const std::string& target, const std::string& source, const Options& options);
int verifyCommand(const std::string& package);
int wrapCommand(const std::string& input, const std::string& output);
int unwrapCommand(const std::string& input, const std::string& output);

// text with control bytes written as \xNN.
std::string escapeControlBytes(const std::string& text);

}  // namespace kilnpack
