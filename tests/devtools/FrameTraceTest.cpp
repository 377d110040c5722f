// The frame trace: concurrent recording, the cap, names that need escaping.
#include "engine/core/FrameTrace.h"

#include <gtest/gtest.h>
#include <rapidjson/document.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/TestSupport.h"

namespace kiln {
namespace {

// The process id and the test name keep the path unique, so test processes running side by side do
// not overwrite each other's file.
std::string tracePath() {
  return std::string(::testing::TempDir()) + "/frame_trace_" + std::to_string(::getpid()) + "_" +
         ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".json";
}

// The written file, parsed; fails the test when it is not JSON.
rapidjson::Document readTrace(const std::string& path) {
  // A missing or empty file is reported here as a parse error. The checks use EXPECT because
  // ASSERT needs a void function, so callers can still get a document that is not an object.
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  rapidjson::Document doc;
  doc.Parse(text.str().c_str());
  EXPECT_FALSE(doc.HasParseError()) << text.str().substr(0, 400);
  // Removed even when parsing failed, so the text printed above is what remains of a bad trace.
  std::remove(path.c_str());
  return doc;
}

TEST(FrameTrace, ThreadsRecordNestedEventsIntoTheirOwnBuffers) {
  const std::string path = tracePath();
  std::string error;
  ASSERT_TRUE(FrameTrace::start(path, error)) << error;
  constexpr int kThreads = 4, kOuter = 3000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // The thread number is captured by value because the loop goes on changing it while the thread
    // starts.
    threads.emplace_back([t] {
      const std::string name = "worker " + std::to_string(t);
      FrameTrace::setThreadName(name.c_str());
      for (int i = 0; i < kOuter; ++i) {
        // Locals are destroyed in reverse order, so the inner scope ends first and lies within the
        // outer one's time span.
        FrameTrace::Scope outer("outer");
        FrameTrace::Scope inner("inner", i);
      }
    });
  }
  // Every worker must have ended its last scope before finish, or the counts below would fall
  // short.
  for (auto& th : threads) th.join();
  std::string summary;
  ASSERT_TRUE(FrameTrace::finish(summary));
  EXPECT_FALSE(FrameTrace::enabled());
  rapidjson::Document doc = readTrace(path);
  ASSERT_TRUE(doc.IsObject() && doc.HasMember("traceEvents"));
  std::map<int, std::string> names;
  std::map<int, std::vector<std::pair<double, double>>> outer, inner;
  for (const auto& e : doc["traceEvents"].GetArray()) {
    const int tid = e["tid"].GetInt();
    // Metadata events carry a thread name and no time span, so they are set aside before ts and
    // dur are read.
    if (std::string(e["ph"].GetString()) == "M") {
      names[tid] = e["args"]["name"].GetString();
      continue;
    }
    const std::string name = e["name"].GetString();
    auto span = std::make_pair(e["ts"].GetDouble(), e["ts"].GetDouble() + e["dur"].GetDouble());
    (name == "outer" ? outer : inner)[tid].push_back(span);
    if (name == "inner") {
      EXPECT_TRUE(e["args"].HasMember("bytes"));
    }
  }
  int workers = 0;
  for (const auto& [tid, name] : names) {
    // Threads other than the four workers may have a name in the trace and are passed over.
    if (name.rfind("worker ", 0) != 0) continue;
    ++workers;
    // These are fatal checks because the loop below indexes both vectors up to kOuter.
    ASSERT_EQ(outer[tid].size(), size_t(kOuter)) << name;
    ASSERT_EQ(inner[tid].size(), size_t(kOuter)) << name;
    for (int i = 0; i < kOuter; ++i) {
      // Inner scopes end first, so the i-th of each are a pair.
      EXPECT_LE(outer[tid][i].first, inner[tid][i].first + 1e-9);
      // The end is a sum of two doubles, so the comparison leaves 1e-9 for rounding.
      EXPECT_GE(outer[tid][i].second + 1e-9, inner[tid][i].second);
    }
  }
  EXPECT_EQ(workers, kThreads);
}

TEST(FrameTrace, TheCapStopsRecordingWithOneLineAndTheFileStaysValid) {
  const std::string path = tracePath();
  std::string error;
  test::LogCapture logs;
  ASSERT_TRUE(FrameTrace::start(path, error, 256 * 1024)) << error;
  // The cap of 262144 bytes leaves about 5 bytes for each of the 50000 events, so recording must
  // stop on the way.
  for (int i = 0; i < 50000; ++i) FrameTrace::Scope s("frame");
  EXPECT_TRUE(FrameTrace::capped());
  EXPECT_FALSE(FrameTrace::enabled());
  // Thousands of scopes follow the one that meets the cap, yet the line appears once.
  EXPECT_EQ(logs.count("trace: the trace reached its cap of 262144 bytes; recording stopped"), 1u);
  std::string summary;
  ASSERT_TRUE(FrameTrace::finish(summary));
  EXPECT_NE(summary.find("recording stopped at the cap"), std::string::npos) << summary;
  rapidjson::Document doc = readTrace(path);
  size_t events = 0;
  // Adds one for each complete event and nothing for metadata.
  for (const auto& e : doc["traceEvents"].GetArray()) events += std::string(e["ph"].GetString()) == "X";
  EXPECT_GT(events, 0u);
  EXPECT_LT(events, 50000u);
}

TEST(FrameTrace, NamesAreEscapedAndCut) {
  const std::string path = tracePath();
  std::string error;
  ASSERT_TRUE(FrameTrace::start(path, error)) << error;
  const std::string long_name(100, 'x');
  const char* names[] = {"load \"a\\b\".png", "line\nbreak\ttab", "\xe5\x9c\xb0\xe5\x9b\xbe.png", long_name.c_str()};
  // Each scope ends within its own iteration, so the events come out in the order of the names.
  for (const char* n : names) FrameTrace::Scope s(n);
  std::string summary;
  ASSERT_TRUE(FrameTrace::finish(summary));
  rapidjson::Document doc = readTrace(path);
  std::vector<std::string> seen;
  for (const auto& e : doc["traceEvents"].GetArray()) {
    if (std::string(e["ph"].GetString()) == "X") seen.push_back(e["name"].GetString());
  }
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[0], names[0]);
  EXPECT_EQ(seen[1], names[1]);
  // The name of 100 characters is cut to 47.
  EXPECT_EQ(seen[3], std::string(47, 'x'));
}

TEST(FrameTrace, AnUnwritableFileIsRefusedAtStart) {
  std::string error;
  EXPECT_FALSE(FrameTrace::start("/nonexistent-dir/trace.json", error));
  EXPECT_NE(error.find("cannot write the trace file"), std::string::npos) << error;
  EXPECT_FALSE(FrameTrace::enabled());
  FrameTrace::Scope s("nothing");  // records nothing and does not crash
}

}  // namespace
}  // namespace kiln
