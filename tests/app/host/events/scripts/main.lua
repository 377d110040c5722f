-- Records the order of the lifecycle calls and checks it when the engine stops.
local log = {}
local background = false
local function note(s) log[#log + 1] = s; print("event: " .. s) end

function Start() note("Start") end
function Update(now, dt)
  if background then error("Update ran in the background") end
  note("Update")
end
function Deactive() background = true; note("Deactive") end
function BeforeActive() background = false; note("BeforeActive") end
function OnNetworkChange(kind) note("OnNetworkChange " .. kind) end
function OnBatteryChange(level) note(string.format("OnBatteryChange %.2f", level)) end
function Stop()
  note("Stop")
  print("sequence: " .. table.concat(log, ","))
end
