#pragma once
// A connection worker: owns the one TCP connection to the game server and its
// callback. Every operation is called on the main thread.

namespace kiln {

class INetwork {
 public:
  virtual ~INetwork() = default;
  // Raises the callback's events; call once per frame.
  virtual void update() = 0;
  // Starts an attempt; false (and nothing happens) while an attempt or a
  // connection is under way.
  virtual bool connect(const char* host, unsigned short port, unsigned int timeoutMs) = 0;
  // Frames `length` payload bytes behind a 4-byte header and queues them.
  virtual bool sendPacket(unsigned short command, const char* data, unsigned short length) = 0;
  // Queues bytes that already carry their header (the codec's messages).
  virtual bool sendPacket(const char* data, unsigned short length) = 0;
  virtual void manualDisconnect() = 0;
  // The most packets delivered per update (50 unless changed).
  virtual void setFramePacket(int limit) = 0;
};

}  // namespace kiln
