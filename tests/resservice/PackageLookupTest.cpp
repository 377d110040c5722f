// The service's packages: the launch opens the application's "game.data" and
// the writable patch package, reads resolve through every lookup level, and
// the patch package is opened, created and extracted from safely.
#include <filesystem>
#include <map>

#include "engine/io/FileUtils.h"
#include "resource/CompressedData.h"
#include "resource/Package.h"
#include "resservice/ServiceFixture.h"

namespace kiln {
namespace {

// Writes a package holding `files` (entries compressed when they shrink).
void makePackage(const std::string& path, const std::map<std::string, std::string>& files) {
  test::writeFile(path, "");  // the parent directory
  zp::IPackage* package = zp::create(path.c_str(), 4096, 0);
  // ASSERT_* returns from this helper only: a failure here marks the test as failed, but the
  // caller carries on.
  ASSERT_NE(package, nullptr) << path;
  for (const auto& [name, bytes] : files) {
    // addFile reads its input from disk, so each entry passes through one scratch file beside the
    // package. The name is reused by every entry and removed once the entry is in.
    const std::string source = path + ".src";
    test::writeFile(source, bytes);
    uint32_t stored = 0, flags = 0;
    ASSERT_TRUE(package->addFile(name.c_str(), source.c_str(), 0, zp::FILE_COMPRESS, &stored, &flags, 4096, 0));
    std::remove(source.c_str());
  }
  ASSERT_TRUE(package->flush());
  zp::close(package);
}

std::string wrapped(const std::string& text) {
  std::vector<uint8_t> w = wrapCompressedData(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  // Built from the iterator range because the wrapped bytes are binary: a zero byte inside would
  // end a C string early.
  return std::string(w.begin(), w.end());
}

class PackageLookupTest : public test::ServiceFixture {
 protected:
  // Runs before the launch, so the packages are on disk when the service looks for them. Each text
  // names its level, and most names sit on several levels at once: "d.txt" is in "patchs/", the
  // patch package and the assets package, so the text that comes back shows which level answered.
  void prepareAssets() override {
    makePackage(assets() + "/game.data", {{"a.txt", "assets package a"},
                                           {"b.txt", "assets package b"},
                                           {"d.txt", "assets package d"},
                                           {"w.txt", wrapped("wrapped in the package")}});
    test::writeFile(assets() + "/a.txt", "loose a");
    test::writeFile(assets() + "/c.txt", "loose c");
    // What a hot update applied before this start.
    makePackage(external() + "game.data", {{"b.txt", "patch package b"}, {"d.txt", "patch package d"}});
    test::writeFile(patchs() + "d.txt", "patchs d");
  }

  // Loads a file through the asynchronous path and returns its text, or a marker in angle brackets
  // that no fixture file contains.
  std::string read(const std::string& name) {
    test::Recorder listener;
    service()->RequestAsyncLoad(name, static_cast<uint32_t>(std::hash<std::string>()(name)), &listener, 1);
    // The listener lives on this stack frame, so waiting for Free() rather than for the completion
    // keeps it alive until the service has let go of it. The director has to be stepped meanwhile;
    // a plain sleep would run no frames.
    EXPECT_TRUE(stepUntil([&] { return listener.frees == 1; }));
    if (listener.completions.size() != 1) return "<no completion>";
    return listener.completions[0].result == ResResultOk ? listener.completions[0].bytes : "<failed>";
  }
};

TEST_F(PackageLookupTest, EveryLevelOfTheLookupWinsOverTheNext) {
  // The launch already ran in SetUp, so this line comes from the log captured there.
  EXPECT_TRUE(logs().contains("read assets _assets_pak: " + assets() + "/game.data"));
  EXPECT_TRUE(service()->IsAssetsPakOpen());
  EXPECT_TRUE(service()->IsPatchPakOpen()) << "the launch opens the existing patch package";
  struct Case {
    const char* name;
    const char* expected;
  };
  const Case cases[] = {
      {"d.txt", "patchs d"},                // "patchs/" over the patch package
      {"b.txt", "patch package b"},         // the patch package over the assets package
      {"a.txt", "assets package a"},        // the assets package over the loose file
      {"c.txt", "loose c"},                 // the search paths last
      {"w.txt", "wrapped in the package"},  // a wrapped entry comes back inflated
      {"none.txt", "<failed>"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(read(c.name), c.expected) << c.name;
    // "<failed>" is the marker made by read(), not file content, so the synchronous read is
    // compared only for names that resolve. Both paths must agree on the level.
    if (std::string(c.expected) != "<failed>") {
      EXPECT_EQ(FileUtils::getInstance()->getStringFromFile(c.name), c.expected);
    }
  }
  EXPECT_TRUE(FileUtils::getInstance()->isFileExist("b.txt"));
  // This query answers for packaged files only: "c.txt" loads through the search paths and still
  // counts as absent here.
  EXPECT_TRUE(service()->isFileExistInData("a.txt"));
  EXPECT_FALSE(service()->isFileExistInData("c.txt"));
}

TEST_F(PackageLookupTest, ExpansionPackagesComeAfterTheOthers) {
  makePackage(external() + "exp0.data", {{"a.txt", "expansion a"}, {"e.txt", "expansion e"}});
  // The file exists, so it is the index 2 that gets refused; index 0 takes the same path below.
  EXPECT_FALSE(service()->OpenExpansionPak(2, external() + "exp0.data"));
  EXPECT_FALSE(service()->OpenExpansionPak(0, external() + "missing.data"));
  EXPECT_FALSE(service()->OpenExpansionPak(0, ""));
  EXPECT_TRUE(service()->OpenExpansionPak(0, external() + "exp0.data"));
  // The same call failed two lines earlier. An empty path succeeds only once index 0 has its
  // package open, so the order of these calls matters.
  EXPECT_TRUE(service()->OpenExpansionPak(0, ""));
  uint32_t size = 0;
  // "a.txt" is in both packages and must still come from the assets package; "e.txt" exists only
  // in the expansion, which shows that it is searched at all.
  for (const auto& [name, expected] : std::map<std::string, std::string>{{"a.txt", "assets package a"},
                                                                         {"e.txt", "expansion e"}}) {
    uint8_t* bytes = service()->getFileDataFromPatch(name, &size, false);
    ASSERT_NE(bytes, nullptr) << name;
    EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), size), expected);
    // The buffer holds one zero byte past the reported size, so text can be used as a C string.
    // The caller owns it and releases it with free().
    EXPECT_EQ(bytes[size], 0);
    std::free(bytes);
  }
}

TEST_F(PackageLookupTest, FilesAreExtractedOnceAndOnlyBelowTheDataDirectory) {
  EXPECT_TRUE(service()->readFromPatchWriteToDisk("b.txt"));
  EXPECT_EQ(test::readFile(external() + "b.txt"), "patch package b");
  // Altering the extracted copy makes a second extraction visible: the next call reports success
  // but must leave this text in place.
  test::writeFile(external() + "b.txt", "changed since");
  EXPECT_TRUE(service()->readFromPatchWriteToDisk("b.txt"));
  EXPECT_EQ(test::readFile(external() + "b.txt"), "changed since") << "an existing file is kept";
  EXPECT_FALSE(service()->readFromPatchWriteToDisk("c.txt")) << "not in a package";
  EXPECT_FALSE(service()->readFromPatchWriteToDisk("../a.txt"));
  // The same call from Lua. "a.txt" is only in the assets package, so extraction is not limited to
  // the patch package.
  runLua("extracted = ResService:getInstance():readFromPatchWriteToDisk('a.txt')");
  EXPECT_EQ(luaString("extracted"), "true");
  EXPECT_EQ(test::readFile(external() + "a.txt"), "assets package a");
  EXPECT_EQ(luaString("ResService:getInstance():CheckGamePatchCompress()"), "true");
}

// A start without a patch package.
class PatchPackageTest : public PackageLookupTest {
 protected:
  // Replaces the base layout entirely: no patch package, no "patchs/" file and no loose files, so
  // "a.txt" has a single source.
  void prepareAssets() override { makePackage(assets() + "/game.data", {{"a.txt", "assets package a"}}); }
};

// A start whose patch package is damaged.
class DamagedPatchPackageTest : public PackageLookupTest {
 protected:
  void prepareAssets() override {
    makePackage(assets() + "/game.data", {{"a.txt", "assets package a"}});
    test::writeFile(external() + "game.data", "KZWQ1001 this is not a package");
  }
};

TEST_F(PatchPackageTest, IsCreatedOnFirstUseAndServesWhatIsPatchedIn) {
  EXPECT_FALSE(service()->IsPatchPakOpen());
  zp::IPackage* patch = service()->GetOrCreatePatchPak("game.data");
  ASSERT_NE(patch, nullptr);
  EXPECT_EQ(service()->GetOrCreatePatchPak("game.data"), patch);
  // Creating a package where none existed does not count as losing one.
  EXPECT_FALSE(service()->patchLevelLost());
  const std::string text = "patched a";
  ASSERT_TRUE(patch->addPackData("a.txt", 0, reinterpret_cast<const uint8_t*>(text.data()),
                                 static_cast<uint32_t>(text.size()), 0, static_cast<uint32_t>(text.size()), 0, false));
  ASSERT_TRUE(patch->flush());
  // The new entry is served without a restart; before it was added, this name resolved to "assets
  // package a".
  EXPECT_EQ(read("a.txt"), "patched a");
}

TEST_F(DamagedPatchPackageTest, IsKeptAsideAndReportedLost) {
  EXPECT_FALSE(service()->IsPatchPakOpen()) << "the launch leaves a damaged package alone";
  EXPECT_EQ(read("a.txt"), "assets package a");
  // Unlike the launch, this call acts on the damaged file: it moves the bytes unchanged to
  // "game.data.corrupt", returns a usable package and records the loss.
  ASSERT_NE(service()->GetOrCreatePatchPak("game.data"), nullptr);
  EXPECT_TRUE(service()->patchLevelLost());
  EXPECT_EQ(test::readFile(external() + "game.data.corrupt"), "KZWQ1001 this is not a package");
}

// A start while another writer (a tool, a second process) holds the patch package.
class BusyPatchPackageTest : public PackageLookupTest {
 protected:
  void prepareAssets() override {
    makePackage(assets() + "/game.data", {{"a.txt", "assets package a"}});
    makePackage(external() + "game.data", {{"a.txt", "patched earlier"}});
    // Opened after makePackage has closed its own handle and before the launch, so the package is
    // already held when the service starts.
    holder_ = zp::open((external() + "game.data").c_str(), 0);
  }
  void TearDown() override {
    // Covers a test that stops at a failed assertion while still holding the package.
    if (holder_) zp::close(holder_);
    PackageLookupTest::TearDown();
  }
  zp::IPackage* holder_ = nullptr;
};

TEST_F(BusyPatchPackageTest, IsNeitherKeptAsideNorLost) {
  ASSERT_NE(holder_, nullptr);
  // A held package gives null, but the file stays where it is. Treating it as damaged would set
  // aside good patches.
  EXPECT_EQ(service()->GetOrCreatePatchPak("game.data"), nullptr);
  EXPECT_FALSE(service()->patchLevelLost());
  EXPECT_FALSE(std::filesystem::exists(external() + "game.data.corrupt"));
  EXPECT_EQ(read("a.txt"), "assets package a") << "the packaged files serve meanwhile";
  zp::close(holder_);
  // Cleared so that TearDown does not close the same handle twice.
  holder_ = nullptr;
  // The earlier null is not remembered: once the holder is gone, the same call opens the package
  // with its old content intact.
  ASSERT_NE(service()->GetOrCreatePatchPak("game.data"), nullptr);
  EXPECT_EQ(read("a.txt"), "patched earlier");
}

TEST_F(PatchPackageTest, CheckPatchPakCopiesThePackagedOneWhenAbsent) {
  EXPECT_TRUE(service()->CheckPatchPak("game.data"));
  EXPECT_TRUE(service()->IsPatchPakOpen());
  // The byte comparison proves the copy; the read below would return the same text from the assets
  // package alone.
  EXPECT_EQ(test::readFile(external() + "game.data"), test::readFile(assets() + "/game.data"));
  EXPECT_EQ(read("a.txt"), "assets package a");
}

TEST_F(PatchPackageTest, CheckPatchPakNeverOverwritesAnExistingOne) {
  // Written after the launch, so the file exists on disk while the service has no patch package
  // open. CheckPatchPak must open it rather than copy the packaged one over it.
  makePackage(external() + "game.data", {{"a.txt", "patched since"}});
  const std::string before = test::readFile(external() + "game.data");
  EXPECT_TRUE(service()->CheckPatchPak("game.data"));
  EXPECT_EQ(read("a.txt"), "patched since");
  EXPECT_EQ(test::readFile(external() + "game.data"), before);
}

}  // namespace
}  // namespace kiln
