/*
 * Checks that the server keeps roles apart and limits what one role can do. The fixture makes two
 * accounts, alice and bob, with their clients and bindings, and publishes alice's first batch. The
 * tests then act as bob or alice, either in direct SQL sessions or through the client. They check
 * that bob sees and changes nothing of alice's, and that his client sees only his own zone. They
 * also check that no role can lock tables or rows, run the schema's functions or rewind its change
 * sequence. Oversized rows and a 33rd zone must be refused.
 */
#include "core/cloudkit/CloudDatabaseFixture.h"

namespace hortel {
namespace {

// Two roles with zones of the same name: each sees and changes only its own.
class NativeCloudKitCipherClientSecurityTest : public CloudDatabaseTest {
protected:
    void SetUp() override {
        CloudDatabaseTest::SetUp();
        // The accounts below depend on a working base setup, so nothing more is done when it was
        // skipped or failed.
        if (IsSkipped() || HasFatalFailure())
            return;
        alice = newAccount();
        bob = newAccount();
        aliceClient = clientFor(alice.configuration);
        bobClient = clientFor(bob.configuration);
        aliceBinding = await(aliceClient->account(token()));
        bobBinding = await(bobClient->account(token()));
        aliceBatch = firstBatch(vaultID());
        // Only alice publishes, so bob starts with no zone; several tests rely on that.
        await(aliceClient->publish(aliceBatch, vaultID(), true, aliceBinding, token()));
    }

    // nullopt means the statement failed; the EXPECT_FALSE checks below count that as a refusal.
    std::optional<QString> asBob(const QString& sql) const {
        return server->asService(bob.configuration.containerIdentifier, sql);
    }
    std::optional<QString> asAlice(const QString& sql) const {
        return server->asService(alice.configuration.containerIdentifier, sql);
    }
    QString aliceRecords() const {
        return *server->admin(
            QStringLiteral("SELECT count(*) FROM hortel_cloud.records WHERE owner = '%1'").arg(alice.role));
    }

