function Start() print("Start") end
function Update(now, dt) print(string.format("Update %.3f %.3f", now, dt)) end
