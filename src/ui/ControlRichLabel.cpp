/*
 * Shows a string of small HTML-like markup as labels, link buttons, pictures and animations in
 * wrapped lines. setString parses the text into segments, buildItem turns these into items, and
 * the layout is only marked dirty; visit and getRichTextSize run it when needed. layout walks the
 * items with the file-wide cursor: place sets nodes along x, finishLine gives them their y once
 * the line height is known. Plain text labels are made during layout, the other nodes in
 * buildItem.
 */
#include "ui/ControlRichLabel.h"

#include <algorithm>

#include "app/StackString.h"
#include "csprite/ResSpriteAnimate.h"
#include "csprite/SpriteUI.h"
#include "engine/app/Director.h"
#include "engine/core/Log.h"
#include "engine/render/GLProgramCache.h"
#include "engine/render/Renderer.h"
#include "engine/script/LuaEngine.h"
#include "engine/text/FontMetrics.h"
#include "engine/ui/ControlButton.h"
#include "ui/PropertyValue.h"

namespace kiln {

namespace {
// Shared by all labels and read while items are built, so a colour added later does not change
// items that already exist.
std::vector<Color3B> s_color;
struct ImageInfo {
  StackStringT<char, 256> file;
  float width = 0, height = 0, scale = 0;
} s_image_info;
// The line-layout cursor; reset at the start of every layout.
struct LineCursor {
  // x is the pen position on the current line, lineHeight its tallest node so far, total the
  // height of the finished lines. All labels share this cursor, so one layout must end before
  // another starts.
  float x = 0, lineHeight = 0, widest = 0, total = 0, lineTop = 0;
  int lines = 0;
} s_cursor;

float contentScale() { return Director::hasInstance() ? Director::getInstance()->getContentScaleFactor() : 1.0f; }
std::string str(const std::string_view* v) { return v ? std::string(*v) : std::string(); }
float real(const MiniHtmlParser::Tag& t, const char* name) {
  const std::string_view* v = t.find(name);
  return v ? ui::parseReal(std::string(*v).c_str()) : 0.0f;
}
Color3B rgb(uint32_t argb) { return Color3B(uint8_t(argb >> 16), uint8_t(argb >> 8), uint8_t(argb)); }

// Byte length of the character at `s[i]`: a well-formed sequence, else 1.
size_t charLength(std::string_view s, size_t i, uint32_t& cp) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
  cp = c;
  if (n <= 1 || i + n > s.size()) return 1;
  // The mask removes the length bits. For the bytes C3 A9, n is 2 and the mask 0x1F: 0xC3 leaves
  // 3, and 3 << 6 | 0x29 gives 0xE9.
  uint32_t v = c & (0x7F >> n);
  for (size_t k = 1; k < n; ++k) {
    unsigned char d = static_cast<unsigned char>(s[i + k]);
    if ((d & 0xC0) != 0x80) return 1;
    v = (v << 6) | (d & 0x3F);
  }
  cp = v;
  return n;
}
}  // namespace

// The item holds a retain on each fragment and on its node, so they stay valid while being taken
// off the label and are released only afterwards. Deleting an item is enough to make its visuals
// go.
SubCtrlInfo::~SubCtrlInfo() {
  for (Label* f : fragments) {
    f->removeFromParent();
    f->release();
  }
  if (node) {
    // A script may still hold the button: it must not report to a gone label.
    if (linkTarget)
      if (auto* c = dynamic_cast<Control*>(node)) c->removeTarget(linkTarget);
    node->removeFromParent();
    node->release();
  }
}

ControlRichLabel::ControlRichLabel() { setGUIType(kGUIType); }

ControlRichLabel::~ControlRichLabel() {
  removeAllItems();
  if (handler_ && LuaEngine::hasInstance()) LuaEngine::getInstance()->getLuaStack()->removeScriptHandler(handler_);
}

void ControlRichLabel::setImageInfo(const std::string& file, float width, float height) {
  s_image_info.file = StackStringT<char, 256>(std::string_view(file));
  s_image_info.width = width;
  s_image_info.height = height;
  s_image_info.scale = 1;
}

bool ControlRichLabel::addColor(int index, uint32_t color) {
  if (index < 0 || index >= kMaxPalette) {
    log("ControlRichLabel addColor: index %d refused (0 to %d)", index, kMaxPalette - 1);
    return false;
  }
  // Gaps are filled with black: index 5 on an empty palette makes six entries, of which 0 to 4 are
  // black.
  if (s_color.size() < static_cast<size_t>(index) + 1) s_color.resize(index + 1, Color3B(0, 0, 0));
  s_color[index] = rgb(color);
  return true;
}

