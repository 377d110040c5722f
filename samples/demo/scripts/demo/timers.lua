-- Timer quests in the sample game: one quest of each kind on one TimerQuest,
-- which the frame's Update drives with the time since start.
local timers = {}

local quests
local ticks = 0

function timers.start()
  quests = TimerQuest:new()
  quests:AddDelayQuest(function()
    print("demo: timers: the 0.5 s delay quest ran once")
  end, 0.5)

  local runs = 0
  quests:AddRunTimesQuest(function()
    runs = runs + 1
    print(string.format("demo: timers: run-times quest, run %d of 3", runs))
  end, 0.25, 3)

  local period
  period = quests:AddPeriodQuest(function()
    ticks = ticks + 1
    print(string.format("demo: timers: period quest tick %d", ticks))
    if ticks == 3 then
      quests:CancelQuest(period)
      print("demo: timers: period quest cancelled after 3 ticks")
    end
  end, 1, -1)
  print(string.format("demo: timers: added a delay, a run-times and a period quest (period id %d)", period))
end

function timers.update(now)
  if quests then quests:Update(now, 0) end
end

function timers.stop()
  if quests then
    quests:Stop()
    print("demo: timers: stopped")
  end
end

return timers
