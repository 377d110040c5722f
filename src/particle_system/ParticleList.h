#pragma once
// The active, free and emitted lists of a technique: doubly linked lists of
// references to particles, whose nodes come from one of two process-wide
// node pools, so moving a particle between lists allocates nothing in the
// steady state. Pool pages are never returned. Main thread only.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "particle_system/Particle.h"

namespace kiln {

struct ParticleListNode {
  ParticleListNode* prev;
  ParticleListNode* next;
  Particle* particle;
};

class ParticleNodePool {
 public:
  explicit ParticleNodePool(size_t pageBytes);
  ParticleNodePool(const ParticleNodePool&) = delete;
  ParticleNodePool& operator=(const ParticleNodePool&) = delete;

  // Nodes of the particle lists (4096-byte pages) and of the emitted-emitter
  // lists (1024-byte pages).
  static ParticleNodePool& particleLists();
  static ParticleNodePool& emittedLists();

  ParticleListNode* take();
  void give(ParticleListNode* node);

  size_t pageCount() const { return pages_.size(); }
  size_t freeCount() const { return freeCount_; }
  size_t nodesPerPage() const { return nodesPerPage_; }

 private:
  size_t nodesPerPage_;
  std::vector<std::unique_ptr<ParticleListNode[]>> pages_;
  ParticleListNode* free_ = nullptr;
  size_t freeCount_ = 0;
};

class ParticleList {
 public:
  class iterator {
   public:
    explicit iterator(ParticleListNode* n = nullptr) : node_(n) {}
    Particle* operator*() const { return node_->particle; }
    iterator& operator++() {
      node_ = node_->next;
      return *this;
    }
    bool operator==(const iterator& o) const { return node_ == o.node_; }
    bool operator!=(const iterator& o) const { return node_ != o.node_; }
    ParticleListNode* node() const { return node_; }

   private:
    ParticleListNode* node_;
  };

  explicit ParticleList(ParticleNodePool& pool) : pool_(&pool) {}
  ParticleList(ParticleList&& other) noexcept;
  ParticleList& operator=(ParticleList&& other) noexcept;
  ParticleList(const ParticleList&) = delete;
  ParticleList& operator=(const ParticleList&) = delete;
  ~ParticleList() { clear(); }

  iterator begin() const { return iterator(head_); }
  iterator end() const { return iterator(nullptr); }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  Particle* front() const { return head_ ? head_->particle : nullptr; }

  void push_back(Particle* p);
  void pop_front() { erase(begin()); }
  // Removes the node at `it` (back to its pool); returns the next position.
  iterator erase(iterator it);
  // Removes the first node holding `p`; false when there is none.
  bool remove(Particle* p);
  // Moves the node at `it` to the end of `to` (which must share the pool);
  // returns the position after `it` in this list.
  iterator moveToBack(iterator it, ParticleList& to);
  void clear();

  // Links agree in both directions and the count matches.
  bool validate() const;

 private:
  void unlink(ParticleListNode* n);
  void linkBack(ParticleListNode* n);

  ParticleNodePool* pool_;
  ParticleListNode* head_ = nullptr;
  ParticleListNode* tail_ = nullptr;
  size_t size_ = 0;
};

}  // namespace kiln
