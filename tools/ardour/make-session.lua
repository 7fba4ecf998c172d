-- create a session with one stereo track carrying ZEFT, play it, save it
local dir, name, rate = arg[1], arg[2], tonumber (arg[3])
local s = create_session (dir, name, rate)
assert (s, "no session")
local found = false
for p in ARDOUR.LuaAPI.list_plugins ():iter () do
  if p.name == "ZEFT" then print ("plugin", p.name, p.type, p.unique_id) found = true end
end
assert (found, "ZEFT not found")
local tl = Session:new_audio_track (2, 2, nil, 1, "Track", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true)
local track = tl:front ()
local zeft = ARDOUR.LuaAPI.new_plugin (Session, "ZEFT", ARDOUR.PluginType.VST3, "")
assert (not zeft:isnil (), "cannot instantiate ZEFT")
assert (track:add_processor_by_index (zeft, 0, nil, true) == 0)
print ("latency", zeft:to_insert ():signal_latency ())
Session:request_roll (ARDOUR.TransportRequestSource.TRS_UI)
sleep (1)
Session:request_stop (false, false, ARDOUR.TransportRequestSource.TRS_UI)
sleep (0.2)
Session:save_state ("", false, false, false, false, false)
close_session ()
print ("done")
