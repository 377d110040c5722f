// Layout loading and property conversions, each next to its anchor:
//   - a document of 1 000 controls x 8 properties loaded into controls,
//     against rapidxml parsing the same bytes and walking every element;
//   - property set/get through a set's name lookup, against strtod/snprintf
//     converting the same values directly.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <rapidxml.hpp>

#include "support/BenchRatio.h"
#include "engine/core/AutoreleasePool.h"
#include "engine/scene/Node.h"
#include "engine/text/FontMetrics.h"
#include "ui/ControlLayoutAuxiliary.h"
#include "ui/ControlPropertyManager.h"

namespace {

// Puts all controls directly under one root window, each with eight properties. Position and
// Zorder vary with the index: control 257 gets Position {57, 2} and Zorder 5.
std::string makeDocument(int controls) {
  std::string doc = "<Layout><Window Type=\"Node\" Name=\"root\">";
  for (int i = 0; i < controls; ++i) {
    doc += "<Window Type=\"Node\" Name=\"n" + std::to_string(i) + "\">";
    doc += "<Property Name=\"Position\" Value=\"{" + std::to_string(i % 100) + ", " + std::to_string(i / 100) + "}\"/>";
    doc += "<Property Name=\"ScaleX\" Value=\"1.5\"/><Property Name=\"ScaleY\" Value=\"0.5\"/>";
    doc += "<Property Name=\"Zorder\" Value=\"" + std::to_string(i % 7) + "\"/>";
    doc += "<Property Name=\"Visible\" Value=\"true\"/><Property Name=\"AnchorPoint\" Value=\"{0.5, 0.5}\"/>";
    doc += "<Property Name=\"ContentSize\" Value=\"{64, 32}\"/><Property Name=\"SkewX\" Value=\"2\"/>";
    doc += "</Window>";
  }
  return doc + "</Window></Layout>";
}

void BM_LoadLayout(benchmark::State& state) {
  kiln::AutoreleasePool pool;
  // Called once ahead of the loop so that whatever the first call sets up is not charged to the
  // first round.
  kiln::ControlPropertyManager::sharePropManger();
  const std::string doc = makeDocument(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto* layout = new kiln::ControlLayoutAuxiliary;
    layout->createLayoutAuxiliaryByData(doc.data(), doc.size());
    benchmark::DoNotOptimize(layout->getControlCount());
    // The count has been read by now, so the layout can go. The release and the pool clearing are
    // inside the timed part, and emptying the pool each round keeps autoreleased objects from
    // piling up.
    layout->release();
    pool.clear();
  }
}

// The anchor: the same bytes copied, parsed and every element's attributes read.
void BM_RapidxmlOnly(benchmark::State& state) {
  const std::string doc = makeDocument(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    std::vector<char> text(doc.begin(), doc.end());
    text.push_back('\0');
    rapidxml::xml_document<char> xml;
    xml.parse<0>(text.data());
    size_t n = 0;
    std::vector<rapidxml::xml_node<char>*> stack{xml.first_node()};
    // Walks the tree with an explicit stack instead of recursion. Siblings come off in reverse
    // order, which does not matter because only the sum of the value lengths is kept. That sum
    // forces each attribute to be visited.
    while (!stack.empty()) {
      rapidxml::xml_node<char>* e = stack.back();
      stack.pop_back();
      for (auto* a = e->first_attribute(); a; a = a->next_attribute()) n += a->value_size();
      for (auto* c = e->first_node(); c; c = c->next_sibling())
        if (c->type() == rapidxml::node_element) stack.push_back(c);
    }
    benchmark::DoNotOptimize(n);
  }
}

const char* const kReals[] = {"1.5", "0.25", "12", "-3.75", "100.125", "7", "0.5", "2.0"};

// Each round does eight sets and eight gets, and both go through the lookup of "ScaleX". Adding up
// the returned sizes keeps the strings in use.
void BM_PropertySetGet(benchmark::State& state) {
  kiln::AutoreleasePool pool;
  kiln::PropertySet* set = kiln::ControlPropertyManager::sharePropManger()->getPropertySet(16);
  kiln::Node* node = kiln::Node::create();
  size_t total = 0;
  for (auto _ : state) {
    for (const char* v : kReals) {
      set->setProperty(node, "ScaleX", v);
      total += set->getProperty(node, "ScaleX").size();
    }
  }
  benchmark::DoNotOptimize(total);
}

// The same eight values without any lookup. The float cast and the one-decimal format shorten some
// of them: 100.125 prints as "100.1", five characters, and 7 prints as "7.0", three.
void BM_StrtodSnprintf(benchmark::State& state) {
  float value = 0;
  size_t total = 0;
  char buf[64];
  for (auto _ : state) {
    for (const char* v : kReals) {
      value = static_cast<float>(std::strtod(v, nullptr));
      // Makes the compiler treat the parsed value as used, so the strtod call cannot be dropped or
      // merged with the formatting.
      benchmark::DoNotOptimize(value);
      total += static_cast<size_t>(std::snprintf(buf, sizeof buf, "%.1f", static_cast<double>(value)));
    }
  }
  benchmark::DoNotOptimize(total);
}

}  // namespace

BENCHMARK(BM_LoadLayout)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RapidxmlOnly)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PropertySetGet);
BENCHMARK(BM_StrtodSnprintf);

// The pairs are matched by the registered names, and Arg(1000) appends "/1000". A changed argument
// has to be changed here too.
KILN_BENCH_MAIN({{"BM_LoadLayout/1000", "BM_RapidxmlOnly/1000"}, {"BM_PropertySetGet", "BM_StrtodSnprintf"}})
