#include "browser/VTBankBrowser.h"

// Stand-ins for what later parts of the browser build: saving and renaming, new folders, deleting
// and moving, stars, the menus, the browser's keys and the hover help. Each file that builds one
// of them replaces its stand-in here.

void VTBankBrowser::doDelete() {}
void VTBankBrowser::handleDrop (const juce::String&, int) {}
void VTBankBrowser::toggleStar (int) {}

void VTBankBrowser::showCatMenu (int, const juce::MouseEvent&) {}
void VTBankBrowser::showPresetMenu (int, const juce::MouseEvent&) {}
void VTBankBrowser::showTagsMenu() {}
void VTBankBrowser::backgroundClicked (const juce::MouseEvent&) {}
void VTBankBrowser::CatModel::backgroundClicked (const juce::MouseEvent&) {}

juce::var VTBankBrowser::getDragSourceDescription (const juce::SparseSet<int>&) { return {}; }
juce::var VTBankBrowser::CatModel::getDragSourceDescription (const juce::SparseSet<int>&) { return {}; }

bool VTBankBrowser::handleKey (const juce::KeyPress&, juce::Component*) { return false; }
bool VTBankBrowser::isShortcutKey (const juce::KeyPress&) const { return false; }
void VTBankBrowser::focusPresetList (bool) {}
void VTBankBrowser::focusFolderList() {}

void VTBankBrowser::showPresetInfo (int) { infoText.clear(); repaint(); }
void VTBankBrowser::updateHoverHelp() {}
void VTBankBrowser::updateSavePanelHelp() {}
