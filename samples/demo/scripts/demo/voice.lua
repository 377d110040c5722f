-- Voice chat: logs in, records a short message, uploads it, fetches it back
-- and plays it, each step started by the previous step's event. Against
-- kiln-host's stand-in voice service (see --voice-script) the whole round
-- takes about a second; the game's sounds are held while recording and
-- playing and given back afterwards.
local tool = KilnYVTool:getInstance()
local recording = "voice/demo.amr"

local steps = {
  login = function(data)
    if data:find("^login succeed") then tool:startRecord(recording, 1, "demo") end
  end,
  startRecord = function() tool:stopRecord() end,
  stopRecord = function() tool:upLoadFile(recording, "demo-1") end,
  upLoadFile = function(data)
    local result, _, url = data:match("^(-?%d+)#(.-)#(.-)#%d+$")
    if result == "0" then tool:downLoadFile(url, "voice/demo-copy.amr", "demo-1") end
  end,
  downLoadFile = function(data)
    local result, _, file = data:match("^(-?%d+)#(.-)#(.-)#%d+$")
    if result == "0" then tool:playRecord("", file, "demo") end
  end,
  finishPlay = function() print("demo: voice message sent, fetched and played") end,
}

tool:setVolumn(70)
tool:setCallback(function(event, data)
  print(string.format("demo: voice %s %s (sounds %s)", event, data,
    AudioEngine.isEnabled() and "on" or "held"))
  local step = steps[event]
  if step then step(data) end
end)
tool:cpLogin("demo-player", "10001")
