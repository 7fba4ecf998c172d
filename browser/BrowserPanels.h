#pragma once

#include "browser/BrowserInput.h"
#include "browser/BrowserLooks.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The browser's one form: name, description and tags with OK and CANCEL. The browser's openers
// (save, save as, new folder, rename, description and tag edits) set its titles, texts and what OK
// does; the panel itself checks nothing.
class BrowserSavePanel : public juce::Component
{
public:
    BrowserSavePanel();
    ~BrowserSavePanel() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    void updateDescriptionCounter();
    void updateTagCounter();
    juce::Rectangle<int> helpArea() const;

    // What a musician typed is only ever taken away by OK or CANCEL: the panel knows the texts it
    // was opened with (taken when it shows, and again by an opener that fills it after that) and
    // the field that had the keys last.
    void takeOpenedTexts();
    bool holdsTypedText() const;
    void focusLastField();
    void visibilityChanged() override;

    EdgeButtonLAF buttonLook;
    juce::Label nameLabel { {}, "NAME" };
    juce::Label descriptionLabel { {}, "DESCRIPTION" };
    juce::Label tagsLabel { {}, "TAGS (comma separated)" };
    BrowserTextEditor nameEditor;
    BrowserTextEditor descriptionEditor;
    BrowserTextEditor tagsEditor;
    juce::TextButton okButton { "OK" };
    juce::TextButton cancelButton { "CANCEL" };
    juce::String note;
    juce::Rectangle<int> lockBox;
    juce::Label descriptionCounter;
    juce::Label tagCounter;
    juce::String help;

    // Run by CANCEL (and by the browser's Escape): the browser hides the panel and clears its modes.
    std::function<void()> onCancel;

private:
    juce::String openedName, openedDescription, openedTags;
    juce::Component::SafePointer<juce::TextEditor> lastField;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BrowserSavePanel)
};

// One question with OK and CANCEL, asked inside the browser instead of in a dialog window.
class BrowserWarningPanel : public juce::Component
{
public:
    BrowserWarningPanel();
    ~BrowserWarningPanel() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    EdgeButtonLAF buttonLook;
    juce::TextButton okButton { "OK" };
    juce::TextButton cancelButton { "CANCEL" };
    std::function<void()> onOk;
    std::function<void()> onCancel;
    juce::String message;
    bool okOnly = false;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BrowserWarningPanel)
};
