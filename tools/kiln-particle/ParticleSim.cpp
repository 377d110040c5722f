#include "ParticleSim.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <ostream>
#include <string>

#include <tinyxml2.h>

#include "app/StringHash.h"
#include "engine/core/AutoreleasePool.h"
#include "engine/core/Log.h"
#include "particle_system/MyParticleSystem.h"
#include "particle_system/ParticleDataManager.h"
#include "particle_system/ParticleEmitter.h"
#include "particle_system/ParticleFactories.h"
#include "particle_system/ParticleRandom.h"
#include "particle_system/ParticleRenderer.h"
#include "particle_system/ParticleSystemReader.h"
#include "particle_system/ParticleTechnique.h"

namespace kiln::particle_tool {
namespace {

// Takes the text only if strtod uses all of it and the result is finite: "0.5" passes, "0.5s"
// stops at the s, "inf" fails isfinite and "1e999" sets errno. errno is cleared first because
// strtod leaves it alone on success. value may be overwritten even when the answer is false.
bool parseDouble(const char* text, double& value) {
  if (!text || !*text) return false;
  char* end = nullptr;
  errno = 0;
  value = std::strtod(text, &end);
  return end && *end == '\0' && errno == 0 && std::isfinite(value);
}

// Both bounds are included. Unlike parseDouble, this leaves value untouched on failure. A null
// text, as a last option without its argument gives, is refused up front.
bool parseInteger(const char* text, int64_t low, int64_t high, int64_t& value) {
  if (!text || !*text) return false;
  char* end = nullptr;
  errno = 0;
  const long long v = std::strtoll(text, &end, 10);
  if (!end || *end != '\0' || errno != 0 || v < low || v > high) return false;
  value = v;
  return true;
}

// A renderer type without a factory still lets its technique run: the
// renderer base stands in (it draws nothing and keeps nothing).
class BaseRendererFactory : public ParticleRendererFactory {
 public:
  BaseRendererFactory(std::string type, int32_t kind) : type_(std::move(type)), kind_(kind) {}
  const char* GetType() const override { return type_.c_str(); }
  std::unique_ptr<ParticleRenderer> CreateRenderer(ParticleTechnique* t) override {
    return std::make_unique<ParticleRenderer>(type_.c_str(), kind_, t);
  }

