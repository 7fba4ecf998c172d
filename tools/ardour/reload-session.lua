-- load a session with ZEFT on a track, render a second through it, save, reload, render again
local dir, name = arg[1], arg[2]
for round = 1, 2 do
  local s = load_session (dir, name)
  assert (s, "cannot load")
  local n = 0
  for r in Session:get_routes ():iter () do
    local p = r:nth_plugin (0)
    if not p:isnil () and p:display_name () == "ZEFT" then n = n + 1 print ("round", round, "latency", p:to_insert ():signal_latency ()) end
  end
  assert (n == 1, "ZEFT not in the session")
  Session:request_roll (ARDOUR.TransportRequestSource.TRS_UI)
  sleep (1)
  Session:request_stop (false, false, ARDOUR.TransportRequestSource.TRS_UI)
  sleep (0.2)
  Session:save_state ("", false, false, false, false, false)
  close_session ()
end
print ("done")
