#include "browser/VTBankBrowser.h"

// Stand-ins for what later parts of the browser build: saving, the startup default and renaming,
// new folders, deleting and moving, stars, and description and tag edits. Each file that builds
// one of them replaces its stand-in here.

void VTBankBrowser::doSave (bool) {}
void VTBankBrowser::doNewFolder() {}
void VTBankBrowser::doRename() {}

void VTBankBrowser::saveStartupDefault() {}
void VTBankBrowser::renameFolder (const juce::File&) {}
