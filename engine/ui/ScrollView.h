#pragma once
// ScrollView: a control whose content (a container node) moves under a view
// the size of the control and is drawn clipped to it. Dragging scrolls it in
// the allowed directions. TableView (GUI type 12) lays out cells from a data
// source in the container: fixed-size cells, positions computed from the
// cell size, only the cells in view exist (the rest go back to the source).
#include <functional>
#include <map>

#include "engine/ui/Control.h"

namespace kiln {

class ScrollView : public Control {
 public:
  enum Direction : int { kHorizontal = 0, kVertical = 1, kBoth = 2 };
  static ScrollView* create();
  ScrollView();
  ~ScrollView() override;

  Node* getContainer() const { return container_; }
  virtual void setContentOffset(const Vec2& offset);
  Vec2 getContentOffset() const { return container_->getPosition(); }
  void setZoomScale(float s);
  float getZoomScale() const { return container_->getScaleX(); }
  virtual void setDirection(int d) { direction_ = d; }
  int getDirection() const { return direction_; }
  void setClippingToBounds(bool on) { clipping_ = on; }
  bool isClippingToBounds() const { return clipping_; }

  void visit(Renderer& renderer, const Mat4& parentTransform) override;
  bool onTouchBegan(Touch& touch) override;
  void onTouchMoved(Touch& touch) override;

 protected:
  Node* container_ = nullptr;  // retained, a child
  int direction_ = kVertical;
  bool clipping_ = true;
};

class TableView;

// What a table asks its owner. Sizes and counts must stay fixed between reloads.
struct TableViewDataSource {
  virtual ~TableViewDataSource() = default;
  virtual Size cellSizeForTable(TableView* table) = 0;
  virtual unsigned numberOfCellsInTableView(TableView* table) = 0;
  // The cell node for `index` (autoreleased or kept by the source).
  virtual Node* tableCellAtIndex(TableView* table, unsigned index) = 0;
  // A cell leaves the view; the source may keep it for later.
  virtual void tableCellWillRecycle(TableView* table, Node* cell, unsigned index) {
    (void)table, (void)cell, (void)index;
  }
};

class TableView : public ScrollView {
 public:
  static constexpr int kGUIType = 12;
  enum FillOrder : int { kFillTopDown = 0, kFillBottomUp = 1 };
  static TableView* create();
  TableView();
  ~TableView() override;

  // Borrowed; the owner outlives the table or clears it first.
  void setDataSource(TableViewDataSource* source) { source_ = source; }
  TableViewDataSource* getDataSource() const { return source_; }
  void setVerticalFillOrder(int order);
  int getVerticalFillOrder() const { return fillOrder_; }
  // Recomputes the content size and shows the cells in view again.
  void reloadData();
  // The cell shown at `index`, or null.
  Node* cellAtIndex(unsigned index) const;
  // Where cell `index` sits in the container (its bottom-left corner).
  Vec2 offsetFromIndex(unsigned index) const;
  size_t visibleCellCount() const { return cells_.size(); }
  void setContentOffset(const Vec2& offset) override;
  void setContentSize(const Size& size) override;
  // Unchanged: nothing; else the cells shown are laid out again.
  void setDirection(int d) override;

 private:
  void scrollViewDidScroll();
  void recycleAll();
  TableViewDataSource* source_ = nullptr;
  int fillOrder_ = kFillTopDown;
  std::map<unsigned, Node*> cells_;  // retained, children of the container
  Size cellSize_;
  unsigned count_ = 0;
  bool inUpdate_ = false;
};

}  // namespace kiln
