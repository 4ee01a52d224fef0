/*
 * Switches the window between the content view and the pause screen whenever the store's state
 * changes. It ties the session's start to the first show and its finish to the application's
 * aboutToQuit.
 */
#include "shell/DiduvOvavRoot.h"

#include "shell/ContentView.h"
#include "shell/DiduvOvavPauseScreen.h"
#include "shell/DiduvOvavSession.h"
#include "shell/LinkFilter.h"

#include <QCoreApplication>
#include <QVBoxLayout>

namespace hortel {

namespace {

// Monitoring starts only after seeding, and only if the session still exists when seeding returns.
QCoro::Task<> start(QPointer<DiduvOvavSession> session) {
    if (!session)
        co_return;
    co_await session->seed();
    if (session)
        session->startMonitoring();
}

} // namespace

DiduvOvavRoot::DiduvOvavRoot(std::unique_ptr<DiduvOvavSession> session, QWidget* parent)
    : QWidget(parent), session_(session.release()) {
    session_->setParent(this);
    setMinimumSize(780, 520);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    VaultStore& store = session_->store();
    connect(&store, &VaultStore::stateChanged, this, &DiduvOvavRoot::rebuild);
    connect(qApp, &QCoreApplication::aboutToQuit, session_, &DiduvOvavSession::finish);
    new LinkFilter(session_->product().contactURL(), LinkFilter::openWithSystem, this);
    rebuild();
}

DiduvOvavRoot::~DiduvOvavRoot() = default;

void DiduvOvavRoot::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (started_)
        return;
    started_ = true;
    start(QPointer(session_));
}

void DiduvOvavRoot::rebuild() {
    const VaultStore& store = session_->store();
    const bool unlocked = store.state() == VaultStore::State::unlocked;
    // Only a change between unlocked and any other state replaces the screen; other state changes
    // keep the one shown.
    if (screen_ && showsContent_ == unlocked)
        return;
    if (screen_) {
        screen_->hide();
        // deleteLater keeps the old screen alive until control returns to the event loop.
        screen_->deleteLater();
    }
    showsContent_ = unlocked;
    screen_ = unlocked ? static_cast<QWidget*>(new ContentView(session_->store(), session_->product(), {}, this))
                       : new DiduvOvavPauseScreen(*session_, this);
    layout()->addWidget(screen_);
}

} // namespace hortel
