#pragma once
// ControlButton (GUI type 5): a control showing the title and background of
// its current state (a state without its own falls back to normal's). The
// background fills the button; with "adjust background" the button sizes
// itself to the title plus the margins. While pressed it is highlighted and,
// with zoom on touch down, drawn 1.1 times larger.
#include <map>
#include <string>

#include "engine/ui/Control.h"

namespace kiln {

class ControlButton : public Control {
 public:
  static constexpr int kGUIType = 5;
  static constexpr float kDefaultTitleSize = 12;

  static ControlButton* create();  // autoreleased
  ControlButton();
  ~ControlButton() override;

  void setTitleForState(const std::string& title, int state);
  std::string getTitleForState(int state) const;
  void setTitleColorForState(const Color3B& color, int state);
  Color3B getTitleColorForState(int state) const;
  void setTitleTTFSizeForState(float size, int state);
  float getTitleTTFSizeForState(int state) const;
  // Any node as the state's title (retained; null removes it).
  void setTitleLabelForState(Node* title, int state);
  Node* getTitleLabelForState(int state) const;  // the state's own, no fallback
  void setBackgroundSpriteForState(Node* background, int state);
  Node* getBackgroundSpriteForState(int state) const;
  // What shows now.
  Node* getCurrentTitle() const { return shownTitle_; }
  Node* getCurrentBackground() const { return shownBackground_; }

  void setMargins(int horizontal, int vertical);
  int getHorizontalMargin() const { return marginH_; }
  int getVerticalMargin() const { return marginV_; }
  void setZoomOnTouchDown(bool on) { zoomOnTouchDown_ = on; }
  bool getZoomOnTouchDown() const { return zoomOnTouchDown_; }
  void setAdjustBackgroundImage(bool on);
  bool doesAdjustBackgroundImage() const { return adjustBackground_; }
  void setLabelAnchorPoint(const Vec2& a);
  const Vec2& getLabelAnchorPoint() const { return labelAnchor_; }
  void setScale9Enabled(bool on) { scale9_ = on; }
  bool isScale9Enabled() const { return scale9_; }

  void setContentSize(const Size& size) override;
  void setHighlighted(bool highlighted) override;
  void needsLayout() override;

 private:
  struct StateTitle {
    std::string text;
    bool hasText = false;
    Color3B color{255, 255, 255};
    bool hasColor = false;
    float size = kDefaultTitleSize;
    bool hasSize = false;
  };
  const StateTitle* titleInfo(int state) const;  // the state's, else normal's
  void putNode(std::map<int, Node*>& map, int state, Node* node);

  std::map<int, StateTitle> titles_;
  std::map<int, Node*> titleNodes_;       // retained
  std::map<int, Node*> backgrounds_;      // retained
  Node* shownTitle_ = nullptr;            // children while shown
  Node* shownBackground_ = nullptr;
  int marginH_ = 8, marginV_ = 2;
  bool zoomOnTouchDown_ = true;
  bool adjustBackground_ = false;
  bool scale9_ = false;
  bool inLayout_ = false;
  Vec2 labelAnchor_{0.5f, 0.5f};
};

}  // namespace kiln
