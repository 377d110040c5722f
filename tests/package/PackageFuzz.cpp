// Fuzzes opening a package from memory and reading every entry, and the
// compressed-file wrapper, with the same bytes.
#include <cstdint>
#include <cstdlib>

#include "engine/core/Log.h"
#include "resource/CompressedData.h"
#include "resource/Package.h"

// Feeds each input to the unwrapper and then to the package reader under two flag sets, with
// stdout logging turned off once beforehand. A refused input is a normal outcome; abort marks a
// broken promise in a package that did open.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  kiln::setLogToStdout(false);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kiln::Data unwrapped;
  kiln::getRealFileData(data, size, unwrapped);

  for (uint32_t flags : {zp::OPEN_READONLY, zp::OPEN_READONLY | zp::OPEN_NO_FILENAME}) {
    zp::IPackage* p = zp::openStream(data, size, flags);
    if (!p) continue;
    char name[zp::kMaxNameLength + 1];
    for (uint32_t i = 0; i < p->getFileCount(); ++i) {
      uint32_t stored = 0, unpacked = 0, entryFlags = 0;
      if (!p->getFileInfo(i, name, sizeof name, &stored, &unpacked, &entryFlags, nullptr, nullptr, nullptr)) abort();
      if (entryFlags & zp::FILE_DELETE) continue;
      uint32_t got = 0;
      uint8_t* bytes = p->readFile(name, &got, true);
      // A read may fail and give null, but a returned buffer must have a zero byte just past its
      // got bytes.
      if (bytes && bytes[got] != 0) abort();
      std::free(bytes);
      uint64_t hash = 0;
      std::free(p->readPackData(name, &hash, &unpacked, &entryFlags, &stored));
      p->hasFile(name);
    }
    if (!static_cast<zp::Package*>(p)->validate().empty()) abort();
    zp::close(p);
  }
  return 0;
}
