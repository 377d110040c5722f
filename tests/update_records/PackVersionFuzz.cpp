// Both pack list readers on arbitrary bytes: nothing crashes, the list stays
// valid, the list operations stay in bounds, and whatever was read can be
// written and read back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "engine/core/Log.h"
#include "update/PackVersionFile.h"

using kiln::DiffPackInfo;
using kiln::PackVersionFile;

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

void exercise(PackVersionFile& file, int32_t from) {
  check(file.validate());
  std::vector<DiffPackInfo> jobs;
  if (file.GetDiffPacks(from, jobs)) {
    check(!jobs.empty());
    for (size_t i = 1; i < jobs.size(); ++i) check(jobs[i - 1].info.version < jobs[i].info.version);
    for (const DiffPackInfo& job : jobs) check(job.info.version > from);
  }
  PackVersionFile again;
  std::string xml = file.toXml();
  check(again.LoadFromData(xml.data(), xml.size()));
  check(again.packList.size() == file.packList.size());
  file.clearDirtyData(from);
  check(file.validate());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool quiet = [] {
    kiln::setLogToStdout(false);
    return true;
  }();
  (void)quiet;
  const char* text = reinterpret_cast<const char*>(data);
  int32_t from = size >= 4 ? static_cast<int32_t>(data[0] | data[1] << 8 | data[2] << 16 | uint32_t{data[3]} << 24)
                           : 0;
  PackVersionFile local;
  local.LoadFromData(text, size);
  exercise(local, from);

  PackVersionFile remote;
  remote.ReplaceFromJsonData(text, size);
  exercise(remote, from);
  return 0;
}
