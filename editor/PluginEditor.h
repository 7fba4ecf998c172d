#pragma once

#include "editor/HostWindowFollower.h"
#include "editor/PluginGUI.h"
#include "editor/VersionWindowGui.h"
#include "gui/InlineMenu.h"
#include "gui/X11Window.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <map>
#include <memory>

class PluginProcessor;
class VTBankBrowser;
class VTBankBar;

// The plug-in window: top strip (preset bar, A/B, Copy, Menu), control panel, browser over the
// panel, in-window menu and the status strip. Everything is laid out on a 1000-unit-wide design
// that keeps its aspect ratio inside whatever size the host gives the window.
class PluginEditor : public juce::AudioProcessorEditor, public juce::MultiTimer
{
public:
    class MenuButton : public juce::Button
    {
    public:
        MenuButton();
        void paintButton (juce::Graphics&, bool highlighted, bool down) override;
    };

    class StripButton : public juce::Button
    {
    public:
        explicit StripButton (const juce::String& name);
        void paintButton (juce::Graphics&, bool highlighted, bool down) override;
        std::function<void (juce::Graphics&, juce::Rectangle<float>)> labelPainter;
    };

    explicit PluginEditor (PluginProcessor& processor);
    ~PluginEditor() override;

    // The stored help switch, read by the first window of the process; later windows share what
    // it read and what the menu changed since. The switch is only ever seen in a window.
    static void readStoredHelpSwitchOnce();

    void mouseDown (const juce::MouseEvent&) override;
    void parentHierarchyChanged() override;
    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
    void resized() override;
    void moved() override;
    void parentSizeChanged() override;
    int getControlParameterIndex (juce::Component&) override;
    void setScaleFactor (float newScale) override;
    void timerCallback (int timerID) override;

    void showInlineMenuLevels (juce::Component* anchorComponent, juce::Point<int> point,
                               std::vector<std::vector<InlineMenu::Item>> levels, std::function<void (int)> onResult);
    void showInlineMenu (juce::Component* anchorComponent, juce::Point<int> point, std::vector<InlineMenu::Item> items,
                         std::function<void (int)> onResult);
    void showMenu();
    // The main page and the Manuals page, as they are at this moment.
    std::vector<std::vector<InlineMenu::Item>> buildMenuLevels() const;
    void handleMenuCommand (int id);
    // Writes the current width into the Default preset; the width that a new instance will use
    // is stored in widthWritten (when given).
    bool setDefaultSize (int* widthWritten = nullptr);
    void openUserGuide (const juce::File& guide);
    void showAbout();
    // A guide by its suffix ("EN", "DE_D", ...): the user's data folder first, then the system's.
    static juce::File findUserGuide (const juce::String& suffix, const juce::StringArray& systemDataDirectories);
    // Flips the help switch for every instance, stores it, and repaints the strips that show it.
    void toggleHelpTooltips();

    // Shows a message in the strip for a while; an empty text takes the shown one away.
    void showStatusMessage (const juce::String& text, int milliseconds);
    void switchABSlot (int target);
    void copyABSlot();
    void takeParameterSnapshot();
    void checkDirty();

    int maxWidthForDisplay() const;
    juce::Rectangle<int> contentBounds() const;
    juce::Rectangle<int> statusArea() const;
    int heightForWidth (int width) const;

    // Read by tests and by the screenshot tool.
    VTBankBar* getBar() const noexcept { return bar.get(); }
    VTBankBrowser* getBrowser() const noexcept { return browser.get(); }
    InlineMenu& getInlineMenu() noexcept { return inlineMenu; }
    const juce::String& getStatusText() const noexcept { return statusText; }
    bool isStatusShown() const noexcept { return statusShown; }
    bool isStatusVisibleNow() const;
    bool isCopyLit() const;
    int getMinWidth() const noexcept { return minWidth; }
    int getMinHeight() const noexcept { return minHeight; }
    StripButton& getABButton() noexcept { return abButton; }
    StripButton& getCopyButton() noexcept { return copyButton; }
    MenuButton& getMenuButton() noexcept { return menuButton; }
    VersionWindowGui& getAboutWindow() noexcept { return aboutWindow; }
    const juce::Image& getAboutBackdrop() const noexcept { return aboutBackdrop; }
    PluginGUI& getControlPanel() noexcept { return controlPanel; }

