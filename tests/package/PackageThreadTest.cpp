// Readers on several threads while another thread patches, adds and flushes
// (built for ThreadSanitizer too).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <thread>

#include "PackageTestUtil.h"
#include "resource/Package.h"
#include "support/TestSupport.h"

namespace kiln::test {
namespace {

// Checks that one package can be read from several threads while another changes it. Three readers
// loop over 200 names until done is set and count in bad each read that gives neither the old nor
// the new bytes; meanwhile the main thread patches, then re-adds files and flushes. The patch
// callback watches the shared reads counter to see whether readers advance during the patch. The
// readers hold references to locals, so they are joined before the final checks.
void addBytes(zp::IPackage* p, const std::string& name, const std::string& bytes) {
  ASSERT_TRUE(p->addPackData(name.c_str(), 0, reinterpret_cast<const uint8_t*>(bytes.data()),
                             static_cast<uint32_t>(bytes.size()), 0, static_cast<uint32_t>(bytes.size()), 0, false));
}

TEST(PackageThreads, ReadersSeeOldOrNewWhilePatching) {
  TempDir dir;
  constexpr int kFiles = 200;
  std::map<std::string, std::string> before, after;
  {
    PackagePtr target(zp::create(dir.file("game.data").c_str(), 4096, 0));
    PackagePtr source(zp::create(dir.file("patch.data").c_str(), 4096, 0));
    for (int i = 0; i < kFiles; ++i) {
      const std::string name = "f/" + std::to_string(i);
      before[name] = compressibleBytes(300 + i, i);
      // Always 50 bytes shorter than the old content, so a size from one version with bytes from
      // the other matches neither.
      after[name] = incompressibleBytes(250 + i, 500 + i);
      addBytes(target.get(), name, before[name]);
      addBytes(source.get(), name, after[name]);
    }
  }
  PackagePtr target(zp::open(dir.file("game.data").c_str(), 0));
  PackagePtr source(zp::open(dir.file("patch.data").c_str(), zp::OPEN_READONLY));
  ASSERT_TRUE(target && source);

  std::atomic<bool> done{false};
  std::atomic<int> bad{0};
  std::atomic<long> reads{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < 3; ++t) {
    readers.emplace_back([&, t] {
      // The readers start at files 0, 37 and 74, so they spread over the names instead of moving
      // in step.
      unsigned i = static_cast<unsigned>(t) * 37;
      while (!done.load()) {
        const std::string name = "f/" + std::to_string(i++ % kFiles);
        const auto got = readAll(target.get(), name);
        // A missing file is an error too: replacing an entry must never leave a moment in which
        // the name is not found.
        if (!got || (*got != before.at(name) && *got != after.at(name))) ++bad;
        uint32_t stored = 0;
        if (!target->getFileInfo(name.c_str(), &stored, nullptr, nullptr, nullptr, nullptr, nullptr)) ++bad;
        target->getFileCount();
        ++reads;
      }
    });
  }

  // Halfway through the patch, wait until the readers have made progress:
  // a patch that held the lock for its whole run would never see it.
  struct Gate {
    std::atomic<long>* reads;
    int calls = 0;
    bool progressed = false;
  } gate{&reads};
  auto callback = [](const char*, uint32_t, void* user) {
    auto* g = static_cast<Gate*>(user);
    // True only on the 100th call, so the patch waits at most once.
    if (++g->calls == kFiles / 2) {
      const long start = g->reads->load();
      // The deadline turns a patch that blocks its readers into a failed check instead of a hang.
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (g->reads->load() < start + 20 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      g->progressed = g->reads->load() >= start + 20;
    }
    return true;
  };
  ASSERT_TRUE(target->patch(source.get(), callback, &gate, false));
  EXPECT_TRUE(gate.progressed) << "readers were blocked during the patch";
  // More changes and flushes while the readers keep going.
  for (int round = 0; round < 3; ++round) {
    // Rewrites 40 files per round with the bytes they already have from the patch, so the readers'
    // old-or-new test stays valid.
    for (int i = round; i < kFiles; i += 5) addBytes(target.get(), "f/" + std::to_string(i), after["f/" + std::to_string(i)]);
    ASSERT_TRUE(target->flush());
  }
  done = true;
  for (auto& r : readers) r.join();
  EXPECT_EQ(bad.load(), 0);
  EXPECT_GT(reads.load(), 0);
  // After the patch and the rewrites every file must hold its new content; the old one is no
  // longer accepted.
  for (const auto& [name, bytes] : after) EXPECT_TRUE(readAll(target.get(), name) == bytes) << name;
  EXPECT_EQ(asPackage(target)->validate(), "");
}

}  // namespace
}  // namespace kiln::test
