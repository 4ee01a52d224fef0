/*
 * Checks that unlocking a sealed vault hands the new session the revisions validated during the
 * opening, and that a freshly created vault starts with an empty set. It also checks that a state
 * failing validation still opens but refuses its first change, and that a lock or cancel during
 * the opening discards everything. The fixture helpers seal a payload into the in-memory files,
 * unlock it and run what the scheduler posted. The session's checked revisions are then read
 * through the test access class and compared with a validation done afresh.
 */
#include "VaultStoreUnlockSupport.h"

#include "sync-model/VaultSyncError.h"

namespace hortel::testing {
namespace {

// Unlock validates the vault's revision state on the background executor and hands what passed to the new
// session, so that its first commit does not validate the whole state on the GUI thread.
class VaultStoreSessionOpeningTest : public AuthenticationFixture {
protected:
    // A vault whose state holds entries recorded over legacy revisions: two revisions each.
    static VaultPayload payloadWithHistory() {
        VaultSyncState state;
        QList<VaultEntry> entries;
        for (int i = 0; i < 3; ++i)
            entries.append(VaultEntry{.title = QStringLiteral("Konto %1").arg(i),
                                      .updatedAt = QDateTime(QDate(2024, 1, 1), QTime(8, 0), Qt::UTC)});
        // ingestLegacy gives every entry its first revision; the loop below records a second
        // revision on top of each.
        state.ingestLegacy(entries, {});
        quint64 counter = 0;
        for (VaultEntry entry : entries) {
            // Heads are keyed by the uppercase, brace-less form of the entry id, so the lookup
            // must build the key the same way.
            const QString key = entry.id.toString(QUuid::WithoutBraces).toUpper();
            entry.notes = QStringLiteral("geändert");
            // The parent list holds the single legacy head, and each edit takes the next counter
            // value, 1, 2 and then 3.
            state.setEntry(entry.id, entry, {state.entries[key].first().id}, QUuid::createUuid(), ++counter);
        }
        VaultPayload payload;
        // project fills the payload's visible lists from the state, so the sealed file carries
        // both.
        VaultStore::project(state, payload);
        return payload;
    }

    static VaultSyncState::CheckedRevisions validatedAfresh(const VaultSyncState& state) {
        VaultSyncState::CheckedRevisions checked;
        state.validate(checked);
        return checked;
    }

