/*
 * Tests activation of direct CloudKit synchronisation on an opened cloud vault. The fake transport
 * answers each discovery with the fixture's discovery value, which starts bound to the test
 * binding, and each case changes that value before calling activate(). On success, activation
 * records the binding and the vault id, queues a bootstrap of the old file plus one commit, and
 * writes the payload. A refused discovery sets a status made of the failure prefix and the backend
 * error's message, and leaves the file and vault untouched. Guards, and a lock during discovery,
 * end the activation without changing the status.
 */
#include "core/store/VaultStoreSynchronizationSupport.h"

namespace hortel::testing {
namespace {

const QString prepared = QStringLiteral("Lokal für direkten iCloud-Abgleich vorbereitet. Verschlüsselte Übertragung "
                                        "ausstehend; keine Fernankunft bestätigt.");
const QString activationFailurePrefix = QStringLiteral("Lokal verfügbar; CloudKit-Aktivierung ausstehend: ");

class VaultStoreCloudKitActivationTest : public SyncRunFixture {
protected:
    VaultStoreCloudKitActivationTest() {
        // The lambda reads the member when the transport answers, so changes made to discovery
        // after construction still reach the store.
        transport->answer = [this] { return discovery; };
        discovery.backendBinding = syncBinding();
    }

    // Returns nullopt while the activation is still pending, otherwise its boolean result.
    std::optional<bool> activate() {
        const auto outcome = observe(store->activateCloudKitSync());
        if (!outcome->done)
            return std::nullopt;
        return *outcome->value;
    }

