// The local file version database under damage: files that are not (or no
// longer) databases, batches that fail half-way, and a writer killed while
// it commits.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "RawDb.h"
#include "support/TestSupport.h"
#include "update/VersionSqlite.h"

namespace kiln {
namespace {

using test::RawDb;

// F_OK asks whether the path resolves at all, so a directory counts as well and the file need not
// be readable.
bool exists(const std::string& p) { return access(p.c_str(), F_OK) == 0; }

// Owns the database for one scope. The tests wrap a result before they check it for null, so
// CloseDB has to accept null. Copying is deleted because two owners would close the same database
// twice.
struct Handle {
  explicit Handle(sqlite3* db) : db(db) {}
  ~Handle() { VersionSqlite::CloseDB(db); }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  sqlite3* db;
};

// Runs a query and returns the first column of its first row. A statement that does not compile,
// or that gives no row, leaves -1, so a failed query cannot pass for a count of 0.
int64_t count(sqlite3* db, const char* sql) {
  sqlite3_stmt* stmt = nullptr;
  int64_t v = -1;
  if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW) {
    v = sqlite3_column_int64(stmt, 0);
  }
  // Finalizing a null statement does nothing, so this line is right after a failed prepare too.
  sqlite3_finalize(stmt);
  return v;
}

std::string text(sqlite3* db, const char* sql) {
  sqlite3_stmt* stmt = nullptr;
  std::string v = "<none>";
  if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW) {
    const unsigned char* t = sqlite3_column_text(stmt, 0);
    // The text belongs to the statement and is gone after sqlite3_finalize, so it is copied into
    // the string first.
    v = t ? reinterpret_cast<const char*>(t) : "<null>";
  }
  sqlite3_finalize(stmt);
  return v;
}

// Adds rows f0, f1 and so on, with the index as the size. The columns are named in the INSERT so
// that it also fits a file_info with a further column. The 200-byte digests are there for bulk:
// SQLite does not enforce the length in char(33), and 300 rows make at least 60000 bytes.
void fillRows(const std::string& p, int rows) {
  RawDb raw(p);
  // One transaction for the whole loop; without it each INSERT would be committed, and synced, by
  // itself.
  raw.exec("BEGIN");
  for (int i = 0; i < rows; ++i) {
    raw.exec("INSERT INTO file_info(file_name, file_md5, file_size, file_type) VALUES('f" + std::to_string(i) +
             "', '" + std::string(200, 'A') + "', " + std::to_string(i) + ", 1)");
  }
  raw.exec("COMMIT");
}

// The local layout, which has no file_version column. The primary key gives file_info an automatic
// index beside the table itself.
constexpr const char* kLocalSchema =
    "CREATE TABLE file_info(file_name char(256) primary key, file_md5 char(33), file_size integer, "
    "file_type integer);"
    "CREATE TABLE version(version char(64), cdn_url char(256), temp_cdn_url char(256));";

