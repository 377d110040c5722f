/*
 * Runs a toggle control made of a background, a check mark and a title. The setters store what
 * they are given, and those that can move things call needsLayout, which swaps in the background
 * for the current state, places the parts and sets the control's size. Drawing compares the
 * current sizes with those of the last layout and lays out again when they differ. The control
 * holds its own reference to each part, so a background that is not in the tree stays alive until
 * its state needs it.
 */
#include "ui/ControlCheckButton.h"

#include "engine/text/Label.h"

namespace kiln {

ControlCheckButton* ControlCheckButton::create() {
  auto* b = new ControlCheckButton;
  b->autorelease();
  return b;
}

ControlCheckButton::ControlCheckButton() {
  setGUIType(kGUIType);
  // The child order puts the title (2) above the check mark (1) and the background (0).
  title_ = Label::createWithSystemFont("", "Helvetica", 12);
  title_->retain();
  addChild(title_, 2);
}

ControlCheckButton::~ControlCheckButton() {
  if (checkMark_) checkMark_->release();
  // A node registered for two states was retained once per entry, so it is released once per entry
  // here.
  for (auto& [state, node] : backgrounds_) node->release();
  title_->release();
}

void ControlCheckButton::setCheckMark(Node* mark) {
  if (mark == checkMark_) return;
  // The new mark is retained before the old one is let go, so it survives even if the old mark
  // held the last other reference to it.
  if (mark) mark->retain();
  if (checkMark_) {
    checkMark_->removeFromParentAndCleanup(true);
    checkMark_->release();
  }
  checkMark_ = mark;
  if (mark) addChild(mark, 1);
  needsLayout();
}

void ControlCheckButton::setBackgroundForState(Node* background, int state) {
  auto it = backgrounds_.find(state);
  if (it != backgrounds_.end()) {
    if (it->second == background) return;
    // The shown node leaves the tree and the pointer is cleared before the release; otherwise
    // needsLayout could later compare with, and detach, a node that no longer exists.
    if (it->second == shownBackground_) {
      shownBackground_->removeFromParentAndCleanup(true);
      shownBackground_ = nullptr;
    }
    it->second->release();
    backgrounds_.erase(it);
  }
  // Null only clears the state's entry, and the layout below then falls back to the normal
  // background if there is one.
  if (background) {
    background->retain();
    backgrounds_[state] = background;
  }
  needsLayout();
}

Node* ControlCheckButton::getBackgroundForState(int state) const {
  auto it = backgrounds_.find(state);
  return it == backgrounds_.end() ? nullptr : it->second;
}

void ControlCheckButton::setTextInterval(int interval) {
  textInterval_ = interval;
  needsLayout();
}
void ControlCheckButton::setTitle(const std::string& text) {
  title_->setString(text);
  needsLayout();
}
std::string ControlCheckButton::getTitle() const { return title_->getString(); }
// No layout is asked for here: if the new font changes the label's size, the next visit notices
// and lays out.
void ControlCheckButton::setTitleFont(const std::string& font) { title_->setSystemFontName(font); }
std::string ControlCheckButton::getTitleFont() const { return title_->getSystemFontName(); }
void ControlCheckButton::setTitleColor(const Color4B& color) { title_->setTextColor(color); }
Color4B ControlCheckButton::getTitleColor() const { return title_->getTextColor(); }
void ControlCheckButton::setTitleSize(float size) {
  title_->setSystemFontSize(size);
  needsLayout();
}
float ControlCheckButton::getTitleSize() const { return title_->getSystemFontSize(); }

void ControlCheckButton::onTouchEnded(Touch& touch) {
  // Tested before the base class runs, since its handlers may detach the control and so change
  // where the touch falls relative to it.
  const bool inside = isTouchInside(touch);
  RefPtr<ControlCheckButton> keep(this);  // a handler may take it out of its tree
  Control::onTouchEnded(touch);
  // The enabled flag is read after the base call, so a handler that disables the control also
  // stops the toggle. The state flips before the event goes out, so listeners read the new value.
  if (inside && isEnabled()) {
    setSelected(!isSelected());
    sendActionsForControlEvents(kEventValueChanged);
  }
}

void ControlCheckButton::needsLayout() {
  // The flag stops recursion when a call below leads back here, and the title is null until the
  // constructor has made it.
  if (inLayout_ || !title_) return;
  inLayout_ = true;
  const int state = getState();
  Node* background = getBackgroundForState(state);
  if (!background) background = getBackgroundForState(kStateNormal);
  if (background != shownBackground_) {
    if (shownBackground_) shownBackground_->removeFromParentAndCleanup(true);
    shownBackground_ = background;
    if (background) addChild(background, 0);
  }
  const Size bg = background ? background->getContentSize() : Size();
  if (background) {
    background->setAnchorPoint(Vec2(0.5f, 0.5f));
    background->setPosition(bg.width / 2, bg.height / 2);
  }
  if (checkMark_) {
    checkMark_->setVisible(isSelected());
    checkMark_->setAnchorPoint(Vec2(0.5f, 0.5f));
    checkMark_->setPosition(bg.width / 2, bg.height / 2);
  }
  const Size text = title_->getContentSize();
  // Kept for visit, which compares them with the live sizes.
  laidBackground_ = bg;
  laidTitle_ = text;
  title_->setAnchorPoint(Vec2(0, 0.5f));
  const float height = std::max(bg.height, text.height);
  // With a 40x30 background, 50x20 text and an interval of 2, the title starts at x 42 with its
  // middle at y 15, and the control becomes 92x30.
  title_->setPosition(bg.width + static_cast<float>(textInterval_), height / 2);
  Node::setContentSize(Size(bg.width + static_cast<float>(textInterval_) + text.width, height));
  inLayout_ = false;
}

void ControlCheckButton::visit(Renderer& renderer, const Mat4& parentTransform) {
  const Size bg = shownBackground_ ? shownBackground_->getContentSize() : Size();
  // The check mark's size is not compared because the mark is centered on the background and adds
  // nothing to the control's size.
  if (!(bg == laidBackground_) || !(title_->getContentSize() == laidTitle_)) needsLayout();
  Control::visit(renderer, parentTransform);
}

}  // namespace kiln
