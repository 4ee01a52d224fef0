/*
 * Turns the revision state's registers into the flat folder and entry lists the user sees. Every
 * live head of a register becomes one shown item, and a map entry is recorded that leads from the
 * shown id back to the register and revision. Folders are then sorted by name; entries keep the
 * order in which their registers are visited.
 */
#include "sync-model/SyncProjection.h"

#include "foundation/UuidText.h"
#include "sync-model/SyncCoding.h"
#include "sync-model/VaultSyncState.h"

#include <QCollator>
#include <QLocale>
#include <QVarLengthArray>

#include <algorithm>

namespace hortel {
namespace {

template <typename T>
void project(const VaultSyncState::Registers<T>& registers, QString T::*label, QList<T>& items,
             QHash<QUuid, SyncReference>& references, int& conflictCount) {
    // Growing a list of large records copies them all each time; most registers show one item.
    items.reserve(items.size() + registers.size());
    references.reserve(references.size() + registers.size());
    for (auto it = registers.cbegin(); it != registers.cend(); ++it) {
        // A register whose key does not parse as UUID text is skipped entirely.
        const auto origin = parseUuidText(it.key());
        if (!origin)
            continue;
        const auto& heads = it.value();
        const qsizetype n = heads.size();
        // Heads without a value are deletions and produce no shown item.
        QVarLengthArray<const SyncRevision<T>*, 4> live;
        for (const auto& head : heads) {
            if (head.value)
                live.append(&head);
        }
        // Sorting by revision id gives every store the same variant order. The first variant keeps
        // the register's own id, and later ones get an alias derived from the origin and revision
        // id.
        std::stable_sort(live.begin(), live.end(), [](const auto* a, const auto* b) { return a->id < b->id; });
        // Counted by the number of heads, deletions included, so a register with one live head and
        // one deletion still counts as a conflict.
        if (n > 1)
            ++conflictCount;
        for (qsizetype i = 0; i < live.size(); ++i) {
            T item = *live[i]->value;
            item.id = i == 0 ? *origin : SyncCoding::alias(*origin, live[i]->id);
            // With two live heads, the names get " (Konflikt – Variante 1/2)" and " (Konflikt –
            // Variante 2/2)" appended.
            if (n > 1)
                item.*label += QStringLiteral(" (Konflikt – Variante %1/%2)").arg(i + 1).arg(n);
            references.insert(item.id, SyncReference{*origin, live[i]->id});
            items.append(std::move(item));
        }
    }
}

} // namespace

SyncProjection VaultSyncState::projection() const {
    SyncProjection result;
    project(folders, &Folder::name, result.folders, result.folderReferences, result.conflictCount);
    project(entries, &VaultEntry::title, result.entries, result.entryReferences, result.conflictCount);
    // Uses a case-insensitive collation in the current locale, and a stable sort keeps register
    // order among equal names.
    QCollator collator{QLocale()};
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(result.folders.begin(), result.folders.end(),
                     [&collator](const Folder& a, const Folder& b) { return collator.compare(a.name, b.name) < 0; });
    return result;
}

} // namespace hortel
