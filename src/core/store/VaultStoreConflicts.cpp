/*
 * Answers the interface's questions about sync conflicts on entries and folders, and carries out
 * the user's choice among competing revisions. A shown item is mapped through the sync state's
 * projection to an origin and a revision. The origin names a register, and the register's heads
 * are the competing revisions. shownVariant captures the origin, revision and head set at display
 * time. resolveConflict checks that this snapshot still matches, records a new revision over every
 * head on a copy of the sync state, and then passes the candidate payload to prepareCandidate and
 * finishMutation. beginEditing and endEditing keep a token set: opening an edit cancels a running
 * synchronisation, and closing the last one requests a new one.
 */
#include "store/VaultStore.h"

#include "store/VaultStoreRevisions.h"

#include <algorithm>

namespace hortel {

using storerevisions::Kind;

namespace {

// The register behind a shown item: nothing without a revision state or a reference.
template <typename T> const VaultSyncState::Heads<T>* shownRegister(const VaultPayload& vault, const QUuid& id) {
    // Without a sync state there are no registers, so no item counts as conflicting.
    if (!vault.syncState)
        return nullptr;
    const SyncProjection projection = vault.syncState->projection();
    // The projection maps the shown id to the origin of its register, and registers are keyed by
    // the origin's text form, not by the shown id.
    const auto ref = Kind<T>::references(projection).constFind(id);
    if (ref == Kind<T>::references(projection).cend())
        return nullptr;
    const auto& registers = Kind<T>::registers(*vault.syncState);
    const auto it = registers.constFind(uuidText(ref->origin));
    return it == registers.cend() ? nullptr : &*it;
}

template <typename T> bool hasConflict(const VaultPayload& vault, const QUuid& id) {
    const auto* heads = shownRegister<T>(vault, id);
    // More than one head means concurrent revisions that are still unmerged; a single head or a
    // missing register is no conflict.
    return heads && heads->size() > 1;
}

template <typename T> bool hasDeletionConflict(const VaultPayload& vault, const QUuid& id) {
    const auto* heads = shownRegister<T>(vault, id);
    // A head without a value is a deletion, so this is true when at least one competing side
    // deleted the item.
    return heads && std::any_of(heads->cbegin(), heads->cend(), [](const auto& head) { return !head.value; });
}

template <typename T> T rawForEditing(const VaultPayload& vault, const T& shown) {
    if (!vault.syncState)
        return shown;
    // rawValue resolves the shown item through the projection to the value stored in the sync
    // state; without sync state the shown item is returned as it is.
    return storerevisions::rawValue(*vault.syncState, vault.syncState->projection(), shown);
}

// The set of head revision ids is what resolveConflict compares with the set captured when the
// item was shown.
template <typename T> QSet<QString> headIDs(const VaultSyncState::Heads<T>& heads) {
    QSet<QString> ids;
    for (const SyncRevision<T>& head : heads)
        ids.insert(head.id);
    return ids;
}

template <typename T> const QList<T>& listed(const VaultPayload& vault);
template <> const QList<VaultEntry>& listed(const VaultPayload& vault) {
    return vault.entries;
}
template <> const QList<Folder>& listed(const VaultPayload& vault) {
    return vault.folders;
}

template <typename T> std::optional<VaultStore::ShownVariant> shownVariant(const VaultPayload& vault, const T& shown) {
    const QList<T>& items = listed<T>(vault);
    // The shown value must still equal an item in the current list, so a changed or removed item
    // yields no variant and cannot be resolved from a stale copy.
    if (!vault.syncState || std::find(items.cbegin(), items.cend(), shown) == items.cend())
        return std::nullopt;
    const SyncProjection projection = vault.syncState->projection();
    const auto ref = Kind<T>::references(projection).constFind(shown.id);
    if (ref == Kind<T>::references(projection).cend())
        return std::nullopt;
    // value() yields an empty head set when the register is missing; resolveConflict would then
    // find the snapshot stale.
    return VaultStore::ShownVariant{ref->origin, ref->revision,
                                    headIDs<T>(Kind<T>::registers(*vault.syncState).value(uuidText(ref->origin)))};
}

// Records over every head of the shown variant's register; see resolveEntryConflict.
template <typename T>
bool resolveConflict(VaultStore& store, const VaultStore::ShownVariant& shown, bool keepBoth, bool deleting) {
    if (!store.requireUnlocked() || !store.vault().syncState)
        return false;
    // The resolution works on a copy of the sync state, so any failure before finishMutation
    // leaves the store's own state untouched.
    VaultSyncState state = *store.vault().syncState;
    const VaultSyncState::Heads<T> heads = Kind<T>::registers(state).value(uuidText(shown.origin));
    // A synchronisation brought or replaced a head since the item was shown: choosing now would keep or bury a
    // value the user never saw.
    if (headIDs<T>(heads) != shown.heads || !shown.heads.contains(shown.revision)) {
        store.setErrorMessage(VaultSyncError::stale().message());
        return false;
    }
    const SyncRevision<T>* chosenHead = storerevisions::referencedHead<T>(state, {shown.origin, shown.revision});
    // Choosing a deletion head, or a revision that cannot be found, fails without setting an error
    // message.
    if (!chosenHead || !chosenHead->value)
        return false;
    const T chosen = *chosenHead->value;

    VaultPayload candidate = store.vault();
    try {
        // With keepBoth, every other head that holds a value is recorded again under a fresh id
        // with no predecessors, as a separate item. For example, with heads A (chosen), B and C (a
        // deletion), B becomes a new item, C is skipped, and A stays at the origin.
        if (keepBoth) {
            for (const SyncRevision<T>& head : heads) {
                if (head.id == shown.revision || !head.value)
                    continue;
                T separated = *head.value;
                separated.id = QUuid::createUuid();
                const std::uint64_t counter = store.nextSyncCounter();
                Kind<T>::record(state, separated.id, separated, {}, store.syncActor(), counter,
                                store.checkedRevisions());
            }
        }
        const std::uint64_t counter = store.nextSyncCounter();
        // Listing all shown heads as predecessors makes this revision supersede every competing
        // one, so the register ends with one head: the chosen value, or a deletion when deleting
        // is set.
        Kind<T>::record(state, shown.origin, deleting ? std::nullopt : std::optional<T>(chosen), shown.heads,
                        store.syncActor(), counter, store.checkedRevisions());
        store.prepareCandidate(candidate, state);
    } catch (...) {
        store.setErrorMessage(VaultStore::errorText(std::current_exception()));
        return false;
    }
    return store.finishMutation(candidate);
}

} // namespace

QUuid VaultStore::beginEditing() {
    const QUuid token = QUuid::createUuid();
    // Each edit gets its own token, so overlapping edits are counted separately.
    editTokens_.insert(token);
    // An edit starting mid-run stops the in-flight synchronisation at its next check.
    if (syncCancellation_)
        syncCancellation_->cancel(SyncCancellationReason::session);
    return token;
}

void VaultStore::endEditing(const QUuid& token) {
    editTokens_.remove(token);
    // A synchronisation is requested only once no edit remains open.
    if (editTokens_.isEmpty())
        requestSynchronization(true);
}

VaultEntry VaultStore::rawEntryForEditing(const VaultEntry& entry) const {
    return rawForEditing(vault_, entry);
}

Folder VaultStore::rawFolderForEditing(const Folder& folder) const {
    return rawForEditing(vault_, folder);
}

bool VaultStore::entryHasConflict(const QUuid& id) const {
    return hasConflict<VaultEntry>(vault_, id);
}

bool VaultStore::entryHasDeletionConflict(const QUuid& id) const {
    return hasDeletionConflict<VaultEntry>(vault_, id);
}

bool VaultStore::folderHasConflict(const QUuid& id) const {
    return hasConflict<Folder>(vault_, id);
}

bool VaultStore::folderHasDeletionConflict(const QUuid& id) const {
    return hasDeletionConflict<Folder>(vault_, id);
}

std::optional<VaultStore::ShownVariant> VaultStore::shownEntryVariant(const VaultEntry& entry) const {
    return shownVariant(vault_, entry);
}

std::optional<VaultStore::ShownVariant> VaultStore::shownFolderVariant(const Folder& folder) const {
    return shownVariant(vault_, folder);
}

bool VaultStore::resolveEntryConflict(const ShownVariant& shown, bool keepBoth, bool deleting) {
    // No resolution is attempted while an import is running.
    return !importInProgress() && resolveConflict<VaultEntry>(*this, shown, keepBoth, deleting);
}

bool VaultStore::resolveFolderConflict(const ShownVariant& shown, bool keepBoth, bool deleting) {
    return !importInProgress() && resolveConflict<Folder>(*this, shown, keepBoth, deleting);
}

} // namespace hortel
