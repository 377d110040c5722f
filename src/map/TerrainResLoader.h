#pragma once
// One terrain load in flight: the main file and an optional block file
// (the zone planes alone) read through the resource service, parsed whole,
// then delivered to the target in order. The callback's finish comes once
// no request is pending, also when a file is missing or rejected.
//
// Lifetime: the owner ends a loader with destroy(), never delete: a loader
// destroyed inside its own completion (a finish handler that starts another
// map) is deleted after the service's last call on it. The service's
// Free() calls do nothing else.
#include <cstdint>
#include <string>
#include <vector>

#include "resource/IResourceLoadListner.h"

namespace kiln {

class ITerrianLoadCallBack;
class ResService;
class TerrainLoadTarget;

class TerrainResLoader final : public IResourceLoadListner {
 public:
  TerrainResLoader(TerrainLoadTarget* target, ResService* service);
  // Cancels, frees the callback, and deletes the loader now or after the
  // service's last call on it.
  static void destroy(TerrainResLoader* loader);

  // Cancels what is in flight, frees the previous callback, keeps this one
  // and asks for `path` (key hashString(path, 0)); returns the request id.
  uint32_t asyncLoad(const std::string& path, ITerrianLoadCallBack* callback);
  // The same, then a request for the block file.
  uint32_t asyncLoad(const std::string& path, ITerrianLoadCallBack* callback, const std::string& blockPath);

  void OperationCompleted(uint32_t requestId, ResLoadInfo& info) override;
  void Free() override;

  // Aborts whichever request is pending and forgets its id.
  void CancelAsyncLoad();
  // Cancels and frees the callback.
  void Stop();

  // Parses a whole terrain file and delivers it to `target`; false (after a
  // log line naming `path`) when the file is rejected. The zone grid's size
  // comes back in cols and rows. Used by the loader and by kiln-terrain.
  static bool installTerrainFile(TerrainLoadTarget& target, const uint8_t* data, uint32_t size,
                                 const std::string& path, int32_t& cols, int32_t& rows);
  // A block file's planes for that grid; false after a log line.
  static bool installBlockFile(TerrainLoadTarget& target, const uint8_t* data, uint32_t size, const std::string& path,
                               int32_t cols, int32_t rows);

  bool isPending() const { return mainId_ != 0 || blockId_ != 0; }
  uint32_t mainRequestId() const { return mainId_; }
  uint32_t blockRequestId() const { return blockId_; }
  int32_t zoneCols() const { return cols_; }
  int32_t zoneRows() const { return rows_; }

 private:
  enum class MainState { Idle, Pending, Installed, Failed };
  ~TerrainResLoader() override;

  void handleMain(ResLoadInfo& info);
  void handleBlock(ResLoadInfo& info);
  void applyBlock(const uint8_t* data, uint32_t size);
  void finishIfDone();
  void freeCallback();

  TerrainLoadTarget* target_;
  ResService* service_;
  ITerrianLoadCallBack* callback_ = nullptr;
  std::string mainPath_, blockPath_;
  uint32_t mainId_ = 0, mainKey_ = 0;
  uint32_t blockId_ = 0, blockKey_ = 0;
  int32_t cols_ = 0, rows_ = 0;
  MainState mainState_ = MainState::Idle;
  bool blockHeld_ = false;  // the block file came before the main file
  std::vector<uint8_t> heldBlock_;
  uint32_t outstandingFrees_ = 0;  // requests the service has not freed us for yet
  bool deleteRequested_ = false;
};

}  // namespace kiln
