#include "panels/SystemVaultFilePanels.h"

#include <QApplication>
#include <QFileDialog>
#include <QPointer>

#include <coroutine>

namespace hortel {

namespace {

// A dialog for one panel, a child of the window the user works in.
QFileDialog* newDialog() {
    auto* dialog = new QFileDialog(QApplication::activeWindow());
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    return dialog;
}

// Shows the dialog and suspends its caller until the dialog is closed, or destroyed unanswered. The dialog goes
// when the wait ends, also when the waiting task is dropped.
class DialogAnswer {
public:
    explicit DialogAnswer(QFileDialog* dialog) : dialog_(dialog) {}
    DialogAnswer(const DialogAnswer&) = delete;
    DialogAnswer& operator=(const DialogAnswer&) = delete;
    ~DialogAnswer() {
        disconnect();
        if (dialog_)
            dialog_->deleteLater();
    }

    bool await_ready() const noexcept { return false; }

    void await_suspend(std::coroutine_handle<> caller) {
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

    std::optional<QString> await_resume() { return std::move(answer_); }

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

QCoro::Task<std::optional<QString>> answerOf(QFileDialog* dialog) {
    // A named awaiter: g++ 12 mishandles non-trivial temporaries inside co_await expressions.
    DialogAnswer answer(dialog);
    std::optional<QString> path = co_await answer;
    co_return path;
}

} // namespace

QCoro::Task<std::optional<QString>> SystemVaultFilePanels::openJsonFile() {
    QFileDialog* dialog = newDialog();
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setMimeTypeFilters({QStringLiteral("application/json")});
    return answerOf(dialog);
}

QCoro::Task<std::optional<QString>> SystemVaultFilePanels::saveFile(QString proposedName) {
    QFileDialog* dialog = newDialog();
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->selectFile(proposedName);
    return answerOf(dialog);
}

QCoro::Task<std::optional<QString>> SystemVaultFilePanels::chooseFolder(VaultFolderPanelRequest request) {
    QFileDialog* dialog = newDialog();
    dialog->setWindowTitle(request.title);
    dialog->setLabelText(QFileDialog::Accept, request.prompt);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(QFileDialog::Directory);
    // Folders only, and no new ones: the folder to grant exists already.
    dialog->setOptions(dialog->options() | QFileDialog::ShowDirsOnly | QFileDialog::ReadOnly);
    dialog->setDirectory(request.startDirectory);
    return answerOf(dialog);
}

std::shared_ptr<VaultFilePanels> SystemVaultFilePanels::make() {
    return std::make_shared<SystemVaultFilePanels>();
}

} // namespace hortel
