#pragma once
// Access to the file version databases of the file-level updater: the local
// one ("CurrentVersion.file", which version of each file the client holds)
// and the remote one ("RemoteVersion.file", downloaded: which version each
// file should have). One function per statement; every value is bound, no
// text from a database or a caller is ever run as SQL. No state is held:
// every operation takes the open handle and gives its failure value for a
// null handle.
//
// Handles are opened in SQLite's serialized mode, so one handle may be used
// from several threads. A connection has a single transaction, though: writes
// that must be atomic (WriteFileInfoBatch, RefreshDBVersion) are to come from
// one writer.
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

struct sqlite3;

namespace kiln {

// The version row: all empty when the table has no row.
struct VersionInfo {
  std::string version;
  std::string cdnUrl;
  std::string tempCdnUrl;
};

// One file row. Only the remote database has the file_version column.
struct VersionFileInfo {
  int32_t type = 0;  // 1 = part of the explicit update set
  int32_t size = 0;
  std::string name;
  std::string md5;
  std::string version;  // file_version; empty when not read
};

class VersionSqlite {
 public:
  // Bounds on what is read back. A row whose file_name is empty, longer than
  // kMaxNameBytes or holds a NUL is unusable and skipped; longer values of the
  // other text columns are cut (a cut digest never equals a real one).
  static constexpr size_t kMaxNameBytes = 255;
  static constexpr size_t kMaxMd5Bytes = 64;
  static constexpr size_t kMaxVersionBytes = 255;
  static constexpr size_t kMaxUrlBytes = 2048;
  static constexpr size_t kMaxRows = 1u << 20;

  // Writable (the local database): opens an existing file read-write with
  // synchronous=FULL, creates missing tables (a 0-byte file becomes an empty
  // database of the schema), and checks it. A file that is not a database,
  // is corrupt or whose tables do not have the schema's columns is moved
  // aside to <path>.bad (with its journal) and a fresh database created in
  // its place. Read-only (the remote database): opened read-only and
  // defensively (no trusted schema, no views, no triggers, bounded values);
  // unless file_info and version are plain tables with the schema's columns
  // the database is unusable: no handle. (file_version may be missing; then
  // GetFileInfo finds nothing, as on a local database.)
  static sqlite3* OpenDB(const std::string& path, bool writable);
  // Creates (or opens) a database read-write with the schema.
  static sqlite3* CreateDB(const std::string& path);
  // OpenDB(path, true) when the file exists, else CreateDB(path).
  static sqlite3* OpenOrCreateDB(const std::string& path);
  static void CloseDB(sqlite3* db);

  // Runs constant SQL text without results; never text built from values.
  static bool ExcuteQueryNoResult(sqlite3* db, const char* sql);
  // Creates the tables that are missing, in one transaction.
  static bool CreateBasicDBInfo(sqlite3* db);
  static bool DeleateDBVersion(sqlite3* db);
  // Replaces the version row in one transaction (a savepoint, so it also
  // nests inside a batch): never zero rows after a crash.
  static bool RefreshDBVersion(sqlite3* db, const VersionInfo& info);
  static bool DeleteFileInfoFromDB(sqlite3* db, const std::string& name);
  // Insert or replace; an empty name is refused.
  static bool InsertFileInfoFromDB(sqlite3* db, const std::string& name, const std::string& md5,
                                   int32_t size, int32_t type);
  // The same from a record. Records of 0-byte files are written; only a
  // record without a name (what GetFileInfo gives for a missing row) is
  // refused (false).
  static bool InsertFileInfoFromDB(sqlite3* db, const VersionFileInfo& info);
  // Writes the records, then the version row when one is given, in one
  // transaction: after a crash or a failure either all of it is in the
  // database or none of it. Records without a name are skipped.
  static bool WriteFileInfoBatch(sqlite3* db, const std::vector<VersionFileInfo>& records,
                                 const VersionInfo* version = nullptr);
  // The same for records that stay where they are (the writer's queued
  // entries), so a large batch is not copied first.
  static bool WriteFileInfoBatchInPlace(sqlite3* db, const std::vector<const VersionFileInfo*>& records,
                                        const VersionInfo* version = nullptr);
  // One transaction that grows while records keep coming: `more` is called
  // before each lot and appends the lot's records (valid until this returns),
  // setting *version to end the batch with that version row; it returns
  // false when no lot follows this one. All of it commits or none of it.
  using MoreRecords = std::function<bool(std::vector<const VersionFileInfo*>& lot, const VersionInfo** version)>;
  static bool WriteGrowingFileInfoBatch(sqlite3* db, const MoreRecords& more);

  static std::string GetFileMD5FromDB(sqlite3* db, const std::string& name);
  // The row with file_version; an empty record when the row is missing or the
  // database has no file_version column (the local one).
  static VersionFileInfo GetFileInfo(sqlite3* db, const std::string& name);
  static VersionInfo GetDBVersion(sqlite3* db);
  // Rows with file_type 1: name, md5, size and type.
  static std::map<std::string, VersionFileInfo> GetFileInfoFromDB(sqlite3* db);
  // Every file name, in the order the query gives them; the index is the
  // position in the list.
  static std::vector<std::string> GetDownloadInfoFromDB(sqlite3* db);

  // True when file_info and version are tables (not views) with the schema's
  // columns, and file_info also has file_version when asked.
  static bool HasUsableSchema(sqlite3* db, bool withFileVersion);
};

}  // namespace kiln
