#pragma once
// MiniHtmlParser: the rich label's markup. Text with "<br>"/"<br/>" breaks
// and nested tags "<name attr='v' attr2=\"w\">...</any>" or "<name .../>".
// The parse yields segments in order: a line break, or a piece of text with
// a copy of the tags enclosing it (outermost first). Texts, tags and
// attributes live in block storage owned by the parser, valid until the next
// parse. Malformed tags, tags never closed, closing tags with nothing open
// and tags nested past kMaxDepth are text. Linear in the input: a tag is
// scanned only up to the next "<" (values hold no tags), and tags are matched
// with their closers in one pass before segments are made.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace kiln {

class MiniHtmlParser {
 public:
  static constexpr int kMaxDepth = 64;
  static constexpr size_t kBlockSize = 1024;

  struct Attribute {
    std::string_view name, value;  // the value as written, backslashes kept
  };
  struct Tag {
    std::string_view name;
    const Attribute* attrs = nullptr;
    uint32_t attrCount = 0;
    // The value of the attribute `name` (exact match), or nullptr when absent.
    const std::string_view* find(std::string_view attrName) const;
  };
  struct Segment {
    bool lineBreak = false;
    std::string_view text;
    const Tag* tags = nullptr;  // outermost first
    uint32_t tagCount = 0;
  };

  MiniHtmlParser() = default;
  MiniHtmlParser(const MiniHtmlParser&) = delete;
  MiniHtmlParser& operator=(const MiniHtmlParser&) = delete;

  // Replaces the previous result (and frees its storage).
  const std::vector<Segment>& parse(std::string_view text);
  const std::vector<Segment>& segments() const { return segments_; }
  // Bytes held in storage blocks (for tests).
  size_t storageBytes() const;
  size_t blockCount() const { return blocks_.size(); }

 private:
  struct Token {
    enum Kind : uint8_t { kText, kBreak, kOpen, kClose, kSelfClose } kind;
    uint32_t begin, end;      // bytes of the input
    uint32_t match = 0;       // open: index of its closing token; close: index of its opener
    bool matched = false;
    uint32_t attrBegin = 0, attrCount = 0;  // into attrScratch_
    uint32_t nameBegin = 0, nameEnd = 0;
  };
  struct RawAttr {
    uint32_t nameBegin, nameEnd, valueBegin, valueEnd;
  };

  void tokenize(std::string_view s);
  bool scanOpen(std::string_view s, size_t i, Token& t);
  bool scanClose(std::string_view s, size_t i, Token& t) const;
  void* allocate(size_t bytes, size_t align);
  std::string_view store(std::string_view s);
  void flushText(std::string_view s, size_t begin, size_t end);

  struct Block {
    std::unique_ptr<char[]> data;
    size_t size = 0, used = 0;
  };
  std::vector<Block> blocks_;
  std::vector<Segment> segments_;
  std::vector<Token> tokens_;
  std::vector<RawAttr> attrScratch_;
  std::vector<Tag> stack_;
};

}  // namespace kiln
