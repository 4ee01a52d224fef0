#pragma once

#include "store/VaultStore.h"

#include <QDialog>

class QLineEdit;
class QPushButton;

namespace hortel {

// The sheet that merges a chosen backup into the vault once the user typed that backup's master password. It
// imports only while the session that asked for the import is still the current one, and shows its progress
// while the import runs, with the merge button disabled.
class BackupImportPrompt final : public QDialog {
    Q_OBJECT

public:
    BackupImportPrompt(VaultStore& store, VaultStore::BackupImportRequest request, QWidget* parent = nullptr);

    const VaultStore::BackupImportRequest& request() const { return request_; }

    // "Prüfen und zusammenführen": closes the sheet once the store has merged the backup; stays open with an
    // empty field when it refused.
    void merge();
    // "Abbrechen" and Escape: closes without calling the store.
    void reject() override;

private:
    void enableMerge();
    void setImporting(bool importing);

    VaultStore& store_;
    const VaultStore::BackupImportRequest request_;
    QLineEdit* password_;
    QPushButton* merge_;
    QWidget* progress_;
    bool importing_ = false;
};

} // namespace hortel
