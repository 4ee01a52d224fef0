/*
 * Tests `VaultStore::unlock` over in-memory files, a key derivation that counts its calls, and a
 * scripted discovery transport. A local vault file is opened directly. When there is none,
 * candidates from discovery are tried in order, and the first one that opens is adopted and
 * written locally. Cloud candidates must also pass binding and vault-ID checks. Gated executors
 * and a gated transport hold an attempt so the tests can lock, cancel, or change files in the
 * middle of it. Failures must leave the store locked, without a key, and with the file untouched.
 */
#include "VaultStoreUnlockSupport.h"

#include "model/VaultEnvelopeValidation.h"
#include "sync-model/SyncCommitCodec.h"
#include "sync-model/VaultSyncBackendError.h"
#include "sync-model/VaultSyncError.h"

namespace hortel::testing {
namespace {

// A wrong password must yield exactly this text, with no stage prefix.
const QString wrongPasswordText = QStringLiteral("Das Master-Passwort ist nicht korrekt.");
const QString adoptedText = QStringLiteral(
    "Cloud-Hortel nach Passwort- und Inhaltsprüfung lokal übernommen; kein vorhandener lokaler Hortel wurde ersetzt.");

// A vault file whose password opens the key but whose payload box does not open with it.
QByteArray damagedPayloadVault(const QString& password, const VaultStore::KeyDerivation& derive) {
    // Reseals only the payload of a valid envelope, under a random key. The wrapped key still
    // opens with the password, but the payload then fails to authenticate.
    const VaultEnvelope good = VaultEnvelopeValidation::decode(sealVault(password, VaultPayload(), derive).bytes);
    VaultEnvelope damaged = good;
    damaged.setPayload(encrypt(QByteArrayLiteral("{}"), SymmetricKey::random()));
    return VaultStore::prettyEncoded(damaged);
}

class VaultStoreUnlockTest : public AuthenticationFixture {
protected:
    // A failed or ended attempt must leave nothing in flight, nothing pending and no key held. The
    // `message` argument is checked for exact equality, including `nullopt`.
    void expectLockedWith(const VaultStore& store, const std::optional<QString>& message) {
        EXPECT_EQ(store.state(), VaultStore::State::locked);
        EXPECT_EQ(store.errorMessage(), message);
        EXPECT_FALSE(store.isAuthenticating());
        EXPECT_FALSE(store.hasPendingAuthentication());
        EXPECT_FALSE(store.hasDecryptedKey());
    }

    std::unique_ptr<VaultStore> makeCloudStore() {
        return makeAuthStore([&](VaultStore::Dependencies& deps) {
            deps.cloudKitConfiguration = testCloudConfiguration();
            deps.cloudKitTransport = transport;
        });
    }

