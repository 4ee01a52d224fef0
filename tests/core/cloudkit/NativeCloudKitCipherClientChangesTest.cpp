/*
 * Exercises the change feed of NativeCloudKitCipherClient against a live database server as alice:
 * pages of at most 64 records, continuation tokens, deletions, compaction, zones that vanish or
 * come back, and records written straight into the hortel_cloud tables. The helpers publish
 * through the client, then reach past it with asAlice (her own rights) or server->admin (beyond
 * them) to make the states the client must notice. They then read back with pull, whose token
 * feeds the next pull. Each test expects either a page or one exact CloudKitCipherError.
 */
#include "core/cloudkit/CloudDatabaseFixture.h"

namespace hortel {
namespace {

// Every helper passes on the fixture's client, binding and token() unchanged.
class NativeCloudKitCipherClientChangesTest : public SignedInCloudDatabaseTest {
protected:
    // The vault's first batch and then commits up to count records in all (the binding record included).
    void publishRecords(int count) {
        QList<CloudKitCipherUpload> batch = firstBatch(vaultID());
        // firstBatch is counted as three records, so written starts at 3; with count 64 the loop
        // then sends 32 and 29 commits, 64 in all.
        int written = 3;
        // Only this first publish passes true; every later batch here passes false.
        await(client->publish(batch, vaultID(), true, binding, token()));
        while (written < count) {
            batch.clear();
            // Caps each batch at 32 uploads; each name carries its running number, so no two
            // commits are alike.
            while (written < count && batch.size() < 32)
                batch.append(upload(vaultID(), QByteArray("commit ") + QByteArray::number(written++)));
            await(client->publish(batch, vaultID(), false, binding, token()));
        }
    }

    // Runs SQL as alice, as another program of hers would.
    void asAlice(const QString& sql) {
        // An ASSERT here returns only from this helper, so the calling test goes on after the
        // failure is recorded.
        ASSERT_TRUE(server->asService(alice.configuration.containerIdentifier, sql)) << qPrintable(sql);
    }

    // Deletes alice's records of that name, or her zone, as only an administrator may.
    void deleteRecord(const QString& name) {
        // Matching on owner as well keeps other accounts' records out of reach; the removal then
        // shows in the feed as a deleted record ID.
        server->admin(QStringLiteral("DELETE FROM hortel_cloud.records WHERE owner = '%1' AND record_name = '%2'")
                          .arg(alice.role, name));
    }
    void deleteZone() {
        // After this, changes answers zoneMissing until a first-batch publish makes the zone
        // again.
        server->admin(QStringLiteral("DELETE FROM hortel_cloud.zones WHERE owner = '%1'").arg(alice.role));
    }

    // A record of alice's zone written by another program.
    void insertRecord(const QString& name, const QString& fieldsJson,
                      const QString& cipherSql = QStringLiteral("'\\x01'")) {
        // The type is fixed to VaultCipherFile, so the fields JSON alone decides whether the
        // client accepts the record; a test that needs another type changes it afterwards as an
        // administrator.
        asAlice(QStringLiteral("INSERT INTO hortel_cloud.records (zone_name, record_name, record_type, fields, cipher) "
                               "VALUES ('%1', '%2', 'VaultCipherFile', '%3', %4)")
                    .arg(alice.configuration.zoneName, name, fieldsJson, cipherSql));
    }

    // The default limit of 64 is the largest a pull accepts; 65 fails with bounds.
    CloudKitCipherPage pull(const std::optional<QByteArray>& after, qint64 limit = 64) {
        return await(client->changes(after, limit, binding, token()));
    }

    // Compacts alice's zone up to its newest change, as an administrator would: older tokens expire.
    void raiseCompactionFloor() {
        // The floor becomes the largest change_sequence among alice's records, so a token from
        // before the newest change, as in TokenExpiredByCompaction, then expires.
        server->admin(QStringLiteral("UPDATE hortel_cloud.zones SET compaction_floor = (SELECT max(change_sequence) "
                                     "FROM hortel_cloud.records WHERE owner = '%1') WHERE owner = '%1'")
                          .arg(alice.role));
    }

