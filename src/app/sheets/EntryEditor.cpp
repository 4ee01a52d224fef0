/*
 * Builds the entry form for creating or editing. It holds a kind picker, the name field, one block
 * of fields per kind with only the current kind's block visible, a folder picker and notes. Every
 * line edit is bound through a pointer to a VaultEntry member, so typing writes into the working
 * copy entry_, and fields that share a member are resynced on a kind switch. Save and delete hand
 * entry_ to the caller's callbacks and emit dismissRequested when these return true. The form
 * scrolls inside the height left by the fixed rows.
 */
#include "sheets/EntryEditor.h"

#include "sheets/SecretInput.h"
#include "sheets/SheetControls.h"
#include "shell/DiduvOvavNotice.h"
#include "shell/VaultStatusFooter.h"
#include "style/DialogBackButton.h"
#include "style/TextStyle.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace hortel {

namespace {

// Outer margin and spacing; both also enter the height budget computed in the constructor.
constexpr int editorPadding = 28;
constexpr int editorSpacing = 12;

// Label of the first folder choice, which means no folder; for bank accounts it says they are
// filed automatically.
QString noFolderLabel(EntryKind kind) {
    return kind == EntryKind::bankAccount ? QStringLiteral("Automatisch: Bankkonten") : QStringLiteral("Ohne Ordner");
}

} // namespace

