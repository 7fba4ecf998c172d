#pragma once

#include "browser/BrowserInput.h"
#include "browser/BrowserListsModel.h"

#include <juce_gui_basics/juce_gui_basics.h>

// The folder list's model: Favorites, Search, then the bank's folders. It draws the rows and
// gives a folder's drag its payload; what a click does is the browser's.
class BrowserFolderListModel : public juce::ListBoxModel
{
public:
    // What the model asks of the browser that shows it.
    class Frame
    {
    public:
        virtual ~Frame() = default;
        virtual const BrowserListsModel& listsShown() const = 0;
        // The row a drag hovers over, -1 for none.
        virtual int folderDropHoverRow() const = 0;
        virtual int searchMatchCount() const = 0;
        // The folder list's press-and-hold, which decides whether a press may start a drag.
        virtual const HoldToMenu& folderHold() const = 0;
        virtual void folderRowClicked (int row, const juce::MouseEvent&) = 0;
        // A right click below the rows.
        virtual void folderBackgroundClicked (const juce::MouseEvent&) = 0;
    };

    ~BrowserFolderListModel() override = default;
    int getNumRows() override;
    void paintListBoxItem (int row, juce::Graphics&, int width, int height, bool selected) override;
    void listBoxItemClicked (int row, const juce::MouseEvent&) override;
    void backgroundClicked (const juce::MouseEvent&) override;
    juce::var getDragSourceDescription (const juce::SparseSet<int>& rows) override;

    Frame* owner = nullptr;
};
