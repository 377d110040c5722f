// The database writer thread: records from several threads all reach the
// database in batches, the ring grows instead of dropping, the version row
// follows the records queued before it, queued records are visible before
// their commit, and stopping writes what is still queued.
#include <sqlite3.h>

#include <atomic>
#include <thread>

#include "support/TestSupport.h"
#include "update/FileRecordWriter.h"
#include "update_records/RawDb.h"

namespace kiln {
namespace {

using namespace std::chrono_literals;

VersionFileInfo record(const std::string& name, int32_t size = 10, const std::string& md5 = "") {
  VersionFileInfo r;
  r.name = name;
  r.md5 = md5.empty() ? std::string(32, 'A') : md5;
  r.size = size;
  r.type = 1;
  return r;
}

struct LocalDb {
  test::TempDir dir;
  std::string path = dir.file("CurrentVersion.file");
  sqlite3* db = VersionSqlite::CreateDB(path);
  ~LocalDb() { VersionSqlite::CloseDB(db); }
  int64_t rows() {
    test::RawDb raw(path, SQLITE_OPEN_READONLY);
    return raw.integer("SELECT count(*) FROM file_info");
  }
};

TEST(FileRecordWriter, RecordsFromSeveralThreadsAllArriveWithoutDrops) {
  LocalDb local;
  ASSERT_NE(local.db, nullptr);
  FileRecordWriter writer(256);
  writer.setDatabase(local.db);
  writer.start();
  constexpr int kThreads = 3;
  constexpr int kEach = 2000;  // together far beyond the ring's first capacity
  std::vector<std::thread> producers;
  for (int t = 0; t < kThreads; ++t) {
    producers.emplace_back([&writer, t] {
      for (int i = 0; i < kEach; ++i) writer.push(record("t" + std::to_string(t) + "/f" + std::to_string(i), i % 3));
    });
  }
  for (auto& p : producers) p.join();
  EXPECT_EQ(writer.validate(), "");
  ASSERT_TRUE(writer.flush(30s));
  EXPECT_EQ(local.rows(), kThreads * kEach) << "0-byte files are recorded too";
  EXPECT_EQ(writer.droppedRecords(), 0u);
  EXPECT_GE(writer.committedBatches(), static_cast<uint64_t>(kThreads * kEach / 256));
  EXPECT_LT(writer.committedBatches(), static_cast<uint64_t>(kThreads * kEach)) << "records are batched";
  EXPECT_EQ(writer.validate(), "");
  EXPECT_EQ(writer.queuedEntries(), 0u);
}

TEST(FileRecordWriter, TheVersionRowComesAfterTheRecordsQueuedBeforeIt) {
  LocalDb local;
  FileRecordWriter writer(8);
  writer.setDatabase(local.db);
  writer.start();
  std::atomic<int64_t> rowsAtCommit{-1};
  std::atomic<bool> committed{false};
  for (int i = 0; i < 100; ++i) writer.push(record("f" + std::to_string(i)));
  writer.pushVersion({"v2", "http://cdn/", "http://tmp/"}, [&](bool ok) {
    // Another connection sees the commit: every record is already there.
    test::RawDb raw(local.path, SQLITE_OPEN_READONLY);
    rowsAtCommit = raw.integer("SELECT count(*) FROM file_info");
    committed = ok;
  });
  ASSERT_TRUE(writer.flush(10s));
  EXPECT_TRUE(committed.load());
  EXPECT_EQ(rowsAtCommit.load(), 100);
  EXPECT_EQ(VersionSqlite::GetDBVersion(local.db).version, "v2");
}

TEST(FileRecordWriter, QueuedRecordsAreVisibleUntilCommittedAndTheNewestWins) {
  LocalDb local;
  FileRecordWriter writer;
  writer.setDatabase(local.db);
  // Not started yet is refused; started, the newest digest of a name counts.
  writer.push(record("early"));
  EXPECT_EQ(writer.droppedRecords(), 1u);
  EXPECT_FALSE(writer.pendingMd5("early"));
  writer.start();
  // Hold the database so the first batch cannot commit for a moment.
  test::RawDb blocker(local.path);
  blocker.exec("BEGIN EXCLUSIVE");
  writer.push(record("a", 1, std::string(32, 'B')));
  writer.push(record("a", 1, std::string(32, 'C')));
  writer.push(record(""));  // no name: skipped
  EXPECT_EQ(writer.pendingMd5("a").value_or(""), std::string(32, 'C'));
  EXPECT_EQ(writer.validate(), "");
  blocker.exec("COMMIT");
  ASSERT_TRUE(writer.flush(10s));
  EXPECT_FALSE(writer.pendingMd5("a"));
  EXPECT_EQ(VersionSqlite::GetFileMD5FromDB(local.db, "a"), std::string(32, 'C'));
  EXPECT_EQ(local.rows(), 1);
}

TEST(FileRecordWriter, StoppingWritesWhatIsQueuedAndLaterPushesAreRefused) {
  LocalDb local;
  auto writer = std::make_unique<FileRecordWriter>();
  writer->setDatabase(local.db);
  writer->start();
  for (int i = 0; i < 3000; ++i) writer->push(record("f" + std::to_string(i)));
  bool versionDone = false;
  writer->pushVersion({"v9", "", ""}, [&](bool ok) { versionDone = ok; });
  writer->stop();
  EXPECT_TRUE(versionDone);
  EXPECT_EQ(local.rows(), 3000);
  bool refused = true;
  writer->pushVersion({"v10", "", ""}, [&](bool ok) { refused = !ok; });
  EXPECT_TRUE(refused);
  writer.reset();
  EXPECT_EQ(VersionSqlite::GetDBVersion(local.db).version, "v9");
}

TEST(FileRecordWriter, WithoutADatabaseRecordsAreDroppedAndTheVersionReportsFailure) {
  test::LogCapture logs;
  FileRecordWriter writer;
  writer.start();
  writer.push(record("x"));
  std::atomic<int> result{0};
  writer.pushVersion({"v", "", ""}, [&](bool ok) { result = ok ? 1 : 2; });
  ASSERT_TRUE(writer.flush(10s));
  EXPECT_EQ(result.load(), 2);
  EXPECT_EQ(writer.droppedRecords(), 1u);
  EXPECT_TRUE(logs.contains("no local version database"));
}

}  // namespace
}  // namespace kiln
