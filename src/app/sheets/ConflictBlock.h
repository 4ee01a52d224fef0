#pragma once

#include <QString>
#include <QWidget>

class QLabel;
class QPushButton;

namespace hortel {

// The controls above an item in conflict: a caption and the buttons that resolve the conflict. Between live
// variants it offers to keep both, against a deletion to accept the deletion. Hidden without a conflict.
class ConflictBlock final : public QWidget {
    Q_OBJECT

public:
    struct Texts {
        QString liveCaption;
        QString deletionCaption;
        QString keepBoth;
    };

    explicit ConflictBlock(Texts texts, QWidget* parent = nullptr);

    void showConflict(bool conflict, bool deletion);

signals:
    void resolveRequested(bool keepBoth, bool deleting);

private:
    const Texts texts_;
    QLabel* caption_;
    QPushButton* keepBoth_;
    QPushButton* acceptDeletion_;
};

} // namespace hortel
