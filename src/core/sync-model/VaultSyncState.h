#pragma once

#include "foundation/SecureBytes.h"
#include "sync-model/SyncProjection.h"
#include "sync-model/SyncRevision.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QUuid>

#include <optional>

namespace hortel {

// The replicated form of a vault: for every folder and entry ever recorded (a register, filed under the
// upper-case text of its origin UUID) the head revisions that no other revision supersedes. More than one
// head is a conflict; a head without value is a deletion.
struct VaultSyncState {
    template <typename T> using Heads = QList<SyncRevision<T>>;
    template <typename T> using Registers = QMap<QString, Heads<T>>;
    // Revisions that passed their own validation, by id, with the length of their shared encoding. Equal ids
    // stand for equal bytes: the id is their digest.
    using CheckedRevisions = QHash<QString, qsizetype>;

    static constexpr qint64 currentSchema = 1;
    static constexpr qsizetype maxEntryRegisters = 4096;
    static constexpr qsizetype maxFolderRegisters = 1024;
    static constexpr qsizetype maxHeadsPerRegister = 32;
    // Sum over all heads of their ancestors plus one.
    static constexpr qint64 maxRevisionRecords = 65536;
    static constexpr qsizetype maxEncodedBytes = 4194304;

    qint64 schema = currentSchema;
    Registers<VaultEntry> entries{};
    Registers<Folder> folders{};

    // Throws VaultSyncError::limit or ::invalid, or a revision's own error; the checks run in a fixed order,
    // the entry registers before the folder registers, each head before the totals.
    void validate() const;
    // validate() with the same outcome, re-deriving only the revisions that `checked` does not hold yet; those
    // that pass are added to it.
    void validate(CheckedRevisions& checked) const;

    // Joins every register of the other state into a copy of this one. Both inputs and the result are
    // validated; on failure nothing changes.
    VaultSyncState merging(const VaultSyncState& other) const;

    // merging(other) == *this, errors included, for two states that passed validate() and have not changed
    // since: neither is validated again unless the merge would change something.
    bool absorbs(const VaultSyncState& other) const;

    // Merges the "legacy" revisions of items without history; every device derives the same ones.
    void ingestLegacy(const QList<VaultEntry>& entries, const QList<Folder>& folders);

    // Records one change of a register over the heads the editor saw (observing); no value records a
    // deletion. VaultSyncError::stale if an observed id is no longer a head. All or nothing.
    void setEntry(const QUuid& origin, const std::optional<VaultEntry>& value, const QSet<QString>& observing,
                  const QUuid& actor, quint64 counter);
    void setFolder(const QUuid& origin, const std::optional<Folder>& value, const QSet<QString>& observing,
                   const QUuid& actor, quint64 counter);
    // The same, validating the changed state against revisions already checked.
    void setEntry(const QUuid& origin, const std::optional<VaultEntry>& value, const QSet<QString>& observing,
                  const QUuid& actor, quint64 counter, CheckedRevisions& checked);
    void setFolder(const QUuid& origin, const std::optional<Folder>& value, const QSet<QString>& observing,
                   const QUuid& actor, quint64 counter, CheckedRevisions& checked);

    // Every live head as a folder or entry; the heads of a conflicting register as numbered variants.
    // Reads the state as it is, without validating it.
    SyncProjection projection() const;

    QJsonObject toJson() const;
    // Writes exactly the bytes of json::compact(toJson()), with the same counter check.
    void writeJson(json::CompactWriter& writer) const;
    // Checks the shape only; callers validate.
    static VaultSyncState fromJson(const QJsonObject& object);
    // Reads exactly what writeJson writes; anything else throws json::NotCanonical.
    static VaultSyncState readJson(json::CompactReader& reader);
    // fromJson(json::parseObject(bytes)), value or error, built straight from the bytes when they are the
    // shared compact encoding, as every writer of a commit writes it.
    static VaultSyncState decode(const QByteArray& bytes);

    friend bool operator==(const VaultSyncState&, const VaultSyncState&) = default;
};

// A state beside its shared encoding, so that writing the very same state again copies the bytes. The bytes
// hold secrets and are wiped when dropped. Empty until a state has been encoded into it.
struct EncodedSyncState {
    VaultSyncState state{};
    SecureBytes bytes{};

    // True while it holds an encoding and `other` still shares this state's registers: copy-on-write then
    // guarantees equal content. Sharing alone proves nothing for an empty cache, as all empty maps share.
    bool encodes(const VaultSyncState& other) const {
        return !bytes.isEmpty() && other.schema == state.schema && other.entries.isSharedWith(state.entries) &&
               other.folders.isSharedWith(state.folders);
    }
};

// Records many changes with the outcome of recording each through VaultSyncState::setEntry/setFolder: the same
// error at the same change, and a change that fails leaves the state as it was. Only the first change that
// succeeds validates the whole state; every later one checks its own register against running totals, since
// the other registers are those of a state that passed.
class VaultSyncStateBatch {
public:
    explicit VaultSyncStateBatch(VaultSyncState state) : state_(std::move(state)) {}

    void setEntry(const QUuid& origin, const std::optional<VaultEntry>& value, const QSet<QString>& observing,
                  const QUuid& actor, quint64 counter);
    void setFolder(const QUuid& origin, const std::optional<Folder>& value, const QSet<QString>& observing,
                   const QUuid& actor, quint64 counter);

    const VaultSyncState& state() const { return state_; }
    // The state, validated as a whole if no change has done so yet; its errors pass as validate()'s.
    const VaultSyncState& validated();
    VaultSyncState take() && { return std::move(state_); }

private:
    template <typename T>
    void record(VaultSyncState::Registers<T> VaultSyncState::*registers, const QUuid& origin, std::optional<T> value,
                const QSet<QString>& observing, const QUuid& actor, quint64 counter);

    VaultSyncState state_;
    // Filled by the first successful change: the revisions checked so far and the totals of the state.
    bool validated_ = false;
    QHash<QString, qsizetype> sizes_;
    qint64 records_ = 0;
    qsizetype bytes_ = 0;
};

} // namespace hortel
