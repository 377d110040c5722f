/*
 * Scrolls by moving a container node: its position is the content offset and its scale the zoom,
 * so neither is stored a second time. A drag becomes a new offset, held at the content's edges and
 * passed to the virtual setContentOffset, through which a table also refreshes its cells. The
 * table maps indexes to retained cells; on an offset or size change it works out which indexes
 * meet the view, hands the others back to the source and asks for the missing ones. Set the data
 * source first, then call reloadData, which reads the cell size and count the layout relies on.
 */
#include "engine/ui/ScrollView.h"

#include <algorithm>
#include <cmath>

#include "engine/app/Director.h"
#include "engine/app/GLView.h"
#include "engine/render/Renderer.h"

namespace kiln {

ScrollView* ScrollView::create() {
  auto* s = new ScrollView;
  s->autorelease();
  return s;
}

ScrollView::ScrollView() {
  anchor_ = Vec2(0, 0);
  container_ = Node::create();
  // An own reference besides the child link, so container_ stays valid until the destructor
  // releases it.
  container_->retain();
  addChild(container_);
}

ScrollView::~ScrollView() { container_->release(); }

void ScrollView::setContentOffset(const Vec2& offset) {
  // One bad coordinate drops the whole offset, not just that axis, so a NaN never reaches the
  // container's position or the cell arithmetic.
  const bool finite = std::isfinite(offset.x) && std::isfinite(offset.y);
  container_->setPosition(finite ? offset : Vec2());
}

void ScrollView::setZoomScale(float s) { container_->setScale(std::isfinite(s) ? s : 1.0f); }

void ScrollView::visit(Renderer& renderer, const Mat4& parentTransform) {
  if (!visible_ || !clipping_ || !Director::hasInstance() || !Director::getInstance()->getOpenGLView()) {
    Control::visit(renderer, parentTransform);
    return;
  }
  // The view rectangle in frame pixels (bottom-left origin), through the matrices in use.
  const Mat4 clipFromNode =
      renderer.getProjectionMatrix() * renderer.getViewMatrix() * parentTransform * getNodeToParentTransform();
  GLView* view = Director::getInstance()->getOpenGLView();
  const Rect vp = view->getViewportRect();
  float minX = 1e30f, minY = 1e30f, maxX = -1e30f, maxY = -1e30f;
  // All four corners are projected because a rotated or mirrored node can have its extremes at any
  // of them; the scissor is their bounding box. Clip range -1..1 maps to the viewport: with origin
  // 0 and width 800, c.x = 0 gives x = 400.
  for (const Vec3& corner : {Vec3(0, 0, 0), Vec3(contentSize_.width, 0, 0), Vec3(0, contentSize_.height, 0),
                             Vec3(contentSize_.width, contentSize_.height, 0)}) {
    const Vec3 c = clipFromNode.transformPoint(corner);
    const float x = vp.origin.x + (c.x + 1) * 0.5f * vp.size.width, y = vp.origin.y + (c.y + 1) * 0.5f * vp.size.height;
    minX = std::min(minX, x), maxX = std::max(maxX, x), minY = std::min(minY, y), maxY = std::max(maxY, y);
  }
  renderer.setScissor(minX, minY, std::max(0.0f, maxX - minX), std::max(0.0f, maxY - minY));
  Control::visit(renderer, parentTransform);
  // Reset after the children are visited, so this view's rectangle does not stay set for nodes
  // visited later.
  renderer.setScissor(0, 0, 0, 0);
}

bool ScrollView::onTouchBegan(Touch& touch) { return Control::onTouchBegan(touch); }

void ScrollView::onTouchMoved(Touch& touch) {
  Control::onTouchMoved(touch);
  Vec2 delta(touch.location.x - touch.previousLocation.x, touch.location.y - touch.previousLocation.y);
  if (direction_ == kHorizontal) delta.y = 0;
  if (direction_ == kVertical) delta.x = 0;
  const Vec2 at = getContentOffset();
  Vec2 to(at.x + delta.x, at.y + delta.y);
  // A drag stops where the content's edge meets the view's, on the axes it
  // moves (content of a known size only); offsets set directly are taken as given.
  const Size content = container_->getContentSize();
  const float scale = getZoomScale() > 0 ? getZoomScale() : 1.0f;
  // The lower bound puts the content's far edge on the view's far edge: view 200 and extent 500
  // allow -300 to 0. Content smaller than the view gives a bound of 0 and stays put; an extent of
  // 0 counts as unknown and is not held.
  auto hold = [](float v, float view, float extent) {
    if (!(extent > 0)) return v;
    return std::clamp(v, std::min(0.0f, view - extent), 0.0f);
  };
  if (direction_ != kVertical) to.x = hold(to.x, contentSize_.width, content.width * scale);
  if (direction_ != kHorizontal) to.y = hold(to.y, contentSize_.height, content.height * scale);
  setContentOffset(to);
}

TableView* TableView::create() {
  auto* t = new TableView;
  t->autorelease();
  return t;
}

TableView::TableView() { setGUIType(kGUIType); }

// Only gives back the table's own references; the source is not called. The container is released
// afterwards by the base destructor.
TableView::~TableView() {
  for (auto& [i, cell] : cells_) cell->release();
}

void TableView::setVerticalFillOrder(int order) {
  fillOrder_ = order == kFillBottomUp ? kFillBottomUp : kFillTopDown;
  reloadData();
}

// Needs index below count_, since the subtraction is unsigned. With 10 cells of height 50, index 0
// sits at y = 450 top-down and at y = 0 bottom-up.
Vec2 TableView::offsetFromIndex(unsigned index) const {
  if (direction_ == kHorizontal) return Vec2(cellSize_.width * static_cast<float>(index), 0);
  const float fromBottom = fillOrder_ == kFillTopDown ? static_cast<float>(count_ - 1 - index) : static_cast<float>(index);
  return Vec2(0, cellSize_.height * fromBottom);
}

Node* TableView::cellAtIndex(unsigned index) const {
  auto it = cells_.find(index);
  return it == cells_.end() ? nullptr : it->second;
}

void TableView::recycleAll() {
  // The map is emptied before the source is called, so a callback that asks for cellAtIndex finds
  // no cell that is about to go.
  auto doomed = std::move(cells_);
  cells_.clear();
  for (auto& [i, cell] : doomed) {
    if (source_) source_->tableCellWillRecycle(this, cell, i);
    cell->removeFromParentAndCleanup(true);
    cell->release();
  }
}

void TableView::reloadData() {
  // Old cells go back first, while their indexes still belong to the old count. Without a source
  // the size and count become 0 and nothing is shown.
  recycleAll();
  cellSize_ = source_ ? source_->cellSizeForTable(this) : Size();
  count_ = source_ ? source_->numberOfCellsInTableView(this) : 0;
  if (!std::isfinite(cellSize_.width) || cellSize_.width < 0) cellSize_.width = 0;
  if (!std::isfinite(cellSize_.height) || cellSize_.height < 0) cellSize_.height = 0;
  const float n = static_cast<float>(count_);
  container_->setContentSize(direction_ == kHorizontal ? Size(cellSize_.width * n, cellSize_.height)
                                                       : Size(cellSize_.width, cellSize_.height * n));
  scrollViewDidScroll();
}

void TableView::setDirection(int d) {
  if (d == direction_) return;
  direction_ = d;
  if (!cells_.empty()) reloadData();
}

void TableView::setContentOffset(const Vec2& offset) {
  ScrollView::setContentOffset(offset);
  scrollViewDidScroll();
}

void TableView::setContentSize(const Size& size) {
  Node::setContentSize(size);
  scrollViewDidScroll();
}

void TableView::scrollViewDidScroll() {
  // A source callback below may change the offset or size; the flag makes that nested call return
  // instead of altering cells_ during the loops.
  if (inUpdate_ || !source_) return;
  inUpdate_ = true;
  // The cells whose span meets the view; a zero cell size shows none.
  const bool horizontal = direction_ == kHorizontal;
  const float cell = horizontal ? cellSize_.width : cellSize_.height;
  std::map<unsigned, bool> wanted;
  if (cell > 0 && count_ > 0) {
    const float scale = getZoomScale() > 0 ? getZoomScale() : 1.0f;
    // The view's span in the container's own units. Offset -30, view 120, cell 50 and scale 1 give
    // 30 to 150, so slots 0, 1 and 2; with 10 cells filled top-down these are indexes 9, 8 and 7.
    const float viewStart = -(horizontal ? getContentOffset().x : getContentOffset().y) / scale;
    const float viewEnd = viewStart + (horizontal ? contentSize_.width : contentSize_.height) / scale;
    const double first = std::floor(std::max(0.0f, viewStart) / cell);
    const double last = std::ceil(std::max(0.0f, viewEnd) / cell);
    for (double slot = first; slot < last && slot < count_; ++slot) {
      const auto s = static_cast<unsigned>(slot);
      const unsigned index = horizontal || fillOrder_ == kFillBottomUp ? s : count_ - 1 - s;
      wanted[index] = true;
    }
  }
  // Cells that left the view are returned before new ones are requested, so the source can hand
  // the same nodes out again.
  for (auto it = cells_.begin(); it != cells_.end();) {
    if (wanted.count(it->first)) {
      ++it;
      continue;
    }
    source_->tableCellWillRecycle(this, it->second, it->first);
    it->second->removeFromParentAndCleanup(true);
    it->second->release();
    it = cells_.erase(it);
  }
  for (const auto& [index, unused] : wanted) {
    if (cells_.count(index)) continue;
    Node* c = source_->tableCellAtIndex(this, index);
    if (!c) continue;
    // Retained before leaving an old parent, which may hold the last reference to it.
    c->retain();
    if (c->getParent()) c->removeFromParentAndCleanup(false);
    c->setAnchorPoint(Vec2(0, 0));
    c->setPosition(offsetFromIndex(index));
    container_->addChild(c);
    cells_[index] = c;
  }
  inUpdate_ = false;
}

}  // namespace kiln
