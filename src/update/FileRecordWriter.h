#pragma once
// The file updater's database writer: one thread that records verified
// files in the local version database. Producers (the main thread, the
// resource service's download thread) queue records in a ring under the
// writer mutex; the thread takes what is queued and commits it in one
// transaction per batch, so a crash leaves whole batches or nothing.
//
// The ring grows instead of dropping a record when it is full. A version
// row is queued like a record and committed in the same transaction as the
// records queued before it, after them: the database never says "new
// version" before it holds the files that version covers.
//
// This is the only writer of the local handle: a SQLite connection has a
// single transaction, so a write from another thread would join (or break)
// the writer's batch.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "resource/CircularBuffer.h"
#include "update/VersionSqlite.h"

struct sqlite3;

namespace kiln {

class FileRecordWriter {
 public:
  // Called on the writer thread once the version row is committed (true)
  // or could not be (false).
  using Committed = std::function<void(bool ok)>;

  static constexpr uint32_t kRingCapacity = 1024;
  // The most records one transaction holds. The writer lingers for up to
  // kLinger or kLingerRecords; what piled up meanwhile (producers outrun
  // one FULL sync per batch) goes in the next transaction, up to this.
  static constexpr size_t kDefaultMaxBatch = 16384;
  static constexpr size_t kLingerRecords = 512;
  // Commit attempts before a batch is given up (logged; its files are
  // checked again at the next update).
  static constexpr int kCommitAttempts = 3;

  explicit FileRecordWriter(size_t maxBatch = kDefaultMaxBatch);
  // Writes what is still queued, then ends the thread.
  ~FileRecordWriter();
  FileRecordWriter(const FileRecordWriter&) = delete;
  FileRecordWriter& operator=(const FileRecordWriter&) = delete;

  void start();
  // The handle the thread writes to (the caller keeps owning it; it must
  // stay open until stop()). Null: queued records are dropped with a log line.
  void setDatabase(sqlite3* db);

  // Queues one record; a record without a name is skipped.
  void push(VersionFileInfo record);
  // Queues records that are committed in one transaction together.
  void pushGroup(std::vector<VersionFileInfo> records);
  // Queues the version row behind everything queued so far.
  void pushVersion(const VersionInfo& version, Committed done);

  // Waits until everything queued before the call is written (or given up);
  // false on timeout.
  bool flush(std::chrono::milliseconds timeout);
  // Writes what is queued, then ends and joins the thread. Later pushes are
  // dropped with a log line.
  void stop();

  // The digest of the newest record for `name` that is queued or being
  // written and not yet committed, so readers see a verified file at once.
  std::optional<std::string> pendingMd5(const std::string& name) const;
  size_t queuedEntries() const;
  uint64_t committedBatches() const;
  uint64_t droppedRecords() const;
  // "" when the ring and the pending index agree, else what is wrong.
  std::string validate() const;

 private:
  struct Entry {
    std::vector<VersionFileInfo> records;
    std::optional<VersionInfo> version;
    Committed done;
    uint64_t sequence = 0;
    // Made by push(): later single records join it while it is the newest
    // queued entry and has room left in its reserved storage (never grown,
    // so the records the pending index points at stay where they are).
    bool singles = false;
  };

  void run();
  // Moves whole entries from the ring into `batch`, which holds `records`
  // records already, up to the batch size; a version row ends a batch.
  // Returns the number of entries taken. Under mutex_.
  size_t takeInto(std::deque<Entry>& batch, size_t records);
  bool commit(std::deque<Entry>& batch);
  void enqueue(Entry entry);
  // Under mutex_: makes `record` of entry `sequence` the newest pending one of its name.
  void indexPending(const VersionFileInfo& record, uint64_t sequence);
  // Under mutex_: counts records newly queued and wakes the writer when
  // what it waits for has come.
  void noteQueued(bool wasEmpty, size_t records, bool version);
  size_t singlesPerEntry() const { return maxBatch_ < kSinglesPerEntry ? maxBatch_ : kSinglesPerEntry; }
  static constexpr size_t kSinglesPerEntry = 64;
  size_t lingerRecords() const { return maxBatch_ < kLingerRecords ? maxBatch_ : kLingerRecords; }

  const size_t maxBatch_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable written_;
  CircularBuffer<Entry> ring_;
  // name -> the newest queued record of that name and its entry's sequence.
  // Keys view the record's own name and records stay where they are until
  // their batch is written (vectors and the deque move, never copy, them),
  // so queuing a record copies no string.
  struct Pending {
    const VersionFileInfo* record = nullptr;
    uint64_t sequence = 0;
  };
  std::unordered_map<std::string_view, Pending> pending_;
  sqlite3* db_ = nullptr;
  uint64_t nextSequence_ = 1;
  uint64_t doneSequence_ = 0;  // every entry up to this one is written or given up
  uint64_t batches_ = 0;
  uint64_t dropped_ = 0;
  size_t queuedRecords_ = 0;   // records in the ring
  size_t queuedVersions_ = 0;  // version rows in the ring
  uint64_t flushTarget_ = 0;   // the newest sequence a flush() waits for
  static constexpr std::chrono::milliseconds kLinger{2};
  bool stopping_ = false;
  bool started_ = false;
  std::thread thread_;
};

}  // namespace kiln
