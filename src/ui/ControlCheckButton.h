#pragma once
// ControlCheckButton (GUI type 6): a control that toggles its selected state
// when released inside (then reports value changed, 256). It shows the
// current state's background (plain sprite views; normal's when the state
// has none), the check mark while selected, and a text title to the right
// of the background, `textInterval` apart.
#include <map>
#include <string>

#include "engine/render/RenderTypes.h"
#include "engine/ui/Control.h"

namespace kiln {

class Label;

class ControlCheckButton : public Control {
 public:
  static constexpr int kGUIType = 6;
  static ControlCheckButton* create();  // autoreleased
  ControlCheckButton();
  ~ControlCheckButton() override;

  // Retained; null removes.
  void setCheckMark(Node* mark);
  Node* getCheckMark() const { return checkMark_; }
  void setBackgroundForState(Node* background, int state);
  Node* getBackgroundForState(int state) const;
  void setTextInterval(int interval);
  int getTextInterval() const { return textInterval_; }
  void setTitle(const std::string& text);
  std::string getTitle() const;
  void setTitleFont(const std::string& font);
  std::string getTitleFont() const;
  void setTitleColor(const Color4B& color);
  Color4B getTitleColor() const;
  void setTitleSize(float size);
  float getTitleSize() const;
  Label* getTitleLabel() const { return title_; }

  void onTouchEnded(Touch& touch) override;
  void needsLayout() override;
  // Lays out again when the background's or the title's size has changed
  // since the last layout (a picture from a sprite resource arrives later).
  void visit(Renderer& renderer, const Mat4& parentTransform) override;

 private:
  Node* checkMark_ = nullptr;           // retained
  std::map<int, Node*> backgrounds_;    // retained
  Node* shownBackground_ = nullptr;
  Label* title_ = nullptr;              // retained, a child
  int textInterval_ = 2;
  Size laidBackground_, laidTitle_;  // the sizes the last layout used
  bool inLayout_ = false;
};

}  // namespace kiln