 private:
  // A copy, since the name comes from an XML document that is destroyed when
  // standInForMissingRenderers returns; GetType hands out a pointer into this string.
  std::string type_;
  int32_t kind_;
};

int32_t kindOf(const char* type) {
  const uint32_t h = hashString(type);
  if (h == hashString("Entity")) return ParticleRenderer::Entity;
  if (h == hashString("EmittedPS")) return ParticleRenderer::EmittedPS;
  if (h == hashString("RibbonTrail")) return ParticleRenderer::RibbonTrail;
  return ParticleRenderer::Billboard;
}

// Scans the script separately with tinyxml2, because the factories have to be in place before
// ParseBuffer runs. Only render elements directly under a Technique of the root are looked at.
// Text that does not parse is skipped quietly here; runSim reports a failed parse from the reader
// itself.
void standInForMissingRenderers(const std::string& bytes, std::ostream& err) {
  tinyxml2::XMLDocument doc;
  if (doc.Parse(bytes.data(), bytes.size()) != tinyxml2::XML_SUCCESS || !doc.RootElement()) return;
  ParticleDataManager* manager = SharedParticleDataMgr();
  for (auto* t = doc.RootElement()->FirstChildElement("Technique"); t; t = t->NextSiblingElement("Technique")) {
    for (auto* r = t->FirstChildElement("render"); r; r = r->NextSiblingElement("render")) {
      const char* type = r->Attribute("type");
      if (!type || !*type || manager->HasRendererFactory(type)) continue;
      err << "kiln-particle: renderer type \"" << type << "\" is not registered; it runs as the renderer base\n";
      manager->AddRendererFactory(std::make_unique<BaseRendererFactory>(type, kindOf(type)));
    }
  }
}

// Numbers as stored; JSON has no NaN or infinity.
void number(std::string& s, double v) {
  if (!std::isfinite(v)) {
    s += "null";
    return;
  }
  char buffer[32];
  // Nine significant digits are enough to read a float back exactly; 0.1f, widened to double,
  // prints as 0.100000001.
  std::snprintf(buffer, sizeof buffer, "%.9g", v);
  s += buffer;
}

void numbers(std::string& s, std::initializer_list<double> values) {
  s += '[';
  bool first = true;
  for (double v : values) {
    if (!first) s += ',';
    first = false;
    number(s, v);
  }
  s += ']';
}

void jsonString(std::string& s, const char* text) {
  s += '"';
  for (const char* c = text; *c; ++c) {
    const unsigned char ch = static_cast<unsigned char>(*c);
    if (ch == '"' || ch == '\\') {
      s += '\\';
      s += *c;
    } else if (ch < 0x20) {
      char buffer[8];
      std::snprintf(buffer, sizeof buffer, "\\u%04x", ch);
      s += buffer;
    } else {
      s += *c;
    }
  }
  s += '"';
}

void writeFrame(std::string& s, int64_t frame, const MyParticleSystem& effect, bool withParticles) {
  s.clear();
  s += "{\"frame\":" + std::to_string(frame) + ",\"elapsed\":";
  number(s, effect.GetElapsed());
  s += ",\"ended\":";
  s += effect.IsEnabled() ? "false" : "true";
  s += ",\"techniques\":[";
  for (size_t i = 0; i < effect.GetNumTechniques(); ++i) {
    const ParticleTechnique* t = effect.GetTechnique(i);
    if (i) s += ',';
    s += "{\"name\":";
    jsonString(s, t->GetTechniqueName().c_str());
    s += ",\"active\":" + std::to_string(t->GetActiveParticles().size());
    if (withParticles) {
      s += ",\"particles\":[";
      bool first = true;
      for (const Particle* p : t->GetActiveParticles()) {
        if (!first) s += ',';
        first = false;
        s += "{\"type\":" + std::to_string(p->particleType) + ",\"pos\":";
        numbers(s, {p->position.x, p->position.y, p->position.z});
        s += ",\"dir\":";
        numbers(s, {p->direction.x, p->direction.y, p->direction.z});
        s += ",\"ttl\":";
        number(s, p->timeToLive);
        s += ",\"colour\":";
        numbers(s, {p->colour.r, p->colour.g, p->colour.b, p->colour.a});
        s += ",\"size\":";
        numbers(s, {p->width, p->height, p->depth});
        s += ",\"rot\":";
        number(s, p->rotation);
        s += ",\"uv\":";
        numbers(s, {p->texRect[0], p->texRect[1], p->texRect[2], p->texRect[3]});
        s += '}';
      }
      s += ']';
    }
    s += '}';
  }
  s += "]}\n";
}

}  // namespace

// An option with a value checks it and then steps i past it, so -1,0,2 after --at is not mistaken
// for an option. The returns use the comma operator: error is set, then false is returned. Fields
// parsed before a failure keep their new values, so use the options only after true.
bool parseSimOptions(int argc, char** argv, SimOptions& o, std::string& error) {
  bool haveDt = false, haveFrames = false;
  for (int i = 0; i < argc; ++i) {
    const std::string arg = argv[i];
    const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
    if (arg == "--dt") {
      if (!parseDouble(value, o.dt) || o.dt < 0) return error = "--dt takes a number of seconds, 0 or more", false;
      haveDt = true;
      ++i;
    } else if (arg == "--frames") {
      if (!parseInteger(value, 0, 100000000, o.frames)) return error = "--frames takes a count from 0 to 100000000", false;
      haveFrames = true;
      ++i;
    } else if (arg == "--seed") {
      int64_t seed = 0;
      if (!parseInteger(value, 0, 4294967295LL, seed)) return error = "--seed takes an integer from 0 to 4294967295", false;
      o.seed = static_cast<uint32_t>(seed);
      ++i;
    } else if (arg == "--at") {
      if (!value) return error = "--at takes X,Y,Z", false;
      const std::string text = value;
      size_t start = 0;
      for (int k = 0; k < 3; ++k) {
        // The first two numbers must be followed by a comma and the third must not. In "1,2,3"
        // start goes 0, 2, 4 and the last search finds nothing; "1,2" fails at k = 1 and "1,2,3,4"
        // at k = 2.
        const size_t comma = text.find(',', start);
        if ((k < 2) != (comma != std::string::npos)) return error = "--at takes X,Y,Z", false;
        double v = 0;
        if (!parseDouble(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start).c_str(), v))
          return error = "--at takes X,Y,Z", false;
        o.at[k] = static_cast<float>(v);
        start = comma + 1;
      }
      o.hasAt = true;
      ++i;
    } else if (arg == "--cycle") {
      o.cycle = true;
    } else if (arg == "--particles") {
      o.particles = true;
    } else if (!arg.empty() && arg[0] == '-') {
      return error = "unknown option " + arg, false;
    } else if (o.file.empty()) {
      o.file = arg;
    } else {
      return error = "one FILE only", false;
    }
  }
  if (o.file.empty()) return error = "sim needs a FILE", false;
  // Zero is valid for both, so flags and not the values tell whether they were given.
  if (!haveDt || !haveFrames) return error = "sim needs --dt and --frames", false;
  return true;
}

