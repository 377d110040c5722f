#pragma once
// ControlSlider (GUI type 11): a value between a minimum and a maximum, kept
// inside the allowed range; dragging the thumb changes it (value changed,
// 256). The track, progress and thumb pictures are any nodes.
#include <algorithm>
#include <cmath>

#include "engine/ui/Control.h"

namespace kiln {

class ControlSlider : public Control {
 public:
  static constexpr int kGUIType = 11;
  static ControlSlider* create() {
    auto* s = new ControlSlider;
    s->autorelease();
    return s;
  }
  ControlSlider() { setGUIType(kGUIType); }
  ~ControlSlider() override {
    for (Node* n : {background_, progress_, thumb_})
      if (n) n->release();
  }

  void setValue(float v) {
    if (!std::isfinite(v)) v = minimumAllowed_;
    value_ = std::clamp(v, std::min(minimumAllowed_, maximumAllowed_), std::max(minimumAllowed_, maximumAllowed_));
    needsLayout();
  }
  float getValue() const { return value_; }
  void setMinimumValue(float v) {
    minimum_ = v;
    if (minimumAllowed_ < v) minimumAllowed_ = v;
    setValue(value_);
  }
  float getMinimumValue() const { return minimum_; }
  void setMaximumValue(float v) {
    maximum_ = v;
    if (maximumAllowed_ > v) maximumAllowed_ = v;
    setValue(value_);
  }
  float getMaximumValue() const { return maximum_; }
  void setMinimumAllowedValue(float v) {
    minimumAllowed_ = v;
    setValue(value_);
  }
  float getMinimumAllowedValue() const { return minimumAllowed_; }
  void setMaximumAllowedValue(float v) {
    maximumAllowed_ = v;
    setValue(value_);
  }
  float getMaximumAllowedValue() const { return maximumAllowed_; }

  void setBackgroundSprite(Node* n) { replace(background_, n, 0); }
  Node* getBackgroundSprite() const { return background_; }
  void setProgressSprite(Node* n) { replace(progress_, n, 1); }
  Node* getProgressSprite() const { return progress_; }
  void setThumbSprite(Node* n) { replace(thumb_, n, 2); }
  Node* getThumbSprite() const { return thumb_; }

  // The touch that began on the slider drives the value until it ends, also
  // while it strays outside (the value stays at the nearer end).
  bool onTouchBegan(Touch& touch) override {
    if (!Control::onTouchBegan(touch)) return false;
    dragging_ = touch.id;
    return true;
  }
  void onTouchMoved(Touch& touch) override {
    Control::onTouchMoved(touch);
    if (touch.id != dragging_ || !enabled_ || contentSize_.width <= 0) return;
    const float x = std::clamp(touchToNodeSpace(touch).x / contentSize_.width, 0.0f, 1.0f);
    setValue(minimum_ + x * (maximum_ - minimum_));
    sendActionsForControlEvents(kEventValueChanged);
  }
  void onTouchEnded(Touch& touch) override {
    if (touch.id == dragging_) dragging_ = -1;
    Control::onTouchEnded(touch);
  }
  void onTouchCancelled(Touch& touch) override {
    if (touch.id == dragging_) dragging_ = -1;
    Control::onTouchCancelled(touch);
  }
  // With track, progress and thumb set: the thumb sits at value's share of
  // the track width (its y kept) and the progress picture is cropped to end
  // there. Track and progress start at the slider's left edge, centred on
  // the thumb's line. An empty or broken range counts as share 0; the crop
  // stays inside the track.
  void needsLayout() override {
    if (!thumb_ || !progress_ || !background_) return;
    const float range = maximum_ - minimum_;
    const float ratio = std::isfinite(range) && range > 1e-6f ? (value_ - minimum_) / range : 0.0f;
    const float trackWidth = background_->getContentSize().width;
    const float x = std::isfinite(ratio) ? ratio * trackWidth : 0.0f;
    const float line = thumb_->getPosition().y;
    thumb_->setPosition(x, line);
    for (Node* n : {background_, progress_}) {
      n->setAnchorPoint(Vec2(0, 0.5f));
      n->setPosition(0, line);
    }
    laidTrackWidth_ = trackWidth;
    if (auto* bar = dynamic_cast<Sprite*>(progress_)) {
      Rect r = bar->getTextureRect();
      r.size.width = std::clamp(x, 0.0f, std::max(0.0f, trackWidth));
      bar->setTextureRect(r);
      laidBarWidth_ = r.size.width;
    }
  }
  // Pictures from sprite resources arrive after the layout that placed
  // them (a new track width, a bar shown uncropped): lay out again then.
  void visit(Renderer& renderer, const Mat4& parentTransform) override {
    if (background_ && progress_ && thumb_) {
      auto* bar = dynamic_cast<Sprite*>(progress_);
      if (background_->getContentSize().width != laidTrackWidth_ ||
          (bar && bar->getTextureRect().size.width != laidBarWidth_))
        needsLayout();
    }
    Control::visit(renderer, parentTransform);
  }
  // setContentSize is Node's: size and anchor in points, no layout.

  // The slider's own rectangle merged with its children's boxes, made once
  // (rebuilt only while its width is below 0.000001; later changes keep it).
  Rect getLocalRect() {
    if (localRect_.size.width >= 0.000001f) return localRect_;
    float minX = 0, minY = 0, maxX = contentSize_.width, maxY = contentSize_.height;
    for (Node* child : getChildren()) {
      const Rect b = child->getBoundingBox();
      minX = std::min(minX, b.getMinX()), minY = std::min(minY, b.getMinY());
      maxX = std::max(maxX, b.getMaxX()), maxY = std::max(maxY, b.getMaxY());
    }
    localRect_ = Rect(minX, minY, maxX - minX, maxY - minY);
    return localRect_;
  }

 private:
  void replace(Node*& slot, Node* n, int z) {
    if (slot == n) return;
    if (n) n->retain();
    if (slot) {
      slot->removeFromParentAndCleanup(true);
      slot->release();
    }
    slot = n;
    if (n) addChild(n, z);
    needsLayout();
  }
  Rect localRect_;
  int dragging_ = -1;  // the touch driving the value, -1 for none
  float laidTrackWidth_ = -1, laidBarWidth_ = -1;  // what the last layout saw and made
  float value_ = 0, minimum_ = 0, maximum_ = 1, minimumAllowed_ = 0, maximumAllowed_ = 1;
  Node *background_ = nullptr, *progress_ = nullptr, *thumb_ = nullptr;  // retained, children
};

}  // namespace kiln
