#include "resource/ResService.h"

namespace kiln {
namespace {
ResService* g_service = nullptr;
}

ResService* ResService::getInstance() {
  if (!g_service) g_service = new ResService;
  return g_service;
}

void ResService::destroyInstance() {
  delete g_service;
  g_service = nullptr;
}

bool ResService::OpenAssetsPak(const std::string&) { return false; }

}  // namespace kiln