void ControlRichLabel::clearPalette() { s_color.clear(); }

void ControlRichLabel::addInnerActionHandler(int handler) {
  // The label owns its handler reference, so the old one is removed on a change. Setting the same
  // one again must not remove it, or the handler being installed would be lost.
  if (handler_ && handler_ != handler && LuaEngine::hasInstance())
    LuaEngine::getInstance()->getLuaStack()->removeScriptHandler(handler_);
  handler_ = handler;
}

void ControlRichLabel::removeAllItems() {
  for (SubCtrlInfo* item : items_) delete item;
  items_.clear();
  underlines_.clear();
  currentLine_.clear();
  underlineVertices_.clear();
}

void ControlRichLabel::setString(const char* text) {
  if (!text) return;
  string_ = text;
  removeAllItems();
  for (const auto& seg : parser_.parse(string_)) buildItem(seg);
  layoutDirty_ = true;
}

void ControlRichLabel::buildItem(const MiniHtmlParser::Segment& seg) {
  if (seg.lineBreak) {
    auto* item = new SubCtrlInfo;
    item->kind = SubCtrlInfo::kBreak;
    items_.push_back(item);
    return;
  }
  // Gathers style while the tags are walked in order; it never gets a node or fragment, so its
  // destructor has nothing to take down. A tag acts only on what comes after it: a picture is
  // underlined only if a u tag precedes it in the list.
  SubCtrlInfo st;
  st.fontSize = defaultFontSize_;
  st.color = defaultColor_;
  for (uint32_t k = 0; k < seg.tagCount; ++k) {
    const MiniHtmlParser::Tag& t = seg.tags[k];
    if (t.name.empty()) continue;
    switch (t.name[0]) {
      case 'a':
        st.extraData = str(t.find("href"));
        break;
      case 'b': {
        std::string c = str(t.find("color"));
        uint32_t argb = c.empty() ? 0xFFFFFFFFu : ui::parseColor(c.c_str());
        st.effectColor = Color4B(uint8_t(argb >> 16), uint8_t(argb >> 8), uint8_t(argb), uint8_t(argb >> 24));
        st.outline = true;
        break;
      }
      case 'f': {
        if (const std::string_view* c = t.find("c")) {
          int idx = ui::parseInt(std::string(*c).c_str());
          // An index outside the palette keeps the colour gathered so far.
          if (idx >= 0 && static_cast<size_t>(idx) < s_color.size()) st.color = s_color[idx];
        } else if (const std::string_view* c2 = t.find("color")) {
          std::string v(*c2);
          if (!v.empty() && v[0] == '#') v.erase(0, 1);
          st.color = rgb(ui::parseColor(v.c_str()));
        }
        if (t.find("size")) st.fontSize = real(t, "size");
        (void)t.find("align");  // read and not used
        break;
      }
      case 'i':
      case 's': {
        bool anim = t.name[0] == 's';
        auto* item = new SubCtrlInfo;
        item->kind = anim ? SubCtrlInfo::kAnimPicture : SubCtrlInfo::kPicture;
        std::string file, image;
        if (const std::string_view* c = t.find("c")) {
          file = s_image_info.file.c_str();
          image = std::string(*c);
          item->pictureSize = Size(s_image_info.width, s_image_info.height);
          item->scale = anim ? 1 : s_image_info.scale;
        } else {
          file = str(t.find("name"));
          image = str(t.find(anim ? "anim" : "image"));
          item->pictureSize = Size(real(t, "width"), real(t, "height"));
          item->scale = anim ? 1 : real(t, "scale");
        }
        item->underline = st.underline;
        item->underlineColor = st.underlineColor;
        Node* n = nullptr;
        if (!anim) {
          SpriteUI* sp = file.empty() ? nullptr : SpriteUI::createWithResCSpriteLoader(file.c_str(), image.c_str(), 0);
          // Without a file, or when loading gives nothing, an empty sprite stands in, so the
          // picture still keeps its size in the line.
          if (!sp) sp = SpriteUI::create();
          sp->setGlobalZOrder(getGlobalZOrder());
          sp->setScale(item->scale);
          // Scale 1 places the picture by its corner with the anchor ignored;
          // any other scale anchors it at (0, 0).
          if (item->scale == 1)
            sp->setIgnoreAnchorPointForPosition(true);
          else
            sp->setAnchorPoint(Vec2(0, 0));
          n = sp;
        } else {
          Sprite* sp = Sprite::create();
          sp->setAnchorPoint(Vec2(0, 0));
          // One above the label's own order; setGlobalZOrder applies the same offset when the
          // label's order changes.
          sp->setGlobalZOrder(getGlobalZOrder() + 1);
          if (!file.empty())
            if (ResSpriteAnimate* a = ResSpriteAnimate::create(file.c_str(), image.c_str())) sp->runAction(a);
          n = sp;
        }
        n->setContentSize(item->pictureSize);
        n->retain();
        item->node = n;
        addChild(n);
        items_.push_back(item);
        break;
      }
      case 'u': {
        st.underline = true;
        if (const std::string_view* c = t.find("uLineColor")) st.underlineColor = rgb(ui::parseColor(std::string(*c).c_str()));
        break;
      }
      case 'w':
        st.shadow = true;
        break;
      default:
        break;
    }
  }
  // Pictures were already added in the loop, so a segment without text ends here and makes no text
  // item.
  if (seg.text.empty()) return;
  auto* item = new SubCtrlInfo;
  item->text = seg.text;
  item->color = st.color;
  item->underline = st.underline;
  item->outline = st.outline;
  item->effectColor = st.effectColor;
  item->shadow = st.shadow;
  item->fontSize = st.fontSize;
  item->underlineColor = st.underlineColor;
  // A non-empty href makes the run a link. It becomes a single button right away, so unlike plain
  // text it is not split over lines by layout.
  if (!st.extraData.empty()) {
    item->kind = SubCtrlInfo::kLink;
    item->underline = true;
    item->extraData = st.extraData;
    Label* title = Label::createWithSystemFont(std::string(seg.text), "", st.fontSize);
    title->setTextColor(Color4B(st.color.r, st.color.g, st.color.b, 255));
    if (st.outline) title->enableShadow(st.effectColor, Size(1, -1));
    if (st.shadow) title->enableShadow(Color4B(0, 0, 0, 255), Size(2, -2));
    title->setUnderline(true);
    ControlButton* b = ControlButton::create();
    b->setZoomOnTouchDown(false);
    b->setMargins(0, 0);
    b->setTitleLabelForState(title, kStateNormal);
    b->setTitleColorForState(st.color, kStateNormal);
    b->setAnchorPoint(Vec2(0, 0));
    // The callback captures this label, which is why linkTarget is kept: the item's destructor
    // uses it to remove the callback from a button that may live on.
    item->linkTarget =
        b->addTargetWithActionForControlEvents([this](Control* c, int) { onLinkClicked(c); }, kEventTouchUpInside);
    b->retain();
    item->node = b;
    addChild(b);
  } else {
    item->kind = SubCtrlInfo::kText;
  }
  items_.push_back(item);
}

