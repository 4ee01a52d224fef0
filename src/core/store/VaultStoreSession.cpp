/*
 * Runs the vault's session lifecycle: locking, inactivity and background timeouts, system session
 * events and ending biometric or authentication requests. lock() is the common end point. It wipes
 * the key, the authenticated data, the vault, any pending import, the copied clipboard, print and
 * sync work, and then starts a new session id. handleSessionEvent always checks the timeouts
 * first, against the monotonic clock, and then reacts to the event. Background time is stored
 * together with the session id it began in, so a timestamp from an earlier session never counts
 * against the current one.
 */
#include "store/VaultStore.h"

#include "biometric/VaultBiometricError.h"

namespace hortel {

namespace {

const QString backgroundLockReason =
    QStringLiteral("Nach 5 Minuten im Hintergrund gesperrt. Ungespeicherte Entwürfe wurden verworfen.");
const QString idleLockReason =
    QStringLiteral("Nach 15 Minuten Inaktivität gesperrt. Ungespeicherte Entwürfe wurden verworfen.");
const QString systemLockReason =
    QStringLiteral("Wegen Ruhezustand oder Bildschirmsperre gesperrt. Ungespeicherte Entwürfe wurden verworfen.");
const QString monitoringEndedReason =
    QStringLiteral("Sitzungsüberwachung beendet. Ungespeicherte Entwürfe wurden verworfen.");

// Cancels the call if one is scheduled and always empties the optional, so callers such as
// requestSynchronization see no task afterwards.
void cancelTask(std::optional<VaultScheduledCall>& task) {
    if (task)
        task->cancel();
    task.reset();
}

} // namespace

bool VaultStore::isActive() const {
    // Pending imports and running authentication count as active too, so timeouts and
    // stopSessionMonitoring lock them as well.
    return state_ == State::unlocked || pendingImport_.has_value() || isAuthenticating_;
}

void VaultStore::lock(const std::optional<QString>& reason) {
    if (!appIsBackground_)
        automaticBiometricGate_.foreground();
    automaticBiometricGate_.suppress();
    hasMasterPasswordDraft_ = false;
    cancelAuthentication();
    if (syncCancellation_)
        syncCancellation_->cancel(SyncCancellationReason::session);
    cancelTask(syncTask_);
    scheduledSyncID_.reset();
    syncOperationID_.reset();
    setCloudKitActivation(false);
    // Bumping the generation makes an exchange that is still in flight fail its check after the
    // await and throw stale.
    ++syncGeneration_; // wraps to 0 after the largest value
    editTokens_.clear();
    if (const std::shared_ptr<VaultPrintJob> job = std::exchange(printJob_, nullptr))
        job->invalidate();
    vaultKey_.reset();
    authenticatedData_.reset();
    authenticatedEnvelope_.reset();
    sessionChecks_ = SessionChecks();
    setVault(VaultPayload());
    setPendingImport(std::nullopt);
    clearCopiedClipboard(std::nullopt);
    backgroundSession_.reset();
    // The new id makes everything that captured the old one stale: the sync coroutine's session
    // check and any background timestamp.
    setSessionID(QUuid::createUuid());
    setLockMessage(reason);
    // A vault still in setup keeps its state, and only the message is set.
    if (state_ != State::setup)
        setState(State::locked);
}

void VaultStore::cancelAuthentication() {
    endBiometricRequests();
    masterAuthenticatedSessionID_.reset();
    pendingAuthPassword_.reset();
    endAuthenticationRequest();
    if (syncCancellation_)
        syncCancellation_->cancel(SyncCancellationReason::session);
    startupOperationID_.reset();
}

void VaultStore::endBiometricRequests() {
    cancelTask(automaticBiometricTask_);
    automaticBiometricRequest_.reset();
    automaticBiometricAuthentication_ = false;
    automaticBiometricGate_.promptEnded();
    if (biometricUnlock_)
        biometricUnlock_->cancel();
}

void VaultStore::endAuthenticationRequest() {
    setIsAuthenticating(false);
    cancelTask(authenticationTask_);
    authenticationRequest_ = QUuid::createUuid();
}

void VaultStore::cancelBiometricVerification() {
    // Read before endBiometricRequests, which changes the request state that this comparison looks
    // at.
    const bool verifying = isAuthenticating_ && biometricVerificationRequest_ == authenticationRequest_;
    endBiometricRequests();
    if (!verifying)
        return;
    // A master-password session stays master-authenticated: only the finger's request ends.
    endAuthenticationRequest();
    setBiometricStatus(VaultBiometricError::cancelled().message());
}

void VaultStore::checkSessionTimeout() {
    if (!isActive())
        return;
    const double now = clock_->monotonicNow();
    // Checked before the idle limit, so a session kept in the background past its limit gets the
    // background reason. A difference exactly equal to the limit already locks.
    if (backgroundSession_ && backgroundSession_->id == sessionID_ &&
        now - backgroundSession_->since >= backgroundLimitSeconds) {
        lock(backgroundLockReason);
        return;
    }
    if (now - lastActivity_ >= idleLimitSeconds)
        lock(idleLockReason);
}

bool VaultStore::requireUnlocked() {
    // May lock as a side effect, so a timed-out session reports false here rather than a stale
    // unlocked state.
    checkSessionTimeout();
    return state_ == State::unlocked && vaultKey_.has_value();
}

void VaultStore::handleSessionEvent(VaultSessionEvent event) {
    // Checked first, so the first input after a limit locks instead of counting as activity.
    checkSessionTimeout();
    switch (event) {
    case VaultSessionEvent::input:
        // Activity is only recorded while active, so input on a locked vault never extends a later
        // session.
        if (isActive())
            lastActivity_ = clock_->monotonicNow();
        break;
    case VaultSessionEvent::sleep:
    case VaultSessionEvent::screenLock:
        lock(systemLockReason);
        // The gate learns of the system lock only after the vault is locked.
        automaticBiometricGate_.systemLocked();
        break;
    case VaultSessionEvent::systemUnlocked:
        automaticBiometricGate_.systemUnlocked();
        break;
    case VaultSessionEvent::background:
        // The prompt asks for the finger in our window: whoever leaves it lets the reader go to others, and a
        // touch meant for them opens nothing here. That also ends the gate's foreground period.
        cancelBiometricVerification();
        automaticBiometricGate_.background();
        appIsBackground_ = true;
        // Only the first background event sets the timestamp, so repeated events never restart the
        // background timer.
        if (isActive() && !backgroundSession_)
            backgroundSession_ = BackgroundSession{sessionID_, clock_->monotonicNow()};
        break;
    case VaultSessionEvent::foreground:
        automaticBiometricGate_.foreground();
        appIsBackground_ = false;
        // A timestamp from another session id is left in place here.
        if (backgroundSession_ && backgroundSession_->id == sessionID_)
            backgroundSession_.reset();
        requestAutomaticBiometricUnlock();
        // Forced, so the spacing between sync attempts does not hold back a sync after returning
        // to the foreground.
        requestSynchronization(true);
        break;
    case VaultSessionEvent::wake:
        requestSynchronization(true);
        break;
    }
}

void VaultStore::startSessionMonitoring() {
    // Idempotent: a second call, or a call with no monitor factory, does nothing.
    if (sessionMonitoring_ || !makeSessionMonitor_)
        return;
    sessionMonitoring_ = makeSessionMonitor_(*this);
}

void VaultStore::addVaultView(QObject* view) {
    // Null views and duplicates are ignored, so each view is counted once and vaultViewsGone fires
    // only when the last registered view is destroyed.
    if (!view || vaultViews_.contains(view))
        return;
    vaultViews_.append(view);
    connect(view, &QObject::destroyed, this, [this, view] {
        vaultViews_.removeOne(view);
        if (vaultViews_.isEmpty())
            emit vaultViewsGone();
    });
}

void VaultStore::stopSessionMonitoring() {
    // Locks first, so no unlocked session outlives the monitoring that would have timed it out.
    if (isActive())
        lock(monitoringEndedReason);
    if (sessionMonitoring_)
        sessionMonitoring_->stop();
    sessionMonitoring_.reset();
}

} // namespace hortel
