#pragma once
// The numbers of the voice service's wire: modules, commands the kit sends
// and the notifications the service answers with. The field names of each
// notification's packet are listed beside its number.
#include <cstdint>

namespace YVSDK {

constexpr uint32_t kModuleLogin = 1;
constexpr uint32_t kModuleTool = 9;

// Commands (kit -> library).
constexpr uint32_t kCmdLogin = 0x11002;        // text packet {"nickname":..,"uid":..}
constexpr uint32_t kCmdLogout = 0x11004;       // {}
constexpr uint32_t kCmdSetRecord = 0x19014;    // {seconds, flag}
constexpr uint32_t kCmdStartRecord = 0x19000;  // {path, mode, extra}
constexpr uint32_t kCmdStopRecord = 0x19001;   // {}
constexpr uint32_t kCmdPlayRecord = 0x19003;   // {url, path, extra}
constexpr uint32_t kCmdStopPlay = 0x19005;     // {}
constexpr uint32_t kCmdUpLoadFile = 0x19010;   // {path, fileId}
constexpr uint32_t kCmdDownLoadFile = 0x19012; // {url, path, fileId}

// Notifications (library -> kit).
constexpr uint32_t kNotifyLogin = 0x11003;        // result (int), msg, userid
constexpr uint32_t kNotifyReconnect = 0x11013;    // userid (unsigned)
constexpr uint32_t kNotifyRecordStop = 0x19002;   // time (unsigned), path, ext
constexpr uint32_t kNotifyFinishPlay = 0x19004;   // result (int), describe, ext
constexpr uint32_t kNotifyUpLoad = 0x19011;       // result (int), msg, fileurl, percent (unsigned)
constexpr uint32_t kNotifyDownLoad = 0x19013;     // result (int), msg, filename, percent (unsigned)
constexpr uint32_t kNotifyRecordVoice = 0x19015;  // text
constexpr uint32_t kNotifyRecognition = 0x19009;  // result (int), msg, text

// The module a command belongs to (0 for an unknown command).
constexpr uint32_t moduleOfCommand(uint32_t command) {
  switch (command) {
    case kCmdLogin:
    case kCmdLogout:
      return kModuleLogin;
    case kCmdSetRecord:
    case kCmdStartRecord:
    case kCmdStopRecord:
    case kCmdPlayRecord:
    case kCmdStopPlay:
    case kCmdUpLoadFile:
    case kCmdDownLoadFile:
      return kModuleTool;
    default:
      return 0;
  }
}

}  // namespace YVSDK
