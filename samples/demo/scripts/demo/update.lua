-- The hot-update demo. When the host names an update site in KILN_UPDATE_URL
-- (as ./run.sh does with tools/update-server), the game checks for new
-- resource packs at start, downloads and applies each one, shows the news
-- text before and after, and ends the run. Without a site it does nothing.
local M = {}

local url = os.getenv("KILN_UPDATE_URL")
local NEWS = "demo/news.txt"
local vm
local job, jobs = 0, 0

local function say(text)
  print("demo.update: " .. text)
end

local function news()
  return FileUtils:getInstance():getStringFromFile(NEWS)
end

local function finish(text)
  say(text)
  say("news after the update: " .. news())
  Director:getInstance():quit()
end

local function nextJob()
  job = job + 1
  if job > jobs then
    finish("all " .. jobs .. " packs applied")
  elseif not vm:LoadNextDiffPatch(job) then
    finish("pack " .. job .. " did not start")
  end
end

-- code, ok, done, progress, speed (KB/s), pack kind, cancelled
local function onEvent(code, ok, done, progress, speed, kind, cancelled)
  if code == 1 and ok and not done then
    return  -- download progress
  elseif code == 1 then
    if ok then
      say(string.format("pack %d/%d downloaded and verified", job, jobs))
    else
      finish(string.format("pack %d/%d failed to download", job, jobs))
    end
  elseif code == 3 and ok and progress < 1 then
    return  -- apply progress
  elseif code == 3 then
    if ok then
      say(string.format("pack %d/%d applied", job, jobs))
      nextJob()
    else
      finish(string.format("pack %d/%d failed to apply", job, jobs))
    end
  end
end

local function onVersion(result, count, version, remoteVersion, _, _, _, _, bytes)
  if result < 0 then
    finish("the update check failed")
  elseif result == 0 then
    finish("no update: at version " .. version)
  else
    say(string.format("update from version %d to %d: %d packs, %d bytes", version, remoteVersion, count, bytes))
    jobs = count
    nextJob()
  end
end

function M.start()
  if not url then return end
  say("news before the update: " .. news())
  ResService:getInstance():SetRemoteUrlPath(url)
  vm = VersionManager:getInstance()
  vm:InitLocalFiles()
  vm:SetUpdateCallBack(onEvent)
  vm:InitDB()
  say("checking " .. url .. "version.json")
  vm:GetVersionInfo(onVersion, "version.json")
end

return M
