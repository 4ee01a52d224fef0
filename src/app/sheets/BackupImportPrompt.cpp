/*
 * Runs the modal sheet that takes a backup's master password and merges the backup through the
 * store. Typing enables the merge button. Pressing it checks that the requesting session is still
 * current, clears the field, marks the sheet busy and starts a coroutine that awaits the store's
 * import. The coroutine's callback clears the busy state and accepts only when the store stored
 * the backup and the sheet is still visible. QPointer guards cover a store or sheet that goes away
 * meanwhile.
 */
#include "sheets/BackupImportPrompt.h"

#include "sheets/ScreenParts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <functional>

namespace hortel {

namespace {

// The store is held through a QPointer, so nothing is imported if it is already gone; the request
// is taken by value and the password is moved into the store's call.
QCoro::Task<> importThen(QPointer<VaultStore> store, VaultStore::BackupImportRequest request, QString password,
                         std::function<void(bool stored)> done) {
    if (!store)
        co_return;
    const bool stored = co_await store->importBackup(request.path, std::move(password), request.sessionID);
    done(stored);
}

} // namespace

BackupImportPrompt::BackupImportPrompt(VaultStore& store, VaultStore::BackupImportRequest request, QWidget* parent)
    : QDialog(parent), store_(store), request_(std::move(request)),
      password_(secureField(QStringLiteral("Master-Passwort der Sicherung"), this)),
      merge_(prominentButton(QStringLiteral("Prüfen und zusammenführen"), this)),
      progress_(busyLine(QStringLiteral("Sicherung wird geprüft und zusammengeführt \u2026"), this)) {
    setObjectName(QStringLiteral("import.prompt"));
    setWindowModality(Qt::WindowModal);
    // The width is fixed; the height follows from the wrapped texts below.
    setFixedWidth(500);

    QLabel* title = plainLabel(QStringLiteral("Sicherung prüfen und zusammenführen"), TextStyle::title2, this);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    QLabel* explanation = plainLabel(
        QStringLiteral("Das Master-Passwort dieser Sicherung ist erforderlich. Abweichende oder zuvor gelöschte Werte "
                       "erscheinen als eigene Konfliktvarianten. Fehlende Einträge löschen nichts. Ein vorhandener "
                       "lokaler Hortel bleibt zusätzlich als verschlüsselte Rettungskopie erhalten."),
        TextStyle::body, this);
    QLabel* timeout =
        plainLabel(QStringLiteral("Automatische Sperre nach 15 Minuten Inaktivität oder 5 Minuten im Hintergrund. "
                                  "Dabei wird diese Eingabe verworfen."),
                   TextStyle::caption, this);
    useSecondaryColor(timeout);
    for (QLabel* wrapped : {explanation, timeout})
        wrapped->setWordWrap(true);
    password_->setObjectName(QStringLiteral("import.password"));
    merge_->setObjectName(QStringLiteral("import.merge"));
    progress_->setObjectName(QStringLiteral("import.progress"));
    // Its room is kept while hidden, so the wrapped texts above keep their height when it shows.
    QSizePolicy keepRoom = progress_->sizePolicy();
    keepRoom.setRetainSizeWhenHidden(true);
    progress_->setSizePolicy(keepRoom);
    progress_->hide();
    // Neither button is auto-default, so focus alone does not make Return press merge or cancel.
    merge_->setAutoDefault(false);
    auto* cancel = new QPushButton(QStringLiteral("Abbrechen"), this);
    cancel->setObjectName(QStringLiteral("import.cancel"));
    cancel->setAutoDefault(false);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(cancel);
    buttons->addStretch();
    buttons->addWidget(merge_);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(28, 28, 28, 28);
    layout->setSpacing(16);
    for (QWidget* row : {static_cast<QWidget*>(title), static_cast<QWidget*>(explanation),
                         static_cast<QWidget*>(timeout), static_cast<QWidget*>(password_), progress_})
        layout->addWidget(row);
    layout->addLayout(buttons);

    // Wrapped text decides the height at the fixed width.
    setMinimumHeight(layout->totalHeightForWidth(width()));

    connect(password_, &QLineEdit::textChanged, this, &BackupImportPrompt::enableMerge);
    connect(merge_, &QPushButton::clicked, this, &BackupImportPrompt::merge);
    connect(cancel, &QPushButton::clicked, this, &BackupImportPrompt::reject);
    // Gives the initial disabled state for the empty field.
    enableMerge();
}

void BackupImportPrompt::enableMerge() {
    // Needs both a non-empty password and no import under way.
    merge_->setEnabled(!password_->text().isEmpty() && !importing_);
}

void BackupImportPrompt::setImporting(bool importing) {
    importing_ = importing;
    progress_->setVisible(importing);
    enableMerge();
}

void BackupImportPrompt::merge() {
    // A time-out locks first, which ends the session the request belongs to.
    store_.checkSessionTimeout();
    // A changed session, for example after the time-out lock just checked, makes the request
    // stale: the field is cleared and the sheet closes without importing.
    if (store_.sessionID() != request_.sessionID) {
        password_->clear();
        QDialog::reject();
        return;
    }
    const QString password = password_->text();
    // The field is emptied before the import, so it is empty again whether the store accepts or
    // refuses.
    password_->clear();
    // The backup's keys take a while to derive; meanwhile the progress shows and a second press cannot start.
    setImporting(true);
    // The sheet is captured through a QPointer: if it was deleted during the import, the callback
    // returns without touching it.
    importThen(QPointer(&store_), request_, password, [prompt = QPointer(this)](bool stored) {
        if (!prompt)
            return;
        prompt->setImporting(false);
        // A refusal leaves the sheet open for another password. isVisible keeps accept from
        // running on a sheet already closed, for example by cancel during the import.
        if (stored && prompt->isVisible())
            prompt->accept();
    });
}

void BackupImportPrompt::reject() {
    // Clearing first leaves no typed password in the widget after the sheet closes.
    password_->clear();
    QDialog::reject();
}

} // namespace hortel
