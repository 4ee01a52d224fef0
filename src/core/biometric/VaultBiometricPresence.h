#pragma once

#include <QString>
#include <QtGlobal>

namespace hortel {

// What the prompt-free check found of a vault's Touch ID item, with the German diagnostic the store shows
// when it does not prompt.
class VaultBiometricPresence {
public:
    enum class Case {
        status,
        present,
        requiresAuthentication,
        missing,
        invalidMetadata,
        signingUnavailable,
        unavailable,
        stateChanged,
        cancelled,
    };

    explicit VaultBiometricPresence(Case value, qint32 status = 0)
        : case_(value), status_(value == Case::status ? status : 0) {}
    // The item store answered with this result code.
    static VaultBiometricPresence withStatus(qint32 status) { return VaultBiometricPresence(Case::status, status); }

    Case value() const { return case_; }
    // The result code of `status`; 0 for every other case.
    qint32 status() const { return status_; }

    // Only an item that is there, or that cannot be inspected without the prompt, is worth a prompt.
    bool isPromptEligible() const { return case_ == Case::present || case_ == Case::requiresAuthentication; }
    QString diagnostic() const;

    friend bool operator==(const VaultBiometricPresence&, const VaultBiometricPresence&) = default;

private:
    Case case_;
    qint32 status_;
};

} // namespace hortel
