-- Network scenarios against tools/game-server, run by kiln-host for one worker
-- type (KILN_NET_TYPE: 1 = Network0, 2 = Network2, 3 = Network1). The server
-- address comes from KILN_GAME_SERVER, an address that never accepts from
-- KILN_GAME_SERVER_SILENT. Prints "net-scenarios: PASS" when every scenario held.

local workerType = tonumber(os.getenv("KILN_NET_TYPE") or "1")
local function splitAddress(text)
  local host, port = string.match(text or "", "^(.*):(%d+)$")
  return host, tonumber(port)
end
local host, port = splitAddress(os.getenv("KILN_GAME_SERVER"))
local silentHost, silentPort = splitAddress(os.getenv("KILN_GAME_SERVER_SILENT"))

local mgr
local events = {}       -- every network event, in order
-- command -> function reading the payload inside "OnNetRecv"
local readers = {[100] = function() return UserMsgAdapter.ReadFMT("s") end}
local updates = 0
local perUpdate = {}    -- packets delivered by each update that delivered any
local finished = false

function OnNetAsyncConnected(ok, a, b)
  events[#events + 1] = {kind = "connect", ok = ok, a = a, b = b}
  if onConnectHook then onConnectHook(ok) end
end

function OnNetDisconnect(a)
  events[#events + 1] = {kind = "disconnect", a = a}
end

function OnNetRecv(cmd, a)
  local ev = {kind = "recv", cmd = cmd, a = a, update = updates}
  local reader = readers[cmd]
  if reader then ev.values = {reader()} end
  events[#events + 1] = ev
end

local function fail(text)
  error("FAIL: " .. text, 0)
end

local function check(cond, text)
  if not cond then fail(text) end
end

local clock = 0  -- seconds since start, from "Update"

-- Waits (one frame per yield, at most `seconds`) for the first event
-- matching `pred`, and removes it.
local function take(pred, seconds, what)
  local deadline = clock + seconds
  repeat
    for i, ev in ipairs(events) do
      if pred(ev) then
        table.remove(events, i)
        return ev
      end
    end
    coroutine.yield()
  until clock > deadline
  fail("timed out waiting for " .. what)
end

local function wait(seconds)
  local deadline = clock + seconds
  repeat coroutine.yield() until clock > deadline
end

local function count(kind)
  local n = 0
  for _, ev in ipairs(events) do
    if ev.kind == kind then n = n + 1 end
  end
  return n
end

local function isConnect(ev) return ev.kind == "connect" end
local function isDisconnect(ev) return ev.kind == "disconnect" end
local function isRecv(cmd) return function(ev) return ev.kind == "recv" and ev.cmd == cmd end end

local function send(cmd, fmt, ...)
  check(UserMsgAdapter.WriteBegin(cmd) == true, "WriteBegin " .. cmd)
  if fmt then check(UserMsgAdapter.WriteFMT(fmt, ...) == true, "WriteFMT " .. fmt) end
  check(UserMsgAdapter.Send(1) == true, "Send " .. cmd)
end

local function connectAndGreet()
  check(mgr:connect(host, port, 3000) == true, "connect accepted")
  local ev = take(isConnect, 5, "OnNetAsyncConnected")
  check(ev.ok == true and ev.a == 1 and ev.b == 1, "OnNetAsyncConnected(true, 1, 1)")
  local greet = take(isRecv(100), 5, "greeting")
  check(greet.values[1] == "welcome", "greeting text")
end

local scenarios = {}

scenarios[#scenarios + 1] = {"connect, a second connect under way is refused", function()
  check(mgr:connect(host, port, 3000) == true, "first connect")
  check(mgr:connect(host, port, 3000) == false, "second connect while the first is under way")
  local ev = take(isConnect, 5, "OnNetAsyncConnected")
  check(ev.ok == true and ev.a == 1 and ev.b == 1, "OnNetAsyncConnected(true, 1, 1)")
  -- The server greets on accept: the greeting must come after the connect event.
  local greet = take(isRecv(100), 5, "greeting")
  check(greet.values[1] == "welcome", "greeting text")
  check(mgr:connect(host, port, 3000) == false, "connect while connected")
end}

scenarios[#scenarios + 1] = {"the 14-byte example arrives byte-exact", function()
  readers[9] = function() return UserMsgAdapter.ReadFMT("s") end
  send(513, "hIs", -2, 300, "ab")
  local ev = take(isRecv(9), 5, "server's record of the frame")
  check(ev.values[1] == "000E0201FFFE0000012C00026162", "frame at the server: " .. tostring(ev.values[1]))
end}

local echoFormat = "cChHiIflLsb"
local function echoValues()
  return -5, 250, -1234, 60000, -100000, 4000000000, 1.5, -2, 2 ^ 53, "hello", Data:new("avatar-bytes")
end
local function checkEcho(values, what)
  local want = {echoValues()}
  check(#values == #want, what .. ": value count " .. #values)
  for i = 1, #want - 1 do
    check(values[i] == want[i], what .. ": field " .. i .. " is " .. tostring(values[i]))
  end
  check(values[#want] ~= nil and values[#want]:getBytes() == "avatar-bytes", what .. ": data field")
end

scenarios[#scenarios + 1] = {"uncompressed payload read with ReadFMT", function()
  readers[1] = function() return UserMsgAdapter.ReadFMT(echoFormat) end
  send(1, echoFormat, echoValues())
  checkEcho(take(isRecv(1), 5, "echo").values, "echo")
  -- The message is gone once "OnNetRecv" returned.
  check(UserMsgAdapter.ReadFMT("h") == nil, "ReadFMT outside OnNetRecv reads nothing")
end}

scenarios[#scenarios + 1] = {"compressed payload inflated and read", function()
  readers[2] = function() return UserMsgAdapter.ReadFMT(echoFormat) end
  send(2, echoFormat, echoValues())
  checkEcho(take(isRecv(2), 5, "compressed echo").values, "compressed echo")
end}

scenarios[#scenarios + 1] = {"a burst of 120 packets is delivered 50/50/20", function()
  readers[3] = function() return UserMsgAdapter.ReadFMT("I") end
  perUpdate = {}
  send(3, "H", 120)
  for i = 0, 119 do
    local ev = take(isRecv(3), 5, "burst packet " .. i)
    check(ev.values[1] == i, "burst packet order at " .. i)
  end
  check(#perUpdate == 3 and perUpdate[1] == 50 and perUpdate[2] == 50 and perUpdate[3] == 20,
        "per-update counts " .. table.concat(perUpdate, ","))
end}

scenarios[#scenarios + 1] = {"a corrupt compressed payload is dropped, the connection stays", function()
  readers[41] = function() return UserMsgAdapter.ReadFMT("s") end
  send(4)
  local ev = take(isRecv(41), 5, "packet after the corrupt one")
  check(ev.values[1] == "after-corrupt", "packet after the corrupt one")
  check(count("recv") == 0, "no delivery of the corrupt packet")
  check(count("disconnect") == 0, "no disconnect")
  send(1, "h", 7)
  readers[1] = function() return UserMsgAdapter.ReadFMT("h") end
  check(take(isRecv(1), 5, "echo after the corrupt packet").values[1] == 7, "still connected")
end}

scenarios[#scenarios + 1] = {"server close gives exactly one OnNetDisconnect", function()
  send(5)
  local ev = take(isDisconnect, 5, "OnNetDisconnect")
  check(ev.a == 1, "OnNetDisconnect(1)")
  wait(0.2)
  check(count("disconnect") == 0, "a second OnNetDisconnect")
  check(UserMsgAdapter.WriteBegin(1) and UserMsgAdapter.Send(1) == false, "Send without a connection fails")
end}

scenarios[#scenarios + 1] = {"a length field below 7 closes the connection once", function()
  connectAndGreet()
  send(6)
  take(isDisconnect, 5, "OnNetDisconnect after the bad frame")
  wait(0.1)
  check(count("disconnect") == 0 and count("recv") == 0, "nothing after the bad frame")
end}

scenarios[#scenarios + 1] = {"connect inside OnNetAsyncConnected is refused", function()
  local inner
  onConnectHook = function(ok)
    if ok then inner = mgr:connect(host, port, 3000) end
  end
  check(mgr:connect(host, port, 3000) == true, "connect")
  local ev = take(isConnect, 5, "OnNetAsyncConnected")
  onConnectHook = nil
  check(ev.ok == true, "connected")
  check(inner == false, "connect from inside the handler: " .. tostring(inner))
  take(isRecv(100), 5, "greeting")
  mgr:disconnect()
  take(isDisconnect, 5, "OnNetDisconnect after disconnect")
  wait(0.1)
  check(count("disconnect") == 0, "a second OnNetDisconnect")
end}

scenarios[#scenarios + 1] = {"a connect time-out gives OnNetAsyncConnected(false) and no disconnect", function()
  check(mgr:connect(silentHost, silentPort, 700) == true, "connect to the silent server")
  check(mgr:connect(silentHost, silentPort, 700) == false, "second connect while the first is under way")
  local ev = take(isConnect, 5, "OnNetAsyncConnected after the time limit")
  check(ev.ok == false and ev.a == 1 and ev.b == 1, "OnNetAsyncConnected(false, 1, 1)")
  wait(0.2)
  check(count("disconnect") == 0, "no OnNetDisconnect after a failed connect")
end}

local runner = coroutine.create(function()
  check(host and port and silentHost and silentPort, "KILN_GAME_SERVER and KILN_GAME_SERVER_SILENT are set")
  mgr = NetManager:getInstance(workerType)
  check(mgr ~= nil, "NetManager:getInstance")
  check(NetManager:getInstance(1) == mgr, "the first getInstance decides")
  coroutine.yield()
  for i, s in ipairs(scenarios) do
    print(string.format("net-scenarios: [%d] %s", i, s[1]))
    s[2]()
    if #events > 0 then
      fail(s[1] .. ": unexpected events left: " .. #events .. ", the first " .. events[1].kind .. " " ..
           tostring(events[1].cmd))
    end
  end
end)

function Stop()
end

function Start()
  print("net-scenarios: worker type " .. workerType)
end

function Update(now, dt)
  clock = now
  if finished then return end
  if mgr then
    local before = #events
    local recvBefore = count("recv")
    updates = updates + 1
    mgr:update()
    local delivered = count("recv") - recvBefore
    if delivered > 0 then perUpdate[#perUpdate + 1] = delivered end
  end
  local ok, err = coroutine.resume(runner)
  if not ok then
    finished = true
    print("net-scenarios: " .. tostring(err))
    Director:getInstance():quit()
  elseif coroutine.status(runner) == "dead" then
    finished = true
    print("net-scenarios: PASS type " .. workerType)
    Director:getInstance():quit()
  end
end
