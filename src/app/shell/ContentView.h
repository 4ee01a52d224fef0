#pragma once

#include "config/VaultProductConfiguration.h"
#include "sheets/BackupImportPrompt.h"

#include <QMessageBox>
#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <functional>

namespace hortel {

class VaultStore;

// Turns the store's state into a screen: set-up without a vault, unlock while locked, the vault window while
// open. Every new session builds the screen anew, so nothing typed, selected or opened survives it; the screen
// is built once the store's operation that changed it has returned. Shows the
// store's error message as an alert above everything else of the window, and the backup-import prompt while an
// import waits for its password.
class ContentView final : public QWidget {
    Q_OBJECT

public:
    // A present grant action is handed to the unlock screen in place of the store's folder grant.
    ContentView(VaultStore& store, const VaultProductConfiguration& product, std::function<void()> recoveryGrantAction,
                QWidget* parent = nullptr);
    ~ContentView() override;

    QWidget* screen() const { return screen_; }
    QMessageBox* alert() const { return alert_; }
    BackupImportPrompt* importPrompt() const { return importPrompt_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void scheduleScreen();
    void showScreen();
    void showError();
    void showImportPrompt();
    // The open sheet the alert must cover: the window's topmost modal dialog, or this view.
    QWidget* alertParent();
    void closeAlert();
    // Closes the alert when it belongs to a sheet inside the widget that goes away; true when it did, and the
    // caller shows it again.
    bool closeAlertWithin(QWidget* leaving);
    void closeImportPrompt();

    VaultStore& store_;
    const VaultProductConfiguration product_;
    const std::function<void()> recoveryGrantAction_;
    QPointer<QWidget> screen_;
    // What the shown screen was built for.
    int screenState_ = -1;
    QUuid screenSession_;
    bool screenPending_ = false;
    QPointer<QMessageBox> alert_;
    QPointer<BackupImportPrompt> importPrompt_;
};

} // namespace hortel
