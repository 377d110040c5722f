/*
 * Starts a Python game server as a child process and ties its life to this object. The constructor
 * hands the child the read end of a pipe as standard input, sends its output to a log file, and
 * polls that log for the line naming the ports. The destructor closes the write end, which is the
 * child's cue to exit, and then reaps it. If any step of the start fails, the port stays 0 and
 * ready() is false.
 */
#include "GameServerProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

extern char** environ;

namespace kiln::test {

GameServerProcess::GameServerProcess(const std::string& host) : host_(host), dir_(std::make_unique<TempDir>()) {
  const std::string script = std::string(KILN_SOURCE_DIR) + "/tools/game-server/game_server.py";
  const std::string logPath = dir_->file("server.log");
  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) return;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The copy on descriptor 0 survives exec, while both original ends are close-on-exec. A child
  // that kept the write end would hold its own input open and not see it end.
  posix_spawn_file_actions_adddup2(&actions, pipeFds[0], 0);
  posix_spawn_file_actions_addopen(&actions, 1, logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  std::vector<std::string> args = {"python3", "-u", script, "--host", host, "--exit-on-stdin-eof"};
  std::vector<char*> argv;
  // The pointers refer to the strings in args, so args must stay unchanged until the spawn call
  // has returned.
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const int spawned = posix_spawnp(&pid_, "python3", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeFds[0]);
  if (spawned != 0) {
    pid_ = -1;
    ::close(pipeFds[1]);
    return;
  }
  stdinFd_ = pipeFds[1];
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  while (std::chrono::steady_clock::now() < deadline) {
    const std::string text = readFile(logPath);
    const size_t at = text.find("game-server: ready port=");
    // The newline shows that the line is complete; a partly written "port=41" could otherwise be
    // taken for port 4123.
    if (at != std::string::npos && text.find('\n', at) != std::string::npos) {
      unsigned port = 0, silent = 0;
      if (std::sscanf(text.c_str() + at, "game-server: ready port=%u silent=%u", &port, &silent) == 2) {
        port_ = static_cast<unsigned short>(port);
        silentPort_ = static_cast<unsigned short>(silent);
      }
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

GameServerProcess::~GameServerProcess() {
  if (stdinFd_ >= 0) ::close(stdinFd_);
  if (pid_ <= 0) return;
  // 300 polls of 10 ms give the child about 3 seconds to exit by itself before it is killed.
  for (int i = 0; i < 300; ++i) {
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
}

std::string GameServerProcess::output() const { return readFile(dir_->file("server.log")); }

}  // namespace kiln::test
