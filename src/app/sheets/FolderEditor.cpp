/*
 * Builds a fixed-width form that renames or deletes one folder and leaves both decisions to the
 * callbacks it was given. Save passes the current field text to onSave_, then either asks the
 * sheet to close or reveals an error line. Delete first opens a non-blocking confirmation box, and
 * only that box's destructive button calls onDelete_.
 */
#include "sheets/FolderEditor.h"

#include "sheets/SheetControls.h"
#include "style/DialogBackButton.h"
#include "style/TextStyle.h"
#include "views/EntryCountText.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace hortel {

namespace {

constexpr int folderEditorPadding = 28;

} // namespace

// The wording of the count comes from entryCountText, with the folder phrase appended.
QString FolderEditor::countLine(qint64 entryCount) {
    return entryCountText(entryCount) + QStringLiteral(" in diesem Ordner");
}

// The number is written out directly: with 3 entries the text begins "Die 3 enthaltenen Einträge".
QString FolderEditor::deletionMessage(qint64 entryCount) {
    return QStringLiteral("Die ") + QString::number(entryCount) +
           QStringLiteral(" enthaltenen Einträge bleiben erhalten und werden nach „Alle Einträge“ verschoben.");
}

FolderEditor::FolderEditor(const VaultProductConfiguration& product, const Folder& folder, qint64 entryCount,
                           std::function<bool(const QString& name)> onSave, std::function<bool()> onDelete,
                           QWidget* parent)
    : QWidget(parent), displayName_(product.branding().displayName), entryCount_(entryCount),
      onSave_(std::move(onSave)), onDelete_(std::move(onDelete)) {
    setFont(systemFont(16));
    setFixedWidth(sheetWidth);

    // The field starts with the folder's current name. The count line is fixed at construction and
    // does not follow later changes.
    name_ = new QLineEdit(folder.name, this);
    name_->setPlaceholderText(QStringLiteral("Ordnername"));
    QLabel* count = plainLabel(countLine(entryCount_), font(), this);
    useSecondaryColor(count);
    error_ = plainLabel(QString(), textFont(TextStyle::caption), this);
    error_->setWordWrap(true);
    QPalette red = error_->palette();
    red.setColor(QPalette::WindowText, QColor(0xFF, 0x3B, 0x30));
    error_->setPalette(red);
    // The error line stays hidden until a save is refused.
    error_->hide();

    auto* buttons = new QHBoxLayout;
    QPushButton* deleteButton = makeDestructiveButton(QStringLiteral("Ordner löschen"), this);
    connect(deleteButton, &QPushButton::clicked, this, &FolderEditor::confirmDeletion);
    buttons->addWidget(deleteButton);
    buttons->addStretch();
    QPushButton* saveButton = prominentButton(QStringLiteral("Speichern"), this);
    connect(saveButton, &QPushButton::clicked, this, &FolderEditor::save);
    buttons->addWidget(saveButton);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(folderEditorPadding, folderEditorPadding, folderEditorPadding, folderEditorPadding);
    layout->setSpacing(18);
    layout->addWidget(new DialogBackButton([this] { emit dismissRequested(); }, this), 0, Qt::AlignLeading);
    layout->addWidget(plainLabel(QStringLiteral("Ordner bearbeiten"), systemFont(23, QFont::Bold), this));
    layout->addWidget(name_);
    layout->addWidget(count);
    layout->addWidget(error_);
    layout->addLayout(buttons);
}

void FolderEditor::save() {
    // The field text goes to onSave_ untrimmed, exactly as typed. A false answer leaves the typed
    // name in place.
    if (onSave_(name_->text())) {
        emit dismissRequested();
        return;
    }
    // Stays until the sheet closes, also while the name is changed.
    error_->setText(QStringLiteral("Bitte einen eindeutigen Ordnernamen eingeben."));
    error_->show();
}

void FolderEditor::confirmDeletion() {
    // Clicking again while a box is open does nothing. confirmation_ is a QPointer, so it turns
    // null once the box deletes itself on close, and a later click opens a new box.
    if (confirmation_)
        return;
    auto* box = new QMessageBox(QMessageBox::Warning, displayName_, QStringLiteral("Ordner wirklich löschen?"),
                                QMessageBox::NoButton, this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setTextFormat(Qt::PlainText);
    box->setInformativeText(deletionMessage(entryCount_));
    QPushButton* cancel = box->addButton(QStringLiteral("Abbrechen"), QMessageBox::RejectRole);
    QPushButton* confirm = box->addButton(QStringLiteral("Löschen"), QMessageBox::DestructiveRole);
    // Cancel is both the default and the escape button, so neither Return nor Escape confirms the
    // deletion.
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    connect(confirm, &QPushButton::clicked, this, [this] {
        // A refused deletion leaves the editor open, while the box closes after either button.
        if (onDelete_())
            emit dismissRequested();
    });
    confirmation_ = box;
    // open() shows the box window-modal and returns at once, so the answer is handled through the
    // connection above.
    box->open();
}

} // namespace hortel
