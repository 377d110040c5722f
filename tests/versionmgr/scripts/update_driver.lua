-- Drives a whole pack-level hot update through the VersionManager script
-- methods and records what the scripts see. Used by the update tests both in
-- process (EngineFixture) and in kiln-host child processes.
--
--   local U = require("update_driver")
--   U.start{ url = "http://127.0.0.1:PORT/", list = "version.json", retries = 0 }
--
-- The packs are fetched relative to the resource service's remote base:
-- `base`, or `url` when no base is given.
--
-- U.lines: one line per event that is not progress:
--   "event CODE OK DONE PROGRESS KIND CANCELLED"
-- U.version: the 12 values of the version result; U.finished, U.failed;
-- U.downloadProgress / U.applyProgress: how many progress events arrived,
-- U.progressInRange: every progress value was within [0, 1].
local U = {}

U.lines = {}
U.finished = false
U.failed = false
U.downloadProgress = 0
U.applyProgress = 0
U.progressInRange = true
U.retries = 0

local vm
local options
local job = 0
local jobCount = 0

local function say(text)
  print("update: " .. text)
  U.lines[#U.lines + 1] = text
end

local function finish(failed)
  U.finished = true
  U.failed = failed
  print("update: finished " .. (failed and "failed" or "ok"))
  if options.onFinish then options.onFinish(U) end
end

function U.onVersion(...)
  U.version = { ... }
  local result, count = U.version[1], U.version[2]
  jobCount = count
  say(string.format("version %d %d %d %d", result, count, U.version[3], U.version[4]))
  if result == 1 then
    job = 1
    if not vm:LoadNextDiffPatch(job) then
      say("job 1 did not start")
      finish(true)
    end
  else
    finish(result < 0)
  end
end

function U.onEvent(code, ok, done, progress, speed, kind, cancelled)
  if progress < 0 or progress > 1 then U.progressInRange = false end
  if code == 1 and ok and not done then
    U.downloadProgress = U.downloadProgress + 1
    return
  end
  if code == 3 and ok and progress < 1 then
    U.applyProgress = U.applyProgress + 1
    return
  end
  say(string.format("event %d %s %s %g %d %s", code, tostring(ok), tostring(done), progress, kind,
                    tostring(cancelled)))
  if options.onEvent then options.onEvent(code, ok, done, progress, speed, kind, cancelled) end
  if code == 1 and not ok then
    if U.retries < (options.retries or 0) then
      U.retries = U.retries + 1
      if not vm:LoadNextDiffPatch(job) then
        say("retry did not start")
        finish(true)
      end
    else
      finish(true)
    end
  elseif code == 3 then
    if not ok then
      finish(true)
    elseif job < jobCount then
      job = job + 1
      if not vm:LoadNextDiffPatch(job) then
        say("job " .. job .. " did not start")
        finish(true)
      end
    else
      finish(false)
    end
  end
end

function U.start(opts)
  options = opts
  ResService:getInstance():SetRemoteUrlPath(opts.base or opts.url)
  vm = VersionManager:getInstance()
  vm:InitLocalFiles()
  vm:SetUpdateCallBack(U.onEvent)
  if opts.progress == false then vm:setIsCallbackProgress(false) end
  vm:InitDB()
  vm:GetVersionInfo(U.onVersion, opts.url .. (opts.list or "version.json"))
end

return U
