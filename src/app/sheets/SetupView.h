#pragma once

#include "config/VaultProductConfiguration.h"

#include <QString>
#include <QWidget>

#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace hortel {

class VaultStore;

// The first-run screen: the new master password typed twice, checked here for length and agreement, then
// handed to the store, which creates the vault and opens it.
class SetupView final : public QWidget {
    Q_OBJECT

public:
    SetupView(VaultStore& store, const VaultProductConfiguration& product, QWidget* parent = nullptr);

    // Why the two texts cannot become the master password, or nothing when they can. Characters count as the
    // user sees them (a flag emoji is one); the two texts may differ in Unicode composition only.
    static std::optional<QString> passwordWarning(const QString& password, const QString& confirmation);
    static constexpr qsizetype minimumLength = 14;

private:
    void submit();
    void refresh();

    VaultStore& store_;
    QLineEdit* password_;
    QLineEdit* confirmation_;
    QLabel* warning_;
    QPushButton* create_;
    QWidget* progress_;
};

} // namespace hortel
