#pragma once

#include <juce_core/juce_core.h>

// Help ids of the editor's own buttons; the help-text function and the editor's fallback help
// recognise them beside the parameter IDs.
namespace HelpIds
{
inline const juce::String menu { "tt_menu" };
inline const juce::String preset { "tt_preset" };
inline const juce::String ab { "tt_ab" };
inline const juce::String abCopy { "tt_abcopy" };
inline const juce::String liveAbSlot { "tt_live_abslot" };
} // namespace HelpIds
