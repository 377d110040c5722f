#pragma once
// TableViewFixData: the table view of layouts, its own data source with a
// fixed cell size and count. Cell 0 is made once and kept, so layout
// documents can put controls into it before anything is shown; the other
// cells are plain nodes of the cell size, kept under their index when they
// scroll out and handed back when they return, so cells keep their content. A negative count reads 0 (logged); a zero cell
// size shows no cells.
#include "engine/ui/ScrollView.h"

namespace kiln {

class TableViewFixData : public TableView, public TableViewDataSource {
 public:
  static TableViewFixData* create();  // autoreleased
  // A table of `viewSize` showing `count` cells of `cellSize` (autoreleased).
  static TableViewFixData* create(const Size& viewSize, const Size& cellSize, unsigned count);
  TableViewFixData();
  ~TableViewFixData() override;

  // Makes the view its own data source with (cell size, count) and reloads.
  void initControScrollView(const Size& cellSize, unsigned count);
  void initControScrollView(const Size& viewSize, const Size& cellSize, unsigned count);
  void setCellNum(unsigned count);
  unsigned getCellNum() const { return cellNum_; }
  void setCellSize(const Size& size);
  const Size& getCellSize() const { return cellSize_; }
  // Cell 0, made on first use and kept for the table's life.
  Node* getFixedCell();

  Size cellSizeForTable(TableView*) override { return cellSize_; }
  unsigned numberOfCellsInTableView(TableView*) override { return cellNum_; }
  Node* tableCellAtIndex(TableView*, unsigned index) override;
  void tableCellWillRecycle(TableView*, Node* cell, unsigned index) override;
  size_t keptCellCount() const { return kept_.size(); }

 private:
  Size cellSize_;
  unsigned cellNum_ = 1;
  Node* cellZero_ = nullptr;  // retained
  std::map<unsigned, Node*> kept_;  // recycled cells by index, retained
};

}  // namespace kiln
