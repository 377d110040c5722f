// The pack-level hot update, each figure next to an anchor from the same run
// (ratio = anchor time / ours, above 1: faster than the anchor):
//
//   BM_ApplyPack:    the apply step up to its reported commit
//                    (PackJobRunner::patchPackFile) patching a 50 MB pack of
//                    200 files into a new writable game.data, flushed to disk,
//                    against `cp` copying the same pack file, `cp` followed by
//                    `sync` of the copy (the apply's package flush waits for
//                    the disk too), and `cp && sync && rm` of the consumed
//                    pack (the apply deletes it after reporting).
//   BM_UpdateFiles:  a whole update of 1000 small files (kiln-host running the
//                    update at start against nginx on loopback: the list,
//                    the pack's download, its digest check and the apply),
//                    against one `curl` process fetching the same 1000 files.
//                    Both times include starting the process.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "support/BenchRatio.h"
#include "engine/io/FileUtils.h"
#include "resource/Package.h"
#include "resource/ResService.h"
#include "support/LoopbackServers.h"
#include "support/TestSupport.h"
#include "update/LibcurlWrapper.h"
#include "update/PackJobRunner.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr int kPackFiles = 200;
constexpr size_t kPackFileSize = 256 * 1024;  // 200 x 256 KiB: 50 MiB
// Used by the fixture for both the update's new tree and the curl list, so the two sides fetch the
// same number of files.
constexpr int kSmallFiles = 1000;

// Seconds as a double, the unit SetIterationTime expects. The steady clock does not jump when the
// system time is adjusted.
double since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Fills a string from a 64-bit xorshift generator. The same size and seed give the same bytes on
// each run, and the output hardly compresses, so sizes on disk stay close to the sizes asked for.
// A zero state would stay zero forever; the + 1 gives seed 0 a state of 1.
std::string noise(size_t size, uint64_t seed) {
  std::string out(size, '\0');
  uint64_t x = seed * 0x9E3779B97F4A7C15ull + 1;
  for (size_t i = 0; i < size; ++i) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    out[i] = static_cast<char>(x);
  }
  return out;
}

// For shell arguments: spaces and dollar signs lose their meaning inside single quotes. The string
// itself must not contain a single quote, as nothing is escaped.
std::string quote(const std::string& s) { return "'" + s + "'"; }

// The command goes through the shell, so "&&" and redirections work, and in a chain the status is
// that of the first step that fails. The caller decides what a failure means.
bool run(const std::string& command) {
  if (std::system(command.c_str()) == 0) return true;
  std::fprintf(stderr, "failed: %s\n", command.c_str());
  return false;
}

// ---------------------------------------------------------------- apply

struct ApplyFixture {
  kiln::test::TempDir dir;
  std::string source;  // the 50 MB pack

  // Builds the pack once. The same f.bin is rewritten for each entry, with seeds 1 to 200, so the
  // packed files all differ in content.
  ApplyFixture() {
    source = dir.file("pack.data");
    zp::IPackage* pack = zp::create(source.c_str(), 262144, 0);
    for (int i = 0; i < kPackFiles; ++i) {
      const std::string file = dir.file("f.bin");
      kiln::test::writeFile(file, noise(kPackFileSize, i + 1));
      uint32_t stored = 0, flags = 0;
      pack->addFile(("media/f" + std::to_string(i) + ".bin").c_str(), file.c_str(), 0, 0, &stored, &flags, 262144, 0);
    }
    pack->flush();
    zp::close(pack);
    // BM_ApplyPack copies its pack into this folder, and copy_file does not create missing
    // directories.
    fs::create_directories(dir.file("external/patchs"));
    // Set on the shared FileUtils instance, so it holds for the rest of the process and not just
    // for this fixture.
    kiln::FileUtils::getInstance()->setExternalStoragePath(dir.file("external"));
  }
};

// Built on first use and shared by the apply and the three cp benchmarks. Each of them calls it
// before its loop, so the packing is never timed.
ApplyFixture& applyFixture() {
  static ApplyFixture f;
  return f;
}

