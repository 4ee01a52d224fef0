/*
 * Builds the new-folder dialog over a VaultView and routes every action to that window. The typed
 * name goes to setNewFolderName, Anlegen goes to createFolder, and the back button goes to
 * closeNewFolder.
 */
#include "window/NewFolderSheet.h"

#include "style/Controls.h"
#include "style/DialogBackButton.h"
#include "style/TextStyle.h"
#include "window/VaultView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace hortel {

NewFolderSheet::NewFolderSheet(VaultView& window)
    : QDialog(&window), name_(new QLineEdit(this)), create_(prominentButton(QStringLiteral("Anlegen"), this)) {
    setObjectName(QStringLiteral("sheet.newFolder"));
    setWindowTitle(QStringLiteral("Neuer Ordner"));
    setFixedWidth(360);
    setFont(systemFont(16));

    // Captures the window by reference; the window is the dialog's parent and so outlives it.
    auto* back = new DialogBackButton([&window] { window.closeNewFolder(); }, this);
    back->setObjectName(QStringLiteral("dialog.back"));
    auto* title = new QLabel(QStringLiteral("Neuer Ordner"), this);
    title->setTextFormat(Qt::PlainText);
    title->setFont(systemFont(23, QFont::Bold));
    name_->setObjectName(QStringLiteral("folder.name"));
    name_->setAccessibleName(QStringLiteral("Name"));
    name_->setPlaceholderText(QStringLiteral("Name"));
    // The draft is filled in before textChanged is connected, so filling the field does not write
    // the name back to the window.
    name_->setText(window.newFolderName());
    create_->setObjectName(QStringLiteral("folder.create"));
    create_->setDefault(false);
    // A styled button keeps the font it had when it was styled.
    create_->setFont(font());

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(create_);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(28, 28, 28, 28);
    layout->setSpacing(16);
    layout->addWidget(back, 0, Qt::AlignLeft);
    layout->addWidget(title);
    layout->addWidget(name_);
    layout->addLayout(buttons);
    // Fixed at 360 wide, as tall as its content.
    setFixedHeight(layout->sizeHint().height());

    connect(name_, &QLineEdit::textChanged, &window, &VaultView::setNewFolderName);
    // The sheet does not close itself on click; it stays open unless the window closes it.
    connect(create_, &QPushButton::clicked, &window, &VaultView::createFolder);
}

} // namespace hortel
