#pragma once

#include "config/VaultProductConfiguration.h"
#include "model/Folder.h"

#include <QMessageBox>
#include <QPointer>
#include <QWidget>

#include <functional>

class QLabel;
class QLineEdit;

namespace hortel {

// Renames or deletes one folder. Never calls the store: the creator's actions rename and delete and answer
// whether that worked; the editor asks its sheet to close on success. Deleting asks for confirmation first.
class FolderEditor final : public QWidget {
    Q_OBJECT

public:
    FolderEditor(const VaultProductConfiguration& product, const Folder& folder, qint64 entryCount,
                 std::function<bool(const QString& name)> onSave, std::function<bool()> onDelete,
                 QWidget* parent = nullptr);

    // "3 Einträge in diesem Ordner".
    static QString countLine(qint64 entryCount);
    static QString deletionMessage(qint64 entryCount);
    // The open confirmation, if any.
    QMessageBox* confirmation() const { return confirmation_; }

    static constexpr int sheetWidth = 420;

signals:
    void dismissRequested();

private:
    void save();
    void confirmDeletion();

    const QString displayName_;
    const qint64 entryCount_;
    const std::function<bool(const QString&)> onSave_;
    const std::function<bool()> onDelete_;
    QLineEdit* name_;
    QLabel* error_;
    QPointer<QMessageBox> confirmation_;
};

} // namespace hortel
