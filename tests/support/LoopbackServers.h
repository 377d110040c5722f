#pragma once
// Real HTTP servers on loopback for tests that transfer files: Debian's nginx
// for the ordinary paths, and tools/fault-server for answers nginx will not
// give on demand (ignored ranges, dropped connections, stalls, slow drips, a
// multipart echo). Each server runs as a child process on a free port of
// 127.0.0.1, with its configuration, logs and temporary files in a directory
// of its own; it is stopped by stop() or the destructor, and dies with the
// test process if that is killed.
//
//   test::NginxServer web(dir.path());         // serves dir at /
//   ASSERT_TRUE(web.start()) << web.errorLog();
//   fetch(web.url("a.bin"));                   // http://127.0.0.1:PORT/a.bin
#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kiln::test {

class TempDir;

// A child process with its output in a log file.
class ChildProcess {
 public:
  ChildProcess() = default;
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // argv[0] is the program (searched in PATH when it has no slash).
  bool start(const std::vector<std::string>& argv, const std::string& logPath);
  bool running();
  // SIGTERM, then SIGKILL when it has not ended within the grace time.
  void stop(int graceMs = 3000);
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
};

// True when something accepts TCP connections on 127.0.0.1:port.
bool portAcceptsConnections(int port);

class NginxServer {
 public:
  // Serves `root` at "/", and again at "/limited/" at limitedBytesPerSecond
  // (nginx's limit_rate) for tests that need a slow but well-behaved server.
  explicit NginxServer(std::string root, int64_t limitedBytesPerSecond = 64 * 1024);
  ~NginxServer();
  NginxServer(const NginxServer&) = delete;
  NginxServer& operator=(const NginxServer&) = delete;

  // Writes the configuration, starts nginx in the foreground and waits until
  // it accepts connections (a few retries on other ports if the chosen one
  // was taken meanwhile). False with the reason in errorLog().
  bool start();
  void stop();

  int port() const { return port_; }
  std::string url(const std::string& path = "") const;  // path without a leading slash
  std::string errorLog() const;

 private:
  bool startOnce();

  std::string root_;
  int64_t limitedRate_;
  std::unique_ptr<TempDir> dir_;
  ChildProcess process_;
  int port_ = 0;
  std::string failure_;
};

class FaultServer {
 public:
  // Serves `root` (see tools/fault-server/fault_server.py for its paths).
  // With a certificate and key it speaks HTTPS.
  explicit FaultServer(std::string root, std::string tlsCert = "", std::string tlsKey = "");
  ~FaultServer();
  FaultServer(const FaultServer&) = delete;
  FaultServer& operator=(const FaultServer&) = delete;

  bool start();
  void stop();

  int port() const { return port_; }
  // "http://127.0.0.1:PORT/" + path (https with a certificate).
  std::string url(const std::string& path = "") const;
  std::string log() const;

 private:
  std::string root_;
  std::string cert_;
  std::string key_;
  std::unique_ptr<TempDir> dir_;
  ChildProcess process_;
  int port_ = 0;
  std::string failure_;
};

}  // namespace kiln::test