    Account alice;
    Account bob;
    std::unique_ptr<NativeCloudKitCipherClient> aliceClient;
    std::unique_ptr<NativeCloudKitCipherClient> bobClient;
    QByteArray aliceBinding;
    QByteArray bobBinding;
    QList<CloudKitCipherUpload> aliceBatch;
};

TEST_F(NativeCloudKitCipherClientSecurityTest, AnotherRoleCannotReadListOrChangeInSql) {
    // Bob sees only his own user record.
    const struct {
        const char* table;
        const char* rows;
    } visible[] = {{"zones", "0"}, {"records", "0"}, {"deletions", "0"}, {"users", "1"}};
    // Alice's rows are hidden rather than refused: bob's counts succeed and come out as zero.
    for (const auto& entry : visible)
        EXPECT_EQ(asBob(QStringLiteral("SELECT count(*) FROM hortel_cloud.%1").arg(QLatin1String(entry.table))),
                  QString::fromLatin1(entry.rows))
            << entry.table;
    const QString zone = alice.configuration.zoneName;
    const QString record = aliceBatch[1].metadata.recordID;
    // Nothing of alice's can be changed, deleted or added to.
    EXPECT_FALSE(asBob(QStringLiteral("DELETE FROM hortel_cloud.records RETURNING 1")));
    EXPECT_FALSE(asBob(QStringLiteral("DELETE FROM hortel_cloud.zones RETURNING 1")));
    EXPECT_FALSE(asBob(QStringLiteral("UPDATE hortel_cloud.records SET cipher = '\\x00'")));
    EXPECT_FALSE(asBob(QStringLiteral("UPDATE hortel_cloud.zones SET compaction_floor = 0 RETURNING 1")));
    EXPECT_FALSE(asBob(QStringLiteral("INSERT INTO hortel_cloud.records (owner, zone_name, record_name, record_type, "
                                      "fields) VALUES ('%1', '%2', 'v1-x', 'VaultCipherFile', '{}')")
                           .arg(alice.role, zone)));
    EXPECT_FALSE(
        asBob(QStringLiteral("INSERT INTO hortel_cloud.deletions VALUES ('%1', '%2', '%3', 'VaultCipherFile', 99)")
                  .arg(alice.role, zone, record)));
    EXPECT_FALSE(asBob(
        QStringLiteral("INSERT INTO hortel_cloud.zones (owner, zone_name) VALUES ('%1', 'taken')").arg(alice.role)));
    EXPECT_FALSE(asBob(QStringLiteral("UPDATE hortel_cloud.users SET record_name = 'x'")));
    EXPECT_FALSE(asBob(QStringLiteral("UPDATE hortel_cloud.schema_info SET version = 2")));
    // The administrator still sees alice's three records and one zone.
    EXPECT_EQ(
        *server->admin(QStringLiteral("SELECT count(*) FROM hortel_cloud.records WHERE owner = '%1'").arg(alice.role)),
        QStringLiteral("3"));
    EXPECT_EQ(
        *server->admin(QStringLiteral("SELECT count(*) FROM hortel_cloud.zones WHERE owner = '%1'").arg(alice.role)),
        QStringLiteral("1"));
}

TEST_F(NativeCloudKitCipherClientSecurityTest, AnotherRoleSeesItsOwnEmptyZoneThroughTheClient) {
    EXPECT_NE(aliceBinding, bobBinding);
    // Bob has no zone yet, so changes and fetch report zoneMissing even for alice's record name,
    // and he has no binding record.
    EXPECT_EQ(failureOf(bobClient->changes(std::nullopt, 64, bobBinding, token())), CloudKitCipherError::zoneMissing());
    EXPECT_EQ(await(bobClient->bindingRecord(bobBinding, token())), std::nullopt);
    EXPECT_EQ(failureOf(bobClient->fetch(aliceBatch[1].metadata.recordID, bobBinding, token())),
              CloudKitCipherError::zoneMissing());
    // Bob's own first publish of the same files makes his own zone; alice's stays as it was.
    const QList<CloudKitCipherUpload> same = {aliceBatch[0], aliceBatch[1]};
    await(bobClient->publish(same, vaultID(), true, bobBinding, token()));
    // Three records each, the binding and two files, in separate zones of the same name.
    EXPECT_EQ(await(bobClient->changes(std::nullopt, 64, bobBinding, token())).records.size(), 3);
    EXPECT_EQ(await(aliceClient->changes(std::nullopt, 64, aliceBinding, token())).records.size(), 3);
    // Alice's binding means nothing to bob's client.
    EXPECT_EQ(failureOf(bobClient->changes(std::nullopt, 64, aliceBinding, token())),
              CloudKitCipherError::accountChanged());
}

TEST_F(NativeCloudKitCipherClientSecurityTest, NoRoleCanLockATableOrItsRows) {
    const char* const tables[] = {"schema_info", "users", "zones", "records", "deletions", "quotas", "usage"};
    const char* const modes[] = {"ACCESS EXCLUSIVE", "EXCLUSIVE", "SHARE ROW EXCLUSIVE", "SHARE",
                                 "SHARE UPDATE EXCLUSIVE"};
    for (const char* table : tables) {
        // The five strongest table lock modes are tried on every table, and each attempt must
        // fail.
        for (const char* mode : modes)
            EXPECT_FALSE(asBob(QStringLiteral("BEGIN; LOCK TABLE hortel_cloud.%1 IN %2 MODE; COMMIT")
                                   .arg(QLatin1String(table), QLatin1String(mode))))
                << table << " " << mode;
        // Locking rows needs the right to change them: even one's own rows stay free.
        EXPECT_FALSE(asBob(QStringLiteral("SELECT 1 FROM hortel_cloud.%1 FOR KEY SHARE").arg(QLatin1String(table))))
            << table;
    }
    // Nor can a role lock another's zone through the function that hands out change sequences.
    EXPECT_FALSE(asBob(
        QStringLiteral("SELECT hortel_cloud.next_change('%1', '%2')").arg(alice.role, alice.configuration.zoneName)));
    // Alice can still publish afterwards, so none of bob's attempts left a lock behind.
    await(aliceClient->publish({upload(vaultID(), "later")}, vaultID(), false, aliceBinding, token()));
    EXPECT_EQ(aliceRecords(), QStringLiteral("4"));
}

TEST_F(NativeCloudKitCipherClientSecurityTest, NoLoginRoleMayExecuteTheSchemasFunctions) {
    const QStringList functions = server
                                      ->admin(QStringLiteral("SELECT oid::regprocedure FROM pg_proc WHERE "
                                                             "pronamespace = 'hortel_cloud'::regnamespace ORDER BY 1"))
                                      ->split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // At least five functions, so an empty list cannot pass the check without testing anything.
    EXPECT_GE(functions.size(), 5);
    for (const QString& function : functions) {
        // PUBLIC, and every role that can log in but the superusers, who pass every check.
        const QString executors = *server->admin(
            QStringLiteral("SELECT string_agg(name, ' ') FROM (SELECT 'public' AS name UNION ALL SELECT rolname FROM "
                           "pg_roles WHERE rolcanlogin AND NOT rolsuper) AS roles WHERE "
                           "has_function_privilege(name, '%1', 'EXECUTE')")
                .arg(function));
        // Any name found fails the test and is printed beside the function.
        EXPECT_TRUE(executors.isEmpty()) << qPrintable(function) << " is executable by " << qPrintable(executors);
    }
}

TEST_F(NativeCloudKitCipherClientSecurityTest, NoRoleCanRewindItsChangeSequence) {
    // The token marks how far alice's devices have read.
    const CloudKitCipherPage seen = await(aliceClient->changes(std::nullopt, 64, aliceBinding, token()));
    // Another program of alice's tries every way to move her zone's feed back or to stamp a record itself.
    const QString zone = alice.configuration.zoneName;
    const QString attempts[] = {
        QStringLiteral("UPDATE hortel_cloud.zones SET change_sequence = 0"),
        QStringLiteral("UPDATE hortel_cloud.zones SET compaction_floor = 0"),
        QStringLiteral("SELECT setval('hortel_cloud.change_sequence', 1)"),
        QStringLiteral("SELECT nextval('hortel_cloud.change_sequence')"),
        QStringLiteral("SELECT hortel_cloud.next_change(current_user, '%1')").arg(zone),
        QStringLiteral("INSERT INTO hortel_cloud.records (zone_name, record_name, record_type, fields, "
                       "change_sequence) VALUES ('%1', 'v1-early', 'VaultCipherFile', '{}', 1)")
            .arg(zone),
        QStringLiteral("DELETE FROM hortel_cloud.records"),
        QStringLiteral("DELETE FROM hortel_cloud.zones"),
        QStringLiteral("TRUNCATE hortel_cloud.zones CASCADE"),
    };
    // Each attempt runs as alice against her own zone, and each must fail.
    for (const QString& attempt : attempts)
        EXPECT_FALSE(asAlice(attempt)) << qPrintable(attempt);
    // What she publishes next follows what her devices have seen.
    const CloudKitCipherUpload later = upload(vaultID(), "later");
    await(aliceClient->publish({later}, vaultID(), false, aliceBinding, token()));
    const CloudKitCipherPage next = await(aliceClient->changes(seen.token, 64, aliceBinding, token()));
    // Only the new record follows the old token, so the feed moved on from where it was read.
    EXPECT_EQ(next.records, QList<CloudKitCipherMetadata>{later.metadata});
}

TEST_F(NativeCloudKitCipherClientSecurityTest, OversizedRowsAreRefused) {
    // Bob's own zone, for vault 'b', to insert into directly.
    await(bobClient->publish(firstBatch(vaultID('b')), vaultID('b'), true, bobBinding, token()));
    const QString zone = bob.configuration.zoneName;
    const QString fields = QStringLiteral("jsonb_build_object('schema', 1, 'kind', 'commit', 'vaultID', "
                                          "repeat('b', 64), 'fileName', 'f.commit', 'digest', repeat('d', 64))");
    // Inserts as bob into his own zone and reports only whether the statement succeeded.
    const auto insert = [&](const QString& name, const QString& fieldsSql, const QString& cipherSql,
                            const QString& typeSql = QStringLiteral("'VaultCipherFile'")) {
        return asBob(QStringLiteral("INSERT INTO hortel_cloud.records (zone_name, record_name, record_type, fields, "
                                    "cipher) VALUES ('%1', '%2', %3, %4, %5)")
                         .arg(zone, name, typeSql, fieldsSql, cipherSql))
            .has_value();
    };
    const QString largest = QStringLiteral("convert_to(repeat('x', 6291456), 'UTF8')");
    // A cipher of 6291456 bytes is accepted, one byte more is refused, and an empty cipher is
    // refused as well.
    EXPECT_TRUE(insert(QStringLiteral("v1-largest"), fields, largest));
    EXPECT_FALSE(insert(QStringLiteral("v1-over"), fields, QStringLiteral("convert_to(repeat('x', 6291457), 'UTF8')")));
    EXPECT_FALSE(insert(QStringLiteral("v1-empty"), fields, QStringLiteral("''::bytea")));
    // The big-fields record: a file record with a field of 64 MiB beside the named ones.
    EXPECT_FALSE(insert(QStringLiteral("v1-big-fields"),
                        fields + QStringLiteral(" || jsonb_build_object('junk', repeat('x', 64 * 1024 * 1024))"),
                        QStringLiteral("'\\x01'")));
    // A record type of 256 characters is refused, and so is a record name of 303 characters.
    EXPECT_FALSE(
        insert(QStringLiteral("v1-long-type"), fields, QStringLiteral("'\\x01'"), QStringLiteral("repeat('t', 256)")));
    EXPECT_FALSE(insert(QStringLiteral("v1-") + QString(300, QLatin1Char('n')), fields, QStringLiteral("'\\x01'")));
    // Deletions come only from an administrator's deletes.
    EXPECT_FALSE(asBob(QStringLiteral("INSERT INTO hortel_cloud.deletions VALUES (current_user, '%1', 'v1-gone', "
                                      "'VaultCipherFile', 1)")
                           .arg(zone)));
    // Zones: one role has at most 32.
    EXPECT_TRUE(asBob(QStringLiteral("INSERT INTO hortel_cloud.zones (zone_name) SELECT 'zone-' || n FROM "
                                     "generate_series(2, 32) AS n")));
    // The 33rd zone is refused, leaving 32.
    EXPECT_FALSE(asBob(QStringLiteral("INSERT INTO hortel_cloud.zones (zone_name) VALUES ('zone-33')")));
    EXPECT_EQ(
        *server->admin(QStringLiteral("SELECT count(*) FROM hortel_cloud.zones WHERE owner = '%1'").arg(bob.role)),
        QStringLiteral("32"));
    // Alice's own bounds are untouched by bob's.
    await(aliceClient->publish({upload(vaultID(), "later")}, vaultID(), false, aliceBinding, token()));
    // Alice's first three records plus the new one.
    EXPECT_EQ(aliceRecords(), QStringLiteral("4"));
}

} // namespace
} // namespace hortel
