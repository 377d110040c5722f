// Each figure is measured next to its anchor in the same iteration and
// reported as a ratio: ratio > 1 means faster than the anchor.
//
//   download_*: LibcurlWrapper fetching a 64 MiB file from nginx on loopback,
//               against `curl` fetching the same file to the same kind of sink
//               (/dev/null, or a file flushed to disk with `sync FILE`). The
//               anchor's time includes starting the curl process.
//   md5_*:      md5OfFile on a 128 MiB file (in the page cache) against
//               `openssl md5` and `md5sum` on that file.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <cstdlib>
#include <random>
#include <string>

#include "support/LoopbackServers.h"
#include "support/TestSupport.h"
#include "update/DownloadFileSink.h"
#include "update/LibcurlWrapper.h"
#include "update/Md5.h"

namespace {

using Clock = std::chrono::steady_clock;
using kiln::LibcurlWrapper;

// 64 MiB, 67108864 bytes; the served file is the first half of the digest buffer.
constexpr size_t kDownloadSize = 64u << 20;
constexpr size_t kDigestSize = 128u << 20;

// Everything the benchmarks share, built once. dir is declared first and so destroyed last, which
// keeps the served directory in place until the nginx object is gone.
struct Fixture {
  kiln::test::TempDir dir;
  std::unique_ptr<kiln::test::NginxServer> nginx;
  std::string download;  // URL
  std::string digestFile;

  Fixture() {
    LibcurlWrapper::globalInit();
    // A fixed seed makes the files identical on every run, while random bytes keep them from being
    // trivially compressible.
    std::mt19937_64 rng(1);
    std::string bytes(kDigestSize, '\0');
    // Fills eight bytes at a time; the size is a multiple of eight, so no tail stays zero.
    for (size_t i = 0; i + 8 <= bytes.size(); i += 8) {
      const uint64_t v = rng();
      std::memcpy(&bytes[i], &v, 8);
    }
    kiln::test::writeFile(dir.file("www/big.bin"), std::string_view(bytes).substr(0, kDownloadSize));
    digestFile = dir.file("digest.bin");
    kiln::test::writeFile(digestFile, bytes);
    nginx = std::make_unique<kiln::test::NginxServer>(dir.file("www"));
    if (!nginx->start()) {
      std::fprintf(stderr, "nginx did not start: %s\n", nginx->errorLog().c_str());
      std::exit(1);
    }
    download = nginx->url("big.bin");
  }
};

// Built on the first call. Each benchmark makes that call before its loop, so writing the files
// and starting nginx are never timed.
Fixture& fixture() {
  static Fixture f;
  return f;
}

double seconds(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Wall time of a shell command, including the start of the shell. A failure is only printed; the
// elapsed time is returned all the same.
double timeCommand(const std::string& command) {
  const auto start = Clock::now();
  if (std::system(command.c_str()) != 0) std::fprintf(stderr, "failed: %s\n", command.c_str());
  return seconds(start);
}

// subject and anchor are seconds summed over all iterations, hence the factor n. Five downloads of
// 64 MiB in 0.5 s give 67108864 x 5 / 0.5 / 1e6 = 671 MB/s; if the anchor took 1 s in total, the
// ratio is 2.
void report(benchmark::State& state, size_t bytes, double subject, double anchor, const char* anchorName) {
  const double n = double(state.iterations());
  state.counters["MB/s"] = bytes * n / subject / 1e6;
  state.counters[std::string(anchorName) + "_MB/s"] = bytes * n / anchor / 1e6;
  state.counters["ratio"] = anchor / subject;
}

// Claims the whole block as consumed; libcurl treats any smaller count as a write error and aborts
// the transfer.
size_t discard(const void*, size_t size, size_t count, void*) { return size * count; }

void BM_download_discard_vs_curl(benchmark::State& state) {
  Fixture& f = fixture();
  double subject = 0, anchor = 0;
  for (auto _ : state) {
    // The clock starts before the client is built, because the anchor also pays for its own
    // set-up.
    const auto start = Clock::now();
    LibcurlWrapper http;
    http.Init(0, 0);
    http.setWriteFunc(&discard, 0, nullptr);
    if (!http.SendRequest(f.download, {}, nullptr, nullptr)) state.SkipWithError(http.errorText().c_str());
    const double s = seconds(start);
    // Only this span counts as the iteration's time. The anchor runs inside the same loop but goes
    // into its own sum.
    state.SetIterationTime(s);
    subject += s;
    anchor += timeCommand("curl -s -o /dev/null '" + f.download + "'");
  }
  report(state, kDownloadSize, subject, anchor, "curl");
}

void BM_download_to_file_vs_curl(benchmark::State& state) {
  Fixture& f = fixture();
  const std::string mine = f.dir.file("mine.bin"), theirs = f.dir.file("theirs.bin");
  double subject = 0, anchor = 0;
  // Each side's old file is unlinked before its clock starts, so both create a new file and
  // neither pays for truncating the last one.
  for (auto _ : state) {
    ::unlink(mine.c_str());
    const auto start = Clock::now();
    {
      // Declared before the client, so it is destroyed after the client that writes into it. The
      // inner scope puts both destructors inside the measured time.
      kiln::DownloadFileSink file;
      file.open(mine);
      LibcurlWrapper http;
      http.Init(0, 0);
      file.attach(http);
      if (!http.SendRequest(f.download, {}, nullptr, nullptr)) state.SkipWithError(http.errorText().c_str());
      file.close();  // fsync: the anchor syncs its file too
    }
    const double s = seconds(start);
    state.SetIterationTime(s);
    subject += s;
    ::unlink(theirs.c_str());
    // The && runs sync only after a successful download, and its time belongs to the anchor.
    anchor += timeCommand("curl -s -o '" + theirs + "' '" + f.download + "' && sync '" + theirs + "'");
  }
  report(state, kDownloadSize, subject, anchor, "curl");
}

// The flag only selects the anchor command and its label; the measured side is the same in both
// instances.
template <bool Openssl>
void BM_md5_file(benchmark::State& state) {
  Fixture& f = fixture();
  const std::string command = Openssl ? "openssl md5 '" + f.digestFile + "' >/dev/null"
                                      : "md5sum '" + f.digestFile + "' >/dev/null";
  kiln::md5OfFile(f.digestFile);  // into the page cache
  double subject = 0, anchor = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    // Keeps the compiler from dropping a digest nobody reads.
    benchmark::DoNotOptimize(kiln::md5OfFile(f.digestFile));
    const double s = seconds(start);
    state.SetIterationTime(s);
    subject += s;
    anchor += timeCommand(command);
  }
  report(state, kDigestSize, subject, anchor, Openssl ? "openssl" : "md5sum");
}

}  // namespace

// UseManualTime makes the library take the times passed to SetIterationTime. The iteration count
// is fixed because every iteration also runs the anchor, which the library's own timing would not
// see.
BENCHMARK(BM_download_discard_vs_curl)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_download_to_file_vs_curl)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_md5_file, true)->Name("BM_md5_file_vs_openssl")->UseManualTime()->Iterations(5)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_md5_file, false)->Name("BM_md5_file_vs_md5sum")->UseManualTime()->Iterations(5)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
