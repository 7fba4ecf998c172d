-- Two stereo tracks, each with ZEFT (or the plug-in named in TWO_TRACK_PLUGIN, as a VST 3 or, when
-- TWO_TRACK_FORMAT is LV2, as an LV2 plug-in named by its name or URI), exported
-- through Ardour's own export, saved, reloaded and exported again (driven by two-track-export.sh,
-- one step per process):
--   create DIR NAME SAMPLES RATE               two tracks, each with a region of SAMPLES samples
--   insert DIR NAME SPEC1 SPEC2 [OUTDIR]       ZEFT on both tracks, parameters set, [export,] save
--   render DIR NAME OUTDIR RENDER [save]       load, export as RENDER, [save]
-- SPEC is "-" (defaults) or a comma list of Label=normalised value, e.g. "Mix=1" or "Hold=0.5".
-- Lines starting with "RC " are what the shell script reads.
local mode = arg[1]
-- Line by line: a process that aborts must not take the lines it printed last with it.
io.stdout:setvbuf ("line")
local plugin_name = os.getenv ("TWO_TRACK_PLUGIN") or "ZEFT"
local plugin_type = os.getenv ("TWO_TRACK_FORMAT") == "LV2" and ARDOUR.PluginType.LV2 or ARDOUR.PluginType.VST3
local function say (...) print ("RC " .. table.concat ({...}, " ")) end
local function fail (why) say ("ERROR", why) pcall (close_session) os.exit (1) end

-- Ardour frees the session's objects in close_session (); a track or plug-in the script still
-- holds would be destroyed later by Lua's collector, reading freed memory. Dropped first.
local function close ()
  collectgarbage ()
  close_session ()
end

