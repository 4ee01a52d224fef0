#pragma once

#include "foundation/Base64.h"
#include "model/VaultCrypto.h"
#include "model/VaultEnvelope.h"

#include <QByteArray>
#include <QString>

// Envelopes for tests that need valid shapes but no password: the wrapped key is sealed under a random key
// instead of a derived one, so no PBKDF2 runs.
namespace hortel::testing {

inline QString base64Text(const QByteArray& bytes) {
    return QString::fromLatin1(base64::encode(bytes));
}

// The base64 text of a random box of `bytes` bytes.
inline CipherText randomBox(qsizetype bytes) {
    return CipherText{base64::encode(randomData(bytes))};
}

inline VaultEnvelope sampleEnvelope(const SymmetricKey& vaultKey, const QByteArray& payloadJson = "{}") {
    const QByteArray rawKey = vaultKey.rawBytes();
    return VaultEnvelope(1, base64Text(randomData(32)), 600'000, encrypt(rawKey, SymmetricKey::random()),
                         encrypt(payloadJson, vaultKey));
}

} // namespace hortel::testing
