#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class VTBankBrowser;

// The folder list's model: Favorites, Search, then the bank's folders.
class BrowserFolderListModel : public juce::ListBoxModel
{
public:
    ~BrowserFolderListModel() override = default;
    int getNumRows() override;
    void paintListBoxItem (int row, juce::Graphics&, int width, int height, bool selected) override;
    void listBoxItemClicked (int row, const juce::MouseEvent&) override;
    void backgroundClicked (const juce::MouseEvent&) override;
    juce::var getDragSourceDescription (const juce::SparseSet<int>& rows) override;

    VTBankBrowser* owner = nullptr;
};
