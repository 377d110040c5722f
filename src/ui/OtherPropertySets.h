#pragma once
// The sets of the remaining control types, each its base set plus its own rows:
// radio buttons (7, 8), edit boxes (9), switches (10), sliders (11), rich labels (15).
#include "ui/ButtonPropertySet.h"
#include "ui/CheckButtonPropertySet.h"
#include "ui/ControlPropertySet.h"

namespace kiln {

class RadioButtonPropertySet : public CheckButtonPropertySet {
 public:
  void Init() override;
};

class RadioButtonExPropertySet : public ButtonPropertySet {
 public:
  void Init() override;
};

class EditboxPropertySet : public ButtonPropertySet {
 public:
  void Init() override;
};

class SwitchPropertySet : public ControlPropertySet {
 public:
  void Init() override;
};

class SliderPropertySet : public ControlPropertySet {
 public:
  void Init() override;
};

class RichLabelPropertySet : public ControlPropertySet {
 public:
  void Init() override;
};

}  // namespace kiln
