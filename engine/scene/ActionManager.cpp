/*
 * Keeps one element per target in a vector, with a map from the target to its position, and steps
 * the actions slot by slot. Dropping empties a slot or an element in place and counts a hole, so
 * positions stay valid while code run by an action calls back in. Busy counts such nested calls,
 * and compact() closes the holes once none is in progress. Elements are reached by position again
 * after calling out, because adding a new target can make the vector reallocate.
 */
#include "engine/scene/ActionManager.h"

#include <algorithm>

#include "engine/core/Log.h"
#include "engine/scene/Action.h"
#include "engine/scene/Node.h"

namespace kiln {

ActionManager::~ActionManager() { removeAllActions(); }

ActionManager::Element* ActionManager::find(const Node* target) {
  auto it = index_.find(target);
  return it == index_.end() ? nullptr : &elements_[it->second];
}

const ActionManager::Element* ActionManager::find(const Node* target) const {
  auto it = index_.find(target);
  return it == index_.end() ? nullptr : &elements_[it->second];
}

// The references taken here are given back by dropAction() and dropElement(). `paused` counts only
// for a target that has no element yet; otherwise the element keeps its present state.
void ActionManager::addAction(Action* action, Node* target, bool paused) {
  if (!action || !target) {
    log("ActionManager::addAction: %s is null", action ? "the target" : "the action");
    return;
  }
  if (action->getTarget()) {
    log("ActionManager::addAction: the action already runs on a node");
    return;
  }
  Element* element = find(target);
  if (!element) {
    target->retain();
    index_[target] = elements_.size();
    elements_.push_back(Element{target, {}, 0, paused});
    element = &elements_.back();
  }
  action->retain();
  element->actions.push_back(action);
  ++element->live;
  action->startWithTarget(target);
}

// Walks and drops by index: code run by stop() and release() (destructors,
// a script's end callback) may add or drop entries meanwhile; compaction
// waits until the outermost call returns.
class ActionManager::Busy {
 public:
  explicit Busy(ActionManager& m) : m_(m) { ++m_.depth_; }
  ~Busy() {
    // Waits until holes exceed half the elements, so a single removal among many targets moves
    // nothing. Dropping a target with one action makes 2 holes, its slot and its element: with 3
    // elements 4 > 3 compacts now, with 10 the holes wait for update().
    if (--m_.depth_ == 0 && m_.holes_ * 2 > m_.elements_.size()) m_.compact();
  }
  Busy(const Busy&) = delete;
  Busy& operator=(const Busy&) = delete;

