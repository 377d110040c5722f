#pragma once
// UI singleton: the style manager. A style is a named bundle of property
// values for one GUI type, read from XML style files and applied to a
// control through its type's property set. Main thread only. The
// application releases it at shutdown (the script handler goes with it).
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "app/StackString.h"
#include "engine/core/Singleton.h"

namespace kiln {

class Node;

struct StyleInfo {
  using Name = StackStringT<char, 64>;
  using Value = StackStringT<char, 256>;

  int32_t guiType = 0;
  // Ascending byte order of the name; a name equal to one present goes
  // before it, so of a property named twice the first in the file is set last.
  std::vector<std::pair<Name, Value>> values;

  void insert(const char* name, const char* value);
  // The ordering rule holds.
  bool validate() const;
};

class StyleManager : public Singleton<StyleManager> {
 public:
  using Name = StackStringT<char, 64>;

  StyleManager() : Singleton("StyleManager") {}
  ~StyleManager();
  static StyleManager* sharePropManger() { return getInstance(); }

  // Starts reading every path through the resource service; `handler` (a
  // script function reference, 0 for none) is called once all are read.
  // Refused (false, the handler released) once a load has started, also
  // after Clear, and for an empty list.
  bool loadStyleByFiles(const std::vector<std::string>& paths, int handler);
  // Reads one style document; `source` names it in log lines. False when it
  // does not parse or has no element (then it is not counted).
  bool loadStyleByData(const char* bytes, size_t length, const char* source = "");
  bool isLoadFinish() const { return loading_ && loadedCount_ == fileCount_; }
  bool HasStyleByType(int type) const;
  std::vector<std::string> GetStyleNameByType(int type) const;
  const StyleInfo* getStyleInfo(const char* name) const;
  // Sets the style's values on `node` through the property set of `type`.
  // False for a missing style, a style of another type, a type without a
  // set, or a style already being applied to this node (a cycle, logged).
  bool applyStyle(const char* name, int type, Node* node);
  // Deletes every style; the loading state and counts stay.
  void Clear();

  size_t styleCount() const { return styles_.size(); }
  const std::vector<int32_t>& styledTypes() const { return styledTypes_; }
  // Every style ordered; the styled-type list ascending, without repeats,
  // exactly the types of the styles.
  bool validate() const;

 private:
  void releaseHandler();

  std::unordered_map<Name, std::unique_ptr<StyleInfo>> styles_;
  std::vector<int32_t> styledTypes_;
  bool loading_ = false;
  uint32_t fileCount_ = 0;
  uint32_t loadedCount_ = 0;
  int handler_ = 0;
  // (node, style) pairs being applied right now: the cycle guard.
  std::vector<std::pair<const Node*, Name>> applying_;
};

}  // namespace kiln
