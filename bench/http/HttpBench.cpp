// Each figure next to its anchors from the same run, printed as ratio=
// anchor time / ours (above 1: faster than the anchor):
//
//   download_*: LibcurlWrapper fetching a 64 MiB file from nginx on loopback,
//               against `curl` fetching the same file to the same kind of sink
//               (/dev/null, or a file flushed to disk with `sync FILE`),
//               timed three ways: the whole curl process, curl's own
//               `%{time_total}` (no process start), and plain libcurl in this
//               process (easy handle, a write callback that drops the bytes).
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
#include <curl/curl.h>
#include <random>
#include <string>

#include "support/BenchRatio.h"
#include "support/LoopbackServers.h"
#include "support/TestSupport.h"
#include "update/DownloadFileSink.h"
#include "update/LibcurlWrapper.h"
#include "update/Md5.h"

namespace {

using Clock = std::chrono::steady_clock;
using kiln::LibcurlWrapper;

// The served file is cut from the front of the digest buffer, so this size must not exceed
// kDigestSize: substr would quietly shorten the file while setBytes still counted the full size.
constexpr size_t kDownloadSize = 64u << 20;
constexpr size_t kDigestSize = 128u << 20;

// Shared input of all the benchmarks. Members are destroyed in reverse order, so the server object
// goes before the directory it serves.
struct Fixture {
  kiln::test::TempDir dir;
  std::unique_ptr<kiln::test::NginxServer> nginx;
  std::string download;  // URL
  std::string digestFile;

  Fixture() {
    LibcurlWrapper::globalInit();
    // The fixed seed gives the same bytes in each run, and random bytes leave no pattern to profit
    // from.
    std::mt19937_64 rng(1);
    std::string bytes(kDigestSize, '\0');
    // Fills eight bytes a step; the size is a multiple of 8, so no zero tail remains. memcpy
    // avoids writing a uint64_t through a char pointer.
    for (size_t i = 0; i + 8 <= bytes.size(); i += 8) {
      const uint64_t v = rng();
      std::memcpy(&bytes[i], &v, 8);
    }
    kiln::test::writeFile(dir.file("www/big.bin"), std::string_view(bytes).substr(0, kDownloadSize));
    digestFile = dir.file("digest.bin");
    kiln::test::writeFile(digestFile, bytes);
    nginx = std::make_unique<kiln::test::NginxServer>(dir.file("www"));
    // Without a server there is no URL to fetch, so the whole process ends here with status 1 and
    // nothing is measured.
    if (!nginx->start()) {
      std::fprintf(stderr, "nginx did not start: %s\n", nginx->errorLog().c_str());
      std::exit(1);
    }
    download = nginx->url("big.bin");
  }
};

// Built on the first call. The benchmarks call it ahead of their loops, so writing the files and
// starting nginx stays out of the measured times.
Fixture& fixture() {
  static Fixture f;
  return f;
}

double seconds(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Wall time of the command through std::system, so the shell and process start are included. A
// non-zero status goes to stderr, and the elapsed time is returned either way.
double timeCommand(const std::string& command) {
  const auto start = Clock::now();
  if (std::system(command.c_str()) != 0) std::fprintf(stderr, "failed: %s\n", command.c_str());
  return seconds(start);
}

// curl's own measure of the transfer: `%{time_total}`, in seconds.
double curlTimeTotal(const std::string& arguments) {
  // The arguments must send the body elsewhere with -o; otherwise it would share stdout with the
  // figure that fgets reads below.
  const std::string command = "curl -s -w '%{time_total}' " + arguments;
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) return 0;
  char line[64] = {};
  const bool got = std::fgets(line, sizeof line, p) != nullptr;
  ::pclose(p);
  // Zero means no measure: nothing was read, or the text was not a number. Callers test for t <=
  // 0.
  return got ? std::atof(line) : 0;
}

void setBytes(benchmark::State& state, size_t bytes) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
}

