/*
 * Prints the whole unlocked vault through a job made by makePrintJob_. It invalidates any earlier
 * job and hands the job callbacks that act only while the same session stays unlocked.
 */
#include "store/VaultStore.h"

#include <QPointer>

namespace hortel {

void VaultStore::printEntireVault(QObject* parentWindow) {
    if (product_.isDemo()) {
        setErrorMessage(QStringLiteral("Drucken ist in der Beispieldemo deaktiviert."));
        return;
    }
    if (!requireUnlocked() || !parentWindow || !makePrintJob_)
        return;
    const QUuid session = sessionID_;
    // The previous job is invalidated so only one job stays current.
    if (const std::shared_ptr<VaultPrintJob> previous = std::exchange(printJob_, nullptr))
        previous->invalidate();

    const QPointer<VaultStore> store(this);
    // The timeout check runs before the comparison, so an expired session stops printing.
    auto isCurrentSession = [store, session] {
        if (!store)
            return false;
        store->checkSessionTimeout();
        return store->state_ == State::unlocked && store->sessionID_ == session;
    };
    auto onFailure = [store, session](const QString& message) {
        if (store && store->state_ == State::unlocked && store->sessionID_ == session)
            store->setErrorMessage(message);
    };
    const std::shared_ptr<VaultPrintJob> job =
        makePrintJob_(vault_, product_.branding(), std::move(isCurrentSession), std::move(onFailure));
    printJob_ = job;
    // start() may replace printJob_, so the field is cleared only if it still holds this failed
    // job.
    if (job && !job->start(parentWindow) && printJob_ == job)
        printJob_ = nullptr;
}

} // namespace hortel