// Each case builds one file, opens it as the local database and checks what became of it: repaired
// in place with its rows, or renamed to .bad with a fresh database in its place. Either way the
// result has to take writes at once.
TEST(VersionSqliteRepair, LocalDatabaseCases) {
  // make builds the file at the given path, movedAside says whether a .bad file is expected, and
  // rowsKept is the row count after opening. A file moved aside goes with 0 rows, because its
  // successor starts empty.
  struct Case {
    const char* name;
    std::function<void(const std::string&)> make;
    bool movedAside;
    int64_t rowsKept;
  } cases[] = {
      {"a 0-byte file gets the schema in place", [](const std::string& p) { test::writeFile(p, ""); }, false, 0},
      {"a file that is no database is moved aside",
       [](const std::string& p) { test::writeFile(p, std::string(5000, 'g')); }, true, 0},
      {"its journal goes aside with it",
       [](const std::string& p) {
         // 5000 bytes of 'g' lack the header string that a non-empty SQLite file starts with.
         test::writeFile(p, std::string(5000, 'g'));
         // SQLite finds a journal by the database's name alone, so one left behind would be taken
         // for the journal of the fresh database.
         test::writeFile(p + "-journal", std::string(3000, 'j'));
       },
       true, 0},
      {"a corrupt page is found and the file moved aside",
       [](const std::string& p) {
         {
           // The braces end this connection before fillRows opens the same file again.
           RawDb raw(p);
           raw.exec(kLocalSchema);
         }
         fillRows(p, 300);
         std::string bytes = test::readFile(p);
         // Makes sure the range overwritten next lies inside the file: it ends at byte 20480, and
         // the file must be longer than 24576.
         ASSERT_GT(bytes.size(), 4096u * 6);
         // Overwrites bytes 12288 to 20479, the fourth and fifth page at 4096 bytes a page. The
         // header and the schema on the first page stay intact, so the file still opens as a
         // database and the damage shows when the later pages are read.
         for (size_t i = 4096 * 3; i < 4096 * 5; ++i) bytes[i] = static_cast<char>(0xA5);
         test::writeFile(p, bytes);
       },
       true, 0},
      {"a view named file_info is no table",
       [](const std::string& p) {
         // The view offers all four column names, so a check of the columns alone would accept it;
         // the kind of object has to be looked at too.
         RawDb raw(p);
         raw.exec("CREATE TABLE real(a, b, c, d); CREATE VIEW file_info AS SELECT a AS file_name, b AS file_md5, "
                  "c AS file_size, d AS file_type FROM real;");
       },
       true, 0},
      {"a file_info without file_type is replaced",
       [](const std::string& p) {
         // An incomplete file_info costs the whole file, unlike a missing version table in the
         // next case, which can be added without touching a row.
         RawDb raw(p);
         raw.exec("CREATE TABLE file_info(file_name primary key, file_md5, file_size);");
       },
       true, 0},
      {"a missing version table is added and the rows kept",
       [](const std::string& p) {
         {
           RawDb raw(p);
           raw.exec("CREATE TABLE file_info(file_name char(256) primary key, file_md5 char(33), "
                    "file_size integer, file_type integer);");
         }
         fillRows(p, 20);
       },
       false, 20},
      {"a packaged database with file_version is kept",
       [](const std::string& p) {
         {
           // The server's schema has one column more than the local one. Extra columns do no harm,
           // so the file stays and so do its 30 rows.
           RawDb raw(p);
           raw.exec(test::kServerSchema);
         }
         fillRows(p, 30);
       },
       false, 30},
      {"a healthy database keeps its rows",
       [](const std::string& p) {
         {
           RawDb raw(p);
           raw.exec(kLocalSchema);
         }
         fillRows(p, 40);
       },
       false, 40},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new directory for each case, so that a .bad file or journal from one cannot decide the
    // checks of the next.
    test::TempDir dir;
    const std::string p = dir.file("CurrentVersion.file");
    c.make(p);
    // Taken before OpenDB runs, for the byte comparison with the .bad file below.
    const std::string original = test::readFile(p);
    test::LogCapture logs;
    // The true asks for the local treatment, in which a bad file is repaired or replaced. With
    // false, as for a remote database, an empty file gives null instead.
    Handle h(VersionSqlite::OpenDB(p, true));
    ASSERT_NE(h.db, nullptr);
    EXPECT_TRUE(VersionSqlite::HasUsableSchema(h.db, false));
    // 2 is FULL. The setting belongs to the connection, not to the file, so each way of opening
    // has to make it.
    EXPECT_EQ(count(h.db, "PRAGMA synchronous"), 2);
    EXPECT_EQ(count(h.db, "SELECT count(*) FROM file_info"), c.rowsKept);
    EXPECT_EQ(exists(p + ".bad"), c.movedAside);
    EXPECT_EQ(logs.contains("is damaged"), c.movedAside);
    // Kept for a look, as it was found: judging a file writes nothing to it.
    if (c.movedAside) {
      // Compared inside EXPECT_TRUE so that a mismatch does not print kilobytes of binary data.
      EXPECT_TRUE(test::readFile(p + ".bad") == original);
    }
    EXPECT_FALSE(exists(p + "-journal"));
    // Usable for the writer at once.
    EXPECT_TRUE(VersionSqlite::InsertFileInfoFromDB(h.db, "new.lua", "ABCD", 0, 1));
    EXPECT_TRUE(VersionSqlite::RefreshDBVersion(h.db, {"1", "http://a/", "http://b/"}));
    EXPECT_EQ(VersionSqlite::GetFileMD5FromDB(h.db, "new.lua"), "ABCD");
    // A sound file gives a single row "ok", so reading the first row is enough.
    EXPECT_EQ(text(h.db, "PRAGMA integrity_check"), "ok");
  }
}

