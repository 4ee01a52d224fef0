#pragma once

#include "biometric/FingerprintContext.h"
#include "biometric/VaultBiometricCredential.h"
#include "biometric/VaultBiometricIdentity.h"
#include "support/BiometricPrinting.h"

#include <QCryptographicHash>

#include <memory>

namespace hortel::testing {

inline QByteArray fingerprintOf(const char* text) {
    return QCryptographicHash::hash(QByteArray(text), QCryptographicHash::Sha256);
}

inline VaultBiometricIdentity identityOf(const char* envelope) {
    return VaultBiometricIdentity{fingerprintOf(envelope), std::nullopt};
}

// A context as a prompt leaves it: fingers listed in an item store's first enrolment generation, a finger
// matched, no further interaction.
inline std::shared_ptr<FingerprintContext> evaluatedContext(const QStringList& fingers = {"right-index-finger"},
                                                            std::uint64_t generation = 0) {
    auto context = std::make_shared<FingerprintContext>();
    context->setEnrolledFingers(fingers);
    context->setEnrollmentGeneration(generation);
    context->markEvaluated();
    context->forbidInteraction();
    return context;
}

// A context as the prompt-free check prepares it: fingers listed, none matched.
inline std::shared_ptr<FingerprintContext> presenceContext(const QStringList& fingers = {"right-index-finger"}) {
    auto context = std::make_shared<FingerprintContext>();
    context->setEnrolledFingers(fingers);
    context->forbidInteraction();
    return context;
}

inline VaultBiometricCredential credentialFor(const VaultBiometricIdentity& identity, char keyFill = 'k') {
    return VaultBiometricCredential(QByteArray(32, keyFill), QStringLiteral("vault-of-the-key"),
                                    identity.keyEnvelopeFingerprint);
}

} // namespace hortel::testing
