#include "bank/BankTrash.h"
#include "browser/VTBankBrowser.h"

// DELETE asks first, inside the browser, and then moves the preset or folder to the desktop
// Trash. What may be deleted and what the question says are worked out without the window; this
// file only shows the answers and keeps the lists in step with the disk.

namespace
{
using Kind = DeletePlan::Kind;
using Outcome = TrashActionResult::Outcome;

void trashPresetConfirmed (VTBankBrowser& b, const juce::File& file)
{
    const auto result = trashPreset (b.host, file);

    // A preset that vanished before OK is stale in the lists just as a deleted one is.
    if (result.outcome != Outcome::failed)
    {
        b.scan.markPending (file.getFullPathName());
        b.listsAfterOwnChange();
    }

    b.showStatus (result.message);
}

void trashFolderConfirmed (VTBankBrowser& b, const juce::File& folder)
{
    const auto result = trashFolder (b.host, folder);

    if (result.outcome != Outcome::failed)
    {
        b.scan.markFolderPending (folder);
        // The parent is still in the old folder list, which the change re-finds by path.
        b.lists.selectedFolder = juce::jmax (0, b.lists.folderIndexOf (folder.getParentDirectory()));
        b.folderListActive = false;
        b.lists.applyFolderChange (folder, {});
        b.listsAfterOwnChange();
    }

    b.showStatus (result.message);
}

void carryOut (VTBankBrowser& b, const DeletePlan& plan)
{
    switch (plan.kind)
    {
        case Kind::refuse: b.showStatus (plan.text); break;

        case Kind::confirmPreset:
            b.confirm (plan.text, [&b, file = plan.item] { trashPresetConfirmed (b, file); });
            break;

        case Kind::confirmFolder:
            b.confirm (plan.text, [&b, folder = plan.item] { trashFolderConfirmed (b, folder); });
            break;

        case Kind::folderGone:
            b.showStatus (plan.text);
            b.scan.markFolderPending (plan.item);
            b.lists.applyFolderChange (plan.item, {});
            b.listsAfterOwnChange();
            break;
    }
}
} // namespace

void BrowserOperations::doDelete()
{
    if (browser.keepTypedText())
        return;

    carryOut (browser, planDelete (browser.folderListActive, browser.lists.view, browser.lists.selectedFolder,
                                   browser.lists.folders,
                                   browser.lists.rowFile (browser.lists.rows, browser.files.getSelectedRow())));
}

void BrowserOperations::deleteFolder (const juce::File& folder)
{
    if (browser.keepTypedText())
        return;

    carryOut (browser, planFolderDelete (folder));
}