    static QList<QString> names(const QList<CloudKitCipherMetadata>& records) {
        // Keeps the feed's order, so two lists compare equal only when the records arrive in the
        // same order.
        QList<QString> found;
        for (const CloudKitCipherMetadata& record : records)
            found.append(record.recordID);
        return found;
    }

    // The names of the records on the pages from after on, one record a page, until the feed ends.
    QList<QString> pullOneByOne(std::optional<QByteArray> after, int pages) {
        QList<QString> found;
        for (int page = 0; page < pages; ++page) {
            // A limit of 1 gives one token per record: five records take five pages, the last with
            // more false.
            const CloudKitCipherPage read = pull(after, 1);
            found.append(names(read.records));
            // Each page's token is where the next page starts.
            after = read.token;
            if (!read.more)
                return found;
        }
        // Reached only when every one of the pages still said more; the names read so far are
        // returned anyway.
        ADD_FAILURE() << "the feed did not end within " << pages << " pages";
        return found;
    }
};

TEST_F(NativeCloudKitCipherClientChangesTest, PageAtTheLimitAndOneOver) {
    // 64 records fill exactly one page at the default limit.
    publishRecords(64);
    const CloudKitCipherPage full = pull(std::nullopt);
    EXPECT_EQ(full.records.size(), 64);
    // A page that holds exactly the limit still ends the feed.
    EXPECT_FALSE(full.more);
    ASSERT_TRUE(full.token);
    // With nothing new written, the full page's token reads an empty page.
    EXPECT_TRUE(pull(full.token).records.isEmpty());

    const CloudKitCipherUpload oneMore = upload(vaultID(), "one more");
    await(client->publish({oneMore}, vaultID(), false, binding, token()));
    // With 65 records the first page stops at 64 and says more.
    const CloudKitCipherPage first = pull(std::nullopt);
    EXPECT_EQ(first.records.size(), 64);
    EXPECT_TRUE(first.more);
    const CloudKitCipherPage rest = pull(first.token);
    ASSERT_EQ(rest.records.size(), 1);
    EXPECT_FALSE(rest.more);
    EXPECT_EQ(rest.records[0], oneMore.metadata);
    // From the full page's token on, only the new record follows.
    EXPECT_EQ(pull(full.token).records, rest.records);
}

TEST_F(NativeCloudKitCipherClientChangesTest, LimitsOfAPull) {
    publishRecords(3);
    // Limits outside 1 to 64 are refused with bounds.
    EXPECT_EQ(failureOf(client->changes(std::nullopt, 0, binding, token())), CloudKitCipherError::bounds());
    EXPECT_EQ(failureOf(client->changes(std::nullopt, 65, binding, token())), CloudKitCipherError::bounds());
    const CloudKitCipherPage one = pull(std::nullopt, 1);
    EXPECT_EQ(one.records.size(), 1);
    EXPECT_TRUE(one.more);
    // The binding record comes first in the feed.
    EXPECT_EQ(one.records[0].recordID, QStringLiteral("vault-binding-v1"));
    // A token of 65537 bytes is refused for its size alone; one of 65536 bytes passes that check
    // and fails as no token of ours.
    EXPECT_EQ(failureOf(client->changes(QByteArray(65537, 'x'), 64, binding, token())), CloudKitCipherError::bounds());
    // A token within the bound that is no token of ours.
    EXPECT_EQ(failureOf(client->changes(QByteArray(65536, 'x'), 64, binding, token())),
              CloudKitCipherError::invalidRecord());
}

TEST_F(NativeCloudKitCipherClientChangesTest, EmptyAndMissingZones) {
    // No zone yet: the feed fails, while bindingRecord answers nullopt instead of an error.
    EXPECT_EQ(failureOf(client->changes(std::nullopt, 64, binding, token())), CloudKitCipherError::zoneMissing());
    EXPECT_EQ(await(client->bindingRecord(binding, token())), std::nullopt);
    asAlice(
        QStringLiteral("INSERT INTO hortel_cloud.zones (zone_name) VALUES ('%1')").arg(alice.configuration.zoneName));
    // An empty zone still yields a token, so a later pull can go on from here.
    const CloudKitCipherPage empty = pull(std::nullopt);
    EXPECT_TRUE(empty.records.isEmpty());
    EXPECT_TRUE(empty.deletedRecordIDs.isEmpty());
    EXPECT_FALSE(empty.more);
    EXPECT_TRUE(empty.token);
    EXPECT_EQ(await(client->bindingRecord(binding, token())), std::nullopt);
    // Unlike bindingRecord, fetch treats the absent binding record as an error.
    EXPECT_EQ(failureOf(client->fetch(QStringLiteral("vault-binding-v1"), binding, token())),
              CloudKitCipherError::recordMissing());
}

TEST_F(NativeCloudKitCipherClientChangesTest, TokenExpiredByCompaction) {
    publishRecords(3);
    const CloudKitCipherPage first = pull(std::nullopt);
    // A fourth record, so the raised floor lands past the token of the three-record pull.
    await(client->publish({upload(vaultID(), "later")}, vaultID(), false, binding, token()));
    raiseCompactionFloor();
    EXPECT_EQ(failureOf(client->changes(first.token, 64, binding, token())), CloudKitCipherError::tokenExpired());
    // From the beginning everything is still there.
    EXPECT_EQ(pull(std::nullopt).records.size(), 4);
}

// A replica behind the floor reads the zone again from the beginning, a page at a time: the tokens of that
// pull lie below the floor, and must not expire until the floor moves on again.
TEST_F(NativeCloudKitCipherClientChangesTest, PullFromTheBeginningGoesOnPastTheCompactionFloor) {
    publishRecords(5);
    // behind holds only the binding record, so its token falls below the floor once that is
    // raised.
    const CloudKitCipherPage behind = pull(std::nullopt, 1);
    raiseCompactionFloor();
    EXPECT_EQ(failureOf(client->changes(behind.token, 1, binding, token())), CloudKitCipherError::tokenExpired());
    // A fresh pull from the beginning, one page at a time, meets every record the single 64-record
    // pull returns, in the same order.
    EXPECT_EQ(pullOneByOne(std::nullopt, 10), names(pull(std::nullopt).records));

    // A pull from the beginning that the floor passes while it reads expires like any other token.
    const CloudKitCipherPage started = pull(std::nullopt, 1);
    ASSERT_TRUE(started.more);
    // The sixth record moves the newest change, so the floor raised next passes started's token.
    await(client->publish({upload(vaultID(), "after the floor")}, vaultID(), false, binding, token()));
    raiseCompactionFloor();
    EXPECT_EQ(failureOf(client->changes(started.token, 1, binding, token())), CloudKitCipherError::tokenExpired());
    // Starting over reads all six records.
    EXPECT_EQ(pullOneByOne(std::nullopt, 10).size(), 6);
}

TEST_F(NativeCloudKitCipherClientChangesTest, ZoneDeletedAndMadeAgainExpiresOldTokens) {
    publishRecords(3);
    const CloudKitCipherPage old = pull(std::nullopt);
    deleteZone();
    EXPECT_EQ(failureOf(client->changes(old.token, 64, binding, token())), CloudKitCipherError::zoneMissing());
    // Publishing a first batch for vault 'c' makes the zone again; the old token then answers
    // tokenExpired rather than zoneMissing.
    await(client->publish(firstBatch(vaultID('c')), vaultID('c'), true, binding, token()));
    EXPECT_EQ(failureOf(client->changes(old.token, 64, binding, token())), CloudKitCipherError::tokenExpired());
    const CloudKitCipherPage fresh = pull(std::nullopt);
    EXPECT_EQ(fresh.records.size(), 3);
    // Index 1 of the new first batch carries vault 'c', so the fresh pull saw only the new zone's
    // three records.
    EXPECT_EQ(fresh.records[1].vaultID, vaultID('c'));
}

TEST_F(NativeCloudKitCipherClientChangesTest, DeletionsAppearInTheFeed) {
    const QList<CloudKitCipherUpload> batch = firstBatch(vaultID());
    await(client->publish(batch, vaultID(), true, binding, token()));
    const CloudKitCipherPage before = pull(std::nullopt);
    // batch[1] is removed by an administrator, outside the client.
    deleteRecord(batch[1].metadata.recordID);
    const CloudKitCipherPage after = pull(before.token);
    EXPECT_TRUE(after.records.isEmpty());
    // The deleted record leaves the records list and shows up only by name.
    EXPECT_EQ(after.deletedRecordIDs, QList<QString>{batch[1].metadata.recordID});
}

TEST_F(NativeCloudKitCipherClientChangesTest, RecordsWrittenByAnotherProgramAreRefused) {
    publishRecords(3);
    const CloudKitCipherPage before = pull(std::nullopt);
    const QString vault = vaultID();
    const QString digest = QString(64, QLatin1Char('d'));
    // Each case breaks one field of a commit record: its kind, schema's type, vaultID, or a
    // missing digest.
    const struct {
        const char* name;
        QString fields;
    } cases[] = {
        {"wrong kind", QStringLiteral(R"({"schema":1,"kind":"photo","vaultID":"%1","fileName":"f","digest":"%2"})")
                           .arg(vault, digest)},
        {"schema as text",
         QStringLiteral(R"({"schema":"1","kind":"commit","vaultID":"%1","fileName":"f","digest":"%2"})")
             .arg(vault, digest)},
        {"vault not a digest",
         QStringLiteral(R"({"schema":1,"kind":"commit","vaultID":"ABC","fileName":"f","digest":"%1"})").arg(digest)},
        {"digest missing", QStringLiteral(R"({"schema":1,"kind":"commit","vaultID":"%1","fileName":"f"})").arg(vault)},
    };
    for (const auto& entry : cases) {
        // Case names become record names with dashes, e.g. "wrong kind" gives
        // v1-foreign-wrong-kind.
        const QString name =
            QStringLiteral("v1-foreign-") + QString::fromLatin1(entry.name).replace(QLatin1Char(' '), QLatin1Char('-'));
        insertRecord(name, entry.fields);
        // One bad record fails the whole pull, not just its own entry.
        EXPECT_EQ(failureOf(client->changes(before.token, 64, binding, token())), CloudKitCipherError::invalidRecord())
            << entry.name;
        EXPECT_EQ(failureOf(client->fetch(name, binding, token())), CloudKitCipherError::invalidRecord()) << entry.name;
        deleteRecord(name);
        // Clearing alice's deletions too keeps this case's removed record out of the next case's
        // pull from before.token.
        server->admin(QStringLiteral("DELETE FROM hortel_cloud.deletions WHERE owner = '%1'").arg(alice.role));
    }
    // A deleted record of another type in the zone.
    insertRecord(QStringLiteral("note"), QStringLiteral("{}"));
    // Only an administrator changes the type, after alice's insert as VaultCipherFile.
    server->admin(QStringLiteral("UPDATE hortel_cloud.records SET record_type = 'Note' WHERE record_name = 'note'"));
    deleteRecord(QStringLiteral("note"));
    // The feed now carries the deletion of a record of another type, which the test expects to end
    // as bounds, not invalidRecord.
    EXPECT_EQ(failureOf(client->changes(before.token, 64, binding, token())), CloudKitCipherError::bounds());
}

TEST_F(NativeCloudKitCipherClientChangesTest, BindingRecordOfAnotherShapeIsRefused) {
    // The zone is made by hand, so the only binding record is the one inserted below.
    asAlice(
        QStringLiteral("INSERT INTO hortel_cloud.zones (zone_name) VALUES ('%1')").arg(alice.configuration.zoneName));
    const QString digest = QString(64, QLatin1Char('d'));
    insertRecord(
        QStringLiteral("vault-binding-v1"),
        QStringLiteral(R"({"schema":1,"kind":"binding","vaultID":"%1","fileName":"bootstrap-%2.json","digest":"%2"})")
            .arg(vaultID(), digest),
        QStringLiteral("'\\x01'"));
    // Both ways of reading the binding record refuse it with invalidRecord.
    EXPECT_EQ(failureOf(client->bindingRecord(binding, token())), CloudKitCipherError::invalidRecord());
    EXPECT_EQ(failureOf(client->fetch(QStringLiteral("vault-binding-v1"), binding, token())),
              CloudKitCipherError::invalidRecord());
}

} // namespace
} // namespace hortel
