function Start() error("broken on purpose") end
function Update() end
