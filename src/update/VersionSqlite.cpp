/*
 * Keeps a SQLite database of file records (name, digest, size, type) and one version row, and
 * reads the same layout from a downloaded database. A handle from OpenDB, CreateDB or
 * OpenOrCreateDB has passed the schema checks; the caller passes it to the other calls and ends
 * with CloseDB, as nothing is held between calls. Opening for writing checks the whole file first
 * and replaces a damaged one with an empty database, while a read-only open refuses an unsuitable
 * file and leaves it in place. Schema creation, the version refresh and the batches run through
 * inTransaction, so each takes effect whole or not at all. Readers treat column types and lengths
 * as unknown and return empty results on failure.
 */
#include "update/VersionSqlite.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string_view>

#include "engine/core/Log.h"

namespace kiln {
namespace {

// SQLite does not enforce the char(n) lengths, which is why the readers apply their own caps. The
// column lists in isUsableFileTable and isUsableVersionTable must stay in step with this text: a
// column required there but absent here would make every new database fail its own check.
constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS file_info(file_name char(256) primary key, file_md5 char(33), "
    "file_size integer, file_type integer);"
    "CREATE TABLE IF NOT EXISTS version(version char(64), cdn_url char(256), temp_cdn_url char(256));";

// Largest single value the remote handle will load; a bigger one fails the
// statement instead of filling memory.
constexpr int kRemoteValueLimit = 1 << 20;

// Lines carry the SQLite code and message, never values.
void logFailure(sqlite3* db, const char* what) {
  // The message belongs to the most recent call on the handle, so this has to run straight after
  // the failure, before another SQLite call replaces it.
  log("VersionSqlite: %s failed: %s (%d)", what, sqlite3_errmsg(db), sqlite3_extended_errcode(db));
}

bool fileExists(const std::string& path) {
  // A path that stat cannot reach for another reason, such as a missing permission, also counts as
  // absent.
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0;
}

// A prepared statement, finalised when it goes out of scope.
class Statement {
 public:
  Statement(sqlite3* db, const char* sql) : db_(db) {
    // A failed prepare leaves the object false; test it before binding or stepping. Only the first
    // statement in sql is compiled, so a script of several belongs in execute.
    if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK) {
      logFailure(db, "prepare");
      stmt_ = nullptr;
    }
  }
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  explicit operator bool() const { return stmt_ != nullptr; }
  sqlite3_stmt* get() const { return stmt_; }

  bool bindText(int index, const std::string& text) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes, so the string may go away before the step. An
    // empty string is stored as empty text rather than NULL, because data() is not null.
    return sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT) ==
           SQLITE_OK;
  }
  bool bindInt(int index, int64_t value) { return sqlite3_bind_int64(stmt_, index, value) == SQLITE_OK; }

