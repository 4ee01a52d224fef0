/*
 * Checks the server's per-role bounds on stored records, asset bytes and zones, both through
 * publish and through direct SQL sessions of a role. The fixture makes accounts and clients, and
 * the helpers read a role's counts and byte totals with administrator SQL and build batches of
 * commit uploads. One test sets a bound after a first batch and expects a batch past it to be
 * refused whole. Another fills a role's zones and records and shows that deleting a zone frees
 * room. The last races eight sessions of one role and checks that the bound still holds.
 */
#include "core/cloudkit/CloudDatabaseFixture.h"
#include "support/SpawnedProgram.h"

#include <QScopeGuard>

#include <functional>

namespace hortel {
namespace {

// What one role stores on the server is bounded per role, under concurrent sessions too.
class NativeCloudKitCipherClientQuotaTest : public CloudDatabaseTest {
protected:
    // Records and asset bytes the server holds for the role.
    QString stored(const Account& account) const {
        // Count and total cipher bytes are joined in one string, so a single comparison shows that
        // neither changed. coalesce gives 0 bytes when the role has no records.
        return *server->admin(QStringLiteral("SELECT count(*) || ' ' || coalesce(sum(octet_length(cipher)), 0) FROM "
                                             "hortel_cloud.records WHERE owner = '%1'")
                                  .arg(account.role));
    }
    // The table name is spliced into the SQL, so only fixed names from these tests belong here.
    QString count(const QString& table, const Account& account) const {
        return *server->admin(
            QStringLiteral("SELECT count(*) FROM hortel_cloud.%1 WHERE owner = '%2'").arg(table, account.role));
    }

    QList<CloudKitCipherUpload> commits(const QList<QByteArray>& contents) {
        QList<CloudKitCipherUpload> uploads;
        for (const QByteArray& bytes : contents)
            uploads.append(upload(vaultID(), bytes));
        return uploads;
    }

