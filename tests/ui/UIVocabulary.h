/*
 * Builds the expected property sets as plain data, one set for each GUI type number, for tests to
 * compare with the real ones. The rows are layered: a node list starts the sets, control() puts
 * the control rows around it, and plus() appends what a single type adds. Row order is part of the
 * data, base rows first. Because the layers are shared, an edit to a lower one changes the sets
 * built on it.
 */
#pragma once
// The property vocabulary of every GUI type, typed by hand from the tables
// the sets must carry: name, default, saved, show type, class type.
#include <string>
#include <vector>

namespace kiln::ui {

// Defaults are kept as text, so "1.0" and "1" are different values here. The class type tells
// which layer a row belongs to: 0 for the node rows and Style, 1 for the control rows, 2 for the
// rows a type adds. The pointers refer to string literals, so rows can be copied freely.
struct VocabularyRow {
  const char* name;
  const char* defaultValue;
  bool saved;
  int showType;
  int classType;
};

struct VocabularySet {
  int type;
  const char* setName;
  std::vector<VocabularyRow> rows;
};

// Every call builds the whole table anew and returns it by value, so a caller may change its copy.
inline std::vector<VocabularySet> expectedVocabulary() {
  constexpr int T = 0, F = 1, O = 2, I = 3, S = 4;  // show types
  // These 14 rows are in every set, so a change here alters all of them.
  const std::vector<VocabularyRow> node = {
      {"Type", "0", false, T, 0},          {"Zorder", "0", true, T, 0},
      {"ScaleX", "1.0", true, T, 0},       {"ScaleY", "1.0", true, T, 0},
      {"Position", "{0.0, 0.0}", true, T, 0}, {"SkewX", "0.0", true, T, 0},
      {"SkewY", "0.0", true, T, 0},        {"IgnoreAnchorPoint", "false", true, F, 0},
      {"AnchorPoint", "{0.5, 0.5}", true, T, 0}, {"ContentSize", "{0, 0}", true, T, 0},
      {"Visible", "true", true, F, 0},     {"RotationX", "0.0", true, T, 0},
      {"RotationY", "0.0", true, T, 0},    {"newRenderGroup", "false", true, F, 0},
  };
  // Only the default of TouchEnabled differs between callers: "false" for the plain control set
  // and "true" for the types built on it. The pointer is stored in the row, so pass a literal.
  auto control = [&](const char* touchDefault) {
    // Style comes before the node rows, although its class type is 0 like theirs. With the 14 node
    // rows and the 12 below, a control starts with 27 rows.
    std::vector<VocabularyRow> rows = {{"Style", "true", false, S, 0}};
    rows.insert(rows.end(), node.begin(), node.end());
    const std::vector<VocabularyRow> own = {
        {"TouchEnabled", touchDefault, true, F, 1},   {"TouchMode", "kTouchesOneByOne", true, O, 1},
        {"TouchSwallow", "true", true, F, 1},          {"TouchPriority", "0", false, T, 1},
        {"AccelerometerEnabled", "false", true, F, 1}, {"KeypadEnabled", "false", true, F, 1},
        {"Highlighted", "false", true, F, 1},          {"Selected", "false", true, F, 1},
        {"Enabled", "true", true, F, 1},               {"OpacityModifyRGB", "true", true, F, 1},
        {"Color", "FFFFFFFF", true, T, 1},             {"Opacity", "255", true, T, 1},
    };
    rows.insert(rows.end(), own.begin(), own.end());
    return rows;
  };
  // The base is taken by value, so appending leaves the shared list as it was and the same list
  // can serve several sets. Repeated names are not looked for.
  auto plus = [](std::vector<VocabularyRow> base, const std::vector<VocabularyRow>& own) {
    base.insert(base.end(), own.begin(), own.end());
    return base;
  };
  // Base of sets 5, 8 and 9. Its 17 rows on top of the 27 make 44; the edit box then adds 6 and
  // ends at 50.
  const auto button = plus(control("true"), {
      {"AdjustBackgroundImage", "false", true, F, 2}, {"EnabledScale9", "false", true, F, 2},
      {"ZoomOnTouchDown", "true", true, F, 2},        {"LabelAnchorPoint", "{0.5, 0.5}", true, T, 2},
      {"HorizontalMargin", "8", true, T, 2},          {"VerticalMargin", "2", true, T, 2},
      {"StateNormalTitle", "", true, T, 2},           {"StateNormalTitleColor", "FFFFFFFF", true, T, 2},
      {"StateNormalTitleSize", "", true, T, 2},       {"StateNormalBackgroundSprite", "", true, I, 2},
      {"StateNormalResTitle", "", true, I, 2},        {"StateSelectedBackgroundSprite", "", true, I, 2},
      {"StateHighlightedBackgroundSprite", "", true, I, 2}, {"StateDisabledBackgroundSprite", "", true, I, 2},
      {"TitleStrokeColor", "00000000", true, T, 2},   {"TitleStrokeEnable", "false", true, F, 2},
      {"Dimensions", "{0, 0}", true, T, 2},
  });
  // Built on the control rows and not on the button's, though seven of the state rows carry the
  // same names. A change to one of those has to be made in both lists. The 10 rows here bring the
  // set to 37.
  const auto check = plus(control("true"), {
      {"SelectedSprite", "", true, I, 2},             {"TextInterval", "2", true, T, 2},
      {"StateNormalTitle", "", true, T, 2},           {"StateNormalTitleFont", "Helvetica", true, T, 2},
      {"StateNormalTitleColor", "FFFFFFFF", true, T, 2}, {"StateNormalTitleSize", "", true, T, 2},
      {"StateNormalBackgroundSprite", "", true, I, 2}, {"StateSelectedBackgroundSprite", "", true, I, 2},
      {"StateHighlightedBackgroundSprite", "", true, I, 2}, {"StateDisabledBackgroundSprite", "", true, I, 2},
  });
  // The one row that sets 7 and 8 add to their different bases.
  const VocabularyRow group = {"GroupIDProperty", "1", true, T, 2};
  // The sets start with type 16, and 13 and 14 do not occur, so find a set by its type and never
  // by its index.
  return {
      {16, "NodePropertySet", node},
      {1, "ControlPropertySet", control("false")},
      {2, "SpritePropertySet", plus(node, {
          {"FlipX", "false", true, F, 2}, {"FlipY", "false", true, F, 2},
          {"OpacityModifyRGB", "false", true, F, 2}, {"Color", "FFFFFFFF", true, T, 2},
          {"Opacity", "255", true, T, 2}, {"Image", "", true, I, 2}})},
      {3, "LabelTTFPropertySet", plus(node, {
          {"String", "", true, T, 2},
          {"HorizontalAlignment", "kTextAlignmentLeft", true, O, 2},
          {"VerticalAlignment", "kVerticalTextAlignmentTop", true, O, 2},
          {"Dimensions", "{0, 0}", true, T, 2}, {"FontSize", "18", true, T, 2},
          {"StrokeEnable", "false", true, F, 2}, {"StrokeColor", "FF4F2700", true, T, 2},
          {"UnderLineEnable", "false", true, F, 2}, {"OpacityModifyRGB", "false", true, F, 2},
          {"Color", "FFFFFFFF", true, T, 2}, {"Opacity", "255", true, T, 2}})},
      {4, "Scale9SpritePropertySet", plus(node, {
          {"CapInsets", "{{0, 0},{0, 0}}", true, T, 2}, {"OpacityModifyRGB", "false", true, T, 2},
          {"Opacity", "255", true, T, 2}, {"Color", "FFFFFFFF", true, T, 2}, {"Image", "", true, I, 2}})},
      {5, "ButtonPropertySet", button},
      {6, "CheckButtonPropertySet", check},
      {7, "RadioButtonPropertySet", plus(check, {group})},
      {8, "RadioButtonExPropertySet", plus(button, {group})},
      {9, "EditboxPropertySet", plus(button, {
          {"Text", "", true, T, 2}, {"PlaceHolder", "", true, T, 2},
          {"InputFlag", "kEditBoxInputFlagSensitive", true, O, 2},
          {"InputMode", "kEditBoxInputModeSingleLine", true, O, 2},
          {"ReturnType", "kKeyboardReturnTypeDefault", true, O, 2}, {"MaxLength", "0", true, T, 2}})},
      {10, "SwitchPropertySet", plus(control("true"), {{"On", "true", true, F, 2}})},
      {11, "SliderPropertySet", plus(control("true"), {
          {"Value", "0.0", true, T, 2}, {"AsProgress", "0.0", true, F, 2},
          {"MaximumValue", "1.0", true, T, 2}, {"MinimumValue", "0.0", true, T, 2},
          {"MaximumAllowedValue", "1.0", true, T, 2}, {"MinimumAllowedValue", "0.0", true, T, 2},
          {"ThumbSprite", "", true, I, 2}, {"ProgressSprite", "", true, I, 2},
          {"BackgroundSprite", "", true, I, 2}})},
      {12, "ScrollViewPropertySet", plus(control("true"), {
          {"ContentOffset", "{0.0, 0.0}", false, T, 2}, {"ZoomScale", "1.0", true, T, 2},
          {"Direction", "kScrollViewDirectionVertical", true, O, 2},
          {"VerticalFillOrder", "kTableViewFillTopDown", true, O, 2},
          {"CellSize", "", true, T, 2}, {"CellNum", "1", true, T, 2}})},
      {15, "RichLabelPropertySet", plus(control("true"), {
          {"String", "true", true, T, 2}, {"DefaultFontSize", "20", true, T, 2}})},
  };
}

}  // namespace kiln::ui
