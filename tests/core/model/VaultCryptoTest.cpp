/*
 * Tests the vault's cryptographic layer: the HortelError codes and messages, nettle's
 * PBKDF2-HMAC-SHA256 and AES-GCM against published vectors, and the encrypt/decrypt pair that
 * stores each box as base64 text of nonce, ciphertext and tag. Each failure is checked to arrive
 * as the exact error case. CipherError covers boxes that are too short or fail authentication, and
 * HortelError covers text that is not canonical base64 and key-derivation parameters out of
 * bounds. A local nettle wrapper computes reference PBKDF2 output so that deriveMasterKey can be
 * compared byte for byte.
 */
#include "model/VaultCrypto.h"
#include "core/model/ErrorExpectations.h"
#include "foundation/Base64.h"
#include "model/CipherError.h"
#include "model/HortelError.h"

#include <QSet>

#include <gtest/gtest.h>
#include <nettle/pbkdf2.h>

namespace hortel {
namespace {

using testing::expectError;

QByteArray hex(const char* text) {
    return QByteArray::fromHex(text);
}

// The bytes number exactly byteCount, so fromBytes is expected to give a key and the optional is
// dereferenced directly.
SymmetricKey keyOf(char fill) {
    return *SymmetricKey::fromBytes(QByteArray(SymmetricKey::byteCount, fill));
}

// Calls nettle directly, apart from deriveMasterKey, to get an independent reference; the buffer
// may stay uninitialised because nettle writes all `length` bytes.
QByteArray nettlePbkdf2(const QByteArray& password, const QByteArray& salt, unsigned rounds, qsizetype length) {
    QByteArray out(length, Qt::Uninitialized);
    pbkdf2_hmac_sha256(size_t(password.size()), reinterpret_cast<const uint8_t*>(password.data()), rounds,
                       size_t(salt.size()), reinterpret_cast<const uint8_t*>(salt.data()), size_t(length),
                       reinterpret_cast<uint8_t*>(out.data()));
    return out;
}

TEST(HortelError, EachCaseHasItsOwnExactMessageAndCode) {
    const std::pair<HortelError::Code, const char*> cases[] = {
        {HortelError::Code::invalidPassword, "Das Master-Passwort ist nicht korrekt."},
        {HortelError::Code::invalidBackup, "Diese Datei ist keine gültige Hortel-Sicherung."},
        {HortelError::Code::cryptoFailed, "Der Hortel konnte nicht sicher verarbeitet werden."},
        {HortelError::Code::changedVault, "Der verschlüsselte Hortel wurde außerhalb dieser Sitzung geändert. Bitte "
                                          "erneut entsperren; beide Stände bleiben erhalten."},
        {HortelError::Code::sessionChanged,
         "Die Sitzung wurde gesperrt oder gewechselt. Der Vorgang wurde abgebrochen."},
    };
    int number = 0;
    for (const auto& [code, text] : cases) {
        // Codes must be numbered from 0 in this order, so the table also pins the enum's
        // underlying values.
        EXPECT_EQ(int(code), number++);
        EXPECT_EQ(HortelError(code).message(), QString::fromUtf8(text));
    }
    EXPECT_FALSE(HortelError::invalidBackup() == HortelError::cryptoFailed());
}

// RFC 7914 section 11: checks the PBKDF2 that deriveMasterKey rests on, below its own bounds.
TEST(Pbkdf2HmacSha256, MatchesPublishedVectors) {
    EXPECT_EQ(nettlePbkdf2("passwd", "salt", 1, 64),
              hex("55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc49ca9cccf179b645991664b39d77ef317c71"
                  "b845b1e30bd509112041d3a19783"));
    EXPECT_EQ(nettlePbkdf2("Password", "NaCl", 80000, 64),
              hex("4ddcd8f60b98be21830cee5ef22701f9641a4418d04c0414aeff08876b34ab56a1d425a1225833549adb841b51c9b3176a27"
                  "2bdebba1d078478f62b397f33c8d"));
}

// McGrew–Viega test cases 13 and 14: all-zero key and nonce.
TEST(AesGcm, MatchesPublishedVectors) {
    const SymmetricKey zeroKey = keyOf('\0');
    const QByteArray zeroNonce(crypto::nonceBytes, '\0');
    struct Case {
        QByteArray plaintext;
        QByteArray ciphertext;
        QByteArray tag;
    };
    const Case cases[] = {
        {{}, {}, hex("530f8afbc74536b9a963b4f1c4cb738b")},
        {QByteArray(16, '\0'), hex("cea7403d4d606b6e074ec5d3baf39d18"), hex("d0d1c8a799996bf0265b98b5d48ab919")},
    };
    for (const auto& c : cases) {
        const QByteArray box = crypto::sealBox(c.plaintext, zeroKey, zeroNonce, {});
        // The sealed box is the nonce followed by the ciphertext and the tag, with nothing in
        // front.
        EXPECT_EQ(box, zeroNonce + c.ciphertext + c.tag);
        EXPECT_EQ(crypto::openBox(box, zeroKey, {}), c.plaintext);
    }
}

TEST(VaultCrypto, RandomDataHasTheAskedLengthAndDiffers) {
    EXPECT_EQ(randomData(32).size(), 32);
    EXPECT_TRUE(randomData(0).isEmpty());
    EXPECT_NE(randomData(32), randomData(32));
}

TEST(VaultCrypto, SealsAndOpensWithAFreshNonceEachTime) {
    const SymmetricKey key = SymmetricKey::random();
    for (const qsizetype size : {qsizetype(0), qsizetype(1), qsizetype(32), qsizetype(1000)}) {
        const QByteArray plaintext = randomData(size);
        const CipherText first = encrypt(plaintext, key);
        const CipherText second = encrypt(plaintext, key);
        // The box holds 28 bytes beyond the plaintext (nonce plus 16-byte tag), and base64 turns
        // each started group of three bytes into four characters: for size 32 that is 60 bytes and
        // 80 characters.
        EXPECT_EQ(first.combined.size(), 4 * ((size + 28 + 2) / 3)) << size;
        // The same plaintext and key still give different boxes, because each encrypt draws a new
        // nonce.
        EXPECT_NE(first.combined, second.combined);
        EXPECT_EQ(decrypt(first, key), plaintext);
        EXPECT_EQ(decrypt(second, key), plaintext);
    }
    // An empty plaintext still gives a 28-byte box, which is 40 characters.
    EXPECT_EQ(encrypt({}, key).combined.size(), 40);
}

TEST(VaultCrypto, AuthenticatedDataMustMatchToOpen) {
    const SymmetricKey key = SymmetricKey::random();
    const CipherText sealed = encrypt("secret", key, "context A");
    EXPECT_EQ(decrypt(sealed, key, "context A"), "secret");
    // The additional data is bound into the tag. Opening with other data, with none, or with data
    // where none was sealed all fail as authentication errors, not as decoding errors.
    expectError([&] { decrypt(sealed, key, "context B"); }, CipherError::authenticationFailed(), "other aad");
    expectError([&] { decrypt(sealed, key); }, CipherError::authenticationFailed(), "no aad");
    expectError([&] { decrypt(encrypt("secret", key), key, "context A"); }, CipherError::authenticationFailed(),
                "aad on open only");
}

TEST(VaultCrypto, TamperedBoxesFailWithTheCipherError) {
    const SymmetricKey key = SymmetricKey::random();
    const CipherText sealed = encrypt("hello", key);
    const QByteArray box = *base64::decode(sealed.combined);
    // That is 5 bytes of "hello" plus the 28 bytes of nonce and tag.
    ASSERT_EQ(box.size(), 33);
    for (qsizetype i = 0; i < box.size(); ++i) {
        QByteArray altered = box;
        // Flipping the lowest bit of any byte, nonce and tag included, must be caught by the tag
        // check.
        altered[i] = char(altered[i] ^ 0x01);
        expectError([&] { decrypt(CipherText{base64::encode(altered)}, key); }, CipherError::authenticationFailed(),
                    "byte " + std::to_string(i));
    }
    expectError([&] { decrypt(sealed, SymmetricKey::random()); }, CipherError::authenticationFailed(), "other key");
    // Dropping one tag byte leaves 32 bytes, still enough to split into nonce and tag, so this
    // fails authentication rather than as malformed.
    expectError([&] { decrypt(CipherText{base64::encode(box.first(32))}, key); }, CipherError::authenticationFailed(),
                "tag cut short");
    // Fewer than 28 bytes cannot hold a nonce and a tag, so 0, 12 and 27 bytes are refused as
    // malformed before any decryption.
    for (const qsizetype size : {qsizetype(0), qsizetype(12), qsizetype(27)})
        expectError([&] { decrypt(CipherText{base64::encode(box.first(size))}, key); }, CipherError::malformedBox(),
                    "box of " + std::to_string(size));
}

TEST(VaultCrypto, TextThatIsNotCanonicalBase64FailsWithCryptoFailed) {
    const SymmetricKey key = SymmetricKey::random();
    const QString text = QString::fromLatin1(encrypt("hello", key).combined); // 33 bytes: 44 characters, no fill
    ASSERT_FALSE(text.endsWith(u'='));
    // The variants add whitespace, shorten the length to one that is not a multiple of four, put
    // padding before the end, or end in a character outside the base64 alphabet. Each must fail
    // while decoding, as cryptoFailed, and never reach the cipher.
    const QString variants[] = {
        text + u' ',
        text + u'\n',
        text.left(20) + u'\n' + text.mid(20),
        u' ' + text,
        text.left(43),
        text.left(40) + QStringLiteral("ab=") + text.right(1), // fill in the middle
        text.left(43) + u'é',
        text.left(43) + u'€',
    };
    // As read from a file: characters outside Latin-1 must not turn into accepted ones on the way in.
    for (const QString& variant : variants)
        expectError(
            [&] {
                // Goes through fromJson, so the text takes the same path as one read from a file.
                decrypt(CipherText::fromJson({{QStringLiteral("combined"), variant}}), key);
            },
            HortelError::cryptoFailed(), variant.toStdString());
}

// Each call costs up to a million PBKDF2 rounds; the rows cover the bounds once.
TEST(VaultCrypto, DeriveMasterKeyBoundsAndKnownAnswer) {
    const QByteArray salt = hex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
    // "Passwört" with a decomposed ö: the UTF-8 bytes are used as they stand, without normalisation.
    const QString password = QStringLiteral("Passwo\u0308rt");
    const QByteArray passwordBytes = password.toUtf8();
    // "Passwo" takes 6 bytes, the combining U+0308 takes 2 and "rt" takes 2. The composed ö would
    // make 9 bytes, so 10 shows no normalisation took place.
    ASSERT_EQ(passwordBytes.size(), 10);

    const SymmetricKey atLowerBound = deriveMasterKey(password, salt, 600'000);
    EXPECT_EQ(atLowerBound.rawBytes(), nettlePbkdf2(passwordBytes, salt, 600'000, 32));
    EXPECT_EQ(deriveMasterKey(password, salt, 1'000'000).rawBytes().size(), 32);
    // Only the case of the first letter differs, and the key differs too, so the password is not
    // case-folded.
    EXPECT_FALSE(deriveMasterKey(QStringLiteral("passwo\u0308rt"), salt, 600'000) == atLowerBound);

    struct Rejected {
        qint64 iterations;
        qsizetype saltSize;
    };
    // Accepted rounds run from 600,000 to 1,000,000 inclusive, and the salt must be exactly 32
    // bytes. One past either bound, zero, a negative count, a count beyond 32 bits, and salts of
    // 0, 31 or 33 bytes all give invalidBackup.
    const Rejected rejected[] = {
        {599'999, 32}, {1'000'001, 32}, {0, 32},      {-600'000, 32}, {qint64(UINT32_MAX) + 600'000, 32},
        {600'000, 31}, {600'000, 33},   {600'000, 0},
    };
    for (const auto& r : rejected)
        expectError([&] { deriveMasterKey(password, QByteArray(r.saltSize, 'x'), r.iterations); },
                    HortelError::invalidBackup(),
                    std::to_string(r.iterations) + " rounds, salt " + std::to_string(r.saltSize));
}

TEST(CipherError, CasesHaveDistinctMessages) {
    EXPECT_FALSE(CipherError::malformedBox().message().isEmpty());
    EXPECT_NE(CipherError::malformedBox().message(), CipherError::authenticationFailed().message());
    // Equality compares the case, not only the type.
    EXPECT_FALSE(CipherError::malformedBox() == CipherError::authenticationFailed());
}

} // namespace
} // namespace hortel
