#pragma once
// ControlRichLabel (GUI type 15), text only for now: the markup is shown as
// plain text in a label at the default font size.
#include <string>

#include "engine/text/Label.h"
#include "engine/ui/Control.h"

namespace kiln {

class ControlRichLabel : public Control {
 public:
  static constexpr int kGUIType = 15;
  static ControlRichLabel* create() {
    auto* l = new ControlRichLabel;
    l->autorelease();
    return l;
  }
  ControlRichLabel() {
    setGUIType(kGUIType);
    text_ = Label::createWithSystemFont("", "", 20);
    text_->setAnchorPoint(Vec2(0, 0));
    addChild(text_);
  }
  void setString(const std::string& s) {
    string_ = s;
    text_->setString(s);
    Node::setContentSize(text_->getContentSize());
  }
  const std::string& getString() const { return string_; }
  void setDefaultFontSize(float size) {
    fontSize_ = size;
    text_->setSystemFontSize(size);
    Node::setContentSize(text_->getContentSize());
  }
  float getDefaultFontSize() const { return fontSize_; }

 private:
  std::string string_;
  float fontSize_ = 20;
  Label* text_ = nullptr;  // a child
};

}  // namespace kiln
