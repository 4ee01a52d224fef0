/*
 * Drives backup imports through a store that authenticates with a counted key derivation. A
 * request is first published with presentBackupImport for the current session, and importBackup
 * with the password then decides the outcome. A backup sealed under the same vault key merges into
 * conflict variants. One sealed under another key or password replaces the content, after a rescue
 * copy of the old file is written. An oversized plain backup is restored whole only into an empty
 * vault. Other tests check that failures, dismissed or replaced requests and an idle time-out
 * leave store and files as they were, and that changes wait while an import runs.
 */
#include "core/store/VaultStoreUnlockSupport.h"

#include "foundation/UuidText.h"
#include "support/ScriptedPanels.h"
#include "support/TaskOutcome.h"
#include "sync-model/VaultSyncError.h"

namespace hortel::testing {
namespace {

// Merge status; this, the lock reason and the whole-restore status below are compared verbatim
// with what the store reports.
const QString mergedStatus =
    QStringLiteral("Lokal zusammengeführt. Verschlüsselte Varianten zur Synchronisation vorgemerkt.");
const QString mergedReason = QStringLiteral(
    "Sicherung mit Master-Passwort geprüft und als erhaltene Varianten eingespielt. Zum Öffnen erneut entsperren.");
const QString restoredStatus = QStringLiteral("Lokal vollständig wiederhergestellt. Synchronisation wegen "
                                              "Größenbegrenzung pausiert; dieser Import veröffentlicht keine "
                                              "Journaldateien.");

// Every entry gets the same whole-second update time, so entries with one id differ only in the
// fields given here.
VaultEntry importedEntry(const QUuid& id, const QString& title, const QString& notes = {}) {
    VaultEntry value;
    value.id = id;
    value.title = title;
    value.notes = notes;
    value.updatedAt = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);
    return value;
}

// Seals a payload under a given vault key, as the vault's own files are sealed.
QByteArray sealWithKey(const QString& password, const VaultPayload& payload, const SymmetricKey& key,
                       const VaultStore::KeyDerivation& derive) {
    const QByteArray salt = randomData(32);
    const SymmetricKey master = derive(password, salt, 600000);
    // The vault key is wrapped under the password-derived master key, and the payload is encrypted
    // under the vault key.
    return VaultStore::prettyEncoded(VaultEnvelope(1, QString::fromLatin1(base64::encode(salt)), 600000,
                                                   encrypt(key.rawBytes(), master),
                                                   encrypt(json::compact(payload.toJson()), key)));
}

// What an import that stops must leave as it found.
struct Observed {
    VaultStore::State state;
    VaultPayload vault;
    QUuid session;
    std::optional<QString> error;
    std::optional<QString> lockMessage;
    QString syncStatus;
    // Id of the pending import request, or empty when none is pending.
    std::optional<QUuid> pending;
    std::optional<QByteArray> file;
    qsizetype rescueCopies;

    friend bool operator==(const Observed&, const Observed&) = default;
};

class VaultStoreImportTest : public AuthenticationFixture {
protected:
    // The backup and vault files live under this directory.
    void SetUp() override { files.addDirectory(QStringLiteral("/mem/home")); }

    // An outcome that never finishes fails the EXPECT and counts as a failed import through
    // value_or(false).
    bool import(VaultStore& store, const QString& withPassword, std::optional<QUuid> session = std::nullopt) {
        const auto outcome = observe(store.importBackup(backupPath, withPassword, session));
        EXPECT_TRUE(outcome->done);
        return outcome->value.value_or(false);
    }

    // Rescue copies are found by their file name prefix anywhere in the fake file system.
    QStringList rescueCopies() const { return files.paths().filter(QStringLiteral("Morvane-Hortel-Rettung-")); }