void BM_ApplyPack(benchmark::State& state) {
  ApplyFixture& f = applyFixture();
  kiln::PackJobPlan plan;
  plan.localPath = f.dir.file("external/patchs/p1.data");
  plan.job.info.size = static_cast<uint32_t>(fs::file_size(f.source));
  for (auto _ : state) {
    // Each round must create game.data from nothing instead of adding to the last round's result.
    // On the first round there is nothing to remove, which fs::remove accepts.
    fs::remove(f.dir.file("external/game.data"));
    // The apply consumes its input, so a fresh copy of the source pack is put in place each round,
    // before the clock starts.
    fs::copy_file(f.source, plan.localPath, fs::copy_options::overwrite_existing);
    // Brings the service up before the clock starts, so that its set-up is not part of the apply
    // time. It is destroyed at the end of the round, which gives the next one a new instance after
    // game.data is gone.
    kiln::ResService::getInstance();
    const auto start = Clock::now();
    if (!kiln::PackJobRunner::patchPackFile(plan)) state.SkipWithError("apply failed");
    state.SetIterationTime(since(start));
    fs::remove(plan.localPath);
    kiln::ResService::destroyInstance();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(plan.job.info.size));
}
// Manual time leaves the copying and clean-up of each round out of the result. The iteration count
// and the manual timing become part of the benchmark's name, which the pairs at the end of the
// file must spell out in full.
BENCHMARK(BM_ApplyPack)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_CopyWithCp(benchmark::State& state) {
  ApplyFixture& f = applyFixture();
  const std::string target = f.dir.file("copy.data");
  for (auto _ : state) {
    // With the old target gone, cp creates a new file each time, as the apply does, instead of
    // overwriting one.
    fs::remove(target);
    // From here on the time includes starting the shell and cp, a small cost beside copying 50
    // MiB.
    const auto start = Clock::now();
    if (!run("cp " + quote(f.source) + " " + quote(target))) state.SkipWithError("cp failed");
    state.SetIterationTime(since(start));
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(fs::file_size(f.source)));
}
BENCHMARK(BM_CopyWithCp)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_CopyWithCpAndSync(benchmark::State& state) {
  ApplyFixture& f = applyFixture();
  const std::string target = f.dir.file("copy.data");
  for (auto _ : state) {
    fs::remove(target);
    const auto start = Clock::now();
    // Given a file name, sync flushes that file and not the whole system, so unrelated dirty pages
    // weigh less on the figure.
    if (!run("cp " + quote(f.source) + " " + quote(target) + " && sync " + quote(target)))
      state.SkipWithError("cp failed");
    state.SetIterationTime(since(start));
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(fs::file_size(f.source)));
}
BENCHMARK(BM_CopyWithCpAndSync)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// The rm consumes its source, so this works on a copy made before the clock starts. The shared
// f.source must survive for the other benchmarks.
void BM_CopyWithCpSyncAndRm(benchmark::State& state) {
  ApplyFixture& f = applyFixture();
  const std::string pack = f.dir.file("consumed.data");
  const std::string target = f.dir.file("copy.data");
  for (auto _ : state) {
    fs::remove(target);
    fs::copy_file(f.source, pack, fs::copy_options::overwrite_existing);
    const auto start = Clock::now();
    if (!run("cp " + quote(pack) + " " + quote(target) + " && sync " + quote(target) + " && rm " + quote(pack)))
      state.SkipWithError("cp failed");
    state.SetIterationTime(since(start));
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(fs::file_size(f.source)));
}
BENCHMARK(BM_CopyWithCpSyncAndRm)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// ---------------------------------------------------------------- whole update

struct UpdateFixture {
  // Declared before nginx, so it is destroyed after it: the server goes away before the folder it
  // serves from.
  kiln::test::TempDir dir;
  std::unique_ptr<kiln::test::NginxServer> nginx;
  std::string assets;
  std::string curlConfig;

