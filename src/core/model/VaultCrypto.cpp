/*
 * Wraps Nettle's AES-256-GCM and PBKDF2 for the vault. A box is the nonce, then the ciphertext,
 * then the 16-byte tag: sealBox builds one and openBox takes it apart, while encrypt and decrypt
 * add a random nonce and base64 around them. Every key schedule lives in a GcmContext, which wipes
 * itself when it is destroyed, also when openBox throws.
 */
#include "model/VaultCrypto.h"

#include "foundation/Base64.h"
#include "foundation/SecureBytes.h"
#include "foundation/SecureRandom.h"
#include "model/CipherError.h"
#include "model/HortelError.h"
#include "model/VaultEnvelopeValidation.h"

#include <nettle/gcm.h>
#include <nettle/memops.h>
#include <nettle/pbkdf2.h>

#include <array>
#include <cstring>

namespace hortel {
namespace {

const std::uint8_t* bytesOf(QByteArrayView view) {
    return reinterpret_cast<const std::uint8_t*>(view.data());
}

// The expanded key schedule is as secret as the key; it is wiped however the operation ends.
class GcmContext {
public:
    // GCM needs this order: key, then IV, then all associated data before any payload byte is
    // processed.
    GcmContext(const SymmetricKey& key, QByteArrayView nonce, QByteArrayView aad) {
        gcm_aes256_set_key(&ctx_, key.data());
        gcm_aes256_set_iv(&ctx_, size_t(nonce.size()), bytesOf(nonce));
        if (!aad.isEmpty())
            gcm_aes256_update(&ctx_, size_t(aad.size()), bytesOf(aad));
    }
    GcmContext(const GcmContext&) = delete;
    GcmContext& operator=(const GcmContext&) = delete;
    ~GcmContext() { explicit_bzero(&ctx_, sizeof ctx_); }

    gcm_aes256_ctx* get() { return &ctx_; }

private:
    gcm_aes256_ctx ctx_{};
};

} // namespace

QByteArray randomData(qsizetype count) {
    QByteArray bytes(count, Qt::Uninitialized);
    if (count > 0)
        fillRandom(bytes.data(), size_t(count));
    return bytes;
}

namespace crypto {

QByteArray sealBox(QByteArrayView plaintext, const SymmetricKey& key, QByteArrayView nonce, QByteArrayView aad) {
    // The combined form only carries 12-byte nonces.
    if (nonce.size() != nonceBytes)
        qFatal("sealBox: the nonce must be 12 bytes");
    // For a 5-byte plaintext the box is 12 + 5 + 16 = 33 bytes; the ciphertext starts at offset 12
    // and the tag at offset 17.
    QByteArray box(nonce.size() + plaintext.size() + tagBytes, Qt::Uninitialized);
    auto* out = reinterpret_cast<std::uint8_t*>(box.data());
    std::memcpy(out, nonce.data(), size_t(nonce.size()));
    GcmContext gcm(key, nonce, aad);
    if (!plaintext.isEmpty())
        gcm_aes256_encrypt(gcm.get(), size_t(plaintext.size()), out + nonce.size(), bytesOf(plaintext));
    // The tag is taken after encryption, so it covers both the aad and the ciphertext.
    gcm_aes256_digest(gcm.get(), size_t(tagBytes), out + nonce.size() + plaintext.size());
    return box;
}

QByteArray openBox(QByteArrayView box, const SymmetricKey& key, QByteArrayView aad) {
    if (box.size() < boxOverheadBytes)
        throw CipherError::malformedBox();
    // For a 33-byte box the length is 33 − 28 = 5, read from offset 12, with the stored tag at
    // offset 17.
    const qsizetype length = box.size() - boxOverheadBytes;
    const auto* in = bytesOf(box);
    GcmContext gcm(key, box.first(nonceBytes), aad);
    QByteArray plaintext(length, Qt::Uninitialized);
    if (length > 0)
        gcm_aes256_decrypt(gcm.get(), size_t(length), reinterpret_cast<std::uint8_t*>(plaintext.data()),
                           in + nonceBytes);
    std::array<std::uint8_t, tagBytes> tag{};
    gcm_aes256_digest(gcm.get(), tag.size(), tag.data());
    // memeql_sec compares without its timing depending on where the bytes differ.
    if (!memeql_sec(tag.data(), in + nonceBytes + length, tag.size())) {
        // Nothing of an unauthenticated plaintext may outlive the check.
        secureWipe(plaintext);
        throw CipherError::authenticationFailed();
    }
    return plaintext;
}

} // namespace crypto

CipherText encrypt(QByteArrayView plaintext, const SymmetricKey& key) {
    return encrypt(plaintext, key, {});
}

CipherText encrypt(QByteArrayView plaintext, const SymmetricKey& key, QByteArrayView aad) {
    // Each call draws a fresh nonce, so sealing one plaintext twice under one key gives two
    // different boxes.
    const QByteArray nonce = randomData(crypto::nonceBytes);
    return CipherText{base64::encode(crypto::sealBox(plaintext, key, nonce, aad))};
}

QByteArray decrypt(const CipherText& cipherText, const SymmetricKey& key) {
    return decrypt(cipherText, key, {});
}

QByteArray decrypt(const CipherText& cipherText, const SymmetricKey& key, QByteArrayView aad) {
    // Text that does not decode becomes cryptoFailed, while a short or unauthentic box is a
    // CipherError from openBox.
    const auto box = base64::decode(cipherText.combined);
    if (!box)
        throw HortelError::cryptoFailed();
    return crypto::openBox(*box, key, aad);
}

SymmetricKey deriveMasterKey(const QString& password, const QByteArray& salt, qint64 iterations) {
    const std::uint32_t rounds = VaultEnvelopeValidation::kdfIterations(iterations);
    if (salt.size() != VaultEnvelopeValidation::saltBytes)
        throw HortelError::invalidBackup();
    const SecureBytes passwordBytes(password.toUtf8());
    std::array<std::uint8_t, SymmetricKey::byteCount> output{};
    pbkdf2_hmac_sha256(size_t(passwordBytes.size()), bytesOf(passwordBytes.bytes()), rounds, size_t(salt.size()),
                       bytesOf(salt), output.size(), output.data());
    // fromBytes gets exactly byteCount bytes, so its optional is dereferenced unchecked; the stack
    // copy of the key is wiped before returning.
    auto key = SymmetricKey::fromBytes(QByteArrayView(output.data(), qsizetype(output.size())));
    explicit_bzero(output.data(), output.size());
    return std::move(*key);
}

} // namespace hortel