TEST(VersionSqliteRepair, OpeningDoesNotCreateCreatingDoes) {
  test::TempDir dir;
  const std::string p = dir.file("CurrentVersion.file");
  // Null for a missing file, and the next line shows that the attempt left no empty file behind,
  // which SQLite's create flag could have done.
  EXPECT_EQ(VersionSqlite::OpenDB(p, true), nullptr);
  EXPECT_FALSE(exists(p));
  Handle h(VersionSqlite::OpenOrCreateDB(p));
  ASSERT_NE(h.db, nullptr);
  EXPECT_TRUE(exists(p));
  EXPECT_TRUE(VersionSqlite::HasUsableSchema(h.db, false));
  // No directory to create it in.
  EXPECT_EQ(VersionSqlite::CreateDB(dir.file("missing/CurrentVersion.file")), nullptr);
}

// Builds records whose digest comes from the name, so a digest read back tells which record it
// belongs to: {"a", 10} becomes name "a", digest "M-a", size 10, type 1.
std::vector<VersionFileInfo> records(const std::vector<std::pair<std::string, int32_t>>& rows) {
  std::vector<VersionFileInfo> out;
  for (const auto& [name, size] : rows) {
    VersionFileInfo r;
    r.name = name;
    r.md5 = "M-" + name;
    r.size = size;
    r.type = 1;
    out.push_back(r);
  }
  return out;
}

// A local database whose file_info refuses sizes of 1000 and more, and whose
// version table refuses the version "bad": a way to make a write fail half-way.
std::string pickyDb(const test::TempDir& dir) {
  const std::string p = dir.file("CurrentVersion.file");
  RawDb raw(p);
  // SQLite tests a CHECK when the row is inserted, so the rows before the refused one are already
  // in the transaction and must be undone. The row 'old' is what a rolled back version change has
  // to bring back.
  raw.exec("CREATE TABLE file_info(file_name char(256) primary key, file_md5 char(33), "
           "file_size integer CHECK(file_size < 1000), file_type integer);"
           "CREATE TABLE version(version char(64) CHECK(version <> 'bad'), cdn_url char(256), "
           "temp_cdn_url char(256));"
           "INSERT INTO version VALUES('old', 'http://cdn/', 'http://tmp/');");
  return p;
}

// Both failures come first and must leave the database as it was, since the later steps count rows
// on the same handle.
TEST(VersionSqliteRepair, ABatchIsAllOrNothing) {
  test::TempDir dir;
  Handle h(VersionSqlite::OpenDB(pickyDb(dir), true));
  ASSERT_NE(h.db, nullptr);
  const VersionInfo next{"new", "http://cdn2/", "http://tmp2/"};

  // The third record fails: neither the first two nor the version row stay.
  EXPECT_FALSE(VersionSqlite::WriteFileInfoBatch(h.db, records({{"a", 10}, {"b", 0}, {"c", 5000}}), &next));
  EXPECT_EQ(count(h.db, "SELECT count(*) FROM file_info"), 0);
  EXPECT_EQ(VersionSqlite::GetDBVersion(h.db).version, "old");
  EXPECT_EQ(sqlite3_get_autocommit(h.db), 1);  // no transaction left open

  // The version row fails last: the records it covers go too.
  const VersionInfo bad{"bad", "", ""};
  EXPECT_FALSE(VersionSqlite::WriteFileInfoBatch(h.db, records({{"a", 10}}), &bad));
  EXPECT_EQ(count(h.db, "SELECT count(*) FROM file_info"), 0);
  EXPECT_EQ(VersionSqlite::GetDBVersion(h.db).version, "old");
  // A failed version replacement keeps the old row: never zero rows.
  EXPECT_FALSE(VersionSqlite::RefreshDBVersion(h.db, bad));
  EXPECT_EQ(count(h.db, "SELECT count(*) FROM version"), 1);
  EXPECT_EQ(VersionSqlite::GetDBVersion(h.db).version, "old");

  // A good batch: 0-byte files recorded, nameless records skipped.
  auto good = records({{"a", 10}, {"empty.txt", 0}, {"", 7}, {"d", 999}});
  // Four records go in and three rows come out, as the nameless one is skipped without failing the
  // batch. 999 is the largest size the CHECK lets through.
  EXPECT_TRUE(VersionSqlite::WriteFileInfoBatch(h.db, good, &next));
  EXPECT_EQ(count(h.db, "SELECT count(*) FROM file_info"), 3);
  EXPECT_EQ(VersionSqlite::GetFileMD5FromDB(h.db, "empty.txt"), "M-empty.txt");
  EXPECT_EQ(VersionSqlite::GetDBVersion(h.db).version, "new");
  EXPECT_TRUE(VersionSqlite::WriteFileInfoBatch(h.db, {}));  // nothing to write is no failure
}

