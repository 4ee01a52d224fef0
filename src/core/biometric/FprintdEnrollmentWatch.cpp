/*
 * Follows fprintd's enrolments for the item memory. follow() opens a private bus connection under
 * a fresh name, subscribes an FprintdEnrollmentListener and tells it fprintd's current owner, then
 * marks the watch as following. Each listener event calls the item memory's enrollmentChanged(). A
 * lost connection also clears following_, so the next follow() subscribes again. Concurrent
 * follow() calls share one subscription through a promise. dropConnection() removes the listener
 * and the connection on failure and on destruction.
 */
#include "biometric/FprintdEnrollmentWatch.h"

#include "biometric/Fprintd.h"
#include "biometric/FprintdEnrollmentListener.h"
#include "biometric/VaultBiometricError.h"

#include <QCoroDBusPendingCall>
#include <QCoroFuture>
#include <QDBusPendingCall>
#include <QUuid>
#include <QtConcurrent>

namespace hortel {

namespace {

const QString busService = QStringLiteral("org.freedesktop.DBus");
const QString busPath = QStringLiteral("/org/freedesktop/DBus");

// Enrolment statuses of any sender, on any reader: the listener decides whose count. fprintd changing hands and
// the connection's own end. Each subscription is a round trip to the bus, so this runs away from the GUI
// thread; the listener stays there.
QCoro::Task<bool> subscribeListener(QDBusConnection bus, FprintdEnrollmentListener* listener) {
    // The three connects run on a pool thread; the listener's slots still run on the GUI thread it
    // lives on. The result is true only when every subscription was accepted.
    QFuture<bool> subscribing = QtConcurrent::run([bus, listener]() mutable {
        // An empty service and an empty path match enrolment statuses from any sender and any
        // reader object. The listener decides which of them count.
        const bool status = bus.connect(QString(), QString(), fprintd::deviceInterface, fprintd::enrollStatus, listener,
                                        SLOT(enrollStatus(QString, bool, QDBusMessage)));
        const bool owner =
            bus.connect(busService, busPath, busService, QStringLiteral("NameOwnerChanged"), {fprintd::service},
                        QString(), listener, SLOT(nameOwnerChanged(QString, QString, QString)));
        const bool end = bus.connect(QString(), QStringLiteral("/org/freedesktop/DBus/Local"),
                                     QStringLiteral("org.freedesktop.DBus.Local"), QStringLiteral("Disconnected"),
                                     listener, SLOT(disconnected()));
        return status && owner && end;
    });
    co_return co_await subscribing;
}

} // namespace

FprintdEnrollmentWatch::FprintdEnrollmentWatch(FingerprintBus bus, std::shared_ptr<VaultBiometricItemMemory> items)
    : bus_(std::move(bus)), items_(std::move(items)) {}

FprintdEnrollmentWatch::~FprintdEnrollmentWatch() {
    dropConnection();
}

bool FprintdEnrollmentWatch::isFollowing() const {
    return following_ && connectionName_ && QDBusConnection(*connectionName_).isConnected();
}

QCoro::Task<std::uint64_t> FprintdEnrollmentWatch::follow() {
    if (isFollowing())
        co_return items_->enrollmentGeneration();
    // Another follow() is mid-subscription. This call waits on that caller's promise instead of
    // opening a second connection, and shares its outcome.
    if (const std::shared_ptr<QPromise<bool>> running = subscribing_) {
        const QFuture<bool> outcome = running->future();
        if (!co_await outcome)
            throw VaultBiometricError::hardwareUnavailable();
        co_return items_->enrollmentGeneration();
    }
    // What was held while the watch could not follow cannot be vouched for.
    items_->enrollmentChanged();
    // The promise is stored in subscribing_ before the first suspension, so any follow() that
    // arrives while subscribe() runs finds it.
    const auto outcome = std::make_shared<QPromise<bool>>();
    outcome->start();
    subscribing_ = outcome;
    QCoro::Task<> subscribing = subscribe();
    bool subscribed = true;
    try {
        co_await std::move(subscribing);
    } catch (...) {
        // A failure anywhere in subscribe() drops the half-built connection and listener, so no
        // stale subscription keeps reporting.
        subscribed = false;
        dropConnection();
    }
    following_ = subscribed;
    subscribing_.reset();
    outcome->addResult(subscribed);
    outcome->finish();
    if (!subscribed)
        throw VaultBiometricError::hardwareUnavailable();
    co_return items_->enrollmentGeneration();
}

QCoro::Task<> FprintdEnrollmentWatch::subscribe() {
    // Each attempt starts with no connection. The UUID in the name keeps each attempt's connection
    // distinct, so disconnecting an old one cannot touch the new one.
    dropConnection();
    const QString name =
        QStringLiteral("hortel-fingerprint-watch-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    QCoro::Task<QDBusConnection> opening = bus_.open(name);
    const QDBusConnection bus = co_await std::move(opening);
    connectionName_ = name;
    if (!bus.isConnected())
        throw VaultBiometricError::hardwareUnavailable();
    // The callback captures this. The listener is owned by listener_ and reset in
    // dropConnection(), which the destructor calls, so the callback cannot outlive the watch.
    listener_ = std::make_unique<FprintdEnrollmentListener>([this](FprintdEnrollmentListener::Event event) {
        items_->enrollmentChanged();
        if (event == FprintdEnrollmentListener::Event::connectionLost)
            following_ = false;
    });
    QCoro::Task<bool> listening = subscribeListener(bus, listener_.get());
    if (!co_await std::move(listening))
        throw VaultBiometricError::hardwareUnavailable();

    // The owner is asked only after the subscriptions are in place. The bus handles this
    // connection's messages in order, so the answer also confirms the match rules are installed.
    // Any owner change after it reaches nameOwnerChanged.
    QDBusMessage asking =
        QDBusMessage::createMethodCall(busService, busPath, busService, QStringLiteral("GetNameOwner"));
    asking << fprintd::service;
    const QDBusPendingCall pending = bus.asyncCall(asking);
    const QDBusMessage answer = co_await pending;
    if (answer.type() == QDBusMessage::ErrorMessage) {
        // NameHasNoOwner means fprintd is not on the bus right now, which is passed on as an empty
        // owner. Any other error fails the subscription.
        if (answer.errorName() != QStringLiteral("org.freedesktop.DBus.Error.NameHasNoOwner"))
            throw VaultBiometricError::hardwareUnavailable();
        listener_->ownerAnswered(QString());
    } else {
        listener_->ownerAnswered(answer.arguments().value(0).toString());
    }
    if (!bus.isConnected())
        throw VaultBiometricError::hardwareUnavailable();
}

void FprintdEnrollmentWatch::dropConnection() {
    // The listener is reset before the disconnect, so none of its callbacks can run against the
    // dropped connection. std::exchange empties connectionName_, so a second call disconnects
    // nothing.
    following_ = false;
    listener_.reset();
    if (const std::optional<QString> name = std::exchange(connectionName_, std::nullopt))
        QDBusConnection::disconnectFromBus(*name);
}

} // namespace hortel
