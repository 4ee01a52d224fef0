#include "core/cloudkit/CloudDatabaseFixture.h"

namespace hortel {
namespace {

// Two roles with zones of the same name: each sees and changes only its own.
class NativeCloudKitCipherClientSecurityTest : public CloudDatabaseTest {
protected:
    void SetUp() override {
        CloudDatabaseTest::SetUp();
        if (IsSkipped())
            return;
        alice = newAccount();
        bob = newAccount();
        aliceClient = clientFor(alice.configuration);
        bobClient = clientFor(bob.configuration);
        aliceBinding = await(aliceClient->account(token()));
        bobBinding = await(bobClient->account(token()));
        aliceBatch = firstBatch(vaultID());
        await(aliceClient->publish(aliceBatch, vaultID(), true, aliceBinding, token()));
    }

    std::optional<QString> asBob(const QString& sql) const {
        return server->asService(bob.configuration.containerIdentifier, sql);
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
    for (const auto& entry : visible)
        EXPECT_EQ(asBob(QStringLiteral("SELECT count(*) FROM hortel_cloud.%1").arg(QLatin1String(entry.table))),
                  QString::fromLatin1(entry.rows))
            << entry.table;
    const QString zone = alice.configuration.zoneName;
    const QString record = aliceBatch[1].metadata.recordID;
    // Nothing of alice's can be changed, deleted or added to.
    EXPECT_EQ(asBob(QStringLiteral("DELETE FROM hortel_cloud.records RETURNING 1")), QString());
    EXPECT_EQ(asBob(QStringLiteral("DELETE FROM hortel_cloud.zones RETURNING 1")), QString());
    EXPECT_FALSE(asBob(QStringLiteral("UPDATE hortel_cloud.records SET cipher = '\\x00'")));
    EXPECT_EQ(asBob(QStringLiteral("UPDATE hortel_cloud.zones SET change_sequence = 0 RETURNING 1")), QString());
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
    EXPECT_EQ(
        *server->admin(QStringLiteral("SELECT count(*) FROM hortel_cloud.records WHERE owner = '%1'").arg(alice.role)),
        QStringLiteral("3"));
    EXPECT_EQ(
        *server->admin(QStringLiteral("SELECT count(*) FROM hortel_cloud.zones WHERE owner = '%1'").arg(alice.role)),
        QStringLiteral("1"));
}

TEST_F(NativeCloudKitCipherClientSecurityTest, AnotherRoleSeesItsOwnEmptyZoneThroughTheClient) {
    EXPECT_NE(aliceBinding, bobBinding);
    EXPECT_EQ(failureOf(bobClient->changes(std::nullopt, 64, bobBinding, token())), CloudKitCipherError::zoneMissing());
    EXPECT_EQ(await(bobClient->bindingRecord(bobBinding, token())), std::nullopt);
    EXPECT_EQ(failureOf(bobClient->fetch(aliceBatch[1].metadata.recordID, bobBinding, token())),
              CloudKitCipherError::zoneMissing());
    // Bob's own first publish of the same files makes his own zone; alice's stays as it was.
    const QList<CloudKitCipherUpload> same = {aliceBatch[0], aliceBatch[1]};
    await(bobClient->publish(same, vaultID(), true, bobBinding, token()));
    EXPECT_EQ(await(bobClient->changes(std::nullopt, 64, bobBinding, token())).records.size(), 3);
    EXPECT_EQ(await(aliceClient->changes(std::nullopt, 64, aliceBinding, token())).records.size(), 3);
    // Alice's binding means nothing to bob's client.
    EXPECT_EQ(failureOf(bobClient->changes(std::nullopt, 64, aliceBinding, token())),
              CloudKitCipherError::accountChanged());
}

} // namespace
} // namespace hortel
