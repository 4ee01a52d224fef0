#include "window/WindowSheets.h"

#include "window/NewFolderSheet.h"
#include "window/VaultView.h"

namespace hortel {

QDialog* makeWindowSheet(WindowSheet sheet, VaultView& window) {
    switch (sheet) {
    case WindowSheet::newFolder:
        return new NewFolderSheet(window);
    // The Touch ID help, the entry editor, the entry's detail sheet and the folder editor open here once
    // they exist; until then their controls open nothing and hand the editing token straight back.
    case WindowSheet::fingerprintHelp:
    case WindowSheet::newEntry:
    case WindowSheet::entryDetail:
    case WindowSheet::folderEditor:
        return nullptr;
    }
    return nullptr;
}

} // namespace hortel
