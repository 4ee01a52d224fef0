#pragma once

#include <QFrame>
#include <QLabel>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>

class QScrollArea;
class QToolButton;

namespace hortel {

// One line of text, cut with an ellipsis at the end to the width it gets.
class ElidedLabel final : public QLabel {
public:
    using QLabel::QLabel;
    void setFullText(const QString& text);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void elide();
    QString fullText_;
};

// The store's status texts as the footer and its details show them.
struct VaultStatusTexts {
    QString syncStatus;
    // Only while the store synchronises directly through the cloud database.
    std::optional<QString> cloudStatus;
    QString backupStatus;
    std::optional<QString> errorMessage;
};

// The details popover: every status text in full, selectable, with "Schließen" (also Escape).
class VaultStatusDetails final : public QFrame {
    Q_OBJECT

public:
    explicit VaultStatusDetails(const VaultStatusTexts& texts, QWidget* parent = nullptr);

    // The rows shown, title and value, in order.
    static QList<std::pair<QString, QString>> rows(const VaultStatusTexts& texts);
    // Shows these texts in place of the earlier ones.
    void setTexts(const VaultStatusTexts& texts);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    QScrollArea* scroll_ = nullptr;
};

// The status bar under the vault: the lock policy, a "Details" button and one summary line (the error message
// when there is one, else the synchronisation status). Shows only what it is given.
class VaultStatusFooter final : public QWidget {
    Q_OBJECT

public:
    explicit VaultStatusFooter(QWidget* parent = nullptr);

    // The auto-lock policy in full: the footer's tooltip and details, and the entry editor's lock note.
    static QString lockPolicy();

    // Also into the open details, which follow the store while open.
    void setTexts(const VaultStatusTexts& texts);
    // Opens the details popover above the footer.
    void showDetails();
    // Closes the details popover at once, as when the session ends.
    void closeDetails();
    VaultStatusDetails* details() const { return details_; }

    // The summary line's symbol: "exclamationmark.triangle.fill" in red with an error message, even an empty
    // one; "info.circle" in the secondary colour otherwise.
    static QString summary(const VaultStatusTexts& texts);
    static QString statusSymbol(const VaultStatusTexts& texts);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void showSummary();
    void placeDetails();

    VaultStatusTexts texts_;
    QLabel* statusIcon_;
    ElidedLabel* summary_;
    QToolButton* detailsButton_;
    QPointer<VaultStatusDetails> details_;
};

} // namespace hortel
