#pragma once

#include "desktop/VaultFilePanels.h"

#include <memory>

namespace hortel {

// The store's open, save and folder panels as Qt's own file dialogs, not the desktop's native ones, so each shows
// exactly the options set here. A panel is window-modal to the window the user works in, opens without a nested
// event loop and answers once it is closed; one that goes away unanswered (its window closed) answers as
// cancelled.
class SystemVaultFilePanels final : public VaultFilePanels {
public:
    QCoro::Task<std::optional<QString>> openJsonFile() override;
    QCoro::Task<std::optional<QString>> saveFile(QString proposedName) override;
    QCoro::Task<std::optional<QString>> chooseFolder(VaultFolderPanelRequest request) override;

    // The store's factory for these panels.
    static std::shared_ptr<VaultFilePanels> make();
};

} // namespace hortel
