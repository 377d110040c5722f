// The head-image picker on a real director loop against the fault server:
// uploads as multipart form parts, downloads into the head directory, the
// refusals, and completions that arrive after the listener or the picker went.
#include <gtest/gtest.h>
#include <rapidjson/document.h>
#include <sys/stat.h>

#include <chrono>
#include <functional>

#include "engine/app/AndroidHost.h"
#include "engine/app/Director.h"
#include "engine/io/HttpClient.h"
#include "platform/ImagePicker.h"
#include "platform/PlatformGlue.h"
#include "support/LoopbackServers.h"
#include "support/TestSupport.h"

namespace kiln {
namespace {

using test::EngineFixture;

// Runs the image picker through real transfers and records what its listener hears. The fixture
// launches an engine with an empty script, serves a temporary directory from a local fault server
// and collects each listener call as a code and a text. A test starts a transfer, calls settle to
// step the loop until the client is idle, and then looks at the recorded calls, the log and the
// head directory. Transfers finish only while the loop is stepped, so checks made before settle
// show that nothing is reported early.
struct Heard {
  int code;
  std::string text;
};

class ImagePickerTest : public EngineFixture {
 protected:
  void SetUp() override {
    EngineFixture::SetUp();
    writeScript("main", "function Start() end function Update() end function Stop() end");
    launch();
    files_ = std::make_unique<test::TempDir>();
    // The explicit length, 20, is the count of bytes in the literal; the upload test expects the
    // server to receive the same size.
    test::writeFile(files_->file("face.png"), std::string("\x89PNG fake head image", 20));
    server_ = std::make_unique<test::FaultServer>(files_->path());
    ASSERT_TRUE(server_->start());
    picker_ = ImagePicker::getInstance();
    picker_->setListener([this](int code, const std::string& text) { heard_.push_back({code, text}); });
  }
  void TearDown() override {
    // The picker goes first, because its listener holds a pointer to this fixture and must not
    // outlive it. The server and the engine follow.
    ImagePicker::destroyInstance();
    server_.reset();
    EngineFixture::TearDown();
  }
  // Steps the loop until the client has nothing in flight (bounded).
  void settle() {
    // The limit keeps a transfer that never completes from hanging the run; the test's own checks
    // then fail instead.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (HttpClient::getInstance()->pendingCount() > 0 && std::chrono::steady_clock::now() < deadline) step();
    // One more turn after the count reaches zero, for work that the last completion may have left
    // to the loop.
    step();
  }
  std::unique_ptr<test::TempDir> files_;
  std::unique_ptr<test::FaultServer> server_;
  ImagePicker* picker_ = nullptr;
  std::vector<Heard> heard_;
};

TEST_F(ImagePickerTest, UploadSendsTheFileAsThePartImageWithoutExpect) {
  picker_->upload(server_->url("echo"), files_->file("face.png"));
  EXPECT_TRUE(heard_.empty());  // never inside the call
  settle();
  ASSERT_EQ(heard_.size(), 1u);
  EXPECT_EQ(heard_[0].code, ImagePicker::Uploaded);
  rapidjson::Document echo;
  echo.Parse(heard_[0].text.c_str());
  ASSERT_TRUE(echo.IsObject()) << heard_[0].text;
  const auto& parts = echo["parts"];
  ASSERT_EQ(parts.Size(), 1u);
  EXPECT_STREQ(parts[0]["name"].GetString(), "image");
  // The size counts the file's bytes alone, without the multipart framing around them.
  EXPECT_EQ(parts[0]["size"].GetInt(), 20);

  // Asks the server for the requests it has seen, straight through the transport and not through
  // the client or the loop.
  HttpResponse r = httpTransport()->perform(HttpRequest{server_->url("requests"), "", "", ""});
  ASSERT_TRUE(r.succeeded);
  rapidjson::Document list;
  list.Parse(r.body.c_str());
  ASSERT_TRUE(list.IsArray());
  bool posted = false;
  for (const auto& req : list.GetArray()) {
    if (std::string(req["method"].GetString()) != "POST") continue;
    posted = true;
    for (const auto& h : req["headers"].GetObject()) {
      std::string name = h.name.GetString();
      // Header names ignore case, so they are lowered before comparing. The cast to unsigned char
      // is needed because tolower is undefined for negative values other than EOF.
      for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      EXPECT_NE(name, "expect") << h.value.GetString();
    }
  }
  // Without this the header check would pass even if no POST had been listed.
  EXPECT_TRUE(posted);
}

TEST_F(ImagePickerTest, FailedUploadsLogAndGiveCodeTwoWithEmptyText) {
  struct Case {
    std::string url;
    std::string path;
    std::string logged;
  };
  // Three points of failure: the server answers with an error status, the local file cannot be
  // read, and no connection can be made. The last expects only the start of the message, since the
  // rest depends on the transport.
  const Case cases[] = {
      {server_->url("status/404"), files_->file("face.png"), "error HTTP 404"},
      {server_->url("echo"), files_->file("missing.png"), "error cannot read " + files_->file("missing.png")},
      {"http://127.0.0.1:1/echo", files_->file("face.png"), "error "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url + " " + c.path);
    // The calls and the log both build up over the loop, so each case starts with them empty.
    heard_.clear();
    logs().clear();
    picker_->upload(c.url, c.path);
    settle();
    // A failed upload is still reported, exactly once and with the same code as a success; only
    // the empty text tells them apart. Failed downloads, by contrast, call nothing.
    ASSERT_EQ(heard_.size(), 1u);
    EXPECT_EQ(heard_[0].code, ImagePicker::Uploaded);
    EXPECT_EQ(heard_[0].text, "");
    EXPECT_TRUE(logs().contains(c.logged));
  }
}

TEST_F(ImagePickerTest, DownloadSavesIntoTheHeadDirectory) {
  picker_->download(server_->url("files/face.png"), "me.png");
  settle();
  ASSERT_EQ(heard_.size(), 1u);
  EXPECT_EQ(heard_[0].code, ImagePicker::Downloaded);
  EXPECT_EQ(heard_[0].text, writable() + "head/me.png");
  EXPECT_EQ(test::readFile(writable() + "head/me.png"), test::readFile(files_->file("face.png")));
}

TEST_F(ImagePickerTest, FailedDownloadsAndRefusedNamesCallNothing) {
  picker_->download(server_->url("status/404"), "gone.png");
  settle();
  EXPECT_TRUE(logs().contains("error HTTP 404"));
  // A climb out of the directory, a climb hidden behind a subdirectory, an empty name and an
  // absolute path. Both download and save have to turn each of them down.
  for (const char* name : {"../escape.png", "a/../../b.png", "", "/abs.png"}) {
    SCOPED_TRACE(name);
    picker_->download(server_->url("files/face.png"), name);
    picker_->save(files_->file("face.png"), name);
    // Read before any step of the loop, so a request that had been queued would still be counted.
    EXPECT_EQ(HttpClient::getInstance()->pendingCount(), 0u) << "a refused name sends nothing";
  }
  settle();
  EXPECT_TRUE(heard_.empty());
  EXPECT_TRUE(logs().contains("unsafe path refused: ../escape.png"));
  EXPECT_EQ(test::readFile(writable() + "escape.png"), "");
  EXPECT_EQ(test::readFile(writable() + "head/gone.png"), "");
}

TEST_F(ImagePickerTest, AnUnwritableHeadDirectoryLogsAndCallsNothing) {
  // A plain file already holds the directory's name, so creating the directory must fail for
  // download and save alike.
  test::writeFile(writable() + "head", "a file where the directory should be");
  picker_->download(server_->url("files/face.png"), "me.png");
  picker_->save(files_->file("face.png"), "me.png");
  settle();
  EXPECT_TRUE(heard_.empty());
  EXPECT_TRUE(logs().contains("error cannot create " + writable() + "head/"));
}

TEST_F(ImagePickerTest, AFailedWriteIsNoSuccess) {
  ASSERT_EQ(::mkdir((writable() + "head").c_str(), 0755), 0);
  ASSERT_EQ(::mkdir((writable() + "head/me.png").c_str(), 0755), 0);  // the name is taken by a directory
  picker_->download(server_->url("files/face.png"), "me.png");
  settle();
  EXPECT_TRUE(heard_.empty());
  EXPECT_TRUE(logs().contains("error cannot write " + writable() + "head/me.png"));
}

TEST_F(ImagePickerTest, ACompletionAfterRemoveListenerOrDestroyTouchesNothing) {
  picker_->download(server_->url("drip/4/50/face.png"), "late.png");
  picker_->removeListener();
  // The new listener is set while the old transfer is still running. It must not inherit that
  // transfer's result, and the file must not be saved either.
  picker_->setListener([this](int code, const std::string& text) { heard_.push_back({code, text}); });
  settle();
  EXPECT_TRUE(heard_.empty());
  EXPECT_EQ(test::readFile(writable() + "head/late.png"), "");

  picker_->upload(server_->url("drip/4/50/face.png"), files_->file("face.png"));
  picker_->download(server_->url("drip/4/50/face.png"), "later.png");
  // Destroys the picker with an upload and a download in flight. Their completions still arrive
  // during settle and must not reach the destroyed object or write the file.
  ImagePicker::destroyInstance();
  picker_ = ImagePicker::getInstance();  // a new picker is not the old one
  settle();
  EXPECT_TRUE(heard_.empty());
  EXPECT_EQ(test::readFile(writable() + "head/later.png"), "");
}

TEST_F(ImagePickerTest, SaveCopiesAndImageSavedReachesTheListenerAsCodeOne) {
  picker_->save(files_->file("face.png"), "copy.png");
  // A source that does not exist must leave no file of that name behind.
  picker_->save(files_->file("absent.png"), "absent.png");
  EXPECT_EQ(test::readFile(writable() + "head/copy.png"), test::readFile(files_->file("face.png")));
  EXPECT_EQ(test::readFile(writable() + "head/absent.png"), "");
  platform::imageSaved("/sdcard/DCIM/pic.jpg");
  // imageSaved only queues the path; the listener hears it from the loop, after the steps below.
  EXPECT_TRUE(heard_.empty());
  step();
  step();
  ASSERT_EQ(heard_.size(), 1u);
  EXPECT_EQ(heard_[0].code, ImagePicker::Picked);
  EXPECT_EQ(heard_[0].text, "/sdcard/DCIM/pic.jpg");
}

}  // namespace
}  // namespace kiln
