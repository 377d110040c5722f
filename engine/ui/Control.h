#pragma once
// Control: a node that takes touches and reports control events. States:
// normal 1, highlighted 2, disabled 4, selected 8. Touches inside its
// content rectangle start tracking when it is enabled, touch-enabled and
// visible up to the root; it is highlighted while pressed. Events go to
// every target whose mask holds them, with (control, event).
#include <cstdint>
#include <functional>
#include <vector>

#include <string>
#include "engine/app/Touch.h"
#include "engine/scene/Node.h"
#include "engine/scene/Sprite.h"

namespace kiln {

class Control : public Node {
 public:
  static constexpr int kGUIType = 1;
  enum State : int { kStateNormal = 1, kStateHighlighted = 2, kStateDisabled = 4, kStateSelected = 8 };
  enum Event : int {
    kEventTouchDown = 1 << 0,
    kEventTouchDragInside = 1 << 1,
    kEventTouchDragOutside = 1 << 2,
    kEventTouchDragEnter = 1 << 3,
    kEventTouchDragExit = 1 << 4,
    kEventTouchUpInside = 1 << 5,
    kEventTouchUpOutside = 1 << 6,
    kEventTouchCancel = 1 << 7,
    kEventValueChanged = 1 << 8,
  };
  enum TouchMode : int { kTouchesAllAtOnce = 0, kTouchesOneByOne = 1 };
  using Target = std::function<void(Control*, int event)>;
  // How a style reaches a control (installed by the style manager's owner).
  using StyleHook = std::function<void(Control*, const char* style, int guiType)>;

  static Control* create();  // autoreleased
  Control();
  ~Control() override;

  // State.
  virtual void setEnabled(bool enabled);
  bool isEnabled() const { return enabled_; }
  virtual void setSelected(bool selected);
  bool isSelected() const { return selected_; }
  virtual void setHighlighted(bool highlighted);
  bool isHighlighted() const { return highlighted_; }
  // Disabled wins, then highlighted, then selected, else normal.
  int getState() const;
  bool hasVisibleParents() const;  // this node and every ancestor visible

  // Touch flags; changing them while in the scene re-registers the listener.
  void setTouchEnabled(bool enabled);
  bool isTouchEnabled() const { return touchEnabled_; }
  void setTouchMode(int mode);
  int getTouchMode() const { return touchMode_; }
  void setSwallowsTouches(bool swallow);
  bool isSwallowsTouches() const { return swallow_; }
  void setAccelerometerEnabled(bool on) { accelerometer_ = on; }
  bool isAccelerometerEnabled() const { return accelerometer_; }
  // The property's value, kept also where no director exists (tools); with
  // one, the node's key events follow it (the back key reaches the node's
  // script keypad handler).
  void setKeypadEnabled(bool on) {
    keypad_ = on;
    Node::setKeypadEnabled(on);
  }
  bool isKeypadEnabled() const { return keypad_; }
  bool isTouchInside(const Touch& touch) const;

  // Colour and opacity, handed on to the sprite pictures among the children.
  virtual void setColor(const Color3B& color);
  const Color3B& getColor() const { return color_; }
  virtual void setOpacity(uint8_t opacity);
  uint8_t getOpacity() const { return opacity_; }
  virtual void setOpacityModifyRGB(bool modify);
  bool isOpacityModifyRGB() const { return opacityModifyRGB_; }

  // Events. Returns an id for removeTarget.
  int addTargetWithActionForControlEvents(Target target, int events);
  void removeTarget(int id);
  // Script form: `handler` (a function reference, now the control's) hears (control, event).
  void registerControlEventHandler(int handler, int events);
  void sendActionsForControlEvents(int events);

  // Style: the name is recorded; a non-empty name is applied through the hook.
  void setStyle(const char* name);
  const char* getStyle() const { return style_.c_str(); }
  static void setStyleHook(StyleHook hook);

  // Touch handling (one touch at a time).
  virtual bool onTouchBegan(Touch& touch);
  virtual void onTouchMoved(Touch& touch);
  virtual void onTouchEnded(Touch& touch);
  virtual void onTouchCancelled(Touch& touch);

  void onEnter() override;
  void onExit() override;
  // Remembers where the control was drawn (cameras included) for touch tests.
  void visit(Renderer& renderer, const Mat4& parentTransform) override;
  // A touch in this control's space: through the last drawn transform when
  // there is one (render groups with cameras), else through the node tree.
  Vec2 touchToNodeSpace(const Touch& touch) const;

 protected:
  // Called whenever the state changes; controls show the state's pictures.
  virtual void needsLayout() {}
  void updateListener();
  void applyColorToChildren();

  bool enabled_ = true, selected_ = false, highlighted_ = false;
  bool touchEnabled_ = true, swallow_ = true, accelerometer_ = false, keypad_ = false;
  int touchMode_ = kTouchesOneByOne;
  Color3B color_{255, 255, 255};
  uint8_t opacity_ = 255;
  bool opacityModifyRGB_ = true;
  std::string style_;

 private:
  struct TargetEntry {
    int id;
    int events;
    Target fn;
    int handler;  // script function reference, 0 for native targets
  };
  std::vector<TargetEntry> targets_;
  int nextTargetId_ = 1;
  int listenerId_ = 0;
  Mat4 drawnClipFromNode_;
  bool drawn_ = false;
  int trackedTouch_ = -1;  // the id of the touch being followed, -1 for none
  bool inside_ = false;
};

}  // namespace kiln
