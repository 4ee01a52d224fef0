#include "store/VaultStore.h"

#include "store/VaultStoreRevisions.h"

namespace hortel {

namespace {

// The plain case-insensitive comparison: folder names differing only in letter case are the same name.
bool sameName(const QString& a, const QString& b) {
    return QString::compare(a, b, Qt::CaseInsensitive) == 0;
}

bool nameTaken(const QList<Folder>& folders, const QString& name, const std::optional<QUuid>& except) {
    return std::any_of(folders.cbegin(), folders.cend(),
                       [&](const Folder& folder) { return folder.id != except && sameName(folder.name, name); });
}

// Where an entry without a folder goes by its kind; logins stay without one.
std::optional<QString> defaultFolderName(EntryKind kind) {
    switch (kind) {
    case EntryKind::login:
        return std::nullopt;
    case EntryKind::secret:
        return QStringLiteral("Schlüssel & Signaturen");
    case EntryKind::bankAccount:
        return QStringLiteral("Bankkonten");
    }
    return std::nullopt;
}

// Records one change and commits the candidate. The change gets the revision state to record in, or nothing
// for an older vault too large for one, where it edits the candidate's lists; it returns whether it recorded,
// so that the candidate is prepared from the state. Errors while recording become errorMessage unprefixed.
template <typename Change> bool commitChange(VaultStore& store, VaultPayload& candidate, Change&& change) {
    try {
        std::optional<VaultSyncState> state = store.stateForMutation();
        if (change(state ? &*state : nullptr))
            store.prepareCandidate(candidate, *state);
    } catch (...) {
        store.setErrorMessage(VaultStore::errorText(std::current_exception()));
        return false;
    }
    return store.finishMutation(candidate);
}

// Deletes a listed item: a deletion over the variant shown under the id, or off the plain list.
template <typename T> bool deleteItem(VaultStore& store, QList<T> VaultPayload::*list, const QUuid& id) {
    VaultPayload candidate = store.vault();
    return commitChange(store, candidate, [&](VaultSyncState* state) {
        if (state) {
            const SyncProjection projection = state->projection();
            const auto& references = storerevisions::Kind<T>::references(projection);
            if (const auto ref = references.constFind(id); ref != references.cend()) {
                const std::uint64_t counter = store.nextSyncCounter();
                storerevisions::Kind<T>::record(*state, ref->origin, std::nullopt, {ref->revision}, store.syncActor(),
                                                counter, store.checkedRevisions());
                return true;
            }
        }
        (candidate.*list).removeIf([&](const T& item) { return item.id == id; });
        return false;
    });
}

} // namespace

bool VaultStore::createFolder(const QString& name) {
    if (!requireUnlocked() || localCommitInProgress_ || importInProgress())
        return false;
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty() || nameTaken(vault_.folders, trimmed, std::nullopt))
        return false;
    const Folder folder{.id = QUuid::createUuid(), .name = trimmed};
    VaultPayload candidate = vault_;
    return commitChange(*this, candidate, [&](VaultSyncState* state) {
        if (!state) {
            candidate.folders.append(folder);
            return false;
        }
        state->setFolder(folder.id, folder, {}, syncActor_, nextSyncCounter(), checkedRevisions());
        return true;
    });
}

bool VaultStore::renameFolder(const QUuid& id, const QString& name) {
    if (!requireUnlocked() || localCommitInProgress_ || importInProgress())
        return false;
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty() || nameTaken(vault_.folders, trimmed, id))
        return false;
    const auto listed =
        std::find_if(vault_.folders.cbegin(), vault_.folders.cend(), [&](const Folder& f) { return f.id == id; });
    if (listed == vault_.folders.cend())
        return false;
    const Folder shown = *listed;
    VaultPayload candidate = vault_;
    return commitChange(*this, candidate, [&](VaultSyncState* state) {
        if (state) {
            const SyncProjection projection = state->projection();
            if (const auto ref = projection.folderReferences.constFind(id); ref != projection.folderReferences.cend()) {
                Folder renamed = rawFolderForEditing(shown);
                renamed.id = ref->origin;
                renamed.name = trimmed;
                state->setFolder(ref->origin, renamed, {ref->revision}, syncActor_, nextSyncCounter(),
                                 checkedRevisions());
                return true;
            }
        }
        for (Folder& folder : candidate.folders) {
            if (folder.id == id) {
                folder.name = trimmed;
                break;
            }
        }
        return false;
    });
}

bool VaultStore::deleteFolder(const QUuid& id) {
    if (!requireUnlocked() || localCommitInProgress_ || importInProgress())
        return false;
    // Entries keep their folder id: they show as without folder until the folder comes back.
    return deleteItem(*this, &VaultPayload::folders, id);
}

bool VaultStore::upsert(const VaultEntry& entry) {
    if (!requireUnlocked() || localCommitInProgress_ || importInProgress())
        return false;
    VaultPayload candidate = vault_;
    VaultEntry stamped = entry;
    stamped.updatedAt = clock_->now();
    return commitChange(*this, candidate, [&](VaultSyncState* state) {
        std::optional<SyncProjection> projection;
        if (state)
            projection = state->projection();

        // An entry saved into a conflict variant of a folder is filed under the folder's logical id.
        if (stamped.folderID && projection)
            stamped.folderID = storerevisions::logicalFolder(*projection, *stamped.folderID);

        const std::optional<QString> defaultName = defaultFolderName(stamped.kind);
        if (!stamped.folderID && defaultName) {
            const auto found =
                std::find_if(candidate.folders.cbegin(), candidate.folders.cend(), [&](const Folder& folder) {
                    const QString stored =
                        state ? storerevisions::rawValue(*state, *projection, folder).name : folder.name;
                    return sameName(stored, *defaultName);
                });
            if (found != candidate.folders.cend()) {
                stamped.folderID = projection ? storerevisions::logicalFolder(*projection, found->id) : found->id;
            } else {
                const Folder folder{.id = QUuid::createUuid(), .name = *defaultName};
                candidate.folders.append(folder);
                stamped.folderID = folder.id;
                if (state)
                    state->setFolder(folder.id, folder, {}, syncActor_, nextSyncCounter(), checkedRevisions());
            }
        }

        if (!state) {
            const auto existing = std::find_if(candidate.entries.begin(), candidate.entries.end(),
                                               [&](const VaultEntry& e) { return e.id == stamped.id; });
            if (existing != candidate.entries.end())
                *existing = stamped;
            else
                candidate.entries.append(stamped);
            return false;
        }
        QSet<QString> observing;
        if (const auto ref = projection->entryReferences.constFind(entry.id);
            ref != projection->entryReferences.cend()) {
            stamped.id = ref->origin;
            observing.insert(ref->revision);
        }
        state->setEntry(stamped.id, stamped, observing, syncActor_, nextSyncCounter(), checkedRevisions());
        return true;
    });
}

bool VaultStore::deleteEntry(const VaultEntry& entry) {
    if (!requireUnlocked() || localCommitInProgress_ || importInProgress())
        return false;
    return deleteItem(*this, &VaultPayload::entries, entry.id);
}

void VaultStore::save() {
    // A running import compares the vault file with the one it read; a rewrite would fail it as changed.
    if (requireUnlocked() && !importInProgress())
        finishMutation(VaultPayload(vault_));
}

} // namespace hortel
