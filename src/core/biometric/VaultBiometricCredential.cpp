#include "biometric/VaultBiometricCredential.h"

#include "foundation/Base64.h"
#include "foundation/Json.h"
#include "foundation/SecureBytes.h"

namespace hortel {

namespace {

void appendBase64(SecureBuffer& out, const QByteArray& bytes) {
    out.append('"');
    base64::encodeInto(bytes, out.extend(base64::encodedLength(bytes.size())));
    out.append('"');
}

} // namespace

VaultBiometricCredential::~VaultBiometricCredential() {
    secureWipe(key);
}

QByteArray VaultBiometricCredential::encoded() const {
    // Sorted keys, as QJsonDocument writes them, without a copy of the key in a JSON value.
    SecureBuffer out;
    out.append(QByteArrayView("{\"key\":"));
    appendBase64(out, key);
    out.append(QByteArrayView(",\"keyEnvelopeFingerprint\":"));
    appendBase64(out, keyEnvelopeFingerprint);
    out.append(QByteArrayView(",\"vaultID\":"));
    json::appendQuoted(out, QStringView(vaultID));
    out.append('}');
    return out.take();
}

VaultBiometricCredential VaultBiometricCredential::decoded(const QByteArray& bytes) {
    const QJsonObject object = json::parseObject(bytes);
    return VaultBiometricCredential(json::requireBytes(object, QStringLiteral("key")),
                                    json::requireString(object, QStringLiteral("vaultID")),
                                    json::requireBytes(object, QStringLiteral("keyEnvelopeFingerprint")));
}

} // namespace hortel