    SyncDiscovery discovery;
};

TEST_F(VaultStoreCloudKitActivationTest, AnEmptyZoneQueuesTheBootstrapAndACommitOnce) {
    // before holds the file bytes as opened, which the queued bootstrap must reproduce exactly.
    const QByteArray before = openCloudVault(withRevisions({}, {entry(QStringLiteral("Mail"))}));
    const QString earlierStatus = store->syncStatus();

    ASSERT_EQ(activate(), true);
    const std::optional<VaultCloudKitSyncState>& cloud = store->vault().cloudKitSync;
    ASSERT_TRUE(cloud);
    EXPECT_EQ(cloud->binding, syncBinding());
    EXPECT_EQ(cloud->vaultID, SyncCommitCodec::vaultID(key));
    ASSERT_EQ(cloud->pending.size(), 2);
    // The bootstrap of the pre-activation file comes first. The second pending file opens to the
    // vault's current sync state, and nothing has been seen or checkpointed yet.
    EXPECT_EQ(cloud->pending[0], bootstrapOf(before));
    EXPECT_EQ(opened(cloud->pending[1]), *store->vault().syncState);
    EXPECT_TRUE(cloud->seen.isEmpty());
    EXPECT_FALSE(cloud->checkpoint);
    EXPECT_EQ(store->syncStatus(), prepared);
    EXPECT_NE(store->syncStatus(), earlierStatus);
    EXPECT_EQ(payloadOnDisk(), store->vault());
    EXPECT_FALSE(store->isActivatingCloudKit());
    EXPECT_FALSE(VaultStoreTestAccess::syncOperation(*store));

    // Again: already activated under the same binding, nothing is written.
    const QByteArray written = *files.file(vaultPath);
    // A marker status shows that the repeated activation leaves the status unchanged as well as
    // the file.
    store->setSyncStatus(QStringLiteral("unverändert"));
    ASSERT_EQ(activate(), true);
    EXPECT_EQ(*files.file(vaultPath), written);
    EXPECT_EQ(store->syncStatus(), QStringLiteral("unverändert"));
}

TEST_F(VaultStoreCloudKitActivationTest, AVaultWithoutRevisionsGetsItsFirstState) {
    VaultPayload legacy;
    legacy.entries = {entry(QStringLiteral("Mail"))};
    // A payload without a sync state gets one built from its entries during activation, and still
    // queues a bootstrap and a commit.
    openCloudVault(legacy);
    ASSERT_EQ(activate(), true);
    ASSERT_TRUE(store->vault().syncState);
    EXPECT_EQ(store->vault().entries.size(), 1);
    EXPECT_EQ(store->vault().cloudKitSync->pending.size(), 2);
}

TEST_F(VaultStoreCloudKitActivationTest, RefusedDiscoveriesShowWhyAndWriteNothing) {
    const QByteArray ownVault = sealedVaultFile(withRevisions({}, {}));
    VaultPayload boundElsewhere = activated(withRevisions({}, {}));
    boundElsewhere.cloudKitSync->binding = syncBinding("account-2");
    const QByteArray otherAccountVault = sealedVaultFile(boundElsewhere);
    struct Case {
        const char* name;
        std::function<void(SyncDiscovery&)> change;
        QString reason;
    };
    // Each case starts from a correct discovery, changes one thing, and names the message of the
    // backend error that the refusal must report.
    const Case cases[] = {
        {"no binding", [](SyncDiscovery& d) { d.backendBinding.reset(); },
         VaultSyncBackendError::accountUnavailable().message()},
        {"other configuration",
         [](SyncDiscovery& d) { d.backendBinding->configuration.zoneName = QStringLiteral("Other"); },
         VaultSyncBackendError::accountChanged().message()},
        {"foreign vault", [](SyncDiscovery& d) { d.observedVaultIDs = {QString(64, QLatin1Char('c'))}; },
         VaultSyncBackendError::foreignVault().message()},
        {"candidate bound to another account",
         [&](SyncDiscovery& d) {
             // One candidate is this vault's own file and the other is the same vault bound to
             // another account. That counts as an account change, not as a foreign vault.
             d.candidates = {ownVault, otherAccountVault};
         },
         VaultSyncBackendError::accountChanged().message()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The discovery is reset for each case so that one case's change does not carry over into
        // the next.
        discovery = SyncDiscovery{};
        discovery.backendBinding = syncBinding();
        c.change(discovery);
        // Reopening in each iteration gives every case a fresh file to compare against after the
        // refusal.
        const QByteArray before = openCloudVault(withRevisions({}, {}));
        ASSERT_EQ(activate(), false);
        EXPECT_EQ(store->syncStatus(), activationFailurePrefix + c.reason);
        EXPECT_EQ(*files.file(vaultPath), before);
        EXPECT_FALSE(store->vault().cloudKitSync);
        EXPECT_FALSE(store->isActivatingCloudKit());
    }
}

TEST_F(VaultStoreCloudKitActivationTest, AVaultBoundElsewhereIsNotRebound) {
    VaultPayload payload = activated(withRevisions({}, {}));
    payload.cloudKitSync->binding = syncBinding("account-2");
    // A vault already bound to another account is refused, not rebound to the discovered binding.
    openCloudVault(payload);
    ASSERT_EQ(activate(), false);
    EXPECT_EQ(store->syncStatus(), activationFailurePrefix + VaultSyncBackendError::accountChanged().message());
}

TEST_F(VaultStoreCloudKitActivationTest, GuardsRefuseQuietly) {
    // A folder vault is refused before any discovery call reaches the transport.
    openFolderVault(withRevisions({}, {}));
    EXPECT_EQ(activate(), false);
    EXPECT_EQ(transport->discoverCalls(), 0);

    openCloudVault(withRevisions({}, {}));
    const QString status = store->syncStatus();
    // A held edit token refuses activation without a discovery call and without touching the
    // status.
    VaultStoreTestAccess::addEditToken(*store);
    EXPECT_EQ(activate(), false);
    openCloudVault(withRevisions({}, {}));
    // The second guard is tried on a freshly opened vault: a running sync operation refuses in the
    // same way.
    VaultStoreTestAccess::setSyncOperation(*store, QUuid::createUuid());
    EXPECT_EQ(activate(), false);
    EXPECT_EQ(transport->discoverCalls(), 0);
    EXPECT_EQ(store->syncStatus(), status);
}

TEST_F(VaultStoreCloudKitActivationTest, ALockDuringDiscoveryEndsItSilently) {
    openCloudVault(withRevisions({}, {}));
    // With the transport gated, discovery is held until releaseNext, so the activation stays in
    // flight.
    transport->gated = true;
    const auto outcome = observe(store->activateCloudKitSync());
    ASSERT_EQ(transport->heldCount(), 1);
    EXPECT_TRUE(store->isActivatingCloudKit());
    // A second activation or a run cannot start meanwhile.
    EXPECT_EQ(activate(), false);

    const QString status = store->syncStatus();
    // Locking before the held discovery is answered makes the activation finish false, with the
    // status unchanged and the activating flag cleared.
    store->lock();
    ASSERT_TRUE(transport->releaseNext());
    ASSERT_TRUE(outcome->done);
    EXPECT_EQ(*outcome->value, false);
    EXPECT_EQ(store->syncStatus(), status);
    EXPECT_FALSE(store->isActivatingCloudKit());
}

} // namespace
} // namespace hortel::testing