int runSim(const SimOptions& o, std::ostream& out, std::ostream& err) {
  // Standard output carries only the frames: engine lines (a child effect's
  // template that cannot be found, say) go to the error stream.
  struct LogToErr {
    explicit LogToErr(std::ostream& e) : id(addLogListener([&e](std::string_view line) { e << line << "\n"; })) {
      setLogToStdout(false);
    }
    ~LogToErr() {
      removeLogListener(id);
      setLogToStdout(true);
    }
    int id;
  } logToErr(err);
  // Declared after logToErr so that it is destroyed first: whatever is logged while the pooled
  // objects go still reaches err.
  AutoreleasePool pool;  // child effects are made autoreleased
  std::ifstream in(o.file, std::ios::binary);
  if (!in) {
    err << o.file << ": cannot read the file\n";
    return 1;
  }
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ParticleDataManager* manager = SharedParticleDataMgr();
  standInForMissingRenderers(bytes, err);
  manager->DestoryTemplate(o.file.c_str());
  MyParticleSystem* source = manager->GetReader().ParseBuffer(bytes.data(), bytes.size(), o.file.c_str());
  if (!source) {
    const std::string& why = manager->GetReader().lastError();
    err << o.file << ": parse error: " << (why.empty() ? (bytes.empty() ? "empty file" : "no root element") : why)
        << "\n";
    return 1;
  }
  // Seeded before the copy is built, so that draws from here on start at the same state for equal
  // seeds.
  ParticleRandom::seed(o.seed);
  // A copy, as the game shows it: it plays once unless told to cycle.
  auto* effect = new MyParticleSystem(source->GetTemplateName().c_str());
  effect->CopyFrom(*source);
  effect->SetCycle(o.cycle);
  if (o.hasAt) {
    effect->setPosition(o.at[0], o.at[1]);
    effect->setPositionZ(o.at[2]);
  }
  for (size_t i = 0; i < effect->GetNumTechniques(); ++i) {
    const ParticleTechnique* t = effect->GetTechnique(i);
    if (!t->GetRender())
      err << "kiln-particle: technique \"" << t->GetTechniqueName().c_str()
          << "\" has no renderer; it does not update\n";
  }
  std::string line;
  int status = 0;
  // Frame 1 is the state after the first step, so the starting state is not printed, and --frames
  // 0 prints nothing and returns 0. The count is fixed: an effect that has ended still gets lines
  // up to the last frame.
  for (int64_t frame = 1; frame <= o.frames; ++frame) {
    effect->update(static_cast<float>(o.dt));
    if (!effect->validate()) {
      err << o.file << ": frame " << frame << ": the particle lists lost their invariants\n";
      status = 1;
      // Leaves the loop and not the function, so the broken frame gets no line but the release and
      // the template cleanup below still run.
      break;
    }
    writeFrame(line, frame, *effect, o.particles);
    out << line;
  }
  out.flush();
  effect->release();
  manager->DestoryTemplate(o.file.c_str());
  return status;
}

}  // namespace kiln::particle_tool
