#pragma once

#include "sync-model/SyncRevision.h"
#include "sync-model/VaultSyncError.h"

#include <QHash>
#include <QList>
#include <QSet>

#include <algorithm>

namespace hortel::detail {

// The heads of one register after taking both lists together: every revision that another one lists as an
// ancestor drops out, the rest is sorted by id. Linear in the revisions and their ancestors.
template <typename T>
QList<SyncRevision<T>> joined(const QList<SyncRevision<T>>& existing, const QList<SyncRevision<T>>& incoming) {
    QHash<QString, const SyncRevision<T>*> byId;
    QList<const SyncRevision<T>*> stored;
    byId.reserve(existing.size() + incoming.size());
    for (const auto* list : {&existing, &incoming}) {
        for (const SyncRevision<T>& revision : *list) {
            const auto it = byId.constFind(revision.id);
            if (it == byId.constEnd()) {
                byId.insert(revision.id, &revision);
                stored.append(&revision);
            } else if (!(**it == revision)) {
                throw VaultSyncError::immutableConflict();
            }
        }
    }
    QSet<QString> superseded;
    for (const SyncRevision<T>* revision : stored) {
        for (const QString& ancestor : revision->ancestors)
            superseded.insert(ancestor);
    }
    QList<SyncRevision<T>> heads;
    for (const SyncRevision<T>* revision : stored) {
        if (!superseded.contains(revision->id))
            heads.append(*revision);
    }
    if (heads.isEmpty())
        throw VaultSyncError::invalid();
    std::sort(heads.begin(), heads.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
    return heads;
}

// Whether two lists of heads hold the same ids in the same order. In states that passed validation, equal ids
// stand for equal revisions: an id is the digest of the rest.
template <typename T> bool sameHeadIds(const QList<SyncRevision<T>>& a, const QList<SyncRevision<T>>& b) {
    return std::equal(a.cbegin(), a.cend(), b.cbegin(), b.cend(),
                      [](const SyncRevision<T>& x, const SyncRevision<T>& y) { return x.id == y.id; });
}

} // namespace hortel::detail
