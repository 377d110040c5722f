#pragma once
// Runs actions on nodes: the director steps it once a frame (right after the
// system services, before the nodes' own updates). The manager holds a
// reference to every action it runs and to each target that has one.
//
// Everything may be called from inside an action's step (an end callback
// that stops actions or removes its own sprite): the manager keeps the
// action and its target alive until the step has returned, and drops
// removed entries only after the walk over them. Main thread only.
#include <cstddef>
#include <string>
#include <unordered_map>
#include <vector>

namespace kiln {

class Action;
class Node;

class ActionManager {
 public:
  ActionManager() = default;
  ~ActionManager();
  ActionManager(const ActionManager&) = delete;
  ActionManager& operator=(const ActionManager&) = delete;

  // Starts `action` on `target`. Paused targets (nodes outside the running
  // scene) keep their actions until resumed. Refused (logged) for a null
  // argument or an action that already runs.
  void addAction(Action* action, Node* target, bool paused);
  // Each of these stops the actions it drops.
  void removeAllActions();
  void removeAllActionsFromTarget(Node* target);
  void removeAction(Action* action);
  void removeActionByTag(int tag, Node* target);
  Action* getActionByTag(int tag, const Node* target) const;
  size_t getNumberOfRunningActionsInTarget(const Node* target) const;
  size_t getNumberOfRunningActions() const;
  size_t getNumberOfTargets() const { return index_.size(); }

  void pauseTarget(const Node* target);
  void resumeTarget(const Node* target);
  bool isTargetPaused(const Node* target) const;

  // Steps every action of every unpaused target; an action done after its
  // step is stopped and dropped.
  void update(float dt);

  // "" when consistent, else what is wrong.
  std::string validate() const;

 private:
  struct Element {
    Node* target;  // retained; null once dropped (removed at the next compaction)
    std::vector<Action*> actions;  // retained; null slots were dropped
    size_t live = 0;               // non-null slots
    bool paused = false;
  };

  class Busy;

  Element* find(const Node* target);
  const Element* find(const Node* target) const;
  // Stops and releases the action in slot `slot` of element `e`.
  void dropAction(size_t e, size_t slot);
  // ...and drops the target when that was its last action.
  void dropActionAndEmptyTarget(size_t e, size_t slot);
  // Stops every action of the element and lets its target go.
  void dropElement(size_t e);
  void compact();

  std::vector<Element> elements_;  // in the order targets first got an action
  std::unordered_map<const Node*, size_t> index_;
  bool updating_ = false;
  int depth_ = 0;     // calls in progress that walk the elements
  size_t holes_ = 0;  // dropped elements and slots not yet compacted away
};

}  // namespace kiln
