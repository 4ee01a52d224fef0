/*
 * Checks the static metadata parser of NativeCloudKitCipherClient against stored records. The
 * record helper builds a record from a JSON template, replacing the placeholders VAULT and DIGEST
 * with 64-character values. failureOf turns an error thrown by the parser into an optional, so
 * each case compares a single value. One test reads a file record in full. The other runs a table
 * of well-formed and broken records, and each must either parse or fail with invalidRecord.
 */
#include "cloudkit/NativeCloudKitCipherClient.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

namespace hortel {
namespace {

const QString zone = QStringLiteral("VaultCipherJournalV1");
// Sixty-four characters, so the vault identifier passes the check that the short "ABC" in the
// table fails.
const QString metadataVault = QString(64, QLatin1Char('a'));
const QString digest = QString(64, QLatin1Char('b'));

// Swaps the placeholders into the raw JSON before parsing it. The default name and asset flag give
// an ordinary file record. JSON that does not parse yields an empty object, which the parser would
// then refuse.
CloudDatabaseRecord record(const char* fieldsJson, const QString& name = QStringLiteral("v1-record"),
                           bool hasAsset = true) {
    return CloudDatabaseRecord{
        zone, name, QStringLiteral("VaultCipherFile"),
        QJsonDocument::fromJson(
            QByteArray(fieldsJson).replace("VAULT", metadataVault.toLatin1()).replace("DIGEST", digest.toLatin1()))
            .object(),
        hasAsset};
}

// Binding records differ by their fixed name and by carrying no asset by default. The name is part
// of what makes a binding, as the case "binding under another name" shows.
CloudDatabaseRecord bindingRecord(const char* fieldsJson, bool hasAsset = false) {
    return record(fieldsJson, QStringLiteral("vault-binding-v1"), hasAsset);
}

// The parsed metadata is dropped; only whether the parser threw, and what it threw, is returned.
std::optional<CloudKitCipherError> failureOf(const CloudDatabaseRecord& stored) {
    try {
        NativeCloudKitCipherClient::metadata(stored, zone);
    } catch (const CloudKitCipherError& error) {
        return error;
    }
    return std::nullopt;
}

TEST(NativeCloudKitCipherClientMetadata, ReadsAFileRecord) {
    const CloudKitCipherMetadata parsed = NativeCloudKitCipherClient::metadata(
        record(R"({"schema":1,"kind":"commit","vaultID":"VAULT","fileName":"x.commit","digest":"not a digest"})"),
        zone);
    // The digest's form is the transport's check, not the parser's.
    EXPECT_EQ(parsed, (CloudKitCipherMetadata{QStringLiteral("v1-record"), 1, QStringLiteral("commit"), metadataVault,
                                              QStringLiteral("x.commit"), QStringLiteral("not a digest")}));
}

TEST(NativeCloudKitCipherClientMetadata, RecordsThatBreakTheFormat) {
    const auto good = R"({"schema":1,"kind":"bootstrap","vaultID":"VAULT","fileName":"f","digest":"DIGEST"})";
    // A schema written as 1.0 still counts as 1. A binding's file name embeds the same digest it
    // carries, as bootstrap-DIGEST.json.
    const auto goodBinding =
        R"({"schema":1.0,"kind":"binding","vaultID":"VAULT","fileName":"bootstrap-DIGEST.json","digest":"DIGEST"})";
    CloudDatabaseRecord otherType = record(good);
    otherType.recordType = QStringLiteral("Note");
    CloudDatabaseRecord otherZone = record(good);
    otherZone.zoneName = QStringLiteral("elsewhere");
    // Each row carries a name for the failure message. Valid rows must parse, and every other row
    // must fail with invalidRecord rather than any other error.
    const struct {
        const char* name;
        CloudDatabaseRecord stored;
        bool valid;
    } cases[] = {
        {"a file record", record(good), true},
        {"schema 1.0", record(R"({"schema":1.0,"kind":"commit","vaultID":"VAULT","fileName":"f","digest":"d"})"), true},
        {"schema 2", record(R"({"schema":2,"kind":"commit","vaultID":"VAULT","fileName":"f","digest":"d"})"), false},
        {"schema as text", record(R"({"schema":"1","kind":"commit","vaultID":"VAULT","fileName":"f","digest":"d"})"),
         false},
        {"unknown kind", record(R"({"schema":1,"kind":"note","vaultID":"VAULT","fileName":"f","digest":"d"})"), false},
        {"vault not a digest", record(R"({"schema":1,"kind":"commit","vaultID":"ABC","fileName":"f","digest":"d"})"),
         false},
        {"file name missing", record(R"({"schema":1,"kind":"commit","vaultID":"VAULT","digest":"d"})"), false},
        {"another record type", otherType, false},
        {"another zone", otherZone, false},
        {"a binding record", bindingRecord(goodBinding), true},
        {"binding under another name", record(goodBinding, QStringLiteral("v1-binding"), false), false},
        {"binding with an asset", bindingRecord(goodBinding, true), false},
        {"binding with a further field",
         bindingRecord(R"({"schema":1,"kind":"binding","vaultID":"VAULT","fileName":"bootstrap-DIGEST.json",)"
                       R"("digest":"DIGEST","note":"x"})"),
         false},
        {"binding naming another file",
         bindingRecord(
             R"({"schema":1,"kind":"binding","vaultID":"VAULT","fileName":"bootstrap-x.json","digest":"DIGEST"})"),
         false},
        {"binding without a digest",
         bindingRecord(R"({"schema":1,"kind":"binding","vaultID":"VAULT","fileName":"bootstrap-.json","digest":""})"),
         false},
    };
    for (const auto& entry : cases) {
        const std::optional<CloudKitCipherError> failure = failureOf(entry.stored);
        if (entry.valid)
            EXPECT_EQ(failure, std::nullopt) << entry.name;
        else
            EXPECT_EQ(failure, CloudKitCipherError::invalidRecord()) << entry.name;
    }
}

} // namespace
} // namespace hortel