  // SQLITE_ROW, SQLITE_DONE or an error (logged).
  int step() {
    int rc = sqlite3_step(stmt_);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) logFailure(db_, "step");
    return rc;
  }
  // Runs a statement that returns no rows; ready to be bound again afterwards.
  bool run() {
    int rc = step();
    // The reset comes after the result is kept in rc. Clearing the bindings as well means a value
    // from one record cannot carry over into the next one of a batch.
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
    return rc == SQLITE_DONE;
  }

  // A TEXT column cut at cap bytes (at a NUL too); an INTEGER in decimal (a
  // server tool may store version numbers as numbers); NULL, REAL and BLOB
  // values read as empty.
  std::string text(int column, size_t cap) const {
    // The type is read first because asking for text can convert the stored value, after which the
    // type is no longer meaningful.
    int type = sqlite3_column_type(stmt_, column);
    if (type == SQLITE_INTEGER) return std::to_string(sqlite3_column_int64(stmt_, column)).substr(0, cap);
    if (type != SQLITE_TEXT) return {};
    const char* bytes = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
    // The byte count is asked for after the text, so that it describes the converted UTF-8 bytes.
    size_t size = static_cast<size_t>(sqlite3_column_bytes(stmt_, column));
    if (!bytes) return {};
    std::string_view view(bytes, std::min(size, cap));
    // With cap 4, the five bytes a, b, NUL, c, d are first cut to four, then at the NUL, giving
    // "ab". Without a NUL, find returns npos and the whole view is kept.
    return std::string(view.substr(0, view.find('\0')));
  }
  // A file name: TEXT of 1..kMaxNameBytes bytes without NUL; false otherwise.
  bool name(int column, std::string& out) const {
    if (sqlite3_column_type(stmt_, column) != SQLITE_TEXT) return false;
    const char* bytes = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
    size_t size = static_cast<size_t>(sqlite3_column_bytes(stmt_, column));
    // Unlike text(), this rejects instead of cutting: a shortened name would stand for a different
    // file.
    if (!bytes || size == 0 || size > VersionSqlite::kMaxNameBytes || std::memchr(bytes, 0, size)) return false;
    out.assign(bytes, size);
    return true;
  }
  // An INTEGER column saturated to [lo, hi]; other types read as 0.
  int32_t integer(int column, int32_t lo = std::numeric_limits<int32_t>::min()) const {
    if (sqlite3_column_type(stmt_, column) != SQLITE_INTEGER) return 0;
    // Clamped in 64 bits before the cast, which would otherwise wrap. With lo 0, as used for
    // sizes, -5 reads as 0 and 5000000000 as 2147483647.
    return static_cast<int32_t>(
        std::clamp<sqlite3_int64>(sqlite3_column_int64(stmt_, column), lo, std::numeric_limits<int32_t>::max()));
  }

 private:
  sqlite3* db_;
  sqlite3_stmt* stmt_ = nullptr;
};

bool execute(sqlite3* db, const char* sql, const char* what) {
  // On failure SQLite allocates the message and the caller must free it; it stays null on success,
  // and sqlite3_free accepts null. Statements in sql run in order up to the first failure, and
  // rows are discarded.
  char* message = nullptr;
  int rc = sqlite3_exec(db, sql, nullptr, nullptr, &message);
  if (rc != SQLITE_OK) {
    log("VersionSqlite: %s failed: %s (%d)", what, message ? message : sqlite3_errstr(rc), rc);
  }
  sqlite3_free(message);
  return rc == SQLITE_OK;
}

// Runs body in one transaction: its own when none is open, a savepoint
// inside the caller's otherwise. All or nothing.
template <class Body>
bool inTransaction(sqlite3* db, const char* what, Body&& body) {
  // Autocommit is off exactly while a transaction is open. A nested BEGIN would fail, hence the
  // savepoint, which lets a caller group several of these writes and still commit or drop them
  // together.
  const bool outermost = sqlite3_get_autocommit(db) != 0;
  // IMMEDIATE takes the write lock now, so a busy database is reported before the body has done
  // any work instead of halfway through it.
  if (!execute(db, outermost ? "BEGIN IMMEDIATE" : "SAVEPOINT kiln_write", what)) return false;
  // A COMMIT that fails can leave the transaction open, so it falls through to the rollback just
  // like a failed body. ROLLBACK TO keeps its savepoint on the stack, which is why a RELEASE
  // follows it.
  if (body() && execute(db, outermost ? "COMMIT" : "RELEASE kiln_write", what)) return true;
  // Some errors have rolled back already; then these find nothing to undo.
  sqlite3_exec(db, outermost ? "ROLLBACK" : "ROLLBACK TO kiln_write; RELEASE kiln_write", nullptr, nullptr,
               nullptr);
  return false;
}

