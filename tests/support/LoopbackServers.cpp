/*
 * Starts real servers as child processes for tests and reports when they can be used. ChildProcess
 * does the fork, the polling and the ending; NginxServer and FaultServer each hold one, together
 * with a temporary directory for logs and other files. Their start() ends any earlier child, makes
 * a fresh directory, launches the program and polls until the port accepts a connection. They
 * differ in who picks the port: for nginx it is chosen here and written into the configuration,
 * while the fault server picks its own and passes it back through a file. url() is useful only
 * after start() has succeeded, because port_ is set there.
 */
#include "support/LoopbackServers.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "support/TestSupport.h"

namespace kiln::test {
namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

// Applies to each wait, not to a whole start(): nginx may use it in each of five attempts, and the
// fault server once for its port file and again for the connection.
constexpr auto kStartTimeout = std::chrono::seconds(10);

// Binding to port 0 makes the kernel choose a free port, which getsockname then reads back. The
// socket is closed before returning, so another process can take the port before the server binds
// it; NginxServer::start() retries for that reason. Returns 0 on failure.
int pickFreePort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  socklen_t length = sizeof addr;
  int port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length) == 0) {
    port = ntohs(addr.sin_port);
  }
  ::close(fd);
  return port;
}

std::string findProgram(const std::vector<std::string>& candidates) {
  for (const auto& c : candidates)
    if (::access(c.c_str(), X_OK) == 0) return c;
  // With no match the last candidate is returned anyway: a bare name such as "nginx" is then
  // searched in PATH by execvp.
  return candidates.empty() ? "" : candidates.back();
}

// Waits until the child accepts on port, or it died, or time ran out.
bool waitForPort(ChildProcess& process, int port, std::string& failure) {
  const auto deadline = Clock::now() + kStartTimeout;
  while (Clock::now() < deadline) {
    if (!process.running()) {
      failure = "the server exited during start-up";
      return false;
    }
    if (portAcceptsConnections(port)) {
      // Another process may own a port we raced for; ours is still alive.
      std::this_thread::sleep_for(milliseconds(20));
      // If the child has died meanwhile, the loop goes on and the check at its top reports the
      // exit.
      if (process.running()) return true;
    }
    std::this_thread::sleep_for(milliseconds(20));
  }
  failure = "the server did not accept connections in time";
  return false;
}

}  // namespace

// ---- ChildProcess

ChildProcess::~ChildProcess() { stop(); }

// True means only that the fork worked. If the program cannot be executed, the child exits with
// 127 and the caller learns of it through running(). The child gets its own process group, so a
// Ctrl-C in the terminal does not reach it directly.
bool ChildProcess::start(const std::vector<std::string>& argv, const std::string& logPath) {
  stop();
  // Built before the fork because allocating memory in the child is not async-signal-safe. The
  // pointers refer to the strings in argv.
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid < 0) return false;
  if (pid == 0) {
    // Only async-signal-safe calls from here on.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    // The death signal covers only a parent that dies after prctl. If the parent was already gone
    // by then, the child has a new parent and must leave by itself.
    if (::getppid() != parent) ::_exit(127);
    // Append mode keeps the output of earlier attempts, since NginxServer's retries share one log
    // file.
    const int log = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    const int null = ::open("/dev/null", O_RDONLY);
    if (null >= 0) ::dup2(null, 0);
    if (log >= 0) {
      ::dup2(log, 1);
      ::dup2(log, 2);
    }
    ::setpgid(0, 0);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  pid_ = pid;
  return true;
}

// Also reaps a child that has ended, and its exit status is dropped. Clearing pid_ then matters,
// because the system may give the number to another process that stop() would otherwise signal.
bool ChildProcess::running() {
  if (pid_ <= 0) return false;
  int status = 0;
  const pid_t r = ::waitpid(pid_, &status, WNOHANG);
  if (r == 0) return true;
  pid_ = -1;
  return false;
}

// Does nothing without a child, so repeated calls are harmless. With graceMs = 0 the loop is
// skipped and SIGKILL follows SIGTERM at once.
void ChildProcess::stop(int graceMs) {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  const auto deadline = Clock::now() + milliseconds(graceMs);
  int status = 0;
  while (Clock::now() < deadline) {
    // Nonzero means either reaped or an error such as no such child; in both cases there is
    // nothing left to wait for.
    if (::waitpid(pid_, &status, WNOHANG) != 0) {
      pid_ = -1;
      return;
    }
    std::this_thread::sleep_for(milliseconds(10));
  }
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, &status, 0);
  pid_ = -1;
}

// Shows only that someone listens, not who, which is why waitForPort also checks that its own
// child is alive.
bool portAcceptsConnections(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return ok;
}

// ---- NginxServer

NginxServer::NginxServer(std::string root, int64_t limitedBytesPerSecond)
    : root_(std::move(root)), limitedRate_(limitedBytesPerSecond) {}

// Stops nginx while dir_ still exists, so the directory is removed only after the process that
// writes into it has ended.
NginxServer::~NginxServer() { stop(); }

std::string NginxServer::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + "/" + path;
}

