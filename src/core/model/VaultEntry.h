#pragma once

#include "model/BankAccountField.h"
#include "model/EntryKind.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QUuid>

#include <cstddef>
#include <optional>

namespace hortel {
namespace json {
class CompactReader;
class CompactWriter;
} // namespace json

// One secret record, identified by its id. Every field exists for every kind; fields a kind does not use
// keep their text and are stored and compared like the others. Build with designated initialisers.
struct VaultEntry {
    QUuid id = QUuid::createUuid();
    // Absent: the entry is in no folder. Nothing ties it to a folder that exists.
    std::optional<QUuid> folderID{};
    QString title{};
    QString username{};
    QString password{};
    QString url{};
    QString notes{};
    // The store stamps it with the current time whenever it saves the entry.
    QDateTime updatedAt = QDateTime::currentDateTimeUtc();
    EntryKind kind = EntryKind::login;
    QString secondSecret{};
    QString accountHolder{};
    QString bankName{};
    QString iban{};
    QString bic{};

    // Whether the fields the kind needs are filled in.
    bool canSave() const;
    QString bankValue(BankAccountField field) const;
    // Case-insensitive search over the visible texts; bank accounts also match IBAN and BIC without spaces.
    bool matchesSearchQuery(const QString& query) const;

    // "folderID" only when set; every other member always, empty texts included. Both writers throw
    // isodate::UnwritableDate for a date whose text would not read back.
    QJsonObject toJson() const;
    // Writes exactly the bytes of json::compact(toJson()).
    void writeJson(json::CompactWriter& writer) const;
    // Reads the members in a fixed order and throws json::DecodeError at the first that does not fit.
    // A missing "updatedAt" is the time of reading.
    static VaultEntry fromJson(const QJsonObject& object);
    // Reads exactly what writeJson writes, every member present; anything else throws json::NotCanonical.
    static VaultEntry readJson(json::CompactReader& reader);

    friend bool operator==(const VaultEntry& a, const VaultEntry& b);
};

// Equal in every code unit of every text, where == compares texts up to canonical equivalence: a composed "ä" and
// "a" with a combining diaeresis are equal, but not identical, and encode differently.
bool identical(const VaultEntry& a, const VaultEntry& b);

size_t qHash(const VaultEntry& entry, size_t seed = 0);

} // namespace hortel