    const QString backupPath = QStringLiteral("/mem/home/backup.json");
    const QUuid bankID = QUuid::createUuid();
};

// The backup and the local file share the vault key, so the two titles for one id become two
// conflict variants. The old local file is kept as a rescue copy, and the store stays locked until
// the next unlock.
TEST_F(VaultStoreImportTest, ABackupOfTheSameVaultBecomesConflictVariantsAndImportsOnce) {
    const SymmetricKey key = SymmetricKey::random();
    VaultPayload exported;
    exported.entries.append(importedEntry(bankID, QStringLiteral("Bank")));
    VaultPayload edited;
    edited.entries.append(importedEntry(bankID, QStringLiteral("Bank neu")));
    files.put(backupPath, sealWithKey(password, exported, key, derivation.function()));
    const QByteArray local = sealWithKey(password, edited, key, derivation.function());
    files.put(vaultPath, local);

    const auto store = makeAuthStore();
    store->presentBackupImport(backupPath);
    ASSERT_TRUE(store->pendingImport());
    // The request's session is passed explicitly, as a prompt would pass it.
    EXPECT_TRUE(import(*store, password, store->pendingImport()->sessionID));
    EXPECT_EQ(store->state(), VaultStore::State::locked);
    EXPECT_EQ(store->syncStatus(), mergedStatus);
    EXPECT_EQ(store->lockMessage(), mergedReason);
    EXPECT_FALSE(store->errorMessage());
    EXPECT_FALSE(store->pendingImport());
    EXPECT_EQ(rescueCopies().size(), 1);
    EXPECT_EQ(files.file(rescueCopies().value(0)), local);

    // Unlock to look at the result.
    store->unlock(password);
    scheduler->runPosted();
    ASSERT_EQ(store->state(), VaultStore::State::unlocked);
    // The variants' numbers follow the revision ids; which value is first is not fixed.
    QStringList titles;
    QStringList suffixes;
    for (const VaultEntry& value : store->vault().entries) {
        const qsizetype suffix = value.title.indexOf(QStringLiteral(" (Konflikt – Variante "));
        ASSERT_GT(suffix, 0) << value.title.toStdString();
        titles << value.title.left(suffix);
        suffixes << value.title.mid(suffix);
    }
    titles.sort();
    suffixes.sort();
    EXPECT_EQ(titles, (QStringList{QStringLiteral("Bank"), QStringLiteral("Bank neu")}));
    EXPECT_EQ(suffixes, (QStringList{QStringLiteral(" (Konflikt – Variante 1/2)"),
                                     QStringLiteral(" (Konflikt – Variante 2/2)")}));
    const VaultPayload first = store->vault();
    ASSERT_TRUE(first.syncOutbox);
    EXPECT_EQ(first.syncOutbox->size(), 2) << "the backup as bootstrap file and one commit";

    // The same backup again records nothing and queues its bootstrap file once.
    store->presentBackupImport(backupPath);
    // This second import passes no session and still succeeds. Its sync state must equal the first
    // one's, and the bootstrap file must not be queued a second time.
    EXPECT_TRUE(import(*store, password));
    store->unlock(password);
    scheduler->runPosted();
    ASSERT_EQ(store->state(), VaultStore::State::unlocked);
    EXPECT_EQ(store->vault().syncState, first.syncState);
    ASSERT_TRUE(store->vault().syncOutbox);
    EXPECT_EQ(store->vault().syncOutbox->size(), 2);
    EXPECT_EQ(store->vault().syncOutbox->at(0), first.syncOutbox->at(0));
}

// The merge validates the whole local sync state, not only what the backup adds. A failure leaves
// the vault file as it was and writes no rescue copy.
TEST_F(VaultStoreImportTest, ALocalStateThatFailsValidationFailsTheMergeEvenWhenNothingIsNew) {
    const SymmetricKey key = SymmetricKey::random();
    VaultPayload exported;
    exported.entries.append(importedEntry(bankID, QStringLiteral("Bank")));
    // The local state holds the backup's value, and beside it a deletion head whose id is not its digest.
    VaultSyncState broken;
    // The backup's entry is taken in as legacy state first, so nothing in the backup is new.
    broken.ingestLegacy(exported.entries, {});
    auto deletion = SyncRevision<VaultEntry>::make(std::nullopt, legacyActor, 0, {});
    deletion.id = QString(64, u'0');
    broken.entries.insert(uuidText(QUuid::createUuid()), {deletion});
    VaultPayload localPayload;
    // Projection writes the broken sync state into the payload that is then sealed as the local
    // file.
    VaultStore::project(broken, localPayload);
    files.put(backupPath, sealWithKey(password, exported, key, derivation.function()));
    const QByteArray local = sealWithKey(password, localPayload, key, derivation.function());
    files.put(vaultPath, local);

    const auto store = makeAuthStore();
    store->presentBackupImport(backupPath);
    EXPECT_FALSE(import(*store, password));
    EXPECT_EQ(store->errorMessage(), VaultSyncError::invalid().message());
    EXPECT_EQ(files.file(vaultPath), local);
    EXPECT_TRUE(rescueCopies().isEmpty());
}

// The local file is sealed with another password and vault, so no merge is possible. The backup's
// content replaces the local content, and the old file survives as a rescue copy.
TEST_F(VaultStoreImportTest, ABackupOfAnotherVaultOrPasswordReplacesTheLocalContent) {
    VaultPayload backup;
    backup.entries.append(importedEntry(bankID, QStringLiteral("Bank")));
    files.put(backupPath, sealVault(password, backup, derivation.function()).bytes);
    VaultPayload other;
    other.entries.append(importedEntry(QUuid::createUuid(), QStringLiteral("Alt")));
    const QByteArray local = sealVault(QStringLiteral("anderes"), other, derivation.function()).bytes;
    files.put(vaultPath, local);

    const auto store = makeAuthStore();
    store->presentBackupImport(backupPath);
    EXPECT_TRUE(import(*store, password));
    EXPECT_EQ(store->lockMessage(), mergedReason);
    EXPECT_EQ(files.file(rescueCopies().value(0)), local) << "the old file survives byte for byte";

    store->unlock(password);
    scheduler->runPosted();
    ASSERT_EQ(store->state(), VaultStore::State::unlocked);
    ASSERT_EQ(store->vault().entries.size(), 1);
    EXPECT_EQ(store->vault().entries[0].title, QStringLiteral("Bank"));
}

// Each failure leaves the vault file as it was and writes no rescue copy; a wrong password also
// keeps the request pending.
TEST_F(VaultStoreImportTest, FailuresKeepTheVaultFileAndTheRequest) {
    const SealedVault local = sealVault(password, payloadWithFolder(QStringLiteral("A")), derivation.function());
    files.put(vaultPath, local.bytes);
    files.put(backupPath, sealVault(password, payloadWithFolder(QStringLiteral("B")), derivation.function()).bytes);
    {
        SCOPED_TRACE("wrong password");
        const auto store = makeAuthStore();
        store->presentBackupImport(backupPath);
        EXPECT_FALSE(import(*store, QStringLiteral("falsch")));
        EXPECT_EQ(store->errorMessage(), HortelError::invalidPassword().message());
        EXPECT_TRUE(store->pendingImport());
    }
    {
        SCOPED_TRACE("not a backup");
        // Valid JSON that is not a backup fails at the authentication step named in the message.
        files.put(QStringLiteral("/mem/home/other.json"), QByteArrayLiteral("{\"a\":1}"));
        const auto store = makeAuthStore();
        store->presentBackupImport(QStringLiteral("/mem/home/other.json"));
        const auto outcome = observe(store->importBackup(QStringLiteral("/mem/home/other.json"), password));
        EXPECT_EQ(outcome->value, false);
        ASSERT_TRUE(store->errorMessage());
        EXPECT_TRUE(store->errorMessage()->contains(QStringLiteral("Import: Inhalt authentifizieren")));
    }
    {
        // Kept, the date would be written back as year 10000 by the next save, and the vault would not open.
        SCOPED_TRACE("an export date past year 9999 in UTC");
        QJsonObject edited = json::parseObject(*files.file(backupPath));
        // At -01:00 this is 10000-01-01T00:30 in UTC, half an hour past the end of year 9999.
        edited.insert(QStringLiteral("exportedAt"), QStringLiteral("9999-12-31T23:30:00-01:00"));
        const QString late = QStringLiteral("/mem/home/late.json");
        files.put(late, json::pretty(edited));
        const auto store = makeAuthStore();
        store->presentBackupImport(late);
        EXPECT_EQ(observe(store->importBackup(late, password))->value, false);
        ASSERT_TRUE(store->errorMessage());
        EXPECT_TRUE(store->errorMessage()->contains(HortelError::invalidBackup().message()))
            << store->errorMessage()->toStdString();
        EXPECT_EQ(files.file(vaultPath), local.bytes);
    }
    {
        SCOPED_TRACE("unlocked, the vault file rewritten by another process");
        const auto store = makeAuthStore();
        // The session is opened with the file's bytes at this moment. The file is then replaced,
        // so the import finds the vault changed underneath it and refuses.
        VaultStoreTestAccess::openSession(*store, VaultPayload(), local.bytes);
        store->presentBackupImport(backupPath);
        files.put(vaultPath, sampleEnvelopeBytes());
        EXPECT_FALSE(import(*store, password));
        EXPECT_EQ(store->errorMessage(), HortelError::changedVault().message());
    }
    EXPECT_TRUE(rescueCopies().isEmpty()) << "nothing was written";
}

// After the idle limit, checkSessionTimeout drops the pending request, and an import for its old
// session then fails without an error message.
TEST_F(VaultStoreImportTest, AnIdleTimeOutWhileThePromptIsOpenEndsTheRequestQuietly) {
    files.put(backupPath, sealVault(password, VaultPayload(), derivation.function()).bytes);
    files.put(vaultPath, sampleEnvelopeBytes());
    const auto store = makeAuthStore();
    store->presentBackupImport(backupPath);
    const QUuid session = store->pendingImport()->sessionID;
    clock->advance(VaultStore::idleLimitSeconds);
    store->checkSessionTimeout();
    EXPECT_FALSE(store->pendingImport());
    EXPECT_FALSE(import(*store, password, session));
    EXPECT_FALSE(store->errorMessage());
}

// A request is published only when a vault exists and the given session, if any, is the current
// one. Publishing from the locked state starts a new session, which the request then carries.
TEST_F(VaultStoreImportTest, RequestsArePublishedOnlyForTheCurrentVaultSession) {
    const auto store = makeAuthStore();
    VaultStoreTestAccess::setState(*store, VaultStore::State::setup);
    store->presentBackupImport(backupPath);
    EXPECT_FALSE(store->pendingImport()) << "no vault yet";

    VaultStoreTestAccess::setState(*store, VaultStore::State::locked);
    store->presentBackupImport(backupPath, QUuid::createUuid());
    EXPECT_FALSE(store->pendingImport()) << "another session";

    const QUuid before = store->sessionID();
    store->presentBackupImport(backupPath, before);
    ASSERT_TRUE(store->pendingImport());
    EXPECT_NE(store->sessionID(), before) << "a locked store begins a session for the import";
    EXPECT_EQ(store->pendingImport()->sessionID, store->sessionID());
}

// 4,500,000 characters of notes push the backup past the sync limits, so it cannot be merged. With
// no local vault file it is written out byte for byte; a vault with content refuses with the limit
// error.
TEST_F(VaultStoreImportTest, APlainBackupOverTheLimitsIsRestoredWholeOnlyIntoAnEmptyVault) {
    VaultPayload large;
    large.entries.append(importedEntry(bankID, QStringLiteral("Groß"), QString(4500000, QLatin1Char('x'))));
    const QByteArray backup = sealVault(password, large, derivation.function()).bytes;
    files.put(backupPath, backup);
    {
        SCOPED_TRACE("no local vault");
        const auto store = makeAuthStore();
        store->presentBackupImport(backupPath);
        EXPECT_TRUE(import(*store, password));
        EXPECT_EQ(store->syncStatus(), restoredStatus);
        EXPECT_EQ(files.file(vaultPath), backup) << "the backup's exact bytes";
    }
    {
        SCOPED_TRACE("a vault with content");
        // Written before the store is built, so this block sees a local vault with content instead
        // of the backup restored by the block above.
        const QByteArray local =
            sealVault(password, payloadWithFolder(QStringLiteral("A")), derivation.function()).bytes;
        files.put(vaultPath, local);
        const auto store = makeAuthStore();
        store->presentBackupImport(backupPath);
        EXPECT_FALSE(import(*store, password));
        EXPECT_EQ(store->errorMessage(), VaultSyncError::limit().message());
        EXPECT_EQ(files.file(vaultPath), local);
    }
}

// importBackup needs a pending request for the same path; without one it returns false, with no
// key derived and no error.
TEST_F(VaultStoreImportTest, AnImportRunsOnlyForThePendingRequestOfItsFile) {
    files.put(backupPath, sealVault(password, payloadWithFolder(QStringLiteral("B")), derivation.function()).bytes);
    const QByteArray local = sealVault(password, payloadWithFolder(QStringLiteral("A")), derivation.function()).bytes;
    files.put(vaultPath, local);
    const int derivations = derivation.calls();
    const auto store = makeAuthStore();
    EXPECT_FALSE(import(*store, password)) << "nothing was asked for";
    store->presentBackupImport(QStringLiteral("/mem/home/other.json"));
    EXPECT_FALSE(import(*store, password, store->pendingImport()->sessionID)) << "another file is pending";
    // The derivation count is unchanged, so both rejections come before the password is checked.
    EXPECT_EQ(derivation.calls(), derivations);
    EXPECT_FALSE(store->errorMessage());

    // The prompt of another request closes: this one stays.
    const QUuid pending = store->pendingImport()->id;
    store->dismissBackupImport(QUuid::createUuid());
    ASSERT_TRUE(store->pendingImport());
    EXPECT_EQ(store->pendingImport()->id, pending);
    store->dismissBackupImport(pending);
    EXPECT_FALSE(store->pendingImport());
    EXPECT_EQ(store->state(), VaultStore::State::locked);
    EXPECT_EQ(files.file(vaultPath), local);
    EXPECT_TRUE(rescueCopies().isEmpty());
}

// A gated executor holds each key derivation until it is released, so the request can be
// dismissed, replaced or met with changes while the import waits. After dismissal or replacement
// the import finishes false, with the store, the file and the derivation count as they were.
// Changes are refused while it runs, and the import then completes.
TEST_F(VaultStoreImportTest, ARequestDismissedOrReplacedDuringADerivationStoresNothingAndChangesWait) {
    executor = std::make_shared<GatedBackgroundExecutor>();
    const SymmetricKey key = SymmetricKey::random();
    // The local vault holds a conflict, so that a resolution can be tried as well.
    const QUuid origin = QUuid::createUuid();
    VaultSyncState state;
    // Two writes to the same id, each with a fresh UUID, leave two heads, which the projection
    // shows as a conflict.
    state.setEntry(origin, importedEntry(origin, QStringLiteral("A")), {}, QUuid::createUuid(), 1);
    state.setEntry(origin, importedEntry(origin, QStringLiteral("B")), {}, QUuid::createUuid(), 1);
    VaultPayload localPayload;
    VaultStore::project(state, localPayload);
    const QByteArray local = sealWithKey(password, localPayload, key, derivation.function());
    VaultPayload exported;
    exported.entries.append(importedEntry(bankID, QStringLiteral("Bank")));
    files.put(backupPath, sealWithKey(password, exported, key, derivation.function()));
    const QString otherPath = QStringLiteral("/mem/home/other.json");
    // A second file with the same content serves as the replacing request.
    files.put(otherPath, sealWithKey(password, exported, key, derivation.function()));

    // Snapshot of everything an interrupted import must leave alone, including the vault file
    // bytes and the number of rescue copies.
    const auto observed = [&](const VaultStore& store) {
        return Observed{store.state(),
                        store.vault(),
                        store.sessionID(),
                        store.errorMessage(),
                        store.lockMessage(),
                        store.syncStatus(),
                        store.pendingImport() ? std::optional(store.pendingImport()->id) : std::nullopt,
                        files.file(vaultPath),
                        rescueCopies().size()};
    };

    enum class Derivation {
        // An open vault: only the backup's key is derived.
        backupOfOpenVault,
        // A locked vault: the backup's key, then the local file's with the same password for the merge.
        backupOfLockedVault,
        localOfLockedVault,
    };
    enum class Interference { dismiss, replace, change };
    const struct {
        const char* name;
        Derivation derivation;
        Interference interference;
    } cases[] = {
        {"open vault, dismissed", Derivation::backupOfOpenVault, Interference::dismiss},
        {"open vault, replaced", Derivation::backupOfOpenVault, Interference::replace},
        {"open vault, changes", Derivation::backupOfOpenVault, Interference::change},
        {"locked vault, first derivation, dismissed", Derivation::backupOfLockedVault, Interference::dismiss},
        {"locked vault, first derivation, replaced", Derivation::backupOfLockedVault, Interference::replace},
        {"locked vault, first derivation, changes", Derivation::backupOfLockedVault, Interference::change},
        {"locked vault, second derivation, dismissed", Derivation::localOfLockedVault, Interference::dismiss},
        {"locked vault, second derivation, replaced", Derivation::localOfLockedVault, Interference::replace},
        {"locked vault, second derivation, changes", Derivation::localOfLockedVault, Interference::change},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The change cases rewrite the vault file, so each case starts from the same local bytes.
        files.put(vaultPath, local);
        const auto store = makeAuthStore();
        if (c.derivation == Derivation::backupOfOpenVault)
            VaultStoreTestAccess::openSession(*store, key, localPayload, local);
        store->presentBackupImport(backupPath);
        ASSERT_TRUE(store->pendingImport());
        // Derivations are counted from here, so the check after release covers this import alone.
        const int calls = executor->calls();
        const auto outcome = observe(store->importBackup(backupPath, password, store->pendingImport()->sessionID));
        // Exactly one derivation waits at the gate when the interference happens.
        ASSERT_EQ(executor->heldCount(), 1);
        if (c.derivation == Derivation::localOfLockedVault) {
            // Releasing the backup's derivation lets the import reach the local file's derivation,
            // which then holds.
            executor->releaseNext();
            ASSERT_EQ(executor->heldCount(), 1) << "the local file's derivation";
        }

        switch (c.interference) {
        case Interference::dismiss:
            store->dismissBackupImport(store->pendingImport()->id);
            break;
        case Interference::replace:
            // Publishing a request for another file replaces the running one.
            store->presentBackupImport(otherPath);
            break;
        case Interference::change: {
            const Observed before = observed(*store);
            VaultEntry edited = importedEntry(origin, QStringLiteral("A2"));
            EXPECT_FALSE(store->upsert(edited));
            EXPECT_FALSE(store->deleteEntry(edited));
            EXPECT_FALSE(store->createFolder(QStringLiteral("Neu")));
            // save is called as well; the snapshot comparison below shows it changed nothing.
            store->save();
            // A conflict resolution is tried only when the store shows entries to pick a variant
            // from.
            if (!store->vault().entries.isEmpty()) {
                const auto variant = store->shownEntryVariant(store->vault().entries[0]);
                ASSERT_TRUE(variant);
                EXPECT_FALSE(store->resolveEntryConflict(*variant));
            }
            EXPECT_EQ(observed(*store), before) << "every change waits for the import";
            break;
        }
        }
        // Taken after the interference, so the comparison after release shows that the import's
        // end changed nothing further.
        const Observed interfered = observed(*store);
        executor->releaseAll();
        ASSERT_TRUE(outcome->done);
        // Changes only wait, so the import runs to its end and rewrites the vault file.
        if (c.interference == Interference::change) {
            EXPECT_EQ(outcome->value, true) << store->errorMessage().value_or(QString()).toStdString();
            EXPECT_EQ(store->lockMessage(), mergedReason);
            EXPECT_NE(files.file(vaultPath), local);
            continue;
        }
        EXPECT_EQ(outcome->value, false);
        EXPECT_EQ(observed(*store), interfered);
        EXPECT_EQ(files.file(vaultPath), local);
        // In the second-derivation cases both derivations had started before the interference; in
        // the others only the first one had.
        EXPECT_EQ(executor->calls() - calls, c.derivation == Derivation::localOfLockedVault ? 2 : 1)
            << "no further key is derived";
        // The store works on: changes go through again once the request is no longer running.
        if (c.derivation == Derivation::backupOfOpenVault) {
            EXPECT_TRUE(store->createFolder(QStringLiteral("Neu")));
        }
    }
}

} // namespace
} // namespace hortel::testing