size_t discard(const void*, size_t size, size_t count, void*) { return size * count; }
// libcurl takes a returned count other than size * count as a write error and aborts, so dropping
// the bytes still means reporting them all as consumed.
size_t discardCurl(char*, size_t size, size_t count, void*) { return size * count; }

void BM_Download_Discard(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) {
    // The clock starts before the wrapper exists, so its construction and Init are part of the
    // figure, as curl_easy_init is in the plain libcurl anchor.
    const auto start = Clock::now();
    LibcurlWrapper http;
    http.Init(0, 0);
    http.setWriteFunc(&discard, 0, nullptr);
    if (!http.SendRequest(f.download, {}, nullptr, nullptr)) state.SkipWithError(http.errorText().c_str());
    state.SetIterationTime(seconds(start));
  }
  setBytes(state, kDownloadSize);
}

void BM_CurlProcess_Discard(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) state.SetIterationTime(timeCommand("curl -s -o /dev/null '" + f.download + "'"));
  setBytes(state, kDownloadSize);
}

void BM_CurlTimeTotal_Discard(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) {
    const double t = curlTimeTotal("-o /dev/null '" + f.download + "'");
    if (t <= 0) state.SkipWithError("curl gave no time_total");
    // The iteration time stays above zero even after a failure, since the byte rate divides by it.
    state.SetIterationTime(t > 0 ? t : 1e-9);
  }
  setBytes(state, kDownloadSize);
}

void BM_LibcurlInProcess_Discard(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) {
    const auto start = Clock::now();
    CURL* curl = curl_easy_init();
    curl_easy_setopt(curl, CURLOPT_URL, f.download.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &discardCurl);
    if (curl_easy_perform(curl) != CURLE_OK) state.SkipWithError("libcurl failed");
    // Cleanup comes before the clock is read, so closing the handle and its connection counts; a
    // new handle each time also means no connection is reused.
    curl_easy_cleanup(curl);
    state.SetIterationTime(seconds(start));
  }
  setBytes(state, kDownloadSize);
}

void BM_Download_ToFile(benchmark::State& state) {
  Fixture& f = fixture();
  // The path is unlinked before each timing starts, so every iteration creates a new file instead
  // of truncating the last one.
  const std::string mine = f.dir.file("mine.bin");
  for (auto _ : state) {
    ::unlink(mine.c_str());
    const auto start = Clock::now();
    {
      // The sink is declared before the wrapper it is attached to and so outlives it. The
      // enclosing block ends before the clock is read, which puts both destructors in the measured
      // time.
      kiln::DownloadFileSink file;
      file.open(mine);
      LibcurlWrapper http;
      http.Init(0, 0);
      file.attach(http);
      if (!http.SendRequest(f.download, {}, nullptr, nullptr)) state.SkipWithError(http.errorText().c_str());
      file.close();  // fsync: the anchors sync their file too
    }
    state.SetIterationTime(seconds(start));
  }
  setBytes(state, kDownloadSize);
}

void BM_CurlProcess_ToFile(benchmark::State& state) {
  Fixture& f = fixture();
  const std::string theirs = f.dir.file("theirs.bin");
  for (auto _ : state) {
    ::unlink(theirs.c_str());
    // The && runs sync only after curl succeeds, and one clock covers both commands.
    state.SetIterationTime(timeCommand("curl -s -o '" + theirs + "' '" + f.download + "' && sync '" + theirs + "'"));
  }
  setBytes(state, kDownloadSize);
}

void BM_CurlTimeTotal_ToFile(benchmark::State& state) {
  Fixture& f = fixture();
  const std::string theirs = f.dir.file("theirs.bin");
  for (auto _ : state) {
    ::unlink(theirs.c_str());
    const double t = curlTimeTotal("-o '" + theirs + "' '" + f.download + "'");
    // curl's transfer time plus the sync it does not do itself.
    const double sync = timeCommand("sync '" + theirs + "'");
    if (t <= 0) state.SkipWithError("curl gave no time_total");
    // Adds two separate measures: with 0.050 s reported by curl and 0.020 s for the sync command,
    // the iteration counts as 0.070 s. The sync part includes its process start.
    state.SetIterationTime(t > 0 ? t + sync : 1e-9);
  }
  setBytes(state, kDownloadSize);
}

