-- The network demo. When the host names a game server in KILN_GAME_SERVER
-- ("host:port", as ./run.sh does with tools/game-server), it logs in, sends a
-- message built with "WriteFMT", prints the decoded replies (plain and
-- compressed), disconnects and ends the run. Without a server it does nothing.
local M = {}

local host, port = string.match(os.getenv("KILN_GAME_SERVER") or "", "^(.*):(%d+)$")
local mgr
local step = "idle"
local deadline

local function say(text)
  print("demo.net: " .. text)
end

local function finish(text)
  say(text)
  step = "done"
  Director:getInstance():quit()
end

local function sendLogin(command)
  UserMsgAdapter.WriteBegin(command)
  UserMsgAdapter.WriteFMT("HsiL", 7, "demo-player", -1234, 2 ^ 40)
  return UserMsgAdapter.Send(1)
end

function OnNetAsyncConnected(ok)
  if not ok then
    finish("could not connect to " .. host .. ":" .. port)
    return
  end
  say("connected to " .. host .. ":" .. port)
  step = "greeting"
end

function OnNetRecv(command)
  if command == 100 then
    say("server says " .. UserMsgAdapter.ReadFMT("s"))
    say("sending a login message (command 1): " .. tostring(sendLogin(1)))
    step = "reply"
  elseif command == 1 or command == 2 then
    local kind, name, code, big = UserMsgAdapter.ReadFMT("HsiL")
    say(string.format("reply %d%s: kind %d name %s code %d big %.0f", command,
                      command == 2 and " (compressed)" or "", kind, name, code, big))
    if command == 1 then
      say("asking for the same reply compressed (command 2): " .. tostring(sendLogin(2)))
    else
      step = "closing"
      mgr:disconnect()
    end
  end
end

function OnNetDisconnect()
  finish("disconnected")
end

function M.start()
  if not host then return end
  mgr = NetManager:getInstance()
  say("connecting to " .. host .. ":" .. port)
  mgr:connect(host, tonumber(port), 3000)
  step = "connecting"
end

function M.update(now)
  if not mgr or step == "done" then return end
  deadline = deadline or now + 10
  mgr:update()
  if step ~= "done" and now > deadline then finish("gave up waiting (" .. step .. ")") end
end

return M
