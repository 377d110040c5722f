#pragma once
// ControlLayoutAuxiliary: one loaded layout document. Loading makes each
// control through its type's factory, applies its properties and styles in
// document order, links it under its enclosing control and records it by
// name. The layout retains every control it records (until removeAllControl
// or its own end), so a name looked up later is never a dangling pointer,
// whether or not the control is still in a tree.
#include <cstddef>
#include <string>
#include <unordered_map>

#include "engine/core/Ref.h"

namespace rapidxml {
template <class Ch>
class xml_node;
}

namespace kiln {

class Node;

class ControlLayoutAuxiliary : public Ref {
 public:
  static constexpr int kMaxDepth = 256;  // deeper control elements are skipped

  static ControlLayoutAuxiliary* create();  // autoreleased
  // Reads the document at `path` through the engine's file utilities and
  // builds it. On success the handler (a script function reference, 0: none)
  // is called with the layout; it is released on every path. Always returns
  // the (autoreleased) layout; a missing file or bad XML leaves it empty.
  static ControlLayoutAuxiliary* createLayoutAuxiliaryByFile(const char* path, int handler);

  ControlLayoutAuxiliary() = default;
  ~ControlLayoutAuxiliary() override;

  // Skips a UTF-8 byte-order mark, parses a private copy and walks the root
  // element's children. False (logged) when the XML does not parse.
  bool createLayoutAuxiliaryByData(const char* bytes, size_t length);
  // Walks the children of `element` with `parent` as their control (null: top level).
  static void ParseLayoutRecursive(ControlLayoutAuxiliary* layout, rapidxml::xml_node<char>* element,
                                   Node* parent, int depth = 0);

  // Records `node` under `name` (retained); an existing name is replaced.
  void addControl(const char* name, Node* node);
  Node* getControl(const char* name) const;
  bool isControlPresent(const char* name) const;
  void removeAllControl();
  size_t getControlCount() const { return controls_.size(); }
  const std::unordered_map<std::string, Node*>& getControls() const { return controls_; }

  virtual Node* getRootCtrl() const { return root_; }
  // Retains the new root, releases the old one.
  virtual void setRootCtrl(Node* node);

  const std::string& getPath() const { return path_; }

 private:
  std::unordered_map<std::string, Node*> controls_;  // each retained
  std::string path_;
  Node* root_ = nullptr;  // retained
};

}  // namespace kiln
