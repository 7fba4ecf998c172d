#include "e2e/HostFixture.h"
#include "support/MessagePump.h"

namespace
{
using EditorTest = HostedPlugin;

// A DAW opens and closes the plug-in's window many times in a session, with audio running. Each
// window must come up at the editor's own size inside the host's window, tick its timers, and go
// away without leaving the instance pointing at it.
TEST_F (EditorTest, Vst3EditorOpensAndClosesTenTimesWhileAudioRuns)
{
    auto plugin = load (vst3Bundle());
    ASSERT_NE (plugin, nullptr);
    ASSERT_TRUE (plugin->hasEditor());

    plugin->prepareToPlay (44100.0, 512);
    juce::AudioBuffer<float> block (2, 512);
    juce::MidiBuffer midi;

    for (int round = 0; round < 10; ++round)
    {
        SCOPED_TRACE ("round " + std::to_string (round));
        std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        EXPECT_EQ (plugin->getActiveEditor(), editor.get());

        editor->addToDesktop (juce::ComponentPeer::windowHasTitleBar);
        editor->setVisible (true);

        // Timers and the host window's own messages run while blocks keep coming.
        for (int i = 0; i < 5; ++i)
        {
            block.clear();
            plugin->processBlock (block, midi);
            pumpMessagesFor (std::chrono::milliseconds (25));
        }

        EXPECT_TRUE (editor->isShowing());
        EXPECT_NE (editor->getPeer(), nullptr);
        // The plug-in's window keeps its 1000 : 540 design, however wide it opened.
        ASSERT_GT (editor->getWidth(), 0);
        EXPECT_NEAR ((double) editor->getHeight() / editor->getWidth(), 0.54, 0.01)
            << editor->getWidth() << " x " << editor->getHeight();

        editor = nullptr;
        pumpMessagesFor (std::chrono::milliseconds (10));
        EXPECT_EQ (plugin->getActiveEditor(), nullptr);
    }

    // Still a working instance after all that.
    block.clear();
    block.setSample (0, 0, 0.5f);
    plugin->processBlock (block, midi);
    for (int c = 0; c < block.getNumChannels(); ++c)
        for (int i = 0; i < block.getNumSamples(); ++i)
            ASSERT_TRUE (std::isfinite (block.getSample (c, i)));

    plugin->releaseResources();
}
} // namespace
