#pragma once
// kiln-host --window: the view as an X11 window with an EGL window surface
// (GLES 2 on Mesa). The render thread owns the context as it does for the
// headless view. Mouse, keys, resizes and the close button become host
// events; the host delivers them on the main thread like those of an events
// file:
//   left button down/move/up   touch-began/moved/ended, id 0 (frame pixels, top left)
//   right button               the same with id 1 (a second finger)
//   Escape                     back
//   P                          background, then foreground
//   F12                        snapshot (save the next presented frame)
//   F5                         restart
//   a new window size          resize W H
//   the close button           quit
#include <memory>
#include <string>
#include <vector>

#include "HostOptions.h"
#include "engine/app/GLView.h"

namespace kiln::host {

class DesktopWindow : public GLView {
 public:
  // Null with `error` set (one line) when there is no X display, the server
  // refuses, or EGL gives no window context on it.
  static DesktopWindow* open(const std::string& name, int width, int height, std::string& error);
  ~DesktopWindow() override;

  // Main thread: turns the X events that arrived into host events.
  void pumpEvents(std::vector<HostEvent>& out);

  bool hasContext() const override { return true; }
  bool makeCurrent() override;
  bool releaseCurrent() override;
  bool swapBuffers() override;
  bool getSurfaceSize(int& width, int& height) override;

 private:
  DesktopWindow(const std::string& name, int width, int height);
  bool create(std::string& error);

  struct X;
  std::unique_ptr<X> x_;
  void* eglDisplay_ = nullptr;
  void* eglConfig_ = nullptr;
  void* eglContext_ = nullptr;
  void* eglSurface_ = nullptr;
  int width_, height_;
  bool paused_ = false;      // P toggles background/foreground
  unsigned buttons_ = 0;     // bit 0 left, bit 1 right held
};

}  // namespace kiln::host