// SQLite refuses a BEGIN inside an open transaction, and a plain ROLLBACK would take the caller's
// row "outer" along. So a batch that runs here has to undo its own writes and nothing else.
TEST(VersionSqliteRepair, BatchesNestInTheCallersTransaction) {
  test::TempDir dir;
  Handle h(VersionSqlite::OpenDB(pickyDb(dir), true));
  ASSERT_NE(h.db, nullptr);
  ASSERT_TRUE(VersionSqlite::ExcuteQueryNoResult(h.db, "BEGIN"));
  ASSERT_TRUE(VersionSqlite::InsertFileInfoFromDB(h.db, "outer", "O", 1, 1));
  // "x" is accepted and "y" is refused for its size, so "x" has to go while "outer" stays. The
  // batch after it shows that the transaction can still be used.
  EXPECT_FALSE(VersionSqlite::WriteFileInfoBatch(h.db, records({{"x", 1}, {"y", 5000}})));
  EXPECT_TRUE(VersionSqlite::WriteFileInfoBatch(h.db, records({{"z", 1}})));
  EXPECT_EQ(sqlite3_get_autocommit(h.db), 0);  // still the caller's transaction
  ASSERT_TRUE(VersionSqlite::ExcuteQueryNoResult(h.db, "COMMIT"));
  EXPECT_EQ(VersionSqlite::GetFileMD5FromDB(h.db, "outer"), "O");
  EXPECT_EQ(VersionSqlite::GetFileMD5FromDB(h.db, "x"), "");  // the failed batch only
  EXPECT_EQ(VersionSqlite::GetFileMD5FromDB(h.db, "z"), "M-z");
}

// The divisor for the checks after a kill: 120 rows are three whole batches, numbered 0 to 2,
// while 130 rows would mean a torn one.
constexpr int kBatch = 40;

// Writes batches of kBatch records, each with the version row naming it,
// until killed. Runs in a child process.
[[noreturn]] void writeForever(const std::string& p, int firstBatch) {
  sqlite3* db = VersionSqlite::OpenDB(p, true);
  // _exit skips the exit handlers and buffered output inherited from the test process. The codes 3
  // and 4 tell the parent which step failed.
  if (!db) _exit(3);
  for (int b = firstBatch;; ++b) {
    std::vector<VersionFileInfo> batch;
    for (int i = 0; i < kBatch; ++i) {
      VersionFileInfo r;
      // The batch number makes names unique across rounds. A repeated name would replace its row,
      // and the row count would no longer tell the number of batches.
      r.name = "b" + std::to_string(b) + "/f" + std::to_string(i);
      r.md5 = std::string(32, 'A' + (i % 6));
      r.size = i;  // the first record of each batch is a 0-byte file
      r.type = 1;
      batch.push_back(std::move(r));
    }
    // Written in the same call as the records, so the version found after a kill must name the
    // last batch whose rows are there.
    VersionInfo v{"batch " + std::to_string(b), "http://cdn/", "http://tmp/"};
    if (!VersionSqlite::WriteFileInfoBatch(db, batch, &v)) _exit(4);
  }
}

