/*
 * Checks that the native cipher client enforces its own size bounds when the server no longer
 * does. SetUp loosens alice's database schema first. It then builds a client whose container entry
 * points at a loopback relay, so each test can measure how many bytes reached the client. Records
 * are planted through alice's direct service with raw SQL expressions. The tests pull or fetch
 * them and expect either bounded metadata or a typed error, with relay traffic staying far below
 * the planted size.
 */
#include "core/cloudkit/CloudDatabaseFixture.h"

#include "support/LoopbackTcpServer.h"

namespace hortel {
namespace {

// A server whose schema bounds neither record fields, assets, user record names nor zone incarnations, as one
// set up otherwise might: the client keeps its own bounds. Alice's client reaches it through a relay that counts
// what comes back.
class NativeCloudKitCipherClientUnboundedServerTest : public CloudDatabaseTest {
protected:
    // The order matters: the schema is altered before the account exists, and the client's binding
    // is read before the zone row is inserted.
    void SetUp() override {
        CloudDatabaseTest::SetUp();
        // Returns early when the base fixture was skipped or failed, because `server` cannot be
        // relied on then.
        if (IsSkipped() || HasFatalFailure())
            return;
        // Drops the field, asset and record-type checks on records. It retypes the zone
        // incarnation as text while keeping a UUID default. The DO block finds every check
        // constraint on users through pg_constraint and drops each by name, whatever it is called.
        server->addDatabase(database, QStringLiteral("ALTER TABLE hortel_cloud.records "
                                                     "DROP CONSTRAINT records_fields_bounded, "
                                                     "DROP CONSTRAINT records_cipher_bounded, "
                                                     "DROP CONSTRAINT records_record_type_check; "
                                                     "ALTER TABLE hortel_cloud.zones ALTER COLUMN incarnation DROP "
                                                     "DEFAULT, ALTER COLUMN incarnation TYPE text, ALTER COLUMN "
                                                     "incarnation SET DEFAULT gen_random_uuid()::text; "
                                                     "DO $$ DECLARE bound record; BEGIN "
                                                     "FOR bound IN SELECT conname FROM pg_constraint WHERE conrelid = "
                                                     "'hortel_cloud.users'::regclass AND contype = 'c' LOOP "
                                                     "EXECUTE format('ALTER TABLE hortel_cloud.users DROP "
                                                     "CONSTRAINT %I', bound.conname); END LOOP; END $$"));
        alice = newAccount(QStringLiteral("VaultCipherJournalV1"), database);
        // The relay forwards to the server's own TCP port and counts the bytes it sends back to
        // clients.
        relay = std::make_unique<LoopbackTcpServer>(server->tcpPort());
        const QString relayed = alice.configuration.containerIdentifier + QStringLiteral(".relayed");
        // Registers a second service, the container identifier plus ".relayed", at the relay's
        // port. The client's traffic goes through the relay, while asAlice keeps using the direct
        // container identifier.
        server->addService(relayed, server->tcpServiceEntry(alice.role, relay->port(), database));
        // The client uses the relayed container with alice's zone name, so both services address
        // the same zone.
        client = clientFor(configurationFor(relayed, alice.configuration.zoneName));
        // Every later changes and fetch call passes this binding.
        binding = await(client->account(token()));
        asAlice(QStringLiteral("INSERT INTO hortel_cloud.zones (zone_name) VALUES ('%1')")
                    .arg(alice.configuration.zoneName));
    }

    // ASSERT_TRUE here only returns from this helper on failure. The message carries at most the
    // first 200 characters of the SQL.
    void asAlice(const QString& sql) {
        ASSERT_TRUE(server->asService(alice.configuration.containerIdentifier, sql)) << qPrintable(sql.left(200));
    }

    // A record of alice's zone written by another program: its fields and asset as SQL expressions.
    void insertRecord(const QString& name, const QString& fieldsSql,
                      const QString& cipherSql = QStringLiteral("'\\x01'"),
                      const QString& typeSql = QStringLiteral("'VaultCipherFile'")) {
        // The zone and record names are quoted as text, but the type, fields and cipher arguments
        // are spliced in raw as SQL expressions. The defaults are a one-byte asset 0x01 and the
        // type VaultCipherFile.
        asAlice(QStringLiteral("INSERT INTO hortel_cloud.records (zone_name, record_name, record_type, fields, cipher) "
                               "VALUES ('%1', '%2', %3, %4, %5)")
                    .arg(alice.configuration.zoneName, name, typeSql, fieldsSql, cipherSql));
    }

