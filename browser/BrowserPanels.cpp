#include "browser/BrowserPanels.h"

// Stand-in bodies: the panels' layout, painting and counters come next.

BrowserSavePanel::BrowserSavePanel()
{
    for (juce::Component* c : { (juce::Component*) &nameLabel, (juce::Component*) &nameEditor,
                                (juce::Component*) &descriptionLabel, (juce::Component*) &descriptionEditor,
                                (juce::Component*) &tagsLabel, (juce::Component*) &tagsEditor,
                                (juce::Component*) &okButton, (juce::Component*) &cancelButton,
                                (juce::Component*) &descriptionCounter, (juce::Component*) &tagCounter })
        addAndMakeVisible (c);

    cancelButton.onClick = [this] { if (onCancel) onCancel(); else setVisible (false); };
}

BrowserSavePanel::~BrowserSavePanel()
{
    okButton.setLookAndFeel (nullptr);
    cancelButton.setLookAndFeel (nullptr);
}

void BrowserSavePanel::paint (juce::Graphics&) {}
void BrowserSavePanel::resized() {}
void BrowserSavePanel::updateDescriptionCounter() {}
void BrowserSavePanel::updateTagCounter() {}
juce::Rectangle<int> BrowserSavePanel::helpArea() const { return {}; }

BrowserWarningPanel::BrowserWarningPanel()
{
    addAndMakeVisible (okButton);
    addAndMakeVisible (cancelButton);
    okButton.onClick = [this] { if (auto f = onOk) f(); };
    cancelButton.onClick = [this] { if (auto f = onCancel) f(); else setVisible (false); };
}

BrowserWarningPanel::~BrowserWarningPanel()
{
    okButton.setLookAndFeel (nullptr);
    cancelButton.setLookAndFeel (nullptr);
}

void BrowserWarningPanel::paint (juce::Graphics&) {}
void BrowserWarningPanel::resized() {}
