// Rich label speed: parsing chat markup against a memchr scan for "<" over
// the same bytes, and laying out a 4000-character chat against measuring the
// same text with the font metric alone (fixed metrics): a layout again of
// the same text (a resize or "getRichTextSize"), and a new text laid out
// with every fragment's pixels drawn (what showing a new chat costs), also
// against one plain label drawing the same text wrapped at the same width.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "support/BenchRatio.h"
#include "engine/core/AutoreleasePool.h"
#include "engine/text/FontMetrics.h"
#include "ui/ControlRichLabel.h"
#include "ui/MiniHtmlParser.h"

namespace {
using namespace kiln;

std::string chat(size_t chars) {
  static const char* lines[] = {"<f color='#FF8000' size='18'>[World]</f> ", "<a href='player:42'>Alice</a>: ",
                                "anyone for the dungeon tonight? ", "<u><w>need a healer</w></u> ",
                                "<b color='FF000000'>sale</b> <i c='coin'/> 20 gold<br/>"};
  std::string s;
  for (size_t i = 0; s.size() < chars; ++i) s += lines[i % 5];
  s.resize(chars);
  return s;
}

void BM_ParseChat(benchmark::State& state) {
  std::string s = chat(static_cast<size_t>(state.range(0)));
  MiniHtmlParser p;
  for (auto _ : state) benchmark::DoNotOptimize(p.parse(s).size());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s.size()));
}

void BM_MemchrLessThan(benchmark::State& state) {
  std::string s = chat(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    size_t n = 0;
    const char* p = s.data();
    const char* end = p + s.size();
    while ((p = static_cast<const char*>(std::memchr(p, '<', static_cast<size_t>(end - p))))) {
      ++n;
      ++p;
    }
    benchmark::DoNotOptimize(n);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s.size()));
}

void BM_LayoutChat(benchmark::State& state) {
  FontMetrics::getInstance()->setFixedMetrics(true);
  std::string s = chat(static_cast<size_t>(state.range(0)));
  AutoreleasePool pool;
  ControlRichLabel* l = ControlRichLabel::create();
  l->setContentSize(Size(400, 2000));
  l->setString(s);
  for (auto _ : state) {
    l->layout();
    benchmark::DoNotOptimize(l->getRichTextSize());
  }
  pool.clear();
}

void BM_NewChatDrawn(benchmark::State& state) {
  FontMetrics::getInstance()->setFixedMetrics(true);
  std::string s = chat(static_cast<size_t>(state.range(0)));
  AutoreleasePool pool;
  ControlRichLabel* l = ControlRichLabel::create();
  l->retain();  // the pool is emptied every round
  l->setContentSize(Size(400, 2000));
  size_t bytes = 0;
  for (auto _ : state) {
    l->setString(s);
    l->layout();
    for (const SubCtrlInfo* item : l->items())
      for (const Label* f : item->fragments) bytes += f->getPixels().size();
    pool.clear();
  }
  benchmark::DoNotOptimize(bytes);
  l->release();
}

std::string plainText(const std::string& markup) {
  MiniHtmlParser p;
  std::string text;
  for (const auto& seg : p.parse(markup)) text += seg.lineBreak ? std::string("\n") : std::string(seg.text);
  return text;
}

void BM_OneLabelDrawn(benchmark::State& state) {
  FontMetrics::getInstance()->setFixedMetrics(true);
  std::string text = plainText(chat(static_cast<size_t>(state.range(0))));
  AutoreleasePool pool;
  size_t bytes = 0;
  for (auto _ : state) {
    Label* l = Label::createWithSystemFont(text, "", 20, Size(400, 0));
    bytes += l->getPixels().size();
    pool.clear();
  }
  benchmark::DoNotOptimize(bytes);
}

void BM_MeasureChatText(benchmark::State& state) {
  FontMetrics* fm = FontMetrics::getInstance();
  fm->setFixedMetrics(true);
  std::string s = chat(static_cast<size_t>(state.range(0)));
  MiniHtmlParser p;
  std::string text;
  for (const auto& seg : p.parse(s)) text += seg.text;
  for (auto _ : state) benchmark::DoNotOptimize(fm->measure(text, 20));
}

}  // namespace

BENCHMARK(BM_ParseChat)->Arg(4000);
BENCHMARK(BM_MemchrLessThan)->Arg(4000);
BENCHMARK(BM_LayoutChat)->Arg(4000);
BENCHMARK(BM_NewChatDrawn)->Arg(4000);
BENCHMARK(BM_OneLabelDrawn)->Arg(4000);
BENCHMARK(BM_MeasureChatText)->Arg(4000);

KILN_BENCH_MAIN({{"BM_ParseChat/4000", "BM_MemchrLessThan/4000"},
                 {"BM_LayoutChat/4000", "BM_MeasureChatText/4000"},
                 {"BM_NewChatDrawn/4000", "BM_MeasureChatText/4000"},
                 {"BM_NewChatDrawn/4000", "BM_OneLabelDrawn/4000"}})
