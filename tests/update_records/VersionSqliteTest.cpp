// The file version database: statements, records, and remote databases that
// are not what they claim to be.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

#include "RawDb.h"
#include "support/TestSupport.h"
#include "update/Md5.h"
#include "update/VersionSqlite.h"

namespace kiln {
namespace {

using test::RawDb;

// Gives each test a directory of its own and a way to build remote databases.
class VersionSqliteTest : public ::testing::Test {
 protected:
  std::string path(const std::string& name) const { return dir_.file(name); }
  // A database as the server's tool builds it, rows given as SQL.
  std::string serverDb(const std::string& name, const std::string& rows) {
    // Written through RawDb rather than VersionSqlite, so rows that the class would refuse can be
    // put in. The connection ends when the function returns, before a test opens the file.
    std::string p = path(name);
    RawDb raw(p);
    raw.exec(test::kServerSchema);
    raw.exec(rows);
    return p;
  }
  test::TempDir dir_;
};

// Closes the database at the end of the scope, null included. The unnamed namespace keeps it apart
// from the type of the same name in the repair tests.
struct Handle {
  explicit Handle(sqlite3* db) : db(db) {}
  ~Handle() { VersionSqlite::CloseDB(db); }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  sqlite3* db;
};

int64_t pragma(sqlite3* db, const char* sql) {
  sqlite3_stmt* stmt = nullptr;
  int64_t v = -1;
  if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW) {
    v = sqlite3_column_int64(stmt, 0);
  }
  sqlite3_finalize(stmt);
  return v;
}

TEST_F(VersionSqliteTest, CreatedDatabaseHasTheSchemaAndFullSync) {
  const std::string p = path("CurrentVersion.file");
  {
    Handle h(VersionSqlite::CreateDB(p));
    ASSERT_NE(h.db, nullptr);
    EXPECT_EQ(pragma(h.db, "PRAGMA synchronous"), 2);  // FULL
    EXPECT_TRUE(VersionSqlite::HasUsableSchema(h.db, false));
    // With true the check also asks for file_version, which the local schema does not have.
    EXPECT_FALSE(VersionSqlite::HasUsableSchema(h.db, true));  // local: no file_version
  }
  // The handle above is closed by its scope, so this reads what really reached the file.
  RawDb raw(p);
  // Folds the table's layout into one string, "name:type" for each column, so a single comparison
  // covers names, types and number of columns. lower() makes the case of the declared types
  // irrelevant.
  EXPECT_EQ(raw.text("SELECT group_concat(name || ':' || lower(type), ',') FROM pragma_table_info('file_info')"),
            "file_name:char(256),file_md5:char(33),file_size:integer,file_type:integer");
  EXPECT_EQ(raw.text("SELECT group_concat(name || ':' || lower(type), ',') FROM pragma_table_info('version')"),
            "version:char(64),cdn_url:char(256),temp_cdn_url:char(256)");
  // pk is the column's place in the primary key, counted from 1, and 0 for a column outside it.
  // This key is what lets a second insert replace a row.
  EXPECT_EQ(raw.integer("SELECT pk FROM pragma_table_info('file_info') WHERE name = 'file_name'"), 1);

  Handle reopened(VersionSqlite::OpenOrCreateDB(p));
  ASSERT_NE(reopened.db, nullptr);
  EXPECT_EQ(pragma(reopened.db, "PRAGMA synchronous"), 2);
}

// The version table has no key that would keep a second row out, so the single row rests on
// RefreshDBVersion removing the old one. DeleateDBVersion then empties the table.
TEST_F(VersionSqliteTest, RefreshDBVersionTwiceLeavesOneRow) {
  Handle h(VersionSqlite::CreateDB(path("local.db")));
  EXPECT_TRUE(VersionSqlite::RefreshDBVersion(h.db, {"1.0", "http://cdn/a/", "http://tmp/a/"}));
  EXPECT_TRUE(VersionSqlite::RefreshDBVersion(h.db, {"1.1", "http://cdn/b/", "http://tmp/b/"}));
  EXPECT_EQ(pragma(h.db, "SELECT count(*) FROM version"), 1);
  VersionInfo v = VersionSqlite::GetDBVersion(h.db);
  EXPECT_EQ(v.version, "1.1");
  EXPECT_EQ(v.cdnUrl, "http://cdn/b/");
  EXPECT_EQ(v.tempCdnUrl, "http://tmp/b/");
  EXPECT_TRUE(VersionSqlite::DeleateDBVersion(h.db));
  v = VersionSqlite::GetDBVersion(h.db);
  EXPECT_EQ(v.version + v.cdnUrl + v.tempCdnUrl, "");  // an empty table: three empty strings
}

// An insert for a known name replaces the row, digest and size together, instead of failing on the
// primary key.
TEST_F(VersionSqliteTest, InsertingAFileTwiceKeepsOneRowWithTheSecondDigest) {
  Handle h(VersionSqlite::CreateDB(path("local.db")));
  EXPECT_TRUE(VersionSqlite::InsertFileInfoFromDB(h.db, "ui/a.png", "AAAA", 10, 1));
  EXPECT_TRUE(VersionSqlite::InsertFileInfoFromDB(h.db, "ui/a.png", "BBBB", 12, 1));
  EXPECT_EQ(pragma(h.db, "SELECT count(*) FROM file_info"), 1);
  EXPECT_EQ(VersionSqlite::GetFileMD5FromDB(h.db, "ui/a.png"), "BBBB");
  // An unknown name gives an empty string, the same answer as a null handle, so a caller cannot
  // tell the two apart by the result.
  EXPECT_EQ(VersionSqlite::GetFileMD5FromDB(h.db, "ui/missing.png"), "");
  EXPECT_TRUE(VersionSqlite::DeleteFileInfoFromDB(h.db, "ui/a.png"));
  EXPECT_EQ(VersionSqlite::GetFileMD5FromDB(h.db, "ui/a.png"), "");
  EXPECT_TRUE(VersionSqlite::DeleteFileInfoFromDB(h.db, "ui/a.png"));  // nothing to delete is no failure
}

// The name decides whether a record is written, not the size. Skipping records of size 0 would
// lose the digest of every empty file.
TEST_F(VersionSqliteTest, RecordsOfEmptyFilesAreWrittenRecordsWithoutNameAreNot) {
  Handle h(VersionSqlite::CreateDB(path("local.db")));
  VersionFileInfo empty;
  empty.name = "cfg/empty.txt";
  empty.md5 = "00000000000000000000000000000000";
  // size is not set, which makes this the record of a 0-byte file.
  empty.type = 1;
  EXPECT_TRUE(VersionSqlite::InsertFileInfoFromDB(h.db, empty));
  EXPECT_EQ(VersionSqlite::GetFileMD5FromDB(h.db, "cfg/empty.txt"), empty.md5);
  // What GetFileInfo gives for a name the remote database lacks.
  EXPECT_FALSE(VersionSqlite::InsertFileInfoFromDB(h.db, VersionFileInfo{}));
  EXPECT_FALSE(VersionSqlite::InsertFileInfoFromDB(h.db, "", "AAAA", 5, 1));
  EXPECT_EQ(pragma(h.db, "SELECT count(*) FROM file_info"), 1);
}

// GetFileInfo reads file_version along with the other columns, so on a local database the whole
// record comes back empty, even for a name that is there. For local rows GetFileMD5FromDB is the
// call that works.
TEST_F(VersionSqliteTest, GetFileInfoOnTheLocalDatabaseIsEmpty) {
  Handle h(VersionSqlite::CreateDB(path("local.db")));
  ASSERT_TRUE(VersionSqlite::InsertFileInfoFromDB(h.db, "a.lua", "AAAA", 3, 1));
  VersionFileInfo info = VersionSqlite::GetFileInfo(h.db, "a.lua");  // no file_version column
  EXPECT_EQ(info.name, "");
  EXPECT_EQ(info.md5, "");
  EXPECT_EQ(info.size, 0);
  EXPECT_EQ(info.type, 0);
}

// Two readers of the same table: GetFileInfoFromDB returns the rows of type 1, keyed by name, and
// GetDownloadInfoFromDB returns the names of rows of any type. Types 1, 2, 1 and 0 therefore give
// 2 entries against 4 names.
TEST_F(VersionSqliteTest, TheUpdateSetIsTheRowsOfType1) {
  Handle h(VersionSqlite::CreateDB(path("local.db")));
  ASSERT_TRUE(VersionSqlite::InsertFileInfoFromDB(h.db, "one.lua", "A1", 1, 1));
  ASSERT_TRUE(VersionSqlite::InsertFileInfoFromDB(h.db, "two.png", "B2", 2, 2));
  ASSERT_TRUE(VersionSqlite::InsertFileInfoFromDB(h.db, "three.lua", "C3", 3, 1));
  ASSERT_TRUE(VersionSqlite::InsertFileInfoFromDB(h.db, "zero.bin", "D4", 4, 0));
  auto set = VersionSqlite::GetFileInfoFromDB(h.db);
  // Has to come before the lookups, because operator[] adds an entry for a name that is missing.
  ASSERT_EQ(set.size(), 2u);
  EXPECT_EQ(set["one.lua"].md5, "A1");
  EXPECT_EQ(set["one.lua"].size, 1);
  EXPECT_EQ(set["three.lua"].md5, "C3");
  EXPECT_EQ(set["three.lua"].type, 1);
  EXPECT_EQ(VersionSqlite::GetDownloadInfoFromDB(h.db).size(), 4u);
}

// The version column is given as text, as a number and as NULL. It is read back as text in all
// three cases: "0", "12" and an empty string.
TEST_F(VersionSqliteTest, RemoteRecordsCarryTheirVersionDirectory) {
  const std::string p = serverDb("RemoteVersion.file",
                                 "INSERT INTO file_info VALUES('ui/a.png', 'AAAA', 10, 1, '0');"
                                 "INSERT INTO file_info VALUES('ui/b.png', 'BBBB', 20, 2, 12);"
                                 "INSERT INTO file_info VALUES('ui/c.png', 'CCCC', 30, 1, NULL);"
                                 "INSERT INTO version VALUES('2.0', 'http://cdn/', 'http://tmp/');");
  Handle h(VersionSqlite::OpenDB(p, false));
  ASSERT_NE(h.db, nullptr);
  EXPECT_TRUE(VersionSqlite::HasUsableSchema(h.db, true));
  VersionFileInfo a = VersionSqlite::GetFileInfo(h.db, "ui/a.png");
  EXPECT_EQ(a.name, "ui/a.png");
  EXPECT_EQ(a.md5, "AAAA");
  EXPECT_EQ(a.size, 10);
  EXPECT_EQ(a.type, 1);
  EXPECT_EQ(a.version, "0");
  EXPECT_EQ(VersionSqlite::GetFileInfo(h.db, "ui/b.png").version, "12");
  EXPECT_EQ(VersionSqlite::GetFileInfo(h.db, "ui/c.png").version, "");
  // A name that is not in the table gives an empty record, so callers can test the name field to
  // see whether anything was found.
  EXPECT_EQ(VersionSqlite::GetFileInfo(h.db, "ui/none.png").name, "");
  EXPECT_EQ(VersionSqlite::GetDBVersion(h.db).cdnUrl, "http://cdn/");
  // The comparison covers the order as well, and "ui/b.png" of type 2 is in the list.
  EXPECT_EQ(VersionSqlite::GetDownloadInfoFromDB(h.db),
            (std::vector<std::string>{"ui/a.png", "ui/b.png", "ui/c.png"}));
  EXPECT_EQ(pragma(h.db, "PRAGMA synchronous"), 2);
}

// An updater whose database did not open can still make these calls: writers return false and
// readers return empty values.
TEST_F(VersionSqliteTest, ANullHandleGivesTheFailureValues) {
  sqlite3* none = nullptr;
  EXPECT_FALSE(VersionSqlite::ExcuteQueryNoResult(none, "SELECT 1"));
  EXPECT_FALSE(VersionSqlite::CreateBasicDBInfo(none));
  EXPECT_FALSE(VersionSqlite::DeleateDBVersion(none));
  EXPECT_FALSE(VersionSqlite::RefreshDBVersion(none, {"v", "a", "b"}));
  EXPECT_FALSE(VersionSqlite::DeleteFileInfoFromDB(none, "a"));
  EXPECT_FALSE(VersionSqlite::InsertFileInfoFromDB(none, "a", "b", 1, 1));
  // An empty batch succeeds on an open database, as the repair tests show, so the handle has to be
  // checked before the batch is found to be empty.
  EXPECT_FALSE(VersionSqlite::WriteFileInfoBatch(none, {}));
  EXPECT_EQ(VersionSqlite::GetFileMD5FromDB(none, "a"), "");
  EXPECT_EQ(VersionSqlite::GetFileInfo(none, "a").name, "");
  EXPECT_EQ(VersionSqlite::GetDBVersion(none).version, "");
  EXPECT_TRUE(VersionSqlite::GetFileInfoFromDB(none).empty());
  EXPECT_TRUE(VersionSqlite::GetDownloadInfoFromDB(none).empty());
  EXPECT_FALSE(VersionSqlite::HasUsableSchema(none, false));
  // The Handle type relies on this when a test wraps a null result.
  VersionSqlite::CloseDB(none);
}

// A remote database is used as it is or not at all: where the local one would be repaired, OpenDB
// with false returns null.
TEST_F(VersionSqliteTest, RemoteDatabasesWithoutTheTablesAreUnusable) {
  // Appended to most of the schemas below, so that file_info is the one thing that differs between
  // them.
  const std::string version = "CREATE TABLE version(version char(64), cdn_url char(256), temp_cdn_url char(256));";
  // usable tells whether OpenDB is expected to return a handle for a file with this schema.
  struct Case {
    const char* name;
    std::string schema;
    bool usable;
  } cases[] = {
      {"the server's schema", test::kServerSchema, true},
      {"without file_version", "CREATE TABLE file_info(file_name, file_md5, file_size, file_type);" + version, true},
      {"with views and triggers of other names",
       std::string(test::kServerSchema) +
           "CREATE VIEW other AS SELECT * FROM file_info;"
           "CREATE TRIGGER wipe AFTER INSERT ON version BEGIN DELETE FROM file_info; END;",
       true},
      {"file_info is a view",
       "CREATE TABLE real(file_name, file_md5, file_size, file_type, file_version);"
       "CREATE VIEW file_info AS SELECT * FROM real;" + version,
       false},
      {"file_info lacks file_md5", "CREATE TABLE file_info(file_name, file_size, file_type);" + version, false},
      {"file_md5 is a generated column",
       "CREATE TABLE file_info(file_name, x, file_md5 AS (upper(x)), file_size, file_type);" + version, false},
      {"file_info is a virtual table",
       "CREATE VIRTUAL TABLE file_info USING fts5(file_name, file_md5, file_size, file_type);" + version, false},
      {"no version table", "CREATE TABLE file_info(file_name, file_md5, file_size, file_type);", false},
      {"version is a view",
       "CREATE TABLE file_info(file_name, file_md5, file_size, file_type);"
       "CREATE VIEW version AS SELECT 1 AS version, 2 AS cdn_url, 3 AS temp_cdn_url;",
       false},
  };
  // Numbers the files, since all cases share the fixture's directory.
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string p = path("remote" + std::to_string(n++) + ".file");
    {
      // The scope ends the writing connection before OpenDB looks at the file.
      RawDb raw(p);
      raw.exec(c.schema);
    }
    Handle h(VersionSqlite::OpenDB(p, false));
    // A schema without file_version opens here, although HasUsableSchema with true asks for that
    // column. Code that needs the version directory therefore has to make that check itself.
    EXPECT_EQ(h.db != nullptr, c.usable);
  }
  // Files that are no databases at all.
  test::writeFile(path("empty.file"), "");
  // To SQLite an empty file is a valid database without tables, so it is the missing tables that
  // rule it out.
  EXPECT_EQ(VersionSqlite::OpenDB(path("empty.file"), false), nullptr);
  // Text of this kind can arrive when a server answers a download with an error page. It has no
  // SQLite header.
  test::writeFile(path("html.file"), "<html>" + std::string(8000, 'x') + "</html>");
  EXPECT_EQ(VersionSqlite::OpenDB(path("html.file"), false), nullptr);
  EXPECT_EQ(VersionSqlite::OpenDB(path("missing.file"), false), nullptr);
  EXPECT_FALSE(test::readFile(path("missing.file")).size());
}

