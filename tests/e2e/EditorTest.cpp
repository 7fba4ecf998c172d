#include "e2e/HostFixture.h"
#include "support/MessagePump.h"

#include <atomic>
#include <thread>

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

// Counts the host window's size changes that arrive on a thread other than the host's message
// thread. The host's window may only be touched from there.
struct OffThreadResizeCounter : juce::ComponentListener
{
    void componentMovedOrResized (juce::Component&, bool, bool wasResized) override
    {
        if (wasResized && ! juce::MessageManager::getInstance()->isThisTheMessageThread())
            ++offThread;
    }

    std::atomic<int> offThread { 0 };
};

// A DAW may take its time between creating the plug-in's view (which hands it the host's scale)
// and attaching it to a window. Until then the framework runs the plug-in's messages on a thread
// of its own, so nothing the editor defers may reach the host window from there: it raced the
// host's own handling of the window and corrupted it.
TEST_F (EditorTest, Vst3EditorResizesTheHostWindowOnlyFromTheMessageThread)
{
    auto plugin = load (vst3Bundle());
    ASSERT_NE (plugin, nullptr);

    for (int round = 0; round < 3; ++round)
    {
        SCOPED_TRACE ("round " + std::to_string (round));
        std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);

        OffThreadResizeCounter counter;
        editor->addComponentListener (&counter);

        // The host is busy elsewhere: no messages are pumped before the view is attached.
        std::this_thread::sleep_for (std::chrono::milliseconds (150));

        editor->addToDesktop (juce::ComponentPeer::windowHasTitleBar);
        editor->setVisible (true);
        pumpMessagesFor (std::chrono::milliseconds (150));

        EXPECT_TRUE (editor->isShowing());
        EXPECT_EQ (counter.offThread.load(), 0);

        editor->removeComponentListener (&counter);
        editor = nullptr;
        pumpMessagesFor (std::chrono::milliseconds (10));
    }
}
} // namespace
