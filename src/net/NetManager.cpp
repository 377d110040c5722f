/*
 * Creates the one manager on demand and passes its connection calls straight to the worker picked
 * in the constructor. The worker does the threading, buffering and event reporting, so nothing
 * arrives unless update is called regularly.
 */
#include "net/NetManager.h"

#include "net/ILuaNetCallback.h"
#include "net/Network0.h"
#include "net/Network1.h"
#include "net/Network2.h"

namespace kiln {
namespace {
NetManager* g_instance = nullptr;
}  // namespace

NetManager* NetManager::getInstance(int type) {
  // The type counts only at creation: getInstance(2) after getInstance(1) still returns the
  // manager running Network0.
  if (!g_instance) g_instance = new NetManager(type);
  return g_instance;
}

bool NetManager::hasInstance() { return g_instance != nullptr; }

void NetManager::destroyInstance() {
  NetManager* instance = g_instance;
  // Cleared before the release, so hasInstance already answers false while the worker shuts down.
  g_instance = nullptr;
  if (instance) instance->release();
}

NetManager::NetManager(int type) : type_(type) {
  // The chosen worker takes ownership, so the manager keeps no pointer to it.
  auto* callback = new ILuaNetCallback;
  if (type == 1) {
    network_ = std::make_unique<Network0>(callback);
  } else if (type == 2) {
    network_ = std::make_unique<Network2>(callback);
  } else {
    network_ = std::make_unique<Network1>(callback);
  }
}

NetManager::~NetManager() = default;

void NetManager::update() { network_->update(); }

bool NetManager::connect(const char* host, unsigned short port, unsigned int timeoutMs) {
  return network_->connect(host, port, timeoutMs);
}

bool NetManager::sendPacket(unsigned short command, const char* data, unsigned short length) {
  return network_->sendPacket(command, data, length);
}

bool NetManager::sendPacket(const char* data, unsigned short length) { return network_->sendPacket(data, length); }

void NetManager::disconnect() { network_->manualDisconnect(); }

void NetManager::setFramePacket(int limit) { network_->setFramePacket(limit); }

}  // namespace kiln
