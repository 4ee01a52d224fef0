#pragma once

#include "model/VaultEntry.h"

#include <QWidget>

#include <functional>
#include <vector>

class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace hortel {

class SecretValueField;
class VaultStore;

// The read view of one entry: its fields by kind, secrets masked until the user reveals them, copy buttons
// that hand values to the store's clipboard hand-off, and a note on the last copy. Shows the entry it was
// given, whatever the vault does meanwhile; changes nothing in the vault.
class EntryQuickView final : public QWidget {
    Q_OBJECT

public:
    EntryQuickView(VaultStore& store, VaultEntry entry, std::function<void()> onEdit, QWidget* parent = nullptr);

    static constexpr int sheetWidth = 590;
    static constexpr int maximumHeight = 480;

signals:
    // The back button: the sheet showing the view closes.
    void dismissRequested();

private:
    struct Secret {
        SecretValueField* field;
        std::function<QString(bool revealed)> shown;
    };

    void addLoginOrSecret(QVBoxLayout* layout);
    void addBankAccount(QVBoxLayout* layout);
    void addNotes(QVBoxLayout* layout);
    // A titled box with the value and its copy button; an empty value shows "Nicht hinterlegt".
    void addBankField(QVBoxLayout* layout, const QString& title, const QString& value, const QString& copyLabel);
    SecretValueField* addSecret(QLayout* row, std::function<QString(bool revealed)> shown);
    QPushButton* addRevealButton(QLayout* row);
    QPushButton* addCopyButton(QLayout* row, const QString& title, const QString& value, const QString& label);
    void copy(const QString& value, const QString& label);
    void toggleReveal();

    VaultStore& store_;
    const VaultEntry entry_;
    bool revealed_ = false;
    std::vector<Secret> secrets_;
    std::vector<QPushButton*> revealButtons_;
    QLabel* copyNote_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    int scrollLimit_ = 0;
};

} // namespace hortel
