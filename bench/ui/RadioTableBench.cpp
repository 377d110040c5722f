// Fixed table reloads at 100 and 100 000 cells (the cost follows the cells
// in view, so the ratio should sit near 1), and a select in a group of
// 1 000 radios against a plain vector scan of the same flags.
#include <benchmark/benchmark.h>

#include <vector>

#include "support/BenchRatio.h"
#include "engine/core/AutoreleasePool.h"
#include "ui/ControlRadioButton.h"
#include "ui/ControlRadioButtonManager.h"
#include "ui/TableViewFixData.h"

namespace kiln {
namespace {

void BM_TableReload(benchmark::State& state) {
  AutoreleasePool pool;
  TableViewFixData* t = TableViewFixData::create(Size(320, 480), Size(320, 40), static_cast<unsigned>(state.range(0)));
  t->retain();
  for (auto _ : state) {
    t->reloadData();
    benchmark::DoNotOptimize(t->visibleCellCount());
  }
  t->release();
  pool.clear();
}

void BM_RadioSelect(benchmark::State& state) {
  AutoreleasePool pool;
  Node* parent = new Node;
  std::vector<ControlRadioButtonEx*> radios;
  for (int i = 0; i < state.range(0); ++i) {
    auto* r = new ControlRadioButtonEx;
    parent->addChild(r);
    r->release();
    radios.push_back(r);
  }
  size_t i = 0;
  for (auto _ : state) {
    radios[i]->setSelected(true);
    i = (i + 7) % radios.size();
  }
  parent->release();
  pool.clear();
  ControlRadioButtonManager::releaseInstance();
}

// The anchor: the same exclusion over plain records in one vector.
void BM_VectorScan(benchmark::State& state) {
  struct Item {
    const void* parent;
    bool selected;
  };
  int owner = 0;
  std::vector<Item> items(static_cast<size_t>(state.range(0)), Item{&owner, false});
  size_t i = 0;
  for (auto _ : state) {
    items[i].selected = true;
    for (size_t j = 0; j < items.size(); ++j)
      if (j != i && items[j].parent == items[i].parent && items[j].selected) items[j].selected = false;
    benchmark::DoNotOptimize(items.data());
    i = (i + 7) % items.size();
  }
}

BENCHMARK(BM_TableReload)->Arg(100)->Arg(100000);
BENCHMARK(BM_RadioSelect)->Arg(1000);
BENCHMARK(BM_VectorScan)->Arg(1000);

}  // namespace
}  // namespace kiln

KILN_BENCH_MAIN({{"BM_TableReload/100000", "BM_TableReload/100"}, {"BM_RadioSelect/1000", "BM_VectorScan/1000"}})
