/*
 * Registers the extra properties of radio buttons, edit boxes, switches, sliders and rich labels.
 * Each Init calls its base set first, so the inherited entries precede its own. Option properties
 * translate between list positions and the numbers the control uses, and the slider's pictures
 * share one pair of lambdas driven by a small table. All state stays in the control passed to the
 * lambdas.
 */
#include "ui/OtherPropertySets.h"

#include "csprite/SpriteUI.h"
#include "engine/ui/ControlSlider.h"
#include "engine/ui/ControlSwitch.h"
#include "engine/ui/EditBox.h"
#include "ui/ControlRadioButton.h"
#include "ui/ControlRichLabel.h"

namespace kiln {
namespace {

// The position in each of these lists is the number handed to the EditBox, so reordering or
// inserting an entry changes what existing texts mean. "kEditBoxInputModeDecimal", for instance,
// is 5.
const std::vector<std::string> kInputFlags = {
    "kEditBoxInputFlagPassword", "kEditBoxInputFlagSensitive", "kEditBoxInputFlagInitialCapsWord",
    "kEditBoxInputFlagInitialCapsSentence", "kEditBoxInputFlagInitialCapsAllCharacters"};
const std::vector<std::string> kInputModes = {
    "kEditBoxInputModeAny",     "kEditBoxInputModeEmailAddr", "kEditBoxInputModeNumeric",
    "kEditBoxInputModePhoneNumber", "kEditBoxInputModeUrl", "kEditBoxInputModeDecimal",
    "kEditBoxInputModeSingleLine"};
const std::vector<std::string> kReturnTypes = {"kKeyboardReturnTypeDefault", "kKeyboardReturnTypeDone",
                                               "kKeyboardReturnTypeSend", "kKeyboardReturnTypeSearch",
                                               "kKeyboardReturnTypeGo"};

// An option text, or else the option's decimal number (unreadable: 0).
int optionOrNumber(int index, const char* text) { return index >= 0 ? index : ui::parseInt(text); }

// Returns false and leaves both strings untouched when the node is null or not a SpriteUI, since
// the dynamic_cast then gives null.
bool spritePicture(Node* node, std::string& file, std::string& image) {
  auto* view = dynamic_cast<SpriteUI*>(node);
  if (!view) return false;
  file = view->getResName();
  image = view->getImageName();
  return true;
}

}  // namespace

void RadioButtonPropertySet::Init() {
  CheckButtonPropertySet::Init();
  addInt<ControlRadioButton>("GroupIDProperty", "1", true, [](ControlRadioButton& r) { return r.getGroupID(); },
                             [](ControlRadioButton& r, int v) { r.setGroupID(v); });
}

// Has the same group property as the plain radio button but builds on the button set, not the
// check button set. The entry is typed on its own control class, so the two cannot share it.
void RadioButtonExPropertySet::Init() {
  ButtonPropertySet::Init();
  addInt<ControlRadioButtonEx>("GroupIDProperty", "1", true, [](ControlRadioButtonEx& r) { return r.getGroupID(); },
                               [](ControlRadioButtonEx& r, int v) { r.setGroupID(v); });
}

void EditboxPropertySet::Init() {
  ButtonPropertySet::Init();
  addText<EditBox>("Text", "", true, [](EditBox& e) { return e.getText(); },
                   [](EditBox& e, const char* t) { e.setText(t); });
  addText<EditBox>("PlaceHolder", "", true, [](EditBox& e) { return e.getPlaceHolder(); },
                   [](EditBox& e, const char* t) { e.setPlaceHolder(t); });
  // A text outside the list falls back to 0 here; it is not tried as a number, unlike in the two
  // options that follow.
  addOption<EditBox>("InputFlag", "kEditBoxInputFlagSensitive", true, kInputFlags,
                     [](EditBox& e) { return e.getInputFlag(); },
                     [](EditBox& e, int i, const char*) { e.setInputFlag(i >= 0 ? i : 0); });
  // Accepts either form: "kEditBoxInputModeDecimal" is found at index 5, while "5" is in no list
  // and is parsed to the same 5.
  addOption<EditBox>("InputMode", "kEditBoxInputModeSingleLine", true, kInputModes,
                     [](EditBox& e) { return e.getInputMode(); },
                     [](EditBox& e, int i, const char* t) { e.setInputMode(optionOrNumber(i, t)); });
  addOption<EditBox>("ReturnType", "kKeyboardReturnTypeDefault", true, kReturnTypes,
                     [](EditBox& e) { return e.getReturnType(); },
                     [](EditBox& e, int i, const char* t) { e.setReturnType(optionOrNumber(i, t)); });
  // The number goes to the control unchanged, with no range check here.
  addInt<EditBox>("MaxLength", "0", true, [](EditBox& e) { return e.getMaxLength(); },
                  [](EditBox& e, int v) { e.setMaxLength(v); });
}

void SwitchPropertySet::Init() {
  ControlPropertySet::Init();
  addFlag<ControlSwitch>("On", "true", true, [](ControlSwitch& s) { return s.isOn(); },
                         [](ControlSwitch& s, bool v) { s.setOn(v, false); });
}

void SliderPropertySet::Init() {
  ControlPropertySet::Init();
  using S = ControlSlider;
  addReal<S>("Value", "0.0", true, [](S& s) { return s.getValue(); }, [](S& s, float v) { s.setValue(v); });
  add<S>("AsProgress", "0.0", true, Property::kShowFlag, [](S&) { return std::string("false"); },
         [](S&, const char*) {});
  addReal<S>("MaximumValue", "1.0", true, [](S& s) { return s.getMaximumValue(); },
             [](S& s, float v) { s.setMaximumValue(v); });
  addReal<S>("MinimumValue", "0.0", true, [](S& s) { return s.getMinimumValue(); },
             [](S& s, float v) { s.setMinimumValue(v); });
  addReal<S>("MaximumAllowedValue", "1.0", true, [](S& s) { return s.getMaximumAllowedValue(); },
             [](S& s, float v) { s.setMaximumAllowedValue(v); });
  addReal<S>("MinimumAllowedValue", "0.0", true, [](S& s) { return s.getMinimumAllowedValue(); },
             [](S& s, float v) { s.setMinimumAllowedValue(v); });
  // Pairs each property name with the slider's getter and setter as member pointers. Another
  // picture property of this kind needs only a new row.
  const struct {
    const char* name;
    Node* (S::*get)() const;
    void (S::*set)(Node*);
  } pictures[] = {{"ThumbSprite", &S::getThumbSprite, &S::setThumbSprite},
                  {"ProgressSprite", &S::getProgressSprite, &S::setProgressSprite},
                  {"BackgroundSprite", &S::getBackgroundSprite, &S::setBackgroundSprite}};
  for (const auto& p : pictures) {
    // Copied into locals so that the lambdas capture the pointers by value. The table is local to
    // Init, and the lambdas are called after it has returned.
    auto get = p.get;
    auto set = p.set;
    addImage<S>(
        p.name, "", true,
        [get](S& s, std::string& file, std::string& image) { return spritePicture((s.*get)(), file, image); },
        [set](S& s, const std::string& file, const std::string& image) {
          // The thumb's y is worked out from the slider's height at this moment: a height of 40
          // gives y = 20. The position is set before the slider receives the picture. A null
          // picture skips this step but is still passed to the setter.
          SpriteUI* picture = SpriteUI::createWithResCSpriteLoader(file.c_str(), image.c_str(), 0);
          // A new thumb starts on the slider's middle line; layouts keep its y.
          if (picture && set == &S::setThumbSprite) picture->setPosition(0, s.getContentSize().height / 2);
          (s.*set)(picture);
        });
  }
}

void RichLabelPropertySet::Init() {
  ControlPropertySet::Init();
  addText<ControlRichLabel>("String", "true", true, [](ControlRichLabel& l) { return l.getString(); },
                            [](ControlRichLabel& l, const char* t) { l.setString(t); });
  // The setter only stores the number and does not mark the layout dirty, so by itself it changes
  // nothing already built. Items are built in setString.
  addReal<ControlRichLabel>("DefaultFontSize", "20", true, [](ControlRichLabel& l) { return l.getDefaultFontSize(); },
                            [](ControlRichLabel& l, float v) { l.setDefaultFontSize(v); });
}

}  // namespace kiln
