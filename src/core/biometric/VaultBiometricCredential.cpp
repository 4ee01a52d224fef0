#include "biometric/VaultBiometricCredential.h"

#include "foundation/Base64.h"
#include "foundation/CompactReader.h"
#include "foundation/Json.h"
#include "foundation/SecureBytes.h"

namespace hortel {

namespace {

void appendBase64(SecureBuffer& out, const QByteArray& bytes) {
    out.append('"');
    base64::encodeInto(bytes, out.extend(base64::encodedLength(bytes.size())));
    out.append('"');
}

// Checked before decoding, so that decoding never fails half-way with part of a secret written.
QByteArray decodedBase64(json::CompactReader& reader) {
    const QByteArrayView text = reader.asciiString();
    if (!base64::decodedSize(text))
        throw json::NotCanonical();
    return *base64::decode(text);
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

VaultBiometricCredential VaultBiometricCredential::decoded(QByteArrayView bytes) {
    // Wipes the key read so far when a later member fails.
    VaultBiometricCredential credential{QByteArray(), QString(), QByteArray()};
    try {
        json::CompactReader reader(bytes);
        reader.beginObject();
        reader.key(QLatin1StringView("key"));
        credential.key = decodedBase64(reader);
        reader.key(QLatin1StringView("keyEnvelopeFingerprint"));
        credential.keyEnvelopeFingerprint = decodedBase64(reader);
        reader.key(QLatin1StringView("vaultID"));
        credential.vaultID = reader.string();
        reader.endObject();
        reader.finish();
    } catch (const json::NotCanonical&) {
        throw json::DecodeError("not a Touch ID credential");
    }
    return credential;
}

} // namespace hortel
