#pragma once
// Seams between the layout walk and controls built elsewhere in the UI.
namespace kiln {
class Node;
namespace ui {

// Cell 0 of a table view (GUI type 12), made through its fixed data and
// kept; null when `node` is not a table view or has no cell to give.
Node* tableCellZero(Node* node);

}  // namespace ui
}  // namespace kiln
