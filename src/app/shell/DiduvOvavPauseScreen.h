#pragma once

#include <QWidget>

class QProgressBar;
class QPushButton;

namespace hortel {

class DiduvOvavSession;

// Shown whenever the demo's vault is not open: the notice, "Demo ist pausiert" and the one button that
// unlocks it again, disabled with a progress indicator while that runs.
class DiduvOvavPauseScreen final : public QWidget {
    Q_OBJECT

public:
    DiduvOvavPauseScreen(DiduvOvavSession& session, QWidget* parent = nullptr);

private:
    void showResuming();

    DiduvOvavSession& session_;
    QPushButton* resumeButton_;
    QProgressBar* progress_;
};

} // namespace hortel