    // The discovery reports one candidate, a backend binding reached for "account-1", and the
    // given vault IDs as seen in the backend.
    void answerCloud(QByteArray candidate, QSet<QString> observed) {
        transport->answer = [candidate, observed] {
            SyncDiscovery discovery;
            discovery.candidates = {candidate};
            discovery.journalExists = true;
            discovery.backendBinding =
                VaultSyncBackendBinding{testCloudConfiguration(), QByteArrayLiteral("account-1")};
            discovery.observedVaultIDs = observed;
            return discovery;
        };
    }
};

TEST_F(VaultStoreUnlockTest, RefusedRequestsChangeNothing) {
    files.put(vaultPath, sealVault(password, VaultPayload(), derivation.function()).bytes);
    const int derivationsBefore = derivation.calls();
    struct Case {
        const char* name;
        VaultStore::State state;
        bool authenticating;
        QString password;
    };
    // Each case must be refused before any derivation runs. The handle is not pending, and state,
    // session ID and the authenticating flag stay as set, with no error message.
    const Case cases[] = {
        {"empty password", VaultStore::State::locked, false, QString()},
        {"set-up", VaultStore::State::setup, false, password},
        {"already unlocked", VaultStore::State::unlocked, false, password},
        {"attempt running", VaultStore::State::locked, true, password},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<VaultStore> store = makeAuthStore();
        if (c.state == VaultStore::State::unlocked)
            VaultStoreTestAccess::openSession(*store, VaultPayload(), std::nullopt);
        VaultStoreTestAccess::setState(*store, c.state);
        if (c.authenticating)
            VaultStoreTestAccess::setAuthenticating(*store, true);
        const QUuid session = store->sessionID();

        const VaultScheduledCall handle = store->unlock(c.password);
        // Draining posted work ensures that a deferred attempt would already have shown its
        // effects.
        scheduler->runPosted();

        EXPECT_FALSE(handle.isPending());
        EXPECT_EQ(store->state(), c.state);
        EXPECT_EQ(store->sessionID(), session);
        EXPECT_EQ(store->isAuthenticating(), c.authenticating);
        EXPECT_FALSE(store->errorMessage());
        EXPECT_EQ(derivation.calls(), derivationsBefore);
    }
}

TEST_F(VaultStoreUnlockTest, TheRightPasswordOpensTheLocalVault) {
    const VaultPayload payload = payloadWithFolder(QStringLiteral("Bank"));
    const SealedVault sealed = sealVault(password, payload, derivation.function());
    files.put(vaultPath, sealed.bytes);
    std::unique_ptr<VaultStore> store = makeAuthStore();
    // A leftover error message must be cleared by a successful unlock.
    store->setErrorMessage(QStringLiteral("alt"));
    const QUuid oldSession = store->sessionID();

    store->unlock(password);
    scheduler->runPosted();

    EXPECT_EQ(store->state(), VaultStore::State::unlocked);
    EXPECT_EQ(store->vault(), payload);
    // A successful unlock starts a new session, and the master authentication is recorded against
    // that new ID.
    EXPECT_NE(store->sessionID(), oldSession);
    EXPECT_EQ(VaultStoreTestAccess::masterAuthenticated(*store), store->sessionID());
    // The bytes that were authenticated are exactly the file bytes, and the key is the one the
    // file wraps. The local file is used without discovery and without any write.
    EXPECT_EQ(VaultStoreTestAccess::authenticatedData(*store), sealed.bytes);
    EXPECT_TRUE(envelopeMatchesAuthenticatedData(*store));
    EXPECT_EQ(VaultStoreTestAccess::key(*store)->rawBytes(), sealed.key.rawBytes());
    EXPECT_FALSE(store->errorMessage());
    EXPECT_FALSE(store->accessStatus());
    EXPECT_FALSE(store->isAuthenticating());
    EXPECT_FALSE(store->hasPendingAuthentication());
    EXPECT_EQ(transport->discoverCalls(), 0);
    EXPECT_EQ(files.writes().size(), 0);
}

TEST_F(VaultStoreUnlockTest, FailuresLeaveTheStoreLockedAndTheFileAlone) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
        // A whole message, or a stage the composed failure text must name.
        QString expected;
        bool exact;
    };
    const auto derive = derivation.function();
    // Stage-named failures are checked by substring, since the full text is composed around that
    // stage. The other failures are checked for the whole message.
    const Case cases[] = {
        {"wrong password",
         [&] { files.put(vaultPath, sealVault(QStringLiteral("anders"), VaultPayload(), derive).bytes); },
         wrongPasswordText, true},
        {"damaged envelope", [&] { files.put(vaultPath, QByteArrayLiteral("{\"format\":1}")); },
         QStringLiteral("Entsperren: Inhalt authentifizieren"), false},
        {"payload that does not open", [&] { files.put(vaultPath, damagedPayloadVault(password, derive)); },
         QStringLiteral("Entsperren: Inhalt authentifizieren"), false},
        {"unreadable file",
         [&] {
             files.put(vaultPath, sampleEnvelopeBytes());
             files.failAt(MemoryFileAccess::Step::read, 2);
         },
         QStringLiteral("Entsperren: lokalen Hortel lesen"), false},
        {"nothing anywhere", [&] { answerCandidates({}); }, HortelError::invalidBackup().message(), true},
        {"discovery failed", [&] { transport->answer = []() -> SyncDiscovery { throw VaultSyncError::limit(); }; },
         VaultSyncError::limit().message(), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts with no local file and a discovery that finds nothing, so only its
        // `arrange` step differs from the others.
        files.remove(vaultPath);
        transport->answer = [] { return SyncDiscovery{}; };
        c.arrange();
        const std::optional<QByteArray> before = files.file(vaultPath);
        std::unique_ptr<VaultStore> store = makeAuthStore();

        store->unlock(password);
        scheduler->runPosted();

        ASSERT_TRUE(store->errorMessage());
        if (c.exact)
            EXPECT_EQ(*store->errorMessage(), c.expected);
        else
            EXPECT_TRUE(store->errorMessage()->contains(c.expected)) << store->errorMessage()->toStdString();
        expectLockedWith(*store, store->errorMessage());
        // Whatever the failure, the file keeps its prior content or stays absent, and nothing is
        // written.
        EXPECT_EQ(files.file(vaultPath), before);
        EXPECT_TRUE(files.writes().isEmpty());
    }
}

TEST_F(VaultStoreUnlockTest, AtMostFourCandidatesAreTriedAndTheFourthErrorShows) {
    const auto derive = derivation.function();
    const QByteArray wrong = sealVault(QStringLiteral("anders"), VaultPayload(), derive).bytes;
    // Five candidates, of which only the fifth opens. A limit of four means it is never derived.
    answerCandidates({wrong, wrong, wrong, damagedPayloadVault(password, derive),
                      sealVault(password, VaultPayload(), derive).bytes});
    const int derivationsBefore = derivation.calls();
    std::unique_ptr<VaultStore> store = makeAuthStore();

    store->unlock(password);
    scheduler->runPosted();

    // One derivation per tried candidate, so four here.
    EXPECT_EQ(derivation.calls() - derivationsBefore, 4);
    ASSERT_TRUE(store->errorMessage());
    // The fourth failed with a damaged payload, shown with the cloud file as its target.
    EXPECT_TRUE(store->errorMessage()->contains(QStringLiteral("Entsperren: Inhalt authentifizieren")));
    // The shown error is the fourth candidate's, composed with a target under the backup directory
    // and the invalid-backup text.
    EXPECT_TRUE(store->errorMessage()->contains(store->backupDirectory() + "/"));
    EXPECT_TRUE(store->errorMessage()->contains(HortelError::invalidBackup().message()));
    expectLockedWith(*store, store->errorMessage());
    EXPECT_FALSE(files.file(vaultPath));
}

TEST_F(VaultStoreUnlockTest, TheFirstCandidateThatOpensIsAdoptedWithItsBytes) {
    const auto derive = derivation.function();
    const VaultPayload first = payloadWithFolder(QStringLiteral("Erste"));
    const SealedVault adopted = sealVault(password, first, derive);
    // The first candidate has the wrong password, the second opens, and the third also opens but
    // must not be reached.
    answerCandidates({sealVault(QStringLiteral("anders"), VaultPayload(), derive).bytes, adopted.bytes,
                      sealVault(password, payloadWithFolder(QStringLiteral("Zweite")), derive).bytes});
    const int derivationsBefore = derivation.calls();
    std::unique_ptr<VaultStore> store = makeAuthStore();

    store->unlock(password);
    scheduler->runPosted();

    EXPECT_EQ(store->state(), VaultStore::State::unlocked);
    // Two derivations: one for the wrong candidate and one for the adopted candidate.
    EXPECT_EQ(derivation.calls() - derivationsBefore, 2);
    EXPECT_EQ(store->vault(), first);
    // The adopted candidate's bytes are written to the local path unchanged and become the
    // authenticated data.
    EXPECT_EQ(files.file(vaultPath), adopted.bytes);
    EXPECT_EQ(VaultStoreTestAccess::authenticatedData(*store), adopted.bytes);
    EXPECT_TRUE(envelopeMatchesAuthenticatedData(*store));
    EXPECT_EQ(store->backupStatus(), adoptedText);
    EXPECT_FALSE(store->errorMessage());
}

TEST_F(VaultStoreUnlockTest, LockOrCancelWhileDerivingInstallsNothingAndANewAttemptSucceeds) {
    const VaultPayload payload = payloadWithFolder(QStringLiteral("Bank"));
    files.put(vaultPath, sealVault(password, payload, derivation.function()).bytes);
    // The same sequence runs once ending the first attempt with `lock` and once with
    // `cancelAuthentication`.
    for (const bool lock : {true, false}) {
        SCOPED_TRACE(lock ? "lock" : "cancel");
        executor = std::make_shared<GatedBackgroundExecutor>();
        std::unique_ptr<VaultStore> store = makeAuthStore();
        store->unlock(password);
        scheduler->runPosted();
        ASSERT_EQ(executor->heldCount(), 1);

        if (lock)
            store->lock();
        else
            store->cancelAuthentication();
        // Releasing the superseded derivation must not unlock the store or set an error.
        executor->releaseAll();
        expectLockedWith(*store, std::nullopt);

        // Started while the superseded derivation is still held: it does not wait for it.
        store->unlock(QStringLiteral("anders"));
        scheduler->runPosted();
        store->cancelAuthentication();
        store->unlock(password);
        scheduler->runPosted();
        // Both new attempts are held at once, so the second did not wait for the cancelled one.
        ASSERT_EQ(executor->heldCount(), 2);
        // The cancelled wrong-password attempt finishes first. Its failure is dropped, and the
        // live attempt keeps running.
        executor->releaseNext();
        EXPECT_FALSE(store->errorMessage());
        EXPECT_TRUE(store->isAuthenticating());
        executor->releaseNext();
        EXPECT_EQ(store->state(), VaultStore::State::unlocked);
        EXPECT_EQ(store->vault(), payload);
        EXPECT_FALSE(store->errorMessage());
    }
}

TEST_F(VaultStoreUnlockTest, ALockDuringTheCloudDiscoveryEndsTheAttemptSilently) {
    answerCandidates({sealVault(password, VaultPayload(), derivation.function()).bytes});
    // Discovery is held, so the lock lands before any candidate is derived.
    transport->gated = true;
    std::unique_ptr<VaultStore> store = makeAuthStore();
    const int derivationsBefore = derivation.calls();
    store->unlock(password);
    scheduler->runPosted();
    ASSERT_EQ(transport->heldCount(), 1);

    store->lock();
    transport->releaseNext();

    expectLockedWith(*store, std::nullopt);
    // The attempt ends with no derivation, no file and no error.
    EXPECT_EQ(derivation.calls(), derivationsBefore);
    EXPECT_FALSE(files.file(vaultPath));
}

TEST_F(VaultStoreUnlockTest, AVaultFileAppearingBeforeTheAdoptionIsKept) {
    answerCandidates({sealVault(password, VaultPayload(), derivation.function()).bytes});
    executor = std::make_shared<GatedBackgroundExecutor>();
    std::unique_ptr<VaultStore> store = makeAuthStore();
    store->unlock(password);
    scheduler->runPosted();
    ASSERT_EQ(executor->heldCount(), 1);

    // A file written while the derivation is held must block adoption. The store reports a changed
    // vault and keeps the foreign bytes.
    const QByteArray foreign = sampleEnvelopeBytes();
    files.put(vaultPath, foreign);
    executor->releaseAll();

    expectLockedWith(*store, HortelError::changedVault().message());
    EXPECT_EQ(files.file(vaultPath), foreign);
    EXPECT_TRUE(files.writes().isEmpty());
}

TEST_F(VaultStoreUnlockTest, CloudDatabaseAdoptionBindsTheAccountAndResealsUnderTheSameKey) {
    // A vault written before revisions existed.
    const VaultPayload legacy = payloadWithFolder(QStringLiteral("Alt"));
    const SealedVault sealed = sealVault(password, legacy, derivation.function());
    // The observed IDs contain only this vault's own ID, which is derived from its key.
    answerCloud(sealed.bytes, {SyncCommitCodec::vaultID(sealed.key)});
    std::unique_ptr<VaultStore> store = makeCloudStore();

    store->unlock(password);
    scheduler->runPosted();

    ASSERT_EQ(store->state(), VaultStore::State::unlocked) << store->errorMessage().value_or("").toStdString();
    EXPECT_EQ(store->backupStatus(), adoptedText);
    const std::optional<QByteArray> file = files.file(vaultPath);
    ASSERT_TRUE(file);
    // Adoption reseals rather than copying. The file differs from the received bytes, yet salt,
    // wrapped key and modification time are kept, so the same password and key still open it.
    EXPECT_NE(*file, sealed.bytes);
    EXPECT_EQ(VaultStoreTestAccess::authenticatedData(*store), file);
    EXPECT_TRUE(envelopeMatchesAuthenticatedData(*store));

    const VaultEnvelope received = VaultEnvelopeValidation::decode(sealed.bytes);
    const VaultEnvelope written = VaultEnvelopeValidation::decode(*file);
    EXPECT_EQ(written.salt(), received.salt());
    EXPECT_EQ(written.wrappedVaultKey().combined, received.wrappedVaultKey().combined);
    EXPECT_EQ(written.modifiedAt(), received.modifiedAt());
    // The stored payload gains a binding to "account-1" under the vault's own ID, with nothing
    // pending, and a sync state built by ingesting the legacy entries and folders.
    const VaultPayload stored = VaultPayload::fromJson(json::parseObject(decrypt(written.payload(), sealed.key)));
    EXPECT_EQ(stored, store->vault());
    EXPECT_EQ(stored.folders, legacy.folders);
    ASSERT_TRUE(stored.cloudKitSync);
    EXPECT_EQ(stored.cloudKitSync->vaultID, SyncCommitCodec::vaultID(sealed.key));
    EXPECT_EQ(stored.cloudKitSync->binding.accountBinding, QByteArrayLiteral("account-1"));
    EXPECT_TRUE(stored.cloudKitSync->pending.isEmpty());
    ASSERT_TRUE(stored.syncState);
    VaultSyncState ingested;
    ingested.ingestLegacy(legacy.entries, legacy.folders);
    EXPECT_EQ(*stored.syncState, ingested);
}

TEST_F(VaultStoreUnlockTest, CloudDatabaseCandidateOfAnotherVaultIsRefused) {
    const SealedVault sealed = sealVault(password, VaultPayload(), derivation.function());
    // The only observed ID differs from the one this key yields, so the candidate counts as
    // another vault's.
    answerCloud(sealed.bytes, {QString(64, QLatin1Char('a'))});
    std::unique_ptr<VaultStore> store = makeCloudStore();

    store->unlock(password);
    scheduler->runPosted();

    expectLockedWith(*store, VaultSyncBackendError::foreignVault().message());
    EXPECT_FALSE(files.file(vaultPath));
}

TEST_F(VaultStoreUnlockTest, CloudDatabaseCandidateFailuresCarryNoStage) {
    // Bytes that are not an envelope fail with the bare invalid-backup text. Local failures, by
    // contrast, carry a stage.
    answerCloud(QByteArrayLiteral("kein Umschlag"), {});
    std::unique_ptr<VaultStore> store = makeCloudStore();
    store->unlock(password);
    scheduler->runPosted();
    expectLockedWith(*store, HortelError::invalidBackup().message());
}

TEST_F(VaultStoreUnlockTest, AdoptionChecksTheBindingAndTheRevisionState) {
    std::unique_ptr<VaultStore> store = makeCloudStore();
    const SymmetricKey key = SymmetricKey::random();
    const QString vaultID = SyncCommitCodec::vaultID(key);
    const VaultSyncBackendBinding binding{testCloudConfiguration(), QByteArrayLiteral("account-1")};
    // Builds only the parts of a discovery that `payloadForCloudKitAdoption` is checked against
    // here.
    const auto discoveryWith = [&](std::optional<VaultSyncBackendBinding> reached, QSet<QString> observed) {
        SyncDiscovery discovery;
        discovery.backendBinding = std::move(reached);
        discovery.observedVaultIDs = std::move(observed);
        return discovery;
    };
    VaultCloudKitConfiguration otherConfiguration = testCloudConfiguration();
    otherConfiguration.zoneName = QStringLiteral("Andere");
    VaultPayload boundElsewhere;
    boundElsewhere.syncState = VaultSyncState();
    // Same binding, but a vault ID different from the one this key yields.
    boundElsewhere.cloudKitSync = VaultCloudKitSyncState{binding, QString(64, QLatin1Char('b')), {}, {}, std::nullopt};

    struct Case {
        const char* name;
        VaultPayload payload;
        SyncDiscovery discovery;
        VaultSyncBackendError expected;
    };
    // Each row maps one mismatch to its error. These are a missing binding, a binding for another
    // zone, a second observed vault, and a payload bound to another vault ID.
    const Case cases[] = {
        {"no binding reached", VaultPayload(), discoveryWith(std::nullopt, {}),
         VaultSyncBackendError::accountUnavailable()},
        {"binding for another backend", VaultPayload(),
         discoveryWith(VaultSyncBackendBinding{otherConfiguration, QByteArrayLiteral("account-1")}, {}),
         VaultSyncBackendError::accountChanged()},
        {"another vault observed", VaultPayload(), discoveryWith(binding, {vaultID, QString(64, QLatin1Char('c'))}),
         VaultSyncBackendError::foreignVault()},
        {"payload bound to another vault", boundElsewhere, discoveryWith(binding, {vaultID}),
         VaultSyncBackendError::accountChanged()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<VaultSyncBackendError> error = thrownBy<VaultSyncBackendError>(
            [&] { (void)store->payloadForCloudKitAdoption(c.payload, key, c.discovery); });
        EXPECT_EQ(error, c.expected);
    }

    // An already bound payload with a valid state passes unchanged.
    VaultPayload bound;
    bound.syncState = VaultSyncState();
    bound.cloudKitSync = VaultCloudKitSyncState{binding, vaultID, {}, {}, std::nullopt};
    // A payload already bound to this binding and vault ID comes back equal to its input.
    EXPECT_EQ(store->payloadForCloudKitAdoption(bound, key, discoveryWith(binding, {vaultID})), bound);
}

// The status text distinguishes folder sync, CloudKit requested without configuration, configured
// but locked, unlocked without a stored binding, and unlocked with one.
TEST_F(VaultStoreUnlockTest, CloudKitAvailabilityStatusFollowsModeAndState) {
    std::unique_ptr<VaultStore> folder = makeAuthStore();
    EXPECT_EQ(folder->cloudKitAvailabilityStatus(),
              QStringLiteral("FileProvider-Abgleich für diese explizite lokale Sitzung."));
    std::unique_ptr<VaultStore> unconfigured =
        makeAuthStore([](VaultStore::Dependencies& deps) { deps.useCloudKit = true; });
    EXPECT_EQ(unconfigured->cloudKitAvailabilityStatus(),
              QStringLiteral("CloudKit ist noch nicht konfiguriert; der lokale Hortel bleibt verfügbar."));
    std::unique_ptr<VaultStore> cloud = makeCloudStore();
    EXPECT_TRUE(cloud->cloudKitAvailabilityStatus().startsWith(QStringLiteral("CloudKit konfiguriert. Zum Prüfen")));
    VaultStoreTestAccess::openSession(*cloud, VaultPayload(), std::nullopt);
    EXPECT_TRUE(
        cloud->cloudKitAvailabilityStatus().startsWith(QStringLiteral("CloudKit konfiguriert, noch nicht für diesen")));
    VaultPayload activated;
    activated.cloudKitSync =
        VaultCloudKitSyncState{VaultSyncBackendBinding{testCloudConfiguration(), QByteArrayLiteral("a")},
                               QString(64, QLatin1Char('d')),
                               {},
                               {},
                               std::nullopt};
    VaultStoreTestAccess::openSession(*cloud, activated, std::nullopt);
    EXPECT_TRUE(cloud->cloudKitAvailabilityStatus().startsWith(QStringLiteral("CloudKit-Kontozuordnung gespeichert")));
}

} // namespace
} // namespace hortel::testing
