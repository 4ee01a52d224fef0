#include "shell/ContentView.h"

#include "sheets/BackupImportPrompt.h"
#include "sheets/SetupView.h"
#include "sheets/UnlockView.h"
#include "store/VaultStore.h"
#include "window/VaultView.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace hortel {

ContentView::ContentView(VaultStore& store, const VaultProductConfiguration& product,
                         std::function<void()> recoveryGrantAction, QWidget* parent)
    : QWidget(parent), store_(store), product_(product), recoveryGrantAction_(std::move(recoveryGrantAction)) {
    setObjectName(QStringLiteral("content"));
    setMinimumSize(780, 520);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    connect(&store_, &VaultStore::stateChanged, this, &ContentView::scheduleScreen);
    connect(&store_, &VaultStore::sessionIDChanged, this, &ContentView::scheduleScreen);
    connect(&store_, &VaultStore::errorMessageChanged, this, &ContentView::showError);
    connect(&store_, &VaultStore::pendingImportChanged, this, &ContentView::showImportPrompt);
    showScreen();
    showImportPrompt();
    showError();
}

ContentView::~ContentView() {
    // The alert may belong to a sheet that goes away with this view; that is no reason to show it again.
    if (alert_)
        disconnect(alert_, nullptr, this, nullptr);
}

void ContentView::scheduleScreen() {
    // A lock replaces the session before the state reads locked; building at each notice would make a vault
    // window for the new session and throw it away at once. One screen is built once the store's operation
    // has returned.
    if (screenPending_)
        return;
    screenPending_ = true;
    QTimer::singleShot(0, this, [this] {
        screenPending_ = false;
        // A view that its owner has hidden is on its way out; it builds when shown again.
        if (!isHidden())
            showScreen();
    });
}

void ContentView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    showScreen();
}

void ContentView::showScreen() {
    const auto state = int(store_.state());
    if (screen_ && screenState_ == state && screenSession_ == store_.sessionID())
        return;
    bool movedAlert = false;
    if (screen_) {
        // Hidden at once; deleted once whatever called into the store from it has returned.
        movedAlert = closeAlertWithin(screen_);
        screen_->hide();
        screen_->deleteLater();
    }
    screenState_ = state;
    screenSession_ = store_.sessionID();
    switch (store_.state()) {
    case VaultStore::State::setup:
        screen_ = new SetupView(store_, product_, this);
        break;
    case VaultStore::State::locked:
        screen_ = new UnlockView(store_, product_, recoveryGrantAction_, this);
        break;
    case VaultStore::State::unlocked:
        screen_ = new VaultView(store_, product_, this);
        // It and its sheets hold decrypted values until it is deleted, after the lock that ends its session.
        store_.addVaultView(screen_);
        break;
    }
    layout()->addWidget(screen_);
    if (movedAlert)
        showError();
}

QWidget* ContentView::alertParent() {
    // Walk from the topmost modal dialog up to this window; a dialog of another window is not ours to cover.
    QWidget* top = QApplication::activeModalWidget();
    for (QWidget* step = top; step; step = step->parentWidget())
        if (step == this)
            return top == alert_ ? alert_->parentWidget() : top;
    return this;
}

void ContentView::showError() {
    const std::optional<QString>& message = store_.errorMessage();
    if (!message) {
        closeAlert();
        return;
    }
    if (alert_) {
        alert_->setText(*message);
        return;
    }
    auto* alert =
        new QMessageBox(QMessageBox::NoIcon, product_.branding().displayName, *message, QMessageBox::Ok, alertParent());
    alert->setObjectName(QStringLiteral("content.errorAlert"));
    alert->setTextFormat(Qt::PlainText);
    alert->button(QMessageBox::Ok)->setText(QStringLiteral("OK"));
    alert_ = alert;
    // However the alert closes, the message is dealt with.
    connect(alert, &QDialog::finished, this, [this, alert] {
        disconnect(alert, nullptr, this, nullptr);
        if (alert_ == alert)
            alert_.clear();
        alert->deleteLater();
        store_.setErrorMessage(std::nullopt);
    });
    // A sheet that goes away takes its alert along; the message is still there to be seen.
    connect(alert, &QObject::destroyed, this, [this] {
        QTimer::singleShot(0, this, [this] {
            if (!alert_)
                showError();
        });
    });
    alert->open();
}

void ContentView::closeAlert() {
    if (!alert_)
        return;
    QMessageBox* alert = alert_;
    alert_.clear();
    disconnect(alert, nullptr, this, nullptr);
    alert->hide();
    alert->deleteLater();
}

void ContentView::showImportPrompt() {
    const std::optional<VaultStore::BackupImportRequest>& request = store_.pendingImport();
    if (importPrompt_ && request && importPrompt_->request().id == request->id)
        return;
    closeImportPrompt();
    if (!request)
        return;
    auto* prompt = new BackupImportPrompt(store_, *request, this);
    importPrompt_ = prompt;
    const QUuid id = request->id;
    connect(prompt, &QDialog::finished, this, [this, prompt, id] {
        disconnect(prompt, nullptr, this, nullptr);
        if (importPrompt_ == prompt)
            importPrompt_.clear();
        prompt->deleteLater();
        store_.dismissBackupImport(id);
    });
    prompt->open();
}

void ContentView::closeImportPrompt() {
    if (!importPrompt_)
        return;
    BackupImportPrompt* prompt = importPrompt_;
    importPrompt_.clear();
    disconnect(prompt, nullptr, this, nullptr);
    const bool movedAlert = closeAlertWithin(prompt);
    prompt->hide();
    prompt->deleteLater();
    if (movedAlert)
        showError();
}

bool ContentView::closeAlertWithin(QWidget* leaving) {
    for (QWidget* step = alert_ ? alert_->parentWidget() : nullptr; step; step = step->parentWidget())
        if (step == leaving) {
            closeAlert();
            return true;
        }
    return false;
}

} // namespace hortel