// Has to run before the first read of the schema, so that the restrictions already hold when the
// file's content is parsed. Failures here are not returned: each caller examines the schema next,
// and an unreadable file shows up there.
void configure(sqlite3* db, bool remote) {
  int unused = 0;
  sqlite3_extended_result_codes(db, 1);
  sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, &unused);
  sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, &unused);
  // Waits up to 1000 ms for another connection's lock before a call gives up as busy.
  sqlite3_busy_timeout(db, 1000);
  if (remote) {
    // Nothing from a downloaded schema runs: no views, no triggers, no
    // attached files, and no value larger than the limit is loaded.
    sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_VIEW, 0, &unused);
    sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, &unused);
    sqlite3_limit(db, SQLITE_LIMIT_ATTACHED, 0);
    sqlite3_limit(db, SQLITE_LIMIT_LENGTH, kRemoteValueLimit);
    execute(db, "PRAGMA cell_size_check = ON", "configure");
  }
  // The local database is written record by record as files verify; with
  // synchronous off a power loss can take committed records with it.
  execute(db, "PRAGMA synchronous = FULL", "configure");
}

sqlite3* openHandle(const std::string& path, int mode) {
  sqlite3* db = nullptr;
  // Opening is lazy: a file that is not a database usually opens without error and is found out at
  // the first read, so success here says nothing about the content.
  int rc = sqlite3_open_v2(path.c_str(), &db, mode | SQLITE_OPEN_FULLMUTEX | SQLITE_OPEN_PRIVATECACHE, nullptr);
  if (rc != SQLITE_OK) {
    log("VersionSqlite: cannot open %s: %s (%d)", path.c_str(), db ? sqlite3_errmsg(db) : sqlite3_errstr(rc), rc);
    // A failed open normally still yields a handle, which has to be closed; closing null does
    // nothing.
    sqlite3_close_v2(db);
    return nullptr;
  }
  return db;
}

bool isDamageCode(int code) {
  // Extended codes are switched on, and they keep the primary code in the low byte: 267 & 0xff is
  // 11, SQLITE_CORRUPT. Without the mask such variants would not be recognised as damage.
  code &= 0xff;
  return code == SQLITE_NOTADB || code == SQLITE_CORRUPT;
}

// True when every wanted column exists as an ordinary one; additional columns are allowed. Column
// names within a table are unique regardless of case, so found can reach wanted.size() only if
// each name was met once.
bool columnsPresent(sqlite3* db, const char* pragma, std::initializer_list<const char*> wanted) {
  Statement columns(db, pragma);
  if (!columns) return false;
  size_t found = 0;
  size_t rows = 0;
  // The row limit bounds the work on a schema that came from elsewhere.
  while (columns.step() == SQLITE_ROW && ++rows <= 4096) {
    std::string name = columns.text(1, 64);
    bool plain = columns.integer(6) == 0;  // not hidden, not generated
    for (const char* w : wanted) {
      if (plain && sqlite3_stricmp(name.c_str(), w) == 0) ++found;
    }
  }
  return found == wanted.size();
}

bool isPlainTable(sqlite3* db, const char* table) {
  Statement entry(db, "SELECT type, sql FROM main.sqlite_master WHERE name = ?1 COLLATE NOCASE");
  if (!entry || !entry.bindText(1, table)) return false;
  if (entry.step() != SQLITE_ROW) return false;
  std::string type = entry.text(0, 16);
  std::string sql = entry.text(1, 16);
  // A virtual table is also listed with type "table", but its text starts with CREATE VIRTUAL
  // TABLE, so the comparison of the first 12 characters turns it away.
  return type == "table" && sqlite3_strnicmp(sql.c_str(), "CREATE TABLE", 12) == 0;
}

// Any table, view or index of that name (triggers have names of their own).
bool hasObject(sqlite3* db, const char* name) {
  Statement entry(db, "SELECT 1 FROM main.sqlite_master WHERE name = ?1 COLLATE NOCASE AND type <> 'trigger'");
  return entry && entry.bindText(1, name) && entry.step() == SQLITE_ROW;
}

bool isUsableFileTable(sqlite3* db, bool withFileVersion = false) {
  if (!isPlainTable(db, "file_info")) return false;
  return withFileVersion ? columnsPresent(db, "PRAGMA main.table_xinfo(file_info)",
                                          {"file_name", "file_md5", "file_size", "file_type", "file_version"})
                         : columnsPresent(db, "PRAGMA main.table_xinfo(file_info)",
                                          {"file_name", "file_md5", "file_size", "file_type"});
}

