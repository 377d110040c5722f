#pragma once
// UIBaseFactory: makes the controls of one GUI type for layout documents.
// CreateControl gives an autoreleased control (null when it cannot be made).
#include <functional>
#include <string>

namespace kiln {

class Node;

class UIBaseFactory {
 public:
  explicit UIBaseFactory(std::string name) : name_(std::move(name)) {}
  UIBaseFactory(const UIBaseFactory&) = delete;
  UIBaseFactory& operator=(const UIBaseFactory&) = delete;
  virtual ~UIBaseFactory() = default;

  virtual Node* CreateControl() = 0;
  // Detaches the node from its parent.
  virtual void DestroyControl(Node* node);
  const std::string& getName() const { return name_; }

 private:
  std::string name_;
};

// The factory of one row: a name and a create function.
class FunctionFactory : public UIBaseFactory {
 public:
  FunctionFactory(std::string name, std::function<Node*()> create)
      : UIBaseFactory(std::move(name)), create_(std::move(create)) {}
  Node* CreateControl() override { return create_ ? create_() : nullptr; }

 private:
  std::function<Node*()> create_;
};

}  // namespace kiln
