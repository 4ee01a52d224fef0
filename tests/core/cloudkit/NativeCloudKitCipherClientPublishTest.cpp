/*
 * Exercises NativeCloudKitCipherClient::publish against a database server through the signed-in
 * fixture, which supplies the client, alice's account, the binding and helpers for uploads and
 * first batches. Each test publishes batches and then inspects the hortel_cloud tables with
 * administrator SQL. They check the order in which records are written, the batch bounds, and
 * refusals that leave nothing stored. They also check that the zone row is not rewritten for each
 * record, and that names containing a zero character are refused.
 */
#include "core/cloudkit/CloudDatabaseFixture.h"

#include <QDir>

namespace hortel {
namespace {

class NativeCloudKitCipherClientPublishTest : public SignedInCloudDatabaseTest {
protected:
    // Counts alice's rows in the given table. The table name is spliced into the SQL, so only the
    // fixed names used by these tests belong here.
    QString countOf(const QString& table) const {
        return *server->admin(
            QStringLiteral("SELECT count(*) FROM hortel_cloud.%1 WHERE owner = '%2'").arg(table, alice.role));
    }
};

TEST_F(NativeCloudKitCipherClientPublishTest, FirstPublishMakesTheZoneAndBindsItToTheVault) {
    // batch[0] is the file the binding names and batch[1] a commit, as the checks below rely on.
    const QList<CloudKitCipherUpload> batch = firstBatch(vaultID());
    await(client->publish(batch, vaultID(), true, binding, token()));
    // The binding record points at the first file of the batch by its file name and digest.
    const std::optional<CloudKitCipherMetadata> bound = await(client->bindingRecord(binding, token()));
    ASSERT_TRUE(bound);
    EXPECT_EQ(*bound, (CloudKitCipherMetadata{QStringLiteral("vault-binding-v1"), 1, QStringLiteral("binding"),
                                              vaultID(), batch[0].metadata.fileName, batch[0].metadata.digest}));
    const CloudKitCipherRecord commit = await(client->fetch(batch[1].metadata.recordID, binding, token()));
    EXPECT_EQ(commit.metadata, batch[1].metadata);
    EXPECT_EQ(commit.bytes, QByteArray("first commit of ") + vaultID().toLatin1());
    // The binding record first, then the files in the order given.
    EXPECT_EQ(*server->admin(QStringLiteral("SELECT string_agg(record_name, ',' ORDER BY change_sequence) FROM "
                                            "hortel_cloud.records WHERE owner = '%1'")
                                 .arg(alice.role)),
              QStringLiteral("vault-binding-v1,") + batch[0].metadata.recordID + QLatin1Char(',') +
                  batch[1].metadata.recordID);
}

TEST_F(NativeCloudKitCipherClientPublishTest, BatchSizesAndVaultIdentifierAreCheckedBeforeAnythingElse) {
    QList<CloudKitCipherUpload> full;
    // Thirty-three uploads, one more than the files a later batch may carry.
    for (int index = 0; index < 33; ++index)
        full.append(upload(vaultID(), QByteArray("commit ") + QByteArray::number(index)));
    // Even a client whose account was never confirmed refuses these first.
    const auto fresh = clientFor(alice.configuration);
    // An empty batch, 33 files, and a malformed vault identifier all fail with bounds.
    EXPECT_EQ(failureOf(fresh->publish({}, vaultID(), true, binding, token())), CloudKitCipherError::bounds());
    EXPECT_EQ(failureOf(fresh->publish(full, vaultID(), false, binding, token())), CloudKitCipherError::bounds());
    EXPECT_EQ(failureOf(fresh->publish(full.mid(0, 1), QStringLiteral("ABC"), false, binding, token())),
              CloudKitCipherError::bounds());
    // 32 files and the binding record are one batch.
    QList<CloudKitCipherUpload> largest = full.mid(0, 31);
    // Thirty-one commits plus a bootstrap make 32 files; with the binding record, the first
    // publish stores 33 records.
    largest.prepend(upload(vaultID(), "bootstrap", true));
    await(client->publish(largest, vaultID(), true, binding, token()));
    EXPECT_EQ(countOf(QStringLiteral("records")), QStringLiteral("33"));
    // full.mid(32) is the single remaining commit, taking the count from 33 to 34.
    await(client->publish(full.mid(32), vaultID(), false, binding, token()));
    EXPECT_EQ(countOf(QStringLiteral("records")), QStringLiteral("34"));
}

TEST_F(NativeCloudKitCipherClientPublishTest, FirstBatchNeedsABootstrapAndACommitFile) {
    EXPECT_EQ(failureOf(client->publish({upload(vaultID(), "bootstrap", true)}, vaultID(), true, binding, token())),
              CloudKitCipherError::invalidRecord());
    // The zone was made before the batch was looked at; nothing was written into it.
    EXPECT_EQ(countOf(QStringLiteral("zones")), QStringLiteral("1"));
    EXPECT_EQ(countOf(QStringLiteral("records")), QStringLiteral("0"));
    // A commit from another vault beside the bootstrap is refused the same way.
    EXPECT_EQ(failureOf(client->publish({upload(vaultID(), "bootstrap", true), upload(vaultID('b'), "commit")},
                                        vaultID(), true, binding, token())),
              CloudKitCipherError::invalidRecord());
}

TEST_F(NativeCloudKitCipherClientPublishTest, LaterPublishIntoADeletedZoneMakesNothing) {
    await(client->publish(firstBatch(vaultID()), vaultID(), true, binding, token()));
    // Removes the zone out from under the client. A later publish must report it missing rather
    // than make a new zone, so the zone count stays 0.
    server->admin(QStringLiteral("DELETE FROM hortel_cloud.zones WHERE owner = '%1'").arg(alice.role));
    EXPECT_EQ(failureOf(client->publish({upload(vaultID(), "later")}, vaultID(), false, binding, token())),
              CloudKitCipherError::zoneMissing());
    EXPECT_EQ(countOf(QStringLiteral("zones")), QStringLiteral("0"));
}

TEST_F(NativeCloudKitCipherClientPublishTest, ZoneWithoutAtomicCommitsIsRefused) {
    // A zone row made by hand with atomic set to false. Even a first batch is refused for it, and
    // no records are written.
    server->admin(QStringLiteral("INSERT INTO hortel_cloud.zones (owner, zone_name, atomic) VALUES ('%1', '%2', false)")
                      .arg(alice.role, alice.configuration.zoneName));
    EXPECT_EQ(failureOf(client->publish(firstBatch(vaultID()), vaultID(), true, binding, token())),
              CloudKitCipherError::nonAtomicZone());
    EXPECT_EQ(countOf(QStringLiteral("records")), QStringLiteral("0"));
}

TEST_F(NativeCloudKitCipherClientPublishTest, BatchWithATakenRecordNameIsRefusedAsAWhole) {
    const QList<CloudKitCipherUpload> first = firstBatch(vaultID());
    await(client->publish(first, vaultID(), true, binding, token()));
    const CloudKitCipherUpload fresh = upload(vaultID(), "new commit");
    // fresh is new but first[1] is already stored, so the whole batch fails and fresh is not
    // written either.
    EXPECT_EQ(failureOf(client->publish({fresh, first[1]}, vaultID(), false, binding, token())),
              CloudKitCipherError::recordExists());
    EXPECT_EQ(failureOf(client->fetch(fresh.metadata.recordID, binding, token())),
              CloudKitCipherError::recordMissing());
    // The same batch again is refused the same way, and one name twice in a batch as well.
    EXPECT_EQ(failureOf(client->publish(first, vaultID(), true, binding, token())),
              CloudKitCipherError::recordExists());
    EXPECT_EQ(failureOf(client->publish({fresh, fresh}, vaultID(), false, binding, token())),
              CloudKitCipherError::recordExists());
    // Still the three records of the first publish, the binding and two files; none of the refused
    // batches added any.
    EXPECT_EQ(countOf(QStringLiteral("records")), QStringLiteral("3"));
    // The same upload on its own then succeeds, so it was refused only because of the batch it was
    // in.
    await(client->publish({fresh}, vaultID(), false, binding, token()));
    EXPECT_EQ(countOf(QStringLiteral("records")), QStringLiteral("4"));
}

TEST_F(NativeCloudKitCipherClientPublishTest, OperationsForAnotherBindingNeverStart) {
    // A binding that differs from the client's. It is refused before any zone is made, so the zone
    // count stays 0.
    const QByteArray other(64, 'f');
    EXPECT_EQ(failureOf(client->publish(firstBatch(vaultID()), vaultID(), true, other, token())),
              CloudKitCipherError::accountChanged());
    EXPECT_EQ(failureOf(client->changes(std::nullopt, 10, other, token())), CloudKitCipherError::accountChanged());
    EXPECT_EQ(countOf(QStringLiteral("zones")), QStringLiteral("0"));
}

TEST_F(NativeCloudKitCipherClientPublishTest, LeavesTheAssetFilesToTheCaller) {
    QList<CloudKitCipherUpload> batch = firstBatch(vaultID());
    // Held weakly, so the test can see whether anything besides the batch still holds the asset.
    const std::weak_ptr<CloudKitCipherAsset> watched = batch[0].asset;
    await(client->publish(batch, vaultID(), true, binding, token()));
    // Publishing leaves the asset file in place while the caller still holds it.
    EXPECT_TRUE(QFile::exists(batch[0].asset->path()));
    // Once the caller drops its uploads, nothing of them is left: the client kept no copy.
    batch.clear();
    EXPECT_TRUE(watched.expired());
    EXPECT_TRUE(QDir(assets.path()).isEmpty());
}

TEST_F(NativeCloudKitCipherClientPublishTest, ABatchNeverRewritesTheZoneRow) {
    await(client->publish(firstBatch(vaultID()), vaultID(), true, binding, token()));
    // ctid and xmin change whenever PostgreSQL writes a new version of a row, so equal text before
    // and after means the zone row was not updated.
    const auto zoneRowVersion = [&] {
        return *server->admin(
            QStringLiteral("SELECT ctid::text || xmin::text FROM hortel_cloud.zones WHERE owner = '%1'")
                .arg(alice.role));
    };
    const QString before = zoneRowVersion();
    QList<CloudKitCipherUpload> batch;
    for (int index = 0; index < 32; ++index)
        batch.append(upload(vaultID(), QByteArray("commit ") + QByteArray::number(index)));
    await(client->publish(batch, vaultID(), false, binding, token()));
    // Each record took its sequence without a new version of the zone row, which would make a batch's cost grow
    // with the square of its size.
    EXPECT_EQ(zoneRowVersion(), before);
    // Thirty-five distinct sequences: the binding and two files of the first batch, plus the 32
    // commits, each with its own value.
    EXPECT_EQ(*server->admin(QStringLiteral("SELECT count(DISTINCT change_sequence) FROM hortel_cloud.records WHERE "
                                            "owner = '%1'")
                                 .arg(alice.role)),
              QStringLiteral("35"));
}

TEST_F(NativeCloudKitCipherClientPublishTest, NamesWithAZeroCharacterAreRefused) {
    const QList<CloudKitCipherUpload> batch = firstBatch(vaultID());
    await(client->publish(batch, vaultID(), true, binding, token()));
    const QString stored = batch[1].metadata.recordID;
    // The server would read the name only up to the zero, and answer with the stored record.
    EXPECT_EQ(failureOf(client->fetch(stored + QChar(u'\0') + QStringLiteral("other"), binding, token())),
              CloudKitCipherError::invalidRecord());
    CloudKitCipherUpload named = upload(vaultID(), "named");
    // The zero is put in the record name here, and inside the file name below; each single-upload
    // publish must be refused.
    named.metadata.recordID += QChar(u'\0') + QStringLiteral("other");
    CloudKitCipherUpload fileNamed = upload(vaultID(), "file named");
    fileNamed.metadata.fileName.insert(4, QChar(u'\0'));
    for (const CloudKitCipherUpload& refused : {named, fileNamed})
        EXPECT_EQ(failureOf(client->publish({refused}, vaultID(), false, binding, token())),
                  CloudKitCipherError::invalidRecord());
    // Only the first batch's three records remain.
    EXPECT_EQ(countOf(QStringLiteral("records")), QStringLiteral("3"));
}

} // namespace
} // namespace hortel
