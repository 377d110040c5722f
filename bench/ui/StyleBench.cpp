// The style manager, each next to its anchor:
//   - applyStyle of a 10-property style on a control, against setting the
//     same 10 values through the control's property set directly;
//   - reading a document of 1 000 styles into the manager, against rapidxml
//     parsing the same bytes (a private copy, as the manager does) alone.
#include <string>
#include <utility>
#include <vector>

#include <rapidxml.hpp>

#include "support/BenchRatio.h"
#include "engine/core/AutoreleasePool.h"
#include "engine/ui/Control.h"
#include "ui/ControlPropertyManager.h"
#include "ui/StyleManager.h"

namespace {

// Shared by the style document and the direct setter loop, so both benchmarks apply the same ten
// pairs. The static is built on the first call, and later calls inside a timed loop only return a
// reference.
const std::vector<std::pair<std::string, std::string>>& tenValues() {
  static const std::vector<std::pair<std::string, std::string>> values = {
      {"AnchorPoint", "{0.5, 0.5}"}, {"Color", "FF808080"},     {"ContentSize", "{64, 32}"},
      {"Enabled", "true"},           {"Opacity", "200"},        {"Position", "{10, 20}"},
      {"ScaleX", "1.5"},             {"ScaleY", "0.5"},         {"Visible", "true"},
      {"Zorder", "3"}};
  return values;
}

// Names the styles s0 up to s(styles - 1): styleDocument(2) holds s0 and s1 with ten properties
// each. Names and values go in without XML escaping, so tenValues() must stay free of quotes,
// ampersands and angle brackets.
std::string styleDocument(int styles) {
  std::string doc = "<Styles>";
  for (int i = 0; i < styles; ++i) {
    doc += "<Style CtrlName=\"Control\" StyleName=\"s" + std::to_string(i) + "\">";
    for (const auto& [name, value] : tenValues())
      doc += "<Property Name=\"" + name + "\" Value=\"" + value + "\"/>";
    doc += "</Style>";
  }
  return doc + "</Styles>";
}

void BM_ApplyStyle(benchmark::State& state) {
  kiln::AutoreleasePool pool;
  kiln::StyleManager* mgr = kiln::StyleManager::sharePropManger();
  const std::string doc = styleDocument(1);
  mgr->loadStyleByData(doc.data(), doc.size());
  kiln::Control* control = kiln::Control::create();
  // "s0" is the one name styleDocument(1) produces, and the 1 is the same type number whose
  // property set the anchor fetches.
  for (auto _ : state) benchmark::DoNotOptimize(mgr->applyStyle("s0", 1, control));
  kiln::StyleManager::releaseInstance();
}

void BM_SetThroughPropertySet(benchmark::State& state) {
  kiln::AutoreleasePool pool;
  // The set is fetched before the loop, so only the name lookup and conversion inside setProperty
  // are timed.
  kiln::PropertySet* set = kiln::ControlPropertyManager::sharePropManger()->getPropertySet(1);
  kiln::Control* control = kiln::Control::create();
  for (auto _ : state)
    for (const auto& [name, value] : tenValues()) set->setProperty(control, name.c_str(), value.c_str());
  benchmark::DoNotOptimize(control);
}

void BM_ReadStyleDocument(benchmark::State& state) {
  const std::string doc = styleDocument(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    kiln::StyleManager* mgr = kiln::StyleManager::sharePropManger();
    benchmark::DoNotOptimize(mgr->loadStyleByData(doc.data(), doc.size()));
    // Dropping the manager stays out of the figure, but the sharePropManger call at the top of the
    // next round is counted.
    state.PauseTiming();
    kiln::StyleManager::releaseInstance();
    state.ResumeTiming();
  }
}

void BM_RapidxmlStylesOnly(benchmark::State& state) {
  const std::string doc = styleDocument(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    // parse<0> writes into the text it is given and needs a terminating zero, so each round takes
    // a fresh copy. The nodes point into this buffer, so it is declared before the document and
    // outlives it.
    std::vector<char> text(doc.begin(), doc.end());
    text.push_back('\0');
    rapidxml::xml_document<char> xml;
    xml.parse<0>(text.data());
    benchmark::DoNotOptimize(xml.first_node());
  }
}

}  // namespace

BENCHMARK(BM_ApplyStyle);
BENCHMARK(BM_SetThroughPropertySet);
BENCHMARK(BM_ReadStyleDocument)->Arg(1000);
BENCHMARK(BM_RapidxmlStylesOnly)->Arg(1000);

KILN_BENCH_MAIN({{"BM_ApplyStyle", "BM_SetThroughPropertySet"},
                 {"BM_ReadStyleDocument/1000", "BM_RapidxmlStylesOnly/1000"}})
