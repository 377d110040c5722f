#pragma once
// PropertySet: the properties of one GUI type, by name (the set owns them).
// A derived control type's set runs its base set's Init first, so it holds
// the base properties too. Names are case-sensitive; the map keeps no order.
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/StackString.h"
#include "ui/Property.h"
#include "ui/PropertyValue.h"

namespace kiln {

class Node;

class PropertySet {
 public:
  using Name = StackStringT<char, 64>;

  PropertySet() = default;
  PropertySet(const PropertySet&) = delete;
  PropertySet& operator=(const PropertySet&) = delete;
  virtual ~PropertySet() = default;

  // Registers the set's properties.
  virtual void Init() = 0;
  // The property's text, "" for a name not in the set.
  virtual std::string getProperty(Node* node, const char* name);
  // A name not in the set changes nothing.
  virtual void setProperty(Node* node, const char* name, const char* text);
  // False for a name not in the set.
  virtual bool isPropertyDefault(Node* node, const char* name);

  // Takes ownership. Null or a name already present: refused and logged
  // (the property given is then deleted; the first one stays).
  bool addProperty(Property* property);
  void removeProperty(const char* name);
  void clearProperties() { properties_.clear(); }
  Property* getPropertyByName(const char* name) const;
  bool isPropertyPresent(const char* name) const { return getPropertyByName(name) != nullptr; }
  std::string getPropertyHelp(const char* name) const;
  bool isPropertyWriteXml(const char* name) const;
  std::string getPropertyDefault(const char* name) const;
  std::vector<Name> getPropertyNameArray() const;
  size_t size() const { return properties_.size(); }

 protected:
  // Registration helpers for the concrete sets: one per value kind. Each
  // makes a NodeProperty<T>, sets its show and class types and adds it.
  template <class T>
  Property* addText(const char* name, const char* def, bool saved, std::function<std::string(T&)> get,
                    std::function<void(T&, const char*)> set) {
    return add<T>(name, def, saved, Property::kShowText, std::move(get), std::move(set));
  }
  template <class T>
  Property* addFlag(const char* name, const char* def, bool saved, std::function<bool(T&)> get,
                    std::function<void(T&, bool)> set) {
    return add<T>(name, def, saved, Property::kShowFlag, [get](T& n) { return ui::formatFlag(get(n)); },
                  [set](T& n, const char* t) { set(n, ui::parseFlag(t)); });
  }
  template <class T>
  Property* addInt(const char* name, const char* def, bool saved, std::function<int(T&)> get,
                   std::function<void(T&, int)> set) {
    return add<T>(name, def, saved, Property::kShowText, [get](T& n) { return ui::formatInt(get(n)); },
                  [set](T& n, const char* t) { set(n, ui::parseInt(t)); });
  }
  template <class T>
  Property* addReal(const char* name, const char* def, bool saved, std::function<float(T&)> get,
                    std::function<void(T&, float)> set) {
    return add<T>(name, def, saved, Property::kShowText, [get](T& n) { return ui::formatReal(get(n)); },
                  [set](T& n, const char* t) { set(n, ui::parseReal(t)); });
  }
  template <class T>
  Property* addPoint(const char* name, const char* def, bool saved, std::function<Vec2(T&)> get,
                     std::function<void(T&, const Vec2&)> set) {
    return add<T>(name, def, saved, Property::kShowText, [get](T& n) { return ui::formatPoint(get(n)); },
                  [set](T& n, const char* t) { set(n, ui::parsePoint(t)); });
  }
  template <class T>
  Property* addSize(const char* name, const char* def, bool saved, std::function<Size(T&)> get,
                    std::function<void(T&, const Size&)> set) {
    return add<T>(name, def, saved, Property::kShowText, [get](T& n) { return ui::formatSize(get(n)); },
                  [set](T& n, const char* t) { set(n, ui::parseSize(t)); });
  }
  template <class T>
  Property* addRect(const char* name, const char* def, bool saved, std::function<Rect(T&)> get,
                    std::function<void(T&, const Rect&)> set) {
    return add<T>(name, def, saved, Property::kShowText, [get](T& n) { return ui::formatRect(get(n)); },
                  [set](T& n, const char* t) { set(n, ui::parseRect(t)); });
  }
  // Colours as AARRGGBB. Three channels: alpha ignored when set, FF when read.
  template <class T>
  Property* addColor(const char* name, const char* def, bool saved, bool fourChannels,
                     std::function<uint32_t(T&)> get, std::function<void(T&, uint32_t)> set) {
    return add<T>(
        name, def, saved, Property::kShowText,
        [get, fourChannels](T& n) { return ui::formatColor(fourChannels ? get(n) : (get(n) | 0xFF000000u)); },
        [set, fourChannels](T& n, const char* t) {
          const uint32_t c = ui::parseColor(t);
          set(n, fourChannels ? c : (c | 0xFF000000u));
        });
  }
  // Options by index; `set` receives the index of the text or -1 for none.
  template <class T>
  Property* addOption(const char* name, const char* def, bool saved, std::vector<std::string> options,
                      std::function<int(T&)> get, std::function<void(T&, int, const char*)> set) {
    auto opts = options;
    return add<T>(
        name, def, saved, Property::kShowOption,
        [get, opts](T& n) {
          const int i = get(n);
          return i >= 0 && static_cast<size_t>(i) < opts.size() ? opts[static_cast<size_t>(i)] : std::string();
        },
        [set, opts](T& n, const char* t) { set(n, ui::optionIndex(opts, t), t); }, std::move(options));
  }
  // Images: "file[:image]" split for `set`; `get` gives file and image back.
  template <class T>
  Property* addImage(const char* name, const char* def, bool saved,
                     std::function<bool(T&, std::string&, std::string&)> get,
                     std::function<void(T&, const std::string&, const std::string&)> set) {
    return add<T>(
        name, def, saved, Property::kShowImage,
        [get](T& n) {
          std::string file, image;
          return get(n, file, image) ? ui::joinImage(file, image) : std::string();
        },
        [set](T& n, const char* t) {
          std::string file, image;
          ui::splitImage(t, file, image);
          set(n, file, image);
        });
  }

  template <class T>
  Property* add(const char* name, const char* def, bool saved, int32_t showType,
                std::function<std::string(T&)> get, std::function<void(T&, const char*)> set,
                std::vector<std::string> options = {}) {
    auto* p = new NodeProperty<T>(name, def, saved, std::move(get), std::move(set), std::move(options));
    p->setShowType(showType);
    p->setClassType(classType_);
    return addProperty(p) ? p : nullptr;
  }

  // The class type given to the properties registered next.
  int32_t classType_ = Property::kClassOwn;

 private:
  std::unordered_map<Name, std::unique_ptr<Property>> properties_;
};

}  // namespace kiln