EntryEditor::EntryEditor(const VaultProductConfiguration& product, VaultEntry entry, QList<Folder> folders,
                         EntryAction onSave, EntryAction onDelete, std::function<void()> onBack, QWidget* parent)
    : QWidget(parent), entry_(std::move(entry)), folders_(std::move(folders)), onSave_(std::move(onSave)),
      onDelete_(std::move(onDelete)), onBack_(std::move(onBack)) {
    setFont(systemFont(16));
    setFixedWidth(sheetWidth);
    setMaximumHeight(maximumHeight);
    // An editor without a delete callback creates a new entry: the title says so and no delete
    // button is made.
    const bool creating = !onDelete_;

    auto* form = new QWidget;
    auto* formLayout = new QVBoxLayout(form);
    formLayout->setContentsMargins(0, 0, 4, 0);
    formLayout->setSpacing(editorSpacing);
    formLayout->addWidget(
        plainLabel(creating ? QStringLiteral("Eintrag anlegen") : QStringLiteral("Eintrag bearbeiten"),
                   systemFont(23, QFont::Bold), form));

    auto* kindRow = new QHBoxLayout;
    kindRow->setSpacing(0);
    kindRow->addWidget(plainLabel(QStringLiteral("Art"), font(), form));
    kindRow->addSpacing(8);
    kindPicker_ = new QButtonGroup(this);
    for (const EntryKind kind : allEntryKinds) {
        // A single ampersand would mark a mnemonic.
        auto* segment = new QPushButton(QString(label(kind)).replace(u'&', QStringLiteral("&&")), form);
        segment->setCheckable(true);
        segment->setAutoDefault(false);
        segment->setChecked(kind == entry_.kind);
        // The button's id in the group is the kind's enum value, which idClicked turns back into
        // the kind.
        kindPicker_->addButton(segment, int(kind));
        kindRow->addWidget(segment);
    }
    kindRow->addStretch();
    formLayout->addLayout(kindRow);
    connect(kindPicker_, &QButtonGroup::idClicked, this, [this](int id) { setKind(EntryKind(id)); });

    auto* nameBlock = new QWidget(form);
    auto* nameLayout = new QVBoxLayout(nameBlock);
    nameLayout->setContentsMargins(0, 0, 0, 0);
    addField(nameBlock, QStringLiteral("Name"), &VaultEntry::title, false);
    formLayout->addWidget(nameBlock);
    // One block per kind is built up front and kept with its kind, so switching kind only toggles
    // visibility.
    for (const EntryKind kind : allEntryKinds) {
        QWidget* block = makeKindBlock(kind);
        kindBlocks_.emplace_back(kind, block);
        formLayout->addWidget(block);
    }

    auto* folderRow = new QHBoxLayout;
    folderRow->addWidget(plainLabel(QStringLiteral("Ordner"), font(), form));
    folderPicker_ = new QComboBox(form);
    // Index 0 is the no-folder choice; folder i sits at index i + 1, with its id as item data.
    folderPicker_->addItem(noFolderLabel(entry_.kind));
    for (const Folder& folder : folders_)
        folderPicker_->addItem(folder.name, folder.id);
    // Example: no folderID gives index 0; a folderID matching folders_[2] gives 3; a folderID
    // matching none leaves -1, so the picker shows no selection.
    int current = entry_.folderID ? -1 : 0;
    for (qsizetype i = 0; i < folders_.size() && entry_.folderID; ++i)
        if (folders_[i].id == *entry_.folderID) {
            current = int(i) + 1;
            break;
        }
    folderPicker_->setCurrentIndex(current);
    connect(folderPicker_, &QComboBox::activated, this, &EntryEditor::chooseFolder);
    folderRow->addWidget(folderPicker_, 1);
    formLayout->addLayout(folderRow);

    QLabel* notesTitle = plainLabel(QStringLiteral("Notizen (optional)"), font(), form);
    useSecondaryColor(notesTitle);
    formLayout->addWidget(notesTitle);
    notes_ = new QPlainTextEdit(entry_.notes, form);
    notes_->setFixedHeight(90);
    notes_->setFrameShape(QFrame::NoFrame);
    notes_->setStyleSheet(
        QStringLiteral("QPlainTextEdit { border: 1px solid palette(midlight); border-radius: 6px; }"));
    // Notes are written into entry_ on every change, without refreshing the save button.
    connect(notes_, &QPlainTextEdit::textChanged, this, [this] { entry_.notes = notes_->toPlainText(); });
    formLayout->addWidget(notes_);
    formLayout->addStretch();

    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(form);

    QLabel* lock = plainLabel(VaultStatusFooter::lockPolicy(), textFont(TextStyle::caption), this);
    lock->setWordWrap(true);
    useSecondaryColor(lock);

    auto* buttons = new QHBoxLayout;
    // Back uses the caller's back action when there is one; otherwise the editor asks to be
    // dismissed.
    buttons->addWidget(new DialogBackButton(
        [this] {
            if (onBack_)
                onBack_();
            else
                emit dismissRequested();
        },
        this));
    if (!creating) {
        QPushButton* deleteButton = makeDestructiveButton(QStringLiteral("Löschen"), this);
        connect(deleteButton, &QPushButton::clicked, this, &EntryEditor::remove);
        buttons->addWidget(deleteButton);
    }
    buttons->addStretch();
    saveButton_ = prominentButton(QStringLiteral("Speichern"), this);
    connect(saveButton_, &QPushButton::clicked, this, &EntryEditor::save);
    buttons->addWidget(saveButton_);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(editorPadding, editorPadding, editorPadding, editorPadding);
    layout->setSpacing(editorSpacing);
    // Height of everything outside the scroll area: the demo notice, the lock text, the buttons
    // and the spacing between them.
    int fixedHeight = 0;
    if (product.isDemo()) {
        auto* notice = new DiduvOvavNotice(this);
        layout->addWidget(notice);
        // The notice's wrapped height at the content width, sheetWidth minus 56, plus the spacing
        // below it.
        fixedHeight += notice->heightForWidth(sheetWidth - 2 * editorPadding) + editorSpacing;
    }
    layout->addWidget(scroll, 1);
    layout->addWidget(lock);
    layout->addLayout(buttons);
    // Two spacings: between the scroll area and the lock text, and between the lock text and the
    // buttons.
    fixedHeight +=
        lock->heightForWidth(sheetWidth - 2 * editorPadding) + buttons->sizeHint().height() + 2 * editorSpacing;

    // Runs after all fields exist, so they are synced and only the current block shows before the
    // scroll area is sized to what remains of maximumHeight.
    setKind(entry_.kind);
    fitScrollArea(scroll, maximumHeight - 2 * editorPadding - fixedHeight);
}