 private:
  ActionManager& m_;
};

void ActionManager::dropAction(size_t e, size_t slot) {
  Action* action = elements_[e].actions[slot];
  if (!action) return;
  // Emptied and counted before stop() runs, so a nested call that reaches this slot finds null and
  // cannot stop or release the action twice.
  elements_[e].actions[slot] = nullptr;
  --elements_[e].live;
  ++holes_;
  action->stop();
  action->release();
}

void ActionManager::dropActionAndEmptyTarget(size_t e, size_t slot) {
  dropAction(e, slot);
  // Read afresh, because code run by stop() may have dropped this element already or given the
  // target a new action.
  if (elements_[e].target && elements_[e].live == 0) dropElement(e);
}

void ActionManager::dropElement(size_t e) {
  Node* target = elements_[e].target;
  if (!target) return;
  // Unindexed before the actions stop: an action that a stop() adds to this target gets a new
  // element at the end instead of joining the one being emptied. The target is released last, so
  // it outlives the stops.
  index_.erase(target);
  elements_[e].target = nullptr;
  ++holes_;
  for (size_t slot = 0; slot < elements_[e].actions.size(); ++slot) dropAction(e, slot);
  target->release();
}

void ActionManager::removeAllActions() {
  Busy busy(*this);
  for (size_t e = 0; e < elements_.size(); ++e) dropElement(e);
}

void ActionManager::removeAllActionsFromTarget(Node* target) {
  Busy busy(*this);
  auto it = index_.find(target);
  if (it != index_.end()) dropElement(it->second);
}

void ActionManager::removeAction(Action* action) {
  if (!action || !action->getTarget()) return;
  Busy busy(*this);
  auto it = index_.find(action->getTarget());
  // An action may have been started on its target without this manager, so finding no element is
  // not an error.
  if (it == index_.end()) return;
  const size_t e = it->second;
  const std::vector<Action*>& actions = elements_[e].actions;
  auto slot = std::find(actions.begin(), actions.end(), action);
  if (slot != actions.end()) dropActionAndEmptyTarget(e, static_cast<size_t>(slot - actions.begin()));
}

void ActionManager::removeActionByTag(int tag, Node* target) {
  if (tag == Action::INVALID_TAG) return;
  Busy busy(*this);
  auto it = index_.find(target);
  if (it == index_.end()) return;
  const size_t e = it->second;
  for (size_t slot = 0; slot < elements_[e].actions.size(); ++slot) {
    Action* action = elements_[e].actions[slot];
    if (action && action->getTag() == tag) {
      // Just the first match is dropped; later actions with the same tag keep running.
      dropActionAndEmptyTarget(e, slot);
      return;
    }
  }
}

Action* ActionManager::getActionByTag(int tag, const Node* target) const {
  const Element* element = find(target);
  if (!element || tag == Action::INVALID_TAG) return nullptr;
  for (Action* action : element->actions)
    if (action && action->getTag() == tag) return action;
  return nullptr;
}

size_t ActionManager::getNumberOfRunningActionsInTarget(const Node* target) const {
  const Element* element = find(target);
  return element ? element->live : 0;
}

size_t ActionManager::getNumberOfRunningActions() const {
  size_t n = 0;
  for (const Element& element : elements_)
    if (element.target) n += element.live;
  return n;
}

void ActionManager::pauseTarget(const Node* target) {
  if (Element* element = find(target)) element->paused = true;
}

void ActionManager::resumeTarget(const Node* target) {
  if (Element* element = find(target)) element->paused = false;
}

bool ActionManager::isTargetPaused(const Node* target) const {
  const Element* element = find(target);
  return element && element->paused;
}

void ActionManager::update(float dt) {
  if (updating_) return;  // a step that reached the director's loop again
  updating_ = true;
  {
    Busy busy(*this);
    // Targets that get their first action during the walk start next frame;
    // actions added to a target already walked over wait as well, those
    // added further on are stepped as the walk reaches them.
    const size_t count = elements_.size();
    for (size_t e = 0; e < count; ++e) {
      for (size_t slot = 0; slot < elements_[e].actions.size(); ++slot) {
        // Tested before each slot, since the previous step may have paused or dropped the target.
        if (!elements_[e].target || elements_[e].paused) break;
        Action* action = elements_[e].actions[slot];
        if (!action) continue;
        // Kept in a local because the element's own pointer becomes null if the step drops the
        // target, and the release below still needs it.
        Node* target = elements_[e].target;
        // The step may stop this action or drop the target (a script that
        // removes its sprite from inside an end callback).
        action->retain();
        target->retain();
        action->step(dt);
        // Slots are not reused before compaction, so finding the action still here means the step
        // did not drop it.
        if (elements_[e].actions[slot] == action && action->isDone()) dropActionAndEmptyTarget(e, slot);
        target->release();
        action->release();
      }
    }
  }
  updating_ = false;
  // One hole is enough here, unlike in Busy. If update() was itself called from a removal in
  // progress, compact() returns at once and the holes stay until later.
  if (holes_) compact();
}

void ActionManager::compact() {
  if (depth_ > 0 || holes_ == 0) return;
  size_t out = 0;
  for (size_t e = 0; e < elements_.size(); ++e) {
    Element& element = elements_[e];
    if (!element.target) continue;
    element.actions.erase(std::remove(element.actions.begin(), element.actions.end(), nullptr),
                          element.actions.end());
    // Survivors move down in order: if element 1 of 0, 1 and 2 was dropped, 2 moves to position 1
    // and its index entry is rewritten. The test avoids moving an element onto itself.
    if (out != e) elements_[out] = std::move(element);
    index_[elements_[out].target] = out;
    ++out;
  }
  elements_.resize(out);
  holes_ = 0;
}

std::string ActionManager::validate() const {
  size_t liveElements = 0;
  for (size_t e = 0; e < elements_.size(); ++e) {
    const Element& element = elements_[e];
    if (!element.target) continue;
    ++liveElements;
    auto it = index_.find(element.target);
    if (it == index_.end() || it->second != e) return "a target is not indexed at its element";
    size_t live = 0;
    for (const Action* action : element.actions) {
      if (!action) continue;
      ++live;
      if (action->getTarget() != element.target) return "an action runs on another target than its element's";
    }
    if (live != element.live) return "an element's live count is wrong";
    // Tolerated during update(), because the last action's slot is emptied before its stop() runs
    // and the element goes only afterwards.
    if (live == 0 && !updating_) return "an element without actions is kept";
  }
  if (liveElements != index_.size()) return "the index lists targets that have no element";
  return "";
}

}  // namespace kiln
