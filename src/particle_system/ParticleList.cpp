#include "particle_system/ParticleList.h"

namespace kiln {

ParticleNodePool::ParticleNodePool(size_t pageBytes)
    : nodesPerPage_(pageBytes / sizeof(ParticleListNode) ? pageBytes / sizeof(ParticleListNode) : 1) {}

ParticleNodePool& ParticleNodePool::particleLists() {
  static ParticleNodePool* pool = new ParticleNodePool(4096);  // lives to the process end
  return *pool;
}

ParticleNodePool& ParticleNodePool::emittedLists() {
  static ParticleNodePool* pool = new ParticleNodePool(1024);
  return *pool;
}

ParticleListNode* ParticleNodePool::take() {
  if (!free_) {
    pages_.push_back(std::make_unique<ParticleListNode[]>(nodesPerPage_));
    ParticleListNode* page = pages_.back().get();
    for (size_t i = 0; i < nodesPerPage_; ++i) {
      page[i].next = free_;
      free_ = &page[i];
    }
    freeCount_ += nodesPerPage_;
  }
  ParticleListNode* n = free_;
  free_ = n->next;
  --freeCount_;
  return n;
}

void ParticleNodePool::give(ParticleListNode* node) {
  node->particle = nullptr;
  node->prev = nullptr;
  node->next = free_;
  free_ = node;
  ++freeCount_;
}

ParticleList::ParticleList(ParticleList&& other) noexcept
    : pool_(other.pool_), head_(other.head_), tail_(other.tail_), size_(other.size_) {
  other.head_ = other.tail_ = nullptr;
  other.size_ = 0;
}

ParticleList& ParticleList::operator=(ParticleList&& other) noexcept {
  if (this != &other) {
    clear();
    pool_ = other.pool_;
    head_ = other.head_;
    tail_ = other.tail_;
    size_ = other.size_;
    other.head_ = other.tail_ = nullptr;
    other.size_ = 0;
  }
  return *this;
}

void ParticleList::unlink(ParticleListNode* n) {
  if (n->prev) n->prev->next = n->next; else head_ = n->next;
  if (n->next) n->next->prev = n->prev; else tail_ = n->prev;
  --size_;
}

void ParticleList::linkBack(ParticleListNode* n) {
  n->next = nullptr;
  n->prev = tail_;
  if (tail_) tail_->next = n; else head_ = n;
  tail_ = n;
  ++size_;
}

void ParticleList::push_back(Particle* p) {
  ParticleListNode* n = pool_->take();
  n->particle = p;
  linkBack(n);
}

ParticleList::iterator ParticleList::erase(iterator it) {
  ParticleListNode* n = it.node();
  if (!n) return end();
  ParticleListNode* next = n->next;
  unlink(n);
  pool_->give(n);
  return iterator(next);
}

bool ParticleList::remove(Particle* p) {
  for (ParticleListNode* n = head_; n; n = n->next) {
    if (n->particle == p) {
      erase(iterator(n));
      return true;
    }
  }
  return false;
}

ParticleList::iterator ParticleList::moveToBack(iterator it, ParticleList& to) {
  ParticleListNode* n = it.node();
  if (!n) return end();
  ParticleListNode* next = n->next;
  unlink(n);
  to.linkBack(n);
  return iterator(next);
}

void ParticleList::clear() {
  while (head_) erase(begin());
}

bool ParticleList::validate() const {
  size_t count = 0;
  const ParticleListNode* prev = nullptr;
  for (const ParticleListNode* n = head_; n; n = n->next) {
    if (n->prev != prev || !n->particle) return false;
    prev = n;
    if (++count > size_) return false;
  }
  return count == size_ && tail_ == prev;
}

}  // namespace kiln
