/*
 * Feeds a table view from itself with a fixed cell size and count. Changing either reloads the
 * table, which asks tableCellAtIndex for cells and gives them back through tableCellWillRecycle. A
 * kept cell holds one reference owned by the map until it is handed out or dropped.
 */
#include "ui/TableViewFixData.h"

namespace kiln {

TableViewFixData* TableViewFixData::create() {
  auto* t = new TableViewFixData;
  t->autorelease();
  return t;
}

TableViewFixData* TableViewFixData::create(const Size& viewSize, const Size& cellSize, unsigned count) {
  TableViewFixData* t = create();
  t->initControScrollView(viewSize, cellSize, count);
  return t;
}

TableViewFixData::TableViewFixData() { setDataSource(this); }

TableViewFixData::~TableViewFixData() {
  // The data source is detached first, so the base class can't call back into an object whose
  // cells are gone.
  setDataSource(nullptr);
  if (cellZero_) cellZero_->release();
  for (auto& [index, cell] : kept_) cell->release();
}

void TableViewFixData::initControScrollView(const Size& viewSize, const Size& cellSize, unsigned count) {
  setContentSize(viewSize);
  initControScrollView(cellSize, count);
}

void TableViewFixData::initControScrollView(const Size& cellSize, unsigned count) {
  setDataSource(this);
  cellSize_ = cellSize;
  cellNum_ = count;
  reloadData();
}

void TableViewFixData::setCellNum(unsigned count) {
  cellNum_ = count;
  // The reload comes before the pruning, because cells recycled by it may still be added to kept_.
  // Going from 10 cells to 4 then drops indexes 4 to 9.
  reloadData();
  // Kept cells past the new end would never be asked for again.
  for (auto it = kept_.lower_bound(count); it != kept_.end();) {
    it->second->release();
    it = kept_.erase(it);
  }
}

void TableViewFixData::setCellSize(const Size& size) {
  cellSize_ = size;
  reloadData();
}

Node* TableViewFixData::getFixedCell() {
  if (!cellZero_) {
    cellZero_ = Node::create();
    cellZero_->retain();
  }
  return cellZero_;
}

Node* TableViewFixData::tableCellAtIndex(TableView*, unsigned index) {
  Node* cell = nullptr;
  if (index == 0) {
    cell = getFixedCell();
  } else if (auto it = kept_.find(index); it != kept_.end()) {
    cell = it->second;
    kept_.erase(it);
    cell->autorelease();  // the map's reference goes to the table
  } else {
    cell = Node::create();
  }
  cell->setContentSize(cellSize_);
  return cell;
}

void TableViewFixData::tableCellWillRecycle(TableView*, Node* cell, unsigned index) {
  // A second retain for an index already kept would lose track of the first cell's reference.
  if (index == 0 || kept_.count(index)) return;  // cell 0 is kept anyway
  cell->retain();
  kept_[index] = cell;
}

}  // namespace kiln
