#include "app/SystemServices.h"

#include <cstdlib>
#include <memory>

#include "csprite/ResCspriteManager.h"
#include "csprite/TexDecoder.h"
#include "engine/app/Director.h"
#include "engine/app/Scheduler.h"
#include "engine/io/FileUtils.h"
#include "mesh/MeshManager.h"
#include "mesh/Skeleton3DManager.h"
#include "particle_system/ParticleDataManager.h"
#include "renderer/ThreadedRenderer.h"
#include "resource/CompressedData.h"
#include "resource/ResService.h"
#include "resource/ResourceRegistries.h"
#include "ui/UIBindings.h"

namespace kiln {

// Services join these as they are built: the resource service, the texture
// decoder, then the sprite, skeleton and mesh registries. Per-frame updates
// at the system priority run in the order they are scheduled here.
void SystemServices::onDirectorInit() {
  // The render thread starts when the view is set and quits at the purge.
  Director::getInstance()->setRenderer(std::make_unique<ThreadedRenderer>());
  // The file utilities may have been made afresh since the engine hooks
  // went in; the service's hooks belong on the current ones.
  installFileHooks();
  installUIHooks();
  ResService* service = ResService::getInstance();
  Director::getInstance()->getScheduler()->scheduleUpdate(service, Scheduler::PRIORITY_SYSTEM, false,
                                                          [service](float dt) { service->update(dt); });
  TexDecoder* decoder = TexDecoder::sharedTexDecoder();
  Director::getInstance()->getScheduler()->scheduleUpdate(decoder, Scheduler::PRIORITY_SYSTEM, false,
                                                          [decoder](float dt) { decoder->update(dt); });
  // The registries, updated in this order after the two: the sprite
  // registry first, then the skeleton and mesh registries.
  ResourceRegistries::hold(ResCspriteManager::getInstance());
  ResourceRegistries::hold(Skeleton3DManager::getInstance());
  ResourceRegistries::hold(MeshManager::getInstance());
}

void SystemServices::onViewSet() {
  ResService::getInstance()->Start();
  TexDecoder::sharedTexDecoder()->Start();
}

void SystemServices::onDirectorPurge() {
  // Particle templates first: their renderers hold resources of the registries.
  PurgeParticleDataMgr();
  // The registries go first: their objects abort their decodes and their
  // requests through the decoder and the service while they are destroyed.
  ResourceRegistries::releaseAll();
  Skeleton3DManager::destroyInstance();
  MeshManager::destroyInstance();
  ResCspriteManager::destroyInstance();
  // Pending decodes are dropped with the decoder; their resources abort
  // through it first.
  if (TexDecoder::hasInstance()) {
    TexDecoder* decoder = TexDecoder::sharedTexDecoder();
    Director::getInstance()->getScheduler()->unscheduleUpdate(decoder);
    decoder->Stop();
    TexDecoder::destroyInstance();
  }
  // The service lives with the director; it goes last.
  if (ResService::hasInstance()) {
    Director::getInstance()->getScheduler()->unscheduleUpdate(ResService::getInstance());
    ResService::getInstance()->Stop();
    ResService::destroyInstance();
  }
}

void SystemServices::recycleCache() { ResourceRegistries::RecycleRes(); }

void SystemServices::installFileHooks() {
  FileUtils* files = FileUtils::getInstance();
  // Whole-file reads resolve through the service's lookup order; without a
  // service (before the director exists) the engine reads the disk.
  files->setReadHook([](const std::string& name, Data& out) {
    if (!ResService::hasInstance()) {
      out = FileUtils::getInstance()->getDataFromDisk(name);
      return !out.isNull();
    }
    uint32_t size = 0;
    uint8_t* bytes = ResService::getInstance()->getFileDataFromFileSytem(name, &size, false);
    if (!bytes) return false;
    out.copy(bytes, size);
    std::free(bytes);
    return true;
  });
  files->setExistHook([](const std::string& name) {
    if (!ResService::hasInstance()) return false;
    ResService* service = ResService::getInstance();
    return service->isFileExistInData(name) || service->isFileInPatchs(name);
  });
  // Every raw whole-file read from disk unwraps compressed data files.
  files->setRawFilter(&unwrapRawFile);
}

}  // namespace kiln
