/*
 * Tests the fprintd-backed authentication in two layers. First come the pure mappings from fprintd
 * and D-Bus error names, and from verify statuses, to VaultBiometricError. Then
 * NativeVaultBiometricAuthentication runs against a real fprintd whose reader is scripted through
 * answerReads. The live tests cover the availability check, the context's evaluated state after
 * verify, the limit of three misses, forged VerifyStatus signals from other connections being
 * ignored, lockout while another client holds the reader, cancellation by invalidate, loss of the
 * service, and a presence context that lists fingers without claiming the reader.
 */
#include "FprintdTestSupport.h"

#include "biometric/Fprintd.h"
#include "biometric/NativeVaultBiometricAuthentication.h"
#include "biometric/VaultBiometricError.h"

#include <QDBusConnectionInterface>

#include <vector>

namespace hortel::testing {
namespace {

using Error = VaultBiometricError;

// Permission and bus-level failures (unknown service, no reply, disconnected) all become
// hardwareUnavailable. AlreadyInUse, meaning another client has the device, becomes lockedOut.
// Internal and claim errors count as a failed authentication.
TEST(FprintdTest, CallErrorsByName) {
    const std::vector<std::pair<const char*, Error>> cases = {
        {"net.reactivated.Fprint.Error.NoSuchDevice", Error::hardwareUnavailable()},
        {"net.reactivated.Fprint.Error.PermissionDenied", Error::hardwareUnavailable()},
        {"net.reactivated.Fprint.Error.NoEnrolledPrints", Error::notEnrolled()},
        {"net.reactivated.Fprint.Error.AlreadyInUse", Error::lockedOut()},
        {"net.reactivated.Fprint.Error.Internal", Error::authenticationFailed()},
        {"net.reactivated.Fprint.Error.ClaimDevice", Error::authenticationFailed()},
        {"org.freedesktop.DBus.Error.ServiceUnknown", Error::hardwareUnavailable()},
        {"org.freedesktop.DBus.Error.NoReply", Error::hardwareUnavailable()},
        {"org.freedesktop.DBus.Error.Disconnected", Error::hardwareUnavailable()},
    };
    for (const auto& [name, expected] : cases)
        EXPECT_EQ(fprintd::callError(QString::fromLatin1(name)), expected) << name;
}

TEST(FprintdTest, VerifyStatuses) {
    // status and done are the signal's two arguments. ends says whether verification stops.
    // readerGone says whether the reader has vanished, which only affects the error.
    struct Case {
        const char* status;
        bool done;
        bool ends;
        std::optional<Error> error;
        bool readerGone = false;
    };
    // Worked rows: "verify-retry-scan" with done false keeps the verification running, but with
    // done true it ends as authenticationFailed. "verify-unknown-error" becomes
    // hardwareUnavailable only when the reader is gone. A match is no error either way.
    const std::vector<Case> cases = {
        {"verify-match", true, true, std::nullopt},
        {"verify-match", true, true, std::nullopt, true},
        {"verify-no-match", true, true, Error::authenticationFailed()},
        {"verify-retry-scan", false, false, std::nullopt},
        {"verify-swipe-too-short", false, false, std::nullopt},
        {"verify-finger-not-centered", false, false, std::nullopt},
        {"verify-remove-and-retry", false, false, std::nullopt},
        {"verify-retry-scan", true, true, Error::authenticationFailed()},
        {"verify-disconnected", true, true, Error::hardwareUnavailable()},
        {"verify-unknown-error", true, true, Error::authenticationFailed()},
        {"verify-unknown-error", true, true, Error::hardwareUnavailable(), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        EXPECT_EQ(fprintd::endsVerification(QString::fromLatin1(c.status), c.done), c.ends);
        // verifyError is consulted only for statuses that end the verification.
        if (c.ends) {
            EXPECT_EQ(fprintd::verifyError(QString::fromLatin1(c.status), c.readerGone), c.error);
        }
    }
}

class NativeVaultBiometricAuthenticationTest : public FprintdFixture {
protected:
    // Each prompt is a new object on the fixture's bus, so no case shares a context or a reader
    // claim with another.
    std::shared_ptr<NativeVaultBiometricAuthentication> prompt() {
        return std::make_shared<NativeVaultBiometricAuthentication>(fprintd->bus());
    }

    // Verifies with the prompt and lets the reader answer its reads; the outcome once the verification has ended.
    std::optional<Error> verifyAnswering(NativeVaultBiometricAuthentication& authentication,
                                         const QStringList& commands) {
        // The outcome is observed first. answerReads then feeds the reader the given commands in
        // order.
        auto outcome = observe(authentication.verify(QStringLiteral("Den lokalen Hortel mit Touch ID entsperren")));
        EXPECT_TRUE(fprintd->answerReads(commands)) << commands.join(u',').toStdString();
        EXPECT_TRUE(QTest::qWaitFor([&] { return outcome->done; }, 10000));
        return errorOf<Error>(*outcome);
    }

    // A scan carries a print: ownScan matches the enrolled finger, and otherScan does not.
    const QString ownScan = QStringLiteral("SCAN ") + ownPrint;
    const QString otherScan = QStringLiteral("SCAN ") + otherPrint;
};

// A missing service gives enrolledFingers as nullopt, while a running service with no fingers
// gives an empty list, so "unknown" and "none" stay apart. The service is restarted at the end for
// the tests that follow.
TEST_F(NativeVaultBiometricAuthenticationTest, AvailabilityFollowsServiceReaderAndFingers) {
    auto available = prompt();
    EXPECT_EQ(errorOf<Error>(*finish(available->checkAvailability())), std::nullopt);
    EXPECT_EQ(available->nativeContext()->enrolledFingers(), QStringList{ownFinger});
    EXPECT_FALSE(available->nativeContext()->isEvaluated());

    ASSERT_TRUE(fprintd->enrollOnly({}, {}));
    auto noFinger = prompt();
    EXPECT_EQ(errorOf<Error>(*finish(noFinger->checkAvailability())), Error::notEnrolled());
    EXPECT_EQ(noFinger->nativeContext()->enrolledFingers(), QStringList());

    ASSERT_TRUE(fprintd->stopService());
    auto noService = prompt();
    EXPECT_EQ(errorOf<Error>(*finish(noService->checkAvailability())), Error::hardwareUnavailable());
    EXPECT_EQ(noService->nativeContext()->enrolledFingers(), std::nullopt);
    ASSERT_TRUE(fprintd->startService());
}

// After a match the reader is released and the context is evaluated. forbidInteraction and
// invalidate on the authentication act on that same context object, whose pointer does not change.
TEST_F(NativeVaultBiometricAuthenticationTest, MatchingFingerEvaluatesTheContextAndFreesTheReader) {
    const auto authentication = prompt();
    EXPECT_EQ(verifyAnswering(*authentication, {QStringLiteral("SCAN ") + ownPrint}), std::nullopt);
    const std::shared_ptr<FingerprintContext> context = authentication->nativeContext();
    EXPECT_TRUE(context->isEvaluated());
    EXPECT_EQ(context->enrolledFingers(), QStringList{ownFinger});
    EXPECT_TRUE(fprintd->readerFree());

    authentication->forbidInteraction();
    EXPECT_TRUE(context->interactionNotAllowed());
    EXPECT_EQ(authentication->nativeContext(), context);
    authentication->invalidate();
    EXPECT_FALSE(context->isEvaluated());
}

TEST_F(NativeVaultBiometricAuthenticationTest, ReaderAnswersBecomeTheirErrors) {
    struct Case {
        const char* name;
        QStringList commands;
        std::optional<Error> error;
    };
    // Three reads that do not match end the prompt, as the desktop's fingerprint login does.
    const std::vector<Case> cases = {
        {"another finger three times", {otherScan, otherScan, otherScan}, Error::authenticationFailed()},
        {"another finger twice, then the own", {otherScan, otherScan, ownScan}, std::nullopt},
        {"a retry, then the finger", {QStringLiteral("RETRY 0"), ownScan}, std::nullopt},
        {"a retry between misses", {otherScan, QStringLiteral("RETRY 0"), otherScan, ownScan}, std::nullopt},
        {"a reader error", {QStringLiteral("ERROR 0")}, Error::authenticationFailed()},
        {"the reader is removed", {QStringLiteral("UNPLUG")}, Error::hardwareUnavailable()},
    };
    // The service is started before every case and once more at the end, so each case begins with
    // a reachable service whatever the previous one did to the reader.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(fprintd->startService());
        const auto authentication = prompt();
        EXPECT_EQ(verifyAnswering(*authentication, c.commands), c.error);
        // The context is evaluated exactly when the verification ended without an error.
        EXPECT_EQ(authentication->nativeContext()->isEvaluated(), !c.error.has_value());
    }
    ASSERT_TRUE(fprintd->startService());
    EXPECT_TRUE(fprintd->readerFree());
}

TEST_F(NativeVaultBiometricAuthenticationTest, AMatchForgedByAnotherConnectionIsIgnored) {
    struct Case {
        const char* name;
        // Addressed to every connection on the bus, the prompt's among them; else broadcast.
        bool addressed;
    };
    // The forged match goes either out as a broadcast or addressed to every other unique name on
    // the bus.
    for (const Case& c : {Case{"broadcast", false}, Case{"sent to each connection", true}}) {
        SCOPED_TRACE(c.name);
        const auto authentication = prompt();
        auto outcome = observe(authentication->verify(QStringLiteral("Den lokalen Hortel mit Touch ID entsperren")));
        ASSERT_TRUE(fprintd->waitUntilFingerNeeded());
        const QString forgerName = QStringLiteral("forger");
        QDBusConnection forger = QDBusConnection::connectToBus(fprintd->busAddress(), forgerName);
        // A single empty target stands for the broadcast.
        QStringList targets{QString()};
        if (c.addressed) {
            targets.clear();
            // Unique connection names begin with ':'. The forger's own name is skipped, which
            // leaves the prompt's connection among the targets.
            for (const QString& name : forger.interface()->registeredServiceNames().value())
                if (name.startsWith(u':') && name != forger.baseService())
                    targets << name;
        }
        for (const QString& target : targets) {
            QDBusMessage match =
                target.isEmpty()
                    ? QDBusMessage::createSignal(fprintd->readerPath(), fprintd::deviceInterface, fprintd::verifyStatus)
                    : QDBusMessage::createTargetedSignal(target, fprintd->readerPath(), fprintd::deviceInterface,
                                                         fprintd::verifyStatus);
            match << QStringLiteral("verify-match") << true;
            ASSERT_TRUE(forger.send(match));
        }
        // Once the bus answers the forger, it has passed the forgeries on: they come before the reads.
        ASSERT_TRUE(forger.interface()->isServiceRegistered(fprintd::service).value());
        QDBusConnection::disconnectFromBus(forgerName);
        // The forgeries alone have not finished the verification.
        EXPECT_FALSE(outcome->done);
        // Three misses then end it with authenticationFailed and an unevaluated context, so no
        // forged match was counted.
        EXPECT_TRUE(fprintd->answerReads({otherScan, otherScan, otherScan}));
        ASSERT_TRUE(QTest::qWaitFor([&] { return outcome->done; }, 10000));
        EXPECT_EQ(errorOf<Error>(*outcome), Error::authenticationFailed());
        EXPECT_FALSE(authentication->nativeContext()->isEvaluated());
    }
}

// With the reader claimed by another client, verify ends as lockedOut without any read being
// answered. The reader is released afterwards so later tests can claim it.
TEST_F(NativeVaultBiometricAuthenticationTest, ReaderHeldByAnotherClientIsLockedOut) {
    ASSERT_TRUE(fprintd->holdReader());
    const auto authentication = prompt();
    EXPECT_EQ(verifyAnswering(*authentication, {}), Error::lockedOut());
    EXPECT_TRUE(fprintd->releaseHeldReader());
}

TEST_F(NativeVaultBiometricAuthenticationTest, InvalidatingEndsTheVerificationAndReleasesTheReader) {
    const auto authentication = prompt();
    auto outcome = observe(authentication->verify(QStringLiteral("Den lokalen Hortel für Touch ID freigeben")));
    ASSERT_TRUE(fprintd->waitUntilFingerNeeded());
    // Invalidating while a finger is awaited ends verify as cancelled.
    authentication->invalidate();
    EXPECT_TRUE(QTest::qWaitFor([&] { return outcome->done; }, 10000));
    EXPECT_EQ(errorOf<Error>(*outcome), Error::cancelled());
    // fprintd lets go of a claim once the claiming connection is gone.
    EXPECT_TRUE(QTest::qWaitFor([&] { return fprintd->readerFree(); }, 10000));

    // A prompt invalidated before verify is called also ends as cancelled, even with an empty
    // message.
    const auto invalidated = prompt();
    invalidated->invalidate();
    EXPECT_EQ(errorOf<Error>(*finish(invalidated->verify(QString()))), Error::cancelled());
}

TEST_F(NativeVaultBiometricAuthenticationTest, ServiceLeavingDuringVerificationIsUnavailable) {
    const auto authentication = prompt();
    auto outcome = observe(authentication->verify(QString()));
    ASSERT_TRUE(fprintd->waitUntilFingerNeeded());
    // Stopping fprintd mid-verification ends it with hardwareUnavailable. The service is restarted
    // for the tests that follow.
    ASSERT_TRUE(fprintd->stopService());
    EXPECT_TRUE(QTest::qWaitFor([&] { return outcome->done; }, 10000));
    EXPECT_EQ(errorOf<Error>(*outcome), Error::hardwareUnavailable());
    ASSERT_TRUE(fprintd->startService());
}

TEST_F(NativeVaultBiometricAuthenticationTest, PresenceContextListsTheFingersWithoutClaiming) {
    // The reader is held by another client, yet the presence context still lists the fingers, so
    // building it claims nothing. It is neither evaluated nor allowed interaction.
    ASSERT_TRUE(fprintd->holdReader());
    const auto listed = finish(NativeVaultBiometricAuthentication::presenceContext(fprintd->bus()));
    ASSERT_TRUE(listed->value);
    const std::shared_ptr<FingerprintContext> context = *listed->value;
    EXPECT_EQ(context->enrolledFingers(), QStringList{ownFinger});
    EXPECT_TRUE(context->interactionNotAllowed());
    EXPECT_FALSE(context->isEvaluated());
    EXPECT_TRUE(fprintd->releaseHeldReader());

    // With the service stopped, a context is still returned, but its fingers are nullopt instead
    // of a list.
    ASSERT_TRUE(fprintd->stopService());
    const auto unreachable = finish(NativeVaultBiometricAuthentication::presenceContext(fprintd->bus()));
    ASSERT_TRUE(unreachable->value);
    EXPECT_EQ((*unreachable->value)->enrolledFingers(), std::nullopt);
    ASSERT_TRUE(fprintd->startService());
}

} // namespace
} // namespace hortel::testing