bool isUsableVersionTable(sqlite3* db) {
  return isPlainTable(db, "version") &&
         columnsPresent(db, "PRAGMA main.table_xinfo(version)", {"version", "cdn_url", "temp_cdn_url"});
}

// Damaged makes OpenDB move the file aside and start an empty one, losing the records. Failed
// covers other errors, such as a lock held elsewhere, and leaves the file alone for a later try,
// so a passing error must not be classed as Damaged.
enum class LocalState { Usable, Damaged, Failed };

// Reads the whole local database once (which also rolls back a hot journal)
// and brings it to the schema.
LocalState checkLocal(sqlite3* db) {
  {
    // The (1) stops the check at the first problem: one row, either "ok" or a description. The
    // enclosing block finalises this statement before the schema is written below.
    Statement check(db, "PRAGMA quick_check(1)");
    if (!check) return isDamageCode(sqlite3_errcode(db)) ? LocalState::Damaged : LocalState::Failed;
    int rc = check.step();
    if (rc != SQLITE_ROW) return isDamageCode(rc) ? LocalState::Damaged : LocalState::Failed;
    if (check.text(0, 16) != "ok") return LocalState::Damaged;
  }
  // A view, or a table of other columns, under a schema name; judged before
  // anything is written, so a file moved aside stays as it was found.
  if ((hasObject(db, "file_info") && !isUsableFileTable(db)) ||
      (hasObject(db, "version") && !isUsableVersionTable(db))) {
    return LocalState::Damaged;
  }
  // Adds whichever table is missing, for example after an interrupted first start; tables that
  // exist already passed the test above and are left alone.
  if (!VersionSqlite::CreateBasicDBInfo(db)) {
    return isDamageCode(sqlite3_errcode(db)) ? LocalState::Damaged : LocalState::Failed;
  }
  return VersionSqlite::HasUsableSchema(db, false) ? LocalState::Usable : LocalState::Damaged;
}

// Moves a damaged database and its journals aside, keeping them for a look.
bool moveAside(const std::string& path) {
  const std::string bad = path + ".bad";
  // The main file goes first, so if it cannot be moved, its journals stay beside it and the
  // database remains complete. On POSIX systems the rename replaces an earlier .bad file.
  if (std::rename(path.c_str(), bad.c_str()) != 0) {
    log("VersionSqlite: cannot move %s aside: %s", path.c_str(), std::strerror(errno));
    return false;
  }
  // A journal left beside a new database would be played back into it.
  for (const char* suffix : {"-journal", "-wal", "-shm"}) {
    std::string from = path + suffix;
    if (fileExists(from) && std::rename(from.c_str(), (bad + suffix).c_str()) != 0) {
      log("VersionSqlite: cannot move %s aside: %s", from.c_str(), std::strerror(errno));
      return false;
    }
  }
  return true;
}

}  // namespace

// ---- opening ----

sqlite3* VersionSqlite::OpenDB(const std::string& path, bool writable) {
  // A downloaded file without the expected tables gives null. It gets no quick_check and is not
  // moved aside.
  if (!writable) {
    sqlite3* db = openHandle(path, SQLITE_OPEN_READONLY);
    if (!db) return nullptr;
    configure(db, true);
    if (!HasUsableSchema(db, false)) {
      log("VersionSqlite: %s does not have the version database tables", path.c_str());
      sqlite3_close_v2(db);
      return nullptr;
    }
    return db;
  }
  // No SQLITE_OPEN_CREATE here, so a missing file is an error and null is returned; OpenOrCreateDB
  // is the call for a first start.
  sqlite3* db = openHandle(path, SQLITE_OPEN_READWRITE);
  if (!db) return nullptr;
  configure(db, false);
  switch (checkLocal(db)) {
    case LocalState::Usable:
      return db;
    case LocalState::Failed:
      sqlite3_close_v2(db);
      return nullptr;
    case LocalState::Damaged:
      break;
  }
  // Closed before the rename, so that SQLite no longer has the old file open when a new one is
  // created under its path. The statements in checkLocal are finalised by then, so the handle is
  // released at once.
  sqlite3_close_v2(db);
  log("VersionSqlite: %s is damaged, moved aside to %s.bad and created again", path.c_str(), path.c_str());
  if (!moveAside(path)) return nullptr;
  // The caller gets a working but empty database: no file records and no version row, so it has to
  // be filled again.
  return CreateDB(path);
}