// The block starts without a parent and becomes a child of the form when added to its layout.
QWidget* EntryEditor::makeKindBlock(EntryKind kind) {
    auto* block = new QWidget;
    auto* layout = new QVBoxLayout(block);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(editorSpacing);
    // Several kinds bind their own line edits to the same members, such as username and password,
    // so text typed under one kind appears under another.
    switch (kind) {
    case EntryKind::login:
        addField(block, QStringLiteral("Benutzername"), &VaultEntry::username, false);
        addField(block, QStringLiteral("Passwort"), &VaultEntry::password, true);
        addField(block, QStringLiteral("Webseite"), &VaultEntry::url, false);
        break;
    case EntryKind::secret:
        addField(block, QStringLiteral("Bezeichnung (optional)"), &VaultEntry::username, false);
        addField(block, QStringLiteral("Secret / Schlüssel 1"), &VaultEntry::password, true);
        addField(block, QStringLiteral("2. Schlüssel (optional)"), &VaultEntry::secondSecret, true);
        break;
    case EntryKind::bankAccount:
        addField(block, QStringLiteral("Kontoinhaber"), &VaultEntry::accountHolder, false);
        addField(block, QStringLiteral("Bankname (optional)"), &VaultEntry::bankName, false);
        addField(block, QStringLiteral("IBAN"), &VaultEntry::iban, false);
        addField(block, QStringLiteral("BIC (optional)"), &VaultEntry::bic, false);
        layout->addWidget(plainLabel(QStringLiteral("Onlinebanking (optional)"), textFont(TextStyle::headline), block));
        addField(block, QStringLiteral("Anmeldename / Benutzerkennung (optional)"), &VaultEntry::username, false);
        addField(block, QStringLiteral("Passwort / PIN (optional)"), &VaultEntry::password, true);
        addField(block, QStringLiteral("Login-Webseite (optional)"), &VaultEntry::url, false);
        break;
    }
    return block;
}

// The field starts from the bound member, writes user edits back and re-checks saving; the binding
// is recorded so setKind can resync fields that share the member.
QLineEdit* EntryEditor::addField(QWidget* block, const QString& placeholder, QString VaultEntry::*member, bool secret) {
    auto* field = new QLineEdit(entry_.*member, block);
    field->setPlaceholderText(placeholder);
    if (secret)
        makeSecretInput(field);
    // textEdited fires only on user edits, not on setText, so the resync in setKind does not come
    // back here.
    connect(field, &QLineEdit::textEdited, this, [this, member](const QString& text) {
        entry_.*member = text;
        refreshSaveButton();
    });
    block->layout()->addWidget(field);
    bindings_.push_back({field, member});
    return field;
}

void EntryEditor::setKind(EntryKind kind) {
    entry_.kind = kind;
    // Fields shared between kinds show what was typed under another kind.
    for (const Binding& binding : bindings_)
        if (binding.field->text() != entry_.*binding.member)
            binding.field->setText(entry_.*binding.member);
    for (const auto& [blockKind, block] : kindBlocks_)
        block->setVisible(blockKind == kind);
    // Item 0's label follows the kind, so bank accounts show the automatic bank folder text.
    folderPicker_->setItemText(0, noFolderLabel(kind));
    refreshSaveButton();
}

void EntryEditor::chooseFolder(int index) {
    // Index 0 (no folder) or -1 clears the folder; index i maps to folders_[i - 1].
    if (index <= 0)
        entry_.folderID = std::nullopt;
    else
        entry_.folderID = folders_[index - 1].id;
}

void EntryEditor::refreshSaveButton() {
    saveButton_->setEnabled(entry_.canSave());
}

void EntryEditor::save() {
    // Checked here as well as through the button's enabled state.
    if (!entry_.canSave())
        return;
    // The editor closes only if the caller's save reports success; otherwise it stays with the
    // typed values.
    if (onSave_(entry_))
        emit dismissRequested();
}

void EntryEditor::remove() {
    // The null check covers a creating editor, which has no delete callback.
    if (onDelete_ && onDelete_(entry_))
        emit dismissRequested();
}

} // namespace hortel