// Still works after stop(), because the directory stays until the next start() or destruction.
// failure_ holds the reason of the latest failed attempt, even if a later one succeeded.
std::string NginxServer::errorLog() const {
  std::string text = failure_;
  if (dir_) text += "\n" + readFile(dir_->file("error.log")) + readFile(dir_->file("output.log"));
  return text;
}

bool NginxServer::start() {
  stop();
  dir_ = std::make_unique<TempDir>();
  // Each attempt picks a new port and rewrites the configuration in the same directory.
  for (int attempt = 0; attempt < 5; ++attempt) {
    if (startOnce()) return true;
    process_.stop();
  }
  return false;
}

bool NginxServer::startOnce() {
  port_ = pickFreePort();
  if (port_ == 0) {
    failure_ = "no free port";
    return false;
  }
  const std::string d = dir_->path();
  // The temp paths keep nginx away from its built-in directories, which a test's user may be
  // unable to write. alias replaces the matched prefix, so /limited/a.bin and /a.bin both serve
  // a.bin from root_; at 65536 bytes per second, 1 MiB takes about 16 seconds.
  std::ofstream conf(dir_->file("nginx.conf"), std::ios::trunc);
  // One process in the foreground: nothing to daemonise, no workers to reap,
  // and no switch to another user who could not read the test's files.
  conf << "daemon off;\nmaster_process off;\n"
       << "pid " << d << "/nginx.pid;\n"
       << "error_log " << d << "/error.log warn;\n"
       << "events { worker_connections 256; }\n"
       << "http {\n"
       << "  access_log off;\n"
       << "  client_body_temp_path " << d << "/body;\n"
       << "  proxy_temp_path " << d << "/proxy;\n"
       << "  fastcgi_temp_path " << d << "/fastcgi;\n"
       << "  uwsgi_temp_path " << d << "/uwsgi;\n"
       << "  scgi_temp_path " << d << "/scgi;\n"
       << "  default_type application/octet-stream;\n"
       << "  sendfile on;\n"
       << "  keepalive_timeout 5;\n"
       << "  server {\n"
       << "    listen 127.0.0.1:" << port_ << ";\n"
       << "    root " << root_ << ";\n"
       << "    location /limited/ {\n"
       << "      alias " << root_ << "/;\n"
       << "      limit_rate " << limitedRate_ << ";\n"
       << "    }\n"
       << "  }\n"
       << "}\n";
  // Flushes the text to disk before nginx reads it.
  conf.close();
  const std::string nginx = findProgram({"/usr/sbin/nginx", "nginx"});
  // -e: nginx opens its error log before it reads the configuration.
  if (!process_.start({nginx, "-p", d + "/", "-c", d + "/nginx.conf", "-e", d + "/error.log"},
                      dir_->file("output.log"))) {
    failure_ = "cannot start nginx";
    return false;
  }
  return waitForPort(process_, port_, failure_);
}

void NginxServer::stop() { process_.stop(); }

// ---- FaultServer

FaultServer::FaultServer(std::string root, std::string tlsCert, std::string tlsKey)
    : root_(std::move(root)), cert_(std::move(tlsCert)), key_(std::move(tlsKey)) {}

FaultServer::~FaultServer() { stop(); }

std::string FaultServer::url(const std::string& path) const {
  return (cert_.empty() ? "http://127.0.0.1:" : "https://127.0.0.1:") + std::to_string(port_) + "/" + path;
}

std::string FaultServer::log() const {
  std::string text = failure_;
  if (dir_) text += "\n" + readFile(dir_->file("output.log"));
  return text;
}

bool FaultServer::start() {
  stop();
  dir_ = std::make_unique<TempDir>();
  // The directory is new for every start, so a port file from an earlier run cannot be mistaken
  // for this one's.
  const std::string portFile = dir_->file("port");
  std::vector<std::string> argv = {findProgram({"/usr/bin/python3", "python3"}),
                                   std::string(KILN_SOURCE_DIR) + "/tools/fault-server/fault_server.py",
                                   "--root", root_, "--port-file", portFile};
  // The key is passed only along with a certificate; url() chooses https by the same test.
  if (!cert_.empty()) argv.insert(argv.end(), {"--tls-cert", cert_, "--tls-key", key_});
  if (!process_.start(argv, dir_->file("output.log"))) {
    failure_ = "cannot start the fault server";
    return false;
  }
  // The server picks its own port (no race) and names it once it listens.
  const auto deadline = Clock::now() + kStartTimeout;
  while (Clock::now() < deadline) {
    const std::string text = readFile(portFile);
    if (!text.empty()) {
      port_ = std::atoi(text.c_str());
      // atoi gives 0 for text that does not begin with a number, and the loop then polls again.
      if (port_ > 0) return waitForPort(process_, port_, failure_);
    }
    if (!process_.running()) {
      failure_ = "the fault server exited during start-up";
      return false;
    }
    std::this_thread::sleep_for(milliseconds(20));
  }
  failure_ = "the fault server did not start in time";
  return false;
}

void FaultServer::stop() { process_.stop(); }

}  // namespace kiln::test
