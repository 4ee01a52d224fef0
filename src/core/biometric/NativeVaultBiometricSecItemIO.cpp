/*
 * Maps Touch ID credentials onto single items in VaultBiometricItemMemory and turns the store's
 * integer result codes into VaultBiometricError values. Every operation first builds the item's
 * query from the identity, so the service, access group and account name decide which item is
 * meant. Store, read and the presence check all need a context that already forbids interaction. A
 * store first clears the identity's existing item, and only then takes the credential from the
 * ticket and writes it. A read decodes inside the store's callback and hands the credential to the
 * ticket.
 */
#include "biometric/NativeVaultBiometricSecItemIO.h"

#include "biometric/VaultBiometricError.h"
#include "foundation/SecureBytes.h"
#include "foundation/UuidText.h"
#include "sync-model/SyncCoding.h"

namespace hortel {

namespace {

// Items written under one label are not found under another.
constexpr char accountLabel[] = "hortel.biometric.account1";
// The header promises a 25-byte label for accountName, so changing the text fails to compile until
// that count is changed too.
static_assert(sizeof(accountLabel) - 1 == 25);
// The length of a UUID in its usual hyphenated text form: 32 hexadecimal digits and 4 hyphens.
constexpr qsizetype enrollmentTextBytes = 36;

QByteArray enrollmentAttribute(const QUuid& enrollmentID) {
    return uuidText(enrollmentID).toUtf8();
}

bool hasUsableContext(const VaultBiometricNativeContext& context) {
    // Requires a context that exists and no longer asks for a finger. With a null context, store
    // throws invalidCredential, retrieve throws authenticationFailed and hasEnrollment returns
    // false.
    return context.context && context.context->interactionNotAllowed();
}

} // namespace

NativeVaultBiometricSecItemIO::NativeVaultBiometricSecItemIO(QString service, std::optional<QString> accessGroup,
                                                             std::shared_ptr<VaultBiometricItemMemory> items)
    : service_(std::move(service)), accessGroup_(std::move(accessGroup)), items_(std::move(items)) {}

QString NativeVaultBiometricSecItemIO::accountName(const QByteArray& keyEnvelopeFingerprint) {
    return SyncCoding::digest(QByteArray(accountLabel) + keyEnvelopeFingerprint);
}

VaultBiometricItemQuery NativeVaultBiometricSecItemIO::query(const VaultBiometricIdentity& identity) const {
    return VaultBiometricItemQuery{service_, accountName(identity.keyEnvelopeFingerprint), accessGroup_};
}

bool NativeVaultBiometricSecItemIO::validEnrollmentAttributes(const std::optional<QByteArray>& generic) {
    // The size is checked first, so the text checks below only ever see exactly 36 bytes.
    if (!generic || generic->size() != enrollmentTextBytes)
        return false;
    const QString text = QString::fromUtf8(*generic);
    // fromUtf8 replaces invalid sequences, so bytes that are not valid UTF-8 do not survive the
    // round trip and are refused.
    if (text.toUtf8() != *generic)
        return false;
    const std::optional<QUuid> parsed = parseUuidText(text);
    // Requiring uuidText of the parsed value to equal the text rejects every spelling that
    // uuidText would not produce itself, so each enrolment has exactly one accepted form.
    return parsed && uuidText(*parsed) == text;
}

VaultBiometricPresence NativeVaultBiometricSecItemIO::metadataPresence(qint32 status,
                                                                       const std::optional<QByteArray>& generic) {
    using Case = VaultBiometricPresence::Case;
    switch (status) {
    case VaultBiometricItemMemory::success:
        // A found item whose attribute fails the check is reported as invalidMetadata rather than
        // present.
        return VaultBiometricPresence(validEnrollmentAttributes(generic) ? Case::present : Case::invalidMetadata);
    case VaultBiometricItemMemory::itemNotFound:
        return VaultBiometricPresence(Case::missing);
    case VaultBiometricItemMemory::interactionNotAllowed:
        return VaultBiometricPresence(Case::requiresAuthentication);
    default:
        // Any other code is kept in the presence for the caller to report.
        return VaultBiometricPresence::withStatus(status);
    }
}

void NativeVaultBiometricSecItemIO::check(qint32 status) {
    switch (status) {
    case VaultBiometricItemMemory::success:
        return;
    case -34018: // missing entitlement
        throw VaultBiometricError::signingUnavailable();
    case VaultBiometricItemMemory::interactionNotAllowed:
        // Mapped to lockedOut here, although metadataPresence reads the same code as
        // requiresAuthentication.
        throw VaultBiometricError::lockedOut();
    case VaultBiometricItemMemory::itemNotFound:
        throw VaultBiometricError::notEnrolled();
    case -25293: // authentication failed
        throw VaultBiometricError::authenticationFailed();
    case VaultBiometricItemMemory::userCanceled:
        throw VaultBiometricError::cancelled();
    default:
        // The code is kept in the error, so callers can still tell unknown results apart.
        throw VaultBiometricError::keychain(status);
    }
}

void NativeVaultBiometricSecItemIO::store(VaultBiometricRequestTicket& ticket, const VaultBiometricIdentity& identity,
                                          const QUuid& enrollmentID, const VaultBiometricNativeContext& context,
                                          const VaultBiometricProtectionPolicy& policy) const {
    // Checked before anything is removed, so a wrong policy or an unusable context leaves the
    // existing item in place.
    if (policy != VaultBiometricProtectionPolicy::required() || !hasUsableContext(context))
        throw VaultBiometricError::invalidCredential();
    // Clears any item of this identity, whatever its enrolment, so the add below writes the only
    // one. A store cancelled at the next line has already removed that item.
    remove(identity, std::nullopt);
    if (ticket.isCancelled())
        throw VaultBiometricError::cancelled();
    // The credential is taken only after the cancellation check, and it must match the identity's
    // envelope fingerprint.
    const VaultBiometricCredential credential = ticket.takeCredential();
    if (credential.keyEnvelopeFingerprint != identity.keyEnvelopeFingerprint)
        throw VaultBiometricError::invalidCredential();
    // Held in SecureBytes because encoded() leaves wiping its result to the caller.
    const SecureBytes value(credential.encoded());
    check(items_->add(query(identity), value.bytes(), enrollmentAttribute(enrollmentID), *context.context));
}

void NativeVaultBiometricSecItemIO::retrieve(const VaultBiometricIdentity& identity,
                                             const VaultBiometricNativeContext& context,
                                             VaultBiometricRequestTicket& ticket) const {
    if (!hasUsableContext(context))
        throw VaultBiometricError::authenticationFailed();
    // Decoded where the value lies, so that no copy of the key's text is left in ordinary memory.
    std::optional<VaultBiometricCredential> credential;
    check(items_->readValue(query(identity), *context.context, [&](QByteArrayView value) {
        // A value longer than 2048 bytes is refused before decoding is attempted.
        if (value.size() > maximumValueBytes)
            throw VaultBiometricError::invalidCredential();
        try {
            credential = VaultBiometricCredential::decoded(value);
        } catch (...) {
            // Any decoding failure, including json::DecodeError, becomes invalidCredential, so
            // callers see one error for every malformed value.
            throw VaultBiometricError::invalidCredential();
        }
    }));
    ticket.deposit(std::move(*credential));
}

void NativeVaultBiometricSecItemIO::remove(const VaultBiometricIdentity& identity,
                                           const std::optional<QUuid>& enrollmentID) const {
    std::optional<QByteArray> generic;
    if (enrollmentID)
        generic = enrollmentAttribute(*enrollmentID);
    const qint32 status = items_->remove(query(identity), generic);
    // An absent item counts as removed, so removing twice, or removing before any store, does not
    // fail.
    if (status != VaultBiometricItemMemory::itemNotFound)
        check(status);
}

bool NativeVaultBiometricSecItemIO::hasEnrollment(const VaultBiometricIdentity& identity,
                                                  const VaultBiometricNativeContext& context) const {
    if (!hasUsableContext(context))
        return false;
    std::optional<QByteArray> generic;
    // The context is passed by pointer here; hasUsableContext above has already ensured it is not
    // null.
    const qint32 status = items_->copyAttributes(query(identity), context.context.get(), &generic);
    const VaultBiometricPresence presence = metadataPresence(status, generic);
    switch (presence.value()) {
    case VaultBiometricPresence::Case::present:
        return true;
    case VaultBiometricPresence::Case::missing:
        return false;
    case VaultBiometricPresence::Case::invalidMetadata:
        throw VaultBiometricError::invalidCredential();
    // requiresAuthentication and every unmapped status end up here. For example,
    // interactionNotAllowed becomes keychain(status) here, not lockedOut as check would give.
    default:
        throw VaultBiometricError::keychain(status);
    }
}

} // namespace hortel
