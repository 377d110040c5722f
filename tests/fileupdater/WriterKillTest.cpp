// A process killed while the database writer commits: the database passes
// its integrity check and holds whole groups only, and the version row never
// names a group whose records are missing.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>

#include "support/TestSupport.h"
#include "update/FileRecordWriter.h"
#include "update_records/RawDb.h"

namespace kiln {
namespace {

constexpr int kGroup = 25;

// Queues groups of kGroup records, with a version row naming the group after
// every third one, until killed. Runs in a child process.
[[noreturn]] void writeForever(const std::string& path, int firstGroup) {
  sqlite3* db = VersionSqlite::OpenDB(path, true);
  if (!db) _exit(3);
  FileRecordWriter writer(kGroup * 4);
  writer.setDatabase(db);
  writer.start();
  for (int g = firstGroup;; ++g) {
    std::vector<VersionFileInfo> group;
    for (int i = 0; i < kGroup; ++i) {
      VersionFileInfo r;
      r.name = "g" + std::to_string(g) + "/f" + std::to_string(i);
      r.md5 = std::string(32, 'A' + (g % 6));
      r.size = i;
      r.type = 1;
      group.push_back(std::move(r));
    }
    writer.pushGroup(std::move(group));
    if (g % 3 == 2) writer.pushVersion({std::to_string(g), "http://cdn/", "http://tmp/"}, nullptr);
    while (writer.queuedEntries() > 16) usleep(200);
  }
}

TEST(FileRecordWriterKill, AKillDuringACommitLeavesWholeGroups) {
  test::TempDir dir;
  const std::string path = dir.file("CurrentVersion.file");
  VersionSqlite::CloseDB(VersionSqlite::CreateDB(path));
  std::mt19937 random(13);
  int64_t previous = 0;
  for (int round = 0; round < 10; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) writeForever(path, static_cast<int>(previous / kGroup));
    usleep(std::uniform_int_distribution<useconds_t>(15000, 90000)(random));
    kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer ended by itself: " << WEXITSTATUS(status);

    test::RawDb raw(path, SQLITE_OPEN_READWRITE);  // the first read rolls a hot journal back
    EXPECT_EQ(raw.text("PRAGMA integrity_check"), "ok");
    const int64_t rows = raw.integer("SELECT count(*) FROM file_info");
    EXPECT_EQ(rows % kGroup, 0);
    EXPECT_GE(rows, previous);
    EXPECT_EQ(raw.integer("SELECT count(*) FROM (SELECT substr(file_name, 1, instr(file_name, '/')) AS g, "
                          "count(*) AS n FROM file_info GROUP BY g HAVING n <> " +
                          std::to_string(kGroup) + ")"),
              0)
        << "a group was committed in part";
    EXPECT_LE(raw.integer("SELECT count(*) FROM version"), 1);
    const std::string version = raw.text("SELECT version FROM version");
    if (version != "<none>") {
      const int g = std::stoi(version);
      EXPECT_EQ(raw.integer("SELECT count(*) FROM file_info WHERE file_name LIKE 'g" + std::to_string(g) + "/%'"),
                kGroup)
          << "the version row came before its records";
      EXPECT_GE(rows, static_cast<int64_t>(g + 1) * kGroup);
    }
    previous = rows;
  }
  EXPECT_GT(previous, 0) << "nothing was ever committed";
}

}  // namespace
}  // namespace kiln
