#include "ui/TableViewFixData.h"

namespace kiln {

TableViewFixData* TableViewFixData::create() {
  auto* t = new TableViewFixData;
  t->autorelease();
  return t;
}

TableViewFixData::TableViewFixData() { setDataSource(this); }

TableViewFixData::~TableViewFixData() {
  setDataSource(nullptr);
  if (cellZero_) cellZero_->release();
}

void TableViewFixData::initControScrollView(const Size& cellSize, unsigned count) {
  setDataSource(this);
  cellSize_ = cellSize;
  cellNum_ = count;
  reloadData();
}

void TableViewFixData::setCellNum(unsigned count) {
  cellNum_ = count;
  reloadData();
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
  if (index == 0) return getFixedCell();
  return Node::create();
}

}  // namespace kiln
