/*
 * Tests the hashing helpers of SyncCoding and the exact JSON bytes of one vault entry. digest
 * gives SHA-256 as lower-case hex, and isDigest accepts only that exact form. alias derives a UUID
 * from an origin UUID and a text; the result depends on both and is the same for the same inputs.
 * The golden entry pins the compact encoding, including key order, UUID spelling, escapes and the
 * time format, and checks that a decode and re-encode round trip reproduces it.
 */
#include "sync-model/SyncCoding.h"
#include "foundation/Json.h"
#include "model/VaultEntry.h"

#include <gtest/gtest.h>

namespace hortel {
namespace {

// The empty string and "abc" are the standard SHA-256 test inputs, so these values come from
// outside this code.
TEST(SyncCodingDigest, PublishedSha256Values) {
    EXPECT_EQ(SyncCoding::digest(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(SyncCoding::digest("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

// The cases cover 63 and 65 digits, upper case, a non-hex letter, a full-width digit and the empty
// text. A trailing newline must not count as the end of the text, whether it comes after 63 or 64
// digits.
TEST(SyncCodingDigest, IsDigestAcceptsExactlySixtyFourLowerCaseHexDigits) {
    const QString valid = SyncCoding::digest("abc");
    const std::pair<QString, bool> cases[] = {
        {valid, true},
        {QString(64, u'0'), true},
        {valid.left(63), false},
        {valid + "a", false},
        {valid.toUpper(), false},
        {valid.left(63) + "\n", false},
        {valid + "\n", false},
        {valid.left(63) + "g", false},
        {valid.left(63) + QChar(0xff10), false}, // a full-width zero
        {"", false},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(SyncCoding::isDigest(text), expected) << text.toStdString();
}

// The null origin with "abc" is a fixed vector. Index 14 of the unbraced text is the UUID version
// digit; expecting 'd' there shows alias leaves that digit as the hash gave it.
TEST(SyncCodingAlias, PublishedVectorKeepsTheDigestBits) {
    const QUuid alias = SyncCoding::alias(QUuid(), "abc");
    EXPECT_EQ(alias, QUuid("{3BD7495C-F4D3-DC44-1F58-7472C88CAF8F}"));
    EXPECT_EQ(alias.toString(QUuid::WithoutBraces).at(14), u'd');
    const QUuid origin("{6F9619FF-8B86-D011-B42D-00C04FC964FF}");
    // The same origin and text give the same alias, and a different text gives a different one.
    EXPECT_EQ(SyncCoding::alias(origin, "x"), SyncCoding::alias(origin, "x"));
    EXPECT_NE(SyncCoding::alias(origin, "x"), SyncCoding::alias(origin, "y"));
}

// Revision identifiers hash these bytes: a change here splits every vault shared between versions.
TEST(SharedEncoding, GoldenBytesOfOneEntry) {
    // The fields cover non-ASCII letters, a control byte, a quote and a backslash, a slash, a
    // newline and a tab, and a time with 750 milliseconds.
    const VaultEntry entry{
        .id = QUuid("{6f9619ff-8b86-d011-b42d-00c04fc964ff}"),
        .folderID = QUuid("{00000000-0000-0000-0000-0000000000a1}"),
        .title = "Bank/Konto",
        .username = QString::fromUtf8("jörg"),
        .password = QString::fromUtf8("p\x01w\"\\"),
        .url = "https://example.org/login",
        .notes = "Zeile 1\nZeile 2\t!",
        .updatedAt = QDateTime::fromMSecsSinceEpoch(1714566600750, Qt::UTC),
        .kind = EntryKind::bankAccount,
        .accountHolder = QString::fromUtf8("Jörg Müller"),
        .bankName = "Sparkasse",
        .iban = "DE89 3704 0044 0532 0130 00",
        .bic = "COBADEFFXXX",
    };
    const QByteArray expected = "{\"accountHolder\":\"J\xc3\xb6rg M\xc3\xbcller\",\"bankName\":\"Sparkasse\","
                                "\"bic\":\"COBADEFFXXX\",\"folderID\":\"00000000-0000-0000-0000-0000000000A1\","
                                "\"iban\":\"DE89 3704 0044 0532 0130 00\","
                                "\"id\":\"6F9619FF-8B86-D011-B42D-00C04FC964FF\",\"kind\":\"bankAccount\","
                                "\"notes\":\"Zeile 1\\nZeile 2\\t!\",\"password\":\"p\\u0001w\\\"\\\\\","
                                "\"secondSecret\":\"\",\"title\":\"Bank/Konto\","
                                "\"updatedAt\":\"2024-05-01T12:30:00Z\",\"url\":\"https://example.org/login\","
                                "\"username\":\"j\xc3\xb6rg\"}";
    const QByteArray bytes = json::compact(entry.toJson());
    EXPECT_EQ(bytes, expected);
    // Decoding and encoding again gives the same bytes; the fraction of the second is gone for good.
    EXPECT_EQ(json::compact(VaultEntry::fromJson(json::parseObject(bytes)).toJson()), expected);
}

} // namespace
} // namespace hortel