TEST(VersionSqliteRepair, AWriterKilledMidCommitLeavesWholeBatches) {
  test::TempDir dir;
  const std::string p = dir.file("CurrentVersion.file");
  // Closed again before the first fork, because an SQLite connection must not be carried into a
  // child process.
  VersionSqlite::CloseDB(VersionSqlite::CreateDB(p));
  // The fixed seed repeats the delays, though not the exact point at which a kill lands.
  std::mt19937 random(7);
  int64_t previous = 0;
  for (int round = 0; round < 8; ++round) {
    pid_t child = fork();
    ASSERT_GE(child, 0);
    // Goes on after the last committed batch: with 120 rows in the file the child starts at batch
    // 3.
    if (child == 0) writeForever(p, static_cast<int>(previous / kBatch));
    usleep(std::uniform_int_distribution<useconds_t>(20000, 80000)(random));
    kill(child, SIGKILL);
    int status = 0;
    // Waits until the child is gone, and its file locks with it, before the file is opened here.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer stopped by itself: " << WEXITSTATUS(status);

    // Reading rolls back a half-written transaction from its journal.
    {
      // Rolling back writes to the database file, so a read-only connection would not do. Without
      // the create flag, a file that had vanished would not be replaced by an empty one.
      RawDb raw(p, SQLITE_OPEN_READWRITE);
      EXPECT_EQ(raw.text("PRAGMA integrity_check"), "ok");
      int64_t rows = raw.integer("SELECT count(*) FROM file_info");
      ASSERT_GE(rows, 0) << "round " << round;
      EXPECT_EQ(rows % kBatch, 0) << "round " << round;
      // Equal is allowed, as a kill may come before the round's first commit. Fewer rows would
      // mean that committed work was lost.
      EXPECT_GE(rows, previous);
      if (rows > 0) {
        // 120 rows go with "batch 2". The next check expects 3 rows of size 0, one from each
        // batch.
        EXPECT_EQ(raw.text("SELECT version FROM version"), "batch " + std::to_string(rows / kBatch - 1));
        EXPECT_EQ(raw.integer("SELECT count(*) FROM file_info WHERE file_size = 0"), rows / kBatch);
      }
      previous = rows;
    }
    // The raw connection is closed by now. A kill must not make the opener take the file for
    // damaged, hence no .bad file.
    Handle h(VersionSqlite::OpenDB(p, true));
    ASSERT_NE(h.db, nullptr);
    EXPECT_FALSE(exists(p + ".bad"));
  }
  // With no commit in any round, the checks above would have passed on an empty table.
  EXPECT_GT(previous, 0) << "no batch was ever committed";
}

TEST(VersionSqliteRepair, AnotherReaderSeesTheCommittedDatabase) {
  test::TempDir dir;
  const std::string p = dir.file("CurrentVersion.file");
  {
    // The scope closes the database before another process reads it.
    Handle h(VersionSqlite::CreateDB(p));
    const VersionInfo v{"3.1", "http://cdn/", "http://tmp/"};
    ASSERT_TRUE(VersionSqlite::WriteFileInfoBatch(h.db, records({{"ui/a.png", 12}, {"empty", 0}}), &v));
  }
  // Prints the integrity result, then one line for each record, then the version row. Sorting by
  // name fixes the order, so "empty" comes before "ui/a.png" although it was written second.
  const std::string script =
      "import sqlite3,sys\n"
      "c=sqlite3.connect(sys.argv[1])\n"
      "print(c.execute('pragma integrity_check').fetchone()[0])\n"
      "for r in c.execute('select file_name,file_md5,file_size,file_type from file_info order by file_name'):"
      " print('|'.join(map(str,r)))\n"
      "print('|'.join(c.execute('select version,cdn_url,temp_cdn_url from version').fetchone()))\n";
  test::writeFile(dir.file("read.py"), script);
  std::string command = "python3 " + dir.file("read.py") + " " + p;
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string out;
  char buffer[256];
  while (size_t n = fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
  // Zero means the script ran to its end; an exception in it would give a non-zero status.
  ASSERT_EQ(pclose(pipe), 0);
  EXPECT_EQ(out, "ok\nempty|M-empty|0|1\nui/a.png|M-ui/a.png|12|1\n3.1|http://cdn/|http://tmp/\n");
}

}  // namespace
}  // namespace kiln
