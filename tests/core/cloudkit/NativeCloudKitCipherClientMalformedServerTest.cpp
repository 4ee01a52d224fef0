/*
 * Runs the client against a database whose zones and records columns were retyped, so an
 * administrator can store values a sound server never sends, and checks that each such value fails
 * with invalidRecord. Each case starts from a fresh account that publishes and reads back three
 * records, corrupts one value, then reads or publishes once.
 */
#include "core/cloudkit/CloudDatabaseFixture.h"

namespace hortel {
namespace {

// A server whose answers do not parse as what the client asked for: its columns were given other types, so
// that an administrator can store what a sound server never sends. Every such answer is an error, never a
// default that the client would go on with.
class NativeCloudKitCipherClientMalformedServerTest : public CloudDatabaseTest {
protected:
    void SetUp() override {
        CloudDatabaseTest::SetUp();
        // A skipped or already failed base SetUp leaves no server to alter.
        if (IsSkipped() || HasFatalFailure())
            return;
        // incarnation and atomic become text with text defaults, so new zones still get values;
        // compaction_floor and change_sequence become numeric, which can hold fractions and
        // numbers past 64 bits.
        server->addDatabase(
            database, QStringLiteral("ALTER TABLE hortel_cloud.zones ALTER COLUMN incarnation DROP DEFAULT, "
                                     "ALTER COLUMN incarnation TYPE text, "
                                     "ALTER COLUMN incarnation SET DEFAULT gen_random_uuid()::text, "
                                     "ALTER COLUMN compaction_floor TYPE numeric, ALTER COLUMN atomic DROP DEFAULT, "
                                     "ALTER COLUMN atomic TYPE text, ALTER COLUMN atomic SET DEFAULT 't'; "
                                     "ALTER TABLE hortel_cloud.records ALTER COLUMN change_sequence TYPE numeric"));
    }

    const QString database = QStringLiteral("hortel_malformed");
};

TEST_F(NativeCloudKitCipherClientMalformedServerTest, AnswersThatDoNotParseAreErrors) {
    const struct {
        const char* name;
        const char* sql; // %1 is the role
        bool publishing;
    } cases[] = {
        {"incarnation not a UUID", "UPDATE hortel_cloud.zones SET incarnation = 'not-a-uuid' WHERE owner = '%1'",
         false},
        {"change sequence past 64 bits",
         "UPDATE hortel_cloud.records SET change_sequence = 1e20 WHERE owner = '%1' AND change_sequence = "
         "(SELECT max(change_sequence) FROM hortel_cloud.records WHERE owner = '%1')",
         false},
        {"two changes with one sequence",
         "UPDATE hortel_cloud.records SET change_sequence = (SELECT max(change_sequence) FROM hortel_cloud.records "
         "WHERE owner = '%1') WHERE owner = '%1'",
         false},
        {"compaction floor a fraction", "UPDATE hortel_cloud.zones SET compaction_floor = 0.5 WHERE owner = '%1'",
         false},
        {"atomic flag not a Boolean", "UPDATE hortel_cloud.zones SET atomic = 'yes' WHERE owner = '%1'", true},
    };
    for (const auto& entry : cases) {
        // A new account per case keeps one case's damage out of the next.
        const Account account = newAccount(QStringLiteral("VaultCipherJournalV1"), database);
        const auto client = clientFor(account.configuration);
        const QByteArray binding = await(client->account(token()));
        await(client->publish(firstBatch(vaultID()), vaultID(), true, binding, token()));
        // The retyped columns alone still read back; only the value written below breaks the
        // answer.
        ASSERT_EQ(await(client->changes(std::nullopt, 64, binding, token())).records.size(), 3) << entry.name;
        // For example 1e20 exceeds the largest signed 64-bit value, about 9.22e18, and setting
        // every change_sequence to the maximum gives several records one sequence.
        server->adminIn(database, QString::fromLatin1(entry.sql).arg(account.role));
        // The atomic flag is reached by publishing, the other values by reading the feed.
        const std::optional<CloudKitCipherError> failure =
            entry.publishing
                ? failureOf(client->publish({upload(vaultID(), "later")}, vaultID(), false, binding, token()))
                : failureOf(client->changes(std::nullopt, 64, binding, token()));
        EXPECT_EQ(failure, CloudKitCipherError::invalidRecord()) << entry.name;
    }
}

} // namespace
} // namespace hortel
