/*
 * Checks particle scripts and rewrites them in the form the engine saves. Both entry points load a
 * file through parse, which registers it as a template of the shared manager under its path and
 * gathers warnings in a Collector. They use the returned system, then destroy the template, so the
 * pointer must not be used after that. Messages go to the caller's stream, and 1 is returned on
 * failure.
 */
#include "ParticleCheck.h"

#include <fstream>
#include <iterator>
#include <ostream>
#include <sstream>

#include "particle_system/MyParticleSystem.h"
#include "particle_system/ParticleDataManager.h"
#include "particle_system/ParticleDiagnostics.h"
#include "particle_system/ParticleSystemReader.h"

namespace kiln::particle_tool {
namespace {

struct Collector : ParticleDiagnostics {
  std::vector<std::string> warnings;
  void warn(const std::string& message) override { warnings.push_back(message); }
};

bool readWhole(const std::string& path, std::string& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

// Parses `path` as a fresh template; null after printing why.
MyParticleSystem* parse(const std::string& path, Collector& collector, std::ostream& out) {
  std::string bytes;
  if (!readWhole(path, bytes)) {
    out << path << ": cannot read the file\n";
    return nullptr;
  }
  ParticleDataManager* manager = SharedParticleDataMgr();
  // Clears the path first, so a file named twice is parsed again.
  manager->DestoryTemplate(path.c_str());
  ParticleDiagnostics* previous = ParticleDiagnostics::install(&collector);
  MyParticleSystem* system = manager->GetReader().ParseBuffer(bytes.data(), bytes.size(), path.c_str());
  // Restored before any return, because the collector lives on the caller's stack and must not
  // stay installed.
  ParticleDiagnostics::install(previous);
  if (!system) {
    const std::string& why = manager->GetReader().lastError();
    // The reader's own message wins; without one, zero bytes give "empty file" and anything else
    // "no root element".
    out << path << ": parse error: " << (why.empty() ? (bytes.empty() ? "empty file" : "no root element") : why)
        << "\n";
  }
  return system;
}

std::string listOf(MyParticleSystem& system, const char* key) {
  char buffer[4096];
  // Terminated up front, so an attribute that writes nothing reads as empty and prints "-".
  buffer[0] = '\0';
  system.GetAttribute(key, buffer, sizeof buffer);
  return buffer[0] ? buffer : "-";
}

}  // namespace

// Goes on after a bad file, so one run reports them all; warnings change the status only when
// strict is set.
int checkFiles(const std::vector<std::string>& files, bool strict, std::ostream& out) {
  int status = 0;
  for (const std::string& path : files) {
    Collector collector;
    MyParticleSystem* system = parse(path, collector, out);
    for (const std::string& w : collector.warnings) out << path << ": warning: " << w << "\n";
    if (!system) {
      status = 1;
      continue;
    }
    if (strict && !collector.warnings.empty()) status = 1;
    out << path << ": " << system->GetNumTechniques() << " technique(s): " << listOf(*system, "tech_name_list")
        << "\n";
    out << path << ": textures: " << listOf(*system, "texture_list") << "\n";
    out << path << ": meshes: " << listOf(*system, "mesh_list") << "\n";
    out << path << ": child effects: " << listOf(*system, "emitted_ps_list") << "\n";
    SharedParticleDataMgr()->DestoryTemplate(path.c_str());
  }
  return status;
}

int formatFile(const std::string& input, const std::string& output, std::ostream& out) {
  Collector collector;
  MyParticleSystem* system = parse(input, collector, out);
  if (!system) return 1;
  // An empty output means the input is rewritten in place; parse has already read it whole.
  const std::string target = output.empty() ? input : output;
  const bool saved = ParticleSystemReader::SaveScript(*system, target.c_str());
  SharedParticleDataMgr()->DestoryTemplate(input.c_str());
  if (!saved) {
    out << target << ": cannot write the file\n";
    return 1;
  }
  return 0;
}

}  // namespace kiln::particle_tool
