/*
 * Builds the SQL that reads a record's fields object with its texts cut on the server, and turns
 * the resulting columns back into a CloudDatabaseRecord. cloudFieldColumns emits seven columns per
 * fields object: five tagged, bounded field texts, then two booleans. readCloudFieldColumns must
 * read them from the same first column in the same order. A text one character past
 * NativeCloudKitCipherClient::maximumTextCharacters is rejected on the client, so a value cut by
 * the server never passes as whole.
 */
#include "cloudkit/CloudRecordColumns.h"

#include "cloudkit/CloudKitCipherError.h"

#include <QJsonValue>

namespace hortel {
namespace {

// This order fixes both the emitted columns and the read order, since both functions walk this
// same array.
const char* const namedFields[] = {"schema", "kind", "vaultID", "fileName", "digest"};
const QByteArray cipherField = QByteArrayLiteral("cipher");

// One past the limit: a value that comes back at this length was longer than allowed, and
// withinBound rejects it.
QByteArray bound() {
    return QByteArray::number(NativeCloudKitCipherClient::maximumTextCharacters + 1);
}

// QString size counts UTF-16 units while the server's left() counts characters, so code points are
// counted only when the cheap count exceeds the bound. With a bound of 10, six characters outside
// the basic plane are 12 units but 6 code points, and they pass.
bool withinBound(const QString& text) {
    return text.size() <= NativeCloudKitCipherClient::maximumTextCharacters ||
           QStringView(text).toUcs4().size() <= NativeCloudKitCipherClient::maximumTextCharacters;
}

} // namespace

QByteArray cloudBoundedText(const QByteArray& expression) {
    return QByteArrayLiteral("left(") + expression + QByteArrayLiteral(", ") + bound() + ')';
}

std::optional<QString> cloudBoundedTextValue(const CloudDatabaseRows& rows, int row, int column) {
    QString text = rows.text(row, column);
    if (rows.isNull(row, column) || !withinBound(text))
        return std::nullopt;
    return text;
}

QString cloudBoundedTextAt(const CloudDatabaseRows& rows, int row, int column) {
    std::optional<QString> text = cloudBoundedTextValue(rows, row, column);
    if (!text)
        throw CloudKitCipherError::invalidRecord();
    return *std::move(text);
}

QByteArray cloudFieldColumns(const QByteArray& expression) {
    QByteArray columns;
    QByteArray known;
    for (const char* name : namedFields) {
        const QByteArray key = QByteArrayLiteral("'") + name + '\'';
        const QByteArray value = expression + "->" + key;
        // An absent key yields NULL, because the outer CASE has no ELSE. JSON null, booleans,
        // objects and arrays all fall to 'o'. Numbers are bounded as their JSON text.
        columns += "CASE WHEN " + expression + " ? " + key + " THEN CASE jsonb_typeof(" + value +
                   ") WHEN 'string' THEN 's' || " + cloudBoundedText(expression + "->>" + key) +
                   " WHEN 'number' THEN 'n' || " + cloudBoundedText("(" + value + ")::text") + " ELSE 'o' END END, ";
        known += (known.isEmpty() ? "" : ", ") + key;
    }
    columns += expression + " ? '" + cipherField + "', ";
    // True for any key other than the five and cipher, whatever its value.
    columns += "EXISTS (SELECT 1 FROM jsonb_object_keys(" + expression + ") AS field WHERE field NOT IN (" + known +
               ", '" + cipherField + "'))";
    return columns;
}

void readCloudFieldColumns(const CloudDatabaseRows& rows, int row, int first, CloudDatabaseRecord& record) {
    const auto invalid = [] { return CloudKitCipherError::invalidRecord(); };
    // Reset so that fields from an earlier row never carry over.
    record.fields = QJsonObject();
    int column = first;
    for (const char* name : namedFields) {
        const int at = column++;
        if (rows.isNull(row, at))
            continue;
        const QString typed = rows.text(row, at);
        // Drops the one-character type tag; the isEmpty test below guards front().
        const QString text = typed.mid(1);
        if (typed.isEmpty() || !withinBound(text))
            throw invalid();
        if (typed.front() == QLatin1Char('s')) {
            record.fields.insert(QLatin1String(name), text);
        } else if (typed.front() == QLatin1Char('n')) {
            bool parsed = false;
            const double number = text.toDouble(&parsed);
            if (!parsed)
                throw invalid();
            record.fields.insert(QLatin1String(name), number);
        } else if (typed == QStringLiteral("o")) {
            // Neither a text nor a number: no field of the record format.
            record.fields.insert(QLatin1String(name), QJsonValue(true));
        } else {
            throw invalid();
        }
    }
    // The two booleans follow the five fields; a NULL in either is invalid rather than false.
    const std::optional<bool> cipher = rows.boolean(row, column++);
    const std::optional<bool> other = rows.boolean(row, column++);
    if (!cipher || !other)
        throw invalid();
    // Only the presence of cipher is recorded, as true, because its content is never selected.
    if (*cipher)
        record.fields.insert(QString::fromLatin1(cipherField), QJsonValue(true));
    record.otherFields = *other;
}

} // namespace hortel
