#pragma once

#include "model/Folder.h"
#include "model/VaultEntry.h"

#include <QJsonObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

namespace hortel {

// The actor of revisions made from items that carry no history.
inline const QString legacyActor = QStringLiteral("legacy");
inline constexpr qsizetype maxRevisionAncestors = 8192;
// Counters are written as JSON integers, which stay exact only in the signed 64-bit range.
inline constexpr quint64 maxRevisionCounter = quint64(INT64_MAX);

// One immutable version of a folder or an entry, or the record of its deletion (no value). The id is the
// digest of the shared encoding of everything else, so equal content has the same id everywhere.
template <typename T> struct SyncRevision {
    QString id{};
    // Upper-case UUID text of the writing store, or "legacy".
    QString actor{};
    quint64 counter = 0;
    // Ids of every superseded revision, strictly ascending.
    QStringList ancestors{};
    std::optional<T> value{};

    // The only way a revision comes into being apart from decoding. The value passes through JSON once, so
    // the revision holds exactly what a peer decodes. Checks nothing but the counter's range, which the
    // encoding cannot carry (VaultSyncError::limit); decoding errors of the value pass unchanged.
    static SyncRevision make(const std::optional<T>& value, const QString& actor, quint64 counter,
                             const QSet<QString>& ancestors);

    // Throws VaultSyncError::invalid for any broken rule, checked in a fixed order, and lets errors of
    // re-deriving the id pass unchanged.
    void validate() const;
    // validate(), giving the length of the revision's shared encoding, which the check has written anyway.
    qsizetype validatedEncodedSize() const;

    // "value" only when there is one.
    QJsonObject toJson() const;
    // Writes exactly the bytes of json::compact(toJson()), with the same counter check.
    void writeJson(json::CompactWriter& writer) const;
    // Checks nothing beyond the shape; callers validate.
    static SyncRevision fromJson(const QJsonObject& object);
    // Reads exactly what writeJson writes, with the shape fromJson requires; anything else throws
    // json::NotCanonical.
    static SyncRevision readJson(json::CompactReader& reader);

    friend bool operator==(const SyncRevision&, const SyncRevision&) = default;
};

// Equal in every field and every code unit, so equal in their shared encoding; == compares the value's texts up to
// canonical equivalence.
template <typename T> bool identical(const SyncRevision<T>& a, const SyncRevision<T>& b) {
    return a.id == b.id && a.actor == b.actor && a.counter == b.counter && a.ancestors == b.ancestors &&
           a.value.has_value() == b.value.has_value() && (!a.value || identical(*a.value, *b.value));
}

extern template struct SyncRevision<Folder>;
extern template struct SyncRevision<VaultEntry>;

} // namespace hortel
