/*
 * Exercises VaultStore::create against the in-memory fixture: refused requests, a successful write
 * and reopen, vaults found by discovery or appearing before the write, an unreadable location,
 * lock or cancel during key derivation, the cloud-database path that first needs
 * requestLocalVaultCreation, and the background session limit. Each test builds a store through
 * the AuthenticationFixture helpers, calls create, then drains the scheduler with runPosted so
 * posted work finishes before the checks. Where a test must act while background work is held, a
 * GatedBackgroundExecutor replaces the executor before the store is made. Assertions read internal
 * state through VaultStoreTestAccess and check the file fake's writes and the derivation call
 * count.
 */
#include "VaultStoreUnlockSupport.h"

#include "foundation/IsoDate.h"
#include "model/VaultEnvelopeValidation.h"
#include "sync-model/SyncCoding.h"
#include "sync-model/SyncCommitCodec.h"
#include "sync-model/VaultSyncBackendError.h"

namespace hortel::testing {
namespace {

// Adds nothing to AuthenticationFixture; it only gives these tests their own suite name.
class VaultStoreCreationTest : public AuthenticationFixture {};

// Each case puts the store where create must refuse: an empty password in setup, a store already
// locked or unlocked, or one already authenticating. A refusal must leave the returned handle
// finished and the state, authenticating flag and authentication request id unchanged, with no
// file written and no key derivation run.
TEST_F(VaultStoreCreationTest, RefusedRequestsChangeNothing) {
    struct Case {
        const char* name;
        VaultStore::State state;
        bool authenticating;
        QString password;
    };
    const Case cases[] = {
        {"empty password", VaultStore::State::setup, false, QString()},
        {"locked", VaultStore::State::locked, false, password},
        {"unlocked", VaultStore::State::unlocked, false, password},
        {"already creating", VaultStore::State::setup, true, password},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<VaultStore> store = makeAuthStore();
        // For the unlocked case a session with an empty payload is opened before the state is
        // forced, so the forced state has a session behind it.
        if (c.state == VaultStore::State::unlocked)
            VaultStoreTestAccess::openSession(*store, VaultPayload(), std::nullopt);
        VaultStoreTestAccess::setState(*store, c.state);
        if (c.authenticating)
            VaultStoreTestAccess::setAuthenticating(*store, true);
        // Taken before create, so the check after it shows that a refused call issued no new
        // request id.
        const QUuid request = VaultStoreTestAccess::authenticationRequest(*store);

        const VaultScheduledCall handle = store->create(c.password);
        // Drains posted work so that any deferred part of create has had its chance to run before
        // the checks.
        scheduler->runPosted();

        EXPECT_FALSE(handle.isPending());
        EXPECT_EQ(store->state(), c.state);
        EXPECT_EQ(store->isAuthenticating(), c.authenticating);
        EXPECT_EQ(VaultStoreTestAccess::authenticationRequest(*store), request);
        EXPECT_FALSE(store->hasPendingAuthentication());
        EXPECT_TRUE(files.writes().isEmpty());
        EXPECT_EQ(derivation.calls(), 0);
    }
}

TEST_F(VaultStoreCreationTest, WritesTheNewVaultAndOpensIt) {
    // Fixes the wall clock so the file's modifiedAt can be compared with its exact UTC ISO text.
    const QDateTime wall = QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9), Qt::UTC);
    clock->setWallTime(wall);
    std::unique_ptr<VaultStore> store = makeSetupStore();
    const QUuid oldSession = store->sessionID();

    store->create(password);
    // Before the scheduler runs, create has only started: the store already reports authenticating
    // and a pending authentication.
    EXPECT_TRUE(store->isAuthenticating());
    EXPECT_TRUE(store->hasPendingAuthentication());
    scheduler->runPosted();

