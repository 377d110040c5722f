#pragma once
// ControlRichLabel (GUI type 15): marked-up text (see MiniHtmlParser) laid
// out in lines from the top edge down inside the label's width. Items are
// built by setString; layout places text fragments (Labels), link buttons
// and pictures, wrapping by the fitting rule, and collects underlines. Link
// clicks go to one script handler as (1, target). Main thread only; the
// palette, image info and line cursor are shared by all labels.
#include <string>
#include <vector>

#include "engine/text/Label.h"
#include "engine/ui/Control.h"
#include "ui/MiniHtmlParser.h"

namespace kiln {

class ControlButton;

struct SubCtrlInfo {
  enum Kind : int { kText = 0, kLink = 1, kPicture = 2, kAnimPicture = 3, kBreak = 4 };
  int kind = kText;
  Node* node = nullptr;  // retained: the link's button or the picture
  std::string_view text;  // in the label's parser storage
  Color3B color;
  bool underline = false;
  bool outline = false;
  Color4B effectColor{255, 255, 255, 255};
  bool shadow = false;
  float fontSize = 20;
  Color3B underlineColor;
  std::vector<Label*> fragments;  // retained, children of the label
  // Where each fragment starts in `text`, and the content scale they were
  // made at: a new layout keeps a fragment with the same bytes.
  std::vector<uint32_t> fragmentStarts;
  float fragmentScale = 0;
  std::string extraData;          // the link target
  Size pictureSize;
  float scale = 0;  // pictures
  int linkTarget = 0;  // the button's target id reporting to the label
  ~SubCtrlInfo();
};

class ControlRichLabel : public Control {
 public:
  static constexpr int kGUIType = 15;
  static constexpr int kMaxPalette = 4096;
  static ControlRichLabel* create() {
    auto* l = new ControlRichLabel;
    l->autorelease();
    return l;
  }
  ControlRichLabel();
  ~ControlRichLabel() override;

  void setString(const char* text);
  void setString(const std::string& s) { setString(s.c_str()); }
  const std::string& getString() const { return string_; }
  void layout();
  Size getRichTextSize();
  Vec2 getCursorPos() const { return cursor_; }
  void setDefaultFontSize(float size) { defaultFontSize_ = size; }
  float getDefaultFontSize() const { return defaultFontSize_; }
  void setDefaultLineHeight(int h) { defaultLineHeight_ = h; }
  int getDefaultLineHeight() const { return defaultLineHeight_; }
  void setDefaultColor(const Color3B& c) { defaultColor_ = c; }
  void setShowMode(int) {}
  int getShowMode() const { return 0; }
  void setContentSize(const Size& s) override {
    Node::setContentSize(s);
    layoutDirty_ = true;
  }
  // Script function reference for link clicks; the previous one is released.
  void addInnerActionHandler(int handler);
  int getInnerActionHandler() const { return handler_; }
  // Called by a link's button when a touch ends inside it.
  void onLinkClicked(Node* button);

  static void setImageInfo(const std::string& file, float width, float height);
  // False (and a log line) for an index below 0 or past kMaxPalette - 1.
  static bool addColor(int index, uint32_t rgb);
  static void clearPalette();

  const std::vector<SubCtrlInfo*>& items() const { return items_; }
  struct UnderlineVertex {
    Vec2 pos;
    Color4B color;
  };
  const std::vector<UnderlineVertex>& underlineVertices() const { return underlineVertices_; }
  bool isLayoutDirty() const { return layoutDirty_; }

  // Leading bytes of `text` (whole UTF-8 characters, bad bytes one each)
  // that fit `width` at `fontSize`, after the word rule.
  static size_t fittingLength(std::string_view text, float width, float fontSize);

  void visit(Renderer& renderer, const Mat4& parentTransform) override;
  // Pictures take the label's z order, animated pictures that order + 1.
  void setGlobalZOrder(float z) override;

 private:
  void removeAllItems();
  void buildItem(const MiniHtmlParser::Segment& seg);
  void finishLine();
  void place(Node* node, float w, float h, bool underline, const Color3B& ulColor);

  std::string string_;
  Color3B defaultColor_;
  float defaultFontSize_ = 20;
  int defaultLineHeight_ = 20;
  int handler_ = 0;
  std::vector<SubCtrlInfo*> items_;
  std::vector<std::pair<Node*, Color3B>> underlines_;
  std::vector<Node*> currentLine_;
  Vec2 cursor_;
  Size richTextSize_;
  MiniHtmlParser parser_;
  std::vector<UnderlineVertex> underlineVertices_;
  std::vector<V3F_C4B_T2F> lineVerts_;  // drawing scratch
  std::vector<uint16_t> lineIndices_;
  bool layoutDirty_ = false;
};

}  // namespace kiln
