#pragma once

#include "biometric/FingerprintBus.h"
#include "biometric/VaultBiometricAuthentication.h"

#include <QDBusMessage>
#include <QStringList>
#include <QVariantList>

#include <memory>
#include <optional>

namespace hortel {

class FprintdEnrollmentWatch;
class FprintdVerifyListener;

// The fingerprint prompt on fprintd: the user's default reader, any of the user's enrolled fingers, up to
// fprintd::maximumReads reads that do not match. The reader is claimed through a private bus connection of this
// prompt only, so dropping that connection ends the claim whatever state the verification is in. Created per
// request and per availability check; GUI thread only. fprintd shows no dialog of its own, so the reason is not
// shown by it. With a watch, a verification follows fprintd's enrolments from before it lists the fingers, and
// its context carries the enrolment generation an item may be added or read in.
class NativeVaultBiometricAuthentication final : public VaultBiometricAuthentication {
public:
    explicit NativeVaultBiometricAuthentication(FingerprintBus bus,
                                                std::shared_ptr<FprintdEnrollmentWatch> watch = nullptr);
    ~NativeVaultBiometricAuthentication() override;

    NativeVaultBiometricAuthentication(const NativeVaultBiometricAuthentication&) = delete;
    NativeVaultBiometricAuthentication& operator=(const NativeVaultBiometricAuthentication&) = delete;

    std::shared_ptr<FingerprintContext> nativeContext() const override { return context_; }
    // No service, no reader or no enrolled finger are errors; the enrolled fingers become the context's set.
    QCoro::Task<> checkAvailability() override;
    QCoro::Task<> verify(QString reason) override;
    void forbidInteraction() override { context_->forbidInteraction(); }
    void invalidate() override;

    // Lists the user's enrolled fingers into a new non-interactive context, without claiming the reader: the
    // set a prompt-free check compares an item with. The context holds no set when they cannot be listed.
    static QCoro::Task<std::shared_ptr<FingerprintContext>> presenceContext(FingerprintBus bus);

private:
    // The prompt's private connection, opened once, away from the GUI thread.
    QCoro::Task<QDBusConnection> connection();
    // Calls a method of fprintd; its error leaves as the mapped VaultBiometricError.
    QCoro::Task<QDBusMessage> call(QString path, QString interface, QString method, QVariantList arguments = {});
    // The default reader and its enrolled fingers, into the context.
    QCoro::Task<> findReader();
    // Reads the finger until it matches or the reads are used up; the status that ended the last read.
    QCoro::Task<QString> readFinger();
    // VerifyStart; what kept it from starting becomes the start failure.
    QCoro::Task<> startVerification();
    // VerifyStop and Release of a claimed reader; whether the reader is still listed afterwards.
    QCoro::Task<bool> releaseReader();
    void dropConnection();
    void throwIfInvalidated() const;

    FingerprintBus bus_;
    std::shared_ptr<FprintdEnrollmentWatch> watch_;
    std::shared_ptr<FingerprintContext> context_ = std::make_shared<FingerprintContext>();
    std::optional<QString> connectionName_;
    QString devicePath_;
    std::unique_ptr<FprintdVerifyListener> listener_;
    // Why a verification could not start; the prompt then fails with it.
    std::exception_ptr startFailure_;
};

} // namespace hortel
