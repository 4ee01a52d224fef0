/*
 * Lays out the pause screen as one centred column between two stretches: banner, lock symbol,
 * title, resume button and busy bar. A click starts the session's resume without waiting for it.
 * The session's isResumingChanged signal keeps the button and the bar in step with that run.
 */
#include "shell/DiduvOvavPauseScreen.h"

#include "shell/DiduvOvavNotice.h"
#include "shell/DiduvOvavSession.h"
#include "style/BrandingColors.h"
#include "style/Controls.h"
#include "style/SymbolIcon.h"
#include "style/TextStyle.h"

#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace hortel {

namespace {

// The QPointer lets a task started after the session is gone return without touching it.
QCoro::Task<> resume(QPointer<DiduvOvavSession> session) {
    if (session)
        co_await session->resume();
}

} // namespace

DiduvOvavPauseScreen::DiduvOvavPauseScreen(DiduvOvavSession& session, QWidget* parent)
    : QWidget(parent), session_(session), resumeButton_(prominentButton(QStringLiteral("Demo fortsetzen"), this,
                                                                        accentColor(session.product().branding()))),
      progress_(new QProgressBar(this)) {
    setObjectName(QStringLiteral("demo.pauseScreen"));

    auto* symbol = new QLabel(this);
    symbol->setObjectName(QStringLiteral("demo.pauseSymbol"));
    const int symbolSize = textFont(TextStyle::largeTitle).pixelSize();
    symbol->setPixmap(symbolIcon(u"lock.fill").pixmap(QSize(symbolSize, symbolSize)));
    auto* title = new QLabel(QStringLiteral("Demo ist pausiert"), this);
    title->setTextFormat(Qt::PlainText);
    title->setFont(textFont(TextStyle::title2));

    resumeButton_->setObjectName(QStringLiteral("demo.resume"));
    resumeButton_->setDefault(true);
    progress_->setObjectName(QStringLiteral("demo.resumeProgress"));
    // A range of 0 to 0 turns the bar into a busy indicator with no percentage.
    progress_->setRange(0, 0);
    progress_->setTextVisible(false);

    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(18);
    layout->addStretch();
    layout->addWidget(new DiduvOvavNotice(this));
    for (QWidget* centred : {static_cast<QWidget*>(symbol), static_cast<QWidget*>(title),
                             static_cast<QWidget*>(resumeButton_), static_cast<QWidget*>(progress_)})
        layout->addWidget(centred, 0, Qt::AlignHCenter);
    layout->addStretch();

    // The returned task is not awaited; the screen learns of its progress only through
    // isResumingChanged.
    connect(resumeButton_, &QPushButton::clicked, this, [this] { resume(QPointer(&session_)); });
    connect(&session_, &DiduvOvavSession::isResumingChanged, this, &DiduvOvavPauseScreen::showResuming);
    // Called once here so the screen starts in the session's current state, with the bar hidden
    // unless a resume already runs.
    showResuming();
}

void DiduvOvavPauseScreen::showResuming() {
    resumeButton_->setEnabled(!session_.isResuming());
    progress_->setVisible(session_.isResuming());
}

} // namespace hortel
