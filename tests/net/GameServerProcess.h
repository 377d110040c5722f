#pragma once
// Runs tools/game-server on loopback for the length of a test suite. The
// server ends when its standard input closes, so it never outlives the test.
#include <sys/types.h>

#include <memory>
#include <string>

#include "support/TestSupport.h"

namespace kiln::test {

class GameServerProcess {
 public:
  // `host` is where it listens ("127.0.0.1" or "::1").
  explicit GameServerProcess(const std::string& host = "127.0.0.1");
  ~GameServerProcess();
  GameServerProcess(const GameServerProcess&) = delete;
  GameServerProcess& operator=(const GameServerProcess&) = delete;

  bool ready() const { return port_ > 0; }
  const std::string& host() const { return host_; }
  unsigned short port() const { return port_; }
  // A port whose listener never accepts: connects to it time out.
  unsigned short silentPort() const { return silentPort_; }
  // What the server logged so far.
  std::string output() const;

 private:
  std::string host_;
  std::unique_ptr<TempDir> dir_;
  pid_t pid_ = -1;
  int stdinFd_ = -1;
  unsigned short port_ = 0;
  unsigned short silentPort_ = 0;
};

}  // namespace kiln::test