sqlite3* VersionSqlite::CreateDB(const std::string& path) {
  // An existing file is opened, not emptied. Its tables then stay as they are, and HasUsableSchema
  // below decides whether they fit.
  sqlite3* db = openHandle(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  if (!db) return nullptr;
  configure(db, false);
  if (!CreateBasicDBInfo(db) || !HasUsableSchema(db, false)) {
    sqlite3_close_v2(db);
    return nullptr;
  }
  return db;
}

sqlite3* VersionSqlite::OpenOrCreateDB(const std::string& path) {
  return fileExists(path) ? OpenDB(path, true) : CreateDB(path);
}

void VersionSqlite::CloseDB(sqlite3* db) { sqlite3_close_v2(db); }

// Pass withFileVersion true before relying on GetFileInfo, which also selects file_version. The
// tables made by CreateBasicDBInfo lack that column and pass only with false.
bool VersionSqlite::HasUsableSchema(sqlite3* db, bool withFileVersion) {
  return db && isUsableFileTable(db, withFileVersion) && isUsableVersionTable(db);
}

// ---- writing ----

bool VersionSqlite::ExcuteQueryNoResult(sqlite3* db, const char* sql) {
  // No transaction is added: if the second of two statements fails, the first one stays in effect
  // unless the caller opened a transaction.
  return db && sql && execute(db, sql, "statement");
}

bool VersionSqlite::CreateBasicDBInfo(sqlite3* db) {
  if (!db) return false;
  // Both tables are created or neither. IF NOT EXISTS also succeeds for a table with other
  // columns, so success here does not replace HasUsableSchema.
  return inTransaction(db, "create schema", [&] { return execute(db, kSchema, "create schema"); });
}

bool VersionSqlite::DeleateDBVersion(sqlite3* db) {
  if (!db) return false;
  Statement remove(db, "DELETE FROM version");
  // Deleting from an already empty table counts as success.
  return remove && remove.run();
}

namespace {
// The version table has no key, so deleting before inserting is what keeps it at one row. Call it
// inside a transaction, since a failed insert would otherwise leave no version at all.
bool replaceVersionRow(sqlite3* db, const VersionInfo& info) {
  Statement remove(db, "DELETE FROM version");
  Statement insert(db, "INSERT INTO version(version, cdn_url, temp_cdn_url) VALUES(?1, ?2, ?3)");
  return remove && insert && remove.run() && insert.bindText(1, info.version) && insert.bindText(2, info.cdnUrl) &&
         insert.bindText(3, info.tempCdnUrl) && insert.run();
}
}  // namespace

bool VersionSqlite::RefreshDBVersion(sqlite3* db, const VersionInfo& info) {
  if (!db) return false;
  return inTransaction(db, "refresh version", [&] { return replaceVersionRow(db, info); });
}

bool VersionSqlite::DeleteFileInfoFromDB(sqlite3* db, const std::string& name) {
  if (!db) return false;
  Statement remove(db, "DELETE FROM file_info WHERE file_name = ?1");
  // True means the statement ran, even when no record had that name.
  return remove && remove.bindText(1, name) && remove.run();
}

namespace {
// file_name is the primary key in kSchema, so a second record of the same name replaces the first.
// The replacement is a whole new row: a column not listed here falls back to its default.
constexpr const char* kInsertFile =
    "INSERT OR REPLACE INTO file_info(file_name, file_md5, file_size, file_type) VALUES(?1, ?2, ?3, ?4)";

// Ends with run(), which resets the statement, so one prepared insert can serve a whole batch.
bool insertFile(Statement& insert, const std::string& name, const std::string& md5, int32_t size, int32_t type) {
  return insert.bindText(1, name) && insert.bindText(2, md5) && insert.bindInt(3, size) &&
         insert.bindInt(4, type) && insert.run();
}
}  // namespace

bool VersionSqlite::InsertFileInfoFromDB(sqlite3* db, const std::string& name, const std::string& md5,
                                         int32_t size, int32_t type) {
  if (!db || name.empty()) return false;
  Statement insert(db, kInsertFile);
  return insert && insertFile(insert, name, md5, size, type);
}

bool VersionSqlite::InsertFileInfoFromDB(sqlite3* db, const VersionFileInfo& info) {
  return InsertFileInfoFromDB(db, info.name, info.md5, info.size, info.type);
}

namespace {

// These two overloads let writeBatch take records by value or by pointer. The pointers must not be
// null.
const VersionFileInfo& recordOf(const VersionFileInfo& record) { return record; }
const VersionFileInfo& recordOf(const VersionFileInfo* record) { return *record; }

template <class Records>
bool writeBatch(sqlite3* db, const Records& records, const VersionInfo* version) {
  if (!db) return false;
  return inTransaction(db, "write batch", [&] {
    Statement insert(db, kInsertFile);
    if (!insert) return false;
    for (const auto& item : records) {
      const VersionFileInfo& record = recordOf(item);
      // Records without a name are skipped, not treated as errors, so a true result does not mean
      // that every record was stored. Of two records with the same name, the later one remains.
      if (record.name.empty()) continue;
      if (!insertFile(insert, record.name, record.md5, record.size, record.type)) return false;
    }
    // The version row says the records are current, so it goes in last.
    return !version || replaceVersionRow(db, *version);
  });
}

}  // namespace

bool VersionSqlite::WriteFileInfoBatch(sqlite3* db, const std::vector<VersionFileInfo>& records,
                                       const VersionInfo* version) {
  return writeBatch(db, records, version);
}

bool VersionSqlite::WriteFileInfoBatchInPlace(sqlite3* db, const std::vector<const VersionFileInfo*>& records,
                                              const VersionInfo* version) {
  return writeBatch(db, records, version);
}

// Writes records that arrive in lots as one transaction. The write lock is held while more() runs,
// so a slow source keeps other writers waiting, and a failed insert undoes the earlier lots too.
bool VersionSqlite::WriteGrowingFileInfoBatch(sqlite3* db, const MoreRecords& more) {
  if (!db) return false;
  return inTransaction(db, "write batch", [&] {
    Statement insert(db, kInsertFile);
    if (!insert) return false;
    std::vector<const VersionFileInfo*> lot;
    const VersionInfo* version = nullptr;
    // Ends when more() returns false or supplies a version; the lot filled by that last call is
    // still written. Lots of 2, 1 and 3 records with results true, true, false store six records.
    // The record pointers must stay valid until the next call, and the version until the loop has
    // ended.
    for (bool going = true; going && !version;) {
      lot.clear();
      going = more(lot, &version);
      // Inserting in name order keeps neighbouring keys together in the primary key's index. The
      // sort has to be stable: for two records of one name in a lot, the later one must still be
      // written last and win.
      std::stable_sort(lot.begin(), lot.end(),
                       [](const VersionFileInfo* a, const VersionFileInfo* b) { return a->name < b->name; });
      for (const VersionFileInfo* record : lot) {
        if (record->name.empty()) continue;
        if (!insertFile(insert, record->name, record->md5, record->size, record->type)) return false;
      }
    }
    return !version || replaceVersionRow(db, *version);
  });
}

// ---- reading ----

std::string VersionSqlite::GetFileMD5FromDB(sqlite3* db, const std::string& name) {
  if (!db) return {};
  Statement query(db, "SELECT file_md5 FROM file_info WHERE file_name = ?1");
  // No such record, a failed query and a NULL digest all read as an empty string.
  if (!query || !query.bindText(1, name) || query.step() != SQLITE_ROW) return {};
  return query.text(0, kMaxMd5Bytes);
}

VersionFileInfo VersionSqlite::GetFileInfo(sqlite3* db, const std::string& name) {
  VersionFileInfo info;
  if (!db) return info;
  Statement query(db,
                  "SELECT file_name, file_md5, file_size, file_type, file_version FROM file_info "
                  "WHERE file_name = ?1");
  if (!query || !query.bindText(1, name) || query.step() != SQLITE_ROW) return info;
  // A record is returned whole or empty, so callers can recognise failure by an empty name.
  if (!query.name(0, info.name)) return VersionFileInfo{};
  info.md5 = query.text(1, kMaxMd5Bytes);
  info.size = query.integer(2, 0);
  info.type = query.integer(3);
  info.version = query.text(4, kMaxVersionBytes);
  return info;
}

VersionInfo VersionSqlite::GetDBVersion(sqlite3* db) {
  VersionInfo info;
  if (!db) return info;
  // With no version row, or on an error, the fields stay as VersionInfo initialises them.
  Statement query(db, "SELECT version, cdn_url, temp_cdn_url FROM version LIMIT 1");
  if (!query || query.step() != SQLITE_ROW) return info;
  info.version = query.text(0, kMaxVersionBytes);
  info.cdnUrl = query.text(1, kMaxUrlBytes);
  info.tempCdnUrl = query.text(2, kMaxUrlBytes);
  return info;
}

std::map<std::string, VersionFileInfo> VersionSqlite::GetFileInfoFromDB(sqlite3* db) {
  std::map<std::string, VersionFileInfo> files;
  if (!db) return files;
  Statement query(db, "SELECT file_name, file_md5, file_size, file_type FROM file_info WHERE file_type = 1");
  if (!query) return files;
  size_t unusable = 0;
  size_t rows = 0;
  while (query.step() == SQLITE_ROW) {
    // Rows with unusable names count as well, so the limit bounds the rows read and not just those
    // kept. Exactly kMaxRows rows pass without the log line; the next one stops the loop.
    if (++rows > kMaxRows) {
      log("VersionSqlite: more than %zu file rows, the rest ignored", kMaxRows);
      break;
    }
    VersionFileInfo info;
    if (!query.name(0, info.name)) {
      ++unusable;
      continue;
    }
    info.md5 = query.text(1, kMaxMd5Bytes);
    info.size = query.integer(2, 0);
    info.type = 1;
    // The key is a copy of its own because the same call moves info, its name included, into the
    // map. A repeated name, possible where a table lacks the unique key, keeps the last row read.
    std::string key = info.name;
    files.insert_or_assign(std::move(key), std::move(info));
  }
  if (unusable) log("VersionSqlite: %zu file rows without a usable name skipped", unusable);
  return files;
}

std::vector<std::string> VersionSqlite::GetDownloadInfoFromDB(sqlite3* db) {
  std::vector<std::string> names;
  if (!db) return names;
  // Lists records of every file_type, unlike GetFileInfoFromDB, which takes type 1. The query sets
  // no order, and repeated names are kept.
  Statement query(db, "SELECT file_name FROM file_info");
  if (!query) return names;
  size_t unusable = 0;
  while (query.step() == SQLITE_ROW) {
    if (names.size() + unusable >= kMaxRows) {
      log("VersionSqlite: more than %zu file rows, the rest ignored", kMaxRows);
      break;
    }
    std::string name;
    if (query.name(0, name)) {
      names.push_back(std::move(name));
    } else {
      ++unusable;
    }
  }
  if (unusable) log("VersionSqlite: %zu file rows without a usable name skipped", unusable);
  return names;
}

}  // namespace kiln
