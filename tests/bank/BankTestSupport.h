#pragma once

#include "bank/BankIndex.h"
#include "presets/PresetFile.h"
#include "presets/PresetState.h"

#include <juce_core/juce_core.h>

#include <cstdlib>
#include <dirent.h>
#include <string>

namespace banktest
{
// A bank root of the test's own, so GUI-free tests never depend on the cached bank root.
struct TempBank
{
    TempBank()
    {
        std::string pattern = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                  .getChildFile ("zeft-bank-XXXXXX")
                                  .getFullPathName()
                                  .toStdString();
        root = juce::File (juce::String (::mkdtemp (pattern.data())));
    }
    ~TempBank() { root.deleteRecursively(); }

    juce::File root;
};

// The descriptors this process has open now.
inline int openDescriptors()
{
    int n = 0;
    if (DIR* dir = ::opendir ("/proc/self/fd"))
    {
        while (auto* de = ::readdir (dir))
            n += de->d_name[0] != '.' ? 1 : 0;
        ::closedir (dir);
    }
    return n - 1; // the listing's own
}

inline bool writePreset (const juce::File& file, const juce::String& description = {},
                         const juce::StringArray& tags = {}, std::map<juce::String, float> params = {})
{
    file.getParentDirectory().createDirectory();
    PresetState state;
    state.name = file.getFileNameWithoutExtension();
    state.note = description;
    state.tags = tags;
    state.params = std::move (params);
    return writePresetFile (file, state, nullptr);
}

// File times are whole seconds: tests set them instead of waiting for the clock to move.
inline void setTime (const juce::File& file, juce::int64 seconds)
{
    file.setLastModificationTime (juce::Time (seconds * 1000));
}

inline juce::String presetName (const juce::String& name)
{
    return name + ".ZEFTPreset";
}

inline BankIndex pass (const juce::File& root, const BankIndex* old = nullptr, int budget = maxPresetReadsPerPass,
                       juce::int64 nowMs = scanClockNowMs())
{
    BankIndex index;
    buildIndex (root, {}, index, old, budget, nowMs);
    return index;
}
} // namespace banktest
