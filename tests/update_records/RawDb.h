#pragma once
// Direct SQLite access for the tests: builds databases the way other tools
// (the server's, a hostile one) would, and reads back what was written.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>

namespace kiln::test {

class RawDb {
 public:
  explicit RawDb(const std::string& path, int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE) {
    if (sqlite3_open_v2(path.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
      ADD_FAILURE() << "cannot open " << path << ": " << sqlite3_errmsg(db_);
    }
  }
  ~RawDb() { sqlite3_close_v2(db_); }
  RawDb(const RawDb&) = delete;
  RawDb& operator=(const RawDb&) = delete;

  sqlite3* get() const { return db_; }

  void exec(const std::string& sql) {
    char* message = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
      ADD_FAILURE() << sql << ": " << (message ? message : "?");
    }
    sqlite3_free(message);
  }
  // The first column of the first row, or the fallback when there is none.
  sqlite3_int64 integer(const std::string& sql, sqlite3_int64 fallback = -1) {
    sqlite3_stmt* stmt = nullptr;
    sqlite3_int64 value = fallback;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW) {
      value = sqlite3_column_int64(stmt, 0);
    }
    sqlite3_finalize(stmt);
    return value;
  }
  std::string text(const std::string& sql) {
    sqlite3_stmt* stmt = nullptr;
    std::string value = "<none>";
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW) {
      const unsigned char* t = sqlite3_column_text(stmt, 0);
      value = t ? reinterpret_cast<const char*>(t) : "<null>";
    }
    sqlite3_finalize(stmt);
    return value;
  }

 private:
  sqlite3* db_ = nullptr;
};

// The tables as the server's tool writes them: file_info with file_version.
inline constexpr const char* kServerSchema =
    "CREATE TABLE file_info(file_name char(256) primary key, file_md5 char(33), file_size integer, "
    "file_type integer, file_version text);"
    "CREATE TABLE version(version char(64), cdn_url char(256), temp_cdn_url char(256));";

}  // namespace kiln::test
