-- Scripts that never return; KILN_LOOP_AT says where the loop is.
local where = os.getenv("KILN_LOOP_AT") or ""
local frames = 0

local function spin()
  print("looping in " .. where)
  local n = 0
  while true do n = n + 1 end
end

function Start()
  print("Start")
  if where == "start" then spin() end
end

function Update()
  frames = frames + 1
  print("frame " .. frames)
  if frames == 3 and where == "update" then spin() end
  if frames == 3 and where == "pcall" then
    print("looping in pcall")
    -- Swallows every error it can.
    while true do pcall(function() while true do end end) end
  end
  if frames <= 2 and where == "timeout" then spin() end
end

function Stop()
  print("Stop")
  if where == "stop" then spin() end
end

if where == "top" then spin() end
