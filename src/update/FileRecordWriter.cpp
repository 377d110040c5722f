#include "update/FileRecordWriter.h"

#include <algorithm>

#include "engine/core/Log.h"

namespace kiln {

FileRecordWriter::FileRecordWriter(size_t maxBatch) : maxBatch_(maxBatch ? maxBatch : 1), ring_(kRingCapacity) {
  pending_.reserve(kLingerRecords);
}

FileRecordWriter::~FileRecordWriter() { stop(); }

void FileRecordWriter::start() {
  std::lock_guard<std::mutex> lock(mutex_);
  // stopping_ is never cleared, so a stopped writer cannot be started again.
  if (started_ || stopping_) return;
  started_ = true;
  thread_ = std::thread(&FileRecordWriter::run, this);
}

void FileRecordWriter::setDatabase(sqlite3* db) {
  std::lock_guard<std::mutex> lock(mutex_);
  db_ = db;
}

void FileRecordWriter::indexPending(const VersionFileInfo& record, uint64_t sequence) {
  // The key views the newest record's own name, so an older record of the
  // same name can go while this one waits.
  const Pending pending{&record, sequence};
  auto [at, added] = pending_.try_emplace(record.name, pending);
  if (!added) {
    auto node = pending_.extract(at);
    node.key() = record.name;
    node.mapped() = pending;
    pending_.insert(std::move(node));
  }
}

void FileRecordWriter::noteQueued(bool wasEmpty, size_t records, bool version) {
  const size_t before = queuedRecords_;
  queuedRecords_ += records;
  // Wake the writer only when what it waits for has come: the first
  // entry, a version row, or a full linger batch. Waking it for every
  // record while it lingers costs a system call and a switch per record.
  const size_t linger = lingerRecords();
  if (wasEmpty || version || (before < linger && queuedRecords_ >= linger)) wake_.notify_one();
}

void FileRecordWriter::enqueue(Entry entry) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!stopping_ && started_) {
      entry.sequence = nextSequence_++;
      for (const VersionFileInfo& record : entry.records) indexPending(record, entry.sequence);
      const bool wasEmpty = ring_.empty();
      const size_t records = entry.records.size();
      const bool version = entry.version.has_value();
      if (version) ++queuedVersions_;
      ring_.push(std::move(entry));
      noteQueued(wasEmpty, records, version);
      return;
    }
    dropped_ += entry.records.size();
  }
  log("NewUpdateManager: the database writer is not running; %zu file records not written", entry.records.size());
  if (entry.done) entry.done(false);
}

void FileRecordWriter::push(VersionFileInfo record) {
  if (record.name.empty()) return;
  {
    // A record joins the newest queued entry of single records while its
    // storage has room: no allocation and no ring slot per record, and
    // records pushed one by one are freed a lot at a time.
    std::lock_guard<std::mutex> lock(mutex_);
    Entry* newest = !stopping_ && started_ ? ring_.back() : nullptr;
    if (newest && newest->singles && newest->records.size() < newest->records.capacity()) {
      newest->records.push_back(std::move(record));
      indexPending(newest->records.back(), newest->sequence);
      noteQueued(false, 1, false);
      return;
    }
  }
  Entry entry;
  entry.singles = true;
  entry.records.reserve(singlesPerEntry());
  entry.records.push_back(std::move(record));
  enqueue(std::move(entry));
}

void FileRecordWriter::pushGroup(std::vector<VersionFileInfo> records) {
  Entry entry;
  entry.records.reserve(records.size());
  for (VersionFileInfo& record : records) {
    if (!record.name.empty()) entry.records.push_back(std::move(record));
  }
  if (entry.records.empty()) return;
  enqueue(std::move(entry));
}

void FileRecordWriter::pushVersion(const VersionInfo& version, Committed done) {
  Entry entry;
  entry.version = version;
  entry.done = std::move(done);
  enqueue(std::move(entry));
}

bool FileRecordWriter::flush(std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mutex_);
  const uint64_t target = nextSequence_ - 1;
  // A waiting caller ends the writer's linger at once.
  flushTarget_ = std::max(flushTarget_, target);
  wake_.notify_one();
  return written_.wait_for(lock, timeout, [&] { return doneSequence_ >= target; });
}

void FileRecordWriter::stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopping_) return;
    stopping_ = true;
  }
  wake_.notify_all();
  // Joined without mutex_, which the thread needs to finish its last batches.
  if (thread_.joinable()) thread_.join();
}

size_t FileRecordWriter::takeInto(std::deque<Entry>& batch, size_t records) {
  size_t taken = 0;
  while (!ring_.empty()) {
    const Entry* next = ring_.front();
    // Whole entries only: a group is never split across transactions.
    if (!batch.empty() && records + next->records.size() > maxBatch_) break;
    Entry entry;
    ring_.tryPop(entry);
    records += entry.records.size();
    queuedRecords_ -= entry.records.size();
    if (entry.version) --queuedVersions_;
    const bool versionRow = entry.version.has_value();
    batch.push_back(std::move(entry));
    ++taken;
    if (versionRow) break;  // the version row goes last in its transaction
  }
  return taken;
}

