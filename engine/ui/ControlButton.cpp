/*
 * Keeps a title record, a title node and a background node for each control state and shows the
 * pair that fits the current one. The title, background and margin setters store their value and
 * then call needsLayout, which picks the nodes, swaps the children, sizes the button and centres
 * both. The node maps own a reference to what they hold, taken and dropped through putNode, while
 * shownTitle_ and shownBackground_ merely point at the entries now on screen.
 */
#include "engine/ui/ControlButton.h"

#include "engine/text/Label.h"

namespace kiln {

ControlButton* ControlButton::create() {
  auto* b = new ControlButton;
  b->autorelease();
  return b;
}

ControlButton::ControlButton() { setGUIType(kGUIType); }

// Each map entry has its own reference from putNode, so a node stored under two states is released
// twice here.
ControlButton::~ControlButton() {
  for (auto& [state, node] : titleNodes_) node->release();
  for (auto& [state, node] : backgrounds_) node->release();
}

// The fallback takes the whole record, not single fields: once the state has an entry, normal's is
// not consulted. Null means neither exists.
const ControlButton::StateTitle* ControlButton::titleInfo(int state) const {
  auto it = titles_.find(state);
  if (it != titles_.end()) return &it->second;
  it = titles_.find(kStateNormal);
  return it == titles_.end() ? nullptr : &it->second;
}

void ControlButton::putNode(std::map<int, Node*>& map, int state, Node* node) {
  auto it = map.find(state);
  if (it != map.end() && it->second == node) return;
  if (node) node->retain();
  if (it != map.end()) {
    // The stored node may be on screen. It leaves the tree and its shown pointer is cleared before
    // the release, so the next needsLayout cannot touch a node that is already gone.
    if (it->second == shownTitle_ || it->second == shownBackground_) {
      it->second->removeFromParentAndCleanup(true);
      if (it->second == shownTitle_) shownTitle_ = nullptr;
      if (it->second == shownBackground_) shownBackground_ = nullptr;
    }
    it->second->release();
    map.erase(it);
  }
  if (node) map[state] = node;
}

// If the state has no node, or one that is not a Label, a new label at the recorded size takes its
// place; an existing label is reused.
void ControlButton::setTitleForState(const std::string& title, int state) {
  StateTitle& t = titles_[state];
  t.text = title;
  t.hasText = true;
  Label* label = dynamic_cast<Label*>(getTitleLabelForState(state));
  if (!label) {
    label = Label::createWithSystemFont(title, "Helvetica", t.size);
    putNode(titleNodes_, state, label);
  }
  label->setString(title);
  needsLayout();
}

std::string ControlButton::getTitleForState(int state) const {
  const StateTitle* t = titleInfo(state);
  return t ? t->text : std::string();
}

void ControlButton::setTitleColorForState(const Color3B& color, int state) {
  StateTitle& t = titles_[state];
  t.color = color;
  t.hasColor = true;
  if (auto* label = dynamic_cast<Label*>(getTitleLabelForState(state)))
    label->setTextColor(Color4B(color.r, color.g, color.b, label->getTextColor().a));
  needsLayout();
}

Color3B ControlButton::getTitleColorForState(int state) const {
  const StateTitle* t = titleInfo(state);
  return t ? t->color : Color3B(255, 255, 255);
}

// The size is recorded even without a label, so setTitleForState can use it when it creates one
// later.
void ControlButton::setTitleTTFSizeForState(float size, int state) {
  StateTitle& t = titles_[state];
  t.size = size;
  t.hasSize = true;
  if (auto* label = dynamic_cast<Label*>(getTitleLabelForState(state))) label->setSystemFontSize(size);
  needsLayout();
}

float ControlButton::getTitleTTFSizeForState(int state) const {
  if (auto* label = dynamic_cast<Label*>(getTitleLabelForState(state))) return label->getSystemFontSize();
  const StateTitle* t = titleInfo(state);
  return t ? t->size : kDefaultTitleSize;
}

void ControlButton::setTitleLabelForState(Node* title, int state) {
  putNode(titleNodes_, state, title);
  needsLayout();
}

Node* ControlButton::getTitleLabelForState(int state) const {
  auto it = titleNodes_.find(state);
  return it == titleNodes_.end() ? nullptr : it->second;
}

void ControlButton::setBackgroundSpriteForState(Node* background, int state) {
  putNode(backgrounds_, state, background);
  needsLayout();
}

Node* ControlButton::getBackgroundSpriteForState(int state) const {
  auto it = backgrounds_.find(state);
  return it == backgrounds_.end() ? nullptr : it->second;
}

void ControlButton::setMargins(int horizontal, int vertical) {
  marginH_ = horizontal;
  marginV_ = vertical;
  needsLayout();
}

void ControlButton::setAdjustBackgroundImage(bool on) {
  adjustBackground_ = on;
  needsLayout();
}

void ControlButton::setLabelAnchorPoint(const Vec2& a) {
  labelAnchor_ = a;
  needsLayout();
}

// With background adjustment on, or for a size of 0 by 0, the layout replaces the given size at
// once.
void ControlButton::setContentSize(const Size& size) {
  Node::setContentSize(size);
  needsLayout();
}

void ControlButton::setHighlighted(bool highlighted) {
  Control::setHighlighted(highlighted);
  // Release goes back to 1.0 even if the zoom was switched off during the press.
  setScale(highlighted && zoomOnTouchDown_ ? 1.1f : 1.0f);
}

void ControlButton::needsLayout() {
  if (inLayout_) return;
  inLayout_ = true;
  const int state = getState();
  auto pick = [state](const std::map<int, Node*>& map) -> Node* {
    auto it = map.find(state);
    if (it == map.end()) it = map.find(kStateNormal);
    return it == map.end() ? nullptr : it->second;
  };
  Node* title = pick(titleNodes_);
  Node* background = pick(backgrounds_);
  if (shownTitle_ != title) {
    if (shownTitle_) shownTitle_->removeFromParentAndCleanup(true);
    shownTitle_ = title;
    if (title) addChild(title, 1);
  }
  if (shownBackground_ != background) {
    if (shownBackground_) shownBackground_->removeFromParentAndCleanup(true);
    shownBackground_ = background;
    if (background) addChild(background, -1);
  }
  if (auto* label = dynamic_cast<Label*>(title)) {
    // The colour follows the current state, not the state the label came from, so normal's label
    // can take another state's colour. The label's own alpha is kept.
    if (const StateTitle* t = titleInfo(state); t && t->hasColor)
      label->setTextColor(Color4B(t->color.r, t->color.g, t->color.b, label->getTextColor().a));
  }
  const Size titleSize = title ? title->getContentSize() : Size();
  Size size = contentSize_;
  // A title of 60 by 14 with margins 8 and 2 gives 76 by 18. Without adjustment this runs only
  // while the size is 0 by 0, and a background without a title beside it then gives its own size.
  if (adjustBackground_ || (size.width == 0 && size.height == 0)) {
    size = Size(titleSize.width + 2.0f * static_cast<float>(marginH_),
                titleSize.height + 2.0f * static_cast<float>(marginV_));
    if (!adjustBackground_ && background && titleSize.width == 0) size = background->getContentSize();
    // The call names Node's version because this class's override would ask for another layout.
    Node::setContentSize(size);
  }
  if (title) {
    title->setAnchorPoint(labelAnchor_);
    title->setPosition(size.width / 2, size.height / 2);
  }
  if (background) {
    background->setAnchorPoint(Vec2(0.5f, 0.5f));
    background->setPosition(size.width / 2, size.height / 2);
    background->setContentSize(size);
  }
  inLayout_ = false;
}

}  // namespace kiln