void ControlRichLabel::onLinkClicked(Node* button) {
  // The handler may set a new string (dropping this button) or remove the label.
  RefPtr<ControlRichLabel> keepLabel(this);
  RefPtr<Node> keepButton(button);
  std::string target;
  bool found = false;
  for (SubCtrlInfo* item : items_)
    if (item->node == button) {
      target = item->extraData;
      found = true;
      break;
    }
  if (!found || !handler_ || !LuaEngine::hasInstance()) return;
  LuaStack* stack = LuaEngine::getInstance()->getLuaStack();
  // The script function gets two arguments, the number 1 and the link's href; the count given to
  // the call must match the pushes.
  stack->pushInt(1);
  stack->pushString(target.c_str(), target.size());
  stack->executeFunctionByHandler(handler_, 2);
}

// Returns how many bytes of text fit in width, in whole characters, by adding up glyph advances. 0
// means that nothing fits or that width or size is out of range; the size test is written so that
// NaN fails it too.
size_t ControlRichLabel::fittingLength(std::string_view text, float width, float fontSize) {
  if (width <= 1 || !(fontSize >= 1 && fontSize <= 128)) return 0;
  const float scale = contentScale();
  float limit = width * scale;
  // Sizes below 20 are measured with the glyphs of size 20 against a limit stretched to match: at
  // size 10, width 100 and scale 1, the limit is 200 and pixel is 20.
  if (fontSize <= 20) limit *= 20.0f / fontSize;
  const float pixel = std::max(fontSize, 20.0f) * scale;
  FontMetrics* fm = FontMetrics::getInstance();
  float sum = 0;
  size_t n = 0;
  while (n < text.size()) {
    uint32_t cp = 0;
    size_t len = charLength(text, n, cp);
    float adv = fm->glyph(cp, pixel, false).advance;
    if (sum + adv > limit) break;
    sum += adv;
    n += len;
  }
  // Prefers to break after the last space unless too much would move down. If 9 bytes of "hello
  // world" fit, p is 5 and after is 3, so n becomes 6. If 9 bytes of "hi worldwide" fit, p is 2
  // and after is 6, so the word is cut at 9.
  if (n < text.size() && n > 0) {
    size_t p = text.substr(0, n).rfind(' ');
    if (p != std::string_view::npos && p > 1) {
      size_t after = n - p - 1;
      if (after > 1 && p > after) n = p + 1;
    }
  }
  return n;
}

