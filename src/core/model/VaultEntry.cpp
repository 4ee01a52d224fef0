/*
 * Implements an entry's save check, search, two JSON forms, equality and hash. The QJsonObject
 * reader tolerates partial records and fills defaults, while writeJson and readJson stream one
 * fixed, sorted member order and accept nothing else. Both equalities come from one field-by-field
 * comparison: == compares texts in composed form, identical() compares code units.
 */
#include "model/VaultEntry.h"

#include "foundation/CompactReader.h"
#include "foundation/Json.h"
#include "model/TextEquality.h"

#include <QHashFunctions>
#include <QStringList>

#include <functional>

namespace hortel {
namespace {

// Blank and trimmed use the white-space-and-newline set: category Z, U+0009 to U+000D and U+0085,
// which is exactly QChar::isSpace.
bool isBlank(const QString& text) {
    return text.trimmed().isEmpty();
}

// Drops every character QChar::isSpace accepts, wherever it stands: "DE12 3456" becomes
// "DE123456".
QString withoutWhiteSpace(const QString& text) {
    QString result;
    result.reserve(text.size());
    for (const QChar c : text) {
        if (!c.isSpace())
            result.append(c);
    }
    return result;
}

// Both sides are composed first, so a decomposed query still finds a composed text; letter case is
// then ignored by contains.
bool containsIgnoringCase(const QString& text, const QString& query) {
    return text.normalized(QString::NormalizationForm_C)
        .contains(query.normalized(QString::NormalizationForm_C), Qt::CaseInsensitive);
}

// Whatever json::optionalString reports as absent becomes the empty text, so the member may be
// missing.
QString optionalText(const QJsonObject& object, const QString& key) {
    return json::optionalString(object, key).value_or(QString());
}

} // namespace

bool VaultEntry::canSave() const {
    // Bank accounts need title, holder and IBAN each with more than white space; other kinds need
    // a title and any non-empty password.
    if (kind == EntryKind::bankAccount)
        return !isBlank(title) && !isBlank(accountHolder) && !isBlank(iban);
    // A password of only spaces is still a password.
    return !isBlank(title) && !password.isEmpty();
}

QString VaultEntry::bankValue(BankAccountField field) const {
    switch (field) {
    case BankAccountField::accountHolder:
        return accountHolder;
    case BankAccountField::bankName:
        return bankName;
    case BankAccountField::iban:
        return iban;
    case BankAccountField::bic:
        return bic;
    }
    // Reached only for a field value the switch does not name; it reads as empty.
    return {};
}

bool VaultEntry::matchesSearchQuery(const QString& query) const {
    const QString trimmed = query.trimmed();
    // An empty or blank query matches every entry.
    if (trimmed.isEmpty())
        return true;
    // The texts are joined with single spaces, so a query can reach across adjacent fields: title
    // "Mail" and user "alice" join to "Mail alice …", which "mail ali" matches.
    QStringList texts{title, username, url, notes};
    if (kind == EntryKind::bankAccount)
        texts << accountHolder << bankName << iban << bic;
    if (containsIgnoringCase(texts.join(u' '), trimmed))
        return true;
    if (kind != EntryKind::bankAccount)
        return false;
    // IBAN and BIC are typed with and without their grouping spaces.
    const QString compactQuery = withoutWhiteSpace(trimmed);
    return containsIgnoringCase(withoutWhiteSpace(iban), compactQuery) ||
           containsIgnoringCase(withoutWhiteSpace(bic), compactQuery);
}

QJsonObject VaultEntry::toJson() const {
    QJsonObject object{
        {QStringLiteral("id"), json::fromUuid(id)},
        {QStringLiteral("title"), title},
        {QStringLiteral("username"), username},
        {QStringLiteral("password"), password},
        {QStringLiteral("url"), url},
        {QStringLiteral("notes"), notes},
        {QStringLiteral("updatedAt"), json::fromDate(updatedAt)},
        {QStringLiteral("kind"), hortel::toJson(kind)},
        {QStringLiteral("secondSecret"), secondSecret},
        {QStringLiteral("accountHolder"), accountHolder},
        {QStringLiteral("bankName"), bankName},
        {QStringLiteral("iban"), iban},
        {QStringLiteral("bic"), bic},
    };
    // The member is left out rather than written as null, which writeJson mirrors by skipping the
    // key.
    json::insertOptional(object, QStringLiteral("folderID"), folderID, json::fromUuid);
    return object;
}

void VaultEntry::writeJson(json::CompactWriter& writer) const {
    const auto text = [&writer](const char* name, QStringView value) {
        writer.key(QLatin1StringView(name));
        writer.string(value);
    };
    // Members in ascending name order, as the sorted encoding has them.
    writer.beginObject();
    text("accountHolder", accountHolder);
    text("bankName", bankName);
    text("bic", bic);
    // Written only when set, between "bic" and "iban" where its name sorts.
    if (folderID) {
        writer.key(QLatin1StringView("folderID"));
        writer.uuid(*folderID);
    }
    text("iban", iban);
    writer.key(QLatin1StringView("id"));
    writer.uuid(id);
    text("kind", rawValue(kind));
    text("notes", notes);
    text("password", password);
    text("secondSecret", secondSecret);
    text("title", title);
    writer.key(QLatin1StringView("updatedAt"));
    writer.date(updatedAt);
    text("url", url);
    text("username", username);
    writer.endObject();
}

VaultEntry VaultEntry::fromJson(const QJsonObject& object) {
    // Only id is given, so updatedAt keeps its default of the current UTC time unless a stored
    // date replaces it.
    VaultEntry entry{.id = json::requireUuid(object, QStringLiteral("id"))};
    entry.folderID = json::optionalUuid(object, QStringLiteral("folderID"));
    entry.title = json::requireString(object, QStringLiteral("title"));
    entry.username = json::requireString(object, QStringLiteral("username"));
    entry.password = json::requireString(object, QStringLiteral("password"));
    entry.url = json::requireString(object, QStringLiteral("url"));
    entry.notes = json::requireString(object, QStringLiteral("notes"));
    if (const auto date = json::optionalDate(object, QStringLiteral("updatedAt")))
        entry.updatedAt = *date;
    // A missing or null kind keeps the default login; any other value must be one of the raw
    // values or entryKindFromJson throws.
    if (const auto it = object.constFind(QStringLiteral("kind")); it != object.constEnd() && !it->isNull())
        entry.kind = entryKindFromJson(*it);
    entry.secondSecret = optionalText(object, QStringLiteral("secondSecret"));
    entry.accountHolder = optionalText(object, QStringLiteral("accountHolder"));
    entry.bankName = optionalText(object, QStringLiteral("bankName"));
    entry.iban = optionalText(object, QStringLiteral("iban"));
    entry.bic = optionalText(object, QStringLiteral("bic"));
    return entry;
}

VaultEntry VaultEntry::readJson(json::CompactReader& reader) {
    const auto text = [&reader](const char* name) {
        reader.key(QLatin1StringView(name));
        return reader.string();
    };
    // No random id and no clock for members that are read anyway.
    VaultEntry entry{.id = QUuid(), .updatedAt = QDateTime()};
    reader.beginObject();
    entry.accountHolder = text("accountHolder");
    entry.bankName = text("bankName");
    entry.bic = text("bic");
    // folderID is the one member that may be absent; every other key is required, in this order.
    if (reader.optionalKey(QLatin1StringView("folderID")))
        entry.folderID = reader.uuid();
    entry.iban = text("iban");
    reader.key(QLatin1StringView("id"));
    entry.id = reader.uuid();
    // An unknown kind text is a canonicality error here, like any other departure from what
    // writeJson writes.
    const auto kind = entryKind(text("kind"));
    if (!kind)
        throw json::NotCanonical();
    entry.kind = *kind;
    entry.notes = text("notes");
    entry.password = text("password");
    entry.secondSecret = text("secondSecret");
    entry.title = text("title");
    reader.key(QLatin1StringView("updatedAt"));
    entry.updatedAt = reader.date();
    entry.url = text("url");
    entry.username = text("username");
    reader.endObject();
    return entry;
}

namespace {

// Every field, the texts compared by `sameText`.
template <typename SameText> bool equalWith(const VaultEntry& a, const VaultEntry& b, SameText sameText) {
    // Every field takes part, including the kind-specific texts of kinds that do not use them; a
    // field left out here would make differing entries equal.
    return a.id == b.id && a.folderID == b.folderID && sameText(a.title, b.title) && sameText(a.username, b.username) &&
           sameText(a.password, b.password) && sameText(a.url, b.url) && sameText(a.notes, b.notes) &&
           a.updatedAt == b.updatedAt && a.kind == b.kind && sameText(a.secondSecret, b.secondSecret) &&
           sameText(a.accountHolder, b.accountHolder) && sameText(a.bankName, b.bankName) && sameText(a.iban, b.iban) &&
           sameText(a.bic, b.bic);
}

} // namespace

bool operator==(const VaultEntry& a, const VaultEntry& b) {
    return equalWith(a, b, &canonicallyEqual);
}

bool identical(const VaultEntry& a, const VaultEntry& b) {
    return equalWith(a, b, std::equal_to<QString>());
}

size_t qHash(const VaultEntry& entry, size_t seed) {
    // Texts are hashed in composed form, matching ==, so entries equal up to canonical equivalence
    // hash alike.
    const size_t texts = qHashMulti(seed, canonicalHash(entry.title), canonicalHash(entry.username),
                                    canonicalHash(entry.password), canonicalHash(entry.url), canonicalHash(entry.notes),
                                    canonicalHash(entry.secondSecret), canonicalHash(entry.accountHolder),
                                    canonicalHash(entry.bankName), canonicalHash(entry.iban), canonicalHash(entry.bic));
    // has_value is hashed beside the id, so an absent folder and a present null QUuid hash apart,
    // as == also tells them apart; the date goes in as milliseconds since the epoch.
    return qHashMulti(texts, entry.id, entry.folderID.has_value(), entry.folderID.value_or(QUuid()),
                      entry.updatedAt.toMSecsSinceEpoch(), int(entry.kind));
}

} // namespace hortel
