#include "panels/SystemVaultFilePanels.h"

#include "store/VaultStore.h"

#include <QApplication>
#include <QFileDialog>
#include <QPointer>

#include <coroutine>

namespace hortel {

namespace {

// A dialog for one panel, a child of the window the user works in. That window outlives the screens of a session,
// and a path chosen once the session has ended is dropped: the session's end closes the panel, as cancelled.
QFileDialog* newDialog(const QPointer<VaultStore>& store) {
    auto* dialog = new QFileDialog(QApplication::activeWindow());
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    if (store)
        QObject::connect(store, &VaultStore::sessionIDChanged, dialog, [dialog] {
            // One that has answered already only waits to be deleted.
            if (dialog->isVisible())
                dialog->reject();
        });
    return dialog;
}

// One open panel: its dialog and the answer it gave. It lives in the waiting task's frame, and the dialog goes with
// it, also when the waiting task is dropped.
class ShownDialog {
public:
    explicit ShownDialog(QFileDialog* dialog) : dialog_(dialog) {}
    ShownDialog(const ShownDialog&) = delete;
    ShownDialog& operator=(const ShownDialog&) = delete;
    ~ShownDialog() {
        disconnect();
        if (dialog_)
            dialog_->deleteLater();
    }

    // Shows the dialog; the caller resumes once it is closed, or destroyed unanswered.
    void show(std::coroutine_handle<> caller) {
        finished_ = QObject::connect(dialog_, &QDialog::finished, [this, caller](int result) {
            const QStringList chosen = dialog_->selectedFiles();
            if (result == QDialog::Accepted && !chosen.isEmpty())
                answer_ = chosen.constFirst();
            resume(caller);
        });
        destroyed_ = QObject::connect(dialog_, &QObject::destroyed, [this, caller] {
            dialog_ = nullptr;
            resume(caller);
        });
        if (dialog_->parentWidget()) {
            dialog_->open();
        } else {
            // No window to be modal to: the whole application waits, so nothing changes under the open panel.
            dialog_->setWindowModality(Qt::ApplicationModal);
            dialog_->show();
        }
    }

    std::optional<QString> takeAnswer() { return std::move(answer_); }

private:
    void disconnect() {
        QObject::disconnect(finished_);
        QObject::disconnect(destroyed_);
    }

    // The caller may end this object before resume() returns.
    void resume(std::coroutine_handle<> caller) {
        disconnect();
        caller.resume();
    }

    QPointer<QFileDialog> dialog_;
    QMetaObject::Connection finished_;
    QMetaObject::Connection destroyed_;
    std::optional<QString> answer_;
};

// Suspends the caller while the dialog is shown.
struct DialogClosed {
    ShownDialog* shown;

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> caller) { shown->show(caller); }
    void await_resume() const noexcept {}
};

QCoro::Task<std::optional<QString>> answerOf(QFileDialog* dialog) {
    ShownDialog shown(dialog);
    // A named awaiter: g++ 12 mishandles non-trivial temporaries inside co_await expressions.
    DialogClosed closed{&shown};
    co_await closed;
    co_return shown.takeAnswer();
}

} // namespace

SystemVaultFilePanels::SystemVaultFilePanels(VaultStore& store) : store_(&store) {}

QCoro::Task<std::optional<QString>> SystemVaultFilePanels::openJsonFile() {
    QFileDialog* dialog = newDialog(store_);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setMimeTypeFilters({QStringLiteral("application/json")});
    return answerOf(dialog);
}

QCoro::Task<std::optional<QString>> SystemVaultFilePanels::saveFile(QString proposedName) {
    QFileDialog* dialog = newDialog(store_);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->selectFile(proposedName);
    return answerOf(dialog);
}

QCoro::Task<std::optional<QString>> SystemVaultFilePanels::chooseFolder(VaultFolderPanelRequest request) {
    QFileDialog* dialog = newDialog(store_);
    dialog->setWindowTitle(request.title);
    dialog->setLabelText(QFileDialog::Accept, request.prompt);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(QFileDialog::Directory);
    // Folders only, and no new ones: the folder to grant exists already.
    dialog->setOptions(dialog->options() | QFileDialog::ShowDirsOnly | QFileDialog::ReadOnly);
    dialog->setDirectory(request.startDirectory);
    return answerOf(dialog);
}

std::shared_ptr<VaultFilePanels> SystemVaultFilePanels::make(VaultStore& store) {
    return std::make_shared<SystemVaultFilePanels>(store);
}

} // namespace hortel
