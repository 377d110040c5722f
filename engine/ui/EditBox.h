#pragma once
// EditBox (GUI type 9): a button that holds entered text. There is no
// keyboard: text comes from scripts and layouts. The flags and modes are kept
// for the platform's keyboard.
#include <string>

#include "engine/ui/ControlButton.h"

namespace kiln {

class EditBox : public ControlButton {
 public:
  static constexpr int kGUIType = 9;
  static EditBox* create() {
    auto* e = new EditBox;
    e->autorelease();
    return e;
  }
  EditBox() { setGUIType(kGUIType); }

  // Cut to the maximum length (in bytes, at a character boundary) when one is set.
  void setText(const std::string& text);
  const std::string& getText() const { return text_; }
  void setPlaceHolder(const std::string& text) { placeHolder_ = text; }
  const std::string& getPlaceHolder() const { return placeHolder_; }
  void setInputFlag(int flag) { inputFlag_ = flag; }
  int getInputFlag() const { return inputFlag_; }
  void setInputMode(int mode) { inputMode_ = mode; }
  int getInputMode() const { return inputMode_; }
  void setReturnType(int type) { returnType_ = type; }
  int getReturnType() const { return returnType_; }
  void setMaxLength(int length) { maxLength_ = length; }
  int getMaxLength() const { return maxLength_; }

 private:
  std::string text_, placeHolder_;
  int inputFlag_ = 1, inputMode_ = 6, returnType_ = 0, maxLength_ = 0;
};

inline void EditBox::setText(const std::string& text) {
  text_ = text;
  if (maxLength_ > 0 && text_.size() > static_cast<size_t>(maxLength_)) {
    size_t cut = static_cast<size_t>(maxLength_);
    while (cut > 0 && (static_cast<unsigned char>(text_[cut]) & 0xC0) == 0x80) --cut;
    text_.resize(cut);
  }
}

}  // namespace kiln
