/*
 * Tests how VaultPayload converts to JSON objects and back, and how it encodes for sealing.
 * fullPayload() sets every optional member, so a round trip goes through every key. The tests
 * check a byte-identical re-encode and a trip through encrypt and decrypt. They also check that
 * null, absent and empty members stay distinct, that unknown keys are dropped and broken shapes
 * are rejected, and that size is checked before sealing.
 */
#include "model/VaultPayload.h"

#include "foundation/Json.h"
#include "foundation/SymmetricKey.h"
#include "model/VaultCrypto.h"
#include "sync-model/SyncCoding.h"
#include "sync-model/VaultSyncError.h"

#include <QUuid>

#include <gtest/gtest.h>

namespace hortel {
namespace {

// Fills every member of the payload, with a folder and entry that the sync state records at
// counters 1 and 2.
VaultPayload fullPayload() {
    const QUuid folderID = QUuid::fromString(QStringLiteral("11111111-2222-3333-4444-555555555555"));
    const Folder folder{folderID, QStringLiteral("Bank")};
    VaultEntry entry{.id = QUuid::fromString(QStringLiteral("AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE")),
                     .folderID = folderID,
                     .title = QStringLiteral("Girokonto"),
                     .updatedAt = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC),
                     .kind = EntryKind::bankAccount,
                     .iban = QStringLiteral("DE89 3704 0044 0532 0130 00")};
    VaultSyncState state;
    const QUuid actor = QUuid::createUuid();
    state.setFolder(folderID, folder, {}, actor, 1);
    state.setEntry(entry.id, entry, {}, actor, 2);
    const VaultCloudKitConfiguration configuration{
        QStringLiteral("ABCDE12345"), QStringLiteral("org.example.app"), QStringLiteral("iCloud.org.example.app"),
        VaultCloudKitConfiguration::Environment::development, QStringLiteral("VaultCipherJournalV1")};
    return VaultPayload{{folder},
                        {entry},
                        state,
                        QList<SyncPendingFile>{{QStringLiteral("bootstrap-x.json"), QByteArray("{}")}},
                        QStringList{QStringLiteral("a"), QStringLiteral("b")},
                        VaultCloudKitSyncState{{configuration, QByteArray("binding")},
                                               SyncCoding::digest("v"),
                                               {},
                                               {QStringLiteral("seen")},
                                               QByteArray("checkpoint")}};
}

TEST(VaultPayload, EmptyPayloadHasExactlyTwoKeys) {
    EXPECT_EQ(json::compact(VaultPayload().toJson()), QByteArray(R"({"entries":[],"folders":[]})"));
    // Key order in the input does not matter; the result equals a default payload.
    EXPECT_EQ(VaultPayload::fromJson(json::parseObject(R"({"folders":[],"entries":[]})")), VaultPayload());
}

TEST(VaultPayload, FullPayloadRoundTripsByteIdentically) {
    const VaultPayload payload = fullPayload();
    const QByteArray compact = json::compact(payload.toJson());
    const VaultPayload decoded = VaultPayload::fromJson(json::parseObject(compact));
    EXPECT_EQ(decoded, payload);
    // Re-encoding the decoded payload gives the same bytes, so no member is lost or reordered.
    EXPECT_EQ(json::compact(decoded.toJson()), compact);
    // Pretty and compact layouts read alike.
    EXPECT_EQ(VaultPayload::fromJson(json::parseObject(json::pretty(payload.toJson()))), payload);
}

TEST(VaultPayload, RoundTripsThroughASealedBox) {
    const VaultPayload payload = fullPayload();
    const SymmetricKey key = SymmetricKey::random();
    // The sealing bytes survive encryption and decryption and read back as the same payload.
    const CipherText sealed = encrypt(payload.encodedForSealing(), key);
    EXPECT_EQ(VaultPayload::fromJson(json::parseObject(decrypt(sealed, key))), payload);
}

TEST(VaultPayload, NullAndAbsentAndEmptyStayApart) {
    const VaultPayload nullState = VaultPayload::fromJson(
        json::parseObject(R"({"folders":[],"entries":[],"syncState":null,"syncOutbox":null,"cloudKitSync":null})"));
    // A null optional reads as absent and is not written back.
    EXPECT_EQ(nullState, VaultPayload());
    EXPECT_FALSE(nullState.toJson().contains("syncState"));

    const VaultPayload emptySeen =
        VaultPayload::fromJson(json::parseObject(R"({"folders":[],"entries":[],"syncSeen":[],"syncOutbox":[]})"));
    EXPECT_TRUE(emptySeen.syncSeen && emptySeen.syncSeen->isEmpty());
    // An empty list read from input stays present, so the result differs from a default payload.
    EXPECT_FALSE(emptySeen == VaultPayload());
    EXPECT_EQ(json::compact(emptySeen.toJson()),
              QByteArray(R"({"entries":[],"folders":[],"syncOutbox":[],"syncSeen":[]})"));
}

TEST(VaultPayload, UnknownKeysAreDroppedAndBrokenShapesRejected) {
    // The unknown key "x" is read without error and is not written back.
    EXPECT_EQ(json::compact(VaultPayload::fromJson(json::parseObject(R"({"folders":[],"entries":[],"x":1})")).toJson()),
              QByteArray(R"({"entries":[],"folders":[]})"));

    QJsonObject unknownKind = fullPayload().toJson();
    QJsonArray entries = unknownKind.value("entries").toArray();
    QJsonObject entry = entries.at(0).toObject();
    entry.insert("kind", "wallet");
    entries.replace(0, entry);
    unknownKind.insert("entries", entries);

    // Cases: entries missing, folders as an object, a number in syncSeen, syncState as an array,
    // and an entry kind that is not known.
    const QByteArray broken[] = {
        R"({"folders":[]})",
        R"({"folders":{},"entries":[]})",
        R"({"folders":[],"entries":[],"syncSeen":[1]})",
        R"({"folders":[],"entries":[],"syncState":[]})",
        json::compact(unknownKind),
    };
    for (const QByteArray& text : broken)
        EXPECT_ANY_THROW(VaultPayload::fromJson(json::parseObject(text))) << text.left(80).constData();
}

TEST(VaultPayload, PayloadTooLargeToReadBackIsRefusedBeforeSealing) {
    VaultPayload payload;
    const QByteArray empty = payload.encodedForSealing();
    // Fill notes so the JSON lands exactly on the bound, then one byte over.
    VaultEntry entry{.id = QUuid::fromString(QStringLiteral("AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE")),
                     .updatedAt = QDateTime::fromSecsSinceEpoch(0, Qt::UTC)};
    payload.entries = {entry};
    // Size of the payload with one entry and empty notes; the notes are filled from this base.
    const qsizetype withEmptyNotes = payload.encodedForSealing().size();
    // Each 'n' is one byte in UTF-8 and needs no escaping, so the encoding grows by exactly one
    // byte per character.
    payload.entries[0].notes = QString(VaultPayload::maximumJsonBytes - withEmptyNotes, u'n');
    EXPECT_EQ(payload.encodedForSealing().size(), VaultPayload::maximumJsonBytes);
    payload.entries[0].notes.append(u'n');
    // A payload of exactly maximumJsonBytes is accepted; one byte more throws VaultSyncError.
    EXPECT_THROW(payload.encodedForSealing(), VaultSyncError);
}

} // namespace
} // namespace hortel