    // Runs as admin and matches the record by owner and name. It also empties the whole deletions
    // table, not only this record's rows.
    void deleteRecord(const QString& name) {
        server->adminIn(database, QStringLiteral("DELETE FROM hortel_cloud.records WHERE owner = '%1' AND "
                                                 "record_name = '%2'; DELETE FROM hortel_cloud.deletions")
                                      .arg(alice.role, name));
    }

    // The fields of a commit record, each as an SQL text expression.
    static QString commitFields(const QString& fileName = QStringLiteral("'f.commit'"),
                                const QString& digest = QStringLiteral("repeat('d', 64)"),
                                const QString& kind = QStringLiteral("'commit'")) {
        // The defaults give fileName "f.commit", a 64-character digest and kind "commit". Callers
        // may append further keys with the jsonb `||` operator.
        return QStringLiteral("jsonb_build_object('schema', 1, 'kind', %1, 'vaultID', repeat('a', 64), "
                              "'fileName', %2, 'digest', %3)")
            .arg(kind, fileName, digest);
    }

    const QString database = QStringLiteral("hortel_unbounded");
    Account alice;
    std::unique_ptr<NativeCloudKitCipherClient> client;
    QByteArray binding;
    // After the client, so that it goes first: closing it frees a client that still waits on it.
    std::unique_ptr<LoopbackTcpServer> relay;
};

TEST_F(NativeCloudKitCipherClientUnboundedServerTest, PullAndFetchLeaveOtherFieldsOnTheServer) {
    // The first pull passes no token. Its token marks the feed before any record is planted, so
    // later pulls from it see only new records.
    const CloudKitCipherPage empty = await(client->changes(std::nullopt, 64, binding, token()));
    insertRecord(QStringLiteral("v1-big"),
                 commitFields() + QStringLiteral(" || jsonb_build_object('junk', repeat('x', 64 * 1024 * 1024))"));
    // The relay counter is sampled after the insert, so only the pull and fetch traffic is
    // measured.
    const qint64 before = relay->bytesToClients();
    const CloudKitCipherPage page = await(client->changes(empty.token, 64, binding, token()));
    ASSERT_EQ(page.records.size(), 1);
    EXPECT_EQ(page.records[0].fileName, QStringLiteral("f.commit"));
    // The fetch returns the default one-byte asset 0x01, not the large field.
    EXPECT_EQ(await(client->fetch(QStringLiteral("v1-big"), binding, token())).bytes, QByteArray(1, '\1'));
    // Account probes and the two answers: nothing near the size of the other field.
    EXPECT_LT(relay->bytesToClients() - before, 64 * 1024);
}

TEST_F(NativeCloudKitCipherClientUnboundedServerTest, NamedFieldsPastTheBoundAreRefused) {
    const CloudKitCipherPage empty = await(client->changes(std::nullopt, 64, binding, token()));
    const QString atBound = QStringLiteral("repeat('f', 249) || '.commit'");
    const QString onePast = QStringLiteral("repeat('f', 250) || '.commit'");
    const struct {
        const char* name;
        QString fields;
        QString type;
        bool valid;
    } cases[] = {
        {"file name at the bound", commitFields(atBound), QStringLiteral("'VaultCipherFile'"), true},
        {"file name one past", commitFields(onePast), QStringLiteral("'VaultCipherFile'"), false},
        {"digest one past", commitFields(QStringLiteral("'f.commit'"), QStringLiteral("repeat('d', 257)")),
         QStringLiteral("'VaultCipherFile'"), false},
        {"kind of ten mebibytes",
         commitFields(QStringLiteral("'f.commit'"), QStringLiteral("repeat('d', 64)"),
                      QStringLiteral("repeat('k', 10 * 1024 * 1024)")),
         QStringLiteral("'VaultCipherFile'"), false},
        {"record type one past", commitFields(), QStringLiteral("repeat('t', 257)"), false},
    };
    // Each case reuses one record name and deletes it at the end, so every pull from empty.token
    // finds at most that one record.
    for (const auto& entry : cases) {
        const QString name = QStringLiteral("v1-case");
        insertRecord(name, entry.fields, QStringLiteral("'\\x01'"), entry.type);
        if (entry.valid) {
            const CloudKitCipherPage page = await(client->changes(empty.token, 64, binding, token()));
            ASSERT_EQ(page.records.size(), 1) << entry.name;
            EXPECT_EQ(page.records[0].fileName.size(), 256) << entry.name;
            // The metadata from fetch must equal the metadata from the pull.
            EXPECT_EQ(await(client->fetch(name, binding, token())).metadata, page.records[0]) << entry.name;
        } else {
            // An invalid record makes both the pull and the fetch fail with invalidRecord.
            EXPECT_EQ(failureOf(client->changes(empty.token, 64, binding, token())),
                      CloudKitCipherError::invalidRecord())
                << entry.name;
            EXPECT_EQ(failureOf(client->fetch(name, binding, token())), CloudKitCipherError::invalidRecord())
                << entry.name;
        }
        deleteRecord(name);
    }
}

// The cases cover an asset at the largest accepted size, a single byte, one byte over, an empty
// bytea and a NULL asset. Oversized and empty assets fail with bounds(), and a NULL one with
// invalidRecord().
TEST_F(NativeCloudKitCipherClientUnboundedServerTest, AssetReadsAtTheirBounds) {
    const QString fields = commitFields();
    const struct {
        const char* name;
        QString cipher;
        std::optional<CloudKitCipherError> failure;
        qsizetype size;
    } cases[] = {
        {"largest", QStringLiteral("convert_to(repeat('x', 6291456), 'UTF8')"), std::nullopt, 6291456},
        {"one byte", QStringLiteral("'\\x41'"), std::nullopt, 1},
        {"one over", QStringLiteral("convert_to(repeat('x', 6291457), 'UTF8')"), CloudKitCipherError::bounds(), 0},
        {"empty", QStringLiteral("''::bytea"), CloudKitCipherError::bounds(), 0},
        {"none", QStringLiteral("NULL"), CloudKitCipherError::invalidRecord(), 0},
    };
    for (const auto& entry : cases) {
        // Builds a distinct record name from the label, for example "one over" becomes
        // "v1-one-over". The records are never deleted and simply accumulate.
        const QString name =
            QStringLiteral("v1-") + QString::fromLatin1(entry.name).replace(QLatin1Char(' '), QLatin1Char('-'));
        insertRecord(name, fields, entry.cipher);
        if (entry.failure) {
            // Compares the caught error with the optional expected one.
            EXPECT_EQ(failureOf(client->fetch(name, binding, token())), entry.failure) << entry.name;
        } else {
            const CloudKitCipherRecord record = await(client->fetch(name, binding, token()));
            EXPECT_EQ(record.bytes.size(), entry.size) << entry.name;
            EXPECT_EQ(record.metadata.recordID, name);
        }
    }
}

TEST_F(NativeCloudKitCipherClientUnboundedServerTest, AUserRecordNamePastTheBoundStaysOnTheServer) {
    const struct {
        const char* name;
        int length;
        std::optional<CloudKitCipherError> failure;
    } cases[] = {
        {"at the bound", 256, std::nullopt},
        {"one past", 257, CloudKitCipherError::unavailable()},
        {"sixteen mebibytes", 16 * 1024 * 1024, CloudKitCipherError::unavailable()},
    };
    for (const auto& entry : cases) {
        // Sets the stored record_name for alice's owner to `length` copies of 'n'.
        server->adminIn(database, QStringLiteral("UPDATE hortel_cloud.users SET record_name = repeat('n', %1) "
                                                 "WHERE owner = '%2'")
                                      .arg(QString::number(entry.length), alice.role));
        const qint64 before = relay->bytesToClients();
        // A new client: the binding of the name it reads is its first.
        const VaultCloudKitConfiguration relayed = configurationFor(
            alice.configuration.containerIdentifier + QStringLiteral(".relayed"), alice.configuration.zoneName);
        // A new client is needed for each case, because the binding it returns comes from its
        // first account read.
        const auto reader = clientFor(relayed);
        if (entry.failure)
            EXPECT_EQ(failureOf(reader->account(token())), entry.failure) << entry.name;
        else
            EXPECT_EQ(await(reader->account(token())),
                      NativeCloudKitCipherClient::accountBinding(relayed, QString(entry.length, QLatin1Char('n'))))
                << entry.name;
        // Even the 16 Mi-character name must not reach the client: under 64 KiB crosses the relay.
        EXPECT_LT(relay->bytesToClients() - before, 64 * 1024) << entry.name;
    }
}

TEST_F(NativeCloudKitCipherClientUnboundedServerTest, AZoneIncarnationPastTheBoundStaysOnTheServer) {
    // A 16 Mi-character incarnation is possible only because SetUp retyped the column as unbounded
    // text.
    server->adminIn(database,
                    QStringLiteral("UPDATE hortel_cloud.zones SET incarnation = repeat('i', 16 * 1024 * 1024) "
                                   "WHERE owner = '%1'")
                        .arg(alice.role));
    const qint64 before = relay->bytesToClients();
    // Passes no token, so the pull starts fresh and must read the zone's incarnation.
    EXPECT_EQ(failureOf(client->changes(std::nullopt, 64, binding, token())), CloudKitCipherError::invalidRecord());
    EXPECT_LT(relay->bytesToClients() - before, 64 * 1024);
}

} // namespace
} // namespace hortel