void ControlRichLabel::finishLine() {
  LineCursor& c = s_cursor;
  c.total += c.lineHeight;
  c.lineTop = -c.total;
  const float h = getContentSize().height;
  for (Node* n : currentLine_) {
    float nh = n->getContentSize().height;
    bool center = !dynamic_cast<SpriteUI*>(n) || nh < c.lineHeight;
    float y = h + c.lineTop + (center ? (c.lineHeight - nh) / 2 : 0);
    n->setPosition(n->getPosition().x, y);
  }
  currentLine_.clear();
  c.lines += 1;
  c.x = 0;
  c.lineHeight = 0;
  cursor_.y = -c.total;
  richTextSize_.height = c.total;
}

void ControlRichLabel::place(Node* node, float w, float h, bool underline, const Color3B& ulColor) {
  LineCursor& c = s_cursor;
  // Only x is settled here; y waits for finishLine, since a later, taller node can still raise the
  // line height.
  node->setPosition(c.x, node->getPosition().y);
  c.x += w;
  c.lineHeight = std::max(c.lineHeight, h);
  c.widest = std::max(c.widest, c.x);
  richTextSize_.width = std::max(richTextSize_.width, c.x);
  cursor_.x = c.x;
  currentLine_.push_back(node);
  if (underline) underlines_.emplace_back(node, ulColor);
}