    std::unique_ptr<VaultStore> unlockedStore(const VaultPayload& payload) {
        files.put(vaultPath, sealVault(password, payload, derivation.function()).bytes);
        std::unique_ptr<VaultStore> store = makeAuthStore();
        store->unlock(password);
        // The unlock finishes only in posted work, so the store is returned after runPosted.
        scheduler->runPosted();
        return store;
    }
};

TEST_F(VaultStoreSessionOpeningTest, TheUnlockedSessionStartsWithEveryRevisionOfItsStateValidated) {
    const VaultPayload payload = payloadWithHistory();
    std::unique_ptr<VaultStore> store = unlockedStore(payload);
    ASSERT_EQ(store->state(), VaultStore::State::unlocked);
    EXPECT_EQ(store->vault(), payload);

    const VaultSyncState::CheckedRevisions checked = VaultStoreTestAccess::sessionRevisions(*store);
    // The set is checked both by size and whole against a fresh validation of the same state, so
    // the session holds what a full validation produces.
    EXPECT_EQ(checked.size(), 3);
    EXPECT_EQ(checked, validatedAfresh(*payload.syncState));

    // The first edit adds only the revision it recorded.
    VaultEntry edited = store->rawEntryForEditing(store->vault().entries.first());
    edited.title = QStringLiteral("Bearbeitet");
    ASSERT_TRUE(store->upsert(edited));
    const VaultSyncState::CheckedRevisions after = VaultStoreTestAccess::sessionRevisions(*store);
    EXPECT_EQ(after.size(), 4);
    // Every item of a fresh validation of the edited state must be in the session's set with the
    // same value.
    for (const auto& [id, size] : validatedAfresh(*store->vault().syncState).asKeyValueRange())
        EXPECT_EQ(after.value(id), size) << id.toStdString();
}

TEST_F(VaultStoreSessionOpeningTest, ANewVaultOpensWithItsEmptyStateValidated) {
    std::unique_ptr<VaultStore> store = makeSetupStore();
    store->create(password);
    scheduler->runPosted();
    ASSERT_EQ(store->state(), VaultStore::State::unlocked);
    // A created vault has no revisions, so its set starts empty; after its first commit it must
    // match a fresh validation.
    EXPECT_TRUE(VaultStoreTestAccess::sessionRevisions(*store).isEmpty());
    ASSERT_TRUE(store->createFolder(QStringLiteral("Bank")));
    EXPECT_EQ(VaultStoreTestAccess::sessionRevisions(*store), validatedAfresh(*store->vault().syncState));
}

// Unlock never refused a state that fails validation, and still does not: the vault opens, and the first change
// fails with the validation's own error, the file untouched.
TEST_F(VaultStoreSessionOpeningTest, AStateThatFailsValidationOpensAndItsFirstChangeFailsAsBefore) {
    struct Case {
        const char* name;
        std::function<void(VaultSyncState&)> damage;
        VaultSyncError error;
    };
    const Case cases[] = {
        {"another schema", [](VaultSyncState& state) { state.schema = 2; }, VaultSyncError::limit()},
        {"a head filed under another key",
         [](VaultSyncState& state) {
             // The first entry's heads move under a new random key that no longer matches their
             // entry id.
             const auto heads = state.entries.take(state.entries.firstKey());
             state.entries.insert(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(), heads);
         },
         VaultSyncError::invalid()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VaultPayload payload = payloadWithHistory();
        c.damage(*payload.syncState);
        std::unique_ptr<VaultStore> store = unlockedStore(payload);
        // The file is read after opening so that the failed change can be shown to leave it byte
        // for byte as it was.
        const QByteArray file = *files.file(vaultPath);

        EXPECT_EQ(store->state(), VaultStore::State::unlocked);
        EXPECT_EQ(store->vault(), payload);
        EXPECT_FALSE(store->errorMessage());
        // A failed validation hands the session nothing, so the first change validates the whole
        // state again and fails.
        EXPECT_TRUE(VaultStoreTestAccess::sessionRevisions(*store).isEmpty());

        EXPECT_FALSE(store->createFolder(QStringLiteral("Bank")));
        EXPECT_EQ(store->errorMessage(), VaultStore::errorText(std::make_exception_ptr(c.error)));
        EXPECT_EQ(files.file(vaultPath), file);
        EXPECT_EQ(store->vault(), payload);
    }
}

TEST_F(VaultStoreSessionOpeningTest, ALockOrCancelWhileTheOpenedStateIsValidatedLeavesNothingBehind) {
    const VaultPayload payload = payloadWithHistory();
    files.put(vaultPath, sealVault(password, payload, derivation.function()).bytes);
    for (const bool lock : {true, false}) {
        SCOPED_TRACE(lock ? "lock" : "cancel");
        // A fresh gated executor per case holds the opening's background job, so the lock or
        // cancel lands while that job is out.
        executor = std::make_shared<GatedBackgroundExecutor>();
        std::unique_ptr<VaultStore> store = makeAuthStore();
        const QUuid session = store->sessionID();
        store->unlock(password);
        scheduler->runPosted();
        ASSERT_EQ(executor->heldCount(), 1); // the opening and its validation

        if (lock)
            store->lock();
        else
            store->cancelAuthentication();
        // The held job finishes only after the lock or cancel, and its result must not unlock the
        // store.
        executor->releaseAll();

        EXPECT_EQ(store->state(), VaultStore::State::locked);
        EXPECT_FALSE(store->hasDecryptedKey());
        EXPECT_EQ(store->vault(), VaultPayload());
        EXPECT_FALSE(store->errorMessage());
        EXPECT_FALSE(store->isAuthenticating());
        EXPECT_FALSE(VaultStoreTestAccess::holdsSessionChecks(*store));
        // A lock replaces the session id, but a cancel keeps it, so the comparison follows the
        // case.
        EXPECT_EQ(store->sessionID() == session, !lock);
        EXPECT_EQ(files.writes().size(), 0);
    }
}

} // namespace
} // namespace hortel::testing
