-- The sample of a game that updates at start: used by the update tests in
-- child processes. KILN_UPDATE_URL names the site; after the update the
-- files named in KILN_UPDATE_PRINT (comma-separated) are printed as the game
-- reads them, and the run ends.
local U = require("update_driver")

function Start()
  U.start{
    url = os.getenv("KILN_UPDATE_URL"),
    retries = tonumber(os.getenv("KILN_UPDATE_RETRIES") or "0"),
    onFinish = function()
      for name in string.gmatch(os.getenv("KILN_UPDATE_PRINT") or "", "[^,]+") do
        print("update: file " .. name .. " = " .. FileUtils:getInstance():getStringFromFile(name))
      end
      Director:getInstance():quit()
    end,
  }
end

function Update() end
function Stop() end
