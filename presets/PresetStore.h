#pragma once

// The preset store: the record, the bank on disk, preset files, the name rules, save planning
// and the guards for untrusted XML. Include this for all of them.
#include "presets/AtomicFile.h"
#include "presets/PresetBank.h"
#include "presets/PresetFile.h"
#include "presets/PresetNames.h"
#include "presets/PresetState.h"
#include "presets/SafeXml.h"
#include "presets/SavePlanning.h"
