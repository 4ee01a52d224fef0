#pragma once

#include <QDialog>

class QLineEdit;
class QPushButton;

namespace hortel {

class VaultView;

// "Neuer Ordner": a name field and "Anlegen". The window creates the folder; a refused name keeps the sheet
// open with the text as typed. The draft name is the window's, so it survives closing with Escape.
class NewFolderSheet final : public QDialog {
    Q_OBJECT

public:
    explicit NewFolderSheet(VaultView& window);

    QLineEdit* nameField() const { return name_; }
    QPushButton* createButton() const { return create_; }

private:
    QLineEdit* name_;
    QPushButton* create_;
};

} // namespace hortel