    // Streams the error message on failure so a refused creation shows why.
    ASSERT_EQ(store->state(), VaultStore::State::unlocked) << store->errorMessage().value_or(QString()).toStdString();
    EXPECT_FALSE(store->isAuthenticating());
    EXPECT_FALSE(store->hasPendingAuthentication());
    // A fresh session id is issued, and the master authentication is recorded against that new id.
    EXPECT_NE(store->sessionID(), oldSession);
    EXPECT_EQ(VaultStoreTestAccess::masterAuthenticated(*store), store->sessionID());
    EXPECT_TRUE(store->localBiometricStartupReady());
    EXPECT_FALSE(store->errorMessage());
    EXPECT_EQ(derivation.calls(), 1);
    // Creation runs exactly one derivation and asks the sync transport once for discovery before
    // it writes.
    EXPECT_EQ(transport->discoverCalls(), 1);

    const std::optional<QByteArray> file = files.file(vaultPath);
    ASSERT_TRUE(file);
    EXPECT_EQ(VaultStoreTestAccess::authenticatedData(*store), file);
    // The stored bytes must already be in the pretty encoding: decoding and re-encoding them gives
    // the same bytes.
    EXPECT_EQ(*file, VaultStore::prettyEncoded(VaultEnvelopeValidation::decode(*file)));

    // The file, field by field.
    const QJsonObject object = json::parseObject(*file);
    // The test pins the format number, iteration count, salt length and wrapped key length that
    // creation writes; exportedAt stays absent for a new vault.
    EXPECT_EQ(object.value(QStringLiteral("format")).toInteger(), 1);
    EXPECT_EQ(object.value(QStringLiteral("iterations")).toInteger(), 600000);
    EXPECT_EQ(base64::decode(object.value(QStringLiteral("salt")).toString().toLatin1())->size(), 32);
    const QString wrapped =
        object.value(QStringLiteral("wrappedVaultKey")).toObject().value(QStringLiteral("combined")).toString();
    EXPECT_EQ(base64::decode(wrapped.toLatin1())->size(), 60);
    EXPECT_FALSE(object.contains(QStringLiteral("exportedAt")));
    EXPECT_EQ(object.value(QStringLiteral("modifiedAt")).toString(), QStringLiteral("2024-05-06T07:08:09Z"));

    // Opened again with the password: the same key and the published payload.
    const VaultEnvelope envelope = VaultEnvelopeValidation::decode(*file);
    // Re-derives the master key from the password with the fixture's derivation function and the
    // file's salt and iterations, unwraps the vault key with it, and requires the same raw bytes
    // as the key the store holds.
    const SymmetricKey master =
        derivation.function()(password, *base64::decode(envelope.salt().toLatin1()), envelope.iterations());
    const SymmetricKey key = *SymmetricKey::fromBytes(decrypt(envelope.wrappedVaultKey(), master));
    ASSERT_NE(VaultStoreTestAccess::key(*store), nullptr);
    EXPECT_EQ(key.rawBytes(), VaultStoreTestAccess::key(*store)->rawBytes());
    // The payload decrypted with that key must equal the store's vault and be empty apart from a
    // sync outbox of exactly two files.
    const VaultPayload payload = VaultPayload::fromJson(json::parseObject(decrypt(envelope.payload(), key)));
    EXPECT_EQ(payload, store->vault());
    EXPECT_TRUE(payload.folders.isEmpty());
    EXPECT_TRUE(payload.entries.isEmpty());
    EXPECT_EQ(payload.syncState, VaultSyncState());
    EXPECT_FALSE(payload.syncSeen);
    EXPECT_FALSE(payload.cloudKitSync);
    ASSERT_TRUE(payload.syncOutbox);
    ASSERT_EQ(payload.syncOutbox->size(), 2);