void BM_Md5File(benchmark::State& state) {
  Fixture& f = fixture();
  kiln::md5OfFile(f.digestFile);  // into the page cache
  for (auto _ : state) {
    const auto start = Clock::now();
    // DoNotOptimize keeps the digest alive, so the compiler can't drop an unused result.
    benchmark::DoNotOptimize(kiln::md5OfFile(f.digestFile));
    state.SetIterationTime(seconds(start));
  }
  setBytes(state, kDigestSize);
}

// The flag picks the command at compile time, giving one body for two registered benchmarks.
// Reading the file once before the loop puts it in the page cache even when a filter runs this
// benchmark alone.
template <bool Openssl>
void BM_Md5Command(benchmark::State& state) {
  Fixture& f = fixture();
  const std::string command = Openssl ? "openssl md5 '" + f.digestFile + "' >/dev/null"
                                      : "md5sum '" + f.digestFile + "' >/dev/null";
  kiln::md5OfFile(f.digestFile);
  for (auto _ : state) state.SetIterationTime(timeCommand(command));
  setBytes(state, kDigestSize);
}

}  // namespace

// UseManualTime makes the library report what SetIterationTime was given. The fixed count of 5
// becomes part of the benchmark's name, so a change here must also be made in KILN_HTTP_RUN.
#define KILN_HTTP_BENCH(name) BENCHMARK(name)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond)
KILN_HTTP_BENCH(BM_Download_Discard);
KILN_HTTP_BENCH(BM_CurlProcess_Discard);
KILN_HTTP_BENCH(BM_CurlTimeTotal_Discard);
KILN_HTTP_BENCH(BM_LibcurlInProcess_Discard);
KILN_HTTP_BENCH(BM_Download_ToFile);
KILN_HTTP_BENCH(BM_CurlProcess_ToFile);
KILN_HTTP_BENCH(BM_CurlTimeTotal_ToFile);
KILN_HTTP_BENCH(BM_Md5File);
// Name replaces the template spelling, so that KILN_HTTP_RUN can form the matching run name.
KILN_HTTP_BENCH(BM_Md5Command<true>)->Name("BM_Md5Openssl");
KILN_HTTP_BENCH(BM_Md5Command<false>)->Name("BM_Md5sum");

// Builds the full run name: BM_Md5File becomes "BM_Md5File/iterations:5/manual_time".
#define KILN_HTTP_RUN(name) #name "/iterations:5/manual_time"
// In each pair our benchmark comes first and its anchor second: 40 ms against 60 ms gives a ratio
// of 1.5.
KILN_BENCH_MAIN({{KILN_HTTP_RUN(BM_Download_Discard), KILN_HTTP_RUN(BM_CurlProcess_Discard)},
                 {KILN_HTTP_RUN(BM_Download_Discard), KILN_HTTP_RUN(BM_CurlTimeTotal_Discard)},
                 {KILN_HTTP_RUN(BM_Download_Discard), KILN_HTTP_RUN(BM_LibcurlInProcess_Discard)},
                 {KILN_HTTP_RUN(BM_Download_ToFile), KILN_HTTP_RUN(BM_CurlProcess_ToFile)},
                 {KILN_HTTP_RUN(BM_Download_ToFile), KILN_HTTP_RUN(BM_CurlTimeTotal_ToFile)},
                 {KILN_HTTP_RUN(BM_Md5File), KILN_HTTP_RUN(BM_Md5Openssl)},
                 {KILN_HTTP_RUN(BM_Md5File), KILN_HTTP_RUN(BM_Md5sum)}})
