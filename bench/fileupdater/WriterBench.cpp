// Recording N file records in the local version database (synchronous=FULL
// on both sides), each figure against an anchor from the same run:
//   through the writer thread, one push per verified file as the updater
//     makes them, until the last is committed     vs  the sqlite3 command
//     line running the same inserts in one transaction (process start
//     included, as a tool would pay it);
//   one WriteFileInfoBatch call with every record (no thread, one
//     transaction)                                  vs  the same anchor.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/BenchRatio.h"
#include "update/FileRecordWriter.h"
#include "update/VersionSqlite.h"

namespace {

namespace fs = std::filesystem;

fs::path workDir() {
  static fs::path dir = [] {
    fs::path d = fs::temp_directory_path() / ("kiln-writer-bench-" + std::to_string(::getpid()));
    fs::create_directories(d);
    return d;
  }();
  return dir;
}

std::vector<kiln::VersionFileInfo> makeRecords(int n) {
  std::vector<kiln::VersionFileInfo> records;
  records.reserve(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    kiln::VersionFileInfo r;
    r.name = "media/ui/part" + std::to_string(i / 100) + "/file" + std::to_string(i) + ".csprite";
    char md5[33];
    std::snprintf(md5, sizeof md5, "%08X%08X%08X%08X", i, i * 7, i * 13, i * 31);
    r.md5 = md5;
    r.size = 1000 + i;
    r.type = 1;
    records.push_back(std::move(r));
  }
  return records;
}

// A fresh database of the schema at path.
void freshDatabase(const fs::path& path) {
  fs::remove(path);
  fs::remove(path.string() + "-journal");
  kiln::VersionSqlite::CloseDB(kiln::VersionSqlite::CreateDB(path.string()));
}

void BM_WriterThread(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const std::vector<kiln::VersionFileInfo> records = makeRecords(n);
  const fs::path db = workDir() / "writer.file";
  for (auto _ : state) {
    state.PauseTiming();
    freshDatabase(db);
    sqlite3* handle = kiln::VersionSqlite::OpenDB(db.string(), true);
    state.ResumeTiming();
    {
      kiln::FileRecordWriter writer;
      writer.setDatabase(handle);
      writer.start();
      for (const kiln::VersionFileInfo& r : records) writer.push(r);
      if (!writer.flush(std::chrono::minutes(5))) state.SkipWithError("the writer did not finish");
      writer.stop();
    }
    state.PauseTiming();
    kiln::VersionSqlite::CloseDB(handle);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * n);
}

void BM_OneBatchCall(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const std::vector<kiln::VersionFileInfo> records = makeRecords(n);
  const fs::path db = workDir() / "batch.file";
  for (auto _ : state) {
    state.PauseTiming();
    freshDatabase(db);
    sqlite3* handle = kiln::VersionSqlite::OpenDB(db.string(), true);
    state.ResumeTiming();
    if (!kiln::VersionSqlite::WriteFileInfoBatch(handle, records)) state.SkipWithError("the batch failed");
    state.PauseTiming();
    kiln::VersionSqlite::CloseDB(handle);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * n);
}

void BM_Sqlite3CommandLine(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const fs::path db = workDir() / "cli.file";
  const fs::path script = workDir() / "inserts.sql";
  {
    std::ofstream out(script);
    out << "PRAGMA synchronous = FULL;\nBEGIN;\n";
    for (const kiln::VersionFileInfo& r : makeRecords(n)) {
      out << "INSERT OR REPLACE INTO file_info(file_name, file_md5, file_size, file_type) VALUES('" << r.name
          << "', '" << r.md5 << "', " << r.size << ", " << r.type << ");\n";
    }
    out << "COMMIT;\n";
  }
  const std::string command = "sqlite3 " + db.string() + " < " + script.string();
  for (auto _ : state) {
    state.PauseTiming();
    freshDatabase(db);
    state.ResumeTiming();
    if (std::system(command.c_str()) != 0) state.SkipWithError("sqlite3 failed (is the sqlite3 package installed?)");
  }
  state.SetItemsProcessed(state.iterations() * n);
}

BENCHMARK(BM_WriterThread)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OneBatchCall)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Sqlite3CommandLine)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

// The third line is the writer against one batch call: the price of
// committing as files verify instead of all at once (goal: within 1.5x).
KILN_BENCH_MAIN({{"BM_WriterThread/10000/real_time", "BM_Sqlite3CommandLine/10000/real_time"},
                 {"BM_OneBatchCall/10000/real_time", "BM_Sqlite3CommandLine/10000/real_time"},
                 {"BM_WriterThread/10000/real_time", "BM_OneBatchCall/10000/real_time"}})
