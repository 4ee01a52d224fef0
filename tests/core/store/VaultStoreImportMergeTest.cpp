/*
 * Calls the import merge directly on a decrypted backup and a local payload that share one known
 * key, so no password is derived. Each merge result is decrypted again and its sync state
 * inspected. The number of heads one id ends up with shows whether the backup's value counted as
 * already held. The outbox shows which files are queued for sync and when the backup file is too
 * large to be queued.
 */
#include "core/store/StoreTestSupport.h"

#include "foundation/UuidText.h"
#include "model/VaultCrypto.h"
#include "sync-model/SyncCommitCodec.h"
#include "sync-model/VaultSyncError.h"

namespace hortel::testing {
namespace {

// The merge on its own, as an import calls it once the backup is open: same vault, no password derivation.
class VaultStoreImportMergeTest : public StoreFixture {
protected:
    // Reuses the sample envelope's salt and wrapped key but seals the payload under the fixture
    // key. The merge receives that key directly, so the wrapped key is never opened.
    VaultEnvelope backupEnvelope(const VaultPayload& backup) const {
        const VaultEnvelope sample = sampleEnvelope();
        return VaultEnvelope(1, sample.salt(), 600000, sample.wrappedVaultKey(),
                             encrypt(json::compact(backup.toJson()), key));
    }

    // Shortcut that takes the source file bytes from the same envelope the merge receives.
    VaultPayload merged(const VaultPayload& backup, const VaultPayload& local) {
        const VaultEnvelope envelope = backupEnvelope(backup);
        return merged(envelope, backup, VaultStore::prettyEncoded(envelope), local);
    }

    VaultPayload merged(const VaultEnvelope& envelope, const VaultPayload& backup, const QByteArray& sourceData,
                        const VaultPayload& local) {
        // The fixture key serves as both the backup's key and the local key, as in an import of
        // the same vault.
        const VaultEnvelope result =
            VaultStoreTestAccess::mergedImportEnvelope(*store, envelope, key, backup, sourceData, local, &key);
        // Decrypting with the same key shows the merged payload as the next unlock would read it.
        return VaultPayload::fromJson(json::parseObject(decrypt(result.payload(), key)));
    }

    static VaultPayload plain(const VaultEntry& value) {
        VaultPayload payload;
        payload.entries.append(value);
        return payload;
    }

    const SymmetricKey key = SymmetricKey::random();
    const std::unique_ptr<VaultStore> store = makeStore();
    // A whole-second update time, so the date cases below differ from it by known amounts.
    const VaultEntry base{.id = QUuid::createUuid(),
                          .title = QStringLiteral("Bank"),
                          .updatedAt = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC)};
};

// A value counts as held only when its shared encoding is byte for byte that of a head.
TEST_F(VaultStoreImportMergeTest, OnlyAnEquallyEncodedValueCountsAsHeld) {
    VaultEntry composed = base;
    composed.title = QStringLiteral("Bär");
    VaultEntry decomposed = base;
    decomposed.title = QStringLiteral("Ba\u0308r");
    VaultEntry laterInTheSecond = base;
    laterInTheSecond.updatedAt = base.updatedAt.addMSecs(400);
    VaultEntry nextSecond = base;
    nextSecond.updatedAt = base.updatedAt.addSecs(1);
    VaultEntry inFolder = base;
    inFolder.folderID = QUuid::createUuid();
    VaultEntry otherKind = base;
    otherKind.kind = EntryKind::bankAccount;
    VaultEntry otherBic = base;
    otherBic.bic = QStringLiteral("X");

    const struct {
        const char* name;
        VaultEntry local;
        VaultEntry imported;
        qsizetype heads;
    } cases[] = {
        {"the same value", base, base, 1},
        {"canonically equal, encoded apart", composed, decomposed, 2},
        {"a date later within the same second", base, laterInTheSecond, 1},
        {"a date one second later", base, nextSecond, 2},
        {"a folder set", base, inFolder, 2},
        {"another kind", base, otherKind, 2},
        {"the last text member", base, otherBic, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Heads per id count the distinct encodings. An update 400 ms later still encodes the same
        // whole second and gives 1 head, while one second later gives 2. Composed and decomposed
        // umlauts are equal in canonical form but differ in bytes, so they also give 2.
        const VaultPayload result = merged(plain(c.imported), plain(c.local));
        ASSERT_TRUE(result.syncState);
        EXPECT_EQ(result.syncState->entries.value(uuidText(base.id)).size(), c.heads);
        // Each head is projected as its own entry, so the entry count follows the head count.
        EXPECT_EQ(result.entries.size(), c.heads);
    }
}

TEST_F(VaultStoreImportMergeTest, FoldersCountAsHeldOnlyWithTheExactName) {
    const Folder folder{.id = QUuid::createUuid(), .name = QStringLiteral("Bär")};
    const Folder decomposed{.id = folder.id, .name = QStringLiteral("Ba\u0308r")};
    VaultPayload local;
    local.folders.append(folder);
    VaultPayload same;
    same.folders.append(folder);
    VaultPayload apart;
    apart.folders.append(decomposed);
    // Folder names follow the same byte rule: the identical name gives one head, and the
    // decomposed spelling adds a second.
    EXPECT_EQ(merged(same, local).syncState->folders.value(uuidText(folder.id)).size(), 1);
    EXPECT_EQ(merged(apart, local).syncState->folders.value(uuidText(folder.id)).size(), 2);
}

// The backup file itself is queued as a bootstrap file; one over the size of a sync file cannot be.
TEST_F(VaultStoreImportMergeTest, TheBackupFileIsQueuedOnlyWithinTheSyncFileSize) {
    const VaultPayload backup = plain(base);
    const VaultEnvelope envelope = backupEnvelope(backup);
    const QByteArray sourceData = VaultStore::prettyEncoded(envelope);
    const VaultPayload result = merged(envelope, backup, sourceData, plain(base));
    ASSERT_TRUE(result.syncOutbox);
    // The backup file comes first as the bootstrap file, followed by one further item.
    ASSERT_EQ(result.syncOutbox->size(), 2);
    EXPECT_EQ(result.syncOutbox->at(0).bytes, sourceData);
    EXPECT_NO_THROW(SyncCommitCodec::validateOutbox(*result.syncOutbox));

    // Appending maximumBytes spaces makes the source file larger than the sync file limit however
    // small the envelope is, so the merge must throw the limit error instead of queueing the file.
    const QByteArray oversized = sourceData + QByteArray(SyncCommitCodec::maximumBytes, ' ');
    try {
        // Any exception type other than VaultSyncError escapes the catch and fails the test.
        merged(envelope, backup, oversized, plain(base));
        ADD_FAILURE() << "an oversized backup file was queued";
    } catch (const VaultSyncError& error) {
        EXPECT_EQ(error, VaultSyncError::limit());
    }
}

} // namespace
} // namespace hortel::testing
