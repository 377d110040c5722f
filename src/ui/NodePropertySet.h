#pragma once
// The properties every node has (GUI type 16, and the base of every set).
#include "ui/PropertySet.h"

namespace kiln {

class NodePropertySet : public PropertySet {
 public:
  void Init() override;
};

}  // namespace kiln
