#pragma once

#include "config/VaultProductConfiguration.h"
#include "model/Folder.h"
#include "model/VaultEntry.h"

#include <QList>
#include <QWidget>

#include <functional>
#include <vector>

class QButtonGroup;
class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;

namespace hortel {

// The form that creates or edits one entry of any kind. It works on its own copy of the entry and never calls
// the store: the creator's actions save or delete and answer whether that worked. On success the editor asks
// its sheet to close; on failure everything typed stays as it is.
class EntryEditor final : public QWidget {
    Q_OBJECT

public:
    using EntryAction = std::function<bool(const VaultEntry&)>;

    // Without a delete action the editor creates a new entry. Without a back action the back button closes the
    // sheet; with one it runs only that action.
    EntryEditor(const VaultProductConfiguration& product, VaultEntry entry, QList<Folder> folders, EntryAction onSave,
                EntryAction onDelete, std::function<void()> onBack, QWidget* parent = nullptr);

    // The edit copy as the controls have it now.
    const VaultEntry& entry() const { return entry_; }

    static constexpr int sheetWidth = 500;
    static constexpr int maximumHeight = 480;

signals:
    void dismissRequested();

private:
    // A text control bound to one text field of the edit copy.
    struct Binding {
        QLineEdit* field;
        QString VaultEntry::*member;
    };

    QWidget* makeKindBlock(EntryKind kind);
    QLineEdit* addField(QWidget* block, const QString& placeholder, QString VaultEntry::*member, bool secret);
    void setKind(EntryKind kind);
    void chooseFolder(int index);
    void refreshSaveButton();
    void save();
    void remove();

    VaultEntry entry_;
    const QList<Folder> folders_;
    const EntryAction onSave_;
    const EntryAction onDelete_;
    const std::function<void()> onBack_;
    std::vector<Binding> bindings_;
    std::vector<std::pair<EntryKind, QWidget*>> kindBlocks_;
    QButtonGroup* kindPicker_ = nullptr;
    QComboBox* folderPicker_ = nullptr;
    QPlainTextEdit* notes_ = nullptr;
    QPushButton* saveButton_ = nullptr;
};

} // namespace hortel
