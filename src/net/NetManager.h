#pragma once
// The scripts' handle on the game-server connection: a process-wide
// singleton owning one connection worker, chosen by the first getInstance:
// 1 -> Network0, 2 -> Network2, anything else -> Network1.
#include <memory>

#include "engine/core/Ref.h"
#include "net/INetwork.h"

namespace kiln {

class NetManager : public Ref {
 public:
  static NetManager* getInstance(int type = 1);
  static bool hasInstance();
  // Joins the worker's threads. The manager otherwise lives for the rest of
  // the process; tests use this between cases.
  static void destroyInstance();

  void update();
  bool connect(const char* host, unsigned short port, unsigned int timeoutMs);
  bool sendPacket(unsigned short command, const char* data, unsigned short length);
  bool sendPacket(const char* data, unsigned short length);
  void disconnect();
  void setFramePacket(int limit);

  INetwork* network() const { return network_.get(); }
  // The worker type the manager was created with (1, 2 or other).
  int type() const { return type_; }

 private:
  explicit NetManager(int type);
  ~NetManager() override;

  std::unique_ptr<INetwork> network_;
  int type_;
};

}  // namespace kiln