    // The bootstrap: the compact envelope before the outbox existed, named by its digest.
    const SyncPendingFile& bootstrap = payload.syncOutbox->at(0);
    // The first outbox file is named after the digest of its own bytes and is compact JSON; it
    // shares salt, iterations, wrapped key and timestamp with the local file.
    EXPECT_EQ(bootstrap.name, QStringLiteral("bootstrap-") + SyncCoding::digest(bootstrap.bytes) + ".json");
    EXPECT_EQ(bootstrap.bytes, json::compact(json::parseObject(bootstrap.bytes)));
    const VaultEnvelope first = VaultEnvelopeValidation::decode(bootstrap.bytes);
    EXPECT_EQ(first.salt(), envelope.salt());
    EXPECT_EQ(first.iterations(), envelope.iterations());
    EXPECT_EQ(first.wrappedVaultKey().combined, envelope.wrappedVaultKey().combined);
    EXPECT_EQ(first.modifiedAt(), envelope.modifiedAt());
    // The outbox is cleared from the expected value because the bootstrap payload holds the vault
    // without it.
    VaultPayload withoutOutbox = payload;
    withoutOutbox.syncOutbox.reset();
    EXPECT_EQ(VaultPayload::fromJson(json::parseObject(decrypt(first.payload(), key))), withoutOutbox);

    // The commit: the empty revision state under the vault key.
    const SyncPendingFile& commit = payload.syncOutbox->at(1);
    // The second file is a commit that opens under the vault key to the empty sync state, and
    // validateOutbox must accept the pair as a whole.
    EXPECT_TRUE(commit.name.endsWith(QStringLiteral(".commit")));
    EXPECT_EQ(SyncCommitCodec::open(commit, key), VaultSyncState());
    EXPECT_NO_THROW(SyncCommitCodec::validateOutbox(*payload.syncOutbox));

    // And the store opens it again after a lock.
    store->lock();
    store->unlock(password);
    scheduler->runPosted();
    EXPECT_EQ(store->state(), VaultStore::State::unlocked);
    EXPECT_EQ(store->vault(), payload);
}

TEST_F(VaultStoreCreationTest, RealKeyDerivationCreatesAVaultTheSamePasswordOpens) {
    // Only the sync transport is replaced in the dependencies, so creation and the later unlock
    // both run the store's own key derivation and must agree on the key.
    std::unique_ptr<VaultStore> store =
        makeStore([&](VaultStore::Dependencies& deps) { deps.syncTransport = transport; });
    VaultStoreTestAccess::setState(*store, VaultStore::State::setup);

    store->create(password);
    scheduler->runPosted();
    ASSERT_EQ(store->state(), VaultStore::State::unlocked);
    const VaultPayload created = store->vault();

    store->lock();
    store->unlock(password);
    scheduler->runPosted();
    EXPECT_EQ(store->state(), VaultStore::State::unlocked);
    EXPECT_FALSE(store->errorMessage());
    EXPECT_EQ(store->vault(), created);
}

