/*
 * Runs one fingerprint prompt against fprintd over a private bus connection that is opened lazily
 * and dropped at the end. findReader() locates the default reader and records its enrolled fingers
 * in the context. verify() then claims the reader, subscribes an FprintdVerifyListener, and reads
 * a finger up to fprintd::maximumReads times. It then releases the reader and marks the context
 * evaluated on a match. invalidate() can cut in at any suspension: each call rechecks the context
 * afterwards and throws cancelled. presenceContext() reuses the listing alone.
 */
#include "biometric/NativeVaultBiometricAuthentication.h"

#include "biometric/Fprintd.h"
#include "biometric/FprintdEnrollmentWatch.h"
#include "biometric/FprintdVerifyListener.h"

#include <QCoroDBusPendingCall>
#include <QCoroFuture>
#include <QDBusArgument>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QUuid>
#include <QtConcurrent>

namespace hortel {

namespace {

// The calling user's own fingers and claim.
const QString currentUser;

QStringList fingersOf(const QDBusMessage& reply) {
    return reply.arguments().value(0).toStringList();
}

// Subscribes the listener to the reader's verification and to fprintd leaving the bus. Each subscription is a
// round trip to the bus, so it runs away from the GUI thread; the listener stays there.
QCoro::Task<bool> subscribe(QDBusConnection bus, QString devicePath, FprintdVerifyListener* listener) {
    // Unlike the enrolment watch, the status subscription is bound to fprintd's name and this
    // reader's path, so only this reader's verifications reach the listener.
    QFuture<bool> subscribing = QtConcurrent::run([bus, devicePath, listener]() mutable {
        const bool status = bus.connect(fprintd::service, devicePath, fprintd::deviceInterface, fprintd::verifyStatus,
                                        listener, SLOT(verifyStatus(QString, bool)));
        const bool owner =
            bus.connect(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameOwnerChanged"), {fprintd::service},
                        QString(), listener, SLOT(nameOwnerChanged(QString, QString, QString)));
        return status && owner;
    });
    co_return co_await subscribing;
}

} // namespace

NativeVaultBiometricAuthentication::NativeVaultBiometricAuthentication(FingerprintBus bus,
                                                                       std::shared_ptr<FprintdEnrollmentWatch> watch)
    : bus_(std::move(bus)), watch_(std::move(watch)) {}

NativeVaultBiometricAuthentication::~NativeVaultBiometricAuthentication() {
    dropConnection();
}

void NativeVaultBiometricAuthentication::invalidate() {
    // The context is invalidated first, so each coroutine resuming after this throws cancelled.
    // The listener is ended, so a pending read wakes up.
    context_->invalidate();
    if (listener_)
        listener_->end(FprintdVerifyListener::cancelled);
    // Ends a claim at once, whatever call is under way on the connection.
    dropConnection();
}

void NativeVaultBiometricAuthentication::dropConnection() {
    if (const std::optional<QString> name = std::exchange(connectionName_, std::nullopt))
        QDBusConnection::disconnectFromBus(*name);
}

void NativeVaultBiometricAuthentication::throwIfInvalidated() const {
    if (context_->isInvalidated())
        throw VaultBiometricError::cancelled();
}

QCoro::Task<QDBusConnection> NativeVaultBiometricAuthentication::connection() {
    throwIfInvalidated();
    // One connection serves the whole prompt. Later calls reuse it by name, which keeps the claim
    // made on it alive between calls.
    if (connectionName_)
        co_return QDBusConnection(*connectionName_);
    const QString name = QStringLiteral("hortel-fingerprint-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    QCoro::Task<QDBusConnection> opening = bus_.open(name);
    QDBusConnection opened = co_await std::move(opening);
    // Another caller may have opened a connection, or the prompt may have been invalidated, while
    // this one was opening. The new connection is then dropped, and either cancelled is thrown or
    // the existing connection is used.
    if (context_->isInvalidated() || connectionName_) {
        QDBusConnection::disconnectFromBus(name);
        throwIfInvalidated();
        co_return QDBusConnection(*connectionName_);
    }
    // The name is stored before the connected check, so dropConnection() disconnects even a failed
    // connection.
    connectionName_ = name;
    if (!opened.isConnected()) {
        dropConnection();
        throw VaultBiometricError::hardwareUnavailable();
    }
    co_return opened;
}

QCoro::Task<QDBusMessage> NativeVaultBiometricAuthentication::call(QString path, QString interface, QString method,
                                                                   QVariantList arguments) {
    QCoro::Task<QDBusConnection> connecting = connection();
    const QDBusConnection bus = co_await std::move(connecting);
    QDBusMessage message = QDBusMessage::createMethodCall(fprintd::service, path, interface, method);
    message.setArguments(arguments);
    const QDBusPendingCall pending = bus.asyncCall(message);
    const QDBusMessage reply = co_await pending;
    // This is checked before the reply, so an invalidated prompt reports cancelled instead of the
    // error its dropped connection produced.
    throwIfInvalidated();
    if (reply.type() == QDBusMessage::ErrorMessage)
        throw fprintd::callError(reply.errorName());
    co_return reply;
}

QCoro::Task<> NativeVaultBiometricAuthentication::findReader() {
    QCoro::Task<QDBusMessage> finding =
        call(fprintd::managerPath, fprintd::managerInterface, fprintd::getDefaultDevice);
    const QDBusMessage device = co_await std::move(finding);
    devicePath_ = device.arguments().value(0).value<QDBusObjectPath>().path();
    if (devicePath_.isEmpty())
        throw VaultBiometricError::hardwareUnavailable();
    const QVariantList user{currentUser};
    QCoro::Task<QDBusMessage> listing = call(devicePath_, fprintd::deviceInterface, fprintd::listEnrolledFingers, user);
    std::optional<QDBusMessage> listed;
    std::optional<VaultBiometricError> failure;
    try {
        listed = co_await std::move(listing);
    } catch (const VaultBiometricError& error) {
        failure = error;
    }
    // fprintd answers an empty set with an error of its own.
    if (failure && *failure != VaultBiometricError::notEnrolled())
        throw *failure;
    // Example: when notEnrolled was caught, listed is empty. The context records an empty set and
    // notEnrolled is thrown after it. Any other failure was rethrown above and leaves the
    // context's set unrecorded.
    const QStringList fingers = listed ? fingersOf(*listed) : QStringList();
    context_->setEnrolledFingers(fingers);
    if (fingers.isEmpty())
        throw VaultBiometricError::notEnrolled();
}

QCoro::Task<> NativeVaultBiometricAuthentication::checkAvailability() {
    QCoro::Task<> finding = findReader();
    co_await std::move(finding);
}

QCoro::Task<> NativeVaultBiometricAuthentication::verify(QString) {
    // A context that may not ask for a finger, or that already matched once, is never verified
    // again.
    if (context_->interactionNotAllowed() || context_->isEvaluated())
        throw VaultBiometricError::authenticationFailed();
    // Following starts before the listing, so that no enrolment between the two goes unseen.
    std::optional<std::uint64_t> generation;
    if (const std::shared_ptr<FprintdEnrollmentWatch> watch = watch_) {
        QCoro::Task<std::uint64_t> following = watch->follow();
        generation = co_await std::move(following);
        throwIfInvalidated();
    }
    QCoro::Task<> finding = findReader();
    co_await std::move(finding);
    // The generation is stored only after the listing succeeds. This ties these fingers to the
    // generation the watch returned before they were listed.
    if (generation)
        context_->setEnrollmentGeneration(*generation);
    const QVariantList user{currentUser};
    QCoro::Task<QDBusMessage> claiming = call(devicePath_, fprintd::deviceInterface, fprintd::claim, user);
    co_await std::move(claiming);

    listener_ = std::make_unique<FprintdVerifyListener>();
    QCoro::Task<QDBusConnection> connecting = connection();
    const QDBusConnection bus = co_await std::move(connecting);
    QCoro::Task<bool> subscribing = subscribe(bus, devicePath_, listener_.get());
    const bool subscribed = co_await std::move(subscribing);
    throwIfInvalidated();
    // A failed subscription is stored instead of thrown. readFinger() then skips VerifyStart and
    // the claimed reader is still released below.
    if (!subscribed)
        startFailure_ = std::make_exception_ptr(VaultBiometricError::hardwareUnavailable());

    QCoro::Task<QString> reading = readFinger();
    const QString status = co_await std::move(reading);
    listener_.reset();
    throwIfInvalidated();
    const bool serviceGone = status == FprintdVerifyListener::serviceGone;
    bool readerListed = false;
    if (!serviceGone) {
        QCoro::Task<bool> releasing = releaseReader();
        readerListed = co_await std::move(releasing);
    }
    dropConnection();
    // A start failure takes precedence over the status, which in that case is only the listener's
    // cancelled end.
    if (startFailure_)
        std::rethrow_exception(startFailure_);
    if (serviceGone)
        throw VaultBiometricError::hardwareUnavailable();
    // Example: verify-unknown-error with the reader missing from GetDevices gives
    // hardwareUnavailable. With the reader still listed, it gives authenticationFailed.
    if (const std::optional<VaultBiometricError> error = fprintd::verifyError(status, !readerListed))
        throw *error;
    context_->markEvaluated();
}

QCoro::Task<QString> NativeVaultBiometricAuthentication::readFinger() {
    // Example with maximumReads 3: no-match, then retry-scan, then no-match returns the third
    // status. A match on the second read returns at once.
    for (int read = 1;; ++read) {
        if (!startFailure_) {
            QCoro::Task<> starting = startVerification();
            co_await std::move(starting);
        }
        // After a failed VerifyStart no signal will arrive, so the listener is ended to resolve
        // the outcome now.
        if (startFailure_)
            listener_->end(FprintdVerifyListener::cancelled);
        const QFuture<QString> outcome = listener_->outcome();
        const QString status = co_await outcome;
        if (startFailure_ || read == fprintd::maximumReads || !fprintd::readsAgain(status))
            co_return status;
        // fprintd starts another verification only once this one is stopped.
        QCoro::Task<QDBusMessage> stopping = call(devicePath_, fprintd::deviceInterface, fprintd::verifyStop);
        try {
            co_await std::move(stopping);
        } catch (const VaultBiometricError& error) {
            // Only cancellation aborts here. A failed VerifyStop is ignored, and the next
            // VerifyStart reports whatever is wrong through startFailure_.
            if (error == VaultBiometricError::cancelled())
                throw;
        }
        listener_->restart();
    }
}

QCoro::Task<> NativeVaultBiometricAuthentication::startVerification() {
    const QVariantList anyFinger{QStringLiteral("any")};
    QCoro::Task<QDBusMessage> starting = call(devicePath_, fprintd::deviceInterface, fprintd::verifyStart, anyFinger);
    try {
        co_await std::move(starting);
    } catch (...) {
        // The failure is kept, not thrown, so verify() can still release the claimed reader before
        // reporting it.
        startFailure_ = std::current_exception();
    }
}

QCoro::Task<bool> NativeVaultBiometricAuthentication::releaseReader() {
    bool released = true;
    for (const QString& method : {fprintd::verifyStop, fprintd::release}) {
        QCoro::Task<QDBusMessage> calling = call(devicePath_, fprintd::deviceInterface, method);
        try {
            co_await std::move(calling);
        } catch (const VaultBiometricError& error) {
            if (error == VaultBiometricError::cancelled())
                throw;
            // Stopping a verification that already ended may fail; a failed release means the reader is gone.
            released = released && method != fprintd::release;
        }
    }
    // A failed Release counts as the reader being gone, without asking the manager.
    if (!released)
        co_return false;
    QCoro::Task<QDBusMessage> listing = call(fprintd::managerPath, fprintd::managerInterface, fprintd::getDevices);
    const QDBusMessage devices = co_await std::move(listing);
    const QList<QDBusObjectPath> listed = qdbus_cast<QList<QDBusObjectPath>>(devices.arguments().value(0));
    // The reader counts as present only if its path is still in GetDevices' answer. This feeds
    // verifyError's readerGone.
    co_return listed.contains(QDBusObjectPath(devicePath_));
}

QCoro::Task<std::shared_ptr<FingerprintContext>>
NativeVaultBiometricAuthentication::presenceContext(FingerprintBus bus) {
    auto context = std::make_shared<FingerprintContext>();
    context->forbidInteraction();
    // A temporary instance does the listing; its destructor drops its connection when this
    // coroutine ends.
    NativeVaultBiometricAuthentication lister(std::move(bus));
    QCoro::Task<> finding = lister.findReader();
    try {
        co_await std::move(finding);
    } catch (const VaultBiometricError&) {
        // No set at all when fprintd or the reader cannot be reached: the item cannot be checked then.
    }
    // Example: with no enrolled prints, the lister holds an empty set, which is copied here. With
    // an unreachable reader nothing was set, so the returned context has no set.
    if (const std::optional<QStringList> fingers = lister.context_->enrolledFingers())
        context->setEnrolledFingers(*fingers);
    co_return context;
}

} // namespace hortel