local function tracks (s)
  local list = {}
  for r in s:get_tracks ():iter () do list[#list + 1] = r:to_track () end
  return list
end

local function inputs (proc)
  local plugin = proc:to_insert ():plugin (0)
  local list = {}
  for i = 0, plugin:parameter_count () - 1 do
    local port, ok = plugin:nth_parameter (i, true)
    if ok[2] and plugin:parameter_is_input (port) then
      list[#list + 1] = { index = i, label = plugin:parameter_label (port) }
    end
  end
  return list
end

local function apply (proc, spec)
  if spec == nil or spec == "-" then return end
  local list = inputs (proc)
  for pair in string.gmatch (spec, "[^,]+") do
    local label, value = pair:match ("^(.-)=(.*)$")
    local index = nil
    for _, p in ipairs (list) do
      if string.lower (p.label) == string.lower (label) then index = p.index end
    end
    if index == nil then fail ("no parameter " .. tostring (label)) end
    if not ARDOUR.LuaAPI.set_processor_param (proc, index, tonumber (value)) then fail ("cannot set " .. pair) end
  end
end

local function zeft_on (track)
  local i = 0
  while true do
    local proc = track:nth_plugin (i)
    if proc:isnil () then return nil end
    local insert = proc:to_insert ()
    if not insert:isnil () then
      local info = insert:plugin (0):get_info ()
      if info.type == plugin_type and (info.name == plugin_name or info.unique_id == plugin_name) then return proc end
    end
    i = i + 1
  end
end

-- Whether track k reaches the master bus on channel k alone, as the session was made.
local function routed (s)
  local master = s:master_out ():input ()
  for k, track in ipairs (tracks (s)) do
    for c = 0, 1 do
      if track:output ():audio (c):connected_to (master:audio (c):name ()) ~= (c == k - 1) then return false end
    end
  end
  return true
end

local function length_of (track)
  local n = 0
  for r in track:playlist ():region_list ():iter () do
    n = math.max (n, r:position ():samples () + r:length ():samples ())
  end
  return n
end

local function export (s, outdir, name, samples)
  local e = s:simple_export ()
  e:set_folder (outdir)
  e:set_name (name)
  e:set_range (0, samples)
  -- 32-bit float WAV at the session's rate, no dither: the render can be compared sample by sample.
  if not e:set_preset ("7a3f0c52-1d4e-4b8a-9c61-2e5d0f7b8a01") then fail ("the float WAV export preset is missing") end
  if not e:check_outputs () then fail ("the master bus has no outputs") end
  say ("EXPORT", tostring (e:run_export ()), name)
end

if mode == "create" then
  local dir, name, samples, rate = arg[2], arg[3], tonumber (arg[4]), tonumber (arg[5])
  local s = create_session (dir, name, rate)
  if not s then fail ("create_session failed") end
  for k = 1, 2 do
    local list = s:new_audio_track (2, 2, nil, 1, "Track" .. k, ARDOUR.PresentationInfo.max_order,
                                    ARDOUR.TrackMode.Normal, true, false)
    local track = list:front ()
    track:input ():disconnect_all (nil)
    -- A bounce of the silent track makes a stereo region of the right length; the shell script
    -- then writes the test signal into its two files.
    local region = track:bounce_range (0, samples, ARDOUR.InterThreadInfo (), track:main_outs (), false, "signal" .. k)
    if region:isnil () then fail ("bounce_range failed") end
    -- No fades: every sample of the render must be the input's.
    region:to_audioregion ():set_fade_in_active (false)
    region:to_audioregion ():set_fade_out_active (false)
    s:begin_reversible_command ("add region")
    track:playlist ():add_region (region, Temporal.timepos_t (0), 1, false)
    s:commit_reversible_command (nil)
    for c = 0, region:to_audioregion ():n_channels () - 1 do say ("SOURCE", k, c, region:source (c):name ()) end
  end
  -- Track k reaches the master bus on channel k only, so that each channel of the render is one
  -- track's output alone (track 1's processing of its silent channel would otherwise add its
  -- dither to track 2's). Ardour connects new tracks to the master bus from a thread of its own,
  -- maybe after this has run: routed until three passes a tenth of a second apart change nothing.
  local master = s:master_out ():input ()
  for wait = 1, 50 do
    local connected = true
    for _, track in ipairs (tracks (s)) do
      connected = connected and track:output ():audio (0):connected ()
    end
    if connected then break end
    ARDOUR.LuaAPI.usleep (100000)
  end
  local quiet = 0
  for pass = 1, 100 do
    local changed = false
    for k, track in ipairs (tracks (s)) do
      for c = 0, 1 do
        local port = track:output ():audio (c)
        local target = master:audio (c):name ()
        if c == k - 1 and not port:connected_to (target) then
          port:connect (target)
          changed = true
        elseif c ~= k - 1 and port:connected_to (target) then
          port:disconnect (target)
          changed = true
        end
      end
    end
    quiet = changed and 0 or quiet + 1
    if quiet == 3 then break end
    ARDOUR.LuaAPI.usleep (100000)
  end
  if quiet < 3 then fail ("the tracks' connections to the master bus keep changing") end
  s:save_state ("", false, false, false, false, false)
  close ()
  say ("CREATED")

elseif mode == "insert" then
  -- ZEFT on both tracks of the running session, parameters set; exported at once when OUTDIR is
  -- given (the sequence that meets Ardour's own export fault, see two-track-export.sh), then saved.
  local dir, name, spec1, spec2, outdir = arg[2], arg[3], arg[4], arg[5], arg[6]
  local s = load_session (dir, name)
  if not s then fail ("load_session failed") end
  local list = tracks (s)
  local specs = { spec1, spec2 }
  for k, track in ipairs (list) do
    local proc = ARDOUR.LuaAPI.new_plugin (s, plugin_name, plugin_type, "")
    if proc:isnil () then fail (plugin_name .. " not found") end
    if track:add_processor_by_index (proc, 0, nil, true) ~= 0 then fail ("cannot insert " .. plugin_name) end
    apply (proc, specs[k])
  end
  -- The plug-in reports a latency change made by a parameter from its own timer.
  ARDOUR.LuaAPI.usleep (500000)
  for k, track in ipairs (list) do say ("LATENCY", k, zeft_on (track):to_insert ():signal_latency ()) end
  if outdir ~= nil and outdir ~= "" then
    if not routed (s) then fail ("the tracks do not reach the master bus as the session was made") end
    export (s, outdir, "render", length_of (list[1]))
  end
  list, specs = nil, nil
  s:save_state ("", false, false, false, false, false)
  close ()
  say ("SAVED")

elseif mode == "render" then
  -- The saved session loaded with both instances, exported as NAME; saved again when SAVE is "save".
  local dir, name, outdir, render, save = arg[2], arg[3], arg[4], arg[5], arg[6]
  local s = load_session (dir, name)
  if not s then fail ("load_session failed") end
  local list = tracks (s)
  for k, track in ipairs (list) do
    if not zeft_on (track) then fail (plugin_name .. " missing on track " .. k .. " after loading") end
  end
  ARDOUR.LuaAPI.usleep (500000)
  if not routed (s) then fail ("the tracks do not reach the master bus as the session was made") end
  for k, track in ipairs (list) do say ("LATENCY", k, zeft_on (track):to_insert ():signal_latency ()) end
  export (s, outdir, render, length_of (list[1]))
  list = nil
  if save == "save" then s:save_state ("", false, false, false, false, false) end
  close ()
  say ("RENDERED", render)

else
  print ("usage: see the head of this file")
  os.exit (2)
end
