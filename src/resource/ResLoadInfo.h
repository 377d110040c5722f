#pragma once
// The result record the resource service hands to every listener of a
// request, on the main thread.
#include <cstdint>
#include <cstdlib>

namespace kiln {

class Task;

// Request types; the numbers are those the scripts and the resource objects use.
enum ResRequestType : int32_t {
  ResLocalFile = 0,    // read through the package and file lookup
  ResHttpUrl = 2,      // fetch a URL
  ResTask = 4,         // run a Task on the loader thread
  ResCdnDownload = 5,  // download a file of the update set, save it, deliver it
};

// Result codes in ResLoadInfo::result. Anything but ResResultOk is a failure.
enum ResLoadResult : int32_t {
  ResResultOk = 0,
  ResResultStarted = 1,  // set when execution starts; stays for a job that returned false
  ResResultQueued = 2,   // queued, and a local read that found nothing
  ResResultFailed = 5,   // a transfer that failed, or a refused save
};

struct ResLoadInfo {
  int32_t type = ResLocalFile;
  int32_t result = ResResultOk;
  // malloc'd bytes followed by a terminating zero that size does not count;
  // may be null. A listener that keeps them takes the pointer (and later
  // free()s it) and sets data to null and size to 0, so that the service
  // does not free them.
  uint8_t* data = nullptr;
  uint32_t size = 0;
  // ResTask requests: the job, freed (Task::Free) after the listeners unless
  // one of them takes it and sets this to null.
  Task* task = nullptr;

  // Frees what nobody took: the bytes, and the job through its Free().
  void releaseLeftovers();
  // Takes the bytes out of the record; the caller free()s them.
  uint8_t* takeData(uint32_t* sizeOut = nullptr) {
    uint8_t* bytes = data;
    if (sizeOut) *sizeOut = size;
    data = nullptr;
    size = 0;
    return bytes;
  }
};

}  // namespace kiln
