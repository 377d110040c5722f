/*
 * Turns marked-up text into ordered segments in two passes. The first finds the tags and pairs
 * each closer with the innermost open opener; the second walks those tokens, keeps a stack of
 * enclosing tags and emits the text between them. Pairing has to finish first, because an opener
 * without a closer must be treated as text when it is reached. Results are views into one stored
 * copy of the input plus arrays from the same block storage, so the next parse invalidates them.
 */
#include "ui/MiniHtmlParser.h"

#include <algorithm>
#include <cstring>

namespace kiln {

namespace {
// Digits and hyphens are not name characters, so "<h1>" fails to scan at the "1" and stays text.
bool isNameChar(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
// A line feed is not a blank, so a tag broken across two lines is text.
bool isBlank(char c) { return c == ' ' || c == '\t'; }
size_t skipBlanks(std::string_view s, size_t i) {
  while (i < s.size() && isBlank(s[i])) ++i;
  return i;
}
size_t skipName(std::string_view s, size_t i) {
  while (i < s.size() && isNameChar(s[i])) ++i;
  return i;
}
}  // namespace

// With a repeated attribute name the first one wins.
const std::string_view* MiniHtmlParser::Tag::find(std::string_view attrName) const {
  for (uint32_t i = 0; i < attrCount; ++i)
    if (attrs[i].name == attrName) return &attrs[i].value;
  return nullptr;
}

// Bump allocation from the last block only; when a request does not fit, the rest of that block is
// left unused. Nothing is freed singly. Earlier pointers survive growth of blocks_, since moving a
// Block moves only the owner of its bytes.
void* MiniHtmlParser::allocate(size_t bytes, size_t align) {
  if (bytes == 0) bytes = 1;
  if (!blocks_.empty()) {
    Block& b = blocks_.back();
    // Rounds the offset up to the alignment: used 13 with align 8 gives 20 / 8 * 8 = 16.
    size_t at = (b.used + align - 1) / align * align;
    if (at + bytes <= b.size) {
      b.used = at + bytes;
      return b.data.get() + at;
    }
  }
  Block b;
  b.size = std::max(kBlockSize, bytes + align);
  b.data.reset(new char[b.size]);
  // new char[] is aligned for any fundamental type, so offset 0 is aligned.
  b.used = bytes;
  blocks_.push_back(std::move(b));
  return blocks_.back().data.get();
}

size_t MiniHtmlParser::storageBytes() const {
  size_t n = 0;
  for (const Block& b : blocks_) n += b.size;
  return n;
}

std::string_view MiniHtmlParser::store(std::string_view s) {
  char* p = static_cast<char*>(allocate(s.size(), 1));
  if (!s.empty()) std::memcpy(p, s.data(), s.size());
  return std::string_view(p, s.size());
}

// "<" name { blanks name blanks "=" blanks quoted } blanks (">" | "/>").
// Stops at the first byte that breaks the form; a "<" inside a value ends
// the attempt too, so no byte is scanned by two attempts.
bool MiniHtmlParser::scanOpen(std::string_view s, size_t i, Token& t) {
  size_t p = i + 1;
  size_t nameEnd = skipName(s, p);
  if (nameEnd == p) return false;
  t.nameBegin = static_cast<uint32_t>(p);
  t.nameEnd = static_cast<uint32_t>(nameEnd);
  // Attributes go straight into the shared scratch list. A failed scan cuts the list back to this
  // mark, so no half-read tag leaves entries behind.
  t.attrBegin = static_cast<uint32_t>(attrScratch_.size());
  p = nameEnd;
  for (;;) {
    size_t before = p;
    p = skipBlanks(s, p);
    if (p >= s.size()) break;
    if (s[p] == '>') {
      t.kind = Token::kOpen;
      t.end = static_cast<uint32_t>(p + 1);
      t.attrCount = static_cast<uint32_t>(attrScratch_.size()) - t.attrBegin;
      return true;
    }
    if (s[p] == '/' && p + 1 < s.size() && s[p + 1] == '>') {
      t.kind = Token::kSelfClose;
      t.end = static_cast<uint32_t>(p + 2);
      t.attrCount = static_cast<uint32_t>(attrScratch_.size()) - t.attrBegin;
      return true;
    }
    if (p == before) break;  // attributes are set apart by blanks
    size_t an = skipName(s, p);
    if (an == p) break;
    RawAttr a{static_cast<uint32_t>(p), static_cast<uint32_t>(an), 0, 0};
    p = skipBlanks(s, an);
    if (p >= s.size() || s[p] != '=') break;
    p = skipBlanks(s, p + 1);
    if (p >= s.size() || (s[p] != '"' && s[p] != '\'')) break;
    char q = s[p++];
    a.valueBegin = static_cast<uint32_t>(p);
    bool closed = false;
    for (; p < s.size(); ++p) {
      if (s[p] == '<') break;
      // A backslash before the quote character in use skips both bytes, so \" does not end a
      // double-quoted value. Before any other byte a backslash is ordinary.
      if (s[p] == '\\' && p + 1 < s.size() && s[p + 1] == q) {
        ++p;
        continue;
      }
      if (s[p] == q) {
        closed = true;
        break;
      }
    }
    if (!closed) break;
    a.valueEnd = static_cast<uint32_t>(p);
    ++p;
    attrScratch_.push_back(a);
  }
  attrScratch_.resize(t.attrBegin);
  return false;
}

// "</" name blanks ">"; the name is not compared with the opener's.
bool MiniHtmlParser::scanClose(std::string_view s, size_t i, Token& t) const {
  size_t p = i + 2;
  size_t e = skipName(s, p);
  if (e == p) return false;
  e = skipBlanks(s, e);
  if (e >= s.size() || s[e] != '>') return false;
  t.kind = Token::kClose;
  t.end = static_cast<uint32_t>(e + 1);
  return true;
}

// Token offsets refer to the input, but hold equally for the stored copy parse makes, which has
// the same bytes.
void MiniHtmlParser::tokenize(std::string_view s) {
  tokens_.clear();
  attrScratch_.clear();
  std::vector<uint32_t> open;  // unmatched opener token indexes
  size_t i = 0;
  while (i < s.size()) {
    const char* lt = static_cast<const char*>(std::memchr(s.data() + i, '<', s.size() - i));
    if (!lt) break;
    size_t at = static_cast<size_t>(lt - s.data());
    // "\</" is text: the backslash stays, the "</" ends nothing.
    if (at > 0 && s[at - 1] == '\\' && at + 1 < s.size() && s[at + 1] == '/') {
      i = at + 2;
      continue;
    }
    Token t{};
    t.begin = static_cast<uint32_t>(at);
    std::string_view rest = s.substr(at);
    // Only these two exact spellings break a line. "<br />" goes on to scanOpen and becomes an
    // ordinary self-closing tag.
    if (rest.substr(0, 4) == "<br>" || rest.substr(0, 5) == "<br/>") {
      t.kind = Token::kBreak;
      t.end = static_cast<uint32_t>(at + (rest[3] == '>' ? 4 : 5));
    } else if (rest.size() > 1 && rest[1] == '/') {
      if (!scanClose(s, at, t)) {
        // Not a tag: resume one byte on, so a later "<" can still start one.
        i = at + 1;
        continue;
      }
    } else if (!scanOpen(s, at, t)) {
      i = at + 1;
      continue;
    }
    uint32_t idx = static_cast<uint32_t>(tokens_.size());
    if (t.kind == Token::kOpen) open.push_back(idx);
    // The closer takes the most recent opener whatever its name. In "<a><b>x</a>" it pairs with
    // "<b>", and "<a>" stays unmatched and so becomes text.
    if (t.kind == Token::kClose && !open.empty()) {
      t.matched = true;
      t.match = open.back();
      tokens_[open.back()].matched = true;
      tokens_[open.back()].match = idx;
      open.pop_back();
    }
    tokens_.push_back(t);
    i = t.end;
  }
}

void MiniHtmlParser::flushText(std::string_view s, size_t begin, size_t end) {
  if (end <= begin) return;
  Segment seg;
  seg.text = s.substr(begin, end - begin);
  seg.tagCount = static_cast<uint32_t>(stack_.size());
  // The stack changes as parsing goes on, so the segment needs its own snapshot. kMaxDepth bounds
  // each copy to 64 tags.
  if (!stack_.empty()) {
    Tag* copy = static_cast<Tag*>(allocate(sizeof(Tag) * stack_.size(), alignof(Tag)));
    std::copy(stack_.begin(), stack_.end(), copy);
    seg.tags = copy;
  }
  segments_.push_back(seg);
}

// The input must not be a view into this parser's earlier result, because that storage is released
// or reused before the input is read.
const std::vector<MiniHtmlParser::Segment>& MiniHtmlParser::parse(std::string_view input) {
  segments_.clear();
  stack_.clear();
  // Keep one block for reuse; the rest go.
  if (blocks_.size() > 1) blocks_.resize(1);
  if (!blocks_.empty()) blocks_[0].used = 0;
  // Offsets are 32-bit, so anything past 2147483647 bytes is cut off.
  if (input.size() > UINT32_MAX / 2) input = input.substr(0, UINT32_MAX / 2);
  tokenize(input);
  std::string_view s = store(input);

  // Marks closers whose opener was turned into text for being too deep. Such a closer must not pop
  // the stack, as its opener was never pushed.
  std::vector<bool> asText(tokens_.size(), false);
  size_t textStart = 0;
  for (size_t k = 0; k < tokens_.size(); ++k) {
    const Token& t = tokens_[k];
    bool text = asText[k] || (t.kind == Token::kOpen && !t.matched) || (t.kind == Token::kClose && !t.matched);
    // With 64 tags open, the next opener or self-closing tag becomes text.
    bool deep = (t.kind == Token::kOpen || t.kind == Token::kSelfClose) && stack_.size() >= kMaxDepth;
    if (!text && deep) {
      text = true;
      if (t.kind == Token::kOpen) asText[t.match] = true;
    }
    if (text) continue;  // stays inside the running text piece
    // Text before the tag is flushed before the stack changes, so it gets the tags that enclosed
    // it. "a<b>c</b>d" gives "a" with no tags, "c" with one and "d" with none.
    flushText(s, textStart, t.begin);
    textStart = t.end;
    switch (t.kind) {
      case Token::kBreak: {
        Segment seg;
        seg.lineBreak = true;
        segments_.push_back(seg);
        break;
      }
      case Token::kClose:
        // The stack cannot be empty here: a matched closer that is not text had its opener pushed.
        stack_.pop_back();
        break;
      case Token::kOpen:
      case Token::kSelfClose: {
        Tag tag;
        tag.name = s.substr(t.nameBegin, t.nameEnd - t.nameBegin);
        tag.attrCount = t.attrCount;
        if (t.attrCount) {
          auto* attrs = static_cast<Attribute*>(allocate(sizeof(Attribute) * t.attrCount, alignof(Attribute)));
          for (uint32_t a = 0; a < t.attrCount; ++a) {
            const RawAttr& r = attrScratch_[t.attrBegin + a];
            attrs[a].name = s.substr(r.nameBegin, r.nameEnd - r.nameBegin);
            attrs[a].value = s.substr(r.valueBegin, r.valueEnd - r.valueBegin);
          }
          tag.attrs = attrs;
        }
        stack_.push_back(tag);
        if (t.kind == Token::kSelfClose) {
          // An empty piece carries the tag (pictures are self-closing).
          Segment seg;
          seg.tagCount = static_cast<uint32_t>(stack_.size());
          Tag* copy = static_cast<Tag*>(allocate(sizeof(Tag) * stack_.size(), alignof(Tag)));
          std::copy(stack_.begin(), stack_.end(), copy);
          seg.tags = copy;
          seg.text = s.substr(t.end, 0);
          segments_.push_back(seg);
          stack_.pop_back();
        }
        break;
      }
      // tokenize stores no token of this kind; text is whatever lies between tokens.
      case Token::kText:
        break;
    }
  }
  flushText(s, textStart, s.size());
  return segments_;
}

}  // namespace kiln
