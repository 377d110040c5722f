-- Voice bridge scenarios, chosen by VOICE_SCENARIO; every line this prints
-- starts with "voice: " and the scenario ends with "voice: done" and a quit.
local scenario = os.getenv("VOICE_SCENARIO") or "record"
local frame = 0
local now = 0
local tool
local waits = {}   -- {until = seconds, fn = function}

local function say(s) print("voice: " .. s) end

local function audio()
  return string.format("audio enabled=%s music=%s effects=%s", tostring(AudioEngine.isEnabled()),
    tostring(AudioEngine.isBackgroundMusicPaused()), tostring(AudioEngine.areEffectsPaused()))
end

local function done()
  say("done")
  Director:getInstance():quit()
end

local function after(seconds, fn) waits[#waits + 1] = {at = now + seconds, fn = fn} end

-- Every event is printed with its frame and the audio state at that point.
local handlers = {}
local function onEvent(name, data)
  say(string.format("event %s %s | frame %d | %s", name, data, frame, audio()))
  local h = handlers[name]
  if h then h(data) end
end

local function newTool(withCallback)
  tool = KilnYVTool:getInstance()
  if withCallback ~= false then tool:setCallback(onEvent) end
  return tool
end

local scenarios = {}

function scenarios.login()
  newTool()
  handlers.login = function() done() end
  tool:cpLogin(os.getenv("VOICE_NICK") or "hero", os.getenv("VOICE_UID") or "u42")
end

function scenarios.record()
  newTool()
  say("before " .. audio())
  handlers.startRecord = function() tool:stopRecord() end
  handlers.stopRecord = function()
    say("after record " .. audio())
    tool:playRecord("http://voice.invalid/m1", "v/a.amr", "p")
  end
  handlers.playRecord = function() say("during play " .. audio()) end
  handlers.finishPlay = function()
    say("after play " .. audio())
    done()
  end
  tool:startRecord("v/a.amr", 1, "x")
  say("during record " .. audio())
end

function scenarios.muted()
  AudioEngine.setEnabled(false)
  AudioEngine.pauseAllEffects()
  scenarios.record()
end

function scenarios.progress()
  newTool()
  tool:setVolumn(55)
  handlers.recordVoice = function() tool:stopRecord() end
  handlers.stopRecord = function() done() end
  tool:startRecord("v/b.amr", 0, "")
end

function scenarios.together()
  newTool()
  local seen = 0
  local function one()
    seen = seen + 1
    if seen == 2 then done() end
  end
  handlers.upLoadFile = one
  handlers.downLoadFile = one
end

function scenarios.second_start()
  newTool()
  handlers.stopRecord = function()
    say("after " .. audio())
    done()
  end
  tool:startRecord("v/1.amr", 1, "first")
  tool:startRecord("v/2.amr", 1, "second")
  tool:playRecord("http://voice.invalid/m", "", "during")
  say("while recording " .. audio())
  tool:stopRecord()
end

function scenarios.init_fail()
  newTool()
  say("before " .. audio())
  tool:startRecord("v/a.amr", 1, "x")
  say("after start " .. audio())
  tool:playRecord("http://voice.invalid/m", "", "y")
  say("after play " .. audio())
  tool:cpLogin("hero", "u42")
  after(0.2, done)
end

function scenarios.wrong_counts()
  newTool()
  local cases = {
    {"startRecord", function() tool:startRecord("a", 1) end},
    {"playRecord", function() tool:playRecord("a") end},
    {"setVolumn", function() tool:setVolumn() end},
    {"setCallback", function() tool:setCallback(onEvent, 1) end},
    {"cpLogin", function() tool:cpLogin("a", "b", "c") end},
    {"stopRecord", function() tool:stopRecord(1) end},
    {"getInstance", function() KilnYVTool:getInstance(1) end},
  }
  for _, c in ipairs(cases) do
    local ok, err = pcall(c[2])
    say(string.format("%s ok=%s err=[%s]", c[1], tostring(ok), (tostring(err):gsub("\n", "\\n"))))
  end
  -- Wrong types do nothing: no start event, the sounds untouched.
  tool:startRecord({}, 1, "x")
  tool:startRecord("a", "one", "x")
  tool:setCallback("not a function")
  tool:setVolumn(-1)
  say("after wrong types " .. audio())
  after(0.2, done)
end

function scenarios.no_callback()
  newTool(false)
  tool:startRecord("v/a.amr", 1, "x")
  say("during " .. audio())
  tool:stopRecord()
  local function poll()
    if AudioEngine.isEnabled() then
      say("restored " .. audio())
      done()
    else
      after(0.01, poll)
    end
  end
  poll()
end

function scenarios.destroy()
  newTool()
  handlers.startRecord = function()
    tool:destoryInstance()
    say("destroyed in callback " .. audio())
    -- Long enough for the stand-in service to answer under a loaded machine.
    after(1.5, function()
      say("calls on the old handle")
      tool:stopRecord()
      done()
    end)
  end
  tool:startRecord("v/a.amr", 1, "x")
  say("after start returned " .. audio())
end

function Start()
  AudioEngine.playBackgroundMusic("bgm.mp3", true)
  local run = scenarios[scenario]
  if not run then
    say("unknown scenario " .. scenario)
    done()
    return
  end
  run()
end

function Update(t)
  frame = frame + 1
  now = t
  local due = {}
  for i = #waits, 1, -1 do
    if waits[i].at <= now then
      due[#due + 1] = waits[i].fn
      table.remove(waits, i)
    end
  end
  for _, fn in ipairs(due) do fn() end
end

function Stop() say("Stop") end
