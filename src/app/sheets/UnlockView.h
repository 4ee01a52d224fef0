#pragma once

#include "config/VaultProductConfiguration.h"
#include "store/VaultStore.h"

#include <QString>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace hortel {

// When an unlock request may go out: only from a screen shown in the store's current session, with a typed
// password, and while nothing else is in flight or in front of it.
struct UnlockSubmission {
    static bool isAllowed(const QString& password, VaultStore::State state, bool isAuthenticating,
                          const QUuid& sessionID, const std::optional<QUuid>& presentedSessionID, bool hasModal);
};

// The screen of a locked vault: the master password, three ways back in when it cannot be opened (the backup
// folder, an encrypted backup, a new local vault with the cloud database), the reason of the last lock and the
// store's access or backup status.
class UnlockView final : public QWidget {
    Q_OBJECT

public:
    // A present grant action replaces the store's folder grant.
    UnlockView(VaultStore& store, const VaultProductConfiguration& product, std::function<void()> recoveryGrantAction,
               QWidget* parent = nullptr);

    bool canSubmit() const;
    void submitUnlock();

    // The status line and whether it reports a failure.
    static bool statusIsFailure(const VaultStore& store);
    static QString statusText(const VaultStore& store);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refresh();
    void recover(const std::function<void()>& action);

    VaultStore& store_;
    std::function<void()> recoveryGrantAction_;
    std::optional<QUuid> presentedSessionID_;
    QLabel* cloudLine_;
    QLineEdit* password_;
    QPushButton* unlock_;
    QWidget* progress_;
    QLabel* biometricLine_;
    QLabel* savedSelection_;
    QPushButton* newLocalVault_;
    QLabel* lockMessage_;
    QLabel* status_;
};

} // namespace hortel