    // Eight sessions of the role that each add rows in one transaction, all begun before any of them commits:
    // each holds its rows open until every session has either added them or waits for another's.
    void race(const Account& account, const std::function<QString(int)>& rowsOfSession) {
        // An administrator session holds the exclusive advisory lock first, so each session's
        // closing shared lock waits on it with its rows still uncommitted.
        server->holdInBackground(QStringLiteral("SELECT pg_advisory_xact_lock(38)"));
        std::vector<std::unique_ptr<BackgroundProgram>> sessions;
        for (int session = 1; session <= 8; ++session)
            sessions.push_back(server->asServiceInBackground(
                account.configuration.containerIdentifier,
                QStringLiteral("BEGIN; %1; SELECT pg_advisory_xact_lock_shared(38); COMMIT")
                    .arg(rowsOfSession(session))));
        // Waits up to a minute until all eight sessions of the role show as waiting on a lock,
        // whether on the advisory lock or on another session's rows.
        const bool allWaiting = QTest::qWaitFor(
            [&] {
                return server->admin(QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE usename = '%1' AND "
                                                    "wait_event_type = 'Lock'")
                                         .arg(account.role)) == QStringLiteral("8");
            },
            60000);
        EXPECT_TRUE(allWaiting);
        // Releasing the lock lets every session commit or fail; each must finish within a minute.
        server->releaseHolders();
        for (const auto& session : sessions)
            EXPECT_TRUE(session->waitForFinished(std::chrono::minutes(1)));
    }
};

TEST_F(NativeCloudKitCipherClientQuotaTest, APublishPastABoundIsRefusedWhole) {
    // The public row's defaults are saved, so each case can put them back.
    const QString defaults = *server->admin(
        QStringLiteral("SELECT records || ', ' || asset_bytes FROM hortel_cloud.quotas WHERE owner = 'public'"));
    // The administrator's one statement once the role's first batch is stored; %1 is the role.
    const struct {
        const char* name;
        const char* bound;
        QList<QByteArray> over;
        QList<QByteArray> within;
    } cases[] = {
        {"records of the role",
         "INSERT INTO hortel_cloud.quotas VALUES ('%1', 4, 1073741824)",
         {"over one", "over two"},
         {"within"}},
        {"asset bytes of the role",
         "INSERT INTO hortel_cloud.quotas SELECT '%1', 1000, sum(octet_length(cipher)) + 16 FROM hortel_cloud.records "
         "WHERE owner = '%1'",
         {QByteArray(17, 'o')},
         {QByteArray(16, 'w')}},
        {"records of every role without a bound of its own",
         "UPDATE hortel_cloud.quotas SET records = 4 WHERE owner = 'public'",
         {"over one", "over two"},
         {"within"}},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        // Puts the public defaults back when the case ends, even on failure, so the third case's
        // change does not reach later tests.
        const auto restore = qScopeGuard([&] {
            server->admin(
                QStringLiteral("UPDATE hortel_cloud.quotas SET (records, asset_bytes) = (%1) WHERE owner = 'public'")
                    .arg(defaults));
        });
        const Account account = newAccount();
        const auto client = clientFor(account.configuration);
        const QByteArray binding = await(client->account(token()));
        // A first batch stores three records, the binding and two files, so a bound of 4 leaves
        // room for exactly one more.
        await(client->publish(firstBatch(vaultID()), vaultID(), true, binding, token()));
        const QString first = stored(account);
        // The role is spliced into each %1 of the case's statement.
        server->admin(QString::fromLatin1(entry.bound).replace(QStringLiteral("%1"), account.role));

        // The over list passes the bound: two more records make five against 4, or 17 bytes
        // against 16 left. The batch fails with partialFailure and stores none of it.
        EXPECT_EQ(failureOf(client->publish(commits(entry.over), vaultID(), false, binding, token())),
                  CloudKitCipherError::partialFailure());
        EXPECT_EQ(stored(account), first);
        await(client->publish(commits(entry.within), vaultID(), false, binding, token()));
        // Four records in every case: the first batch's three plus the one within the bound.
        EXPECT_EQ(count(QStringLiteral("records"), account), QStringLiteral("4"));
    }
}

TEST_F(NativeCloudKitCipherClientQuotaTest, DeletingAZoneGivesItsRoomBack) {
    const Account alice = newAccount();
    // Alice may store three records, exactly what the first batch writes.
    server->admin(QStringLiteral("INSERT INTO hortel_cloud.quotas VALUES ('%1', 3, 1073741824)").arg(alice.role));
    const auto client = clientFor(alice.configuration);
    const QByteArray binding = await(client->account(token()));
    const QList<CloudKitCipherUpload> batch = firstBatch(vaultID());
    await(client->publish(batch, vaultID(), true, binding, token()));
    // Every zone the role may have and every record it may store.
    ASSERT_TRUE(server->asService(alice.configuration.containerIdentifier,
                                  QStringLiteral("INSERT INTO hortel_cloud.zones (zone_name) SELECT 'zone-' || n FROM "
                                                 "generate_series(2, 32) AS n")));
    // With three records stored, one more would pass the bound of 3.
    EXPECT_EQ(failureOf(client->publish(commits({"one more"}), vaultID(), false, binding, token())),
              CloudKitCipherError::partialFailure());

    // Deleting the vault's zone also removes its records, since the first batch can then be stored
    // again without recordExists.
    server->admin(QStringLiteral("DELETE FROM hortel_cloud.zones WHERE owner = '%1' AND zone_name = '%2'")
                      .arg(alice.role, alice.configuration.zoneName));
    // The vault's first batch again makes the zone and stores its records.
    await(client->publish(batch, vaultID(), true, binding, token()));
    // The 31 extra zones plus the remade one, and only the new batch's three records.
    EXPECT_EQ(count(QStringLiteral("zones"), alice), QStringLiteral("32"));
    EXPECT_EQ(count(QStringLiteral("records"), alice), QStringLiteral("3"));
}

TEST_F(NativeCloudKitCipherClientQuotaTest, ConcurrentSessionsOfOneRoleNeverPassABound) {
    const struct {
        const char* name;
        const char* table;
        QString setUp;                        // as the administrator; %1 is the role
        std::function<QString(int)> addEight; // one session's statement
    } cases[] = {
        {"zones",
         "zones",
         {},
         [](int session) {
             // Each session adds eight zones, so all eight sessions would make 64 against the
             // role's limit.
             return QStringLiteral("INSERT INTO hortel_cloud.zones (zone_name) SELECT 'race-%1-' || n FROM "
                                   "generate_series(1, 8) AS n")
                 .arg(session);
         }},
        // Each session writes its own zone: nothing but the role's bound orders them.
        {"records", "records",
         QStringLiteral("INSERT INTO hortel_cloud.quotas VALUES ('%1', 32, 1073741824); "
                        "INSERT INTO hortel_cloud.zones (owner, zone_name) SELECT '%1', 'race-' || n FROM "
                        "generate_series(1, 8) AS n"),
         [](int session) {
             // Eight records into the session's own zone, against the role's bound of 32 records.
             return QStringLiteral("INSERT INTO hortel_cloud.records (zone_name, record_name, record_type, fields, "
                                   "cipher) SELECT 'race-%1', 'v1-' || n, 'VaultCipherFile', '{}', '\\x01' FROM "
                                   "generate_series(1, 8) AS n")
                 .arg(session);
         }},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        const Account account = newAccount();
        // The zones case needs no setup. The records case sets the bound and makes the eight zones
        // first.
        if (!entry.setUp.isEmpty())
            server->admin(entry.setUp.arg(account.role));
        race(account, entry.addEight);
        // Four sessions fit under the bound of 32; the others are refused whole.
        EXPECT_EQ(count(QString::fromLatin1(entry.table), account), QStringLiteral("32"));
        // The role's row in usage must match the rows actually stored after the race.
        EXPECT_EQ(server->admin(QStringLiteral("SELECT %1 FROM hortel_cloud.usage WHERE owner = '%2'")
                                    .arg(QString::fromLatin1(entry.table), account.role)),
                  QStringLiteral("32"));
    }
}

} // namespace
} // namespace hortel
