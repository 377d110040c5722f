// NewUpdateManager end to end: Lua scripts drive it against nginx (and the
// fault server) on loopback, with sites made by the update-server tool.
#include <filesystem>

#include "app/StringHash.h"
#include "fileupdater/UpdaterFixture.h"
#include "resource/ResService.h"
#include "resservice/ServiceFixture.h"
#include "update/Md5.h"
#include "update/PathTool.h"
#include "update/VersionSqlite.h"
#include "update_records/RawDb.h"

namespace kiln {
namespace {

using test::UpdaterFixture;

// The upper-case hex form matters: these digests are compared as plain strings with database text
// and with the "?v=" part of logged URLs.
std::string md5Of(const std::string& s) { return md5HexUpper(s.data(), s.size()); }

// Under the kBackground patterns ui/hero.csprite and bg/c.dat fall outside the update set, which
// leaves ui/a.txt, ui/b.txt and the 0-byte empty.txt in it. The event counts in the tests depend
// on this split.
const std::map<std::string, std::string> kShipped = {
    {"ui/a.txt", "a1"}, {"ui/b.txt", "b1"}, {"ui/hero.csprite", "hero v1"}, {"bg/c.dat", "c1"}, {"empty.txt", ""},
};

// Against kShipped the update set gains four entries: ui/a.txt (10 bytes), ui/big.bin (307200),
// ui/new.txt (3) and zero/new0.txt (0). The changed sprite and the two bg files are left to
// on-demand or background fetching. Changing a size or adding a file here shifts the totals and
// the number of "8" events expected below.
std::map<std::string, std::string> nextRelease() {
  auto files = kShipped;
  files["ui/a.txt"] = "a2 changed";
  files["ui/new.txt"] = "new";
  files["zero/new0.txt"] = "";  // a new 0-byte file of the update set
  files["ui/big.bin"] = std::string(300 * 1024, 'b');  // long enough to report progress
  files["ui/hero.csprite"] = "hero v2";
  files["bg/c.dat"] = "c2";
  files["bg/d.dat"] = "d2";
  return files;
}

// Flag and pattern alternate as separate arguments. makeSite puts each one in single quotes, so
// the shell passes the patterns to the tool unexpanded.
const std::vector<std::string> kBackground = {"--background", "bg/*", "--background", "*.csprite"};

// Takes the first list by value, so appending to it leaves kBackground itself unchanged.
std::vector<std::string> with(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

class UpdaterTest : public UpdaterFixture {
 protected:
  // The shipped release as the application's packaged database, and the
  // next one as the site `name`, its changed files in version directory 2.
  Site shipAndRelease(const std::string& name, std::vector<std::string> args = {}) {
    // Has to run before the release below, which names this site's RemoteVersion.file as its
    // predecessor. It also writes the packaged database into the assets, so tests call
    // shipAndRelease before they launch the engine.
    Site shipped = makeSite(name + "-v1", kShipped, "1.0",
                            with(kBackground, {"--packaged-db", assets() + "/CurrentVersion.file"}));
    return makeSite(name, nextRelease(), "2.0",
                    with(with(kBackground, {"--previous", shipped.dir + "/RemoteVersion.file", "--file-version", "2"}),
                         args));
  }
};

// Follows one release through all three ways a file can arrive: the update set after event 4, a
// single request through the resource service, and the background list. The order matters, because
// the checks that background files are still absent only hold before the later stages.
TEST_F(UpdaterTest, FirstRunUpdatesTheSetFetchesOnDemandAndInTheBackground) {
  const Site site = shipAndRelease("first");
  launchAndSettle();
  EXPECT_EQ(luaString("NewUpdateManager:getInstance():GetVersionInDB(1)"), "1.0") << "the packaged database";
  EXPECT_EQ(luaString("NewUpdateManager:getInstance():GetVersionInDB(2)"), "");

  // autoBackground stays false here, so event 7 does not start the background list and the test
  // can first look at what the update set alone has fetched.
  startUpdate(site);
  ASSERT_TRUE(waitForEvent("7")) << ::testing::PrintToString(events());
  // One "8" for each of the four files of the set, the 0-byte one included, between the opened
  // version database (4) and the end (7).
  EXPECT_EQ(milestones(), (std::vector<std::string>{"4", "8", "8", "8", "8", "7"}));
  // Progress: the version file's (9) before it opened, each file's (6) with
  // the bytes of the set received so far against the set's total, never
  // going back; a verified file counts in full.
  const std::vector<std::string> all = events();
  ASSERT_FALSE(all.empty());
  EXPECT_EQ(all.front().rfind("9,", 0), 0u);
  // 10 + 307200 + 3 + 0 = 307213 bytes. Background files must not be counted in it.
  const int64_t total = 10 + 300 * 1024 + 3;  // ui/a.txt, ui/big.bin, ui/new.txt, the 0-byte file
  int64_t last = 0;
  int bigReports = 0;
  for (const std::string& e : all) {
    if (e.rfind("6,", 0) != 0) continue;
    SCOPED_TRACE(e);
    std::vector<std::string> v;
    // Splits at commas and keeps the last field. For "a,b" the first pass finds next = 1, pushes
    // "a" and moves to 2; the second finds no comma, pushes "b" and sets at to npos, which ends
    // the loop.
    for (size_t at = 0, next; at != std::string::npos; at = next == std::string::npos ? next : next + 1) {
      next = e.find(',', at);
      v.push_back(e.substr(at, next == std::string::npos ? next : next - at));
    }
    ASSERT_EQ(v.size(), 5u);
    const int64_t received = std::stoll(v[2]);
    EXPECT_EQ(std::stoll(v[3]), total);
    // Equal values are allowed, since a report may repeat the sum already reached; only a decrease
    // is an error.
    EXPECT_GE(received, last);
    EXPECT_LE(received, total);
    if (v[1] == "ui/big.bin") ++bigReports;
    // Relies on ui/a.txt and ui/big.bin being handled before ui/new.txt, so the sum can't be below
    // 307210 by then.
    if (v[1] == "ui/new.txt") {
      EXPECT_GE(received, 10 + 300 * 1024) << "the files before it count in full";
    }
    last = received;
  }
  EXPECT_GT(bigReports, 0) << ::testing::PrintToString(all);
  EXPECT_EQ(luaString("NewUpdateManager:getInstance():GetVersionInDB(1)"), "2.0");
  EXPECT_EQ(luaString("NewUpdateManager:getInstance():GetVersionInDB(2)"), "2.0");
  EXPECT_EQ(luaString("NewUpdateManager:getInstance():GetVersionInDB(3)"), "");
  EXPECT_EQ(test::readFile(patchs() + "ui/a.txt"), "a2 changed");
  EXPECT_EQ(test::readFile(patchs() + "ui/new.txt"), "new");
  EXPECT_TRUE(std::filesystem::exists(patchs() + "zero/new0.txt"));
  EXPECT_FALSE(std::filesystem::exists(patchs() + "ui/b.txt")) << "an unchanged file is not fetched";
  EXPECT_FALSE(std::filesystem::exists(patchs() + "bg/c.dat")) << "not part of the update set";
  // The doubled slash is expected: the CDN URL already ends in "/" and the version directory is
  // appended with a slash of its own.
  EXPECT_TRUE(logs().contains("Update start: " + site.url + "cdn//2/ui/a.txt?v=" + md5Of("a2 changed")));

  // An out-of-date sprite is fetched on demand through the resource service.
  test::Recorder sprite;
  ResService::getInstance()->RequestAsyncLoad("ui/hero.csprite", hashString("ui/hero.csprite", 0), &sprite, 2);
  ASSERT_TRUE(stepUntil([&] { return sprite.frees == 1; }));
  ASSERT_EQ(sprite.completions.size(), 1u);
  // The completion type shows that the bytes came from the network and not from a copy on disk.
  EXPECT_EQ(sprite.completions[0].type, ResCdnDownload);
  EXPECT_EQ(sprite.completions[0].bytes, "hero v2");
  EXPECT_EQ(test::readFile(patchs() + "ui/hero.csprite"), "hero v2");
  // Records are committed on the writer's own thread, so the queue is flushed before the digest of
  // the new file is compared.
  ASSERT_TRUE(updater()->recordWriter().flush(std::chrono::seconds(10)));
  EXPECT_TRUE(updater()->CompareFileMD5("ui/hero.csprite")) << "recorded once verified";

  // The background list brings the rest into "patchs/".
  runLua("NewUpdateManager:getInstance():InitDownloadList()");
  ASSERT_TRUE(stepUntil([&] {
    return test::readFile(patchs() + "bg/c.dat") == "c2" && test::readFile(patchs() + "bg/d.dat") == "d2" &&
           updater()->GetDownloadFile().empty();
  }));
  // The whole output is compared, because runCommand also captures error output and puts a
  // "<failed: ...>" prefix before it when the script exits with an error.
  EXPECT_EQ(compareWithRemote(site), "match\n");
  EXPECT_EQ(updater()->validate(), "");
  EXPECT_FALSE(hasEvent("10"));
  for (const auto& entry : std::filesystem::recursive_directory_iterator(patchs())) {
    EXPECT_EQ(entry.path().string().find(".kiln-part"), std::string::npos) << entry.path();
  }
}

TEST_F(UpdaterTest, TheFallbacksAreUsedWhenTheFirstServersFail) {
  // Files: the content network answers 503, the temporary one works.
  const Site site = shipAndRelease("fallback", {"--cdn-url", faults_->url("status/503/"), "--temp-cdn-url",
                                                nginx_->url("fallback/cdn/")});
  launchAndSettle();
  // The version file: the first URL is missing, the fallback has it.
  runLua("startUpdate('" + nginx_->url("nowhere/RemoteVersion.file") + "', '" + site.url + "RemoteVersion.file', '" +
         site.md5 + "')");
  // autoUpdate is still false, so event 4 is only recorded and no file download starts before the
  // version file requests are counted.
  ASSERT_TRUE(waitForEvent("4")) << ::testing::PrintToString(events());
  EXPECT_EQ(logs().count("DownloadRemoteVersion : "), 2u);

  // Checked again: the file verifies at once and the first network is
  // tried first for files.
  runLua("autoUpdate = true; NewUpdateManager:getInstance():CheckRemoteVersion()");
  ASSERT_TRUE(waitForEvent("7")) << ::testing::PrintToString(events());
  // The events were not cleared, so the list holds a "4" from each of the two checks.
  EXPECT_EQ(milestones(), (std::vector<std::string>{"4", "4", "8", "8", "8", "8", "7"}));
  EXPECT_EQ(logs().count("DownloadRemoteVersion : "), 2u) << "a verified file is not fetched again";
  // A lower bound: each of the four files fails at least once on the first network, and further
  // tries may add lines.
  EXPECT_GE(logs().count("Update fail: " + faults_->url("status/503/")), 4u);
  EXPECT_EQ(test::readFile(patchs() + "ui/a.txt"), "a2 changed");

  // Background downloads switch networks after a failed transfer.
  runLua("NewUpdateManager:getInstance():InitDownloadList()");
  ASSERT_TRUE(stepUntil([&] { return updater()->GetDownloadFile().empty(); }));
  EXPECT_EQ(test::readFile(patchs() + "bg/d.dat"), "d2");
  EXPECT_EQ(test::readFile(patchs() + "ui/hero.csprite"), "hero v2");
  EXPECT_EQ(compareWithRemote(site), "match\n");
  EXPECT_FALSE(hasEvent("10"));
}

// Both URLs deliver the same intact file and only the expected digest differs, so it is the
// verification that fails here and not the transfer.
TEST_F(UpdaterTest, AVersionFileThatNeverVerifiesEndsInEvent3) {
  const Site site = makeSite("noverify", kShipped, "1.0");
  launchAndSettle();
  runLua("startUpdate('" + site.url + "RemoteVersion.file', '" + site.url + "RemoteVersion.file', '" +
         std::string(32, '0') + "')");
  ASSERT_TRUE(waitForEvent("3"));
  EXPECT_EQ(milestones(), (std::vector<std::string>{"3,1"}));
  EXPECT_EQ(logs().count("DownloadRemoteVersion : "), 2u) << "once from each URL";
  EXPECT_TRUE(logs().contains("DownloadRemoteVersion fail " + site.md5 + " != " + std::string(32, '0')));
  EXPECT_FALSE(std::filesystem::exists(patchs() + "RemoteVersion.file")) << "an unverified file is not kept";
  EXPECT_EQ(luaString("NewUpdateManager:getInstance():GetVersionInDB(2)"), "");
  // Without a remote database there is nothing to compare: no event, no row.
  runLua("NewUpdateManager:getInstance():CheckUpdateFile()");
  // Gives a wrongly sent event time to arrive; without these frames the check below would pass too
  // early.
  stepFor(0.2);
  EXPECT_EQ(milestones(), (std::vector<std::string>{"3,1"}));
  EXPECT_TRUE(logs().contains("CheckUpdateFile without a remote version database"));
}

TEST_F(UpdaterTest, ACancelledVersionDownloadIsNotRetried) {
  const Site site = makeSite("stalled", kShipped, "1.0");
  launchAndSettle();
  // Headers and the first bytes, then silence.
  runLua("startUpdate('" + faults_->url("stall/100/stalled/RemoteVersion.file") + "', '" + site.url +
         "RemoteVersion.file', '" + site.md5 + "')");
  // The first progress report proves that the transfer is under way, so the cancel hits a running
  // download and not one still waiting to start.
  ASSERT_TRUE(waitForEvent("9"));
  updater()->CancelJob();
  ASSERT_TRUE(waitForEvent("3", 10));
  // A fallback request would start after event 3, so some more frames pass before the log is
  // counted.
  stepFor(0.3);
  EXPECT_EQ(milestones(), (std::vector<std::string>{"3,1"}));
  EXPECT_EQ(logs().count("DownloadRemoteVersion : "), 1u) << "the fallback is not tried after a cancel";
  EXPECT_FALSE(updater()->isBusy());
}

// Calls with a wrong argument count are logged and have no effect, and a missing result reads as
// nil. The handler 42 has the right count but the wrong type.
TEST_F(UpdaterTest, ScriptCallsWithWrongArgumentsDoNothing) {
  launchAndSettle();
  runLua("local m = NewUpdateManager:getInstance()\n"
         "r1 = m:GetVersionInDB()\n"
         "m:SetUpdateCallBack(42)\n"
         "m:SetUpdateCallBack(function() end, 1)\n"
         "m:SetRemoteVersionPath('a', 'b')\n"
         "same = NewUpdateManager:getInstance() == m");
  EXPECT_TRUE(logs().contains("GetVersionInDB has wrong number of arguments: 0, was expecting 1"));
  EXPECT_TRUE(logs().contains("SetUpdateCallBack has wrong number of arguments: 2, was expecting 1"));
  EXPECT_TRUE(logs().contains("SetRemoteVersionPath has wrong number of arguments: 2, was expecting 3"));
  EXPECT_EQ(luaString("r1"), "nil");
  EXPECT_EQ(luaString("same"), "true");
  // No handler was taken: a check without a remote database sends nothing.
  runLua("NewUpdateManager:getInstance():CheckUpdateFile()");
  EXPECT_EQ(updater()->validate(), "");
}

// A remote database written by somebody else: names that leave "patchs/"
// or would overwrite the local database.
TEST_F(UpdaterTest, AHostileRemoteDatabaseDoesNoHarm) {
  const std::string dir = root_->file("hostile");
  test::writeFile(dir + "/cdn/ok.txt", "fine");
  {
    // The inner scope closes this connection before the digest of the file is taken and nginx
    // serves it, so both see the finished database.
    test::RawDb raw(dir + "/RemoteVersion.file");
    raw.exec(test::kServerSchema);
    raw.exec("INSERT INTO version VALUES('9', '" + nginx_->url("hostile/cdn/") + "', '" + nginx_->url("hostile/cdn/") +
             "')");
    // Only ok.txt is a usable name. All rows carry the digest and size of "fine", so a refusal can
    // only come from the name, and one refused name gets type 2 so that it lies outside the type 1
    // entries.
    for (const char* name : {"../escape.txt", "/tmp/abs.txt", "a/../../x.txt", "CurrentVersion.file",
                             "currentversion.file-journal", "ok.txt"}) {
      raw.exec("INSERT INTO file_info VALUES('" + std::string(name) + "', '" + md5Of("fine") + "', 4, " +
               (std::string(name) == "a/../../x.txt" ? "2" : "1") + ", '0')");
    }
  }
  // This is where "patchs/" followed by "../escape.txt" would lead. The known content makes an
  // overwrite visible.
  test::writeFile(external() + "escape.txt", "keep");
  Site site{dir, nginx_->url("hostile/"), PathTool::GetFileMd5(dir + "/RemoteVersion.file")};
  launchAndSettle();
  startUpdate(site, "", true, true);
  ASSERT_TRUE(waitForEvent("7")) << ::testing::PrintToString(events());
  EXPECT_EQ(milestones(), (std::vector<std::string>{"4", "8", "7"}));
  stepFor(0.3);  // the background list runs too
  EXPECT_EQ(test::readFile(patchs() + "ok.txt"), "fine");
  EXPECT_EQ(test::readFile(external() + "escape.txt"), "keep");
  EXPECT_FALSE(std::filesystem::exists("/tmp/abs.txt.kiln-part"));
  // Counted after the background list has run as well, so the single start covers both ways of
  // fetching.
  EXPECT_EQ(logs().count("Update start: "), 1u);
  EXPECT_TRUE(logs().contains("unsafe path refused: ../escape.txt"));
  EXPECT_TRUE(logs().contains("file name refused: CurrentVersion.file"));
  {
    test::RawDb local(localDb(), SQLITE_OPEN_READONLY);
    EXPECT_EQ(local.text("PRAGMA integrity_check"), "ok");
    EXPECT_EQ(local.integer("SELECT count(*) FROM file_info"), 1) << "only ok.txt is recorded";
  }
  EXPECT_EQ(updater()->validate(), "");

  // A view named file_info: the database is refused (event 5).
  const std::string viewDir = root_->file("hostile-view");
  {
    // SQLite creates a missing file but not a missing directory, and no content file has been
    // written here that would have made it.
    std::filesystem::create_directories(viewDir);
    test::RawDb raw(viewDir + "/RemoteVersion.file");
    raw.exec("CREATE TABLE real_info(file_name char(256) primary key, file_md5 char(33), file_size integer, "
             "file_type integer, file_version text);"
             "CREATE VIEW file_info AS SELECT * FROM real_info;"
             "CREATE TABLE version(version char(64), cdn_url char(256), temp_cdn_url char(256));"
             "INSERT INTO version VALUES('10', 'http://127.0.0.1:1/', '');");
  }
  // Clearing the events leaves only this second check in the list. autoUpdate is still true, but
  // without an event 4 the script does not go on to CheckUpdateFile.
  runLua("events = {}; startUpdate('" + nginx_->url("hostile-view/RemoteVersion.file") + "', '', '" +
         PathTool::GetFileMd5(viewDir + "/RemoteVersion.file") + "')");
  ASSERT_TRUE(waitForEvent("5"));
  EXPECT_EQ(milestones(), (std::vector<std::string>{"5"}));
  // The database opened earlier in this test had version 9 and listed ok.txt, so the empty answers
  // show that it no longer serves once its successor is refused.
  EXPECT_EQ(luaString("NewUpdateManager:getInstance():GetVersionInDB(2)"), "");
  EXPECT_EQ(luaString("NewUpdateManager:getInstance():getRemoteDBFileMD5('ok.txt')"), "");
}

TEST_F(UpdaterTest, AFileThatKeepsFailingIsSkippedAndTheVersionKept) {
  // The temporary network is the same directory as the first one, so switching networks can't find
  // a good copy and every try logs the same URL.
  Site site = shipAndRelease("failing", {"--temp-cdn-url", nginx_->url("failing/cdn/")});
  // The server's copy of ui/new.txt is not what its database says.
  test::writeFile(site.dir + "/cdn/2/ui/new.txt", "corrupt");
  launchAndSettle();
  // The 3 is the number of tries, seen below as three "Update fail" lines for the one file.
  updater()->setRetryPolicy({3, 0.05, 0.2});
  startUpdate(site);
  ASSERT_TRUE(waitForEvent("7")) << ::testing::PrintToString(events());
  // Event 10 takes the place of an "8" for ui/new.txt, and zero/new0.txt after it is still
  // fetched. Event 7 therefore marks the end of the pass, not that every file arrived.
  EXPECT_EQ(milestones(), (std::vector<std::string>{"4", "8", "8", "10,ui/new.txt", "8", "7"}));
  EXPECT_EQ(logs().count("Update fail: " + site.url + "cdn//2/ui/new.txt"), 3u);
  EXPECT_FALSE(std::filesystem::exists(patchs() + "ui/new.txt")) << "a wrong body never takes the file's place";
  EXPECT_EQ(luaString("NewUpdateManager:getInstance():GetVersionInDB(1)"), "1.0")
      << "the version row is kept while a file of its set is missing";
  // The next check lists only the file still missing.
  test::writeFile(site.dir + "/cdn/2/ui/new.txt", "new");
  // The remote database is still open, so CheckUpdateFile is enough. The files that succeeded are
  // already recorded locally, which leaves ui/new.txt as the only "8".
  runLua("events = {}; NewUpdateManager:getInstance():CheckUpdateFile()");
  ASSERT_TRUE(waitForEvent("7"));
  EXPECT_EQ(milestones(), (std::vector<std::string>{"8", "7"}));
  EXPECT_EQ(luaString("NewUpdateManager:getInstance():GetVersionInDB(1)"), "2.0");
}

// The set is big.bin and then z.txt. The rate limit keeps big.bin in flight when the cancel comes,
// and z.txt shows whether the rest of the set is dropped too.
TEST_F(UpdaterTest, CancelJobStopsTheUpdateSet) {
  std::map<std::string, std::string> files = kShipped;
  files["big.bin"] = std::string(512 * 1024, 'x');  // about 8 s at the limited rate
  files["z.txt"] = "z";
  // Called for its effect on the assets: the packaged database makes the shipped files count as up
  // to date, so only the two added ones are listed.
  const Site shipped = makeSite("cancel-v1", kShipped, "1.0", {"--packaged-db", assets() + "/CurrentVersion.file"});
  const Site site = makeSite("cancel", files, "2.0", {"--cdn-url", nginx_->url("limited/cancel/cdn/")});
  launchAndSettle();
  startUpdate(site);
  ASSERT_TRUE(waitForEvent("6"));
  updater()->CancelJob();
  stepFor(1.5);
  // Neither 8, 10 nor 7 may follow: a cancelled file is not reported as done or failed, and the
  // set does not finish.
  EXPECT_EQ(milestones(), (std::vector<std::string>{"4"}));
  EXPECT_TRUE(logs().contains("Update cancelled: "));
  EXPECT_EQ(logs().count("Update start: "), 1u) << "no retry after a cancel";
  EXPECT_FALSE(updater()->isBusy());
  EXPECT_FALSE(std::filesystem::exists(patchs() + "big.bin.kiln-part"));
  EXPECT_EQ(updater()->validate(), "");
}

// The packaged and the remote database come from the same site, so the check finds nothing to
// fetch and goes straight from 4 to 7.
TEST_F(UpdaterTest, EqualVersionsRecordTheRowAndFinish) {
  const Site site = makeSite("equal", kShipped, "1.0", {"--packaged-db", assets() + "/CurrentVersion.file"});
  launchAndSettle();
  startUpdate(site);
  ASSERT_TRUE(waitForEvent("7"));
  EXPECT_EQ(milestones(), (std::vector<std::string>{"4", "7"}));
  EXPECT_EQ(logs().count("Update start: "), 0u);
  EXPECT_EQ(luaString("NewUpdateManager:getInstance():getRemoteDBFileMD5('ui/a.txt')"), md5Of("a1"));
  EXPECT_EQ(luaString("NewUpdateManager:getInstance():getRemoteDBFileMD5('nope')"), "");
  EXPECT_EQ(compareWithRemote(site), "match\n");
}

TEST_F(UpdaterTest, ReleasingWithDownloadsInFlightIsSafe) {
  std::map<std::string, std::string> files = nextRelease();
  files["big.bin"] = std::string(256 * 1024, 'y');
  for (int i = 0; i < 4; ++i) files["bg/slow" + std::to_string(i)] = std::string(96 * 1024, 'a' + i);
  makeSite("release-v1", kShipped, "1.0", {"--packaged-db", assets() + "/CurrentVersion.file"});
  const Site site = makeSite("release", files, "2.0",
                             with(kBackground, {"--cdn-url", nginx_->url("limited/release/cdn/")}));
  launchAndSettle();
  // Both the update set and the background list run when it goes.
  runLua("onEvent = function(code) if code == 4 then NewUpdateManager:getInstance():InitDownloadList() end end");
  // On event 4 the handler calls CheckUpdateFile first and onEvent after it, so both kinds of
  // download are started from the same callback.
  startUpdate(site);
  ASSERT_TRUE(waitForEvent("6"));
  runLua("NewUpdateManager:releaseInstance()");
  // The events table belongs to the scripts and outlives the manager, so a late callback from the
  // old one would show up in it during this second.
  stepFor(1.0);
  // A new manager starts empty; the old one's work reaches nobody.
  EXPECT_EQ(milestones(), (std::vector<std::string>{"4"}));
  EXPECT_EQ(luaString("NewUpdateManager:getInstance():GetVersionInDB(2)"), "");
  // The new manager has no remote database loaded, and in that state the name counts as up to
  // date.
  EXPECT_TRUE(updater()->CompareFileMD5("bg/slow0"));
  test::RawDb local(localDb(), SQLITE_OPEN_READONLY);
  EXPECT_EQ(local.text("PRAGMA integrity_check"), "ok");
}

// A 0-byte packaged file holds no tables, so the local database must get its schema at launch.
// With no records in it, the whole release is then fetched.
TEST_F(UpdaterTest, AnEmptyPackagedDatabaseStartsAFreshOne) {
  test::writeFile(assets() + "/CurrentVersion.file", "");
  launchAndSettle();
  EXPECT_EQ(luaString("NewUpdateManager:getInstance():GetVersionInDB(1)"), "");
  // A separate connection for looking at the schema, closed again before the update starts writing
  // to the same file.
  sqlite3* db = VersionSqlite::OpenDB(localDb(), false);
  ASSERT_NE(db, nullptr);
  EXPECT_TRUE(VersionSqlite::HasUsableSchema(db, false));
  VersionSqlite::CloseDB(db);
  const Site site = makeSite("fresh", kShipped, "1.0", kBackground);
  startUpdate(site, "", true, true);
  ASSERT_TRUE(waitForEvent("7"));
  // Three files are in the set: ui/a.txt, ui/b.txt and empty.txt. The sprite and bg/c.dat come
  // through the background list, which the handler starts on event 7.
  EXPECT_EQ(milestones(), (std::vector<std::string>{"4", "8", "8", "8", "7"}));
  ASSERT_TRUE(stepUntil([&] { return updater()->GetDownloadFile().empty(); }));
  EXPECT_EQ(compareWithRemote(site), "match\n");
}

}  // namespace
}  // namespace kiln

namespace kiln::test {
// The fixture header only declares these statics, and they must be defined in a namespace that
// encloses the class, so kiln::test is opened again here. SetUpTestSuite fills them once for all
// tests of the suite, and TearDownTestSuite deletes them and sets them back to null.
TempDir* UpdaterFixture::root_ = nullptr;
NginxServer* UpdaterFixture::nginx_ = nullptr;
FaultServer* UpdaterFixture::faults_ = nullptr;
}  // namespace kiln::test
