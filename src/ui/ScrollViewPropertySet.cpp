/*
 * Registers the scroll and table rows after the control rows. They target TableViewFixData, so on
 * a node of another class they read "" and writes do nothing.
 */
#include "ui/ScrollViewPropertySet.h"

#include "engine/core/Log.h"
#include "ui/TableViewFixData.h"

namespace kiln {

void ScrollViewPropertySet::Init() {
  ControlPropertySet::Init();
  using T = TableViewFixData;
  addPoint<T>("ContentOffset", "{0.0, 0.0}", false, [](T& t) { return t.getContentOffset(); },
              [](T& t, const Vec2& v) { t.setContentOffset(v); });
  addReal<T>("ZoomScale", "1.0", true, [](T& t) { return t.getZoomScale(); }, [](T& t, float v) { t.setZoomScale(v); });
  // The position in the list is the value passed on, so "kScrollViewDirectionBoth" sets 2.
  // Reordering the names would change their meaning.
  addOption<T>("Direction", "kScrollViewDirectionVertical", true,
               {"kScrollViewDirectionHorizontal", "kScrollViewDirectionVertical", "kScrollViewDirectionBoth"},
               [](T& t) { return t.getDirection(); },
               [](T& t, int i, const char*) {
                 // Unknown text arrives as -1 and keeps the current direction, without a reload.
                 if (i >= 0) {
                   t.setDirection(i);
                   t.reloadData();
                 }
               });
  addOption<T>("VerticalFillOrder", "kTableViewFillTopDown", true, {"kTableViewFillTopDown", "kTableViewFillBottomUp"},
               [](T& t) { return t.getVerticalFillOrder(); },
               [](T& t, int i, const char*) {
                 if (i >= 0) t.setVerticalFillOrder(i);
               });
  // A table view's size never formats as "", so isDefault is false here even for "{0, 0}".
  addSize<T>("CellSize", "", true, [](T& t) { return t.getCellSize(); }, [](T& t, const Size& s) { t.setCellSize(s); });
  add<T>(
      "CellNum", "1", true, Property::kShowText, [](T& t) { return ui::formatUnsigned(t.getCellNum()); },
      [](T& t, const char* text) {
        bool negative = false;
        const uint32_t n = ui::parseUnsigned(text, &negative);
        // A negative count is logged and stored as 0. NodeProperty::set has already replaced null
        // text with "", so it can be printed.
        if (negative) log("TableView: CellNum [%s] below 0 reads 0", text);
        t.setCellNum(n);
      });
}

}  // namespace kiln
