-- Prints what the "Application" table answers, for the device-file test.
local A = Application
local function show(name, value) print("app: " .. name .. "=" .. tostring(value)) end

function Start()
  show("getDeviceID", A.getDeviceID())
  show("getMacAddress", A:getMacAddress())
  show("GetAppVersionName", A.GetAppVersionName())
  show("getAppVersionCode", A.getAppVersionCode())
  show("getVersionName", A.getVersionName())
  show("getVersionCode", A.getVersionCode())
  show("getTargetPlatform", A.getTargetPlatform())
  show("getNetworkType", A.getNetworkType())
  show("getTotalMemory", A.getTotalMemory())
  show("getAvailableExternalMemorySize", A.getAvailableExternalMemorySize())
  show("getObbPath", A.getObbPath())
  show("getCurrentLanguage", A.getCurrentLanguage())
  show("getClipboardText", A.getClipboardText())
  A.setClipboardText("h\195\169llo \240\159\152\128")
  show("clipboardAfterSet", A:getClipboardText())
  A.jumpToURL("https://example.invalid/page")
  A:InstallPackage("/sdcard/update.apk")
end

function OnNetworkChange(kind) print("app: OnNetworkChange " .. kind) end
function Update() end
function Stop() print("app: Stop") end
