#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

// The menu drawn inside the plug-in window (the plug-in never opens a native pop-up). Levels are
// pages; a row with an id of -100 or less opens level (-id - 100) in place.
class InlineMenu : public juce::Component
{
public:
    struct Item
    {
        int id = 0;
        juce::String text;
        bool enabled = true;
        bool ticked = false;
        bool separator = false;
        bool header = false;
        juce::String description;
    };

    // Catches clicks outside the menu and closes it.
    class Backdrop : public juce::Component
    {
    public:
        Backdrop();
        std::function<void()> onClick;
        void mouseDown (const juce::MouseEvent&) override;
    };

    static Item makeItem (int id, const juce::String& text, bool enabled = true, bool ticked = false,
                          const juce::String& description = {});
    static Item makeHeader (const juce::String& text);
    static Item makeSeparator();

    InlineMenu();
    ~InlineMenu() override;

    // The menu opens at `anchor` and stays inside `area`; a press anywhere in `catchArea` (the
    // area itself when empty) outside the menu closes it.
    void show (juce::Component& parent, juce::Point<int> anchor, juce::Rectangle<int> area,
               std::vector<std::vector<Item>> levels, std::function<void (int)> onResult,
               juce::Rectangle<int> catchArea = {});
    void hide();
    void activate (int id);
    void openLevel (int index);

    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;

    // Where the rows sit, in the menu's own pixels: a margin above the first row and below the
    // last, each row as high as its kind.
    static constexpr int margin = 4;
    static constexpr int itemHeight = 22, headerHeight = 18, separatorHeight = 7;
    static int rowHeight (const Item& item) noexcept
    {
        return item.separator ? separatorHeight : (item.header ? headerHeight : itemHeight);
    }

    int getLevel() const noexcept { return level; }
    int getHovered() const noexcept { return hovered; }
    int getNumLevels() const noexcept { return (int) levels.size(); }
    Backdrop& getBackdrop() noexcept { return backdrop; }

    std::function<void (const juce::String&)> onHover;

private:
    Backdrop backdrop;
    std::vector<std::vector<Item>> levels;
    int level = 0;
    int hovered = -1;
    juce::Point<int> anchor;
    juce::Rectangle<int> area;
    std::function<void (int)> onResult;
    // What had the keys when the menu opened: they go back there when it closes.
    juce::Component::SafePointer<juce::Component> focusBeforeShow;

    static bool selectable (const Item&) noexcept;
    void layout();
    int rowAt (int y) const;
    void setHovered (int row);
    void followLink (const Item&);
};