bool FileRecordWriter::commit(std::deque<Entry>& batch) {
  sqlite3* db = nullptr;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    db = db_;
  }
  size_t records = 0;
  for (const Entry& entry : batch) records += entry.records.size();
  if (!db) {
    log("NewUpdateManager: no local version database; %zu file records not written", records);
    return false;
  }
  // The transaction takes in what producers queue while it is being
  // written, so a steady stream shares one durable commit instead of
  // paying one per linger. It ends when the ring is empty, at a version
  // row, at maxBatch records, and once a waiting flush or a stop has all it
  // needs: those still commit at once. The records stay in their entries
  // (a deque does not move them), so nothing is copied.
  size_t handed = 0;
  auto more = [&](std::vector<const VersionFileInfo*>& lot, const VersionInfo** version) {
    if (handed == batch.size()) {
      std::lock_guard<std::mutex> lock(mutex_);
      const uint64_t taken = batch.back().sequence;
      const bool flushWaits = flushTarget_ > doneSequence_ && flushTarget_ <= taken;
      if (stopping_ || flushWaits || records >= maxBatch_) return false;
      for (size_t i = takeInto(batch, records); i > 0; --i) records += batch[batch.size() - i].records.size();
      if (handed == batch.size()) return false;
    }
    for (; handed < batch.size(); ++handed) {
      Entry& entry = batch[handed];
      for (const VersionFileInfo& record : entry.records) lot.push_back(&record);
      if (entry.version) {
        *version = &*entry.version;
        ++handed;
        return false;
      }
    }
    return true;
  };
  if (VersionSqlite::WriteGrowingFileInfoBatch(db, more)) return true;
  // Retries write everything taken (also what a failed BEGIN never saw),
  // in one transaction.
  std::vector<const VersionFileInfo*> all;
  all.reserve(records);
  const VersionInfo* version = nullptr;
  for (const Entry& entry : batch) {
    for (const VersionFileInfo& record : entry.records) all.push_back(&record);
    if (entry.version) version = &*entry.version;
  }
  for (int attempt = 2; attempt <= kCommitAttempts; ++attempt) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50 * (attempt - 1) * (attempt - 1)));
    if (VersionSqlite::WriteFileInfoBatchInPlace(db, all, version)) return true;
  }
  log("NewUpdateManager: %zu file records could not be written to the local version database", all.size());
  return false;
}

void FileRecordWriter::run() {
  for (;;) {
    std::deque<Entry> batch;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !ring_.empty(); });
      // Stopping drains the ring first: what was queued is written.
      if (ring_.empty()) return;
      // Records pushed one by one arrive a few at a time: linger briefly so
      // that they share one durable transaction instead of paying a FULL
      // sync each. A full batch, a version row, a flush or a stop ends it.
      wake_.wait_for(lock, kLinger, [this] {
        return stopping_ || queuedRecords_ >= lingerRecords() || queuedVersions_ > 0 ||
               flushTarget_ >= nextSequence_ - 1;
      });
      takeInto(batch, 0);
    }
    const bool ok = commit(batch);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (batch.back().sequence == nextSequence_ - 1) {
        // Nothing newer is queued: every pending record is in this batch.
        pending_.clear();
        if (!ok)
          for (const Entry& entry : batch) dropped_ += entry.records.size();
      } else {
        for (const Entry& entry : batch) {
          for (const VersionFileInfo& record : entry.records) {
            auto found = pending_.find(record.name);
            if (found != pending_.end() && found->second.sequence == entry.sequence) pending_.erase(found);
            if (!ok) ++dropped_;
          }
        }
      }
      if (ok) ++batches_;
    }
    for (const Entry& entry : batch) {
      if (entry.done) entry.done(ok);
    }
    {
      // Counted as done only after the callbacks: flush() covers them too.
      std::lock_guard<std::mutex> lock(mutex_);
      doneSequence_ = batch.back().sequence;
    }
    written_.notify_all();
  }
}

std::optional<std::string> FileRecordWriter::pendingMd5(const std::string& name) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto found = pending_.find(name);
  if (found == pending_.end()) return std::nullopt;
  return found->second.record->md5;
}

size_t FileRecordWriter::queuedEntries() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return ring_.size();
}

uint64_t FileRecordWriter::committedBatches() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return batches_;
}

uint64_t FileRecordWriter::droppedRecords() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return dropped_;
}

std::string FileRecordWriter::validate() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::string ring = ring_.validate();
  if (!ring.empty()) return "ring: " + ring;
  if (doneSequence_ >= nextSequence_) return "written past the last queued entry";
  for (const auto& [key, entry] : pending_) {
    const std::string name(key);
    if (name.empty()) return "a pending record without a name";
    if (!entry.record || entry.record->name != key || entry.record->name.data() != key.data())
      return "a pending key that does not view its record's name: " + name;
    if (entry.sequence <= doneSequence_) return "a written record is still pending: " + name;
    if (entry.sequence >= nextSequence_) return "a pending record from the future: " + name;
  }
  return {};
}

}  // namespace kiln