// Digest over the whole file, so that two calls show whether a single byte changed in between.
std::string fileDigest(const std::string& p) {
  std::string bytes = test::readFile(p);
  return md5HexUpper(bytes.data(), bytes.size());
}

// Reads rows with awkward names, types and lengths through a remote handle. Text that looks like
// SQL or like a path must come back unchanged, oversized values are cut to their limits, and the
// file itself must stay as it was.
TEST_F(VersionSqliteTest, HostileRemoteValuesAreOnlyData) {
  // The name of the third row below, where SQL writes the single quote as two.
  const std::string sqlName = "x'); DROP TABLE file_info; --";
  // Eleven file rows go in. Five have names that cannot be used: one with a zero byte inside, a
  // blob, an empty text, a NULL and one of 300 characters. That leaves the six names expected
  // below.
  const std::string p = serverDb(
      "RemoteVersion.file",
      "INSERT INTO file_info VALUES('../Version.xml', 'AAAA', 1, 1, '0');"
      "INSERT INTO file_info VALUES('a/../../x', 'BBBB', 2, 1, '0');"
      "INSERT INTO file_info VALUES('x''); DROP TABLE file_info; --', 'CCCC', 3, 1, '0');"
      "INSERT INTO file_info VALUES(CAST(X'610062' AS TEXT), 'NUL', 4, 1, '0');"  // "a\0b"
      "INSERT INTO file_info VALUES(X'6162', 'BLOB', 5, 1, '0');"
      "INSERT INTO file_info VALUES('', 'EMPTY', 6, 1, '0');"
      "INSERT INTO file_info VALUES(NULL, 'NULL', 7, 1, '0');"
      "INSERT INTO file_info VALUES(printf('%.300c', 'n'), 'LONG', 8, 1, '0');"
      "INSERT INTO file_info VALUES('big.bin', printf('%.100c', 'F'), 99999999999, 1, printf('%.400c', '9'));"
      "INSERT INTO file_info VALUES('neg.bin', 'DDDD', -5, 99999999999, '0');"
      "INSERT INTO file_info VALUES('text.bin', 'EEEE', 'abc', '1', '0');"
      "INSERT INTO version VALUES(printf('%.300c', 'v'), 'http://cdn/', printf('%.3000c', 'u'));");
  // Taken before OpenDB, so that a write made by opening would show as well.
  const std::string before = fileDigest(p);
  test::LogCapture logs;
  Handle h(VersionSqlite::OpenDB(p, false));
  ASSERT_NE(h.db, nullptr);

  // Names are returned as they are (the updater checks them before any path
  // is built); rows without a usable name are dropped here.
  std::vector<std::string> listed = VersionSqlite::GetDownloadInfoFromDB(h.db);
  // Both lists are sorted, so the order in which the rows are read does not matter here.
  std::sort(listed.begin(), listed.end());
  std::vector<std::string> expected = {"../Version.xml", "a/../../x", sqlName, "big.bin", "neg.bin", "text.bin"};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(listed, expected);
  auto set = VersionSqlite::GetFileInfoFromDB(h.db);
  EXPECT_EQ(set.size(), 5u);  // neg.bin is of type 99999999999, not 1
  EXPECT_TRUE(set.count(sqlName));
  EXPECT_TRUE(logs.contains("without a usable name skipped"));

  VersionFileInfo big = VersionSqlite::GetFileInfo(h.db, "big.bin");
  // The digest of 100 characters is cut to 64.
  EXPECT_EQ(big.md5, std::string(64, 'F'));
  // 99999999999 does not fit an int. It is held at INT_MAX, where a plain cast would give some
  // unrelated number.
  EXPECT_EQ(big.size, INT_MAX);
  // 400 characters are cut to 255.
  EXPECT_EQ(big.version, std::string(255, '9'));
  VersionFileInfo neg = VersionSqlite::GetFileInfo(h.db, "neg.bin");
  // A negative size becomes 0, so code that adds up sizes never subtracts.
  EXPECT_EQ(neg.size, 0);
  EXPECT_EQ(neg.type, INT_MAX);
  VersionFileInfo text = VersionSqlite::GetFileInfo(h.db, "text.bin");
  EXPECT_EQ(text.size, 0);  // a text in the size column
  EXPECT_EQ(text.type, 1);  // the integer column took '1' as a number
  // The explicit length of 3 keeps the zero byte in the string; built from the literal alone, it
  // would end after "a".
  EXPECT_EQ(VersionSqlite::GetFileInfo(h.db, std::string("a\0b", 3)).name, "");
  // The quote in the name does not end any statement: the row is found, and the table is still
  // there to find it in.
  EXPECT_EQ(VersionSqlite::GetFileMD5FromDB(h.db, sqlName), "CCCC");
  VersionInfo v = VersionSqlite::GetDBVersion(h.db);
  EXPECT_EQ(v.version, std::string(255, 'v'));
  // The stored URL has 3000 characters, so this expectation holds as long as kMaxUrlBytes is not
  // above 3000.
  EXPECT_EQ(v.tempCdnUrl.size(), VersionSqlite::kMaxUrlBytes);

  // The handle cannot write, and nothing read changed the file.
  EXPECT_FALSE(VersionSqlite::InsertFileInfoFromDB(h.db, "new", "AAAA", 1, 1));
  EXPECT_FALSE(VersionSqlite::RefreshDBVersion(h.db, {"x", "y", "z"}));
  EXPECT_FALSE(VersionSqlite::DeleteFileInfoFromDB(h.db, "../Version.xml"));
  EXPECT_EQ(fileDigest(p), before);
  // Still six names, so the refused delete removed nothing.
  EXPECT_EQ(VersionSqlite::GetDownloadInfoFromDB(h.db).size(), 6u);
}