void ControlRichLabel::layout() {
  layoutDirty_ = false;
  s_cursor = LineCursor{};
  cursor_ = Vec2(0, -static_cast<float>(defaultLineHeight_));
  // A label without items therefore measures one default line; each finished line overwrites the
  // height with the running total.
  richTextSize_ = Size(0, static_cast<float>(defaultLineHeight_));
  underlines_.clear();
  currentLine_.clear();
  underlineVertices_.clear();
  const float width = getContentSize().width;
  for (SubCtrlInfo* item : items_) {
    switch (item->kind) {
      case SubCtrlInfo::kBreak:
        // A break on an empty line still takes the default height; otherwise repeated breaks would
        // collapse to nothing.
        if (s_cursor.lineHeight == 0) s_cursor.lineHeight = static_cast<float>(defaultLineHeight_);
        finishLine();
        break;
      case SubCtrlInfo::kText: {
        // The run's previous fragments go, except those the new layout
        // makes again byte for byte (same start and length, same content
        // scale): they are kept as they are, texture and all.
        std::vector<Label*> old;
        std::vector<uint32_t> oldStarts;
        old.swap(item->fragments);
        oldStarts.swap(item->fragmentStarts);
        const bool reusable = item->fragmentScale == contentScale();
        item->fragmentScale = contentScale();
        size_t next = 0;  // old fragments are in text order, like the new ones
        std::string_view rest = item->text;
        while (!rest.empty()) {
          size_t n = fittingLength(rest, width - s_cursor.x, item->fontSize);
          if (n == 0) {
            // When nothing fits behind earlier nodes, a fresh line is tried. If an empty line
            // fails too, the rest of the run is dropped, because trying again would loop for ever.
            if (s_cursor.x == 0) break;  // not even one character fits an empty line
            finishLine();
            continue;
          }
          const auto start = static_cast<uint32_t>(item->text.size() - rest.size());
          Label* f = nullptr;
          while (reusable && next < old.size() && oldStarts[next] < start) ++next;
          if (reusable && next < old.size() && oldStarts[next] == start && old[next]->getString().size() == n) {
            f = old[next];
            // The slot is nulled so that the clean-up after the loop leaves the reused label
            // alone; its retain and its place as a child carry over.
            old[next++] = nullptr;
          } else {
            f = Label::createWithSystemFont(std::string(rest.substr(0, n)), "", item->fontSize);
            f->setAnchorPoint(Vec2(0, 0));
            f->setTextColor(Color4B(item->color.r, item->color.g, item->color.b, 255));
            f->setUnderline(item->underline);
            if (item->outline) f->enableOutline(item->effectColor, 1);
            if (item->shadow) f->enableShadow(Color4B(0, 0, 0, 255), Size(2, -2));
            f->retain();
            addChild(f);
          }
          item->fragments.push_back(f);
          item->fragmentStarts.push_back(start);
          const Size& s = f->getContentSize();
          place(f, s.width, s.height, item->underline, item->underlineColor);
          rest.remove_prefix(n);
          // Left-over text means this line is full. When the run is used up the line stays open,
          // so the next item continues beside it.
          if (!rest.empty()) finishLine();
        }
        for (Label* f : old)
          if (f) {
            f->removeFromParent();
            f->release();
          }
        break;
      }
      default: {
        Size s = (item->kind == SubCtrlInfo::kPicture || item->kind == SubCtrlInfo::kAnimPicture)
                     ? item->pictureSize
                     : item->node->getContentSize();
        // A link or picture is not split. It moves to a new line when it would cross the edge, but
        // on an empty line it is placed even if wider than the label, as wrapping again would not
        // help.
        if (s_cursor.x > 0 && s_cursor.x + s.width > width) finishLine();
        place(item->node, s.width, s.height, item->underline, item->underlineColor);
        break;
      }
    }
  }
  // Closes the last open line, whose nodes have no final y yet. After a trailing break x is 0, so
  // no extra line is added.
  if (s_cursor.x > 0) finishLine();
  // Runs after all lines are closed because y is final only then. Each underline is inset by 1 at
  // both ends: a node at x 10 and 50 wide is underlined from 11 to 59.
  for (const auto& [node, color] : underlines_) {
    const Vec2& p = node->getPosition();
    const float w = node->getContentSize().width;
    Color4B c(color.r, color.g, color.b, 255);
    underlineVertices_.push_back({Vec2(p.x + 1, p.y), c});
    underlineVertices_.push_back({Vec2(p.x + w - 1, p.y), c});
  }
}

void ControlRichLabel::setGlobalZOrder(float z) {
  Control::setGlobalZOrder(z);
  for (SubCtrlInfo* item : items_) {
    if (!item->node) continue;
    if (item->kind == SubCtrlInfo::kPicture) item->node->setGlobalZOrder(z);
    if (item->kind == SubCtrlInfo::kAnimPicture) item->node->setGlobalZOrder(z + 1);
  }
}

Size ControlRichLabel::getRichTextSize() {
  if (layoutDirty_) layout();
  return richTextSize_;
}

void ControlRichLabel::visit(Renderer& renderer, const Mat4& parentTransform) {
  if (!isVisible()) return;
  if (layoutDirty_) layout();
  Control::visit(renderer, parentTransform);
  if (underlineVertices_.empty()) return;
  // After the children, so lines lie over the text: one GL_LINES pair per entry.
  constexpr uint32_t kLines = 1;  // GL_LINES
  lineVerts_.clear();
  lineIndices_.clear();
  for (const UnderlineVertex& v : underlineVertices_) {
    if (lineVerts_.size() >= 65535) break;
    lineIndices_.push_back(static_cast<uint16_t>(lineVerts_.size()));
    lineVerts_.push_back(V3F_C4B_T2F{Vec3(v.pos.x, v.pos.y, 0), v.color, Tex2F{}});
  }
  // The cap, needed for 16-bit indices, can stop the loop inside a pair: 65535 indices are cut to
  // 65534, so each line drawn has both ends.
  lineIndices_.resize(lineIndices_.size() & ~size_t(1));
  GLProgramState* state = GLProgramCache::getInstance()->getGLProgramState(GLProgramCache::SHADER_NAME_POSITION_COLOR);
  renderer.drawDynVBO(nullptr, state, BlendFunc::alphaNonPremultiplied(), parentTransform * getNodeToParentTransform(),
                      nullptr, static_cast<uint32_t>(lineVerts_.size()), lineVerts_.data(), lineIndices_.data(),
                      static_cast<uint32_t>(lineIndices_.size()), nullptr, kLines);
}

}  // namespace kiln
