#pragma once
// What a connection worker reports. onConnect, onDisconnect and onRecv are
// called only from the worker's update() on the main thread; log may be
// called from any of the worker's threads.

namespace kiln {

class INetCallback {
 public:
  virtual ~INetCallback() = default;
  // `payload` is borrowed for the duration of the call.
  virtual void onRecv(unsigned short command, bool compressed, const char* payload, unsigned int length) = 0;
  // Bracket the onRecv calls of one update's slice of packets, so per-call
  // set-up can be done once per slice. Every beginSlice gets its endSlice.
  virtual void beginSlice() {}
  virtual void endSlice() {}
  virtual void onDisconnect() = 0;
  virtual void onConnect(bool ok) = 0;
  virtual void log(const char* text) = 0;
};

}  // namespace kiln
