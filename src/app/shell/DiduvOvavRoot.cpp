#include "shell/DiduvOvavRoot.h"

#include "shell/DiduvOvavPauseScreen.h"
#include "shell/DiduvOvavSession.h"
#include "shell/LinkFilter.h"
#include "shell/VaultStatusFooter.h"

#include <QCoreApplication>
#include <QVBoxLayout>

namespace hortel {

namespace {

QCoro::Task<> start(QPointer<DiduvOvavSession> session) {
    if (!session)
        co_return;
    co_await session->seed();
    if (session)
        session->startMonitoring();
}

VaultStatusTexts statusTexts(const VaultStore& store) {
    return {store.syncStatus(), store.usesCloudKit() ? std::optional(store.cloudKitAvailabilityStatus()) : std::nullopt,
            store.backupStatus(), store.errorMessage()};
}

// Stands in for the vault window until it exists: an empty pane over the status footer.
QWidget* makeContent(VaultStore& store, QWidget* parent) {
    auto* content = new QWidget(parent);
    content->setObjectName(QStringLiteral("vault.content"));
    auto* footer = new VaultStatusFooter(content);
    const auto update = [footer, &store] { footer->setTexts(statusTexts(store)); };
    for (const auto changed :
         {&VaultStore::syncStatusChanged, &VaultStore::backupStatusChanged, &VaultStore::errorMessageChanged})
        QObject::connect(&store, changed, footer, update);
    update();
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addStretch();
    layout->addWidget(footer);
    return content;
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
    connect(&store, &VaultStore::sessionIDChanged, this, &DiduvOvavRoot::rebuild);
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
    const QUuid wanted = unlocked ? store.sessionID() : QUuid();
    if (screen_ && screenSession_ == wanted)
        return;
    if (screen_) {
        screen_->hide();
        screen_->deleteLater();
    }
    screenSession_ = wanted;
    screen_ = unlocked ? makeContent(session_->store(), this) : new DiduvOvavPauseScreen(*session_, this);
    layout()->addWidget(screen_);
}

} // namespace hortel
