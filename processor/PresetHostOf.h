#pragma once

class PluginProcessor;
class PresetHost;

// The processor as the preset door shows it. Declared apart from the processor so that windows
// which need no more of it than the door are not rebuilt whenever an engine header changes.
PresetHost& presetHostOf (PluginProcessor& processor) noexcept;