// One oversized value must not make the rest of the database unreadable. The blob of 3000000 bytes
// stands in the digest column of a single row.
TEST_F(VersionSqliteTest, AValueAboveTheLimitFailsItsReadOnly) {
  const std::string p = serverDb("RemoteVersion.file",
                                 "INSERT INTO file_info VALUES('ok.bin', 'AAAA', 1, 1, '0');"
                                 "INSERT INTO file_info VALUES('huge.bin', zeroblob(3000000), 2, 1, '0');");
  Handle h(VersionSqlite::OpenDB(p, false));
  ASSERT_NE(h.db, nullptr);
  EXPECT_EQ(VersionSqlite::GetFileMD5FromDB(h.db, "huge.bin"), "");
  // The record is read as a whole, so the digest that is too long leaves even the name empty.
  EXPECT_EQ(VersionSqlite::GetFileInfo(h.db, "huge.bin").name, "");
  EXPECT_EQ(VersionSqlite::GetFileMD5FromDB(h.db, "ok.bin"), "AAAA");
  EXPECT_EQ(VersionSqlite::GetDownloadInfoFromDB(h.db).size(), 2u);  // names are small
}

// Quotes, comment signs and wildcards in names must be stored and matched literally on the
// writable database too, where a statement smuggled in by a name could really change something.
TEST_F(VersionSqliteTest, NamesWithSqlInThemAreBoundOnTheLocalDatabase) {
  Handle h(VersionSqlite::CreateDB(path("local.db")));
  const std::string names[] = {"a'; DELETE FROM file_info; --", "b\" OR 1=1 --", "c%_?*", "../../etc/x"};
  // Each digest contains its own name, so a lookup that matched the wrong row would show.
  for (const std::string& n : names) ASSERT_TRUE(VersionSqlite::InsertFileInfoFromDB(h.db, n, "M" + n, 1, 1));
  ASSERT_TRUE(VersionSqlite::RefreshDBVersion(h.db, {"v'); DROP TABLE version; --", "u", "t"}));
  for (const std::string& n : names) {
    EXPECT_EQ(VersionSqlite::GetFileMD5FromDB(h.db, n), "M" + n);
    EXPECT_EQ(VersionSqlite::GetFileInfo(h.db, n).name, "");  // local: no file_version
  }
  EXPECT_TRUE(VersionSqlite::DeleteFileInfoFromDB(h.db, "c%"));  // no pattern match
  // All four rows are of type 1 and so are counted. Had the DELETE inside the first name been run,
  // or "c%" been taken as a pattern, there would be fewer.
  EXPECT_EQ(VersionSqlite::GetFileInfoFromDB(h.db).size(), 4u);
  EXPECT_EQ(VersionSqlite::GetDBVersion(h.db).version, "v'); DROP TABLE version; --");
}

}  // namespace
}  // namespace kiln
