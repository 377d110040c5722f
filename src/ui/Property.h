#pragma once
// Property: one named, text-valued aspect of a control. Layout documents,
// styles and tools change and read controls only through these. A property
// holds no per-control state; get and set reach the node given, and check
// its real class first: a node of another class is left alone and reads "".
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/StackString.h"

namespace kiln {

class Node;

class Property {
 public:
  // How an editor offers the value.
  enum ShowType : int32_t { kShowText = 0, kShowFlag = 1, kShowOption = 2, kShowImage = 3, kShowStyle = 4 };
  // Which level the property belongs to.
  enum ClassType : int32_t { kClassNode = 0, kClassControl = 1, kClassOwn = 2 };

  Property(const char* name, const char* help, const char* defaultValue, bool writeXml);
  Property(const Property&) = delete;
  Property& operator=(const Property&) = delete;
  virtual ~Property() = default;

  virtual int32_t getShowType() const { return showType_; }
  virtual int32_t getClassType() const { return classType_; }
  virtual std::vector<std::string> getOptionSelect() const { return {}; }
  virtual std::string get(Node* node) = 0;
  virtual void set(Node* node, const char* text) = 0;
  // get(node) equals the default text byte for byte.
  virtual bool isDefault(Node* node) { return get(node) == defaultValue_.c_str(); }
  void setDefault(const char* text) { defaultValue_.assign(text ? text : ""); }
  bool isWriteXml() const { return writeXml_; }
  const char* getDefault() const { return defaultValue_.c_str(); }
  const char* getName() const { return name_.c_str(); }
  const char* getHelp() const { return help_.c_str(); }

  void setShowType(int32_t t) { showType_ = t; }
  void setClassType(int32_t t) { classType_ = t; }

  // "Property to get/set control <name>", or the few texts that differ.
  static std::string helpFor(const char* name);

 private:
  StackStringT<char, 64> name_;
  StackStringT<char, 64> help_;
  StackStringT<char, 64> defaultValue_;
  bool writeXml_ = false;
  int32_t showType_ = kShowText;
  int32_t classType_ = kClassNode;
};

// A property of nodes of class T, its conversions given as functions.
template <class T>
class NodeProperty : public Property {
 public:
  using Getter = std::function<std::string(T&)>;
  using Setter = std::function<void(T&, const char*)>;

  NodeProperty(const char* name, const char* defaultValue, bool writeXml, Getter get, Setter set,
               std::vector<std::string> options = {})
      : Property(name, helpFor(name).c_str(), defaultValue, writeXml),
        get_(std::move(get)),
        set_(std::move(set)),
        options_(std::move(options)) {}

  std::vector<std::string> getOptionSelect() const override { return options_; }
  std::string get(Node* node) override {
    T* target = dynamic_cast<T*>(node);
    return target && get_ ? get_(*target) : std::string();
  }
  void set(Node* node, const char* text) override {
    T* target = dynamic_cast<T*>(node);
    if (target && set_) set_(*target, text ? text : "");
  }

 private:
  Getter get_;
  Setter set_;
  std::vector<std::string> options_;
};

}  // namespace kiln