  // Builds everything both benchmarks need: the update site made by the Python tool, the client's
  // starting assets, a running nginx and the curl list. A failure of the tool or the server ends
  // the process, since neither benchmark could measure anything without them.
  UpdateFixture() {
    const std::string www = dir.file("www");
    for (int i = 0; i < kSmallFiles; ++i) {
      const std::string name = "files/f" + std::to_string(i) + ".txt";
      // Sizes spread between 512 and 4095 bytes: file 0 has 512, and file 100 has 512 + 3700 %
      // 3584 = 628.
      const std::string content = noise(512 + (i * 37) % 3584, 1000 + i);
      // The same bytes go to the new tree, which the tool packs, and to the web root, where curl
      // fetches them one by one.
      kiln::test::writeFile(dir.file("new/" + name), content);
      kiln::test::writeFile(www + "/" + name, content);
    }
    // The old tree shares no file with the new one, so all 1000 files are additions for the
    // update.
    kiln::test::writeFile(dir.file("old/base.txt"), "base");
    const std::string tool = std::string(KILN_SOURCE_DIR) + "/tools/update-server/update_server.py";
    if (!run("python3 " + quote(tool) + " site --old " + quote(dir.file("old")) + " --new " + quote(dir.file("new")) +
             " --out " + quote(dir.file("out")) + " --old-packs 1 --new-packs 1 --kiln-pack " + quote(KILN_PACK) +
             " >/dev/null"))
      std::exit(1);
    // The trailing "/." copies the contents of the site folder, so they land beside the files/
    // folder already in the web root.
    run("cp -r " + quote(dir.file("out/site")) + "/. " + quote(www));
    assets = dir.file("assets");
    const std::string scripts = std::string(KILN_SOURCE_DIR) + "/tests/versionmgr/scripts/";
    kiln::test::writeFile(assets + "/scripts/main.lua", kiln::test::readFile(scripts + "child_main.lua"));
    kiln::test::writeFile(assets + "/scripts/update_driver.lua", kiln::test::readFile(scripts + "update_driver.lua"));
    // copy_file needs the assets folder to exist, so this comes after the scripts have been
    // written into it.
    fs::copy_file(dir.file("out/client/game.data"), assets + "/game.data");
    fs::copy_file(dir.file("out/client/Version.xml"), assets + "/Version.xml");
    nginx = std::make_unique<kiln::test::NginxServer>(www);
    if (!nginx->start()) {
      std::fprintf(stderr, "nginx did not start: %s\n", nginx->errorLog().c_str());
      std::exit(1);
    }
    curlConfig = dir.file("curl.conf");
    std::string config;
    // One url and output pair per file, which lets a single curl process fetch them all.
    for (int i = 0; i < kSmallFiles; ++i) {
      const std::string name = "files/f" + std::to_string(i) + ".txt";
      config += "url = \"" + nginx->url(name) + "\"\noutput = \"" + dir.file("fetched/" + name) + "\"\n";
    }
    kiln::test::writeFile(curlConfig, config);
  }
};

UpdateFixture& updateFixture() {
  static UpdateFixture f;
  return f;
}

void BM_UpdateFiles(benchmark::State& state) {
  UpdateFixture& f = updateFixture();
  const std::string data = f.dir.file("data");
  for (auto _ : state) {
    // Removes what the last round downloaded and applied. Otherwise the next start could find
    // itself up to date and have little to do.
    fs::remove_all(data);
    // The URL is set in the environment of this one command only. The redirection truncates
    // host.log on each run, so the check below sees only the current run's output.
    const std::string command = "KILN_UPDATE_URL=" + quote(f.nginx->url()) + " " + quote(KILN_HOST) + " --assets " +
                                quote(f.assets) + " --external " + quote(data + "/external") + " --writable " +
                                quote(data + "/writable") + " --frames 100000 >" + quote(f.dir.file("host.log"));
    const auto start = Clock::now();
    if (!run(command)) state.SkipWithError("the update run failed");
    state.SetIterationTime(since(start));
    // A zero exit status alone does not prove the update ran to its end, so the log must say so
    // too. The check comes after the time is taken.
    if (kiln::test::readFile(f.dir.file("host.log")).find("update: finished ok") == std::string::npos)
      state.SkipWithError("the update did not finish");
  }
}
BENCHMARK(BM_UpdateFiles)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_CurlFiles(benchmark::State& state) {
  UpdateFixture& f = updateFixture();
  for (auto _ : state) {
    // Curl has to create each file anew; --create-dirs brings the removed folders back.
    fs::remove_all(f.dir.file("fetched"));
    const auto start = Clock::now();
    if (!run("curl -s --create-dirs --config " + quote(f.curlConfig))) state.SkipWithError("curl failed");
    state.SetIterationTime(since(start));
  }
}
BENCHMARK(BM_CurlFiles)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

// Each name carries the full suffix added by Iterations(5) and UseManualTime(), so changing a
// registration means changing its entries here.
KILN_BENCH_MAIN({{"BM_ApplyPack/iterations:5/manual_time", "BM_CopyWithCp/iterations:5/manual_time"},
                 {"BM_ApplyPack/iterations:5/manual_time", "BM_CopyWithCpAndSync/iterations:5/manual_time"},
                 {"BM_ApplyPack/iterations:5/manual_time", "BM_CopyWithCpSyncAndRm/iterations:5/manual_time"},
                 {"BM_UpdateFiles/iterations:5/manual_time", "BM_CurlFiles/iterations:5/manual_time"}})
