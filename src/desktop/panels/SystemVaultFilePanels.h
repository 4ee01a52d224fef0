#pragma once

#include "desktop/VaultFilePanels.h"

#include <QPointer>

#include <memory>

namespace hortel {

class VaultStore;

// The store's open, save and folder panels as Qt's own file dialogs, not the desktop's native ones, so each shows
// exactly the options set here. A panel is window-modal to the window the user works in, opens without a nested
// event loop and answers once it is closed; one that goes away unanswered (its window closed) answers as
// cancelled. A panel belongs to the store's session that opened it: when that session ends (every lock ends one),
// the panel closes as cancelled, as the window's sheets do.
class SystemVaultFilePanels final : public VaultFilePanels {
public:
    explicit SystemVaultFilePanels(VaultStore& store);

    QCoro::Task<std::optional<QString>> openJsonFile() override;
    QCoro::Task<std::optional<QString>> saveFile(QString proposedName) override;
    QCoro::Task<std::optional<QString>> chooseFolder(VaultFolderPanelRequest request) override;

    // The store's factory for these panels.
    static std::shared_ptr<VaultFilePanels> make(VaultStore& store);

private:
    QPointer<VaultStore> store_;
};

} // namespace hortel