// When a vault is already known, from a local file, an envelope candidate from discovery, or only
// a sync journal, create builds nothing: the store locks with no error message, writes nothing,
// derives no key, and a local file keeps its bytes.
TEST_F(VaultStoreCreationTest, AVaultFoundBeforeBuildingLeadsToUnlockWithoutMessage) {
    struct Case {
        const char* name;
        bool localFile;
        bool candidates;
        bool journal;
    };
    const Case cases[] = {
        {"local vault file", true, false, false},
        {"candidate in the sync folder", false, true, true},
        {"sync history only", false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from an empty vault path, since the local-file case leaves a file
        // behind.
        files.remove(vaultPath);
        const QByteArray foreign = sampleEnvelopeBytes();
        if (c.localFile)
            files.put(vaultPath, foreign);
        // The answer captures c by reference; it is only called while c is still the current case.
        transport->answer = [&] {
            SyncDiscovery discovery;
            if (c.candidates)
                discovery.candidates.append(sampleEnvelopeBytes());
            discovery.journalExists = c.journal;
            return discovery;
        };
        std::unique_ptr<VaultStore> store = makeSetupStore();
        // Counts earlier writes so that only writes made by create are compared.
        const int writesBefore = int(files.writes().size());

        store->create(password);
        scheduler->runPosted();

        EXPECT_EQ(store->state(), VaultStore::State::locked);
        EXPECT_FALSE(store->errorMessage());
        EXPECT_FALSE(store->isAuthenticating());
        EXPECT_FALSE(store->hasPendingAuthentication());
        EXPECT_EQ(files.writes().size(), writesBefore);
        EXPECT_EQ(derivation.calls(), 0);
        if (c.localFile) {
            EXPECT_EQ(files.file(vaultPath), foreign);
        }
    }
}

TEST_F(VaultStoreCreationTest, AVaultFileAppearingBeforeTheWriteIsKept) {
    // The gated executor holds the background job; a file put in place while it is held stands for
    // another writer. On release the store must see the changed location, lock with the
    // changed-vault error, keep the foreign bytes and drop its decrypted key.
    executor = std::make_shared<GatedBackgroundExecutor>();
    std::unique_ptr<VaultStore> store = makeSetupStore();
    store->create(password);
    scheduler->runPosted();
    ASSERT_EQ(executor->heldCount(), 1);

    const QByteArray foreign = sampleEnvelopeBytes();
    files.put(vaultPath, foreign);
    executor->releaseAll();

    EXPECT_EQ(store->state(), VaultStore::State::locked);
    EXPECT_EQ(store->errorMessage(), HortelError::changedVault().message());
    EXPECT_EQ(files.file(vaultPath), foreign);
    EXPECT_TRUE(files.writes().isEmpty());
    EXPECT_FALSE(store->hasDecryptedKey());
    EXPECT_FALSE(store->isAuthenticating());
}

TEST_F(VaultStoreCreationTest, AnUnreadableVaultLocationIsReportedAndLeftAlone) {
    // An empty file at the vault path is treated as unreadable: creation stops with a message
    // naming its creation check stage, locks, and leaves the empty file as it was.
    files.put(vaultPath, QByteArray());
    std::unique_ptr<VaultStore> store = makeSetupStore();
    store->create(password);
    scheduler->runPosted();

    EXPECT_EQ(store->state(), VaultStore::State::locked);
    ASSERT_TRUE(store->errorMessage());
    EXPECT_TRUE(store->errorMessage()->contains(QStringLiteral("Neuanlage: lokalen Hortel prüfen")));
    EXPECT_EQ(files.file(vaultPath), QByteArray());
    EXPECT_TRUE(files.writes().isEmpty());
}

TEST_F(VaultStoreCreationTest, LockOrCancelWhileDerivingInstallsNothing) {
    // Runs once locking and once cancelling while the derivation job is held. Either way the late
    // result is not installed: the store stays in setup with no error, no key and no vault file.
    for (const bool lock : {true, false}) {
        SCOPED_TRACE(lock ? "lock" : "cancel");
        files.remove(vaultPath);
        // A fresh gated executor each round, made before the store, so no held job carries over
        // from the previous round.
        executor = std::make_shared<GatedBackgroundExecutor>();
        std::unique_ptr<VaultStore> store = makeSetupStore();
        store->create(password);
        scheduler->runPosted();
        ASSERT_EQ(executor->heldCount(), 1);

        if (lock)
            store->lock();
        else
            store->cancelAuthentication();
        executor->releaseAll();

        EXPECT_EQ(store->state(), VaultStore::State::setup);
        EXPECT_FALSE(store->errorMessage());
        EXPECT_FALSE(store->hasDecryptedKey());
        EXPECT_FALSE(store->isAuthenticating());
        EXPECT_FALSE(files.file(vaultPath));
    }
}

TEST_F(VaultStoreCreationTest, CloudDatabaseNeedsTheExplicitLocalRequest) {
    // With a cloud database configured, a plain create is refused with migrationRequired and the
    // store locks. After requestLocalVaultCreation returns the store to setup with the request
    // flag set, the next create succeeds, consumes the flag, and never calls discovery.
    const auto cloud = [&](VaultStore::Dependencies& deps) {
        deps.cloudKitConfiguration = testCloudConfiguration();
        deps.cloudKitTransport = transport;
    };
    std::unique_ptr<VaultStore> store = makeSetupStore(cloud);
    store->create(password);
    scheduler->runPosted();
    EXPECT_EQ(store->state(), VaultStore::State::locked);
    EXPECT_EQ(store->errorMessage(), VaultSyncBackendError::migrationRequired().message());
    EXPECT_EQ(store->errorMessage(),
              QStringLiteral("Direkten iCloud-Abgleich zuerst ausdrücklich für diesen lokalen Hortel aktivieren."));

    // Clears the refusal so the later checks see only what the request and the second create
    // produce.
    store->setErrorMessage(std::nullopt);
    ASSERT_TRUE(store->requestLocalVaultCreation());
    EXPECT_EQ(store->state(), VaultStore::State::setup);
    EXPECT_TRUE(store->localCreationRequested());
    store->create(password);
    scheduler->runPosted();
    EXPECT_EQ(store->state(), VaultStore::State::unlocked);
    EXPECT_FALSE(store->localCreationRequested());
    EXPECT_EQ(transport->discoverCalls(), 0);
}

TEST_F(VaultStoreCreationTest, LocalCreationRequestNeedsCloudDatabaseAndNoVaultFile) {
    const auto cloud = [&](VaultStore::Dependencies& deps) {
        deps.cloudKitConfiguration = testCloudConfiguration();
        deps.cloudKitTransport = transport;
    };
    // requestLocalVaultCreation is refused without a cloud database, when a vault file exists
    // (reported as changedVault), and when reading the location fails (reported with a local
    // creation stage message); each refusal leaves the store locked.
    std::unique_ptr<VaultStore> folderStore = makeAuthStore();
    EXPECT_FALSE(folderStore->requestLocalVaultCreation());
    EXPECT_EQ(folderStore->state(), VaultStore::State::locked);

    files.put(vaultPath, sampleEnvelopeBytes());
    std::unique_ptr<VaultStore> withFile = makeAuthStore(cloud);
    EXPECT_FALSE(withFile->requestLocalVaultCreation());
    EXPECT_EQ(withFile->errorMessage(), HortelError::changedVault().message());
    EXPECT_EQ(withFile->state(), VaultStore::State::locked);
    EXPECT_FALSE(withFile->localCreationRequested());

    files.remove(vaultPath);
    std::unique_ptr<VaultStore> unreadable = makeAuthStore(cloud);
    // The read failure is armed after construction, so it hits the read made by the request.
    files.failAt(MemoryFileAccess::Step::read, 1);
    EXPECT_FALSE(unreadable->requestLocalVaultCreation());
    ASSERT_TRUE(unreadable->errorMessage());
    EXPECT_TRUE(unreadable->errorMessage()->contains(QStringLiteral("Lokale Neuanlage prüfen")));
    EXPECT_EQ(unreadable->state(), VaultStore::State::locked);
}

TEST_F(VaultStoreCreationTest, CreationInTheBackgroundKeepsCountingTheBackgroundLimit) {
    // The store is backgrounded before creation and comes out unlocked with a background session
    // whose limit counts from the unlock. Worked: background at 0, create at 10; at 10 plus the
    // limit minus 1 it stays unlocked, and one second later it locks.
    std::unique_ptr<VaultStore> store = makeSetupStore();
    store->handleSessionEvent(VaultSessionEvent::background);
    clock->advance(10);
    store->create(password);
    scheduler->runPosted();
    ASSERT_EQ(store->state(), VaultStore::State::unlocked);
    ASSERT_TRUE(VaultStoreTestAccess::hasBackgroundSession(*store));

    clock->advance(VaultStore::backgroundLimitSeconds - 1);
    store->checkSessionTimeout();
    EXPECT_EQ(store->state(), VaultStore::State::unlocked);
    clock->advance(1);
    store->checkSessionTimeout();
    EXPECT_EQ(store->state(), VaultStore::State::locked);
}

} // namespace
} // namespace hortel::testing