    // Where the user guides are looked for after the user's own data folder.
    juce::StringArray userGuideSystemDirectories { "/usr/local/share", "/usr/share" };

    // Measures the editor's own native window and the host window around it; tests replace it.
    std::function<bool (juce::ComponentPeer*, int&, int&, int&, int&)> readParentSize { getX11ParentSize };

    // The millisecond clock; tests replace it to step time without sleeping.
    std::function<juce::uint32()> clock { [] { return juce::Time::getMillisecondCounter(); } };

private:
    void postScaleNudgeWhenInHostWindow();
    bool startupWidthUnset = false;
    std::unique_ptr<VTBankBrowser> browser;
    std::unique_ptr<VTBankBar> bar;
    InlineMenu inlineMenu;
    std::map<juce::String, float> parameterSnapshot;
    // The slot reference last adopted into the snapshot: a restore made on another thread bumps
    // the state counter before its A/B seeding lands, so the seeding is picked up when it does.
    std::map<juce::String, float> adoptedReference;
    float uiScale = 1.0f;
    juce::String statusText;
    juce::uint32 statusDeadline = 0;
    bool statusShown = false;
    int lastStateChangeCount = 0;
    juce::Rectangle<int> displayUserArea;
    bool isLV2 = false;
    HostWindowFollower follower;
    int minWidth = 0, minHeight = 0, lv2MaxWidth = 0;
    juce::ComponentBoundsConstrainer constrainer;
    std::unique_ptr<juce::ResizableCornerComponent> cornerResizer;
    bool resizeGuard = false;
    bool scaleNudgePending = false;
    // The help switch waits for the settings file, which another instance held.
    bool helpSwitchUnsaved = false;
    MenuButton menuButton;
    StripButton abButton { "A/B" };
    StripButton copyButton { "Copy" };
    juce::uint32 copyLitUntil = 0;
    PluginProcessor& processor;
    PluginGUI controlPanel;
    VersionWindowGui aboutWindow;
    juce::Image aboutBackdrop;
    juce::Array<juce::Component*> hiddenForAbout;
    // Which host this is, asked again each time; tests replace it.
    bool (*hostIsReaper)() = isReaperHost;

    // The constructor's steps, in their order.
    void setInitialSize();
    void wireMenuButton();
    void wireABButtons();
    void wireHelp();
    void createBrowserAndBar();
    void showStartupMessage();
    void keepButtonsFromKeyboardFocus();
    void takeStartingSnapshot();

    // Timer 0's steps: a host restore, then the expiring status and Copy light.
    void pickUpStateChanges();
    void expireStatusAndCopyLight();
    void saveHelpSwitch();

    const juce::Displays::Display* findDisplay() const;
    float scale() const;
    int startupWidth() const;
    void applySizeLimits();
    void pushMinimumSizeToWindowManager();
    // The editor as the host-window follower sees it.
    class FollowedWindow;
    void followHostWindow();
    void syncAboutWindow();
    void hideChildrenForAbout();
    void restoreChildrenAfterAbout();
    void addUserGuideItems (std::vector<InlineMenu::Item>& items, const juce::String& language, int darkId,
                            int printId) const;
    juce::Rectangle<int> designRect (float x, float y, float w, float h, juce::Rectangle<int> c) const;
    void adoptReference (const std::map<juce::String, float>& reference);
    void setDirtyFromSnapshot();
    juce::uint32 now() const { return clock ? clock() : juce::Time::getMillisecondCounter(); }
    static bool reached (juce::uint32 nowMs, juce::uint32 deadline) noexcept;

    friend struct PluginEditorTestAccess;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginEditor)
};
