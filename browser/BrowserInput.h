#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <optional>

// The browser's input classes: lists and a search field that ask the browser about a key before
// they handle it, the folder list as the target of drags from both lists, and the press-and-hold
// that turns a long press into a right click (a trackpad has no right button).

class BrowserListBox : public juce::ListBox
{
public:
    BrowserListBox (const juce::String& name, juce::ListBoxModel* model);

    std::function<bool (const juce::KeyPress&)> onKey;
    std::function<void (int)> onRowMovedByKeys;

    bool keyPressed (const juce::KeyPress&) override;
};

class CatListBox : public BrowserListBox,
                   public juce::DragAndDropTarget
{
public:
    using BrowserListBox::BrowserListBox;

    bool isInterestedInDragSource (const SourceDetails&) override;
    void itemDragEnter (const SourceDetails&) override;
    void itemDragMove (const SourceDetails&) override;
    void itemDragExit (const SourceDetails&) override;
    void itemDropped (const SourceDetails&) override;

    std::function<void (const juce::String&, int)> onDrop;
    std::function<void (int)> onDragHoverRow;
};

class SearchEditor : public juce::TextEditor
{
public:
    using juce::TextEditor::TextEditor;

    bool keyPressed (const juce::KeyPress&) override;

    std::function<bool (const juce::KeyPress&)> onKey;
};

class HoldToMenu : public juce::MouseListener,
                   public juce::Timer
{
public:
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void timerCallback() override;

    static constexpr int holdMilliseconds = 1000;

    std::function<void (const juce::MouseEvent&)> onHold;
    std::optional<juce::MouseEvent> pendingPress;
    bool fired = false;
    juce::Time firedDownTime;
};
