#pragma once

#include "bank/BankFolderTestSupport.h"
#include "processor/PluginProcessor.h"

#include <memory>

// The bank operations' tests with a real processor behind them: its loaded-preset record read as
// the operations leave it.
namespace bankops
{
class BankFixture : public BankFolderFixture
{
protected:
    PluginProcessor& processor()
    {
        if (proc == nullptr)
            proc = std::make_unique<PluginProcessor>();
        return *proc;
    }

    juce::File loadedFile() { return processor().getLoadedPreset().file; }
    FileVersion loadedTime() { return processor().getLoadedPreset().version; }
    juce::String loadedName() { return processor().getLoadedPreset().name; }

    std::unique_ptr<PluginProcessor> proc;
};
} // namespace bankops
