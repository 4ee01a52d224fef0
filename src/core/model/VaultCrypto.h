#pragma once

#include "foundation/SymmetricKey.h"
#include "model/CipherText.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace hortel {

// `count` bytes from the system's secure generator; a generator failure stops the program.
QByteArray randomData(qsizetype count);

// Seals with AES-256-GCM under a fresh random 12-byte nonce. The overloads with `aad` also authenticate it;
// the others use none.
CipherText encrypt(QByteArrayView plaintext, const SymmetricKey& key);
CipherText encrypt(QByteArrayView plaintext, const SymmetricKey& key, QByteArrayView aad);

// Opens a box. Text that is not canonical base64 is HortelError::cryptoFailed(); a box shorter than 28 bytes
// or one that fails authentication (wrong key, altered byte, other aad) throws CipherError.
QByteArray decrypt(const CipherText& cipherText, const SymmetricKey& key);
QByteArray decrypt(const CipherText& cipherText, const SymmetricKey& key, QByteArrayView aad);

// PBKDF2-HMAC-SHA256 of the password's UTF-8 bytes (no normalisation) into a 256-bit key. An iteration count
// outside 600,000 to 1,000,000 or a salt that is not 32 bytes is HortelError::invalidBackup().
SymmetricKey deriveMasterKey(const QString& password, const QByteArray& salt, qint64 iterations);

namespace crypto {

inline constexpr qsizetype nonceBytes = 12;
inline constexpr qsizetype tagBytes = 16;
inline constexpr qsizetype boxOverheadBytes = nonceBytes + tagBytes;

// The raw combined box under a given nonce; encrypt() passes a random one. Open for known-answer tests.
QByteArray sealBox(QByteArrayView plaintext, const SymmetricKey& key, QByteArrayView nonce, QByteArrayView aad);
// Opens a raw combined box; throws CipherError.
QByteArray openBox(QByteArrayView box, const SymmetricKey& key, QByteArrayView aad);

} // namespace crypto
} // namespace hortel
