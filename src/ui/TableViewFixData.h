#pragma once
// TableViewFixData: the table view of layouts, its own data source with a
// fixed cell size and count. Cell 0 is made once and kept, so layout
// documents can put controls into it before anything is shown; the other
// cells are plain nodes. A negative count reads 0 (logged); a zero cell
// size shows no cells.
#include "engine/ui/ScrollView.h"

namespace kiln {

class TableViewFixData : public TableView, public TableViewDataSource {
 public:
  static TableViewFixData* create();  // autoreleased
  TableViewFixData();
  ~TableViewFixData() override;

  // Makes the view its own data source with (cell size, count) and reloads.
  void initControScrollView(const Size& cellSize, unsigned count);
  void setCellNum(unsigned count);
  unsigned getCellNum() const { return cellNum_; }
  void setCellSize(const Size& size);
  const Size& getCellSize() const { return cellSize_; }
  // Cell 0, made on first use and kept for the table's life.
  Node* getFixedCell();

  Size cellSizeForTable(TableView*) override { return cellSize_; }
  unsigned numberOfCellsInTableView(TableView*) override { return cellNum_; }
  Node* tableCellAtIndex(TableView*, unsigned index) override;

 private:
  Size cellSize_;
  unsigned cellNum_ = 1;
  Node* cellZero_ = nullptr;  // retained
};

}  // namespace kiln
