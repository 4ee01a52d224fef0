#pragma once

#include <QByteArrayView>
#include <QDateTime>
#include <QLatin1StringView>
#include <QString>
#include <QUuid>

#include <exception>

namespace hortel::json {

// The bytes differ from what CompactWriter would write for the value being read. Readers that get it fall back
// to the general path, which decides between a value and its own error.
class NotCanonical : public std::exception {
public:
    const char* what() const noexcept override { return "not the compact encoding"; }
};

// Reads exactly the bytes CompactWriter writes and nothing else, straight into values, for hot paths that would
// otherwise parse a whole QJsonDocument. The caller reads members in the order the writer wrote them. Every
// call throws NotCanonical at the first byte the writer would not have written there: whitespace, another
// member, another number form, an escape Qt does not write, invalid UTF-8. What it accepts, Qt's parser reads
// as the same value.
class CompactReader {
public:
    // The reader keeps a view of the bytes, which must outlive it.
    explicit CompactReader(QByteArrayView bytes);
    explicit CompactReader(QByteArray&& bytes) = delete;

    void beginObject();
    void endObject();
    void beginArray();
    void endArray();
    // Whether the open object or array has another member or element; looks without reading.
    bool hasNext() const;
    // The next member's name must be this plain ASCII name.
    void key(QLatin1StringView name);
    // Reads the member name when the next member has it, for members written only when present.
    bool optionalKey(QLatin1StringView name);
    // Any text as a member name: the keys of maps.
    QString key();
    QString string();
    // A text of plain ASCII without escapes, as a view of the bytes read: a QString would be a copy of a secret.
    QByteArrayView asciiString();
    qint64 integer();
    // The text CompactWriter::date() writes.
    QDateTime date();
    // The upper-case text CompactWriter::uuid() writes.
    QUuid uuid();
    // Nothing may follow the value read.
    void finish() const;

private:
    void expect(char c);
    void beforeValue();
    QString quoted();
    QString quotedWithEscapes(const char* start);

    const char* cursor;
    const char* end;
    bool needsComma = false;
};

} // namespace hortel::json
